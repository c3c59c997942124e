#pragma once
// Vocal tracks: voices and voicebanks of singing tracks, their render
// pipelines' providers, sample resynthesis and snippet previews. Message
// thread.

#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "processor/VocalSnippet.h"
#include "preferences/UserPreferences.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/Track.h"
#include "model/IntervalSets.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "harmony/mts/MtsEspClient.h"
#include "harmony/mts/SharedTuning.h"
#include "instances/MTSMasterWrapper.h"
#include "zoda/ZodaJuceExtensions.h"
#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/SessionGraph.h"
#include "graph/engine/HostedNodes.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/GraphInstrumentNotes.h"
#include "processor/GraphSinkTargets.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "graph/engine/AudioModulationNotes.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/VST3PluginScanner.h"
#include "model/AutomationLane.h"
#include "presets/PresetManager.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "samplelib/SampleCatalog.h"
#include "state/UndoHistory.h"
#include "state/SessionDocumentState.h"
#include "state/StateSerializer.h"
#include "state/TreeChangeCount.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "editing/ClipSampleNames.h"
#include "editing/KeptLoopNotes.h"
#include "editing/NoteStore.h"
#include "editing/TrackChangeHandshake.h"
#include "harmony/IntervalSettings.h"
#include "harmony/ClipNoteSources.h"
#include "harmony/StoredNoteStarts.h"
#include "harmony/LinkStore.h"
#include "harmony/PerfectHarmony.h"
#include "harmony/RootPathTuner.h"
#include "jichord/JIChordGenerator.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/ClipConversions.h"
#include "editing/ClipDivergence.h"
#include "playback/MidiGenerator.h"
#include "playback/RenderContext.h"
#include "playback/RenderProject.h"
#include "playback/SampleChainTable.h"
#include "model/TrackListView.h"
#include "model/SnapshotPublisher.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "state/ZodaUndoExtension.h"
#include "state/ProjectStateStore.h"
#include "presets/ProjectLibrary.h"
#include "effects/AirwindowsReverb.h"
#include "effects/HostTempo.h"
#include "synth/fm/Dx7PostFilter.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/OutboundEvents.h"
#include "processor/ProcessorTunedOutput.h"
#include "hosting/HostedPluginReaper.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkRatios.h"
#include "harmony/SolvedProject.h"
#include "model/NoteLoop.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "model/AutomationClip.h"
#include "analysis/ReferenceAudioTrack.h"
#include "playback/OutputMeters.h"
#include "model/MetronomeEngine.h"
#include "presets/FilePreviewPlayer.h"
#include "video/VideoSidecar.h"
#include "vocal/VocalResynthEngine.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalSegments.h"
#include "vocal/pipelines/DiffSingerSidecar.h"
#include <map>
#include "model/MidiCCAutomation.h"
#include "recording/InputTakeBuffer.h"
#include "recording/ParameterRecorder.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

class CommandServer;
class FreezeWatchdog;
class HostedPluginBackend;
namespace Sonvale
{
struct ProjectedTimeline;
}

class SonvaleProcessor;

class VocalTracks
{
    SonvaleProcessor& owner;

public:
    explicit VocalTracks (SonvaleProcessor& processor) noexcept : owner (processor) {}
    VocalTracks (const VocalTracks&) = delete;
    VocalTracks& operator= (const VocalTracks&) = delete;

    // --- vocal tracks: routing, resynthesis, snippet preview (ProcessorVocal*.cpp) ---
    // Message thread throughout. Voice, voicebank and resampler setters of
    // singing tracks; every edit of a vocal track ends in notifyVocalTrackChanged,
    // which does nothing while a note gesture holds re-rendering back.
    void setTrackDiffSingerVoice (int trackId, const juce::String& voice);
    juce::String getTrackDiffSingerVoice (int trackId) const;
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
    // The providers the render pipelines call (on the message thread).
    DiffSingerRenderPipeline::TrackRenderContext buildVocalTrackContext (int trackIndex) const;
    DiffSingerRenderPipeline::ExpressionFrames buildVocalExpressionFrames (int trackIndex, double startSec,
                                                                          double durationSec, int hopSize,
                                                                          int sampleRate) const;
    bool provideUtauNotes (int trackIndex, std::vector<Sonvale::Note>& notes, Sonvale::Track& track, double& bpm) const;
    // A freshly rendered phrase handed to the resynthesis engine for analysis.
    void handOffRenderedPhrase (std::uint64_t phraseHash, int trackIndex, int sampleRate, double startSec,
                                double durationSec);
    ExpressionCurves::ExpressionCurveStore& getExpressionCurveStore() noexcept { return expressionCurveStore; }
    PitchCurve::PitchCurveStore& getPitchCurveStore() noexcept { return pitchCurveStore; }
    PhonemeBoundary::VocalBlobCache& getVocalBlobCache() noexcept { return vocalBlobCache; }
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

private:
    friend class SonvaleProcessor;
    void wireVocalPipelines();
    ExpressionCurves::ExpressionCurveStore expressionCurveStore;
    PitchCurve::PitchCurveStore pitchCurveStore;
    PhonemeBoundary::VocalBlobCache vocalBlobCache;
    Sonvale::Track* findVocalTrack (int trackId) noexcept;
};
