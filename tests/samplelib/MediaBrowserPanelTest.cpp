/*
 * Drives the sample panel with synthetic mouse events inside a parent that docks it at its right
 * side. One test checks where a resize drag may start and the limits of the width; the other
 * checks that only the first layout navigates to the stored folder. The parent's constructor
 * already triggers that layout, so the last directory must be set before a Parent is built.
 */
#include "samplelib/MediaBrowserPanel.h"

#include "support/DisplayShots.h"
#include "support/ScopedTempHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Coordinates are relative to c, with y fixed at 40, below the close button. A press passes x
// equal to downX; a drag keeps downX at the press point.
juce::MouseEvent mouseAt (juce::Component& c, int x, int downX)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, 40.0f },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, { (float) downX, 40.0f }, now, 1, false);
}

// The parent lays the panel out from its preferred width, as the editor does.
struct Parent : juce::Component
{
    MediaBrowserPanel panel;
    int layouts = 0;
    Parent()
    {
        addAndMakeVisible (panel);
        setSize (1000, 600);
    }
    void resized() override
    {
        ++layouts;
        // Docked right: 1000 wide with a preferred width of 280 puts the panel at x = 720.
        panel.setBounds (getWidth() - panel.getPreferredWidth(), 0, panel.getPreferredWidth(), getHeight());
    }
};

TEST (MediaBrowserPanel, ItsEdgeDragsTheWidthBetweenTwoAndFourHundred)
{
    zibrotest::ScopedTempHome home;
    Parent parent;
    auto& panel = parent.panel;
    EXPECT_EQ (panel.getWidth(), 280);
    EXPECT_EQ (panel.getTitle(), "Samples");
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (252, 2, 24, 28));
    ASSERT_NE (panel.fileBrowser, nullptr);
    // The browser starts at x = 4, which leaves the strip from 0 to 3 as the drag edge.
    EXPECT_EQ (panel.fileBrowser->getBounds(), juce::Rectangle<int> (4, 32, 276, 568));

    // Pressed 4 px in, nothing; on the edge, a resize following the pointer.
    panel.mouseDown (mouseAt (panel, 4, 4));
    panel.mouseDrag (mouseAt (panel, -30, 4));
    EXPECT_EQ (panel.getPreferredWidth(), 280);
    panel.mouseUp (mouseAt (panel, -30, 4));

    // A drag left widens it, right narrows it, held at 400 and 200.
    struct Case
    {
        int dx, width;
    };
    // The cases chain, each starting from the width the last one left: 280 + 50 = 330, 330 + 900
    // is held at 400, 400 - 900 at 200, then 200 + 50 = 250.
    for (const auto& c : { Case { -50, 330 }, Case { -900, 400 }, Case { 900, 200 }, Case { -50, 250 } })
    {
        SCOPED_TRACE (c.dx);
        panel.mouseDown (mouseAt (panel, 2, 2));
        panel.mouseDrag (mouseAt (panel, 2 + c.dx, 2));
        panel.mouseUp (mouseAt (panel, 2 + c.dx, 2));
        EXPECT_EQ (panel.getPreferredWidth(), c.width);
        EXPECT_EQ (panel.getWidth(), c.width) << "the parent laid it out again";
    }
}

TEST (MediaBrowserPanel, TheFirstLayoutOpensTheLastFolderOnce)
{
    zibrotest::ScopedTempHome home;
    const juce::File music (juce::String ((home.home() / "music").string()));
    const auto other = music.getSiblingFile ("other");
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (other.createDirectory());
    ASSERT_TRUE (zibrotest::writeTestAudio (music.getChildFile ("tone.wav"), 48000.0, 2, 0.1));
    ASSERT_TRUE (music.getChildFile ("tune.mid").replaceWithText ("x"));
    ASSERT_TRUE (music.getChildFile ("loops").createDirectory());
    FileBrowser::setLastDirectory (music);
    int closes = 0;
    {
        Parent parent;
        auto& panel = parent.panel;
        panel.onClose = [&closes] { ++closes; };
        EXPECT_EQ (panel.fileBrowser->getCurrentFolder(), music);
        zibrotest::savePng (panel.createComponentSnapshot (panel.getLocalBounds()),
                            zibrotest::shotsFolder ("ZIBRO_SAMPLELIB_RENDER_DIR", "renders").getChildFile ("side-panel-files.png"));
        panel.fileBrowser->navigateTo (other);
        parent.setSize (900, 500);
        EXPECT_EQ (panel.fileBrowser->getCurrentFolder(), other) << "later layouts do not navigate";
        panel.getCloseButton().onClick();
        EXPECT_EQ (closes, 1);

        panel.deleteFileBrowser();
        EXPECT_EQ (panel.fileBrowser, nullptr);
        // A layout with no browser must work too; fileBrowser is null here.
        parent.setSize (800, 500);
    }
    // The last directory is static state, so it is cleared rather than left pointing into this
    // test's temporary home.
    FileBrowser::setLastDirectory ({});
}
} // namespace
