// Delete's order, the harmonic keys, arrow moves, equal-division steps and a slave's octave.

#include "KeyboardTestRig.h"

#include "model/Track.h"
#include "support/HostParameters.h"

#include <cmath>
#include <cstring>

using namespace keyboardtest;

// Every key here acts on a roll whose selection is set by hand, and the result is read from the
// stored notes, links and loops. The delete test selects several things at once and presses until
// they are gone, one per press, which fixes the order of precedence. The others push a value to
// its limit and check that it stays there, while the key still counts as used.
TEST (PianoRollKeyboard, DeleteTakesALoopThenABendPointThenALinkThenTheNotes)
{
    KeyRig r;
    r.bind ("delete", juce::KeyPress::deleteKey);
    const int master = r.add (48, 0.0f, 4.0f), slave = r.add (55, 0.0f, 4.0f);
    zibrotest::addLink (r.notes(), slave, master, 3, 2);
    r.edit (slave, [] (Sonvale::Note& n) { n.pitchBendPoints = { point (0.0f, 0.0f), point (1.0f, 1.0f) }; });
    const int loop = r.notes().createNoteLoop (8.0f, 12.0f, 72.0f, 60.0f, 0);
    ASSERT_GE (loop, 0);
    // Loop, bend point, link and notes are all selected before the first press, so each press
    // shows which of those left comes first.
    r.roll->selectedLoopId = loop;
    r.roll->setCurrentTool (PianoRollComponent::PitchBend);
    r.roll->bendDragNoteId = slave;
    // The tool, the note and the index together point at the slave's second bend point.
    r.roll->selectedBendPointIndex = 1;
    r.roll->selectedLinkId = r.notes().getLinks()[0].id;
    r.roll->selectedNoteIds = { master, slave };

    const auto steps = undoCount (*r.p);
    EXPECT_TRUE (r.press (juce::KeyPress::deleteKey));
    EXPECT_TRUE (r.notes().getNoteLoops().empty());
    // The first press took the loop and left both bend points alone.
    EXPECT_EQ (r.stored (slave).pitchBendPoints.size(), 2u);
    EXPECT_TRUE (r.press (juce::KeyPress::deleteKey));
    EXPECT_EQ (r.stored (slave).pitchBendPoints.size(), 1u);
    // The index must be cleared with the point; otherwise the next press would aim at a bend point
    // again instead of the link.
    EXPECT_EQ (r.roll->selectedBendPointIndex, -1);
    EXPECT_EQ (r.notes().getLinks().size(), 1u);
    // Backspace is not bound here and carries Shift, yet it deletes like the bound key. It takes
    // the link and leaves both notes.
    EXPECT_TRUE (r.press (juce::KeyPress::backspaceKey, shift)); // Backspace with any modifiers
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (r.notes().getNotes().size(), 2u);
    EXPECT_TRUE (r.press (juce::KeyPress::deleteKey));
    EXPECT_TRUE (r.notes().getNotes().empty());
    // Four presses, four undo steps: each deletion can be undone by itself.
    EXPECT_EQ (undoCount (*r.p), steps + 4);
}

TEST (PianoRollKeyboard, TheHarmonicKeysStopAt32And1ButStillTakeAnUndoStep)
{
    KeyRig r;
    r.bind ("harmonic_up", juce::KeyPress::pageUpKey);
    r.bind ("harmonic_down", juce::KeyPress::pageDownKey);
    const int master = r.add (48, 0.0f), slave = r.add (55, 0.0f);
    EXPECT_FALSE (r.press (juce::KeyPress::pageUpKey)) << "tested only with a selected link";
    struct Case
    {
        int harmonic, key, expected;
    };
    // The first two cases start on a limit and must stay; the other two move by one from 4, to 5
    // and to 3.
    for (const auto& c : { Case { 32, juce::KeyPress::pageUpKey, 32 }, Case { 1, juce::KeyPress::pageDownKey, 1 },
                           Case { 4, juce::KeyPress::pageUpKey, 5 }, Case { 4, juce::KeyPress::pageDownKey, 3 } })
    {
        for (const auto& l : r.notes().getLinks())
            r.notes().deleteLinkById (l.id);
        const int link = zibrotest::addLink (r.notes(), slave, master, 1, c.harmonic);
        // Each case makes a new link, so the selection has to be pointed at it again.
        r.roll->selectedLinkId = link;
        const auto steps = undoCount (*r.p);
        EXPECT_TRUE (r.press (c.key));
        // The step is counted for the limit cases too, where the harmonic did not change.
        EXPECT_EQ (undoCount (*r.p), steps + 1) << c.harmonic;
        EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->masterHarmonic, c.expected) << c.harmonic;
    }
}

TEST (PianoRollKeyboard, ArrowMovesStopAtBeatZeroAndKey127)
{
    KeyRig r;
    r.bind ("move_left", juce::KeyPress::leftKey);
    r.bind ("move_up", juce::KeyPress::upKey);
    r.roll->setSnapDivision (4); // a step of 0.25 beat
    const int id = r.add (127, 0.1f);
    EXPECT_FALSE (r.press (juce::KeyPress::leftKey)) << "nothing selected";
    r.roll->selectedNoteIds = { id };
    const auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press (juce::KeyPress::leftKey));
    // 0.1 minus a step of 0.25 would be -0.15; the start is held at 0 and the move still happens.
    EXPECT_FLOAT_EQ (r.stored (id).startBeat, 0.0f);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation) << "playback sees the move";
    // 127 is the highest MIDI key, so the note stays, but the key press is consumed.
    EXPECT_TRUE (r.press (juce::KeyPress::upKey));
    EXPECT_EQ (r.stored (id).midiNote, 127);
}

// With an equal division set, the key bound to move_up counts in steps of that division: two
// presses take the note from step 0 to 2.
TEST (PianoRollKeyboard, With19StepsMoveUpRaisesTheEdoStep)
{
    KeyRig r;
    r.bind ("move_up", juce::KeyPress::upKey);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    const int id = r.add (69, 0.0f); // A4: step 0
    r.roll->selectedNoteIds = { id };
    EXPECT_TRUE (r.press (juce::KeyPress::upKey));
    EXPECT_EQ (r.stored (id).edoStep, 1);
    EXPECT_TRUE (r.press (juce::KeyPress::upKey));
    EXPECT_EQ (r.stored (id).edoStep, 2);
}

// The three notes form a chain, master to slave to both. A link changes its octave when one of its
// ends is selected; when both ends move together their interval is kept and the link stays as it
// is.
TEST (PianoRollKeyboard, ASlavesOctaveMoveRaisesItsLinksOctaveUpToSix)
{
    KeyRig r;
    r.bind ("octave_up", juce::KeyPress::upKey, shift);
    r.bind ("octave_down", juce::KeyPress::downKey, shift);
    const int master = r.add (36, 0.0f), slave = r.add (43, 0.0f), both = r.add (50, 0.0f);
    // Starts at octave 5, so the first press reaches the limit of 6 and the second must leave it
    // there.
    zibrotest::addLink (r.notes(), slave, master, 3, 2, 5);
    zibrotest::addLink (r.notes(), both, slave, 3, 2, 0);
    r.roll->selectedNoteIds = { slave, both };
    EXPECT_TRUE (r.press (juce::KeyPress::upKey, shift));
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->octaveTranspose, 6);
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), both, slave)->octaveTranspose, 0) << "both ends selected";
    EXPECT_TRUE (r.press (juce::KeyPress::upKey, shift));
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->octaveTranspose, 6);
    r.roll->selectedNoteIds = { master };
    EXPECT_TRUE (r.press (juce::KeyPress::upKey, shift)); // the master's end: down by one
    // Raising the master alone widens nothing for the slave: the link's octave drops from 6 to 5
    // to make up for it.
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->octaveTranspose, 5);
    // Searched for in the whole log, since other lines may be written after it.
    EXPECT_TRUE (std::any_of (r.log.begin(), r.log.end(), [] (const juce::String& l) {
        return l.startsWith ("[OCTAVE SHIFT PRE-STATE] selected=[");
    }));
}
