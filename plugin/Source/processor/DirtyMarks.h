#pragma once

// The session's dirty marks: edits arm the processor's state timer, whose
// next tick turns everything since its last run into one mark for the host,
// the render copy and the project's modified mark; and the edit mark that
// changes with every edit. Any thread, no lock taken, unless said.

#include <atomic>
#include <cstdint>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class DirtyMarks
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit DirtyMarks (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes) noexcept
        : owner (processor), model (notes)
    {
    }
    DirtyMarks (const DirtyMarks&) = delete;
    DirtyMarks& operator= (const DirtyMarks&) = delete;

    // --- (ProcessorStateTimer.cpp) ---
    // After an edit of notes or links: their generation moves, the render
    // snapshot follows and the timer's next tick marks the state.
    void markNoteLinkDataChanged();
    // Also raises the autosave mark.
    void markStateDirty();
    // markStateDirty after an edit of one track's own settings: the render
    // copy renews only that track's record (requestTrackRenderRebuild).
    void markTrackStateDirty (int trackId);
    bool isStateDirtyPending() const noexcept { return stateDirtyPending.load(); }
    bool isStateTimerRunning() const;
    int getStateTimerInterval() const;
    // Message thread: (re)starts the state timer at the program's current interval.
    void restartStateTimer();
    // Changes whenever the session is edited.
    std::uint64_t getSessionEditMark() const noexcept;
    // Message thread: the project now is what its file holds (just saved or
    // opened), so the note and link edits the timer has still to mark were
    // part of it: they reach the host and the render copy but leave the
    // project unmodified.
    void settlePendingEdits() noexcept { settledEditSerial.store (noteLinkEditSerial.load()); }

private:
    friend class SonvaleProcessor;
    friend class UndoSteps;
    // The timer's autosave rule needs ticks while a change waits.
    void armAutosaveTimer();
    // The timer's debounced mark repeats changes already marked for the autosave.
    void announceStateDirty();
    // The timer's mark of the edits since its last run.
    void announcePendingEdits();
    void noteStateEdited (bool marksProjectModified = true); // the saved-state side of markStateDirty
    std::atomic<std::uint64_t> stateEditCount { 0 };
    std::atomic<std::uint64_t> noteLinkEditSerial { 0 }, settledEditSerial { 0 };
    std::atomic<bool> stateDirtyPending { false };
};
