// The current library project: which project and file the session belongs
// to, whether it changed since it was saved or opened, and saving over the
// current version or as a new one. Message thread.

#include "processor/SonvaleProcessor.h"

#include "editing/TrackChangeHandshake.h"
#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"

void SonvaleProcessor::notifyProjectStateListeners()
{
    projectStateListeners.call ([] (ProjectStateListener& l) { l.projectStateChanged(); });
}

void SonvaleProcessor::setCurrentProject (ProjectLibrary::ProjectInfo project, juce::File file)
{
    currentProject = std::move (project);
    currentProjectFile = std::move (file);
    projectModified = false;
    notifyProjectStateListeners();
}

void SonvaleProcessor::markProjectModified()
{
    if (projectModified)
        return;
    projectModified = true;
    notifyProjectStateListeners();
}

void SonvaleProcessor::clearProjectModified()
{
    if (! projectModified)
        return;
    projectModified = false;
    notifyProjectStateListeners();
}

void SonvaleProcessor::clearCurrentProject()
{
    currentProject.reset();
    currentProjectFile = juce::File();
    projectModified = false;
    notifyProjectStateListeners();
}

juce::String SonvaleProcessor::ensureProjectUUID()
{
    if (documentState.projectUuid.isEmpty())
        documentState.projectUuid = juce::Uuid().toString();
    return documentState.projectUuid;
}

bool SonvaleProcessor::saveCurrentProject()
{
    if (! currentProject)
        return false;
    const auto text = juce::String::fromUTF8 (buildProjectText().c_str());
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
    currentProject->modified = juce::Time::getCurrentTime();
    clearProjectModified();
    return true;
}

bool SonvaleProcessor::saveCurrentProjectVersion()
{
    if (! currentProject)
        return false;
    const auto text = juce::String::fromUTF8 (buildProjectText().c_str());
    int newVersion = 0;
    const auto result = ProjectLibrary::writeNewVersion (*currentProject, text, newVersion);
    if (result.failed())
    {
        appendDebugLog ("[Save] New version of " + currentProject->name + " not saved: " + result.getErrorMessage());
        return false;
    }
    auto updated = *currentProject;
    updated.currentVersion = newVersion;
    updated.modified = juce::Time::getCurrentTime();
    const auto file = ProjectLibrary::currentVersionFile (updated);
    setCurrentProject (std::move (updated), file);
    clearProjectModified();
    return true;
}

// Message thread. One undo step; everything a new project starts without is
// removed, the tracks become fresh defaults, and the project is left.
void SonvaleProcessor::startNewProject()
{
    saveUndoState();
    stopPreviewTransport (false);
    stopAllPreviews();
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        noteStore.editAllNotes ([] (std::vector<Sonvale::Note>& notes) { notes.clear(); });
        linkStore.mutableLinks().clear();
        noteLoops.clear();
        noteStore.rebuildNoteIdIndex();
        linkStore.rebuildLinkIdIndex (noteLinkGeneration);
    }
    automationStore.lanes.clear();
    masterAutomationClips.clear();
    tempoMap.setPoints ({ TempoPoint { 0.0, juce::jlimit (20.0, 999.0, (double) getPreviewBpm()) } });
    sessionGraph.doc = Sonvale::grid::GraphDoc {};
    sessionGraph.recompile();
    closeAllVST3Editors();

    const int count = flavour.standalone ? 1 : 16;
    {
        Sonvale::editing::ScopedTrackChange change (trackHandshake);
        if (change.acquired())
        {
            for (auto& chain : trackChains)
            {
                releaseChainPlugins (chain);
                chain.clear();
            }
            for (std::size_t i = 0; i < tracks.size() && i < (std::size_t) maxTracks; ++i)
                eraseHostedTrackSlots (0);
            syncTrackFieldsFromMirrors();
            std::vector<Sonvale::Track> fresh;
            for (int i = 0; i < count; ++i)
                fresh.emplace_back (i);
            {
                const juce::SpinLock::ScopedLockType held (noteStore.lock());
                tracks.swap (fresh);
                initializeTracks (count);
            }
            for (auto& lanes : visibleCCLanes)
                lanes.clear();
            for (auto& lanes : trackCCLanes)
            {
                const juce::SpinLock::ScopedLockType held (lanes->lock);
                lanes->lanes.clear();
            }
            // The new tracks' chains are empty: no tail is left to ring out.
            std::fill (trackChainTail.begin(), trackChainTail.end(), false);
        }
        else
            appendDebugLog ("[Project] New project kept the tracks: audio thread did not pause");
    }
    recomputeEffectChainLatency();
    selectedTrackId = 0;
    applyStartupDefaultInstrument (count);
    resetTimeSignatureMap (4, 4);
    markStateDirty();
    documentState.projectUuid = juce::Uuid().toString();
    clearCurrentProject();
    updateHostDisplay();
    markNoteLinkDataChanged();
    if (onNewProject)
        onNewProject();
}
