// The voicing spread dialog on a real processor with a stand-in roll: its
// controls and per-chord values, the preview of each chord (notes starting
// within 1/64 beat) with the extra notes selected, Apply as one undo step,
// and the wheel over its background stepping the spread within its range.

#include "TransformDialogRig.h"

#include "pianoroll/VoicingSpreadTransformDialog.h"
#include "processor/NotesAndLinks.h"

#include <gtest/gtest.h>

namespace
{
using dialogtest::DialogRig;

int pitchOf (DialogRig& r, int id) { return r.notes().copyStoredNote (id).value_or (Sonvale::Note {}).midiNote; }

TEST (VoicingSpreadDialog, PreviewsEachChordAndAppliesAsOneStep)
{
    DialogRig r;
    const int c = r.add (60, 0.0f, 1.0f), e = r.add (64, 0.0f, 1.0f), g = r.add (67, 0.01f, 1.0f);
    const int late = r.add (72, 0.03f, 1.0f);
    r.roll.selection = { c, e, g, late };
    const auto before = r.project();
    const auto steps = r.undoDepth();
    auto dialog = r.open<VoicingSpreadTransformDialog>();
    EXPECT_EQ (r.openDialogTitle(), "Voicing Spread");
    EXPECT_EQ (dialog->perChordKind(), "voicing");
    EXPECT_EQ (dialog->perChordSeedValues(), (std::vector<double> { 4, 2, 0, 1 }));
    EXPECT_EQ (dialog->spread.slider.getTextFromValue (4), "4 st");
    EXPECT_EQ (dialog->octaveTranspose.slider.getTextFromValue (-1), "-1 oct");

    // Defaults: C E G keep their pitches and gain 72, 76, 79, selected; the late C is a chord of one.
    EXPECT_EQ (r.notes().getNotes().size(), 7u);
    EXPECT_EQ (r.roll.selection.size(), 7u);
    EXPECT_EQ (pitchOf (r, late), 72);

    dialog->allowExtraNotes.setToggleState (false, juce::sendNotificationSync);
    dialog->spread.slider.setValue (12, juce::sendNotificationSync);
    EXPECT_EQ (r.notes().getNotes().size(), 4u) << "each preview from the opening state";
    EXPECT_EQ (r.roll.selection, (std::set<int> { c, e, g, late }));
    EXPECT_EQ (pitchOf (r, e), 76);
    EXPECT_EQ (pitchOf (r, g), 79);

    dialog->apply();
    EXPECT_EQ (r.undoDepth(), steps + 1);
    EXPECT_EQ (pitchOf (r, e), 76);
    r.undo();
    EXPECT_EQ (r.project(), before);
}

TEST (VoicingSpreadDialog, TheWheelOverTheBackgroundStepsTheSpreadWithinItsRange)
{
    DialogRig r;
    r.roll.selection = { r.add (60, 0.0f, 1.0f), r.add (64, 0.0f, 1.0f) };
    auto dialog = r.open<VoicingSpreadTransformDialog>();
    const auto wheel = [&] (float dx, float dy) {
        juce::MouseWheelDetails details {};
        details.deltaX = dx;
        details.deltaY = dy;
        const auto* source = juce::Desktop::getInstance().getMouseSource (0);
        EXPECT_NE (source, nullptr);
        const juce::MouseEvent event (*source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, dialog.get(), dialog.get(),
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
        dialog->mouseWheelMove (event, details);
    };
    struct Step
    {
        float dx, dy;
        double spread;
    };
    dialog->spread.slider.setValue (23, juce::sendNotificationSync);
    for (const auto& step : { Step { 0, 0.5f, 24 }, Step { 0, 0.5f, 24 }, Step { 0.5f, 0, 23 }, Step { 0, -0.2f, 22 } })
    {
        wheel (step.dx, step.dy);
        EXPECT_EQ (dialog->spread.slider.getValue(), step.spread);
    }
    dialog->spread.slider.setValue (1, juce::sendNotificationSync);
    wheel (0, -1);
    EXPECT_EQ (dialog->spread.slider.getValue(), 1.0) << "stays at its minimum";
    dialog->cancel();
}
} // namespace
