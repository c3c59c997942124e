// Command keys, Return for the vibrato tools, and fine tuning on an equal division.

#include "KeyboardTestRig.h"

#include "model/Track.h"
#include "support/HostParameters.h"

#include <cmath>
#include <cstring>

using namespace keyboardtest;

// Keys are bound to command names on the rig, pressed, and judged by what they leave behind:
// links, notes, undo steps, recorded calls and whether the press was consumed. What a key does
// depends on the selection at that moment, so the order of presses and selections matters in each
// test. Undo counts are taken before a group of presses and compared afterwards, which also shows
// the presses that must add no step.
TEST (PianoRollKeyboard, CommandKeysReachTheirCommandsAndTransformsWaitForASelection)
{
    KeyRig r;
    const int a = r.add (60, 0.0f), b = r.add (64, 0.0f);
    // Quantize is a transform and steps aside while nothing is selected, which lets the second
    // command on Q have the key. With a selection, the same key reaches quantize further down.
    r.bind ("quantize", 'Q');
    r.bind ("chain_retune", 'Q'); // the same key: reached when nothing is selected
    r.bind ("strum", 'S');
    r.bind ("auto_tune", 'T');
    r.bind ("duplicate", 'D');
    r.bind ("loop_detach", 'L');
    r.bind ("toggle_loop_section", 'O');
    r.bind ("select_all", 'A', juce::ModifierKeys::ctrlModifier);

    EXPECT_TRUE (r.press ('Q')); // the chain retune of an empty selection links nothing
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_FALSE (r.called ("applyTransform 0"));
    EXPECT_FALSE (r.press ('S')) << "a transform dialog needs a selection";
    const auto steps = undoCount (*r.p);
    EXPECT_TRUE (r.press ('D'));
    EXPECT_EQ (undoCount (*r.p), steps) << "nothing to duplicate: no undo step";
    EXPECT_TRUE (r.press ('T')); // nothing selected: every note, here the two of one chord
    ASSERT_EQ (r.notes().getLinks().size(), 1u);
    // Removed directly on the notes, so the one-note press below starts without links and the undo
    // count is not touched.
    r.notes().deleteLinkById (r.notes().getLinks()[0].id);

    r.roll->selectedNoteIds = { a };
    EXPECT_TRUE (r.press ('T'));
    EXPECT_TRUE (r.notes().getLinks().empty()) << "one note alone is not auto-tuned";
    EXPECT_TRUE (r.press ('L'));

    rolltest::addLoopingClip (*r.p, 0, 1, 8.0f, 4.0f, 2, { 67 }); // two instances, whatever the sign of their ids
    EXPECT_TRUE (r.press ('A', juce::ModifierKeys::ctrlModifier));
    // Two free notes and the clip note's two passes: four addresses.
    EXPECT_EQ (r.roll->selectedTimelineAddresses.size(), 4u);
    EXPECT_EQ (r.roll->selectedNoteIds.count (a) + r.roll->selectedNoteIds.count (b), 2u);
    // Counted from before the first auto-tune: the auto-tune of a lone note was consumed but added
    // no step, and neither did selecting all.
    EXPECT_EQ (undoCount (*r.p), steps + 2) << "the auto-tune and the loop key, one step each";
    EXPECT_TRUE (r.press ('Q'));
    EXPECT_TRUE (r.called ("applyTransform 0"));
    EXPECT_TRUE (r.press ('S'));
    EXPECT_TRUE (r.called ("openTransformDialogById 1"));
    EXPECT_NE (r.roll->transformDialog, nullptr);
    // Taken again here, so the duplicate is measured apart from whatever the transforms added.
    const auto afterTransforms = undoCount (*r.p);
    const auto notesBefore = r.notes().getNotes().size();
    EXPECT_TRUE (r.press ('D'));
    // Four addresses are selected, yet the free notes grow by two: the clip instances add none to
    // this list.
    EXPECT_EQ (r.notes().getNotes().size(), notesBefore + 2) << "the two free notes duplicated";
    EXPECT_EQ (undoCount (*r.p), afterTransforms + 1) << "the duplicate, one step";

    const bool looping = rolltest::transportOf (*r.p).isLoopEnabled();
    EXPECT_TRUE (r.press ('O'));
    EXPECT_NE (rolltest::transportOf (*r.p).isLoopEnabled(), looping);
}

TEST (PianoRollKeyboard, ReturnBakesTheVibratoToolsWorkWithAnyModifiers)
{
    KeyRig r;
    const int id = r.add (60, 0.0f, 4.0f);
    r.roll->setCurrentTool (PianoRollComponent::Vibrato);
    r.roll->vibratoNoteId = id;
    // One segment with default values is enough for Return to have something to bake.
    r.roll->vibratoSegments = { PianoRollComponent::VibratoSegmentData {} };
    EXPECT_TRUE (r.press (juce::KeyPress::returnKey, shift));
    // Baking also closes the tool's note, which is why the second Return finds nothing and is not
    // consumed.
    EXPECT_EQ (r.roll->vibratoNoteId, -1);
    EXPECT_FALSE (r.stored (id).pitchBendPoints.empty()) << "the segment was baked into the bend";
    EXPECT_FALSE (r.press (juce::KeyPress::returnKey)) << "nothing open: the key travels on";
}

TEST (PianoRollKeyboard, OnAnEqualDivisionFineTuningMovesTheOffsetFromTheStepAndReturnsExactly)
{
    KeyRig r;
    constexpr int alt = juce::ModifierKeys::altModifier;
    r.bind ("fine_cents_up", juce::KeyPress::rightKey, alt);
    r.bind ("fine_cents_down", juce::KeyPress::leftKey, alt);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    const int id = r.add (69, 0.0f);
    // Key 69 is step 0 of the division, so step 3 with an offset of 1.7 cents gives a start that
    // is neither on a step nor a value floats hold exactly.
    r.notes().setNoteToEdoStep (id, 3);
    r.notes().setNoteEdoMicroCents (id, 1.7f);
    const auto start = r.stored (id);
    r.roll->selectedNoteIds = { id };
    const double hz0 = r.notes().getActualNoteFrequency (id);
    for (int i = 1; i <= 100; ++i)
    {
        ASSERT_TRUE (r.press (juce::KeyPress::rightKey, alt));
        // Compared for equality with the start plus i tenths worked out in double: after 100
        // presses that is 11.7. Adding 0.1 to a float each time would collect rounding errors and
        // miss it.
        EXPECT_EQ (r.stored (id).edoMicroCents, (float) (1.7f + i * 0.1)) << i;
    }
    const auto up = r.stored (id);
    EXPECT_EQ (up.edoStep, 3) << "the step stays";
    // 100 steps of 0.1 cent must be heard as 10 cents, not merely stored.
    EXPECT_NEAR (1200.0 * std::log2 (r.notes().getActualNoteFrequency (id) / hz0), 10.0, 1e-2);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (r.press (juce::KeyPress::leftKey, alt));
    const auto back = r.stored (id);
    EXPECT_EQ (back.edoMicroCents, start.edoMicroCents);
    // The ordinary cents offset and the key must come back as well, so the steps leave no
    // remainder in the other pitch fields.
    EXPECT_EQ (back.centsOffset, start.centsOffset);
    EXPECT_EQ (back.midiNote, start.midiNote);
}
