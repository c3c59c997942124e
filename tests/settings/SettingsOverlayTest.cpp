// The settings overlay over a host of two sizes: its panel, viewport, menu
// and close button; the backdrop during a theme preview; the menu's calls
// back after the overlay went; Escape, Tab and clicks through the window's
// own key and mouse handling; and the desktop program's device pages.

#include "SettingsRig.h"

#include "settings/SettingsOverlayComponent.h"
#include "support/DisplayShots.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;

// The member order matters: the overlay is declared after the menu's rig and the host, so it is
// destroyed before the two components it is attached to. The close count belongs to the rig and
// runs on when a test opens a second overlay.
struct OverlayRig
{
    MenuRig rig;
    juce::Component host;
    std::unique_ptr<SettingsOverlayComponent> overlay;
    int closes = 0;

    explicit OverlayRig (int width, int height)
    {
        host.setSize (width, height);
        open();
    }
    void open()
    {
        overlay = std::make_unique<SettingsOverlayComponent> (*rig.menu);
        // Closing destroys the overlay from inside its own callback, as an owner in the program
        // may do. Once a test has triggered a close, r.overlay is null and a reference taken
        // earlier must not be used; open() makes a fresh overlay over the same menu.
        overlay->onClose = [this] {
            ++closes;
            overlay.reset();
        };
        overlay->setBounds (host.getLocalBounds());
        host.addAndMakeVisible (*overlay);
    }
};

TEST (SettingsOverlay, ALargeHostGetsTheFullPanel)
{
    OverlayRig r (1200, 800);
    auto& o = *r.overlay;
    // The full panel is 500 by 620 and centred: (1200 - 500) / 2 is 350 and (800 - 620) / 2 is 90.
    // The viewport lies 10 inside the left, right and bottom edges and 44 below the top, which
    // leaves 480 by 566.
    EXPECT_EQ (o.getPanelBounds(), juce::Rectangle<int> (350, 90, 500, 620));
    EXPECT_EQ (o.getViewport().getBounds(), juce::Rectangle<int> (360, 134, 480, 566));
    // The menu is 8 narrower than the viewport and at least as high, so a short tab still fills
    // the panel.
    EXPECT_EQ (r.rig.menu->getWidth(), 472);
    EXPECT_GE (r.rig.menu->getHeight(), 566);
    EXPECT_EQ (o.getCloseButton().getBounds(), juce::Rectangle<int> (812, 96, 30, 30));
    EXPECT_EQ (o.getCloseButton().getButtonText(), juce::String::fromUTF8 ("\xc3\x97"));
    EXPECT_EQ (o.getCloseButton().getTooltip(), "Close settings");
}

TEST (SettingsOverlay, ASmallHostScrollsTheMenu)
{
    OverlayRig r (400, 300);
    auto& o = *r.overlay;
    // When the host cannot hold the full size, a margin of 20 stays on each side: 400 - 40 is 360
    // and 300 - 40 is 260. Taking off the same 44 and 10 leaves a viewport 206 high, less than the
    // menu's least height of 264, so it must scroll.
    EXPECT_EQ (o.getPanelBounds(), juce::Rectangle<int> (20, 20, 360, 260));
    EXPECT_EQ (o.getViewport().getWidth(), 340);
    EXPECT_EQ (o.getViewport().getHeight(), 206);
    EXPECT_GE (r.rig.menu->getHeight(), 264);
    EXPECT_GT (r.rig.menu->getHeight(), o.getViewport().getHeight());
    EXPECT_TRUE (o.getViewport().canScrollVertically());
    // The menu's width follows the viewport's, so there is nothing to scroll sideways.
    EXPECT_FALSE (o.getViewport().canScrollHorizontally());
}

TEST (SettingsOverlay, AThemePreviewDropsTheBackdropAndTheGoneOverlayHearsNothing)
{
    OverlayRig r (800, 700);
    auto& menu = *r.rig.menu;
    // In a host of 800 by 700 the panel starts at (150, 40), so the pixel at (5, 5) shows the
    // backdrop alone. The host is rendered, not the overlay, to get the picture a user would see.
    const auto corner = [&r] { return render (r.host).getPixelAt (5, 5); };
    const auto dimmed = corner();
    // The overlay installs this handler on the menu when it is made. An empty std::function would
    // throw when called, hence the assertion first.
    ASSERT_TRUE (menu.onLivePreviewChanged);
    menu.onLivePreviewChanged (true);
    EXPECT_FALSE (r.overlay->isBackgroundDimmed());
    EXPECT_NE (corner(), dimmed) << "nothing is painted outside the panel";
    menu.onLivePreviewChanged (false);
    EXPECT_TRUE (r.overlay->isBackgroundDimmed());
    EXPECT_EQ (corner(), dimmed);

    // A content change relays the overlay out: a taller tab makes the menu taller.
    const int before = menu.getHeight();
    // The synchronous notification runs the whole chain, from the toggle through the menu's resize
    // callback to the overlay's layout, before the height is read.
    menu.twelveTetToggle.setToggleState (! menu.twelveTetToggle.getToggleState(), juce::sendNotificationSync);
    EXPECT_NE (menu.getHeight(), before);
    EXPECT_GE (menu.getHeight(), r.overlay->getViewport().getHeight());

    r.overlay->getCloseButton().onClick();
    EXPECT_EQ (r.closes, 1);
    EXPECT_EQ (r.overlay, nullptr);
    // The menu outlives the overlay, so the overlay has to take back both callbacks as it goes.
    // One left behind would call into a destroyed object at the menu's next resize.
    EXPECT_FALSE (menu.onContentResized);
    EXPECT_FALSE (menu.onLivePreviewChanged);
    // The viewport showed the menu without owning it: the menu is detached but still alive in the
    // rig.
    EXPECT_EQ (menu.getParentComponent(), nullptr);
    // Later resizes of the menu reach no overlay.
    menu.twelveTetToggle.setToggleState (! menu.twelveTetToggle.getToggleState(), juce::sendNotificationSync);
    menu.resizeForChips();
    EXPECT_EQ (r.closes, 1);
}

TEST (SettingsOverlay, ClicksOutsideThePanelClose)
{
    OverlayRig r (800, 700);
    // The event goes straight to mouseDown, so no window is needed. The overlay is looked up at
    // each press because every close replaces it.
    const auto press = [&r] (juce::Point<int> at) {
        const auto now = juce::Time::getCurrentTime();
        auto& o = *r.overlay;
        o.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                       juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &o, &o,
                                       now, at.toFloat(), now, 1, false));
    };
    const auto panel = r.overlay->getPanelBounds();
    press (panel.getCentre());
    // The top left corner belongs to the panel, while getRight() and getBottom() name the first
    // pixels beyond it. The four points in the loop therefore each lie just one pixel outside an
    // edge.
    press (panel.getTopLeft());
    EXPECT_EQ (r.closes, 0);
    for (const auto at : { juce::Point<int> (panel.getX() - 1, 300), juce::Point<int> (400, panel.getY() - 1),
                           juce::Point<int> (panel.getRight(), 300), juce::Point<int> (400, panel.getBottom()) })
    {
        press (at);
        EXPECT_EQ (r.overlay, nullptr);
        // The saved panel bounds stay valid for the new overlay, since it covers a host of the
        // same size.
        r.open();
    }
    EXPECT_EQ (r.closes, 4);
}

TEST (SettingsOverlay, EscapeClosesAndTabStaysInsideThroughTheWindowsKeyHandling)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    OverlayRig r (800, 700);
    r.host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    r.host.setVisible (true);
    zibrotest::settleWindow (r.host);
    auto* peer = r.host.getPeer();
    ASSERT_NE (peer, nullptr);
    // The result tells whether some component used the key. A false means it is left over for
    // whoever owns the window, so the return value matters here as much as the effect.
    const auto press = [peer] (int code, juce::ModifierKeys mods = {}) {
        return peer->handleKeyPress (juce::KeyPress (code, mods, 0));
    };

    // On the overlay itself: Tab is kept, other keys pass, Escape with a modifier does not close.
    r.overlay->grabKeyboardFocus();
    // Keys go to the focused component and then up through its parents, so without focus the
    // checks below would prove nothing.
    ASSERT_TRUE (r.overlay->hasKeyboardFocus (false));
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_TRUE (r.overlay->hasKeyboardFocus (false)) << "focus does not travel out";
    EXPECT_FALSE (press ('q'));
    EXPECT_FALSE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (r.closes, 0);
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.closes, 1);
    EXPECT_EQ (r.overlay, nullptr);

    // From a text field of the menu, which would keep Escape for itself.
    r.open();
    // This mode puts the interval field on show; a hidden field could not take the focus.
    r.rig.chooseMode (1);
    auto& field = r.rig.menu->intervalField;
    ASSERT_TRUE (field.isShowing());
    field.grabKeyboardFocus();
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    // Tab may move on to another control, but it has to be one inside the overlay. isParentOf
    // looks through all levels and does not count the overlay itself.
    EXPECT_TRUE (r.overlay->isParentOf (juce::Component::getCurrentlyFocusedComponent()));
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.closes, 2);
    EXPECT_EQ (r.overlay, nullptr);
    // This deletes the window's peer, so the press helper cannot be used after it.
    r.host.removeFromDesktop();
}

TEST (SettingsOverlay, DevicePagesExistOnlyWithAManagerAndTheMuteToggleOnlyWithAValue)
{
    MenuRig r;
    auto& m = *r.menu;
    // The flags ask for everything, yet without a manager no page is made.
    m.setStandaloneDevices (nullptr, nullptr, true, 2, 2, true);
    EXPECT_FALSE (m.hasStandaloneDevices);
    EXPECT_EQ (m.audioDeviceSelector, nullptr);
    EXPECT_EQ (m.midiDeviceSelector, nullptr);
    EXPECT_FALSE (m.showMuteInput);

    juce::AudioDeviceManager devices;
    m.setStandaloneDevices (&devices, nullptr, true, 2, 2, false);
    EXPECT_TRUE (m.hasStandaloneDevices);
    ASSERT_NE (m.audioDeviceSelector, nullptr);
    ASSERT_NE (m.midiDeviceSelector, nullptr);
    EXPECT_EQ (m.audioDeviceSelector->getName(), "Zibro Audio Device Selector");
    EXPECT_EQ (m.midiDeviceSelector->getName(), "Zibro MIDI Device Selector");
    EXPECT_EQ (m.audioDeviceSelector->getParentComponent(), &m);
    // The selectors are made hidden, and choosing their tab shows them.
    EXPECT_FALSE (m.audioDeviceSelector->isVisible());
    EXPECT_FALSE (m.showMuteInput) << "no value to bind the toggle to";

    juce::Value muted (false);
    m.setStandaloneDevices (&devices, &muted, true, 2, 2, true);
    EXPECT_TRUE (m.showMuteInput);
    EXPECT_EQ (m.muteInputToggle.getButtonText(), "Mute audio input");
    m.muteInputToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE ((bool) muted.getValue()) << "the toggle mutes the program's input";
    // The same Value with the first flag off gives no toggle, so the toggle needs the manager, the
    // Value and the flag together.
    m.setStandaloneDevices (&devices, &muted, false, 2, 2, true);
    EXPECT_FALSE (m.showMuteInput);
    m.setStandaloneDevices (nullptr, nullptr, false, 0, 0, false); // before the manager goes
}
} // namespace
