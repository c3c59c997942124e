/*
 * Sends handmade mouse events to a ZibroClientWindow to check how its title bar lets a maximised
 * window go. With the client bar, mouseDown marks a restore as pending, a mouseDrag of more than
 * four pixels leaves full screen and makes the restore active, and mouseUp clears either state.
 * With the system's bar the press starts none of this. Each test asks for a display first and
 * skips without one.
 */
#include "shell/TitleBarGeometry.h"
#include "shell/ZibroClientWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/XServerErrors.h"

// Needs an X display (run under Xvfb); skips without one.
class ClientWindow : public ::testing::Test
{
protected:
    // The member gui is constructed before this body runs, so JUCE is already up when the X server
    // is prepared.
    ClientWindow() { prepareXServerForWindows(); }

    bool haveDisplay()
    {
        return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
    }

    // local is where the mouse is now and down is where the button was pressed; the distance
    // between them is the length of the drag. Nothing passes through the real mouse, so the cursor
    // itself does not move.
    static juce::MouseEvent event (juce::Component& c, juce::Point<float> local, juce::Point<float> down, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, down, now, 1, dragged);
    }

    // Starts JUCE's GUI side for each test and shuts it down afterwards. A window local to the
    // test body is gone by then, as it must be.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (ClientWindow, MaximisedWindowLeavesOnlyAfterAFourPixelDrag)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    ZibroClientWindow window ("Piano roll", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.useClientTitleBar();
    // Set before going full screen, since these are the bounds the window returns to: the drag
    // below expects the width of 800 again.
    window.setBounds (100, 100, 800, 500);
    window.setVisible (true);
    window.setFullScreen (true);
    ASSERT_TRUE (window.isFullScreen());
    EXPECT_EQ (window.getTitleBarHeight(), ZibroShell::titlebar::clientTitleBarHeight);
    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int>());
    EXPECT_EQ (window.getContentComponentBorder(), juce::BorderSize<int> (28, 0, 0, 0));

    // Press in the bar, a small wobble, release: still maximised.
    const juce::Point<float> press (300.0f, 10.0f);
    window.mouseDown (event (window, press, press, false));
    EXPECT_TRUE (window.getTitleBarDrag().isRestorePending());
    // Three pixels stay within the threshold of four, so the restore remains pending and the
    // window maximised.
    window.mouseDrag (event (window, press + juce::Point<float> (3.0f, 0.0f), press, true));
    EXPECT_TRUE (window.isFullScreen());
    window.mouseUp (event (window, press + juce::Point<float> (3.0f, 0.0f), press, true));
    EXPECT_TRUE (window.isFullScreen());
    EXPECT_FALSE (window.getTitleBarDrag().isRestorePending());

    // A drag beyond 4 pixels restores the window under the cursor.
    window.mouseDown (event (window, press, press, false));
    window.mouseDrag (event (window, press + juce::Point<float> (0.0f, 40.0f), press, true));
    EXPECT_FALSE (window.isFullScreen());
    EXPECT_TRUE (window.getTitleBarDrag().isRestoreActive());
    EXPECT_EQ (window.getWidth(), 800);
    window.mouseUp (event (window, press, press, true));
    EXPECT_FALSE (window.getTitleBarDrag().isRestoreActive());
}

TEST_F (ClientWindow, SystemBarPressGoesStraightToTheFramework)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    ZibroClientWindow window ("Video", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    window.setBounds (100, 100, 800, 500);
    window.setVisible (true);
    window.setFullScreen (true);
    const juce::Point<float> press (300.0f, 5.0f);
    // The same press on a maximised window as in the test above, but with the system's title bar
    // in use no restore becomes pending.
    window.mouseDown (event (window, press, press, false));
    EXPECT_FALSE (window.getTitleBarDrag().isRestorePending());
    window.mouseUp (event (window, press, press, false));
}
