// The arranger's edits on a real processor, driven by synthesized keys and
// mouse events: the selection and its callback, the keys, the inline rename,
// the gestures by press kind, drawn clips and the time-selection duplicate,
// each counted in undo steps.

#include "ArrangerEditRig.h"

using namespace arrangeredittest;

namespace
{
TEST (ArrangerSelection, RemovalPicksTheLastRemainingEntryAndReAddingMakesItPrimaryAgain)
{
    EditRig r;
    const int t0 = r.trackId (0), t1 = r.trackId (1);
    r.view->addToSelection (t0, 1);
    // Adding fires the callback too, so the list is emptied to leave only what the removal
    // reports.
    r.selectedTracks.clear();
    r.view->removeFromSelection (t0, 1);
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.view->primaryClipId, -1);
    EXPECT_EQ (r.view->primaryTrackId, -1);
    EXPECT_TRUE (r.selectedTracks.empty()) << "removing the only clip fires nothing";

    r.view->addToSelection (t0, 1);
    r.view->addToSelection (t1, 2);
    // No clip 7 exists in the rig: the selection stores track and clip ids without looking them
    // up. Taking 7 out again leaves clips 1 and 2 in that order, so clip 2 becomes primary and its
    // track t1 is reported.
    r.view->addToSelection (t0, 7);
    r.selectedTracks.clear();
    r.view->removeFromSelection (t0, 7);
    EXPECT_EQ (r.view->primaryClipId, 2);
    EXPECT_EQ (r.selectedTracks, std::vector<int> { t1 });

    // Clip 1 is already selected, so the entry count stays at 2, but it takes over as primary from
    // clip 2.
    r.view->addToSelection (t0, 1);
    EXPECT_EQ (r.view->selection.size(), 2u) << "no duplicate entry";
    EXPECT_EQ (r.view->primaryClipId, 1);
    EXPECT_EQ (r.selectedTracks.back(), t0) << "re-adding fires again";
}

// --- keys ---

TEST (ArrangerKeys, ToolKeysDeleteAndTheThreeDuplicateForms)
{
    EditRig r;
    EXPECT_TRUE (r.key ('3'));
    // A second press of the same number keeps the pen; tool keys select and do not toggle.
    EXPECT_TRUE (r.key ('3'));
    EXPECT_EQ (r.view->tool, ArrangerViewComponent::pen);
    EXPECT_TRUE (r.key ('5'));
    EXPECT_EQ (r.view->tool, ArrangerViewComponent::knife);
    EXPECT_TRUE (r.key ('1'));
    // An unused key must return false, because JUCE then offers it to the parent components.
    EXPECT_FALSE (r.key ('Q'));

    EXPECT_TRUE (r.key (juce::KeyPress::deleteKey)) << "used with nothing selected";
    EXPECT_EQ (r.clipCount(), 2);
    EXPECT_EQ (r.undoSteps(), 0u);

    const int forms[] = { 0, ctrl, shift };
    int expected = 2;
    for (int mods : forms)
    {
        // Each form starts from clip 1 alone, so each one adds exactly one clip (3, 4, 5 in all)
        // and one undo step.
        r.view->clearSelection();
        r.view->addToSelection (r.trackId (0), 1);
        EXPECT_TRUE (r.key ('D', mods));
        EXPECT_EQ (r.clipCount(), ++expected) << "modifiers " << mods;
        EXPECT_EQ (r.view->selection.size(), 1u) << "the clip form leaves the selection";
    }
    EXPECT_EQ (r.undoSteps(), 3u);

    // Clip 1 is still selected from the last round, so Backspace deletes two clips: three steps
    // from duplicating plus two make five.
    r.view->addToSelection (r.trackId (1), 2);
    EXPECT_TRUE (r.key (juce::KeyPress::backspaceKey));
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.clip (1), nullptr);
    EXPECT_EQ (r.clip (2), nullptr);
    EXPECT_EQ (r.undoSteps(), 5u) << "one step per deleted clip";
}

// Each refused tap fails just one of the three conditions while the other two hold, so every
// refusal tests its own guard.
TEST (ArrangerKeys, TapsNeedTheModePlayingAndASelectionAndArmedNumbersCutAtTheSnappedPlayhead)
{
    EditRig r;
    Sonvale::MediaClipOperations ops;
    r.view->mediaOperations = &ops;
    auto& transport = r.p->getTransport();

    ops.beatTapMode = true;
    r.view->addToSelection (r.trackId (0), 1);
    EXPECT_FALSE (r.key ('X')) << "not playing";
    transport.setPreviewPlaying (true);
    r.view->clearSelection();
    EXPECT_FALSE (r.key ('Z')) << "nothing selected";
    r.view->addToSelection (r.trackId (1), 2);
    ops.beatTapMode = false;
    EXPECT_FALSE (r.key ('X')) << "mode off";
    ops.beatTapMode = true;
    EXPECT_TRUE (r.key ('X'));
    ASSERT_EQ (ops.calls.size(), 1u);
    // The tap is handed over with the track and clip ids of the selected clip.
    EXPECT_EQ (ops.calls[0], "tap " + juce::String (r.trackId (1)) + " 2");

    ops.calls.clear();
    ops.multicamArmed = true;
    r.view->tool = ArrangerViewComponent::pointer;
    // On the half-beat grid 3.3 rounds to 3.5, the beat the cut below must carry. Numbers normally
    // choose tools, but while armed they cut instead, and the sync call has to follow the cut.
    transport.setPreviewPlayheadBeat (3.3);
    EXPECT_TRUE (r.key ('2'));
    EXPECT_EQ (r.view->tool, ArrangerViewComponent::pointer) << "the tool is kept";
    ASSERT_EQ (ops.calls.size(), 2u);
    EXPECT_EQ (ops.calls[0], "cut 1 3.5");
    EXPECT_EQ (ops.calls[1], "sync ");
    transport.setPreviewPlaying (false);
}

// --- rename ---

TEST (ArrangerRename, EscapeKeepsReturnTrimsFocusLossCommitsEmptyIsAllowed)
{
    EditRig r;
    const int t0 = r.trackId (0);
    auto& field = r.view->clipNameEditor;

    r.view->beginClipRename (t0, 1);
    ASSERT_TRUE (field.isVisible());
    EXPECT_EQ (field.getText(), "Lead");
    // Clip 1 covers x 108 to 324 and rows 3 to 45 of its lane. The field sits inside that by 4 px
    // at the sides and 2 px above and below: 108 + 4 = 112 and 216 - 8 = 208 across, 3 + 2 = 5 and
    // 42 - 4 = 38 down.
    EXPECT_EQ (field.getBounds(), juce::Rectangle<int> (112, 5, 208, 38));
    field.setText ("Other");
    r.view->cancelClipRename();
    EXPECT_FALSE (field.isVisible());
    EXPECT_EQ (r.clip (1)->name, "Lead");
    EXPECT_EQ (r.undoSteps(), 0u);

    struct Case
    {
        const char* typed;
        bool byFocusLoss;
        const char* stored;
    };
    const Case cases[] = { { "  Hook  ", false, "Hook" }, { "Verse", true, "Verse" }, { "   ", false, "" } };
    std::size_t steps = 0;
    for (const auto& c : cases)
    {
        r.view->beginClipRename (t0, 1);
        field.setText (c.typed);
        // The editor's callbacks are called by hand, so the test does not depend on a window
        // holding real keyboard focus.
        if (c.byFocusLoss)
            field.onFocusLost();
        else
            field.onReturnKey();
        EXPECT_FALSE (field.isVisible());
        EXPECT_EQ (r.clip (1)->name, juce::String (c.stored)) << c.typed;
        EXPECT_EQ (r.undoSteps(), ++steps);
        // Hiding a focused editor makes it lose focus, so a commit by Return can be followed by
        // this callback; it must not add another undo step.
        field.onFocusLost(); // hidden: no second commit
        EXPECT_EQ (r.undoSteps(), steps);
    }

    r.view->beginClipRename (t0, 1);
    r.p->getClipEditing().deleteClip (t0, 1);
    // The deletion is an undo step of its own, so the count is read again before the rename is
    // tried.
    steps = r.undoSteps();
    field.onReturnKey();
    EXPECT_EQ (r.undoSteps(), steps) << "a deleted clip is not renamed";
    r.view->beginClipRename (t0, 99);
    EXPECT_FALSE (field.isVisible());
}
} // namespace
