// The riff machine and the humanize dialog on a real processor with a
// stand-in roll: the riff the generator makes for the dialog's seed, the
// seed's life (12345 at opening, changed only by Randomize), the selection
// after a preview; the humanize bounds and clamps, the kept rhythm and the
// seeds of two openings; one undo after Apply giving the saved state back.

#include "TransformDialogRig.h"

#include "pianoroll/HumanizeTransformDialog.h"
#include "pianoroll/RiffMachineTransformDialog.h"
#include "processor/NotesAndLinks.h"
#include "support/HostStateText.h"
#include "transforms/RiffMachine.h"

#include <gtest/gtest.h>

namespace
{
using dialogtest::DialogRig;

std::vector<int> sourceNotes (DialogRig& r)
{
    return { r.add (60, 0.0f, 1.0f), r.add (64, 0.5f, 1.0f), r.add (67, 1.0f, 2.0f) };
}

void setNote (DialogRig& r, int id, float length, int velocity)
{
    const auto held = r.notes().lockNotes();
    auto* note = r.notes().findNoteForEdit (id);
    note->lengthBeats = length;
    note->velocity = velocity;
}

TEST (RiffMachineTransformDialog, ItsRiffIsTheGeneratorsForItsSeedSelectedWithTheSource)
{
    DialogRig expected;
    const auto ids = sourceNotes (expected);
    const auto riff = RiffMachine::generate (*expected.processor, ids, { 0.6f, 4.0f, 12345, 0.25f });
    ASSERT_FALSE (riff.empty());

    DialogRig r;
    const auto source = sourceNotes (r);
    ASSERT_EQ (source, ids);
    r.roll.selection = { source.begin(), source.end() };
    const auto opening = r.roll.selection;
    const auto before = zibrotest::hostStateText (*r.processor);
    auto dialog = r.open<RiffMachineTransformDialog>();
    EXPECT_EQ (dialog->getSeed(), 12345u);
    EXPECT_EQ (dialog->getTitle(), "Riff Machine");
    EXPECT_EQ (r.project(), expected.project());
    auto selected = opening;
    selected.insert (riff.begin(), riff.end());
    EXPECT_EQ (r.roll.selection, selected) << "the riff joins the selection";
    for (const int id : riff)
        EXPECT_GE (r.notes().copyStoredNote (id)->startBeat, 3.0f) << "after the latest end";

    // The next preview starts from the opening selection, not from the riff.
    dialog->runPreview();
    EXPECT_EQ (r.project(), expected.project());
    EXPECT_EQ (r.roll.selection, selected);

    // A longer riff keeps the seed's draws: the first one is its start.
    dialog->length.slider.setValue (8, juce::sendNotificationSync);
    for (const int id : riff)
        EXPECT_EQ (r.notes().copyStoredNote (id)->midiNote, expected.notes().copyStoredNote (id)->midiNote);

    // Randomize alone changes it.
    dialog->length.slider.setValue (4, juce::sendNotificationSync);
    dialog->randomize.onClick();
    EXPECT_NE (dialog->getSeed(), 12345u);
    const auto randomized = r.project();
    EXPECT_NE (randomized, expected.project());
    const auto steps = r.undoDepth();
    dialog->apply();
    EXPECT_EQ (r.project(), randomized);
    EXPECT_EQ (r.undoDepth(), steps + 1);
    r.undo();
    const auto undone = zibrotest::hostStateText (*r.processor);
    EXPECT_EQ (undone, before) << zibrotest::firstDifference (before, undone);

    // A new opening starts from 12345 again.
    r.roll.selection = opening;
    auto again = r.open<RiffMachineTransformDialog>();
    EXPECT_EQ (again->getSeed(), 12345u);
    EXPECT_EQ (r.project(), expected.project());
    again->cancel();
    EXPECT_EQ (zibrotest::hostStateText (*r.processor), before);
}

TEST (HumanizeTransformDialog, ZeroJittersChangeNothingButRaiseLengthsUnderAHundredth)
{
    DialogRig r;
    auto ids = sourceNotes (r);
    ids.push_back (r.add (72, 2.0f, 1.0f));
    setNote (r, ids.back(), 0.004f, 100);
    r.roll.selection = { ids.begin(), ids.end() };
    const auto before = r.notes().getNotes();
    const auto text = r.project();
    auto dialog = r.open<HumanizeTransformDialog>();
    EXPECT_NE (r.project(), text) << "the opening preview humanizes";
    dialog->timingJitter.slider.setValue (0, juce::sendNotificationSync);
    dialog->velocityJitter.slider.setValue (0, juce::sendNotificationSync);
    dialog->lengthJitter.slider.setValue (0, juce::sendNotificationSync);
    const auto after = r.notes().getNotes();
    ASSERT_EQ (after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k)
    {
        EXPECT_EQ (after[k].startBeat, before[k].startBeat);
        EXPECT_EQ (after[k].velocity, before[k].velocity);
        EXPECT_EQ (after[k].lengthBeats, k + 1 == after.size() ? 0.01f : before[k].lengthBeats);
    }
    dialog->cancel();
}

TEST (HumanizeTransformDialog, BoundsClampsAndTheKeptRhythmDrawForEveryNote)
{
    DialogRig r;
    std::vector<int> ids;
    for (int k = 0; k < 48; ++k)
        ids.push_back (r.add (48 + k % 24, (float) (k / 4) * 0.5f, 1.0f));
    setNote (r, ids[0], 1.0f, 1); // at beat 0, the lowest velocity
    setNote (r, ids[1], 1.0f, 127);
    r.roll.selection = { ids.begin(), ids.end() };
    const auto before = zibrotest::hostStateText (*r.processor);
    const auto opening = r.notes().getNotes();
    auto dialog = r.open<HumanizeTransformDialog>();
    dialog->timingJitter.slider.setValue (0.1, juce::sendNotificationSync);
    dialog->velocityJitter.slider.setValue (30, juce::sendNotificationSync);
    dialog->lengthJitter.slider.setValue (20, juce::sendNotificationSync);

    for (int run = 0; run < 8; ++run)
    {
        const auto notes = r.notes().getNotes();
        ASSERT_EQ (notes.size(), opening.size());
        bool moved = false;
        for (std::size_t k = 0; k < notes.size(); ++k)
        {
            EXPECT_GE (notes[k].startBeat, 0.0f);
            EXPECT_LE (std::abs (notes[k].startBeat - opening[k].startBeat), 0.1f + 1e-6f);
            EXPECT_GE (notes[k].velocity, 1);
            EXPECT_LE (notes[k].velocity, 127);
            EXPECT_LE (std::abs (notes[k].velocity - opening[k].velocity), 30);
            EXPECT_GE (notes[k].lengthBeats, 0.8f);
            EXPECT_LT (notes[k].lengthBeats, 1.2f);
            moved = moved || notes[k].startBeat != opening[k].startBeat;
        }
        EXPECT_TRUE (moved);
        dialog->randomize.onClick();
    }

    // Kept rhythm: no start moves, and the other draws shift (two fewer per note).
    const auto free = r.notes().getNotes();
    dialog->preserveRhythm.setToggleState (true, juce::dontSendNotification);
    dialog->preserveRhythm.onClick();
    const auto kept = r.notes().getNotes();
    int sameVelocities = 0;
    for (std::size_t k = 0; k < kept.size(); ++k)
    {
        EXPECT_EQ (kept[k].startBeat, opening[k].startBeat);
        sameVelocities += kept[k].velocity == free[k].velocity ? 1 : 0;
    }
    EXPECT_LT (sameVelocities, (int) kept.size() / 2);

    // Repeated previews agree; Apply keeps the last one; one undo step.
    const auto shown = r.project();
    dialog->runPreview();
    EXPECT_EQ (r.project(), shown);
    dialog->apply();
    EXPECT_EQ (r.project(), shown);
    r.undo();
    const auto undone = zibrotest::hostStateText (*r.processor);
    EXPECT_EQ (undone, before) << zibrotest::firstDifference (before, undone);

    // Two openings draw different seeds.
    auto first = r.open<HumanizeTransformDialog>();
    const auto one = r.project();
    first->cancel();
    auto second = r.open<HumanizeTransformDialog>();
    EXPECT_NE (first->getSeed(), second->getSeed());
    EXPECT_NE (r.project(), one);
    second->cancel();
}
} // namespace
