// The project state around the processor's teardown and the autosave
// bookkeeping: session id, pending mark, one background writer. What a save
// or a recovery snapshot writes belongs to the project-state store.

#include "processor/SonvaleProcessor.h"

// Message thread. A write still running on the old store finishes first.
void SonvaleProcessor::setProjectStateStore (std::unique_ptr<ProjectStateStore> store)
{
    joinAutosaveThread();
    projectStateStore = store != nullptr ? std::move (store) : std::make_unique<StandInProjectStateStore>();
}

// Message thread. Copies taken here, so the writer never touches the live model.
AutosaveSnapshot SonvaleProcessor::captureAutosaveSnapshot()
{
    syncTrackFieldsFromMirrors();
    AutosaveSnapshot s;
    s.notes = noteStore.copyNotes();
    s.tracks = tracks;
    s.sessionId = autosaveSessionId;
    s.timestampMs = juce::Time::currentTimeMillis();
    s.nextNoteId = noteStore.peekNextNoteId();
    s.nextTrackId = nextTrackId;
    s.selectedTrackId = selectedTrackId;
    return s;
}

// Message thread.
bool SonvaleProcessor::writeAutosave (bool wait)
{
    if (autosaveSessionId.isEmpty())
        autosaveSessionId = juce::Uuid().toString();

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

// Message thread.
void SonvaleProcessor::markAutosavePending()
{
    const auto now = juce::Time::currentTimeMillis();
    if (! autosavePending)
        firstPendingChangeTimeMs = now;
    lastChangeTimeMs = now;
    autosavePending = true;
}

// Message thread. A write that fails keeps the mark, so the changes are not
// forgotten while the session goes on.
void SonvaleProcessor::flushAutosaveIfPending()
{
    if (! autosavePending)
        return;
    if (! writeAutosave (true))
        return;
    autosavePending = false;
    lastChangeTimeMs = 0;
    firstPendingChangeTimeMs = 0;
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
