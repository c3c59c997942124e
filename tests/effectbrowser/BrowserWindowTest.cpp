// The browser's window: where it opens (centred, remembered, kept inside a
// smaller parent), a second opening, dragging and resizing inside the
// overlay, presses inside and outside, Escape through the window's real key
// dispatch, the titles and header colours.

#include "EffectBrowserRig.h"

#include "preferences/UserPreferences.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

#include "support/DisplayShots.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using EffectBrowser::BrowserOverlay;

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::Point<int> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             now, down.toFloat(), now, 1, p != down);
}

void drag (BrowserOverlay& o, juce::Point<int> from, juce::Point<int> to)
{
    o.mouseDown (mouseAt (o, from, from));
    o.mouseDrag (mouseAt (o, to, from));
    o.mouseUp (mouseAt (o, to, from));
}

const UserPreferences::BrowserBounds& storedBounds (effectbrowsertest::Rig& rig)
{
    return rig.p().getUserSettings().getUserPreferences().effectBrowserBounds;
}
} // namespace

TEST (EffectBrowserWindow, OpensCentredThenWhereItWasAndInsideASmallerParent)
{
    effectbrowsertest::Rig rig (1600, 1000);
    auto* o = rig.open();
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (o->getBounds(), rig.parent.getLocalBounds());
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (550, 275, 500, 450));
    EXPECT_EQ (o->getTitle(), "Add Effect");
    EXPECT_EQ (o->getHeaderColour(), ColorPalette::accentGreen);

    // Moved and grown, then a second opening: the first goes (its bounds saved), the new one opens alike.
    drag (*o, { 600, 285 }, { 900, 385 });
    drag (*o, o->getPanelBounds().getBottomRight() - juce::Point<int> (4, 4), o->getPanelBounds().getBottomRight() + juce::Point<int> (196, 96));
    const juce::Rectangle<int> moved (850, 375, 700, 550);
    EXPECT_EQ (o->getPanelBounds(), moved);
    auto* second = rig.open();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (rig.parent.getNumChildComponents(), 1);
    EXPECT_EQ (second->getPanelBounds(), moved);
    EXPECT_EQ (juce::Rectangle<int> (storedBounds (rig).x, storedBounds (rig).y, storedBounds (rig).width, storedBounds (rig).height), moved);
    EffectBrowser::closeIfOpen (&rig.parent);
    EXPECT_EQ (rig.overlay(), nullptr);

    // A new process: the preferences seed the geometry, which a smaller window keeps inside itself.
    BrowserOverlay::savedX = BrowserOverlay::savedY = -1;
    BrowserOverlay::savedWidth = BrowserOverlay::savedHeight = 0;
    rig.parent.setSize (800, 500);
    o = rig.open (true);
    ASSERT_NE (o, nullptr);
    EXPECT_TRUE (rig.parent.getLocalBounds().contains (o->getPanelBounds())) << o->getPanelBounds().toString();
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (100, 0, 700, 500));
    EXPECT_EQ (o->getTitle(), "Add Note Effect");
    EXPECT_EQ (o->getHeaderColour(), ColorPalette::accentPurple);

    // Bounds below 300 x 200 are neither remembered nor saved.
    rig.parent.setSize (250, 180);
    EffectBrowser::closeIfOpen (&rig.parent);
    o = rig.open();
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (0, 0, 250, 180));
    EffectBrowser::closeIfOpen (&rig.parent);
    EXPECT_EQ (storedBounds (rig).width, 700);
    EXPECT_EQ (BrowserOverlay::savedWidth, 700);
}

TEST (EffectBrowserWindow, DragAndResizeStayInsideTheOverlay)
{
    effectbrowsertest::Rig rig (1000, 800);
    auto* o = rig.open();
    ASSERT_NE (o, nullptr);
    const auto start = o->getPanelBounds(); // 250, 175, 500, 450
    const auto grip = [&] { return o->getPanelBounds().getBottomRight() - juce::Point<int> (3, 3); };
    drag (*o, start.getPosition() + juce::Point<int> (40, 10), { -500, -500 });
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (0, 0, 500, 450)) << "past the top left";
    drag (*o, { 40, 10 }, { 4000, 4000 });
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (500, 350, 500, 450)) << "past the bottom right";
    drag (*o, grip(), grip() - juce::Point<int> (400, 400));
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (500, 350, 300, 200)) << "no smaller than 300 x 200";
    drag (*o, grip(), grip() + juce::Point<int> (900, 900));
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (500, 350, 500, 450)) << "no larger than the space left";

    // The title bar grabs, the close button's strip does not; the grip is the bottom-right 16 px.
    const auto b = o->getPanelBounds();
    EXPECT_TRUE (o->isInTitleBar (b.getPosition()));
    EXPECT_FALSE (o->isInTitleBar (b.getTopRight() + juce::Point<int> (-30, 2)));
    EXPECT_TRUE (o->isInResizeGrip (b.getBottomRight() - juce::Point<int> (16, 16)));
    EXPECT_FALSE (o->isInResizeGrip (b.getBottomRight() - juce::Point<int> (17, 1)));

    // A press inside the panel off every control does nothing; one outside closes.
    o->mouseDown (mouseAt (*o, b.getCentre(), b.getCentre()));
    ASSERT_EQ (rig.overlay(), o);
    o->getCloseButton().triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    o = rig.open();
    o->mouseDown (mouseAt (*o, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ (rig.overlay(), nullptr);
}

TEST (EffectBrowserWindow, EscapeClosesThroughTheKeyDispatchTypingDoesNot)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    effectbrowsertest::Rig rig;
    rig.putOnDesktop();
    auto* o = rig.open();
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (EffectBrowser::findOpen(), o) << "found among the desktop windows' children";
    auto& search = o->getContainer().searchField;
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return search.hasKeyboardFocus (false); }, 5000)) << "focus after 100 ms";
    auto* peer = rig.parent.getPeer();
    ASSERT_NE (peer, nullptr);
    // A key goes where the focus is. Tests running beside this one on the
    // display may take the window's focus at any moment: the field asks for it
    // back before each key, and the key follows with no message in between.
    const auto press = [&] (const juce::KeyPress& key) {
        for (int attempt = 0; attempt < 20 && ! search.hasKeyboardFocus (false); ++attempt)
        {
            peer->grabFocus();
            search.grabKeyboardFocus();
            zibrotest::pumpUntil ([&] { return search.hasKeyboardFocus (false); }, 500);
        }
        return peer->handleKeyPress (key);
    };

    EXPECT_TRUE (press (juce::KeyPress ('q', {}, 'q')));
    zibrotest::pumpPending(); // the field tells its listeners through the message loop
    EXPECT_EQ (search.getText(), "q");
    EXPECT_EQ (rig.overlay(), o) << "a key the search field takes does not close";
    EXPECT_EQ (o->getContainer().pageShown, "showSearchResults:q");
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::backspaceKey)));
    zibrotest::pumpPending();
    EXPECT_EQ (o->getContainer().pageShown, "showAllEffects");
    search.setText ("   ", true);
    zibrotest::pumpPending();
    EXPECT_EQ (o->getContainer().pageShown, "showAllEffects") << "blanks count as empty";

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.overlay(), nullptr);
}
