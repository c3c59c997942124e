// The loop section (zero length, a section switched off but kept), the
// signature and groove at construction (unknown groove divisions shown as 4 on
// the ruler only), and the ruler's signature edit with the toolbar field in focus.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "model/SwingGrid.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"
#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// The ruler's and the settings menu's callbacks are called directly, and the results are read from
// the transport and from the views that draw the same values. A loop edit travels from the ruler's
// fields to the transport and on to the arranger, the clip lane and both lane panels. Signature
// edits end in the transport too, and the fields then show what it holds. The construction test
// works the other way round: it fills the transport first and opens an editor on it.
TEST (EditorSettingsWiring, LoopSectionReachesTheProcessorThroughOneSetterAndTheViewsOnlyWhenReal)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    struct Case
    {
        float start, end;
        bool shown;
    };
    // A drag to zero length, a reversed pair and a negative start are no loop.
    for (const auto& c : { Case { 4.0f, 8.0f, true }, Case { 6.0f, 6.0f, false }, Case { 2.0f, 10.0f, true },
                           Case { 9.0f, 3.0f, false }, Case { -1.0f, 4.0f, false } })
    {
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end));
        // A real section is in force before each case, so a refused range must be seen to wipe it
        // to -1 and not merely leave it unchanged.
        t.setLoopSection (true, 1.0, 2.0); // whatever was there before
        const int progressionsBefore = e.circleProgressionUpdates;
        // The callback has no arguments, so the ruler's two fields must hold the new range before
        // it is called.
        e.beatRuler.loopStartBeat = c.start;
        e.beatRuler.loopEndBeat = c.end;
        e.windowRequests.clear();
        r.clearFlags();
        e.beatRuler.onLoopRangeChanged();
        EXPECT_EQ (t.isLoopEnabled(), c.shown);
        EXPECT_DOUBLE_EQ (t.getLoopSectionStart(), c.shown ? c.start : -1.0);
        EXPECT_DOUBLE_EQ (t.getLoopSectionEnd(), c.shown ? c.end : -1.0);
        EXPECT_EQ (e.arrangerView.loopShown, c.shown);
        EXPECT_EQ (e.clipLane.loopShown, c.shown);
        // The arranger gets the pair in order even when no loop is shown: 9..3 arrives as 3 and 9.
        // The lane panels below keep it as drawn, 9 and 3.
        EXPECT_FLOAT_EQ (e.arrangerView.loopStart, juce::jmin (c.start, c.end));
        EXPECT_FLOAT_EQ (e.arrangerView.loopEnd, juce::jmax (c.start, c.end));
        for (auto* panel : { &e.ccLanePanel, &e.auxCcLanePanel })
        {
            const auto loop = laneLoopOf (*panel);
            EXPECT_EQ (loop.shown, c.shown);
            EXPECT_FLOAT_EQ (loop.start, c.start);
            EXPECT_FLOAT_EQ (loop.end, c.end);
        }
        EXPECT_TRUE (e.viewRefreshFlags[0] != 0 && e.viewRefreshFlags[4] != 0);
        EXPECT_GT (e.circleProgressionUpdates, progressionsBefore);
    }

    // The ruler's "Disable Loop" keeps the section (off) in the processor, so "Enable Loop" still can.
    t.setLoopSection (false, 4.0, 8.0);
    // Both ends at -1 while the transport's loop is already off is the case that keeps 4..8. The
    // -1..4 range above, with the loop on, cleared the section instead.
    e.beatRuler.loopStartBeat = e.beatRuler.loopEndBeat = -1.0f;
    e.beatRuler.onLoopRangeChanged();
    EXPECT_FALSE (t.isLoopEnabled());
    EXPECT_DOUBLE_EQ (t.getLoopSectionStart(), 4.0);
    EXPECT_DOUBLE_EQ (t.getLoopSectionEnd(), 8.0);
    EXPECT_FALSE (e.arrangerView.loopShown);
}

TEST (EditorSettingsWiring, GrooveDivisionsTheRulerDoesNotDrawShowAsFourThereOnly)
{
    EDITOR_NEEDS_DISPLAY();
    // 3, 64 and -8 are divisions the ruler does not draw, and 16 is one it does.
    for (int stored : { 3, 64, -8, 16 })
    {
        SCOPED_TRACE (stored);
        ProcessorRig rig (true);
        // The groove and signature are restored before the editor exists, so the views can only
        // have taken them while it was being opened.
        rig.p->getTransport().restoreGridSwing (1.6f, true, stored);
        rig.p->getTransport().setBaseTimeSignature (5, 8);
        auto editor = openEditor (*rig.p);
        // The editor stores nothing back; the roll and the arranger get the
        // stored value and apply their own division rule to it.
        EXPECT_EQ (rig.p->getTransport().getGridSwingDivision(), stored);
        // The expected value comes from the shared division rule and not from a literal, so this
        // line follows that rule if it changes.
        EXPECT_EQ (gridSwingDivisionOf (editor->pianoRoll), SwingGrid::sanitizeDivision (stored));
        EXPECT_EQ (editor->arrangerView.swingDivision, SwingGrid::sanitizeDivision (stored));
        EXPECT_EQ (editor->beatRuler.swingDivision, stored == 16 ? 16 : 4);
        // The stored amount of 1.6 reaches the ruler limited to 1.
        EXPECT_FLOAT_EQ (editor->beatRuler.swingAmount, 1.0f);
        EXPECT_TRUE (editor->beatRuler.swingEnabled);
        EXPECT_EQ (editor->beatRuler.timeSigNumerator, 5);
        EXPECT_EQ (editor->beatRuler.timeSigDenominator, 8);
        EXPECT_EQ (beatDenominatorOf (editor->pianoRoll), 8);
        EXPECT_EQ (editor->settingsMenu.timeSigField.getText(), "5/8");
        closeEditor (*rig.p, editor);
    }
}

TEST (EditorSettingsWiring, RulerSignatureEditLeavesAFocusedToolbarFieldAlone)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    t.addOrUpdateTimeSignatureMarker (0.0, 3, 4);
    t.addOrUpdateTimeSignatureMarker (12.0, 6, 8); // later markers do not count
    // Read after both markers are in, since the editor must end up showing this very revision.
    const auto revision = t.getTimeSignatureMap().getRevision();

    // Half-typed text, set without a notification so that nothing tries to parse it yet.
    e.timeSigField.setText ("9/", juce::dontSendNotification);
    e.timeSigField.setVisible (true);
    e.timeSigField.setBounds (10, 10, 60, 20);
    // Without a window manager the window has the X input focus only when it takes it.
    if (auto* peer = e.getPeer())
        peer->grabFocus();
    // Focus arrives through the message loop, so the test pumps until it is there or two seconds
    // have passed.
    zibrotest::pumpUntil ([&] { return e.getPeer() != nullptr && e.getPeer()->isFocused(); }, 2000);
    e.timeSigField.grabKeyboardFocus();
    zibrotest::pumpUntil ([&] { return e.timeSigField.hasKeyboardFocus (true); }, 2000);
    // Without focus the field would rightly be rewritten, so the test is skipped and not failed.
    if (! e.timeSigField.hasKeyboardFocus (true))
        GTEST_SKIP() << "the display gives the window no keyboard focus";
    r.clearFlags();
    e.beatRuler.onTimeSignatureEdited();
    EXPECT_EQ (e.timeSigField.getText(), "9/") << "the text being typed stays";
    // Only the focused field is spared; the menu's field and the remembered signature move on to
    // 3/4, the marker at beat 0.
    EXPECT_EQ (e.settingsMenu.timeSigField.getText(), "3/4");
    EXPECT_EQ (e.shownTimeSigNumerator, 3);
    EXPECT_EQ (e.shownTimeSigDenominator, 4);
    EXPECT_EQ (e.shownTimeSigRevision, revision);
    EXPECT_TRUE (r.allFlags());

    // Once the focus has gone, the same callback replaces the leftover text.
    e.grabKeyboardFocus();
    zibrotest::pumpUntil ([&] { return ! e.timeSigField.hasKeyboardFocus (true); }, 2000);
    e.beatRuler.onTimeSignatureEdited();
    EXPECT_EQ (e.timeSigField.getText(), "3/4");
}
} // namespace

// Typed signatures and snap choices go in through the menu's own controls, so its handlers run
// along with the editor's callbacks. The test sits outside the unnamed namespace, whose using
// directive still makes the rig's names visible here.
TEST (EditorSettingsWiring, TheSettingsMidiTabsSignatureAndSnapReachTheViewsAndTheToolbar)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& menu = e.settingsMenu;
    // Returns the field's text after Return was handled: the accepted signature in its normal
    // form, or the one in force if the input was refused.
    const auto enter = [&] (const char* typed) {
        menu.timeSigField.setText (typed, juce::dontSendNotification);
        menu.timeSigField.onReturnKey();
        return menu.timeSigField.getText();
    };
    EXPECT_EQ (enter ("7/8"), "7/8");
    EXPECT_EQ (r.p().getTransport().getBeatsPerBar(), 7);
    EXPECT_EQ (enter ("7/6"), "7/8") << "no such note value: the signature in force again";
    EXPECT_EQ (enter ("40/4"), "7/8");
    // A bare number is trimmed and takes 4 as its denominator; the 8 of the 7/8 in force is not
    // kept.
    EXPECT_EQ (enter (" 3 "), "3/4");
    EXPECT_EQ (r.p().getTransport().getBeatDenominator(), 4);
    EXPECT_EQ (e.timeSigField.getText(), "3/4");

    // The synchronous notification runs the combo's handler before the call returns, so the views
    // can be checked at once. Item 3 means four steps a beat, shown as 1/16.
    menu.snapCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (e.arrangerView.snapDivision, 4);
    EXPECT_EQ (e.snapCombo.getText(), "1/16");
    // Item 6 is stored as division 0, which the toolbar shows as Smart.
    menu.snapCombo.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (e.arrangerView.snapDivision, 0);
    EXPECT_EQ (e.snapCombo.getText(), "Smart");
}
