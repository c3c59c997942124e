// The edit transaction on the notes model alone, where no undo history
// stands behind the area: a cancellable edit keeps its own copy to cancel
// to, one that is not cannot be cancelled and stays as written; each edit
// asks the program for one undo step and marks once at its commit when asked to.

#include "NotesFixture.h"

#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"

using editingtest::NotesFixture;

using NoteEditOnTheModel = NotesFixture;

TEST_F (NoteEditOnTheModel, CancelReturnsToTheCopyOnlyForACancellableEdit)
{
    const int a = note (60, 0.0f);
    const int b = note (64, 2.0f);
    link (b, a, 3, 2);
    const auto notesBefore = p.getNotesAndLinks().getNotes();
    const auto linksBefore = p.getNotesAndLinks().getLinks();
    const auto steps = undoDepth();
    const auto marks = rig.hooks.dataChanges;

    auto gesture = p.getNotesAndLinks().beginEdit ("Move notes", NoteEdit::Cancelling::always);
    EXPECT_EQ (undoDepth(), steps + 1);
    gesture.write().note (a)->startBeat = 5.0f;
    gesture.notes().deleteNoteById (b);
    gesture.cancel();
    ASSERT_EQ (p.getNotesAndLinks().getNotes().size(), notesBefore.size());
    EXPECT_FLOAT_EQ (stored (a)->startBeat, 0.0f);
    ASSERT_NE (stored (b), nullptr);
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), linksBefore.size());
    EXPECT_EQ (p.getNotesAndLinks().getLinks().front().slaveNoteId, b);

    auto command = p.getNotesAndLinks().beginEdit ("Velocity");
    const auto markedBefore = rig.hooks.dataChanges;
    command.write().note (a)->velocity = 30;
    command.markChanged();
    command.cancel();
    EXPECT_EQ (stored (a)->velocity, 30) << "nothing to cancel to: the edit stays";
    EXPECT_EQ (rig.hooks.dataChanges, markedBefore + 1) << "and is marked as a committed edit is";
    EXPECT_GT (rig.hooks.dataChanges, marks);
}
