// The edits the roll's keys make on a real processor: undo pruning the
// selection, deselect through the one cancel path, the flags written in
// place, the fine tuning steps, the command keys and the vibrato tools'
// Return.

#include "KeyboardTestRig.h"

#include "model/Track.h"
#include "support/HostParameters.h"

#include <cmath>
#include <cstring>

using namespace keyboardtest;

// Each test binds a few keys, puts notes into a real processor and presses, then reads both the
// roll's own state and the stored notes. Undo and deselect are about selection: what has to be
// dropped, and what must survive. The flag and fine tuning keys change notes in place, so those
// tests look at the stored values, and for the flags also at the generation counter that must rise
// with each edit.
TEST (PianoRollKeyboard, UndoRemovesTheNotesItDeletedFromTheSelection)
{
    KeyRig r;
    r.bind ("undo", 'Z', juce::ModifierKeys::ctrlModifier);
    int undos = 0;
    r.roll->onUndoRedo = [&undos] { ++undos; };
    const int kept = r.add (60, 0.0f);
    // The state is saved between the two notes, so one undo takes back the second and keeps the
    // first.
    rolltest::saveUndoState (*r.p);
    const int added = r.add (62, 1.0f);
    r.roll->selectedNoteIds = { kept, added };
    // No link has this id; undo must reset the selected link to -1 all the same.
    r.roll->selectedLinkId = 7;
    EXPECT_TRUE (r.press ('Z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { kept });
    EXPECT_EQ (r.roll->selectedLinkId, -1);
    EXPECT_EQ (undos, 1);
}

// Three presses of one key meet three situations in order of precedence: a running modifier, a
// gesture held as a flag, and nothing running. The selection is cleared in the last one alone.
TEST (PianoRollKeyboard, DeselectCancelsAModifierKeepsFlagGesturesAndClearsOtherwise)
{
    KeyRig r;
    r.bind ("deselect", juce::KeyPress::escapeKey);
    const int id = r.add (60, 0.0f);
    r.roll->selectedNoteIds = { id };
    r.roll->selectedLinkId = 3;

    // A modifier: the one cancel path; the selection stays.
    r.roll->installDragModifier (std::make_unique<rolltest::FakeDrag> (*r.roll, 1));
    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.roll->activeDragModifier, nullptr);
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { id });

    // A flag gesture (a bend point drag) has no cancel to reach.
    r.roll->isDraggingBendPoint = true;
    // The key is consumed and changes nothing, so a drag under way does not lose its selection.
    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { id });
    // Ended by hand, since the key did not do it; otherwise the next press would stop at the same
    // place.
    r.roll->isDraggingBendPoint = false;

    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_TRUE (r.roll->selectedNoteIds.empty());
    EXPECT_EQ (r.roll->selectedLinkId, -1);
}

TEST (PianoRollKeyboard, MuteAndRootFlipInPlaceAndPlaybackSeesIt)
{
    KeyRig r;
    r.bind ("toggle_mute", 'M');
    r.bind ("toggle_root", 'R');
    // The same letter as toggle_root, told apart by Shift alone.
    r.bind ("root_masters", 'R', shift);
    const int master = r.add (48, 0.0f), slave = r.add (55, 0.0f), lone = r.add (60, 0.0f);
    zibrotest::addLink (r.notes(), slave, master, 3, 2);
    EXPECT_FALSE (r.press ('M')) << "nothing selected";
    r.roll->selectedNoteIds = { master, slave, lone };
    auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press ('M'));
    EXPECT_TRUE (r.stored (master).muted && r.stored (slave).muted && r.stored (lone).muted);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    // Read again after the mute, so the next comparison speaks for the root change by itself.
    generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press ('R', shift));
    // Of the three selected notes just the one that is master of a link is marked; the slave and
    // the unlinked note are not.
    EXPECT_TRUE (r.stored (master).isRoot);
    EXPECT_FALSE (r.stored (slave).isRoot);
    EXPECT_FALSE (r.stored (lone).isRoot);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_TRUE (r.press ('R'));
    // Each note flips its own flag: the master, marked a moment ago, loses it while the others
    // gain it. The selection is not brought to one common value.
    EXPECT_FALSE (r.stored (master).isRoot);
    EXPECT_TRUE (r.stored (lone).isRoot);
}

TEST (PianoRollKeyboard, FineTuningStepsMoveByExactlyTheirStepAndAHundredBackReturnExactly)
{
    KeyRig r;
    r.bind ("fine_tune_up", juce::KeyPress::upKey, juce::ModifierKeys::altModifier);
    r.bind ("fine_tune_down", juce::KeyPress::downKey, juce::ModifierKeys::altModifier);
    r.bind ("fine_cents_up", juce::KeyPress::rightKey, juce::ModifierKeys::altModifier);
    r.bind ("fine_cents_down", juce::KeyPress::leftKey, juce::ModifierKeys::altModifier);
    constexpr int alt = juce::ModifierKeys::altModifier;
    // The starts cover zero, a value with many decimals, a negative one, and 99.95, which passes
    // 100 cents on the first step and must go on to 100.05 without moving to the next key. Both
    // pairs of keys step by a tenth of a cent here.
    for (const float base : { 0.0f, 3.14159f, -47.3f, 99.95f })
        for (const auto& [up, down] : { std::pair { juce::KeyPress::upKey, juce::KeyPress::downKey },
                                        std::pair { juce::KeyPress::rightKey, juce::KeyPress::leftKey } })
        {
            // Notes of the last round are removed, so each round works on one new note with its
            // own start.
            for (const auto& n : r.notes().getNotes())
                r.notes().deleteNoteById (n.id);
            const int id = r.add (60, 0.0f);
            r.edit (id, [base] (Sonvale::Note& n) { n.centsOffset = base; });
            r.roll->selectedNoteIds = { id };
            const double hz0 = r.notes().getActualNoteFrequency (id);
            for (int i = 1; i <= 100; ++i)
            {
                ASSERT_TRUE (r.press (up, alt));
                // Each step lands on base + i tenths, to the float's own precision: no drift.
                EXPECT_EQ (r.stored (id).centsOffset, (float) ((double) base + i * 0.1)) << base << " step " << i;
            }
            // The stored offset must also reach the sounding pitch: 100 tenths are 10 cents.
            EXPECT_NEAR (1200.0 * std::log2 (r.notes().getActualNoteFrequency (id) / hz0), 10.0, 1e-3) << base;
            for (int i = 0; i < 100; ++i)
                ASSERT_TRUE (r.press (down, alt));
            float back = r.stored (id).centsOffset;
            // Compares the bits, which is stricter than ==: a start of 0.0 that came back as -0.0
            // would be equal but fail here.
            EXPECT_EQ (std::memcmp (&back, &base, sizeof (float)), 0) << base << " came back as " << back;
            // Down past the start and up again returns exactly as well.
            for (int i = 0; i < 37; ++i)
                r.press (down, alt);
            // 37 steps down go 3.7 cents below the start, so from 0 the offset turns negative
            // before it returns.
            for (int i = 0; i < 37; ++i)
                r.press (up, alt);
            back = r.stored (id).centsOffset;
            EXPECT_EQ (back, base);
        }
}
