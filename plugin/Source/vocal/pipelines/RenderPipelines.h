#pragma once

// Stand-ins for the two singing-voice render pipelines: they hold the
// callbacks and settings the processor gives them and one track state per
// track slot with the phrases stored in it, and render nothing themselves.
// The DiffSinger client and the UTAU engine replace them.
//
// Threads: configured on the message thread; hasRenderedAudio may be asked
// from the audio thread (it takes the track's mutex, as the real one does).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Automation
{
struct AutomationStore;
}

// One rendered phrase of a singing track: its audio, where it starts on the
// project timeline and the notes it sings.
struct VocalRenderedPhrase
{
    juce::AudioBuffer<float> audio; // channels x samples
    int32_t sampleRate = 44100;
    double startSeconds = 0.0;
    std::vector<int> noteIds;
};

struct VocalTrackState
{
    std::mutex mutex;
    int renderedPhrases = 0;
    std::vector<VocalRenderedPhrase> phrases; // guarded by mutex
};

class DiffSingerRenderPipeline
{
public:
    static constexpr int numTrackSlots = 16;

    struct TrackRenderContext
    {
        int trackIndex = -1;
    };
    struct ExpressionFrames
    {
        std::vector<float> values;
    };
    struct PhraseNote
    {
        int noteId = -1;
    };
    struct RenderResult
    {
        bool ok = false;
    };
    struct PhraseF0
    {
        std::vector<float> hz;
    };

    std::function<TrackRenderContext (int)> trackRenderContextProvider;
    std::function<void (int, const RenderResult&, std::uint64_t, const std::vector<PhraseNote>&)> renderResultHandler;
    std::function<ExpressionFrames (int, double, double, int, int)> expressionFrameProvider;
    std::function<void (std::uint64_t, const PhraseF0&)> pitchCurveHandler;

    using RenderedPhrase = VocalRenderedPhrase;

    DiffSingerRenderPipeline();
    bool hasRenderedAudio (int trackIndex) const;
    // Message thread or a worker: a copy of the track's rendered phrases in
    // list order, taken under the track's mutex; empty for an unknown index.
    std::vector<VocalRenderedPhrase> getRenderedPhrases (int trackIndex) const;
    // Where a finished render lands (the track's phrase list); an unknown index does nothing.
    void storeRenderedPhrase (int trackIndex, VocalRenderedPhrase phrase);
    // Audio thread: the track slot's state (null outside), for a try-lock peek.
    VocalTrackState* trackStateAt (int trackIndex) const noexcept;
    // Audio thread: adds the track's rendered phrases that meet the block (none here).
    void mixRenderedAudio (int trackIndex, float* left, float* right, int n, double blockSeconds, double outputRate,
                           float gain) noexcept;
    int getNumTrackStates() const noexcept { return (int) trackStates.size(); }
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

private:
    std::vector<std::shared_ptr<VocalTrackState>> trackStates;
};

class UtauRenderPipeline
{
public:
    static constexpr int numTrackSlots = 16;

    using RenderedPhrase = VocalRenderedPhrase;

    UtauRenderPipeline();
    // Message thread or a worker: a copy of the track's rendered phrases in
    // list order, taken under the track's mutex; empty for an unknown index.
    std::vector<VocalRenderedPhrase> getRenderedPhrases (int trackIndex) const;
    // Where a finished render lands (the track's phrase list); an unknown index does nothing.
    void storeRenderedPhrase (int trackIndex, VocalRenderedPhrase phrase);
    // Audio thread: the track slot's state (null outside), for a try-lock peek.
    VocalTrackState* trackStateAt (int trackIndex) const noexcept;
    // Audio thread, with the state's mutex held by the caller: adds the
    // track's rendered phrases that meet the block (none here).
    void mixRenderedAudio (int trackIndex, float* left, float* right, int n, double blockSeconds, double outputRate,
                           float gain) noexcept;
    void setResamplerPath (const juce::String& path) { resamplerPath = path; }
    juce::String getResamplerPath() const { return resamplerPath; }
    void setAutomationStore (Automation::AutomationStore* store) noexcept { automation = store; }
    Automation::AutomationStore* getAutomationStore() const noexcept { return automation; }
    bool hasRenderedAudio (int trackIndex) const;
    int getNumTrackStates() const noexcept { return (int) trackStates.size(); }
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

private:
    juce::String resamplerPath;
    Automation::AutomationStore* automation = nullptr;
    std::vector<std::shared_ptr<VocalTrackState>> trackStates;
};
