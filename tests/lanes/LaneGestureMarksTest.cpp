// What the lane gestures mark and show: the project and its snapshots, and the hover cursors and hints.

#include "LaneGestureRig.h"

using namespace lanegesturetest;

// Each gesture that changes the project leaves it modified with an autosave
// pending; those that take a snapshot take exactly one, and undo restores.
TEST (LaneGestures, EveryChangingGestureMarksTheProjectAndSnapshotsAsItShould)
{
    struct Case
    {
        const char* name;
        // Steps the gesture adds to the undo history: 0 or 1. The value also decides whether the
        // loop below tries an undo.
        int undoSteps;
        std::function<void (GestureRig&)> seed, run;
        std::function<std::string (GestureRig&)> read; // what undo restores
    };
    // Turns the controller points into text so that one string comparison covers their number,
    // order, beats and values. std::to_string writes six decimals, so smaller differences go
    // unnoticed.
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
    // Records start and length alone, as in "4.000000+2.000000 ". A change to the points inside a
    // clip would not show up in this text.
    const auto clipText = [] (GestureRig& r) {
        std::string s;
        for (const auto& c : r.clips())
            s += std::to_string (c.startBeat) + "+" + std::to_string (c.lengthBeats) + " ";
        return s;
    };
    // Value 0.5 lies at y 40 in the controller lane, so a press at beat 2 and y 40 lands on a
    // point, while the same height at beat 5 is free for a stroke.
    const auto seedCC = [] (GestureRig& r) { r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 2.0f, 0.5f }, { 3.0f, 0.5f } }); };
    // Value 0.5 on the row is 80 + 40 = y 120, the height at which the row gestures press.
    const auto seedRow = [] (GestureRig& r) { r.storeLane (r.volume).addPoint ({ 2.0f, 0.5f, 0.0f, 0.0f }); };
    // The clip covers beats 4 to 6, so a press at beat 5 hits the middle of its body, well away
    // from both edges.
    const auto seedClip = [] (GestureRig& r) {
        r.clips().push_back (ClipRig::laneClip (1, 4.0f, 2.0f, r.volume, { { 0.0f, 0.5f } }));
    };
    // The y of each press picks the lane: 40 is in the controller lane, 100 and 120 are in the
    // volume row. The freehand stroke and the erase sweep take no snapshot; the other cases take
    // one.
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
              // The drag from beat 2 to beat 6 is 160 pixels wide, so the pen makes a clip and not
              // a point. With no seed, the text before the gesture is empty, and undo has to bring
              // it back to that.
              r.panel().setTool (MidiCCLanePanel::Pen);
              r.gesture ({ GestureRig::x (2.0f), 120 }, { GestureRig::x (6.0f), 120 });
          },
          clipText },
        { "pen point", 1, seedCC,
          [] (GestureRig& r) {
              // Press and release share one position, which makes the pen set a single point.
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
        // A new rig for each case keeps the undo history, tool and selection of one gesture out of
        // the next.
        GestureRig r;
        // The drawn clip case has an empty seed, and calling an empty std::function throws.
        if (c.seed)
            c.seed (r);
        // Seeding may itself mark the project or queue an autosave. Both are cleared first, so the
        // marks checked after the run can come from nothing but the gesture.
        lanestest::flushAutosaveIfPending (*r.p);
        lanestest::clearProjectModified (*r.p);
        const auto before = c.read (r);
        const auto steps = r.undoSteps();
        c.run (r);
        // Catches a gesture that missed its target, for example after a change to the layout,
        // before the marks are looked at.
        EXPECT_NE (c.read (r), before) << c.name << ": nothing changed";
        EXPECT_TRUE (lanestest::projectModified (*r.p)) << c.name;
        EXPECT_TRUE (lanestest::autosavePending (*r.p)) << c.name;
        EXPECT_EQ (r.undoSteps(), steps + (std::size_t) c.undoSteps) << c.name;
        EXPECT_TRUE (r.idle()) << c.name;
        // A case without a snapshot has no step of its own, so an undo there could not bring back
        // its earlier text.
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
    // The pointer tool's hint is an empty string. Starting from "unset" tells a callback that
    // delivered an empty hint from one that was not called.
    juce::String hint = "unset";
    p.onHoverHint = [&] (const juce::String& text) { hint = text; };
    r.clips().push_back (ClipRig::laneClip (1, 4.0f, 4.0f, r.volume, { { 0.0f, 0.5f } }));
    auto& clip = r.clips()[0];
    // Two loops of 2 beats fill the clip from beat 4 to beat 8 and put the dashed loop boundary at
    // 4 + 2 = beat 6.
    clip.loopCount = 2;
    clip.loopLengthBeats = 2.0f;

    struct ToolCase
    {
        MidiCCLanePanel::Tool tool;
        juce::String hint;
    };
    // Beat 1 at y 40 is in the controller lane with no clip under it, so the tool alone decides
    // the cursor and hint.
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
    // A number outside the tools falls back to the normal cursor.
    EXPECT_TRUE (p.getCursorForTool (9) == juce::MouseCursor (juce::MouseCursor::NormalCursor));

    struct PartCase
    {
        float beat;
        juce::MouseCursor::StandardCursorType cursor;
        juce::String hint;
    };
    // With the pen active, the clip parts below must override the pen's own cursor and hint.
    p.setTool (MidiCCLanePanel::Pen);
    // Beat 5 is the clip body, 6 the loop boundary, and 4 and 8 its two edges. A hover exactly at
    // the end, beat 8, still counts as the clip's edge.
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
    // x 30 is left of the lane body, which starts at 60, so neither the pen nor the clip applies
    // any more.
    r.hover ({ 30, 120 }); // the header
    EXPECT_EQ (hint, juce::String());
    EXPECT_TRUE (p.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // Sets a clip hint again first, as the header has just cleared it; without this the check
    // after the exit would prove nothing.
    r.hover ({ r.x (5.0f), 120 });
    r.exit();
    EXPECT_EQ (hint, juce::String());
}
