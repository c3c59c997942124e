// The arranger's clip actions from the toolbar: double, halve, reverse and
// quantize with one undo step or none, split at the playhead and
// consolidate, and the trim mode switch.

#include "EditorClipRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "model/Clip.h"

namespace
{
using namespace editortest;

TEST (EditorArrangerClipActions, DoubleHalveReverseAndQuantizeTakeOneUndoStepOrNone)
{
    EDITOR_NEEDS_DISPLAY();
    ClipRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();

    // Double: 20 passes become 32, and at 32 nothing changes, with no undo step.
    const int looped = r.addClip (track, 0.0f, 2.0f, 20);
    r.select ({ { track, looped } });
    auto undo = undoCount (r.p());
    EXPECT_TRUE (e.applyArrangerClipTransformById (1));
    EXPECT_EQ (r.clip (track, looped).loopCount, 32);
    EXPECT_EQ (undoCount (r.p()), undo + 1);
    EXPECT_TRUE (e.applyArrangerClipTransformById (1)) << "handled even without a change";
    EXPECT_EQ (r.clip (track, looped).loopCount, 32);
    EXPECT_EQ (undoCount (r.p()), undo + 1);

    // Halve: an even count halves; an odd one is trimmed to half its total length (3 x 4 = 12 -> 6).
    const int four = r.addClip (track, 100.0f, 1.0f, 4);
    const int three = r.addClip (track, 200.0f, 4.0f, 3);
    r.select ({ { track, four }, { track, three }, { track, 999 } });
    undo = undoCount (r.p());
    EXPECT_TRUE (e.applyArrangerClipTransformById (2));
    EXPECT_EQ (r.clip (track, four).loopCount, 2);
    EXPECT_FLOAT_EQ (r.clip (track, three).startBeat, 200.0f);
    EXPECT_FLOAT_EQ (r.clip (track, three).lengthBeats * (float) std::max (1, (int) r.clip (track, three).loopCount), 6.0f);
    EXPECT_EQ (undoCount (r.p()), undo + 1) << "one step for the whole selection; a missing clip is skipped";

    // Reverse mirrors the clips in their span: 0-4 and 8-10 become 6-10 and 0-2.
    const int a = r.addClip (track, 300.0f, 4.0f), b = r.addClip (track, 308.0f, 2.0f);
    r.select ({ { track, a }, { track, b } });
    EXPECT_TRUE (e.applyArrangerClipTransformById (3));
    EXPECT_FLOAT_EQ (r.clip (track, a).startBeat, 306.0f);
    EXPECT_FLOAT_EQ (r.clip (track, b).startBeat, 300.0f);
    // One clip: handled, nothing moves, no step.
    r.select ({ { track, a } });
    undo = undoCount (r.p());
    EXPECT_TRUE (e.applyArrangerClipTransformById (3));
    EXPECT_FLOAT_EQ (r.clip (track, a).startBeat, 306.0f);
    EXPECT_EQ (undoCount (r.p()), undo);

    // Quantize snaps the start with the arranger's grid; an empty selection and other ids are not handled.
    e.arrangerView.snapDivision = 1;
    const int off = r.addClip (track, 401.13f, 2.0f);
    r.select ({ { track, off } });
    EXPECT_TRUE (e.applyArrangerClipTransformById (0));
    EXPECT_FLOAT_EQ (r.clip (track, off).startBeat, e.arrangerView.snapBeat (401.13f));
    EXPECT_NEAR (r.clip (track, off).startBeat, 401.0f, 1.0e-4f);
    EXPECT_FALSE (e.applyArrangerClipTransformById (4));
    r.select ({});
    EXPECT_FALSE (e.applyArrangerClipTransformById (0));
}

TEST (EditorArrangerClipActions, SplitAtThePlayheadSelectsThePiecesAndConsolidateNeedsOneTrack)
{
    EDITOR_NEEDS_DISPLAY();
    ClipRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (2);
    const int x = r.addClip (ids[0], 4.0f, 4.0f), y = r.addClip (ids[0], 10.0f, 2.0f), z = r.addClip (ids[1], 0.0f, 4.0f);

    // The playhead on a clip's start splits nothing.
    r.select ({ { ids[0], x } });
    e.sharedTimeline.playheadBeat = 4.0;
    EXPECT_FALSE (e.canSplitSelectedArrangerClips());
    EXPECT_TRUE (e.openArrangerClipActionById (5));
    EXPECT_EQ (clipsOf (r.p(), ids[0]).size(), 2u);

    e.sharedTimeline.playheadBeat = 6.0;
    EXPECT_TRUE (e.canSplitSelectedArrangerClips());
    EXPECT_TRUE (e.openArrangerClipActionById (5));
    ASSERT_EQ (e.arrangerView.selection.size(), 2u);
    const auto left = e.arrangerView.selection[0], right = e.arrangerView.selection[1];
    EXPECT_FLOAT_EQ (r.clip (ids[0], left.clipId).startBeat, 4.0f);
    EXPECT_FLOAT_EQ (r.clip (ids[0], right.clipId).startBeat, 6.0f);
    EXPECT_EQ (e.arrangerView.primaryClipId, right.clipId);

    // Clips of two tracks never consolidate.
    r.select ({ { ids[0], y }, { ids[1], z } });
    EXPECT_FALSE (e.canConsolidateSelectedArrangerClips());
    const auto undo = undoCount (r.p());
    EXPECT_TRUE (e.openArrangerClipActionById (4));
    EXPECT_EQ (undoCount (r.p()), undo);
    EXPECT_EQ (e.arrangerView.selection.size(), 2u);

    // Three of one track become one clip, selected and primary.
    r.select ({ left, right, { ids[0], y } });
    EXPECT_TRUE (e.canConsolidateSelectedArrangerClips());
    EXPECT_TRUE (e.openArrangerClipActionById (4));
    ASSERT_EQ (e.arrangerView.selection.size(), 1u);
    const int merged = e.arrangerView.selection.front().clipId;
    EXPECT_EQ (e.arrangerView.primaryClipId, merged);
    EXPECT_FLOAT_EQ (r.clip (ids[0], merged).startBeat, 4.0f);
    EXPECT_EQ (clipsOf (r.p(), ids[0]).size(), 1u);
    EXPECT_FALSE (e.openArrangerClipActionById (6));
}

TEST (EditorArrangerClipActions, TheActiveTrimModeAgainSwitchesTrimOff)
{
    EDITOR_NEEDS_DISPLAY();
    ClipRig r;
    auto& e = r.e();
    using T = ArrangerViewComponent::TrimMode;
    const std::pair<T, int> steps[] = { { T::normal, 0 }, { T::roll, 2 }, { T::roll, 0 }, { T::slip, 3 },
                                        { T::ripple, 1 }, { T::normal, 0 }, { T::normal, 0 } };
    for (auto [mode, expected] : steps)
    {
        e.setArrangerTrimMode (mode);
        EXPECT_EQ (e.arrangerView.trimMode, expected);
    }
}
} // namespace
