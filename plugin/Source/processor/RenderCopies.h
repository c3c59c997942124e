#pragma once
// What the audio block reads of the project: the render snapshot of notes,
// links and frequencies and the render copy of tracks and automation, built
// on the message thread and published to the audio thread.

#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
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

class RenderCopies
{
    SonvaleProcessor& owner;

public:
    explicit RenderCopies (SonvaleProcessor& processor) noexcept : owner (processor) {}
    RenderCopies (const RenderCopies&) = delete;
    RenderCopies& operator= (const RenderCopies&) = delete;

    // --- what the block reads of the project (ProcessorFrequencies.cpp) ---
    // Any thread but the audio thread: asks for the render snapshot and the
    // render copy of tracks and automation to be rebuilt on the message
    // thread soon (bursts of requests are built once).
    void requestRenderRebuild() noexcept;
    // Like requestRenderRebuild after an edit of one track's own settings
    // (mix, name, envelope, channel) that changed nothing else: the next copy
    // takes a new record for that track and shares the others with the copy
    // before. From any thread but the message thread it asks for a full copy.
    void requestTrackRenderRebuild (int trackId) noexcept;
    // Message thread: builds and publishes whatever is out of date, frees
    // copies no block holds any more.
    void publishRenderState();
    // Audio thread inside a block: the copy of tracks, automation and
    // track-less automation clips the block plays. Outside a block, or in a
    // block run on the message thread (which alone writes the records), the
    // live records.

    // The copy held by the running block, null outside one or on the message thread.
    const Playback::RenderProject* getBlockRenderProject() const noexcept;
    std::size_t getRetiredRenderProjectCount() const noexcept { return renderProject.retiredCount(); }
    // Any thread: the newest published copy (for checks; hold briefly).
    Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle readPublishedRenderProject() const noexcept
    {
        return renderProject.read();
    }

    // Not the audio thread: frees snapshots the audio thread replaced.
    void collectRetiredRenderSnapshots() noexcept;
    std::uint64_t getRenderSnapshotSkipCount() const noexcept;
    std::uint64_t getRenderSnapshotStaleRequests() const noexcept;



private:
    friend class SonvaleProcessor;
    bool beginRenderBlock() noexcept; // false: the copy lags a track-list change
    void endRenderBlock() noexcept;
    void publishRenderProjectIfStale();
    Sonvale::SnapshotPublisher<Playback::RenderProject> renderProject;
    std::optional<Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle> blockProjectHandle; // audio thread
    std::atomic<std::uint64_t> renderProjectRequests { 1 };
    std::uint64_t renderProjectBuiltRequest = 0;       // message thread
    std::uint64_t renderProjectNoteGeneration = 0;     // message thread
    std::uint64_t renderProjectTrackListVersion = ~std::uint64_t { 0 }; // message thread
    std::vector<int> renderChangedTrackIds; // message thread: tracks asked for one by one since the last copy
};
