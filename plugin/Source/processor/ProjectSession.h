#pragma once

// The current project: its file and versions, the modified mark and its
// listeners, new projects, autosave and recovery; the state document the
// host and the recovery file keep. Message thread unless said.

#include "presets/ProjectLibrary.h"
#include "state/StateSaveContext.h"
#include "state/TrackListSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ProcessorFacets;
class ProjectStateStore;
struct AutosaveSnapshot;
namespace Sonvale::editing
{
struct ProjectNotes;
}
namespace zibro::state
{
struct ContextMenuSettings;
struct SessionDocumentState;
} // namespace zibro::state
namespace zibro::recovery
{
struct RecoveryContent;
class InstanceIdClaim;
} // namespace zibro::recovery
namespace StateSerializer
{
enum class LoadOutcome;
}

class ProjectSession
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    // The state document lives behind the session so its readers need not see it.
    ProjectSession (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~ProjectSession();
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
    // Restores the whole session the file carries as one undo step; a file
    // without it (from an earlier build) replaces notes, links and (when it
    // has tracks) tracks. False with nothing changed when it cannot be read.
    bool loadRecoverySnapshot (const juce::File& file);

    // --- the main editor's saved layout (ProcessorProject.cpp); message thread ---
    // Saved with the project. The size is 1400 x 900 until an editor stored
    // one or a restored document brought one.
    static constexpr int defaultEditorWidth = 1400, defaultEditorHeight = 900;
    int getEditorWidth() const noexcept;
    int getEditorHeight() const noexcept;
    void storeEditorSize (int width, int height) noexcept;
    // The split between the main and the auxiliary piano roll, kept in 0.15..0.85.
    float getAuxSplitFraction() const noexcept;
    void storeAuxSplitFraction (float fraction) noexcept;
    // The editor's side browser: shown or not, and its width.
    bool isBrowserPanelOpen() const noexcept;
    int getBrowserPanelWidth() const noexcept;
    void storeBrowserPanel (bool open, int width) noexcept;
    // The sample browser's default folder (empty: none chosen).
    const juce::String& getSampleBrowserDefaultPath() const noexcept;
    void setSampleBrowserDefaultPath (const juce::String& path);
    // The folder the video browser shows (empty: none chosen), saved with the project.
    const juce::String& getVideoBrowserFolder() const noexcept;
    void setVideoBrowserFolder (const juce::String& path);
    // The view switches saved with the project: read by the editor's view
    // sync, written by its toolbar buttons.
    // The chord menu's section switches and display choices, saved with the project.
    const zibro::state::ContextMenuSettings& getContextMenuSettings() const noexcept;
    zibro::state::ContextMenuSettings& getContextMenuSettings() noexcept;
    // The chord menu's auto-tune grouping, saved with the project; the piano roll passes it to auto-tune.
    int getAutoTuneMode() const noexcept;
    void setAutoTuneMode (int mode) noexcept;
    // Whether auto link and auto-tune link each note to the one below it ("Stacked") rather than to the lowest.
    bool isLinkModeChained() const noexcept;
    void setLinkModeChained (bool chained) noexcept;
    zibro::state::TrackListSettings& getViewSettings() noexcept;
    // The name of the tuning preset loaded last (saved with the project).
    const juce::String& getTuningPresetName() const noexcept;
    void setTuningPresetName (const juce::String& name);
    const zibro::state::TrackListSettings& getViewSettings() const noexcept;
    // Which built-in effects the effect browser offers (0 basic, 1 recommended,
    // 2 all, 3 hosted plug-ins only), saved with the project; set limits it to 0..3.
    int getEffectTier() const noexcept;
    void setEffectTier (int tier) noexcept;
    // Whether the track sidebar lists only the MIDI channels in use, saved with the project.
    bool showsOnlyActiveChannels() const noexcept;
    void setShowOnlyActiveChannels (bool on) noexcept;

    // The modified mark the dirty marks (DirtyMarks) raise in the standalone program.
    bool isProjectModified() const noexcept { return projectModified; }
    void setProjectModified (bool modified) noexcept { projectModified = modified; }

    // --- state document (ProcessorStateDocument.cpp) ---
    // The whole session as the state document. Any thread that may wait
    // (never the audio thread), never while holding the note lock: both take it.
    void serializeState (juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory);
    StateSerializer::LoadOutcome deserializeState (const void* data, int size, StateSaveContext context);
    // The context of the host state; never changes.
    static constexpr StateSaveContext hostStateContext = StateSaveContext::Unspecified;
    // Why the last host state was not opened (it is kept and saved back
    // unchanged until the session is edited), or which of its parameter
    // values were set to their defaults; empty after a good restore.
    juce::String getHostStateNotice() const;
    // The same notice for showing to the user: once per refused restore, then empty.
    juce::String takeHostStateNotice();
    // Counts host-state restores; the editor refreshes its views when it moves.
    std::uint64_t getStateRestoreGeneration() const noexcept { return stateRestoreGeneration.load(); }

private:
    friend class SonvaleProcessor;
    friend class ProcessorStateSession;
    friend class ProcessorPresetSession;
    friend class ProcessorUndoModel;
    friend class UndoSteps;
    friend class HarmonyTools;
    // The host's state calls (ProcessorStateDocument.cpp) and, after a
    // restore, host parameters, tuning output, samples, generations
    // (ProcessorHostState.cpp).
    void saveHostState (juce::MemoryBlock& out);
    void loadHostState (const void* data, int size);
    void finishHostStateRestore();
    std::unique_ptr<zibro::state::SessionDocumentState> documentStateOwner;
    zibro::state::SessionDocumentState& documentState;
    std::atomic<std::uint64_t> stateRestoreGeneration { 0 };
    bool projectModified = false;
    bool editorSizeStored = false;
    std::atomic<bool> autosavePending { false };

    // Teardown steps of the project state (ProcessorAutosave.cpp).
    void saveProjectAtTeardown();
    void joinAutosaveThread();
    AutosaveSnapshot captureAutosaveSnapshot();
    bool loadWholeRecoveredSession (const zibro::recovery::RecoveryContent& content, const juce::File& file);
    void clearAutosavePending() noexcept;
    std::optional<ProjectLibrary::ProjectInfo> currentProject;
    juce::File currentProjectFile;
    juce::ListenerList<ProjectStateListener> projectStateListeners;
    void notifyProjectStateListeners();
    std::atomic<juce::int64> lastChangeTimeMs { 0 }, firstPendingChangeTimeMs { 0 }; // 0 = unset
    juce::int64 lastAutosaveTimeMs = 0;
    std::atomic<bool> autosaveInProgress { false };
    std::thread autosaveThread;
    std::unique_ptr<ProjectStateStore> projectStateStore;
    // The program's restored session keeps the instance id it was saved with
    // (so it writes the recovery file it wrote before rather than one more at
    // every start), claimed so that no second program takes the same one.
    void keepSavedInstanceId (const juce::XmlElement& savedState);
    std::unique_ptr<zibro::recovery::InstanceIdClaim> instanceIdClaim;
};
