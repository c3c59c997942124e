#pragma once

// Stand-ins for the two singing-voice render pipelines, as far as the
// processor meets them: the providers and callbacks it installs, one track
// state per track slot (mutex, render status, last rendered content hash,
// pending renders, rendered phrases), the debounce that turns a burst of
// edits into one render pass, and the pass itself. They synthesise nothing:
// audio comes only from a phrase renderer given to them (the DiffSinger
// client and the UTAU engine replace them behind these operations).
//
// Threads: configured and ticked on the message thread (the timers run
// there; tests call timerTick directly with their own clock). Each track
// state's mutex is shared with the renderers' workers and try-locked by the
// audio thread.

#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Automation
{
struct AutomationStore;
}
class DiffSingerSidecar;

// One rendered phrase of a singing track: its audio, where it lies on the
// project timeline and the notes it sings.
struct VocalRenderedPhrase
{
    juce::AudioBuffer<float> audio; // channels x samples
    int32_t sampleRate = 44100;
    double startSeconds = 0.0;
    std::vector<int> noteIds;
    double durationSeconds = 0.0;
    std::map<int, float> noteMidi; // DiffSinger: note id -> MIDI pitch it was rendered at
};

struct VocalTrackState
{
    std::mutex mutex;
    int renderedPhrases = 0;
    std::vector<VocalRenderedPhrase> phrases; // guarded by mutex
    int renderStatus = 0;                     // 0 idle, 1 rendering
    std::uint64_t lastContentHash = 0;        // 0 forces the next render
    int pendingRenders = 0;                   // renders asked for and not finished
};

namespace DiffSinger
{
struct RenderPhrase
{
    struct SpeakerWeight
    {
        juce::String name;
        float weight = 0.0f;
    };
};

struct RenderResult
{
    bool success = false;
    int hopSize = 512;
    int sampleRate = 44100;
    double phraseStartSec = 0.0, durationSec = 0.0;
};
} // namespace DiffSinger

// Shared by both pipelines: the track slots and their states.
class VocalTrackSlots
{
public:
    static constexpr int numTrackSlots = 16;

    VocalTrackSlots();
    bool hasRenderedAudio (int trackIndex) const;
    // Message thread or a worker: a copy of the track's rendered phrases in
    // list order, taken under the track's mutex; empty for an unknown index.
    std::vector<VocalRenderedPhrase> getRenderedPhrases (int trackIndex) const;
    // Where a finished render lands (appended to the track's phrase list); an unknown index does nothing.
    void storeRenderedPhrase (int trackIndex, VocalRenderedPhrase phrase);
    // Audio thread: the track slot's state (null outside), for a try-lock peek.
    VocalTrackState* trackStateAt (int trackIndex) const noexcept;
    int getNumTrackStates() const noexcept { return (int) trackStates.size(); }
    // Any thread but the audio thread: renders asked for and not finished, over all tracks.
    int getPendingRenderCount() const;

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

protected:
    std::vector<std::shared_ptr<VocalTrackState>> trackStates;
};

class DiffSingerRenderPipeline : public VocalTrackSlots, private juce::Timer
{
public:
    static constexpr int debounceMs = 500;
    static constexpr int tickMs = 100;
    static constexpr int hopSize = 512;
    static constexpr int frameRate = 44100;

    struct TrackRenderContext
    {
        std::vector<Sonvale::Note> notes;
        double bpm = 120.0;
        const TempoMap* tempoMap = nullptr;
        juce::String voicePath;
        juce::String vocoderDir;
        juce::String language;
        juce::String speaker;
        std::vector<DiffSinger::RenderPhrase::SpeakerWeight> speakerBlend;
        bool isDiffSinger = false;
        float gender = 0.0f;
        float breathiness = -1.0f;
        float tension = 0.0f;
        float expressiveness = 1.0f;
        float toneShift = 0.0f;
    };

    // Per-frame curves of one phrase; an empty curve is left to the renderer.
    struct ExpressionFrames
    {
        std::vector<float> gender, velocity, expressiveness, breathiness, tension, energy, toneShift, speakerMorph;
        std::map<juce::String, std::vector<float>> speakerCurves;
    };

    struct PhraseNote
    {
        int noteId = -1;
        bool rest = false;
    };

    using RenderResult = DiffSinger::RenderResult;
    using RenderedPhrase = VocalRenderedPhrase;

    // What a phrase renderer gets for one phrase.
    struct PhraseRequest
    {
        int trackIndex = -1;
        const TrackRenderContext* context = nullptr;
        std::vector<Sonvale::Note> notes;
        double startSec = 0.0, durationSec = 0.0;
        ExpressionFrames frames;
    };

    std::function<TrackRenderContext (int trackIndex)> trackRenderContextProvider;
    std::function<ExpressionFrames (int trackIndex, double startSec, double durationSec, int hopSize, int sampleRate)>
        expressionFrameProvider;
    // Called for every finished phrase after it was installed.
    std::function<void (int trackIndex, const RenderResult&, std::uint64_t phraseHash, const std::vector<PhraseNote>&)>
        phraseRenderedCallback;
    // Renders one phrase into `audio` (true on success); none: nothing is rendered.
    std::function<bool (const PhraseRequest&, RenderResult&, juce::AudioBuffer<float>& audio)> phraseRenderer;
    // Milliseconds of the debounce; the high-resolution counter unless a test sets it.
    std::function<double()> clock;

    DiffSingerRenderPipeline();
    ~DiffSingerRenderPipeline() override;

    void setClient (DiffSingerSidecar* client) noexcept { renderClient = client; }
    DiffSingerSidecar* getClient() const noexcept { return renderClient; }

    // Message thread: flags the track for the next pass, stamps the change and
    // runs the 100 ms debounce timer.
    void markTrackDirty (int trackIndex);
    bool isTrackDirty (int trackIndex) const noexcept;
    bool isDebounceRunning() const noexcept { return isTimerRunning(); }
    // The timer's body: once 500 ms have passed since the last change, stops
    // and renders every dirty track.
    void timerTick();
    int getRenderPassCount() const noexcept { return renderPasses; }
    int getTrackRenderCount() const noexcept { return trackRenders; }

    // Audio thread: adds the track's rendered phrases that meet the block (none here).
    void mixRenderedAudio (int trackIndex, float* left, float* right, int n, double blockSeconds, double outputRate,
                           float gain) noexcept;

    static void appendDebugLog (const juce::String& line);
    static std::uint64_t contentHash (const TrackRenderContext& context);

private:
    void timerCallback() override { timerTick(); }
    void renderTrack (int trackIndex);
    double nowMs() const;

    DiffSingerSidecar* renderClient = nullptr;
    std::bitset<numTrackSlots> dirty;
    double lastChangeMs = 0.0;
    int renderPasses = 0, trackRenders = 0;
};

class UtauRenderPipeline : public VocalTrackSlots, private juce::Timer
{
public:
    static constexpr int tickMs = 500;

    using RenderedPhrase = VocalRenderedPhrase;

    // (track index, notes out, track out, bpm out) -> false when there is nothing to render.
    std::function<bool (int, std::vector<Sonvale::Note>&, Sonvale::Track&, double&)> noteProvider;

    UtauRenderPipeline();
    ~UtauRenderPipeline() override;

    // Message thread: marks the track pending and dirty; a mark while the
    // timer runs postpones the render by at least one more tick.
    void markTrackPending (int trackIndex);
    bool isDebounceRunning() const noexcept { return isTimerRunning(); }
    // The timer's body: the tick that finds a quiet tick before it renders every dirty track.
    void timerTick();
    int getTrackRenderCount() const noexcept { return trackRenders; }

    // The resampler a render of the track uses: the track's own, else the
    // global one, when that file exists; empty for the built-in resampler.
    juce::String chooseResampler (const Sonvale::Track& track) const;
    juce::String getLastChosenResampler() const { return lastResampler; }

    // Audio thread, with the state's mutex held by the caller: adds the
    // track's rendered phrases that meet the block (none here).
    void mixRenderedAudio (int trackIndex, float* left, float* right, int n, double blockSeconds, double outputRate,
                           float gain) noexcept;
    void setResamplerPath (const juce::String& path) { resamplerPath = path; }
    juce::String getResamplerPath() const { return resamplerPath; }
    void setAutomationStore (Automation::AutomationStore* store) noexcept { automation = store; }
    Automation::AutomationStore* getAutomationStore() const noexcept { return automation; }

private:
    void timerCallback() override { timerTick(); }
    void renderTrack (int trackIndex);

    juce::String resamplerPath, lastResampler;
    Automation::AutomationStore* automation = nullptr;
    std::bitset<numTrackSlots> dirty;
    std::atomic<int> quietTicks { 0 };
    int trackRenders = 0;
};
