// Autosave and recovery: the pending mark every edit raises, the timer rule
// that turns it into a background write, the teardown writes, and listing
// and loading the recovery files. What a recovery file holds and how it is
// written belongs to the project-state store.

#include "processor/SonvaleProcessor.h"

#include "editing/TrackChangeHandshake.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

// Message thread. A write still running on the old store finishes first.
void SonvaleProcessor::setProjectStateStore (std::unique_ptr<ProjectStateStore> store)
{
    joinAutosaveThread();
    projectStateStore = store != nullptr ? std::move (store) : std::make_unique<ProjectStateStore>();
}

juce::String SonvaleProcessor::getAutosaveSessionId()
{
    if (documentState.instanceUuid.isEmpty())
        documentState.instanceUuid = juce::Uuid().toString();
    return documentState.instanceUuid;
}

juce::File SonvaleProcessor::getRecoveryFile()
{
    return ZibroPaths::getRecoveryDirectory().getChildFile (zibro::recovery::recoveryFileName (getAutosaveSessionId()));
}

// Message thread. Copies taken here, so the writer never touches the live model.
AutosaveSnapshot SonvaleProcessor::captureAutosaveSnapshot()
{
    syncTrackFieldsFromMirrors();
    AutosaveSnapshot s;
    s.notes = noteStore.copyNotes();
    s.links = getLinks();
    s.tracks = tracks;
    s.instanceUUID = getAutosaveSessionId();
    s.file = getRecoveryFile();
    s.timestampMs = juce::Time::currentTimeMillis();
    lastAutosaveTimeMs = s.timestampMs;
    s.nextNoteId = noteStore.peekNextNoteId();
    s.nextLinkId = linkStore.nextLinkId();
    s.nextTrackId = nextTrackId;
    s.lastNoteLength = noteStore.lastNoteLength;
    s.selectedTrackId = selectedTrackId;
    return s;
}

// Message thread.
bool SonvaleProcessor::writeAutosave (bool wait)
{
    getAutosaveSessionId();
    // A writer that has finished is settled first.
    if (autosaveThread.joinable() && ! autosaveInProgress.load())
        autosaveThread.join();

    if (wait)
    {
        joinAutosaveThread();
        autosaveInProgress.store (true);
        const bool written = projectStateStore->writeRecoverySnapshot (captureAutosaveSnapshot());
        autosaveInProgress.store (false);
        return written;
    }

    if (autosaveInProgress.exchange (true))
        return false;
    // The previous writer has cleared the flag as its last act: joining cannot wait long.
    if (autosaveThread.joinable())
        autosaveThread.join();

    auto* store = projectStateStore.get();
    try
    {
        autosaveThread = std::thread ([store, &inProgress = autosaveInProgress, snapshot = captureAutosaveSnapshot()] {
            store->writeRecoverySnapshot (snapshot);
            inProgress.store (false);
        });
    }
    catch (...) // no thread or no memory for the copy: nothing started
    {
        autosaveInProgress.store (false);
        return false;
    }
    return true;
}

// Any thread (edits may be marked from a worker): the three values are atomics.
void SonvaleProcessor::markAutosavePending() noexcept
{
    const auto now = juce::Time::currentTimeMillis();
    juce::int64 unset = 0;
    firstPendingChangeTimeMs.compare_exchange_strong (unset, now);
    lastChangeTimeMs.store (now);
    autosavePending.store (true);
}

void SonvaleProcessor::clearAutosavePending() noexcept
{
    autosavePending.store (false);
    lastChangeTimeMs.store (0);
    firstPendingChangeTimeMs.store (0);
}

// Message thread, from the state timer: a quiet second and a half with the
// transports stopped, or half a minute of changes without a pause, starts a
// background write.
bool SonvaleProcessor::runAutosaveRule (juce::int64 nowMs)
{
    if (! autosavePending.load())
        return false;
    const bool playing = previewTransportPlaying.load() || hostIsPlaying.load();
    const auto last = lastChangeTimeMs.load();
    const auto first = firstPendingChangeTimeMs.load();
    const bool quiet = ! playing && nowMs - last > quietAutosaveDelayMs;
    const bool overdue = first > 0 && nowMs - first > longestAutosaveDelayMs;
    if (! quiet && ! overdue)
        return false;
    if (! writeAutosave (false))
        return false; // a write is still running: a later tick tries again
    clearAutosavePending();
    return true;
}

// Message thread. A write that fails keeps the mark, so the changes are not
// forgotten while the session goes on.
void SonvaleProcessor::flushAutosaveIfPending()
{
    if (! autosavePending.load())
        return;
    if (! writeAutosave (true))
        return;
    clearAutosavePending();
}

// Message thread, standalone teardown.
void SonvaleProcessor::saveProjectAtTeardown()
{
    if (hasCurrentProject())
        saveCurrentProject();
    writeAutosave (true);
}

// Message thread.
void SonvaleProcessor::joinAutosaveThread()
{
    if (autosaveThread.joinable())
        autosaveThread.join();
}

std::vector<SonvaleProcessor::RecoverySnapshot> SonvaleProcessor::getAvailableRecoverySnapshots() const
{
    std::vector<RecoverySnapshot> out;
    for (const auto& l : zibro::recovery::listRecoveryFiles (ZibroPaths::getRecoveryDirectory()))
        out.push_back ({ l.file, l.instanceUUID, juce::Time (l.saveTimeMs), l.noteCount, l.linkCount });
    return out;
}

bool SonvaleProcessor::loadRecoverySnapshot (const juce::File& file)
{
    juce::String why;
    auto content = zibro::recovery::readRecoveryFile (file, &why);
    if (! content)
    {
        appendDebugLog ("[RECOVERY] Cannot load " + file.getFullPathName() + ": " + why);
        return false;
    }

    // The track arrays change size: the audio thread is parked first, so a
    // refusal leaves no undo step behind.
    Sonvale::editing::ScopedTrackChange change (trackHandshake);
    if (! change.acquired())
    {
        appendDebugLog ("[RECOVERY] Load refused: audio thread did not pause");
        return false;
    }
    saveUndoState();

    const int trackCount = (int) std::min (content->tracks.size(), (size_t) maxTracks);
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        noteStore.replaceAllNotes (std::move (content->notes));
        linkStore.mutableLinks() = std::move (content->links);
        if (trackCount > 0)
        {
            initializeTracks (trackCount);
            for (int i = 0; i < trackCount; ++i)
                tracks[(size_t) i] = std::move (content->tracks[(size_t) i]);
            for (int i = 0; i < std::min (trackCount, (int) numParameterTracks); ++i)
                seedTrackMirror (i);
        }
        noteStore.setNextNoteId (content->nextNoteId);
        linkStore.setNextLinkId (content->nextLinkId);
        noteStore.lastNoteLength = content->lastNoteLength;

        int largestId = -1;
        for (const auto& t : tracks)
            largestId = std::max (largestId, (int) t.id);
        nextTrackId = std::max (content->nextTrackId, largestId + 1);
        const bool selectedExists = std::any_of (tracks.begin(), tracks.end(), [&] (const Sonvale::Track& t) {
            return t.id == content->selectedTrackId;
        });
        selectedTrackId = selectedExists ? content->selectedTrackId : (tracks.empty() ? 0 : tracks.front().id);

        noteStore.rebuildNoteIdIndex();
        linkStore.rebuildLinkIdIndex (noteLinkGeneration);
    }

    // Host parameters notify listeners, which may take the note lock: set
    // once it is released, with the echo guard so they do not write back.
    const bool wasGuarded = suppressParameterCallbacks.exchange (true);
    for (int i = 0; i < std::min ((int) tracks.size(), 16); ++i)
        setParameterNotifying (trackParamId (i, "vol").toRawUTF8(), tracks[(size_t) i].volume);
    suppressParameterCallbacks.store (wasGuarded);

    markNoteLinkDataChanged();
    keepClipNoteTablesAfterLoad();
    appendDebugLog ("[RECOVERY] Loaded snapshot from " + file.getFileName() + " notes="
                    + juce::String ((int) noteStore.notes().size()) + " links=" + juce::String ((int) linkStore.links().size()));
    return true;
}
