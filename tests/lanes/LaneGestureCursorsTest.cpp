// The lane tool cursor images, the tooltip of a tempo point drag, and the header menus of the velocity lane
// and automation rows.

#include "LaneGestureRig.h"

#include "ui/ToolCursors.h"

using namespace lanegesturetest;

// Each gesture that changes the project leaves it modified with an autosave
// pending; those that take a snapshot take exactly one, and undo restores.
namespace
{
// Uses the folder named by the environment variable when it is set, otherwise lanes-shots under
// the working directory. The folder is made on each call, so the images can be saved into it on a
// first run.
juce::File shotsFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_LANES_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("lanes-shots");
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (LaneGestures, ToolCursorImagesAndTheTooltipOfATempoPointDrag)
{
    GestureRig r;
    auto& p = r.panel();
    const auto dir = shotsFolder();
    struct Shot
    {
        const juce::Image* image;
        const char* file;
        juce::Point<int> tip; // the hotspot's end of the drawing is opaque
    };
    const auto images = ui::makeToolCursorImages();
    for (const auto& s : { Shot { &images.pen, "cursor-pen.png", { 4, 19 } },
                           Shot { &images.eraser, "cursor-eraser.png", { 12, 15 } },
                           Shot { &images.knife, "cursor-knife.png", { 4, 20 } } })
    {
        // Asserted rather than expected because the corner check below reads column 23, the last
        // one of a 24 pixel wide image.
        ASSERT_EQ (s.image->getWidth(), 24);
        EXPECT_GT (s.image->getPixelAt (s.tip.x, s.tip.y).getAlpha(), 128) << s.file;
        // The far top corner has to stay fully transparent, otherwise the cursor would show as a
        // filled square.
        EXPECT_EQ (s.image->getPixelAt (23, 0).getAlpha(), 0) << s.file;
        // 96 is four times 24, so each cursor pixel becomes a 4 by 4 block. The low resampling
        // quality keeps those blocks sharp instead of blurring them.
        juce::Image big (juce::Image::ARGB, 96, 96, true);
        {
            // The inner scope ends the graphics context before the image is saved, so all drawing
            // has reached the pixels by then.
            juce::Graphics g (big);
            g.fillAll (juce::Colour (0xff404040));
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImage (*s.image, big.getBounds().toFloat());
        }
        zibrotest::savePng (big, dir.getChildFile (s.file));
    }

    // The tempo lane shows in the track-less context; a press adds a point and the drag moves it.
    p.currentTrackId = -1;
    Automation::LaneId tempo;
    tempo.type = 3;
    // Drops the volume row that the rig added, which leaves the tempo lane as row 0 with lane code
    // 1000.
    p.vst3Lanes.clear();
    p.addVST3Lane (tempo);
    // The row list has just changed, so the panel takes its new desired height before any lane
    // position is used.
    p.setSize (600, p.getDesiredHeight());
    const auto row = p.findLaneForCC (MidiCCLanePanel::automationLaneBase + p.findVST3Lane (tempo));
    ASSERT_TRUE (row.isAutomationLane);
    // Lanes are 80 pixels high, so the press 40 down stands for 0.5 and the drag to 20 down gives
    // 1 - 20/80 = 0.75, the value expected in the tooltip.
    r.down ({ r.x (2.0f), row.laneTop + 40 });
    r.drag ({ r.x (3.0f), row.laneTop + 20 });
    ASSERT_TRUE (p.pointTooltip.isVisible());
    EXPECT_EQ (p.pointTooltip.getText(), lanes::formatPointValue (3, 0.75f));
    // The tooltip sits 16 pixels right of the pointer and 28 above it. Beat 3 is at x 180, so its
    // left edge is at 196.
    EXPECT_EQ (p.pointTooltip.getPosition(), juce::Point<int> (r.x (3.0f) + 16, row.laneTop + 20 - 28));
    zibrotest::savePng (p.createComponentSnapshot (p.getLocalBounds()), dir.getChildFile ("tempo-point-drag.png"));
    r.up ({ r.x (3.0f), row.laneTop + 20 });
    EXPECT_FALSE (p.pointTooltip.isVisible());
    const auto& points = r.storeLane (tempo).points;
    ASSERT_EQ (points.size(), 1u);
    EXPECT_NEAR (points[0].beat, 3.0f, 1e-4f);
}

TEST (LaneGestures, HeaderMenusOfTheVelocityLaneAndAutomationRows)
{
    GestureRig r;
    auto& p = r.panel();
    // Writes each item as its id, then * if ticked, then - if disabled, then its text, as in "2*
    // Pan". Separators are left out, so the lists below compare selectable entries and their
    // states.
    const auto texts = [] (const juce::PopupMenu& menu) {
        juce::StringArray out;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (! it.getItem().isSeparator)
                out.add (juce::String (it.getItem().itemID) + (it.getItem().isTicked ? "*" : "")
                         + (it.getItem().isEnabled ? "" : "-") + " " + it.getItem().text);
        return out;
    };
    // The mode counts from 0 and the menu ids from 1: mode 1 ticks item 2, and result 3 below sets
    // mode 2. Id 0 is left free because a popup menu returns it when dismissed.
    p.velocityLaneMode = 1;
    EXPECT_EQ (texts (p.buildVelocityModeMenu()), juce::StringArray ({ "1 Velocity", "2* Pan", "3 Expression" }));
    p.handleVelocityModeMenuResult (3);
    EXPECT_EQ (p.velocityLaneMode, 2);
    p.handleVelocityModeMenuResult (0);
    EXPECT_EQ (p.velocityLaneMode, 2) << "dismissed";

    const int row = p.findVST3Lane (r.volume);
    // Id 3 is absent for a volume row, yet the clip item keeps id 4, so ids do not shift with the
    // entries shown. That item is disabled here, where no time selection has been set.
    EXPECT_EQ (texts (p.buildAutomationLaneMenu (row)),
               juce::StringArray ({ "1 Remove Lane", "2 Clear All Points", "4- Make Automation Clip from Time Selection" }));
    const auto expression = lanestest::laneId (4, r.t0, 2);
    p.addVST3Lane (expression);
    EXPECT_TRUE (texts (p.buildAutomationLaneMenu (p.findVST3Lane (expression))).contains ("3 Clear Inferred Curves"));

    r.storeLane (r.volume).addPoint ({ 1.0f, 0.3f, 0.0f, 0.0f });
    r.storeLane (r.volume).addPoint ({ 2.0f, 0.6f, 0.0f, 0.0f });
    // Counted after the two points are put straight into the store, so the difference below
    // belongs to the menu action alone.
    const auto steps = r.undoSteps();
    p.handleAutomationLaneMenuResult (2, row);
    EXPECT_TRUE (r.rowPoints().empty());
    EXPECT_EQ (r.undoSteps(), steps + 1);
    // Undo brings both points back and takes the depth down to its earlier value, which the later
    // checks against steps rely on.
    lanestest::undo (*r.p);
    EXPECT_EQ (r.rowPoints().size(), 2u);
    p.handleAutomationLaneMenuResult (2, 99); // a stale index does nothing
    EXPECT_EQ (r.undoSteps(), steps);

    lanestest::setEmptyExpressionPhrases (*r.p, 2);
    p.handleAutomationLaneMenuResult (3, p.findVST3Lane (expression));
    EXPECT_TRUE (lanestest::expressionPhraseCount (*r.p) == 0);
    EXPECT_EQ (r.undoSteps(), steps) << "no undo step";

    // The clip item takes its range from this selection, so the new clip has to start at beat 1.
    p.setTimeSelection (true, 1.0f, 3.0f);
    p.handleAutomationLaneMenuResult (4, row);
    ASSERT_EQ (r.clips().size(), 1u);
    EXPECT_FLOAT_EQ (r.clips()[0].startBeat, 1.0f);
}
