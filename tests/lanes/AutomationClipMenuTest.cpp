// The automation clip menu through its result handler, the rename dialog's
// answer, and the toolbar transforms on the selected clips.

#include "AutomationClipTestRig.h"


using lanestest::ClipRig;

namespace
{
// The enabled state and tick of a menu item by result number, searching sub-menus.
bool findItem (const juce::PopupMenu& menu, int id, bool& enabled, bool& ticked)
{
    // The second argument makes the iterator go into sub-menus, and next() has to succeed before
    // getItem() may be read.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
        {
            // The outputs are written only on a match, so callers check the returned value before
            // they read them.
            enabled = it.getItem().isEnabled;
            ticked = it.getItem().isTicked;
            return true;
        }
    return false;
}
} // namespace

// Results 10, 11 and 12 set the loop count to 1, 2 and 4; 20 takes the loop window from the time
// selection and 21 clears it; 1 duplicates the clip and 5 deletes it.
TEST (AutomationClipMenu, LoopCountAndRegionItems)
{
    ClipRig r;
    auto& p = r.panel();
    auto clip = ClipRig::ccClip (1, 3.0f, 6.0f, 7, { { 0.0f, 10 }, { 5.0f, 90 } });
    clip.loopCount = 4;
    clip.loopStartBeat = 1.0f;
    clip.loopLengthBeats = 2.0f;
    r.clips().push_back (clip);
    auto& c = r.clips()[0];

    bool enabled = false, ticked = false;
    ASSERT_TRUE (findItem (p.buildAutomationClipContextMenu (1), 12, enabled, ticked));
    EXPECT_TRUE (ticked);
    // A controller clip is addressed by its id and controller with no lane. For a lane clip the
    // controller is -1 and the lane is passed instead.
    p.handleAutomationClipMenuResult (11, 1, 7, nullptr);
    EXPECT_EQ (c.loopCount, 2);
    EXPECT_FLOAT_EQ (c.loopLengthBeats, 2.0f);
    p.handleAutomationClipMenuResult (10, 1, 7, nullptr);
    EXPECT_EQ (c.loopCount, 1);
    EXPECT_FLOAT_EQ (c.loopStartBeat, 1.0f) << "1x keeps the window";
    lanestest::undo (*r.p);
    EXPECT_EQ (c.loopCount, 2) << "one undo step";

    ASSERT_TRUE (findItem (p.buildAutomationClipContextMenu (1), 20, enabled, ticked));
    EXPECT_FALSE (enabled) << "no time selection";
    // The selection's ends may come in either order. It covers 2..6 and the clip starts at 3, so
    // the overlap is 3..6: local start 0 and length 3.
    p.setTimeSelection (true, 6.0f, 2.0f);
    ASSERT_TRUE (findItem (p.buildAutomationClipContextMenu (1), 20, enabled, ticked));
    EXPECT_TRUE (enabled);
    p.handleAutomationClipMenuResult (20, 1, 7, nullptr);
    EXPECT_FLOAT_EQ (c.loopStartBeat, 0.0f);
    EXPECT_FLOAT_EQ (c.loopLengthBeats, 3.0f);
    // The window alone does not repeat anything, so the count must be at least two once a region
    // is set.
    EXPECT_GE (c.loopCount, 2);

    p.handleAutomationClipMenuResult (21, 1, 7, nullptr);
    EXPECT_FLOAT_EQ (c.loopLengthBeats, 0.0f);
    ASSERT_TRUE (findItem (p.buildAutomationClipContextMenu (1), 21, enabled, ticked));
    // The item to clear the window depends on the window's length, not on the loop count, which
    // stays as it was.
    EXPECT_FALSE (enabled) << "loop length 0, loop count 2";
    EXPECT_GE (c.loopCount, 2);

    // The menu can still be built for an id that no clip has; no loop count is ticked then.
    ASSERT_TRUE (findItem (p.buildAutomationClipContextMenu (42), 11, enabled, ticked));
    EXPECT_FALSE (ticked);
    p.handleAutomationClipMenuResult (12, 42, 7, nullptr); // a vanished clip: nothing
    p.handleAutomationClipMenuResult (0, 1, 7, nullptr);   // dismissed: nothing

    // The duplicate lengthens the list and may move its clips, so c is not used from here on.
    p.handleAutomationClipMenuResult (1, 1, 7, nullptr);
    EXPECT_EQ (r.clips().size(), 2u);
    p.handleAutomationClipMenuResult (5, r.clips()[1].id, 7, nullptr);
    EXPECT_EQ (r.clips().size(), 1u);
    lanestest::undo (*r.p);
    EXPECT_EQ (r.clips().size(), 2u) << "delete is one undo step";
}

// The first argument is the dialog's result: 1 accepts the text and 0 leaves the name alone. White
// space is trimmed at both ends, the line break included.
TEST (AutomationClipMenu, RenameTrimsAndIgnoresADeletedClip)
{
    ClipRig r;
    r.clips().push_back (ClipRig::ccClip (1, 0.0f, 2.0f, 7, { { 0.0f, 10 } }, "Old"));
    r.panel().applyAutomationClipRename (1, 1, "  Swell \n");
    EXPECT_EQ (r.clips()[0].name, "Swell");
    r.panel().applyAutomationClipRename (0, 1, "Cancelled");
    EXPECT_EQ (r.clips()[0].name, "Swell");
    r.panel().deleteAutomationClip (1);
    r.panel().applyAutomationClipRename (1, 1, "Gone"); // deleted while the dialog was open
    EXPECT_TRUE (r.clips().empty());
}

// Transform 0 snaps the start to the grid, 1 doubles the loop count, 2 halves and 3 reverses. The
// result tells whether a clip changed.
TEST (AutomationClipMenu, TransformsOnTheSelection)
{
    ClipRig r;
    auto& p = r.panel();
    r.clips().push_back (ClipRig::ccClip (1, 0.0f, 8.0f, 7, { { 0.0f, 10 }, { 1.0f, 20 }, { 3.0f, 30 }, { 6.0f, 40 } }));
    r.clips()[0].ccAutomation.push_back ({ 10, 2.0f, 50 });
    auto& c = r.clips()[0];
    p.setSingleAutomationClipSelection (1, 7);

    // Eight doublings take the count from 1 to 256, which is the upper limit.
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE (p.applySelectedAutomationClipTransformById (1));
    EXPECT_EQ (c.loopCount, 256);
    EXPECT_FALSE (p.applySelectedAutomationClipTransformById (1)) << "256 stays";
    c.loopCount = 2;
    // Halving works on the loop count first. Only at a single pass does it shorten the clip, here
    // from 8 beats to 4.
    EXPECT_TRUE (p.applySelectedAutomationClipTransformById (2));
    EXPECT_EQ (c.loopCount, 1);
    EXPECT_FLOAT_EQ (c.lengthBeats, 8.0f);
    EXPECT_TRUE (p.applySelectedAutomationClipTransformById (2));
    EXPECT_FLOAT_EQ (c.lengthBeats, 4.0f);
    // Controller 7 keeps its events at 0, 1 and 3, and controller 10 keeps the one at 2.
    EXPECT_EQ (c.ccAutomation.size(), 4u) << "the event at 6 went";
    EXPECT_FALSE (p.applySelectedAutomationClipTransformById (4));

    // Reverse moves only the target's controller: 0, 1, 3 -> 4 - 0.0001, 3, 1.
    ASSERT_TRUE (p.applySelectedAutomationClipTransformById (3));
    std::vector<float> beats;
    for (const auto& e : c.ccAutomation)
        if (e.cc == 7)
            beats.push_back (e.beat);
    ASSERT_EQ (beats.size(), 3u);
    EXPECT_FLOAT_EQ (beats[0], 1.0f);
    EXPECT_FLOAT_EQ (beats[1], 3.0f);
    // The event at 0 would land exactly on the end at beat 4, so it is held 0.0001 beats inside
    // the clip.
    EXPECT_NEAR (beats[2], 4.0f - 0.0001f, 1e-6f);
    EXPECT_EQ (c.ccAutomation.back().cc, 10) << "sorted by controller";
    EXPECT_FLOAT_EQ (c.ccAutomation.back().beat, 2.0f) << "controller 10 stays";

    // The anchor alone is a target; a clip under two keys doubles once.
    p.selectedAutomationClips.clear();
    p.automationClipAnchorId = 1;
    p.automationClipAnchorCC = 7;
    c.loopCount = 1;
    EXPECT_TRUE (p.applySelectedAutomationClipTransformById (1));
    EXPECT_EQ (c.loopCount, 2);
    p.setSingleAutomationClipSelection (1, 7);
    // The same clip is now selected under controllers 7 and 10. Going over keys instead of clips
    // would take the count from 2 to 8, not 4.
    p.toggleAutomationClipSelection (1, 10);
    EXPECT_TRUE (p.applySelectedAutomationClipTransformById (1));
    EXPECT_EQ (c.loopCount, 4);
    lanestest::undo (*r.p);
    EXPECT_EQ (c.loopCount, 2) << "one undo step for both keys";

    // Quantize moves the start onto the grid, once.
    c.startBeat = 1.03f;
    // The expected start comes from the panel's own snapping, limited to beat 0, so the test does
    // not depend on the grid setting.
    const float snapped = std::max (p.snapBeat (1.03f), 0.0f);
    // A move of less than 0.0001 beats counts as no change.
    EXPECT_EQ (p.applySelectedAutomationClipTransformById (0), std::abs (snapped - 1.03f) >= 0.0001f);
    EXPECT_FLOAT_EQ (c.startBeat, snapped);
    // Since an anchor alone counts as a target, clearing the selection has to drop the anchor too.
    p.clearAutomationClipSelection();
    EXPECT_FALSE (p.applySelectedAutomationClipTransformById (1)) << "no target";
}

// Consolidation and dissolution from the menu are each one undo step that
// gives back the lane and the clips; a refused one still takes its step.
TEST (AutomationClipMenu, MenuEditsAreOneUndoStepEach)
{
    ClipRig r;
    auto& p = r.panel();
    const auto pan = lanestest::laneId (1, r.t0);
    // This point lies outside both clips, so it shows whether undo restores the lane to exactly
    // what it was.
    r.storeLane (pan).points = { { 8.0f, 0.5f } };
    r.clips().push_back (ClipRig::laneClip (1, 0.0f, 2.0f, pan, { { 0.0f, 0.2f }, { 1.0f, 0.8f } }));
    r.clips().push_back (ClipRig::laneClip (2, 2.0f, 2.0f, pan, { { 0.0f, 0.4f } }));
    // Result 3 consolidates and 4 dissolves. The lane is passed by address and the controller is
    // -1.
    p.handleAutomationClipMenuResult (3, 1, -1, &pan);
    ASSERT_EQ (r.clips().size(), 1u);
    // The id is read from the list, because the merged clip stands in for both sources.
    p.handleAutomationClipMenuResult (4, r.clips()[0].id, -1, &pan);
    EXPECT_TRUE (r.clips().empty());
    EXPECT_GT (r.storeLane (pan).points.size(), 1u);
    // Undo goes backwards: the dissolution is taken back first, then the consolidation.
    lanestest::undo (*r.p);
    EXPECT_EQ (r.clips().size(), 1u) << "the merged clip is back";
    EXPECT_EQ (r.storeLane (pan).points.size(), 1u) << "and the lane as it was";
    lanestest::undo (*r.p);
    EXPECT_EQ (r.clips().size(), 2u);
}
