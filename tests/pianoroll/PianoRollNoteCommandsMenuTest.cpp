// A failed consolidation, and note rows opening their editors.

#include "ContextCommandsTestRig.h"

#include "processor/NotePreviews.h"

using namespace contextcmdtest;

// --- sample and pitch editor ---

TEST (PianoRollContextCommands, AFailedConsolidationLogsNothingOfItsOwn)
{
    // The note is stored plain, without the sample setup that the sample command tests use, and
    // the consolidation command is run on it directly.
    RollRig r;
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    // The counter is compared with its value just before the command, so commits made during setup
    // do not count.
    const auto commits = r.roll->projectionCommitChecks;
    r.roll->runContextCommand (93001, n.id, true);
    EXPECT_FALSE (logged (r, "[UI] Sample consolidated: "));
    // Even a consolidation that fails passes through the commit at the end of the command.
    EXPECT_GT (r.roll->projectionCommitChecks, commits);
}

// --- the note's editors, the common start ---

TEST (PianoRollContextCommands, NoteRowsOpenTheirEditorsAndEveryCommandSilencesPreviewsAndRestoresTheCursor)
{
    MenuRig r;
    auto& roll = *r.roll;
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    r.p->getNotePreviews().triggerNotePreview (n.id, 90, 1.0f);
    // A preview has to be waiting beforehand, or the zero count after the command would prove
    // nothing.
    ASSERT_GT (rolltest::pendingPreviews (*r.p), 0u);

    // The last argument is the cursor state from before the menu opened. False switches the cursor
    // off although it is on now, and true in the next command leaves it on.
    roll.runContextCommand (94002, n.id, false);
    EXPECT_EQ (roll.calls.back(), "openVocalPitchEditor " + juce::String (n.id));
    EXPECT_FALSE (rolltest::tunedOutputOf (*r.p).isChordCursorEnabled()) << "it was off before the menu";
    EXPECT_EQ (rolltest::pendingPreviews (*r.p), 0u);
    // The command above switched the cursor off, so it is put back on before the opposite case.
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);
    roll.runContextCommand (94003, n.id, true);
    EXPECT_EQ (roll.calls.back(), "openVocalNotePropertiesDialog " + juce::String (n.id));
    EXPECT_TRUE (rolltest::tunedOutputOf (*r.p).isChordCursorEnabled());
    roll.runContextCommand (94001, n.id, true);
    EXPECT_NE (roll.lyricsEditor, nullptr);
    EXPECT_EQ (roll.lyricsEditNoteId, n.id);

    roll.calls.clear();
    // A note id of -1 means the menu was opened on empty space, and none of the three editor
    // commands may then reach an editor.
    for (const int command : { 94001, 94002, 94003 })
        roll.runContextCommand (command, -1, true);
    EXPECT_TRUE (roll.calls.empty()) << "no note, no editor";

    // "Add Chord from Selection..." under two notes only commits.
    roll.selectedNoteIds = { n.id };
    const auto commits = roll.projectionCommitChecks;
    // The selection holds one note, so no dialog is built, but the commit counter still has to
    // rise.
    roll.runContextCommand (95001, n.id, true);
    EXPECT_EQ (roll.customChordNameDialog, nullptr);
    EXPECT_GT (roll.projectionCommitChecks, commits);
}
