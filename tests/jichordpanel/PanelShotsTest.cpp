// Screenshots of the panel for a look: Browse, Build/Standard and the open
// limit dropdown, written as PNGs into the build folder. Each also checks
// that the panel painted more than its background.

#include "PanelRig.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
juce::File shotDir()
{
    juce::File dir (ZIBRO_JICHORDPANEL_SHOT_DIR);
    dir.createDirectory();
    return dir;
}

void writeShot (JIChordPanelComponent& panel, const char* name)
{
    // The content's rows are drawn by the list view; the frame and its header show here.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff15171c));
        panel.paintEntireComponent (g, true);
    }
    auto file = shotDir().getChildFile (juce::String (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);

    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 40u) << name;
}
} // namespace

TEST (JIChordPanelShots, BrowseBuildAndDropdown)
{
    JIChordPanelComponent panel;
    panel.setSize (460, 320);
    panel.setVisible (true);
    writeShot (panel, "browse");

    jichordpaneltest::click (panel.limitSelector, 10, 10);
    ASSERT_NE (panel.limitDropdown, nullptr);
    panel.limitDropdown->hoverItem = 3;
    writeShot (panel, "dropdown");
    panel.closeLimitMenu();

    panel.setBuildMode (true);
    panel.primeEntry.setText ("17", juce::dontSendNotification);
    panel.submitPrimeEntry();
    writeShot (panel, "build-standard");
}
