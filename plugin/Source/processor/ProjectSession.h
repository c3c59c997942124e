#pragma once
// The current project: its file and versions, the modified mark and its
// listeners, new projects, autosave and recovery. Message thread unless said.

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

class ProjectSession
{
    SonvaleProcessor& owner;

public:
    explicit ProjectSession (SonvaleProcessor& processor) noexcept : owner (processor) {}
    ProjectSession (const ProjectSession&) = delete;
    ProjectSession& operator= (const ProjectSession&) = delete;

    // --- current project, modified state and versions (ProcessorProject.cpp); message thread ---
    struct ProjectStateListener
    {
        virtual ~ProjectStateListener() = default;
        virtual void projectStateChanged() = 0;
    };
    // Listeners register themselves and may leave while being notified.
    void addProjectStateListener (ProjectStateListener* l) { projectStateListeners.add (l); }
    void removeProjectStateListener (ProjectStateListener* l) { projectStateListeners.remove (l); }
    // Stores the project and its file and clears the modified mark; notifies.
    void setCurrentProject (ProjectLibrary::ProjectInfo project, juce::File file);
    // Set (and notify) only on the change from not modified.
    void markProjectModified();
    void clearProjectModified();
    bool hasCurrentProject() const noexcept { return currentProject.has_value(); }
    const std::optional<ProjectLibrary::ProjectInfo>& getCurrentProject() const noexcept { return currentProject; }
    juce::File getCurrentProjectFile() const { return currentProjectFile; }
    // Saves over the current version through a temporary and an atomic
    // rename; false, with the modified mark kept and the reason logged, when
    // anything fails (or there is no current project).
    bool saveCurrentProject();
    // Writes the session as the next version and makes it current; false
    // with the project and modified mark unchanged when anything fails.
    bool saveCurrentProjectVersion();
    void clearCurrentProject();
    // One undo step: notes, links, loops, automation, the session graph and
    // the effect chains go; the tempo map is one point at the preview tempo;
    // the tracks are fresh defaults (one standalone, 16 in a plug-in) with
    // the default instrument; 4/4; a new project id; no current project.
    // Note, link and loop ids keep counting.
    void startNewProject();
    juce::String ensureProjectUUID();
    std::function<void()> onNewProject;

    // --- autosave and recovery (ProcessorAutosave.cpp); message thread ---
    // The recovery writer; tests hand in their own to watch or hold writes.
    void setProjectStateStore (std::unique_ptr<ProjectStateStore> store);
    // wait: the snapshot is written on this thread once a running write has
    // finished; the result is whether it was written. Otherwise it is written
    // on the autosave thread; false only when a write is still running
    // (nothing started). Gives the session an instance id when it has none.
    bool writeAutosave (bool wait);
    // A pending autosave is written now (wait) and the pending mark cleared.
    void flushAutosaveIfPending();
    // Raised by every edit (undo saves, dirty marks, note and link changes):
    // the state timer turns it into a background write. Any thread.
    void markAutosavePending() noexcept;
    // The timer's rule, at nowMs: true when a background write was started.
    bool runAutosaveRule (juce::int64 nowMs);
    static constexpr juce::int64 quietAutosaveDelayMs = 1499;
    static constexpr juce::int64 longestAutosaveDelayMs = 29999;
    bool isAutosavePending() const noexcept;
    bool isAutosaveInProgress() const noexcept { return autosaveInProgress.load(); }
    juce::int64 getLastAutosaveTimeMs() const noexcept { return lastAutosaveTimeMs; }
    juce::int64 getLastChangeTimeMs() const noexcept { return lastChangeTimeMs.load(); }
    juce::int64 getFirstPendingChangeTimeMs() const noexcept { return firstPendingChangeTimeMs.load(); }
    // The instance id the recovery file is named after (also kept in the
    // state document); created when first needed.
    juce::String getAutosaveSessionId();
    juce::File getRecoveryFile();

    struct RecoverySnapshot
    {
        juce::File file;
        juce::String instanceUUID;
        juce::Time saveTime;
        int noteCount = 0;
        int linkCount = 0;
    };
    // The readable recovery files, newest save time first.
    std::vector<RecoverySnapshot> getAvailableRecoverySnapshots() const;
    // Replaces notes, links and (when the file has tracks) tracks as one undo
    // step; false with nothing changed when the file cannot be read.
    bool loadRecoverySnapshot (const juce::File& file);

private:
    friend class SonvaleProcessor;
    // Teardown steps of the project state (ProcessorAutosave.cpp).
    void saveProjectAtTeardown();
    void joinAutosaveThread();
    AutosaveSnapshot captureAutosaveSnapshot();
    void clearAutosavePending() noexcept;
    std::optional<ProjectLibrary::ProjectInfo> currentProject;
    juce::File currentProjectFile;
    juce::ListenerList<ProjectStateListener> projectStateListeners;
    void notifyProjectStateListeners();
    std::atomic<juce::int64> lastChangeTimeMs { 0 }, firstPendingChangeTimeMs { 0 }; // 0 = unset
    juce::int64 lastAutosaveTimeMs = 0;
    std::atomic<bool> autosaveInProgress { false };
    std::thread autosaveThread;
    std::unique_ptr<ProjectStateStore> projectStateStore = std::make_unique<ProjectStateStore>();
};
