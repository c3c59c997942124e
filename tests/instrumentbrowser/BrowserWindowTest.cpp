// The browser's window: where show places the panel (stored bounds, a
// position near the edges, a small parent), the half-second opening guard,
// dragging and resizing inside the overlay, the bounds kept for the process
// and in the preferences file, the close paths, and the keys through the
// window's real key dispatch.

#include "BrowserRig.h"

#include "preferences/UserPreferences.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"
#include "settings/ShortcutManager.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <filesystem>

using InstrumentBrowser::BrowserOverlay;

namespace
{
// Both points are in the component's own coordinates. The event counts as a drag as soon as the
// point differs from where the button went down.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::Point<int> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down.toFloat(), now, 1, p != down);
}

// A press at `from`, a drag to `to` and the release, on the overlay itself.
void drag (BrowserOverlay& o, juce::Point<int> from, juce::Point<int> to)
{
    // The handlers are called directly, without JUCE's search for the component under the mouse.
    // The points reach the overlay even where the content lies on top, and no display is needed.
    o.mouseDown (mouseAt (o, from, from));
    o.mouseDrag (mouseAt (o, to, from));
    o.mouseUp (mouseAt (o, to, from));
}

void storeBounds (browsertest::Rig& rig, int x, int y, int w, int h)
{
    // Writes to the preferences, which an opening reads only while the process remembers no bounds
    // of its own. Call it before the first opening of a rig.
    rig.p().getUserSettings().getUserPreferences().setInstrumentBrowserBounds (x, y, w, h);
}

TEST (BrowserWindow, OpensCentredOrAtTheStoredBoundsKeptInsideTheParent)
{
    struct Case
    {
        const char* what;
        int parentWidth, parentHeight;
        // Whether bounds of 40, 60, 700 x 520 are put into the preferences before the opening.
        bool stored;
        juce::Rectangle<int> expected;
    };
    // The first page here is the default bank's, empty (no bank is
    // installed): 400 x 200, its least size.
    const Case cases[] = {
        { "centred", 1200, 800, false, { 400, 300, 400, 200 } },
        { "stored", 1200, 800, true, { 40, 60, 700, 520 } },
        { "stored in a small parent", 600, 400, true, { 20, 20, 580, 380 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        browsertest::Rig rig (c.parentWidth, c.parentHeight);
        if (c.stored)
            storeBounds (rig, 40, 60, 700, 520);
        auto* o = rig.open (rig.trackId (0));
        ASSERT_NE (o, nullptr);
        EXPECT_EQ (o->getBounds(), rig.parent.getLocalBounds()) << "the overlay covers its parent";
        EXPECT_EQ (o->getPanelBounds(), c.expected);
        // The content lies inside a border of 1 pixel and below a title bar of 28, so it starts 29
        // down and loses 28 + 2 = 30 of the height.
        EXPECT_EQ (o->getBrowserContent()->getBounds(),
                   juce::Rectangle<int> (c.expected.getX() + 1, c.expected.getY() + 29, c.expected.getWidth() - 2, c.expected.getHeight() - 30));
        EXPECT_EQ (o->getCloseButton().getBounds(), juce::Rectangle<int> (c.expected.getRight() - 30, c.expected.getY() + 2, 24, 24));
    }
}

TEST (BrowserWindow, APositionNearTheRightOrBottomEdgeOpensThePanelLeftOfOrAboveIt)
{
    struct Case
    {
        int parentWidth;
        juce::Point<int> at;
        juce::Point<int> expected;
    };
    // The panel normally opens 12 right of and 4 below the point. At x = 1150 it would end at
    // 1732, so it goes to the left: 1150 - 12 - 570 = 568. In the 900 wide parent that would be
    // 400 - 582 = -182, which is raised to 10. At y = 700 it would end at 1048, so it is lifted to
    // 800 - 344 - 10 = 446.
    const Case cases[] = {
        { 1200, { 300, 100 }, { 312, 104 } }, // room on the right and below
        { 1200, { 1150, 100 }, { 568, 104 } }, // left of the point
        { 900, { 400, 100 }, { 10, 104 } },   // left of it, at least 10 from the edge
        { 1200, { 100, 700 }, { 112, 446 } }, // lifted to 10 above the bottom
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        browsertest::Rig rig (c.parentWidth, 800);
        // The stored size is still used when a position is given; only the stored position gives
        // way.
        storeBounds (rig, 315, 228, 570, 344); // a panel of 570 x 344; a position places it
        auto* o = rig.open (rig.trackId (0), c.at);
        ASSERT_NE (o, nullptr);
        EXPECT_EQ (o->getPanelBounds().getPosition(), c.expected);
    }
}

TEST (BrowserWindow, AnOpeningWithinHalfASecondOfTheLastDoesNothing)
{
    browsertest::Rig rig;
    const int id = rig.trackId (0);
    ASSERT_NE (rig.open (id), nullptr);
    InstrumentBrowser::closeIfOpen (&rig.parent);
    // The steps and calls are made directly, because the rig's open would add 500 ms of its own.
    // Time counts from the last opening that succeeded: the refused tries at 300 and 499 ms do not
    // start the wait again, or the one at 500 would fail too.
    rig.clock.advance (300);
    InstrumentBrowser::show (rig.p(), id, &rig.parent, nullptr, {}, { -1, -1 });
    EXPECT_EQ (rig.overlay(), nullptr) << "300 ms after: the closed browser stays closed";
    rig.clock.advance (199);
    InstrumentBrowser::show (rig.p(), id, &rig.parent, nullptr, {}, { -1, -1 });
    EXPECT_EQ (rig.overlay(), nullptr) << "499 ms after";
    rig.clock.advance (1);
    InstrumentBrowser::show (rig.p(), id, &rig.parent, nullptr, {}, { -1, -1 });
    EXPECT_NE (rig.overlay(), nullptr) << "500 ms after";
}

TEST (BrowserWindow, DragsStayInsideAndResizingStopsAtTheMinimumAndTheEdges)
{
    browsertest::Rig rig;
    storeBounds (rig, 315, 228, 570, 344);
    auto* o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    const auto start = o->getPanelBounds(); // 315, 228, 570 x 344
    const juce::Point<int> title (start.getX() + 50, start.getY() + 10);
    EXPECT_TRUE (o->isInTitleBar (title));
    // The close button covers the part from 30 to 6 pixels before the right edge, so a press there
    // must not begin a drag.
    EXPECT_FALSE (o->isInTitleBar ({ start.getRight() - 20, start.getY() + 10 })) << "the close button's part";
    // The title bar is 28 high, so its rows are 0 to 27 and this point is the first one below it.
    EXPECT_FALSE (o->isInTitleBar ({ start.getX() + 50, start.getY() + 28 }));

    // The panel stops with its far edges on the parent's, at 1200 - 570 = 630 and 800 - 344 = 456.
    // The next drag takes hold of the title bar at its new place and stops at 0, 0.
    drag (*o, title, title + juce::Point<int> (5000, 5000));
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (1200 - 570, 800 - 344, 570, 344));
    drag (*o, o->getPanelBounds().getPosition() + juce::Point<int> (50, 10), { -4000, -4000 });
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (0, 0, 570, 344));

    // Worked out anew on each call, because every drag below moves the corner. It stays 4 pixels
    // inside, since the bottom right point itself is already outside the panel, as the second
    // check shows.
    const auto corner = [o] { return o->getPanelBounds().getBottomRight() - juce::Point<int> (4, 4); };
    EXPECT_TRUE (o->isInResizeZone (corner()));
    EXPECT_FALSE (o->isInResizeZone (o->getPanelBounds().getBottomRight()));
    // Shrinking stops at the least size of 300 x 200, and the top left corner stays where it is.
    drag (*o, corner(), corner() - juce::Point<int> (1000, 1000));
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    drag (*o, corner(), corner() + juce::Point<int> (5000, 5000));
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (0, 0, 1200, 800));

    // The resize corner lies over the content: a point there is the window's.
    const auto inContent = o->getBrowserContent()->getLocalPoint (o, corner());
    // When the content refuses the point, JUCE offers the press to the overlay beneath, which can
    // then start the resize. Twenty pixels further in, the content takes its presses again.
    EXPECT_FALSE (o->getBrowserContent()->hitTest (inContent.x, inContent.y));
    EXPECT_TRUE (o->getBrowserContent()->hitTest (inContent.x - 20, inContent.y - 20));

    // The panel now fills the whole parent from 0, 0, so the three points lie in the resize
    // corner, the title bar and the content.
    o->updateCursor (corner());
    EXPECT_EQ (o->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor));
    o->updateCursor ({ 50, 10 });
    EXPECT_EQ (o->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    o->updateCursor ({ 50, 100 });
    EXPECT_EQ (o->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (BrowserWindow, AResizeRequestKeepsThePanelsCentreInsideTheOverlay)
{
    browsertest::Rig rig;
    auto* o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    o->setPanelBounds ({ 100, 100, 400, 300 });
    o->resizePanelTo (600, 500);
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (0, 0, 600, 500)) << "centre 300, 250 would start at 0, 0";
    o->setPanelBounds ({ 900, 600, 300, 200 });
    // The centre is 1050, 700, so 600 x 500 would start at 750, 450 and run past both far edges.
    // It is moved back to 1200 - 600 = 600 and 800 - 500 = 300.
    o->resizePanelTo (600, 500);
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (600, 300, 600, 500)) << "kept inside on the right and bottom";
    // The request made from the content reaches the overlay and follows the same rule. The centre
    // is now 900, 550, which leaves room on every side: 900 - 225 = 675 and 550 - 225 = 325.
    o->getBrowserContent()->requestResize (450, 450);
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (675, 325, 450, 450));
}

TEST (BrowserWindow, ClosingKeepsBoundsOfAtLeast300By200ForTheProcessAndThePreferencesFile)
{
    browsertest::Rig rig;
    auto* o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    o->setPanelBounds ({ 40, 60, 700, 520 });
    // After this the old pointer must not be used again; the test looks the browser up through the
    // rig and takes a new pointer from the next opening.
    o->runClose();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (BrowserOverlay::savedX, 40);
    EXPECT_EQ (BrowserOverlay::savedY, 60);
    EXPECT_EQ (BrowserOverlay::savedWidth, 700);
    EXPECT_EQ (BrowserOverlay::savedHeight, 520);
    const auto file = UserPreferences::getPrefsFile();
    // Stops the test unless the preferences lie in the rig's temporary home, so the file read
    // below is this test's own.
    ASSERT_TRUE (file.getFullPathName().startsWith (juce::String (rig.home.root().string())));
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto* bounds = xml->getChildByName ("InstrumentBrowserBounds");
    ASSERT_NE (bounds, nullptr);
    EXPECT_EQ (bounds->getIntAttribute ("x"), 40);
    EXPECT_EQ (bounds->getIntAttribute ("y"), 60);
    EXPECT_EQ (bounds->getIntAttribute ("width"), 700);
    EXPECT_EQ (bounds->getIntAttribute ("height"), 520);

    // The next opening in the process takes them, whatever the file says now.
    storeBounds (rig, 10, 10, 320, 240);
    o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (o->getPanelBounds(), juce::Rectangle<int> (40, 60, 700, 520));

    // A panel of 250 x 180 (possible only in a small parent) is not kept.
    o->setPanelBounds ({ 5, 5, 250, 180 });
    InstrumentBrowser::closeIfOpen (&rig.parent);
    EXPECT_EQ (rig.overlay(), nullptr);
    // Still the bounds of the first closing: a panel below 300 x 200 leaves the remembered ones as
    // they were instead of being raised to the least size.
    EXPECT_EQ (BrowserOverlay::savedWidth, 700);
    EXPECT_EQ (BrowserOverlay::savedHeight, 520);
    EXPECT_EQ (UserPreferences::getPrefsFile().loadFileAsString().contains ("width=\"250\""), false);
}

TEST (BrowserWindow, ThePanelsCloseButtonAndAPressOutsideThePanelClose)
{
    browsertest::Rig rig;
    auto* o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    const auto inside = o->getPanelBounds().getCentre();
    o->mouseDown (mouseAt (*o, inside, inside));
    EXPECT_NE (rig.overlay(), nullptr) << "a press inside the panel does nothing";
    // The panel is centred at 400, 300, so 5, 5 is on the overlay but outside the panel. The press
    // alone closes it, with no release needed.
    o->mouseDown (mouseAt (*o, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ (rig.overlay(), nullptr);
    // The overlay is taken out of the parent, not just hidden, so it cannot go on covering the
    // editor.
    EXPECT_EQ (rig.parent.getNumChildComponents(), 0);

    o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    // The click arrives as a message, so the browser is still open until the queue is pumped.
    o->getCloseButton().triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
}

TEST (BrowserWindow, EscapeClosesAndThePlayStopKeyTogglesThePreviewTransport)
{
    BROWSER_NEEDS_DISPLAY();
    browsertest::Rig rig;
    rig.putOnDesktop();
    auto* o = rig.open (rig.trackId (0));
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (InstrumentBrowser::findOpen(), o) << "found from the desktop's windows";
    // The native window of the parent. Keys given to it go to the focused component first and then
    // up through its parents, as real ones do.
    auto* peer = rig.parent.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& searchBox = o->getBrowserContent()->searchBox;
    rig.clock.advance (100); // the search box's focus request, then the window's
    zibrotest::pumpPending();
    // Tests running beside this one on the display may take the window's
    // focus at any moment; given back, it returns to where it was.
    const auto regainFocus = [&] (juce::Component& c) {
        // At most 20 tries of up to 500 ms each, so a focus that never comes back ends in a failed
        // check and not in an endless wait.
        for (int attempt = 0; attempt < 20 && ! c.hasKeyboardFocus (false); ++attempt)
        {
            peer->grabFocus();
            zibrotest::pumpUntil ([&] { return c.hasKeyboardFocus (false); }, 500);
        }
        return c.hasKeyboardFocus (false);
    };
    EXPECT_TRUE (regainFocus (searchBox)) << "the window leaves its search box the focus";
    // A key goes where the focus is: asked back before each key, the key
    // follows with no message in between.
    const auto pressOn = [&] (juce::Component& c, const juce::KeyPress& key) {
        c.grabKeyboardFocus();
        regainFocus (c);
        return peer->handleKeyPress (key);
    };

    // The key is taken from the binding in force, so the test does not depend on which key that
    // is.
    const auto* playStop = rig.p().getProgramServices().getShortcutManager().findBinding ("play_stop");
    ASSERT_NE (playStop, nullptr);
    const auto key = playStop->effective().toKeyPress();
    auto& transport = rig.p().getTransport();
    // The state is compared with this one, so the test holds whether or not the preview plays at
    // the start. The second press has to bring it back.
    const bool before = transport.isPreviewPlaying();
    // The overlay itself gets the focus here, because a text box may use up a key for typing.
    EXPECT_TRUE (pressOn (*o, key));
    EXPECT_NE (transport.isPreviewPlaying(), before);
    EXPECT_TRUE (pressOn (*o, key));
    EXPECT_EQ (transport.isPreviewPlaying(), before);

    // Returning false tells JUCE the key was not used, so it is offered to the next parent. Escape
    // together with Shift counts as another key and leaves the browser open.
    EXPECT_FALSE (o->keyPressed (juce::KeyPress ('q'))) << "other keys go on to the editor";
    EXPECT_FALSE (o->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NE (rig.overlay(), nullptr);

    // Escape in the search box reaches the window.
    EXPECT_TRUE (pressOn (searchBox, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (InstrumentBrowser::findOpen(), nullptr);
}
} // namespace
