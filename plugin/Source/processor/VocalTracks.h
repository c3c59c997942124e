#pragma once

// Vocal tracks: voices and voicebanks of singing tracks, their render
// pipelines' providers, sample resynthesis and snippet previews. Message
// thread.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Sonvale
{
struct Note;
struct Track;
}
// Behind owners; a caller that reaches into them includes vocal/pipelines/RenderPipelines.h.
class DiffSingerRenderPipeline;
class UtauRenderPipeline;
// Made on first use; a caller that drives it includes vocal/VocalResynthEngine.h.
class VocalResynthEngine;
// A caller that reaches into these includes their own headers
// (vocal/VocalCurveStores.h, vocal/VocalSegments.h,
// vocal/pipelines/DiffSingerSidecar.h, processor/VocalSnippet.h).
class DiffSingerSidecar;
struct VocalSnippet;
namespace ExpressionCurves
{
class ExpressionCurveStore;
}
namespace PitchCurve
{
struct PhraseF0;
class PitchCurveStore;
}
namespace PhonemeBoundary
{
class VocalBlobCache;
}
namespace VocalSegmenter
{
struct NoteBlob;
}
class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class VocalTracks
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit VocalTracks (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~VocalTracks();
    VocalTracks (const VocalTracks&) = delete;
    VocalTracks& operator= (const VocalTracks&) = delete;

    // --- vocal tracks: routing, resynthesis, snippet preview (ProcessorVocal*.cpp) ---
    // Message thread throughout. Voice, voicebank and resampler setters of
    // singing tracks; every edit of a vocal track ends in notifyVocalTrackChanged,
    // which does nothing while a note gesture holds re-rendering back.
    void setTrackDiffSingerVoice (int trackId, const juce::String& voice);
    juce::String getTrackDiffSingerVoice (int trackId) const;
    // One speaker of the voice (empty: its default) in place of any speaker
    // blend; an id naming no track changes nothing (false).
    bool setTrackDiffSingerSpeaker (int trackId, const juce::String& speaker);
    void setTrackUtauVoicebank (int trackId, const juce::String& path, const juce::String& name);
    void setUtauResamplerPath (const juce::String& path);
    juce::String getUtauResamplerPath() const;
    void notifyVocalTrackChanged (int trackId);
    void notifyDiffSingerTrackChanged (int trackId);
    void notifyUtauTrackChanged (int trackId);
    bool isVocalRerenderDeferred() const noexcept;
    DiffSingerSidecar* getDiffSingerClient() noexcept;
    // Makes the DiffSinger client on the first voice set (the stand-in client unless set).
    std::function<std::unique_ptr<DiffSingerSidecar>()> diffSingerClientFactory;
    // The client, made by the factory when there is none yet (null when it cannot be made).
    DiffSingerSidecar* ensureDiffSingerClient();
    // The providers the render pipelines call (on the message thread). The
    // pipeline is a template parameter only so that the nested result types
    // need not be seen here; the one instance is in ProcessorVocalRouting.cpp.
    template <typename Pipeline = DiffSingerRenderPipeline>
    typename Pipeline::TrackRenderContext buildVocalTrackContext (int trackIndex) const;
    template <typename Pipeline = DiffSingerRenderPipeline>
    typename Pipeline::ExpressionFrames buildVocalExpressionFrames (int trackIndex, double startSec, double durationSec,
                                                                    int hopSize, int sampleRate) const;
    bool provideUtauNotes (int trackIndex, std::vector<Sonvale::Note>& notes, Sonvale::Track& track, double& bpm) const;
    // A freshly rendered phrase handed to the resynthesis engine for analysis.
    void handOffRenderedPhrase (std::uint64_t phraseHash, int trackIndex, int sampleRate, double startSec,
                                double durationSec);
    ExpressionCurves::ExpressionCurveStore& getExpressionCurveStore() noexcept { return *expressionCurveStore; }
    PitchCurve::PitchCurveStore& getPitchCurveStore() noexcept { return *pitchCurveStore; }
    PhonemeBoundary::VocalBlobCache& getVocalBlobCache() noexcept { return *vocalBlobCache; }
    // Sample notes in vocal resynthesis mode.
    VocalResynthEngine* getOrCreateVocalResynthEngine();
    void wireVocalResynthCallbacks();
    void triggerVocalResynth (const Sonvale::Note& note);
    void resynthAllVocalForSample (const juce::String& samplePath);
    void handleVocalAnalysisReady (std::uint64_t phraseHash);
    void handleVocalBlobsReady (std::uint64_t phraseHash, std::vector<VocalSegmenter::NoteBlob> blobs);
    void handleVocalPitchCurveEdited (std::uint64_t phraseHash, const PitchCurve::PhraseF0& phrase);
    // A short cut of the track's rendered singing at a beat (noteId < 0) or
    // of the phrase that sings a note, played once at targetMidi.
    void triggerVocalSnippetPreview (double beat, int noteId, int targetMidi);
    // The export waits for these (any thread).
    bool anyVocalRendersPending() const;
    void waitForPendingVocalRenders (double timeoutSeconds);
    // --- end vocal tracks ---

    // Message thread: the snippet replaces every queued one (ProcessorVocalSnippets.cpp).
    void replaceVocalSnippets (VocalSnippet snippet);
    // A short cut of rendered vocal audio played once into the mix.
    // Message thread: appends under the snippet flag (spinning briefly).
    void queueVocalSnippet (VocalSnippet snippet);
    // Message thread: frees the snippets the audio thread has finished.
    void collectFinishedVocalSnippets();
    int getNumVocalSnippets() const noexcept;
    // Audio thread: adds the queued snippets to the block; a busy flag skips it.
    void mixVocalSnippets (float* left, float* right, int n) noexcept;
    // Audio thread, while the timeline plays: the rendered singing and
    // resynthesised phrases of every vocal track. Busy vocal state skips the
    // track for this block: the audio thread never waits on a vocal mutex.
    void mixVocalTracks (float* left, float* right, int n, double seconds) noexcept;

    const DiffSingerRenderPipeline& getDiffSingerPipeline() const noexcept { return diffSingerPipeline; }
    const UtauRenderPipeline& getUtauPipeline() const noexcept { return utauPipeline; }
    DiffSingerRenderPipeline& getDiffSingerPipelineForEdit() noexcept { return diffSingerPipeline; }
    UtauRenderPipeline& getUtauPipelineForEdit() noexcept { return utauPipeline; }
    VocalResynthEngine* peekVocalResynthEngine() noexcept { return vocalResynthEngine.get(); }
    // While set (a file import), vocal tracks are not re-rendered on each edit.
    void setVocalUpdatesSuspended (bool suspended) noexcept { vocalUpdatesSuspended.store (suspended); }
    bool areVocalUpdatesSuspended() const noexcept { return vocalUpdatesSuspended.load(); }

private:
    friend class SonvaleProcessor;
    void wireVocalPipelines();
    // Behind owners so includers need not see the stores' types; made with the area.
    std::unique_ptr<ExpressionCurves::ExpressionCurveStore> expressionCurveStore;
    std::unique_ptr<PitchCurve::PitchCurveStore> pitchCurveStore;
    std::unique_ptr<PhonemeBoundary::VocalBlobCache> vocalBlobCache;
    Sonvale::Track* findVocalTrack (int trackId) noexcept;
    std::atomic<bool> vocalUpdatesSuspended { false };

    std::unique_ptr<DiffSingerSidecar> diffSingerClient; // outlives the pipeline that points at it
    std::unique_ptr<DiffSingerRenderPipeline> diffSingerPipelineOwner;
    std::unique_ptr<UtauRenderPipeline> utauPipelineOwner;
    DiffSingerRenderPipeline& diffSingerPipeline;
    UtauRenderPipeline& utauPipeline;
    std::vector<VocalSnippet> vocalSnippets; // complete only in the area's .cpp files
    std::atomic<int> vocalSnippetLock { 0 };
    std::unique_ptr<VocalResynthEngine> vocalResynthEngine;
};
