// Device blocks in a window of their own under X: a screenshot taken by the
// X server (ImageMagick's import) of a bypassed block with knobs, both
// buttons and a meter beside the same block selected and sounding; the title
// strip and the buttons under the real pointer; and a steady meter that stops
// repainting. Pictures land in $ZIBRO_DEVICE_SHOTS (default: device-shots in
// the working folder). Skipped without a display: run under xvfb-run.

#include "DeviceBlockRig.h"

#include "theme/ColorPalette.h"

#include "support/DisplayShots.h"
#include "support/ImageCompare.h"
#include "support/MachineWideLock.h"
#include "support/MessagePump.h"
#include "support/SpawnProgram.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace devicetest;

namespace
{
juce::File shotsFolder()
{
    return zibrotest::shotsFolder ("ZIBRO_DEVICE_SHOTS", "device-shots");
}

using CountingBlock = zibrotest::PaintCounter<DeviceBlock>;

// A dark panel holding two blocks, as the device strip holds them.
struct Panel : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (ColorPalette::bgDeep); }
};

class DeviceBlockWindow : public ::testing::Test
{
protected:
    // These tests move the display's one pointer and put their panel at one
    // place: on a shared display they take turns.
    const zibrotest::MachineWideLock pointerTurn { std::string ("device-block-window-")
                                                   + (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "") };

    void SetUp() override
    {
        if (! zibrotest::haveDisplay())
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        prepareXServerForWindows();
        for (auto* b : { &veiled, &sounding })
        {
            b->showRemoveButton = b->showBypassButton = true;
            b->setDetail ("Low Pass");
            b->meterSource = [] (float& level, float& ceiling) {
                level = 2.0f;
                ceiling = -6.0f;
                return true;
            };
            for (int i = 0; i < 30; ++i)
                b->tickMeter();
            panel.addAndMakeVisible (*b);
        }
        veiled.setBypassed (true);
        sounding.selected = true;
        const int w = veiled.getIdealWidth (100);
        veiled.setBounds (10, 10, w, 100);
        sounding.setBounds (20 + w, 10, w, 100);
        // The window does not appear under the pointer an earlier test left
        // over its place: the first paint would show a part hot.
        zibrotest::runProgram ({ "xdotool", "mousemove", "5", "5" }, 10000);
        // Low on the screen, where the suite's other windows seldom reach.
        panel.setBounds (300, 860, 30 + 2 * w, 120);
        panel.addToDesktop (0);
        panel.setVisible (true);
        settle();
    }

    void TearDown() override
    {
        if (panel.isOnDesktop())
            panel.removeFromDesktop();
    }

    void settle() { zibrotest::settleWindow (panel); }

    // Moves the real pointer (through the X server's test input, as a user's
    // mouse would) until `arrived` holds. A move can be lost while the server
    // is still busy with a capture, so it is sent again.
    bool movePointer (juce::Point<int> screen, const std::function<bool()>& arrived)
    {
        const bool seen = zibrotest::pumpUntil (
            [&] {
                if (arrived())
                    return true;
                zibrotest::runProgram ({ "xdotool", "mousemove", std::to_string (screen.x), std::to_string (screen.y) }, 10000);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
                return arrived();
            },
            15000);
        settle();
        return seen;
    }

    // What the X server shows of the window (ImageMagick's import), once it
    // matches what the window paints while `holds` holds (the pointer where the
    // test put it). The suite's other programs share this display: a window of
    // theirs may cover this one for a moment, or the pointer be moved, so the
    // window is raised and the picture taken again until it is this window's.
    juce::Image shoot (const juce::String& name, juce::Point<int> pointer, const std::function<bool()>& holds)
    {
        const auto file = shotsFolder().getChildFile (name + ".png");
        const auto window = juce::String::toHexString ((juce::pointer_sized_int) panel.getWindowHandle());
        // A window of another test can stay over this one for seconds: tries
        // go on for a minute, however quickly each fails.
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        for (int attempt = 0; attempt < 40 || juce::Time::getMillisecondCounter() < giveUp; ++attempt)
        {
            panel.toFront (false);
            if (! movePointer (pointer, holds))
                continue;
            const auto painted = panel.createComponentSnapshot (panel.getLocalBounds());
            file.deleteFile();
            if (! zibrotest::runProgram ({ "import", "-window", ("0x" + window).toStdString(), file.getFullPathName().toStdString() }, 20000))
                continue;
            auto image = juce::ImageFileFormat::loadFrom (file);
            if (image.isValid() && holds() && closeColours (image, painted))
                return image;
            juce::Thread::sleep (50);
        }
        return {};
    }

    // The screen's picture may come from repaints of smaller areas than the
    // snapshot's one paint, which shade a few edge pixels a step differently;
    // another window, or a state not yet painted, differs by far more.
    static bool closeColours (const juce::Image& a, const juce::Image& b)
    {
        return zibrotest::maxChannelDifference (a, b) <= 12;
    }

    juce::Image shootAway (const juce::String& name)
    {
        return shoot (name, { 5, 5 }, [&] { return ! panel.isMouseOver (true) && panel.getMouseXYRelative().x < 0; });
    }
    juce::Image shootPointingAt (DeviceBlock& b, juce::Point<int> local, const juce::String& name)
    {
        return shoot (name, b.localPointToGlobal (local),
                      [&b, local] { return b.getMouseXYRelative() == local && b.isMouseOver (true); });
    }

    CountingBlock veiled { "Filter", juce::Colour (0xffe2904a), knobDefs (4) };
    CountingBlock sounding { "Filter", juce::Colour (0xffe2904a), knobDefs (4) };
    Panel panel;
};

int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

TEST_F (DeviceBlockWindow, TheScreenShowsKnobsButtonsMeterAndTheVeil)
{
    // The pointer away, so no part is hot.
    const auto shot = shootAway ("device-blocks");
    ASSERT_TRUE (shot.isValid()) << "import gave no picture of this window";
    ASSERT_EQ (shot.getWidth(), panel.getWidth());
    ASSERT_EQ (shot.getHeight(), panel.getHeight());
    const auto at = [&] (DeviceBlock& b, int x, int y) { return shot.getPixelAt (b.getX() + x, b.getY() + y); };

    // Knobs: the first knob's arc lies in its fill colour on both blocks, dimmed under the veil.
    const auto knob = veiled.getKnob (0)->getBounds();
    const juce::Point<int> arc (knob.getX() + 4, knob.getCentreY() + knob.getHeight() / 4);
    EXPECT_GT (brightness (at (sounding, arc.x, arc.y)), brightness (at (veiled, arc.x, arc.y)) + 30)
        << at (sounding, arc.x, arc.y).toString() << " " << at (veiled, arc.x, arc.y).toString();
    // The body: darker under the veil, the same elsewhere.
    EXPECT_LT (brightness (at (veiled, 100, 50)), brightness (at (sounding, 100, 50)) - 10);
    // The button column stays unveiled: the remove button's face matches.
    const auto remove = veiled.getCloseButtonRect();
    EXPECT_EQ (at (veiled, remove.getX() + 2, remove.getY() + 14), at (sounding, remove.getX() + 2, remove.getY() + 14));
    // The power icon: greyed on the bypassed block, in the accent on the other.
    const auto power = veiled.getBypassButtonRect();
    const auto iconVeiled = at (veiled, power.getX() + 9, power.getY() + 15),
               iconSounding = at (sounding, power.getX() + 9, power.getY() + 15);
    EXPECT_GT (iconSounding.getRed(), iconSounding.getBlue() + 60) << iconSounding.toString();
    EXPECT_LT (std::abs (iconVeiled.getRed() - iconVeiled.getBlue()), 30) << iconVeiled.toString();
    // The meter: +2 dB over a ceiling at -6 dB, red above the mark and green below it.
    const auto m = veiled.getMeterRect();
    const auto meterAt = [&] (DeviceBlock& b, float db) {
        const float f = (db + 42.0f) / 48.0f;
        return at (b, m.getX() + 5, (int) (7.0f + (float) m.getHeight() * (1.0f - f)));
    };
    for (auto* b : { (DeviceBlock*) &veiled, (DeviceBlock*) &sounding })
    {
        const auto red = meterAt (*b, -2.0f), green = meterAt (*b, -20.0f);
        EXPECT_GT (red.getRed(), 180) << red.toString();
        EXPECT_LT (red.getGreen(), 110) << red.toString();
        EXPECT_GT (green.getGreen(), 150) << green.toString();
        EXPECT_LT (green.getRed(), 120) << green.toString();
    }
    // The selected block's outline is its accent; the other keeps the glass border.
    EXPECT_GT (at (sounding, 120, 0).getRed(), at (veiled, 120, 0).getRed() + 40);

    // The same picture as the component paints itself.
    zibrotest::savePng (panel.createComponentSnapshot (panel.getLocalBounds(), true, 3.0f),
                        shotsFolder().getChildFile ("device-blocks-x3.png"));
}

TEST_F (DeviceBlockWindow, TheTitleStripLightsOnlyForATitleCallback)
{
    auto& b = sounding;
    b.setBypassed (false);
    b.selected = false; // the panel's selection handler repaints what it changes
    b.repaint();
    const juce::Point<int> inStrip (20, 85);
    const auto stripPixel = [&] (const juce::Image& shot) { return shot.getPixelAt (b.getX() + 34, b.getY() + 85); };
    const auto remove = b.getCloseButtonRect();
    const auto removeFace = [&] (const juce::Image& shot) {
        return shot.getPixelAt (b.getX() + remove.getX() + 3, b.getY() + remove.getY() + 3);
    };

    const auto away = shootAway ("strip-away");
    ASSERT_TRUE (away.isValid());

    // Hovered with no title callback: the faint wash only. An editor-only
    // strip adds the hand under the pointer, but no light.
    const auto hovered = shootPointingAt (b, inStrip, "strip-hovered");
    ASSERT_TRUE (hovered.isValid());
    const auto plain = stripPixel (hovered);
    EXPECT_LE (std::abs (brightness (plain) - brightness (stripPixel (away))), 24) << "the wash is faint";
    // An owner sets its callbacks when it builds the block, before it paints.
    b.hasEditor = true;
    b.onOpenEditor = [] {};
    b.repaint();
    const auto editorOnlyShot = shootPointingAt (b, inStrip, "strip-editor-only");
    ASSERT_TRUE (editorOnlyShot.isValid());
    b.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), inStrip.toFloat(), {}, 1.0f, 0.0f,
                                   0.0f, 0.0f, 0.0f, &b, &b, juce::Time::getCurrentTime(), inStrip.toFloat(),
                                   juce::Time::getCurrentTime(), 0, false));
    EXPECT_EQ (b.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    const auto editorOnly = stripPixel (editorOnlyShot);
    EXPECT_EQ (editorOnly, plain) << "no light for an editor-only strip";

    b.onTitleClick = [] {};
    b.repaint();
    const auto litShot = shootPointingAt (b, inStrip, "strip-lit");
    ASSERT_TRUE (litShot.isValid());
    const auto lit = stripPixel (litShot);
    EXPECT_GT (brightness (lit), brightness (editorOnly) + 15) << lit.toString() << " " << editorOnly.toString();

    // Moving on inside the block to the remove button: the button lights and
    // the strip goes dark again.
    const auto hot = shootPointingAt (b, remove.getCentre(), "remove-hot");
    ASSERT_TRUE (hot.isValid());
    EXPECT_LE (std::abs (brightness (stripPixel (hot)) - brightness (editorOnly)), 12);
    EXPECT_GT (brightness (removeFace (hot)), brightness (removeFace (away)) + 6)
        << removeFace (hot).toString() << " " << removeFace (away).toString();
}

TEST_F (DeviceBlockWindow, ASteadyMeterStopsRepainting)
{
    movePointer ({ 5, 5 }, [&] { return ! panel.isMouseOver (true); });
    // The level has settled within 0.1 dB of its source in SetUp's ticks.
    // Other windows of a loaded suite can expose this one during any one try.
    int paints = 1 << 30;
    for (int attempt = 0; attempt < 10 && paints > 0; ++attempt)
    {
        zibrotest::waitForQuietPaints (panel, sounding.paints);
        const int before = sounding.paints;
        for (int i = 0; i < 20; ++i)
            sounding.tickMeter();
        settle();
        paints = sounding.paints - before;
    }
    EXPECT_EQ (paints, 0);

    // A source that falls silent: repaints while the level drops.
    sounding.meterSource = [] (float&, float&) { return false; };
    const int before = sounding.paints;
    sounding.tickMeter();
    settle();
    EXPECT_GT (sounding.paints, before);
}
} // namespace
