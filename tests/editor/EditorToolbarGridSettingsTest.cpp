// The toolbar's grid settings: the snap choice reaches every view and the
// settings window, the swing rate combo, and the groove controls' undo steps.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"

namespace
{
using namespace editortest;

// Checks that a grid setting has one value however it is entered. Snap choices made in the toolbar
// must reach the roll, arranger, clip lane, ruler and settings window, and a choice in the
// settings window must come back to the toolbar. Swing settings live in the transport: one test
// restores them before an editor opens and reads the controls, another works the controls and
// reads the transport and undo count.
TEST (EditorToolbarSettings, SnapChoiceReachesEveryViewAndTheSettingsWindow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        int id, division;
    };
    // Item ids are not divisions: ids 1 to 5 stand for 1, 2, 4, 8 and 16, and id 6 for 0. Each
    // choice differs from the one before, so a view that misses an update shows up.
    for (const auto& c : { Case { 3, 4 }, Case { 6, 0 }, Case { 1, 1 }, Case { 5, 16 }, Case { 2, 2 } })
    {
        SCOPED_TRACE (e.snapCombo.getItemText (e.snapCombo.indexOfItemId (c.id)));
        e.snapCombo.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (rollFields (e.pianoRoll).snapDivision, c.division);
        EXPECT_EQ (e.arrangerView.snapDivision, c.division);
        EXPECT_EQ (e.clipLane.snapDivision, c.division);
        EXPECT_EQ (e.beatRuler.snapDivision, c.division);
        EXPECT_EQ (e.settingsMenu.snapCombo.getSelectedId(), c.id);
    }
    // From the settings window's combo the toolbar's follows.
    e.settingsMenu.snapCombo.setSelectedId (4, juce::dontSendNotification);
    // The combo was set without a notification, so its handler is called by hand. Id 4 must give
    // division 8.
    e.onSnapDivisionChanged();
    EXPECT_EQ (e.snapCombo.getSelectedId(), 4);
    EXPECT_EQ (rollFields (e.pianoRoll).snapDivision, 8);
}

TEST (EditorToolbarSettings, SwingRateComboShowsOnlyRatesWithAnItem)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        int stored, selected;
    };
    // Here the item id is the division itself. Stored 1 and 32 have no item and leave the combo at
    // 0, while a stored 3 shows as 4.
    for (const auto& c : { Case { 1, 0 }, Case { 32, 0 }, Case { 8, 8 }, Case { 3, 4 }, Case { 16, 16 } })
    {
        SCOPED_TRACE (c.stored);
        ProcessorRig rig (true);
        // The values go in before the editor opens, so the controls must pick them up at
        // construction; 0.25 reads as "25%".
        rig.p->getTransport().restoreGridSwing (0.25f, true, c.stored);
        auto editor = openEditor (*rig.p);
        EXPECT_EQ (editor->swingRateCombo.getSelectedId(), c.selected);
        EXPECT_EQ (editor->swingField.getText(), "25%");
        EXPECT_TRUE (editor->grooveButton.getToggleState());
        closeEditor (*rig.p, editor);
    }
}

TEST (EditorToolbarSettings, GrooveControlsStoreOneSettingWithOneUndoStepEach)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    const auto undo0 = undoCount (r.p());
    // Too large an entry is clamped, not refused: 150 % is stored as 1.0 and the field is
    // rewritten to "100%".
    e.swingField.setText ("150%");
    e.swingField.onReturnKey();
    EXPECT_FLOAT_EQ (t.getGridSwingAmount(), 1.0f);
    EXPECT_EQ (e.swingField.getText(), "100%");
    EXPECT_FLOAT_EQ (gridSwingAmountOf (e.pianoRoll), 1.0f);
    EXPECT_EQ (undoCount (r.p()), undo0 + 1);
    // The same value again is no change.
    e.swingField.setText ("100");
    e.swingField.onReturnKey();
    EXPECT_EQ (undoCount (r.p()), undo0 + 1);
    // "-" alone restores the stored amount.
    e.swingField.setText ("-");
    // Losing focus commits the text just as return does.
    e.swingField.onFocusLost();
    EXPECT_EQ (e.swingField.getText(), "100%");

    e.swingRateCombo.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (t.getGridSwingDivision(), 8);
    EXPECT_EQ (e.arrangerView.swingDivision, 8);
    // The test compares with the state before the step, so it does not depend on whether the
    // groove starts on.
    const bool on = t.isGridSwingEnabled();
    e.grooveButton.onDragStep (1);
    EXPECT_EQ (t.isGridSwingEnabled(), ! on);
    EXPECT_EQ (e.grooveButton.getToggleState(), ! on);
}
} // namespace
