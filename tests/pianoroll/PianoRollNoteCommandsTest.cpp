// The chord menu's note command rows on a real roll and processor: the
// sample and pitch-editor commands, unbounce, consolidation and the note's
// editors, with the undo steps and render snapshot after each. Run under
// xvfb-run.

#include "ContextCommandsTestRig.h"

#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace contextcmdtest;

// --- sample and pitch editor ---

TEST (PianoRollContextCommands, RemoveSampleLeavesAPlainNoteInOneStepThatPlaybackNoLongerSamples)
{
    // The stored note and the note the render plays are read separately, through stored and
    // played. A command that changed the first without refreshing the second would leave the old
    // sample sounding.
    RollRig r;
    const auto n = sampleNote (r, 60, 0.0f);
    // The sample must be in the render before the command, otherwise its absence afterwards would
    // show nothing.
    ASSERT_TRUE (played (r, n.id).has_value() && played (r, n.id)->hasSampleOverlay());
    const auto steps = undoCount (*r.p);
    r.roll->runContextCommand (93002, n.id, true);
    const auto plain = stored (r, n.id);
    EXPECT_FALSE (plain.hasSampleOverlay());
    // Offset 0, rate 1 and reference pitch -1 are the values of a note without a sample. The
    // sample mode is not reset along with them.
    EXPECT_DOUBLE_EQ (plain.details().sampleOffsetSec, 0.0);
    EXPECT_FLOAT_EQ (plain.details().samplePlaybackRate, 1.0f);
    EXPECT_EQ (plain.details().sampleReferencePitch, -1);
    EXPECT_FALSE (plain.bounced);
    EXPECT_FALSE (plain.vocalMode);
    EXPECT_EQ (plain.details().sampleMode, 1) << "the other sample settings stay";
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    const auto heard = played (r, n.id);
    // Either outcome passes: the render has no entry for the note, or it has one without a sample
    // overlay.
    EXPECT_FALSE (heard && heard->hasSampleOverlay()) << "the render must not keep the sample";

    // A note gone since the menu opened: the step, and nothing else.
    r.roll->runContextCommand (93002, 9999, true);
    // The step is taken before the note is looked up, so an id that matches nothing still raises
    // the count from steps + 1 to steps + 2.
    EXPECT_EQ (undoCount (*r.p), steps + 2);
}

TEST (PianoRollContextCommands, DisablingThePitchEditorClearsTheBendAndLogsEnablingIsTheVocalEditors)
{
    // Command 93005 is a toggle that goes by the note's current vocalMode. The first run finds it
    // on and clears it here; the second finds it off and hands over to the vocal editor.
    RollRig r;
    const auto n = sampleNote (r, 60, 0.0f);
    const auto steps = undoCount (*r.p);
    r.roll->runContextCommand (93005, n.id, true);
    EXPECT_FALSE (stored (r, n.id).vocalMode);
    EXPECT_TRUE (stored (r, n.id).pitchBendPoints.empty());
    EXPECT_TRUE (stored (r, n.id).hasSampleOverlay());
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    ASSERT_FALSE (r.log.empty());
    EXPECT_EQ (r.log.back(), "[VPE] opt-in: entry=menu, note=" + juce::String (n.id) + ", vocalMode now=false");
    const auto heard = played (r, n.id);
    // The optional has to hold a note before the next line dereferences it.
    ASSERT_TRUE (heard.has_value());
    EXPECT_TRUE (heard->pitchBendPoints.empty()) << "the render drops the bend too";

    // The first run's line is removed, so an empty log afterwards speaks for the enabling run
    // alone.
    r.log.clear();
    r.roll->runContextCommand (93005, n.id, true);
    EXPECT_EQ (r.roll->calls.back(), "enableVocalModeForNote " + juce::String (n.id) + " menu");
    EXPECT_TRUE (r.log.empty()) << "the vocal editor logs its own opt-in";
    // The count stays at steps + 1 because the menu command adds no step of its own around
    // enableVocalModeForNote.
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "and takes its own step";

    r.roll->calls.clear();
    r.roll->runContextCommand (93005, 9999, true);
    EXPECT_TRUE (r.roll->calls.empty());
    // Unlike the sample removal, the toggle takes no undo step for a missing note.
    EXPECT_EQ (undoCount (*r.p), steps + 1);
}

TEST (PianoRollContextCommands, UnbounceReturnsTheNoteToRenderingInTheProcessorsOwnStep)
{
    RollRig r;
    const auto n = sampleNote (r, 60, 0.0f);
    const auto steps = undoCount (*r.p);
    // If the menu command recorded a step as well as the processor, the count would rise by two
    // and one undo would not be enough to get the bounce back.
    r.roll->runContextCommand (93004, n.id, true);
    EXPECT_FALSE (stored (r, n.id).hasSampleOverlay());
    EXPECT_FALSE (stored (r, n.id).bounced);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "one step, the processor's";
}
