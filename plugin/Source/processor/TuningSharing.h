#pragma once
// Tuning shared between instances and with MTS-ESP: this instance as
// MTS-ESP master, the sounding-note snapshots and the registry's shared
// tuning table. The audio-thread calls never wait and never allocate.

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

class TuningSharing
{
    SonvaleProcessor& owner;

public:
    explicit TuningSharing (SonvaleProcessor& processor) noexcept : owner (processor) {}
    TuningSharing (const TuningSharing&) = delete;
    TuningSharing& operator= (const TuningSharing&) = delete;

    // --- tuning shared between instances and MTS-ESP (ProcessorSharedTuning.cpp) ---
    // Message thread: publication as MTS-ESP master; logs the outcome.
    bool setPublishMTSESPMaster (bool enable, bool reinitializeStaleIPC);
    bool isPublishingMTSESPMaster() const noexcept;
    bool isUsingMTSESP() const noexcept;
    void setUseMTSESP (bool use) noexcept;
    // Audio thread: never wait (try-locks) and never allocate.

    void updateSharedTuningFromMTSESP() noexcept;
    // The sounding slots are read by the caller under their own lock.
    void updateNoteSnapshotIfNeeded (const mts::SoundingNote* slots, size_t count) noexcept;
    int getLastSnapshotNoteCount() const noexcept { return noteSnapshotPublisher.lastPublishedCount(); }
    // Audio thread, once per block after the instruments rendered: publishes
    // the sounding DAW notes when their number changed, then mirrors an
    // outside MTS-ESP master's tuning on the registry's master instance.

    // Message thread, after a restore released the state lock: re-applies the
    // restored master publication.
    void applyRestoredMtsPublication();
    bool isMasterInstance() const noexcept;
    std::vector<NoteSnapshot> getCrossInstanceNoteSnapshots() const { return GlobalInstanceRegistry::getNoteSnapshots(); }
    SharedTuningTable getSharedTuning() const { return GlobalInstanceRegistry::getSharedTuning(); }
    bool hasSharedTuning() const { return GlobalInstanceRegistry::hasSharedTuning(); }

private:
    friend class SonvaleProcessor;
    mts::SharedTuningMirror sharedTuningMirror;
    mts::NoteSnapshotPublisher noteSnapshotPublisher;
};
