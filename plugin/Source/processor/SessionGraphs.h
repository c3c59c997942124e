#pragma once
// The node graphs: track graph instruments, the session graph's parameter
// sinks and routings, and the graph parameter sources and audio modulation
// the block evaluates.

#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "processor/GraphInstrument.h"
#include "processor/HostedBackendEntry.h"
#include "processor/NoteEffect.h"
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

class SessionGraphs
{
    SonvaleProcessor& owner;

public:
    explicit SessionGraphs (SonvaleProcessor& processor) noexcept : owner (processor) {}
    SessionGraphs (const SessionGraphs&) = delete;
    SessionGraphs& operator= (const SessionGraphs&) = delete;

    // --- node-graph instruments (ProcessorGraphInstruments.cpp) ---
    // One per track that ever needed one, kept while the processor lives
    // (switching instrument or deleting the track leaves it). The engine is
    // never replaced, so its address is the record's stable scope id.
    using GraphInstrument = ::GraphInstrument;
    // Message thread. Creates the record (engine prepared, no document) when absent.
    GraphInstrument& getOrCreateTrackGraphInstrument (int trackId);
    // Message thread. Compiles a copy of doc (the default patch when empty)
    // and binds it to the track's engine; an empty name becomes "Patch".
    void setTrackGraphInstrumentDoc (int trackId, std::shared_ptr<Sonvale::grid::GraphDoc> doc, const juce::String& name);
    static std::shared_ptr<Sonvale::grid::GraphDoc> makeDefaultGraphInstrumentDoc();
    // 0 when the track has no record.
    juce::int64 trackGraphInstrumentScope (int trackId) const;
    // Message thread: the record, or null (never creates one).
    const GraphInstrument* findTrackGraphInstrument (int trackId) const;
    juce::SpinLock& getGraphInstrumentLock() noexcept;
    // Audio thread (the playback generator): one try of the lock per block;
    // a true begin is followed by one end. Between them renderGraphInstrument
    // plays the track's patch into left/right, false when it has no runnable plan.


    // --- parameter sinks and session-graph routings (ProcessorSinkTargets.cpp), message thread ---
    std::vector<GridSinkTargetOption> enumerateGridSinkTargets();
    int gridSinkCurrentOptionIndex (int sinkNodeId);
    int classifyGridSink (const Sonvale::grid::Node& node) const;
    static void writeSinkTargetPayload (Sonvale::grid::Node& node, const Sonvale::grid::SinkTarget& target);
    void applyGridSinkTarget (int sinkNodeId, const Sonvale::grid::SinkTarget& target);
    int createSessionGraphRouting (int sourceNodeId, int sourcePort, const Sonvale::grid::SinkTarget& target);
    void parkSessionGraphRouting (int sinkNodeId);
    void deleteSessionGraphRouting (int sinkNodeId);
    int sessionGraphPortalForSink (int sinkNodeId) const;
    std::vector<ModulationOnTarget> findSessionGraphModulationsForTarget (const Automation::LaneId& lane) const;
    int removeSessionGraphModulationForTarget (const Automation::LaneId& lane);

    // --- graph parameter sources and audio modulation (ProcessorGridModulation.cpp) ---
    // Message thread, on every recompile of the session graph: prepares the
    // evaluation for the plan (engine, parameter sources, room for the
    // observations) and hands it to the audio thread.
    void rebuildGridParamSources (const std::shared_ptr<const Sonvale::grid::CompiledGraph>& plan);
    // Audio thread, once per block before any instrument renders.

    // Audio thread, graph-instrument render: the block's links and the
    // track's graph-port sink values go into its engine and state.
    void applyGridModulationToGraphInstrument (int trackId, Sonvale::grid::ZibroGraphEngine& engine,
                                               Sonvale::grid::EvalState& eval) noexcept;
    // The current value 0..1 of an audio target a parameter source reads.
    float readGridHostParam (const Sonvale::grid::SinkTarget& target) const noexcept;
    // One prepared evaluation; the audio thread is its only user once handed over.
    struct GridModulationSlot
    {
        mutable Sonvale::grid::AudioModulation modulation;
    };
    Sonvale::grid::GraphSnapshotHolderT<GridModulationSlot> gridModulationSlots;
    const GridModulationSlot* gridModulationInBlock = nullptr; // audio thread: pinned by the last evaluation
    // Sinks aimed at a track's own settings (volume, pan, envelope, mute,
    // reverb): the block queues a changed value, the message thread writes
    // the record on its render-state tick and the block's copy follows.
    struct GridTrackSetting
    {
        std::int32_t type = 0, subParam = 0, trackId = -1;
        float value = 0.0f;
    };
    zibro::recording::MultiWriterQueue<GridTrackSetting, 256> gridTrackSettings;
    void applyGridTrackSettings();
    void queueGridTrackSettings (const Sonvale::grid::AudioModulation& modulation) noexcept;
    Sonvale::grid::SoundingNoteWindow gridSoundingNotes; // audio thread

private:
    friend class SonvaleProcessor;
    int graphInstrumentBlockSize = 0; // of the last prepareToPlay
    void reserveGraphInstrumentEval();
    double graphEngineRate() const noexcept;
    int graphEngineBlockSize() const noexcept;
    void prepareGraphInstruments (double rate, int blockSize);
};
