#pragma once

// SampleOverlayEngine: plays the samples attached to timeline notes in step
// with the timeline, layered over the note's own instrument: repitched to the
// note's solved frequency (or time-stretched), synced to beats, looped with a
// crossfade, shaped by the note's fades, bend and vibrato. Also plays short
// auditions (previews) of a note's sample.
//
// Threads:
//  - message thread: construction, prepare, setPool, setFrequencyProvider,
//    ensureSamplesLoaded, triggerPreview, stopAllPreviews, releaseRetired,
//    destruction. These may allocate and block briefly on the spin locks.
//  - audio thread: mixSampleOverlays, mixPreviewSamples, hasActivePreviews.
//    They only try their locks once (a busy lock gives a silent block), never
//    read files, never allocate, and never drop the last reference to a
//    sample: the message thread keeps retired sample maps, providers and
//    finished previews until the audio thread has let go of them
//    (releaseRetired, also run by every message-thread call above).
// Lifecycle: one per processor. prepare(sampleRate, maxBlock) sizes the
// scratch buffers and creates the pool of stretchers for stretch-mode notes;
// without it stretch-mode notes stay silent.

#include "model/Note.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SpinLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zibro::samples
{
class Stretcher;

class SampleOverlayEngine
{
public:
    using SamplePtr = SampleAssetPool::SamplePtr;
    using FrequencyProvider = std::function<float (int32_t)>;
    using NotePredicate = std::function<bool (int32_t)>;

    static constexpr int numTrackSlots = 256;

    struct Limits
    {
        int maxVoices = 256;        // stateful voices (pitch-following and stretch)
        int maxStretchVoices = 16;  // stretchers made ahead of time
        int maxPreviews = 64;
    };

    struct VoiceState
    {
        int32_t noteId = 0;
        bool inUse = false;
        uint64_t touched = 0; // mix call in which the note last sounded
        double readPosition = 0.0;
        double lastBlockStartSec = 0.0;
        double lastBlockLengthSec = 0.0; // so a short block after a long one is no jump
        double inputFraction = 0.0;
        bool active = false;
        int stretcher = -1; // index into the stretcher pool, -1 = none
        bool stretcherConfigured = false;
        float lastTransposeSemitones = 0.0f;
        int32_t loopIteration = -1;
    };

    struct SamplePreview
    {
        int32_t noteId = 0;
        int32_t trackId = 0;
        int32_t gainSlot = -1;
        SamplePtr sample;
        double position = 0.0;
        double increment = 1.0;
        float gain = 1.0f;
        bool active = false;
    };

    explicit SampleOverlayEngine (SampleAssetPool* pool = nullptr);
    SampleOverlayEngine (SampleAssetPool* pool, Limits limits);
    ~SampleOverlayEngine();

    SampleOverlayEngine (const SampleOverlayEngine&) = delete;
    SampleOverlayEngine& operator= (const SampleOverlayEngine&) = delete;

    // Message thread, not while the audio thread renders.
    void prepare (double sampleRate, int maxBlock);

    void setPool (SampleAssetPool* p) noexcept { pool = p; }
    void setFrequencyProvider (FrequencyProvider provider);

    // Message thread: fetches every sample the notes name, installs the map.
    void ensureSamplesLoaded (const std::vector<Sonvale::Note>& notes);

    // Audio thread. Adds one block of the overlays of the sounding notes
    // into outL/outR; true when anything was added. `gains` holds 256 track
    // gains when trackIndex < 0, else its first entry is used for all notes
    // of that track. `pathFilter` (null = none) limits to one sample path;
    // `skipNote` (empty = none) excludes notes by id. `onlyNotes` (null = all)
    // names the positions in `notes` that may carry a sample, so a block costs
    // the sample notes rather than the whole project.
    bool mixSampleOverlays (const std::vector<Sonvale::Note>& notes, float* outL, float* outR, int numSamples,
                            double blockStartSec, double sampleRate, double bpm, const float* gains, int trackIndex,
                            const juce::String* pathFilter, const NotePredicate& skipNote,
                            const std::vector<std::size_t>* onlyNotes = nullptr) noexcept;

    // Message thread: starts an audition of the note's (already loaded) sample.
    void triggerPreview (const Sonvale::Note& note, float frequencyHz, double sampleRate, double bpm, int gainSlot);

    // Audio thread: adds the sounding previews; 256 gains and pans (pans may be null).
    void mixPreviewSamples (float* outL, float* outR, int numSamples, const float* trackGains,
                            const float* trackPans) noexcept;

    // Audio thread: false when no preview sounds (or the list is busy).
    bool hasActivePreviews() noexcept;

    // Message thread.
    void stopAllPreviews();

    // Message thread: frees retired maps, providers and finished previews
    // the audio thread no longer uses. Call it from a timer as well.
    void releaseRetired();

    // For tests and diagnostics (audio thread or when idle).
    int activeVoiceCount() const noexcept;
    int freeStretcherCount() const noexcept { return static_cast<int> (freeStretchers.size()); }

    // Rate of a note's sample playback (sync included); any thread.
    static float playbackRateFor (const Sonvale::Note& note, double sampleDurationSec, double bpm) noexcept;

    // Hands out voice slots; public for the engine's own helpers.
    struct BlockContext;

private:
    friend struct SampleOverlayEngineTestAccess;
    using SampleMap = std::unordered_map<juce::String, SamplePtr>;

    VoiceState* findVoice (int32_t noteId) noexcept;
    VoiceState* findOrCreateVoice (int32_t noteId) noexcept;
    void eraseVoice (VoiceState& v) noexcept;

    void renderPlain (const BlockContext& b) noexcept;
    void renderPitchFollowing (const BlockContext& b) noexcept;
    void renderStretch (const BlockContext& b) noexcept;

    SampleAssetPool* pool = nullptr;
    Limits limits;

    SpinLock samplesLock;
    std::shared_ptr<const SampleMap> loadedSamples;
    SpinLock providerLock;
    std::shared_ptr<const FrequencyProvider> frequencyProvider;
    SpinLock voiceLock;
    std::vector<VoiceState> voices;
    SpinLock previewLock;
    std::vector<SamplePreview> previews; // capacity reserved: never grows on the audio thread

    // Message-thread holding area, so the audio thread never frees these.
    std::vector<std::shared_ptr<const SampleMap>> retiredMaps;
    std::vector<std::shared_ptr<const FrequencyProvider>> retiredProviders;

    std::vector<std::unique_ptr<Stretcher>> stretchers;
    std::vector<int> freeStretchers; // capacity reserved

    double preparedRate = 0.0;
    int preparedBlock = 0;
    int seekFrames = 0;
    std::vector<float> stretchInL, stretchInR, seekL, seekR, stretchOutL, stretchOutR;

    uint64_t mixCounter = 0;
};
} // namespace zibro::samples
