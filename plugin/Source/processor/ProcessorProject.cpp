// The current library project: which project and file the session belongs
// to, whether it changed since it was saved or opened, and saving over the
// current version or as a new one. Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/DirtyMarks.h"
#include "processor/ProcessorLimits.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/FileExchange.h"
#include "processor/NotePreviews.h"
#include "processor/PluginHosting.h"
#include "processor/ProjectSession.h"
#include "state/ProjectStateStore.h"
#include "state/SessionDocumentState.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include <cmath>
#include <utility>
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"

#include "editing/TrackChangeHandshake.h"
#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "graph/GraphDoc.h"
#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "presets/ProjectLibrary.h"

// Keeps three pieces of project state in step: the optional library project, the file it was
// opened from, and a modified flag. Replacing, clearing, saving or editing the project updates
// these first and calls the listeners last, so a listener reads the finished state. Saves go from
// the session text through ProjectLibrary to disk, and the flag drops after the writes succeed.
// Starting a new project empties the shared note model and its engines in a fixed order, then
// leaves the current project. The remaining accessors read and write the session document
// directly, without raising the modified flag or calling listeners.
void ProjectSession::notifyProjectStateListeners()
{
    projectStateListeners.call ([] (ProjectStateListener& l) { l.projectStateChanged(); });
}

void ProjectSession::setCurrentProject (ProjectLibrary::ProjectInfo project, juce::File file)
{
    currentProject = std::move (project);
    currentProjectFile = std::move (file);
    projectModified = false;
    // Edits still waiting to be noticed belong to the state just loaded or saved. They are settled
    // here so they do not count against the new project.
    owner.getDirtyMarks().settlePendingEdits();
    notifyProjectStateListeners();
}

void ProjectSession::markProjectModified()
{
    // Listeners hear the change from unmodified to modified, not each edit: ten edits in a row
    // after a save give one call.
    if (projectModified)
        return;
    projectModified = true;
    notifyProjectStateListeners();
}

void ProjectSession::clearProjectModified()
{
    // Settling comes before the early return, so pending edits are dealt with even when the flag
    // is already down.
    owner.getDirtyMarks().settlePendingEdits();
    if (! projectModified)
        return;
    projectModified = false;
    notifyProjectStateListeners();
}

void ProjectSession::clearCurrentProject()
{
    currentProject.reset();
    currentProjectFile = juce::File();
    projectModified = false;
    owner.getDirtyMarks().settlePendingEdits();
    notifyProjectStateListeners();
}

// Fills the id on first need and returns the same one afterwards. Starting a new project replaces
// it outright instead.
juce::String ProjectSession::ensureProjectUUID()
{
    if (documentState.projectUuid.isEmpty())
        documentState.projectUuid = juce::Uuid().toString();
    return documentState.projectUuid;
}

// Returns false without a current project or when a write fails. The session text is built once,
// so the opened file and the version file receive the same content. The opened file goes first,
// and its failure leaves the library version untouched.
bool ProjectSession::saveCurrentProject()
{
    if (! currentProject)
        return false;
    const auto text = juce::String::fromUTF8 (owner.getFileExchange().buildProjectText().c_str());
    const auto versionFile = ProjectLibrary::currentVersionFile (*currentProject);

    // The opened file, when it is not the version file, is replaced the same
    // atomic way; either failure keeps the modified mark.
    if (currentProjectFile != juce::File() && currentProjectFile != versionFile)
    {
        juce::String error;
        if (! zibro::safeio::writeTextAtomically (currentProjectFile, text, &error))
        {
            appendDebugLog ("[Save] Project not saved to " + currentProjectFile.getFullPathName() + ": " + error);
            return false;
        }
    }
    const auto result = ProjectLibrary::saveOverCurrent (*currentProject, text);
    if (result.failed())
    {
        appendDebugLog ("[Save] Project not saved to " + versionFile.getFullPathName() + ": " + result.getErrorMessage());
        return false;
    }
    // Reached after every write has succeeded, so a failed save leaves both the time and the
    // modified mark as they were.
    currentProject->modifiedAt = juce::Time::getCurrentTime();
    clearProjectModified();
    return true;
}

// Writes the session as a further version and makes that version current. On failure the current
// project, its file and the modified mark stay unchanged.
bool ProjectSession::saveCurrentProjectVersion()
{
    if (! currentProject)
        return false;
    const auto text = juce::String::fromUTF8 (owner.getFileExchange().buildProjectText().c_str());
    int newVersion = 0;
    const auto result = ProjectLibrary::writeNewVersion (*currentProject, text, newVersion);
    if (result.failed())
    {
        appendDebugLog ("[Save] New version of " + currentProject->name + " not saved: " + result.getErrorMessage());
        return false;
    }
    // The version number is changed on a copy, and the file path is worked out from that copy
    // before it is moved away. The version file also becomes the opened file, so a later plain
    // save finds the two equal and skips the extra write.
    auto updated = *currentProject;
    updated.currentVersion = newVersion;
    updated.modifiedAt = juce::Time::getCurrentTime();
    const auto file = ProjectLibrary::currentVersionFile (updated);
    setCurrentProject (std::move (updated), file);
    clearProjectModified();
    return true;
}

// Message thread. One undo step; everything a new project starts without is
// removed, the tracks become fresh defaults, and the project is left.
void ProjectSession::startNewProject()
{
    // The undo state is saved before anything is removed; taken later, it would miss what the
    // steps below clear. Playback and previews stop next, ahead of the notes they may be using.
    owner.getUndoSteps().saveUndoState();
    owner.getTransport().stopPreviewTransport (false);
    owner.getNotePreviews().stopAllPreviews();
    {
        // Notes, links and loops are emptied and both id indexes rebuilt under one hold of the
        // lock, so another holder of it cannot meet an index that still names removed notes.
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        model.noteStore.editAllNotes ([] (std::vector<Sonvale::Note>& notes) { notes.clear(); });
        model.linkStore.mutableLinks().clear();
        model.noteLoops.clear();
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }
    owner.getRecording().getAutomationStore().lanes.clear();
    owner.getTransport().getMasterAutomationClips().clear();
    // One tempo point at position 0 replaces the whole map. It keeps the preview tempo, held to 20
    // to 999: 128 stays 128, while 1200 becomes 999.
    owner.getTransport().getTempoMapForEdit().setPoints ({ TempoPoint { 0.0, juce::jlimit (20.0, 999.0, (double) owner.getTransport().getPreviewBpm()) } });
    owner.getSessionGraphs().getSessionGraph().doc = Sonvale::grid::GraphDoc {};
    owner.getSessionGraphs().getSessionGraph().recompile();
    // Plugin editors close before the chains below release the plugins behind them.
    owner.getPluginHosting().closeAllVST3Editors();

    // A standalone session starts with one track, a hosted one with 16.
    const int count = owner.isStandalone() ? 1 : 16;
    {
        Sonvale::editing::ScopedTrackChange change (owner.getTrackSettings().trackHandshake);
        // Tracks, chains and lanes are replaced only if the audio thread paused. Otherwise they
        // stay, while the steps before and after this block still run.
        if (change.acquired())
        {
            for (auto& chain : owner.getTrackEffectChains().trackChains)
            {
                owner.getPluginHosting().releaseChainPlugins (chain);
                chain.clear();
            }
            // Slot 0 is erased once per old track, up to maxTracks. The count must come from the
            // old list, so this precedes the swap: with five old tracks and one fresh, counting
            // afterwards would erase one slot instead of five.
            for (std::size_t i = 0; i < model.tracks.size() && i < (std::size_t) ProcessorLimits::maxTracks; ++i)
                owner.getPluginHosting().eraseHostedTrackSlots (0);
            owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
            // The new tracks are built before the note lock is taken. After the swap this vector
            // holds the old ones, which are destroyed once the lock is released, keeping the spin
            // lock short.
            std::vector<Sonvale::Track> fresh;
            for (int i = 0; i < count; ++i)
                fresh.emplace_back (i);
            {
                const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
                model.tracks.swap (fresh);
                owner.getTrackSettings().initializeTracks (count);
            }
            for (auto& lanes : owner.getTrackSettings().visibleCCLanes)
                lanes.clear();
            for (auto& lanes : owner.getTrackSettings().trackCCLanes)
            {
                // Each lane set has its own lock, held just while that set is cleared.
                const juce::SpinLock::ScopedLockType held (lanes->lock);
                lanes->lanes.clear();
            }
            // The new tracks' chains are empty: no tail is left to ring out.
            std::fill (owner.getTrackSettings().trackChainTail.begin(), owner.getTrackSettings().trackChainTail.end(), false);
        }
        else
            appendDebugLog ("[Project] New project kept the tracks: audio thread did not pause");
    }
    // Runs after the track change, since emptied chains can alter the total latency.
    owner.getPluginHosting().recomputeEffectChainLatency();
    owner.getTrackSettings().selectedTrackId = 0;
    owner.getTrackSettings().applyStartupDefaultInstrument (count);
    owner.getTransport().resetTimeSignatureMap (4, 4);
    owner.getDirtyMarks().markStateDirty();
    documentState.projectUuid = juce::Uuid().toString();
    owner.getDirtyMarks().markNoteLinkDataChanged();
    clearCurrentProject(); // after the edits: the new project starts unmodified
    owner.updateHostDisplay();
    if (onNewProject)
        onNewProject();
    EditorLink::call (owner.getProgramServices().getEditorLink().onProjectReplaced);
}

// The default applies until a size has been stored; one flag covers both width and height.
int ProjectSession::getEditorWidth() const noexcept
{
    return editorSizeStored ? documentState.settings.editor.width : defaultEditorWidth;
}

int ProjectSession::getEditorHeight() const noexcept
{
    return editorSizeStored ? documentState.settings.editor.height : defaultEditorHeight;
}

void ProjectSession::storeEditorSize (int width, int height) noexcept
{
    documentState.settings.editor.width = width;
    documentState.settings.editor.height = height;
    editorSizeStored = true;
}

float ProjectSession::getAuxSplitFraction() const noexcept
{
    const float f = documentState.settings.auxSplitRatio;
    return std::isfinite (f) ? juce::jlimit (0.15f, 0.85f, f) : 0.5f;
}

void ProjectSession::storeAuxSplitFraction (float fraction) noexcept
{
    documentState.settings.auxSplitRatio = std::isfinite (fraction) ? juce::jlimit (0.15f, 0.85f, fraction) : 0.5f;
}

bool ProjectSession::isAutosavePending() const noexcept
{
    return autosavePending.load();
}

AreaPtr<ProjectSession> ProcessorFacets::makeProjectSession (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<ProjectSession> (new ProjectSession (facets, notes));
}

void dropArea (ProjectSession* area) noexcept { delete area; }

// --- the project session's construction and its state document's reads ---


ProjectSession::ProjectSession (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor),
      model (notes),
      documentStateOwner (std::make_unique<zibro::state::SessionDocumentState>()),
      documentState (*documentStateOwner),
      projectStateStore (std::make_unique<ProjectStateStore>())
{
}

// Defined here, where the document state and state store headers are included, because the
// unique_ptr members need complete types to delete them.
ProjectSession::~ProjectSession() = default;

bool ProjectSession::isBrowserPanelOpen() const noexcept { return documentState.settings.editor.browserPanelOpen; }
int ProjectSession::getBrowserPanelWidth() const noexcept { return documentState.settings.editor.browserPanelWidth; }

void ProjectSession::storeBrowserPanel (bool open, int width) noexcept
{
    documentState.settings.editor.browserPanelOpen = open;
    documentState.settings.editor.browserPanelWidth = width;
}

const juce::String& ProjectSession::getSampleBrowserDefaultPath() const noexcept
{
    return documentState.settings.editor.sampleBrowserDefaultPath;
}

void ProjectSession::setSampleBrowserDefaultPath (const juce::String& path)
{
    documentState.settings.editor.sampleBrowserDefaultPath = path;
}

const juce::String& ProjectSession::getVideoBrowserFolder() const noexcept
{
    return documentState.settings.editor.videoBrowserDefaultPath;
}

void ProjectSession::setVideoBrowserFolder (const juce::String& path)
{
    documentState.settings.editor.videoBrowserDefaultPath = path;
}

const zibro::state::ContextMenuSettings& ProjectSession::getContextMenuSettings() const noexcept
{
    return documentState.settings.contextMenu;
}

// Callers change the settings in place through this reference; nothing here checks the values.
zibro::state::ContextMenuSettings& ProjectSession::getContextMenuSettings() noexcept
{
    return documentState.settings.contextMenu;
}

int ProjectSession::getAutoTuneMode() const noexcept { return documentState.settings.contextMenu.autoTuneGroupMode; }
void ProjectSession::setAutoTuneMode (int mode) noexcept { documentState.settings.contextMenu.autoTuneGroupMode = mode; }
bool ProjectSession::isLinkModeChained() const noexcept { return documentState.settings.contextMenu.linkModeChained; }

void ProjectSession::setLinkModeChained (bool chained) noexcept
{
    documentState.settings.contextMenu.linkModeChained = chained;
}

zibro::state::TrackListSettings& ProjectSession::getViewSettings() noexcept { return documentState.trackList; }
const zibro::state::TrackListSettings& ProjectSession::getViewSettings() const noexcept { return documentState.trackList; }
const juce::String& ProjectSession::getTuningPresetName() const noexcept { return documentState.frame.tuningPresetName; }
void ProjectSession::setTuningPresetName (const juce::String& name) { documentState.frame.tuningPresetName = name; }
int ProjectSession::getEffectTier() const noexcept { return documentState.settings.effectTier; }
// Tiers outside 0 to 3 move to the nearest end: 7 is stored as 3, and -1 as 0.
void ProjectSession::setEffectTier (int tier) noexcept { documentState.settings.effectTier = juce::jlimit (0, 3, tier); }
bool ProjectSession::showsOnlyActiveChannels() const noexcept { return documentState.settings.showOnlyActiveChannels; }
void ProjectSession::setShowOnlyActiveChannels (bool on) noexcept { documentState.settings.showOnlyActiveChannels = on; }
// Looks without using the notice up. A held host state notice wins over the parameter notice,
// which stays readable here even after it has been told.
juce::String ProjectSession::getHostStateNotice() const
{
    const auto& held = documentState.heldHostState.notice();
    return held.isNotEmpty() ? held : documentState.parameterNotice;
}

// Hands out a notice for telling the user. While a held notice exists it is taken first and the
// parameter notice's flag is left alone, so that one can still follow on a later call.
juce::String ProjectSession::takeHostStateNotice()
{
    if (documentState.heldHostState.notice().isNotEmpty())
        return documentState.heldHostState.takeNotice();
    // The exchange sets the flag and reports its former value: the first call passes on and
    // returns the parameter notice, the second returns an empty string.
    if (std::exchange (documentState.parameterNoticeTold, true))
        return {};
    return documentState.parameterNotice;
}
