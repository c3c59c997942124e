// Autosave and recovery: the pending mark every edit raises, the timer rule
// that turns it into a background write, the teardown writes, and listing
// and loading the recovery files. What a recovery file holds and how it is
// written belongs to the project-state store.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/DirtyMarks.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"
#include "processor/TrackSettings.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/TimelineState.h"
#include "processor/TunedOutput.h"
#include "processor/UndoSteps.h"

#include "editing/TrackChangeHandshake.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"
#include "model/Track.h"
#include "state/ProjectStateStore.h"
#include "state/StateSerializer.h"

// Message thread. A write still running on the old store finishes first.
void ProjectSession::setProjectStateStore (std::unique_ptr<ProjectStateStore> store)
{
    joinAutosaveThread();
    projectStateStore = store != nullptr ? std::move (store) : std::make_unique<ProjectStateStore>();
}

juce::String ProjectSession::getAutosaveSessionId()
{
    if (documentState.instanceUuid.isEmpty())
        documentState.instanceUuid = juce::Uuid().toString();
    return documentState.instanceUuid;
}

juce::File ProjectSession::getRecoveryFile()
{
    return ZibroPaths::getRecoveryDirectory().getChildFile (zibro::recovery::recoveryFileName (getAutosaveSessionId()));
}

// Message thread. Copies taken here, so the writer never touches the live model.
AutosaveSnapshot ProjectSession::captureAutosaveSnapshot()
{
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    AutosaveSnapshot s;
    // The whole session as the host state carries it, so a recovery loses
    // nothing. Its notes and links, the bulk of it, are made into elements
    // on the writer's thread from the copies below, as is the text; the
    // document is made first, as it writes pending pitch overrides into the
    // notes the copies then hold.
    {
        ProcessorStateSession session (owner);
        s.session = StateSerializer::createDocumentLeavingNotesAndLinks (session, ProjectSession::hostStateContext, true);
        s.sessionLeftNotesAndLinks = true;
    }
    s.notes = model.noteStore.copyNotes();
    s.links = owner.getNotesAndLinks().getLinks();
    s.tracks = model.tracks;
    s.instanceUUID = getAutosaveSessionId();
    s.file = getRecoveryFile();
    s.timestampMs = juce::Time::currentTimeMillis();
    lastAutosaveTimeMs = s.timestampMs;
    s.nextNoteId = model.noteStore.peekNextNoteId();
    s.nextLinkId = model.linkStore.nextLinkId();
    s.nextTrackId = owner.getTrackSettings().nextTrackId;
    s.lastNoteLength = model.noteStore.lastNoteLength;
    s.selectedTrackId = owner.getTrackSettings().selectedTrackId;
    return s;
}

// Message thread.
bool ProjectSession::writeAutosave (bool wait)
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
void ProjectSession::markAutosavePending() noexcept
{
    const auto now = juce::Time::currentTimeMillis();
    juce::int64 unset = 0;
    firstPendingChangeTimeMs.compare_exchange_strong (unset, now);
    lastChangeTimeMs.store (now);
    autosavePending.store (true);
}

void ProjectSession::clearAutosavePending() noexcept
{
    autosavePending.store (false);
    lastChangeTimeMs.store (0);
    firstPendingChangeTimeMs.store (0);
}

// Message thread, from the state timer: a quiet second and a half with the
// transports stopped, or half a minute of changes without a pause, starts a
// background write.
bool ProjectSession::runAutosaveRule (juce::int64 nowMs)
{
    if (! autosavePending.load())
        return false;
    const bool playing = owner.getTimelineState().isPreviewPlaying() || owner.getTimelineState().hostIsPlaying.load();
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
void ProjectSession::flushAutosaveIfPending()
{
    if (! autosavePending.load())
        return;
    if (! writeAutosave (true))
        return;
    clearAutosavePending();
}

// Message thread, standalone teardown.
void ProjectSession::saveProjectAtTeardown()
{
    if (hasCurrentProject())
        saveCurrentProject();
    writeAutosave (true);
}

// Message thread.
void ProjectSession::joinAutosaveThread()
{
    if (autosaveThread.joinable())
        autosaveThread.join();
}

std::vector<ProjectSession::RecoverySnapshot> ProjectSession::getAvailableRecoverySnapshots() const
{
    std::vector<RecoverySnapshot> out;
    for (const auto& l : zibro::recovery::listRecoveryFiles (ZibroPaths::getRecoveryDirectory()))
        out.push_back ({ l.file, l.instanceUUID, juce::Time (l.saveTimeMs), l.noteCount, l.linkCount });
    return out;
}

bool ProjectSession::loadRecoverySnapshot (const juce::File& file)
{
    juce::String why;
    auto content = zibro::recovery::readRecoveryFile (file, &why);
    if (! content)
    {
        appendDebugLog ("[RECOVERY] Cannot load " + file.getFullPathName() + ": " + why);
        return false;
    }

    // A session document this build cannot read (a newer format) leaves the
    // essential session of the file.
    if (content->session != nullptr
        && StateSerializer::declaredVersion (*content->session) <= StateSerializer::currentStateVersion)
        return loadWholeRecoveredSession (*content, file);

    // The track arrays change size: the audio thread is parked first, so a
    // refusal leaves no undo step behind.
    Sonvale::editing::ScopedTrackChange change (owner.getTrackSettings().trackHandshake);
    if (! change.acquired())
    {
        appendDebugLog ("[RECOVERY] Load refused: audio thread did not pause");
        return false;
    }
    owner.getUndoSteps().saveUndoState();

    const int trackCount = (int) std::min (content->tracks.size(), (size_t) ProcessorLimits::maxTracks);
    {
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        model.noteStore.replaceAllNotes (std::move (content->notes));
        model.linkStore.mutableLinks() = std::move (content->links);
        if (trackCount > 0)
        {
            owner.getTrackSettings().initializeTracks (trackCount);
            for (int i = 0; i < trackCount; ++i)
                model.tracks[(size_t) i] = std::move (content->tracks[(size_t) i]);
            for (int i = 0; i < std::min (trackCount, (int) ProcessorLimits::numParameterTracks); ++i)
                owner.getTrackParameterMirrors().seedTrackMirror (i);
        }
        model.noteStore.setNextNoteId (content->nextNoteId);
        model.linkStore.setNextLinkId (content->nextLinkId);
        model.noteStore.lastNoteLength = content->lastNoteLength;

        int largestId = -1;
        for (const auto& t : model.tracks)
            largestId = std::max (largestId, (int) t.id);
        owner.getTrackSettings().nextTrackId = std::max (content->nextTrackId, largestId + 1);
        const bool selectedExists = std::any_of (model.tracks.begin(), model.tracks.end(), [&] (const Sonvale::Track& t) {
            return t.id == content->selectedTrackId;
        });
        owner.getTrackSettings().selectedTrackId = selectedExists ? content->selectedTrackId : (model.tracks.empty() ? 0 : model.tracks.front().id);

        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }

    // Host parameters notify listeners, which may take the note lock: set
    // once it is released, with the echo guard so they do not write back.
    {
        const ProcessorFacets::ParameterCallbackPause pause (owner);
        for (int i = 0; i < std::min ((int) model.tracks.size(), 16); ++i)
            owner.getTunedOutput().setParameterNotifying (ProcessorFacets::trackParamId (i, "vol").toRawUTF8(),
                                                          model.tracks[(size_t) i].volume);
    }

    owner.getDirtyMarks().markNoteLinkDataChanged();
    owner.getNotesAndLinks().keepClipNoteTablesAfterLoad();
    appendDebugLog ("[RECOVERY] Loaded snapshot from " + file.getFileName() + " notes="
                    + juce::String ((int) model.noteStore.notes().size()) + " links=" + juce::String ((int) model.linkStore.links().size()));
    return true;
}

// The whole session restored as the host restores its state, as one undo
// step. The document has no id counters or note length: the file's are kept,
// the counters never below what the restored ids need.
bool ProjectSession::loadWholeRecoveredSession (const zibro::recovery::RecoveryContent& content, const juce::File& file)
{
    {
        Sonvale::editing::ScopedTrackChange change (owner.getTrackSettings().trackHandshake);
        if (! change.acquired())
        {
            appendDebugLog ("[RECOVERY] Load refused: audio thread did not pause");
            return false;
        }
        owner.getUndoSteps().saveUndoState();
        // its root and version were checked
        ProcessorStateSession::restoreHostDocument (owner, content.session.get());
        documentState.heldHostState.release();
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        model.noteStore.setNextNoteId (std::max (model.noteStore.peekNextNoteId(), content.nextNoteId));
        model.linkStore.setNextLinkId (std::max (model.linkStore.nextLinkId(), content.nextLinkId));
        model.noteStore.lastNoteLength = content.lastNoteLength;
    }
    finishHostStateRestore();
    appendDebugLog ("[RECOVERY] Loaded session from " + file.getFileName() + " notes="
                    + juce::String ((int) model.noteStore.notes().size()) + " links=" + juce::String ((int) model.linkStore.links().size()));
    return true;
}
