// What the lane gestures mark and show: the project and its snapshots, hover cursors and hints, the tool
// cursors and the header menus.

#include "LaneGestureRig.h"

#include "processor/VocalTracks.h"
#include "ui/ToolCursors.h"
#include "vocal/VocalCurveStores.h"

using namespace lanegesturetest;

// Each gesture that changes the project leaves it modified with an autosave
// pending; those that take a snapshot take exactly one, and undo restores.
TEST (LaneGestures, EveryChangingGestureMarksTheProjectAndSnapshotsAsItShould)
{
    struct Case
    {
        const char* name;
        int undoSteps;
        std::function<void (GestureRig&)> seed, run;
        std::function<std::string (GestureRig&)> read; // what undo restores
    };
    const auto ccText = [] (GestureRig& r) {
        std::string s;
        for (const auto& p : r.points (r.t0, 1))
            s += std::to_string (p.beat) + ":" + std::to_string (p.value) + " ";
        return s;
    };
    const auto rowText = [] (GestureRig& r) {
        std::string s;
        for (const auto& p : r.rowPoints())
            s += std::to_string (p.beat) + ":" + std::to_string (p.value) + " ";
        return s;
    };
    const auto clipText = [] (GestureRig& r) {
        std::string s;
        for (const auto& c : r.clips())
            s += std::to_string (c.startBeat) + "+" + std::to_string (c.lengthBeats) + " ";
        return s;
    };
    const auto seedCC = [] (GestureRig& r) { r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 2.0f, 0.5f }, { 3.0f, 0.5f } }); };
    const auto seedRow = [] (GestureRig& r) { r.storeLane (r.volume).addPoint ({ 2.0f, 0.5f, 0.0f, 0.0f }); };
    const auto seedClip = [] (GestureRig& r) {
        r.clips().push_back (ClipRig::laneClip (1, 4.0f, 2.0f, r.volume, { { 0.0f, 0.5f } }));
    };
    const std::vector<Case> cases {
        { "controller stroke", 0, seedCC,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (5.0f), 40 }, { GestureRig::x (6.0f), 20 }); }, ccText },
        { "erase sweep", 0, seedCC,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (1.5f), 40 }, { GestureRig::x (3.5f), 40 }, right); }, ccText },
        { "controller point drag", 1, seedCC,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (2.0f), 40 }, { GestureRig::x (2.5f), 20 }); }, ccText },
        { "automation point drag", 1, seedRow,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (2.0f), 120 }, { GestureRig::x (2.5f), 100 }); }, rowText },
        { "automation point added", 1, seedRow,
          [] (GestureRig& r) { r.click ({ GestureRig::x (6.0f), 100 }); }, rowText },
        { "automation point deleted", 1, seedRow,
          [] (GestureRig& r) { r.click ({ GestureRig::x (2.0f), 120 }, right); }, rowText },
        { "clip move", 1, seedClip,
          [] (GestureRig& r) { r.gesture ({ GestureRig::x (5.0f), 120 }, { GestureRig::x (7.0f), 120 }); }, clipText },
        { "clip drawn", 1, {},
          [] (GestureRig& r) {
              r.panel().setTool (MidiCCLanePanel::Pen);
              r.gesture ({ GestureRig::x (2.0f), 120 }, { GestureRig::x (6.0f), 120 });
          },
          clipText },
        { "pen point", 1, seedCC,
          [] (GestureRig& r) {
              r.panel().setTool (MidiCCLanePanel::Pen);
              r.click ({ GestureRig::x (5.0f), 40 });
          },
          ccText },
        { "clip erased", 1, seedClip,
          [] (GestureRig& r) {
              r.panel().setTool (MidiCCLanePanel::Eraser);
              r.click ({ GestureRig::x (5.0f), 120 });
          },
          clipText },
    };
    for (const auto& c : cases)
    {
        GestureRig r;
        if (c.seed)
            c.seed (r);
        lanestest::flushAutosaveIfPending (*r.p);
        lanestest::clearProjectModified (*r.p);
        const auto before = c.read (r);
        const auto steps = r.undoSteps();
        c.run (r);
        EXPECT_NE (c.read (r), before) << c.name << ": nothing changed";
        EXPECT_TRUE (lanestest::projectModified (*r.p)) << c.name;
        EXPECT_TRUE (lanestest::autosavePending (*r.p)) << c.name;
        EXPECT_EQ (r.undoSteps(), steps + (std::size_t) c.undoSteps) << c.name;
        EXPECT_TRUE (r.idle()) << c.name;
        if (c.undoSteps == 1)
        {
            lanestest::undo (*r.p);
            EXPECT_EQ (c.read (r), before) << c.name << ": undo";
        }
    }
}

TEST (LaneGestures, HoverShowsTheCursorAndHintOfToolAndClipPart)
{
    GestureRig r;
    auto& p = r.panel();
    juce::String hint = "unset";
    p.onHoverHint = [&] (const juce::String& text) { hint = text; };
    r.clips().push_back (ClipRig::laneClip (1, 4.0f, 4.0f, r.volume, { { 0.0f, 0.5f } }));
    auto& clip = r.clips()[0];
    clip.loopCount = 2;
    clip.loopLengthBeats = 2.0f;

    struct ToolCase
    {
        MidiCCLanePanel::Tool tool;
        juce::String hint;
    };
    for (const auto& c : { ToolCase { MidiCCLanePanel::Pointer, {} },
                           ToolCase { MidiCCLanePanel::TimeSelect, "Drag automation lanes to make a time selection" },
                           ToolCase { MidiCCLanePanel::Pen,
                                      "Draw automation, or drag empty lane space to create an automation clip" },
                           ToolCase { MidiCCLanePanel::Eraser, "Click automation points or clips to delete them" },
                           ToolCase { MidiCCLanePanel::Knife, "Click automation clips to split them" } })
    {
        p.setTool (c.tool);
        r.hover ({ r.x (1.0f), 40 });
        EXPECT_EQ (hint, c.hint) << (int) c.tool;
        EXPECT_TRUE (p.getMouseCursor() == p.getCursorForTool (c.tool)) << (int) c.tool;
    }
    EXPECT_TRUE (p.getCursorForTool (MidiCCLanePanel::Pointer) == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_TRUE (p.getCursorForTool (MidiCCLanePanel::TimeSelect) == juce::MouseCursor (juce::MouseCursor::IBeamCursor));
    EXPECT_TRUE (p.getCursorForTool (9) == juce::MouseCursor (juce::MouseCursor::NormalCursor));

    struct PartCase
    {
        float beat;
        juce::MouseCursor::StandardCursorType cursor;
        juce::String hint;
    };
    p.setTool (MidiCCLanePanel::Pen);
    for (const auto& c : { PartCase { 5.0f, juce::MouseCursor::DraggingHandCursor,
                                      "Drag automation clip body to move it; right-click for clip options" },
                           PartCase { 6.0f, juce::MouseCursor::LeftRightResizeCursor,
                                      "Drag dashed automation boundary to set loop length" },
                           PartCase { 4.0f, juce::MouseCursor::LeftRightResizeCursor,
                                      "Drag automation clip edge to resize; Ctrl+right edge enables looping" },
                           PartCase { 8.0f, juce::MouseCursor::LeftRightResizeCursor,
                                      "Drag automation clip edge to resize; Ctrl+right edge enables looping" } })
    {
        r.hover ({ r.x (c.beat), 120 });
        EXPECT_EQ (hint, c.hint) << c.beat;
        EXPECT_TRUE (p.getMouseCursor() == juce::MouseCursor (c.cursor)) << c.beat;
    }
    r.hover ({ 30, 120 }); // the header
    EXPECT_EQ (hint, juce::String());
    EXPECT_TRUE (p.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    r.hover ({ r.x (5.0f), 120 });
    r.exit();
    EXPECT_EQ (hint, juce::String());
}

namespace
{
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
        ASSERT_EQ (s.image->getWidth(), 24);
        EXPECT_GT (s.image->getPixelAt (s.tip.x, s.tip.y).getAlpha(), 128) << s.file;
        EXPECT_EQ (s.image->getPixelAt (23, 0).getAlpha(), 0) << s.file;
        juce::Image big (juce::Image::ARGB, 96, 96, true);
        {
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
    p.vst3Lanes.clear();
    p.addVST3Lane (tempo);
    p.setSize (600, p.getDesiredHeight());
    const auto row = p.findLaneForCC (MidiCCLanePanel::automationLaneBase + p.findVST3Lane (tempo));
    ASSERT_TRUE (row.isAutomationLane);
    r.down ({ r.x (2.0f), row.laneTop + 40 });
    r.drag ({ r.x (3.0f), row.laneTop + 20 });
    ASSERT_TRUE (p.pointTooltip.isVisible());
    EXPECT_EQ (p.pointTooltip.getText(), lanes::formatPointValue (3, 0.75f));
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
    const auto texts = [] (const juce::PopupMenu& menu) {
        juce::StringArray out;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (! it.getItem().isSeparator)
                out.add (juce::String (it.getItem().itemID) + (it.getItem().isTicked ? "*" : "")
                         + (it.getItem().isEnabled ? "" : "-") + " " + it.getItem().text);
        return out;
    };
    p.velocityLaneMode = 1;
    EXPECT_EQ (texts (p.buildVelocityModeMenu()), juce::StringArray ({ "1 Velocity", "2* Pan", "3 Expression" }));
    p.handleVelocityModeMenuResult (3);
    EXPECT_EQ (p.velocityLaneMode, 2);
    p.handleVelocityModeMenuResult (0);
    EXPECT_EQ (p.velocityLaneMode, 2) << "dismissed";

    const int row = p.findVST3Lane (r.volume);
    EXPECT_EQ (texts (p.buildAutomationLaneMenu (row)),
               juce::StringArray ({ "1 Remove Lane", "2 Clear All Points", "4- Make Automation Clip from Time Selection" }));
    const auto expression = lanestest::laneId (4, r.t0, 2);
    p.addVST3Lane (expression);
    EXPECT_TRUE (texts (p.buildAutomationLaneMenu (p.findVST3Lane (expression))).contains ("3 Clear Inferred Curves"));

    r.storeLane (r.volume).addPoint ({ 1.0f, 0.3f, 0.0f, 0.0f });
    r.storeLane (r.volume).addPoint ({ 2.0f, 0.6f, 0.0f, 0.0f });
    const auto steps = r.undoSteps();
    p.handleAutomationLaneMenuResult (2, row);
    EXPECT_TRUE (r.rowPoints().empty());
    EXPECT_EQ (r.undoSteps(), steps + 1);
    lanestest::undo (*r.p);
    EXPECT_EQ (r.rowPoints().size(), 2u);
    p.handleAutomationLaneMenuResult (2, 99); // a stale index does nothing
    EXPECT_EQ (r.undoSteps(), steps);

    auto& curves = r.p->getVocalTracks().getExpressionCurveStore();
    curves.setPhrases ({ {}, {} });
    p.handleAutomationLaneMenuResult (3, p.findVST3Lane (expression));
    EXPECT_TRUE (curves.copyPhrases().empty());
    EXPECT_EQ (r.undoSteps(), steps) << "no undo step";

    p.setTimeSelection (true, 1.0f, 3.0f);
    p.handleAutomationLaneMenuResult (4, row);
    ASSERT_EQ (r.clips().size(), 1u);
    EXPECT_FLOAT_EQ (r.clips()[0].startBeat, 1.0f);
}
