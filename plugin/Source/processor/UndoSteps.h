#pragma once
// Undo and redo of the session: the bounded history of entries taken
// before edits, their restore, and the transform sessions' snapshots.
// Message thread.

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

class UndoSteps
{
    SonvaleProcessor& owner;

public:
    explicit UndoSteps (SonvaleProcessor& processor) noexcept : owner (processor) {}
    UndoSteps (const UndoSteps&) = delete;
    UndoSteps& operator= (const UndoSteps&) = delete;

    // --- undo and redo (ProcessorUndoSeam.cpp); message thread ---
    using StateSnapshot = ::StateSnapshot;
    // One undo entry of the session, taken before an edit; bounded history,
    // clears redo; nothing while capture is suspended. Takes the note lock
    // itself: never call it while holding the lock. Returns the entry's
    // serial (0 when suspended), which discardUndoStep takes.
    std::uint64_t saveUndoState (const juce::String& label = {});
    // As saveUndoState, and records that `source` (another instance) made the edit.
    std::uint64_t saveUndoStateBy (SonvaleProcessor* source);
    // An entry restored from the serialized session alone (effect chains,
    // hosted plug-ins, graph nodes, video canvas, imports).
    std::uint64_t saveUndoStateSerialized();
    void undo() { undoInternal(); }
    void redo() { redoInternal(); }
    void undoInternal();
    void redoInternal();
    // Undoes in the instance that `source` edited last; false when there is none.
    static bool undoCrossInstanceEdit (SonvaleProcessor* source);
    // A cancelled gesture: removes the undo entry at index (0 the oldest), or
    // by its serial. Out of range / gone: nothing.
    void discardUndoState (std::size_t index);
    bool discardUndoStep (std::uint64_t serial);
    void suspendUndoCapture() noexcept;
    void resumeUndoCapture() noexcept;
    // True when an undo or redo snapshot still names the file.
    bool undoHistoryRefersTo (const juce::String& path) const;
    UndoHistory& getUndoHistoriesForEdit() noexcept;
    // Called after every undo or redo restore (the editor refreshes its windows).
    std::function<void()> onStateRestored;

    // Transform sessions: the note-level model taken when a transform opens
    // and put back before each preview, on cancel and before the apply.
    // Neither touches the undo history or pauses the audio thread.
    struct TransformStateSnapshot
    {
        std::vector<Sonvale::Note> notes;
        std::vector<Sonvale::HarmonicLink> links;
        std::vector<Sonvale::NoteLoop> noteLoops;
        int nextNoteId = 1;
        int nextLinkId = 1;
        int nextLoopId = 1;
    };
    TransformStateSnapshot captureTransformState() const;
    void restoreTransformState (const TransformStateSnapshot& snapshot);

private:
    friend class SonvaleProcessor;
};
