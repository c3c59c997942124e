// The editor's refresh tick, driven by calling timerCallback: what a scroll
// of each view repaints and marks, the roll's zoom pushed into the shared
// state, timeline growth, and groove and signature reaching the views. The
// tick's other work is in EditorRefreshTicksTest.cpp, what it brings to the
// panels and buttons in EditorRefreshPanelsTest.cpp.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"

#include "support/MessagePump.h"

#include <array>
#include <tuple>

namespace
{
using namespace editortest;

void settle (SonvaleEditor& e)
{
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    zibrotest::pumpUntil ([] { return false; }, 300);
}

TEST (EditorRefresh, ScrollOfEachViewRepaintsWhatItMustAndTheRollsZoomReachesTheSharedState)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    settle (e);

    // The arranger is drawn at once; of the flags only the ruler's is set.
    e.setArrangerViewVisible (true);
    e.timerCallback();
    r.clearFlags();
    e.arrangerView.setSize (20000, e.arrangerView.getHeight());
    e.arrangerViewport.setViewPosition (300, 0);
    e.syncViewportScrollState();
    EXPECT_EQ (e.sharedTimeline.scrollX, 300);
    const std::array<std::uint8_t, 6> rulerOnly { 0, 0, 1, 0, 0, 0 };
    EXPECT_EQ (e.viewRefreshFlags, rulerOnly);

    // The roll waits for the dispatch: roll and ruler.
    e.setArrangerViewVisible (false);
    e.timerCallback();
    r.clearFlags();
    e.pianoRollViewport.setViewPosition (500, e.pianoRollViewport.getViewPositionY());
    e.syncViewportScrollState();
    EXPECT_EQ (e.viewRefreshFlags[0], 1);
    EXPECT_EQ (e.viewRefreshFlags[2], 1);

    // The roll's own zoom is clamped into the shared state and comes back to the roll.
    for (auto [asked, shared] : { std::pair { 2.0f, 4.0f }, std::pair { 250.0f, 200.0f }, std::pair { 80.0f, 80.0f } })
    {
        SCOPED_TRACE (asked);
        rollFields (e.pianoRoll).pixelsPerBeat = asked;
        e.timerCallback();
        EXPECT_FLOAT_EQ (e.sharedTimeline.pixelsPerBeat, shared);
        e.timerCallback();
        EXPECT_FLOAT_EQ (rollFields (e.pianoRoll).pixelsPerBeat, shared);
        EXPECT_FLOAT_EQ (e.beatRuler.pixelsPerBeat, shared);
    }
}

TEST (EditorRefresh, TheTimelineGrowsByEightBarsNearItsEnd)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    settle (e);
    for (auto [num, growth] : { std::pair { 4, 32 }, std::pair { 3, 24 } })
    {
        SCOPED_TRACE (num);
        r.p().getTransport().setBaseTimeSignature (num, 4);
        e.timerCallback();
        ASSERT_EQ (beatsPerBarOf (e.pianoRoll), num);
        const int before = rollFields (e.pianoRoll).totalBeats;
        const float ppb = rollFields (e.pianoRoll).pixelsPerBeat;
        // Two bars from the end is not yet past it.
        const int edge = (int) ((float) before * ppb) - (int) (2.0f * (float) num * ppb);
        e.pianoRollViewport.setViewPosition (edge - e.pianoRollViewport.getViewWidth(), e.pianoRollViewport.getViewPositionY());
        e.timerCallback();
        ASSERT_EQ (rollFields (e.pianoRoll).totalBeats, before);
        e.pianoRollViewport.setViewPosition (edge - e.pianoRollViewport.getViewWidth() + 1, e.pianoRollViewport.getViewPositionY());
        r.clearFlags();
        e.extendTimelineIfNearEdge();
        EXPECT_EQ (rollFields (e.pianoRoll).totalBeats, before + growth);
        EXPECT_EQ (rollComponent (e.pianoRoll).getWidth(), (int) ((float) (before + growth) * ppb));
        EXPECT_EQ (e.viewRefreshFlags[0], 1);
        EXPECT_EQ (e.viewRefreshFlags[2], 1);
    }
}

TEST (EditorRefresh, GrooveAndSignatureReachEveryViewAndTheFieldsKeepWhatIsTyped)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    settle (e);

    t.restoreGridSwing (-1.5f, true, 3);
    r.clearFlags();
    e.timerCallback();
    for (auto [name, amount, division] :
         { std::tuple { "roll", gridSwingAmountOf (e.pianoRoll), gridSwingDivisionOf (e.pianoRoll) },
           std::tuple { "ruler", e.beatRuler.swingAmount, e.beatRuler.swingDivision },
           std::tuple { "arranger", e.arrangerView.swingAmount, e.arrangerView.swingDivision } })
    {
        SCOPED_TRACE (name);
        EXPECT_FLOAT_EQ (amount, -1.0f);
        EXPECT_EQ (division, 4);
    }
    EXPECT_EQ (e.swingField.getText(), "-150%");
    EXPECT_EQ (e.swingRateCombo.getSelectedId(), 4);
    EXPECT_EQ (e.allViewRefreshRequests > 0, true);

    // A focused field is never rewritten.
    e.timeSigField.setText ("7/", juce::dontSendNotification);
    e.timeSigField.setVisible (true);
    e.timeSigField.setBounds (10, 10, 60, 20);
    // Without a window manager the window has the X input focus only when it takes it.
    if (auto* peer = e.getPeer())
        peer->grabFocus();
    zibrotest::pumpUntil ([&] { return e.getPeer() != nullptr && e.getPeer()->isFocused(); }, 2000);
    e.timeSigField.grabKeyboardFocus();
    zibrotest::pumpUntil ([&] { return e.timeSigField.hasKeyboardFocus (true); }, 2000);
    if (! e.timeSigField.hasKeyboardFocus (true))
        GTEST_SKIP() << "the display gives the window no keyboard focus";
    t.setBaseTimeSignature (5, 4);
    e.timerCallback();
    EXPECT_EQ (beatsPerBarOf (e.pianoRoll), 5);
    EXPECT_EQ (e.beatRuler.timeSigNumerator, 5);
    EXPECT_EQ (e.settingsMenu.timeSigField.getText(), "5/4");
    EXPECT_EQ (e.timeSigField.getText(), "7/");
    e.grabKeyboardFocus();
}
} // namespace
