// The edit transaction on a processor: a committed edit is one undo step
// that undoes to before it; a cancelled one leaves the project as it was
// (the host state, every note, link, loop and clip) and no undo step, with
// the one capture its undo entry took; writes hold the note lock.

#include "EditingFixture.h"

#include "editing/ScopedNoteLock.h"
#include "harmony/LinkStore.h"
#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "support/HostStateText.h"

#include <bit>
#include <cstdint>
#include <string>

using editingtest::EditingFixture;

namespace
{
// Adds a text dump of the model to the shared editing fixture, so a test can compare the project
// before and after an edit with plain string equality and see any differing value in the failure
// output.
class NoteEditTransaction : public EditingFixture
{
protected:
    // Every stored note, link and loop as text, to the last bit of each float.
    std::string modelText()
    {
        std::string text;
        // Floats go in as their bit pattern, 1.0f as 1065353216, because std::to_string on a float
        // keeps six decimals and would hide a smaller drift after a restore.
        const auto bits = [] (float f) { return std::to_string (std::bit_cast<std::uint32_t> (f)) + " "; };
        // Ids are part of the text and notes keep their iteration order, so a note restored under
        // a new id or in another position counts as a difference.
        for (const auto& n : p.getNotesAndLinks().getNotes())
            text += std::to_string (n.id) + ":" + std::to_string (n.midiNote) + " " + bits (n.startBeat)
                    + bits (n.lengthBeats) + bits (n.centsOffset) + std::to_string (n.velocity) + ";";
        for (const auto& l : p.getNotesAndLinks().getLinks())
            text += "L" + std::to_string (l.id) + ":" + std::to_string (l.slaveNoteId) + "<" + std::to_string (l.masterNoteId)
                    + " " + std::to_string (l.slaveHarmonic) + "/" + std::to_string (l.masterHarmonic) + ";";
        for (const auto& loop : p.getNotesAndLinks().getNoteLoops())
            text += "P" + std::to_string (loop.id) + " " + std::to_string (loop.repetitions) + ";";
        return text;
    }
};
} // namespace

TEST_F (NoteEditTransaction, ACommittedEditIsOneUndoStepThatUndoesToBeforeIt)
{
    const int a = note (60, 0.0f);
    const int b = note (64, 2.0f);
    link (b, a, 5, 4);
    // Taken once both notes and the link exist, so the undo below has to stop at this state and
    // not go back past the setup.
    const auto before = zibrotest::hostStateText (p);
    const auto depth = undoDepth();
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    {
        auto edit = p.getNotesAndLinks().beginEdit ("Move notes");
        EXPECT_EQ (undoDepth(), depth + 1) << "the entry is taken before anything changes";
        EXPECT_EQ (p.getUndoSteps().getUndoHistories().undoStack().back().label, "Move notes");
        {
            // The inner scope bounds the lifetime of the write access: the lock is held by this
            // thread until the closing brace, and the check after it expects the lock to be free
            // while the edit is still open.
            auto writes = edit.write();
            EXPECT_TRUE (Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (
                p.getNotesAndLinks().getNoteStore().lock()));
            writes.note (a)->startBeat = 4.0f;
        }
        EXPECT_FALSE (Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (p.getNotesAndLinks().getNoteStore().lock()));
        edit.step();
        EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation) << "a step lets the render state follow";
        edit.commit();
        EXPECT_FALSE (edit.isOpen());
    }
    // Still the count reached when the edit opened: neither the step nor the commit pushed a
    // second entry.
    EXPECT_EQ (undoDepth(), depth + 1) << "one gesture, one step";
    EXPECT_FLOAT_EQ (stored (a)->startBeat, 4.0f);
    p.getUndoSteps().undo();
    EXPECT_EQ (zibrotest::hostStateText (p), before);
}

TEST_F (NoteEditTransaction, ACancelledEditLeavesTheProjectAsItWasAndNoUndoStep)
{
    const int a = note (60, 0.0f);
    const int b = note (64, 2.0f);
    const int c = note (67, 2.0f);
    link (b, a, 5, 4);
    link (c, b, 6, 5);
    p.getNotesAndLinks().createNoteLoop (0.0f, 4.0f, 70.0f, 50.0f, 0);
    const auto beforeState = zibrotest::hostStateText (p);
    const auto beforeModel = modelText();
    const auto depth = undoDepth();
    {
        auto edit = p.getNotesAndLinks().beginEdit ("Move notes", NoteEdit::Cancelling::always);
        {
            // Field writes are confined to this block so that the write access has ended before
            // the step and the calls through edit.notes().
            auto writes = edit.write();
            writes.note (a)->startBeat = 9.0f;
            writes.note (b)->midiNote = 70;
            writes.links().linkToWriteNow (writes.links().links().front().id)->slaveHarmonic = 7;
        }
        edit.step();
        // Removing and adding notes changes the set itself, so cancelling must bring c back under
        // its old id and drop the new note, beyond resetting fields.
        edit.notes().deleteNoteById (c);
        edit.notes().addNoteWithParams (40, 1.0f, 1.0f, 100, 0);
        // Proves the edit really changed the model; otherwise the equality checks after the cancel
        // would pass even if no write had landed.
        EXPECT_NE (modelText(), beforeModel);
        edit.cancel();
        EXPECT_FALSE (edit.isOpen());
    }
    // Opening the edit pushed an entry, so returning to the starting depth means the cancel took
    // it off again.
    EXPECT_EQ (undoDepth(), depth) << "no undo step";
    EXPECT_EQ (modelText(), beforeModel);
    EXPECT_EQ (zibrotest::hostStateText (p), beforeState)
        << zibrotest::firstDifference (beforeState, zibrotest::hostStateText (p));
}

TEST_F (NoteEditTransaction, AnEditLeftOpenCommitsAndAMovedEditIsOneEdit)
{
    const int a = note (60, 0.0f);
    const auto depth = undoDepth();
    {
        auto first = p.getNotesAndLinks().beginEdit ("Velocity");
        // The temporary write access ends with this statement, before the edit is moved.
        first.write().note (a)->velocity = 20;
        NoteEdit held (std::move (first));
        // Reading the moved-from edit is deliberate: it must report closed, so that its destructor
        // has nothing left to commit.
        EXPECT_FALSE (first.isOpen());
        EXPECT_TRUE (held.isOpen());
    }
    // Two edit objects were destroyed at the brace, held before first, yet the depth rose by one.
    EXPECT_EQ (undoDepth(), depth + 1);
    EXPECT_EQ (stored (a)->velocity, 20) << "nothing the user did is lost";
}
