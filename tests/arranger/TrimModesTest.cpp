// The four trims on a real processor: performTrimOp's refusals and results
// (ripple by either edge, roll, slip, slide, looped media), each one undo
// step that undo takes back; and the drags, which recompute every step from
// what the press saved and synchronise a changed in-point once, at release.

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "model/Clip.h"
#include "processor/NotesAndLinks.h"
#include "processor/Transport.h"
#include "video/MediaClipOperations.h"

#include <gtest/gtest.h>

namespace
{
using namespace arrangertest;
using T = ArrangerViewComponent;

// Tests read clips through the live model after each operation. The pixel helper assumes 54 pixels
// per beat with beat 0 at the view's left edge: beat 4 is pixel 216.
struct TrimRig : ArrangerRig
{
    SynthesizedMouse mouse { *view };
    TrimRig() : ArrangerRig (2) { view->setSize (1600, 200); }
    int track() { return tracks()[0].id; }
    // Looks on the first track only. An unknown id records a test failure and returns a static
    // empty clip, so the reference stays valid and the calling expectation can finish.
    const Sonvale::Clip& clip (int id)
    {
        for (const auto& c : tracks()[0].clips)
            if (c.id == id)
                return c;
        ADD_FAILURE() << "no clip " << id;
        static Sonvale::Clip none;
        return none;
    }
    std::size_t undoSteps() { return arrangertest::undoDepth (*p); }
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
    // Returns performTrimOp's error text; an empty string means the trim was done.
    juce::String trim (int clipId, const char* mode, float delta) { return view->performTrimOp (track(), clipId, mode, delta); }
};

// Compared word for word with what performTrimOp returns. Rolls and slips share this one text, so
// the cases below tell them apart by mode, not by message.
const juce::String preconditions = "preconditions not met (roll needs an abutting neighbour; slip needs an audio/video clip)";

// Clip 1 ends at beat 4 and clip 2 starts at 4.5, so neither has an abutting neighbour to roll
// against. Neither is audio or video, so a slip is refused too.
TEST (ArrangerTrimOps, RefusalsChangeNothingAndTakeNoUndoStep)
{
    TrimRig r;
    r.addClip (0, 1, 0.0f, 4.0f);
    r.addClip (0, 2, 4.5f, 2.0f); // a gap of half a beat
    struct Case
    {
        int clip;
        const char* mode;
        juce::String error;
    };
    // Mode names are matched with their case, and a ripple must name its edge: "Ripple_left" and
    // "ripple" are both unknown. The missing clip 99 is reported even though its mode is valid.
    for (const Case& c : { Case { 2, "roll_left", preconditions }, Case { 1, "roll_right", preconditions },
                           Case { 1, "slip", preconditions }, Case { 1, "Ripple_left", "unknown mode: Ripple_left" },
                           Case { 1, "ripple", "unknown mode: ripple" }, Case { 99, "ripple_left", "clip not found" } })
    {
        SCOPED_TRACE (c.mode);
        EXPECT_EQ (r.trim (c.clip, c.mode, 1.0f), c.error);
        // The rig is shared by all the cases, so a step taken by an earlier refusal would still be
        // counted here.
        EXPECT_EQ (r.undoSteps(), 0u);
        EXPECT_FALSE (r.view->trimDrag.active);
    }
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 4.0f);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 4.5f);
}

TEST (ArrangerTrimOps, RippleRightByMinusAHundredLeavesATenthAndPullsTheFollowers)
{
    TrimRig r;
    r.addClip (0, 1, 2.0f, 4.0f);
    r.addClip (0, 2, 6.0f, 2.0f);
    r.addClip (0, 3, 10.0f, 1.0f);
    r.addClip (0, 4, 0.0f, 1.0f); // before the clip: stays
    // The clip is 4 beats long and must keep 0.1, so -100 is cut to -3.9. The followers move by
    // that applied amount, not by the request: 6 becomes 2.1 and 10 becomes 6.1.
    EXPECT_EQ (r.trim (1, "ripple_right", -100.0f), "");
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_NEAR (r.clip (1).lengthBeats, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ (r.clip (1).startBeat, 2.0f);
    EXPECT_NEAR (r.clip (2).startBeat, 2.1f, 1e-5f);
    EXPECT_NEAR (r.clip (3).startBeat, 6.1f, 1e-5f);
    EXPECT_FLOAT_EQ (r.clip (4).startBeat, 0.0f);
    for (const auto& c : r.tracks()[0].clips)
        EXPECT_GE (c.startBeat, 0.0f);

    // One undo must bring back the trimmed length and both followers, since they changed in the
    // same step.
    arrangertest::undo (*r.p);
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 4.0f);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 6.0f);
    EXPECT_FLOAT_EQ (r.clip (3).startBeat, 10.0f);
}

TEST (ArrangerTrimOps, RippleLeftOnAudioKeepsTheStartAndMovesTheOffsetByTheTempo)
{
    TrimRig r;
    auto& a = r.addClip (0, 1, 4.0f, 4.0f, Sonvale::Clip::kindAudio);
    a.audioFilePath = "/media/a.wav";
    r.addClip (0, 2, 8.0f, 2.0f);
    r.addClip (0, 3, 12.0f, 2.0f);
    // The offsets below depend on the tempo: at 120 bpm one beat is 0.5 s of media.
    ASSERT_FLOAT_EQ (r.p->getTransport().getPreviewBpm(), 120.0f);
    // Trimming one beat off the head shortens 4 beats to 3 and moves the offset from 0 to 0.5 s.
    // The start stays at 4, and the followers close the gap by one beat.
    EXPECT_EQ (r.trim (1, "ripple_left", 1.0f), "");
    EXPECT_FLOAT_EQ (r.clip (1).startBeat, 4.0f);
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (r.clip (1).audioOffsetSeconds, 0.5f);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 7.0f);
    EXPECT_FLOAT_EQ (r.clip (3).startBeat, 11.0f);

    // Back by two beats reveals the head only down to the media's start (offset 0.5 s = 1 beat).
    EXPECT_EQ (r.trim (1, "ripple_left", -2.0f), "");
    // Only one of the two beats asked for could be applied, so the length goes from 3 to 4 and the
    // followers return by one beat, not two.
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 4.0f);
    EXPECT_FLOAT_EQ (r.clip (1).audioOffsetSeconds, 0.0f);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 8.0f);
    EXPECT_EQ (r.undoSteps(), 2u);
    arrangertest::undo (*r.p);
    // Takes back the second trim alone; the 0.5 s offset of the first remains.
    EXPECT_FLOAT_EQ (r.clip (1).audioOffsetSeconds, 0.5f);
}

TEST (ArrangerTrimOps, RollMovesTheCutWithinATenthOfBothEnds)
{
    struct Case
    {
        int clip;
        const char* mode;
        float delta, aLength, bStart, bLength;
    };
    // The two clips cover beats 0 to 8 with the cut at 4. Small deltas move it freely: 4 + 1 = 5
    // and 4 - 1.5 = 2.5. With 100 either way it stops a tenth of a beat short of the outer ends,
    // at 7.9 or 0.1.
    for (const Case& c : { Case { 1, "roll_right", 1.0f, 5.0f, 5.0f, 3.0f }, Case { 2, "roll_left", -1.5f, 2.5f, 2.5f, 5.5f },
                           Case { 1, "roll_right", 100.0f, 7.9f, 7.9f, 0.1f }, Case { 2, "roll_left", -100.0f, 0.1f, 0.1f, 7.9f } })
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.delta));
        // A new rig per case puts the cut back at beat 4 and the undo count back at zero.
        TrimRig r;
        r.addClip (0, 1, 0.0f, 4.0f);
        r.addClip (0, 2, 4.0f, 4.0f);
        EXPECT_EQ (r.trim (c.clip, c.mode, c.delta), "");
        EXPECT_NEAR (r.clip (1).lengthBeats, c.aLength, 1e-4f);
        EXPECT_NEAR (r.clip (2).startBeat, c.bStart, 1e-4f);
        EXPECT_NEAR (r.clip (2).startBeat + r.clip (2).lengthBeats, 8.0f, 1e-4f) << "the total stays";
        EXPECT_NEAR (r.clip (2).lengthBeats, c.bLength, 1e-4f);
        EXPECT_EQ (r.undoSteps(), 1u);
    }
    TrimRig r;
    r.addClip (0, 1, 0.0f, 4.0f);
    // The gap is 0.009 beat, just inside the tolerance, while the half beat in the refusal test is
    // outside it.
    r.addClip (0, 2, 4.009f, 4.0f);
    EXPECT_EQ (r.trim (1, "roll_right", 1.0f), "") << "clips within 0.01 beat abut";
}

TEST (ArrangerTrimOps, SlideKeepsATenthFromBothNeighbours)
{
    for (const float delta : { -100.0f, 100.0f, 1.5f })
    {
        SCOPED_TRACE (delta);
        TrimRig r;
        r.addClip (0, 1, 0.0f, 4.0f);
        r.addClip (0, 2, 4.0f, 4.0f);
        r.addClip (0, 3, 8.0f, 4.0f);
        EXPECT_EQ (r.trim (2, "slide", delta), "");
        // The neighbours span beats 0 to 12 and the clip is 4 long. Its start can therefore run
        // from 0.1 to 12 - 0.1 - 4 = 7.9, and a delta of 1.5 fits in between: 4 + 1.5 = 5.5.
        const float s = delta < 0 ? 0.1f : delta > 10 ? 7.9f : 5.5f;
        EXPECT_NEAR (r.clip (2).startBeat, s, 1e-4f);
        EXPECT_FLOAT_EQ (r.clip (2).lengthBeats, 4.0f);
        // The left neighbour starts at beat 0, so its length equals the slid clip's start.
        EXPECT_NEAR (r.clip (1).lengthBeats, s, 1e-4f) << "the left neighbour ends at the clip";
        EXPECT_NEAR (r.clip (3).startBeat, s + 4.0f, 1e-4f);
        EXPECT_NEAR (r.clip (3).startBeat + r.clip (3).lengthBeats, 12.0f, 1e-4f) << "the right one's end stays";
        EXPECT_GE (r.clip (2).startBeat - r.clip (1).startBeat, 0.1f - 1e-4f);
        EXPECT_LE (r.clip (2).startBeat + 4.0f, 12.0f - 0.1f + 1e-4f);
    }
}

TEST (ArrangerTrimOps, SlipMovesTheMediaUnderTheClipAndLoopedMediaHasNoLowerBound)
{
    TrimRig r;
    auto& v = r.addClip (0, 1, 0.0f, 4.0f, Sonvale::Clip::kindVideo);
    v.audioOffsetSeconds = 0.5f;
    v.videoInPointSec = 2.0f;
    auto& looped = r.addClip (0, 2, 8.0f, 4.0f, Sonvale::Clip::kindVideo);
    looped.audioOffsetSeconds = 0.5f;
    looped.videoInPointSec = 2.0f;
    looped.loopCount = 2;
    auto& audio = r.addClip (0, 3, 16.0f, 4.0f, Sonvale::Clip::kindAudio);
    audio.audioOffsetSeconds = 1.0f;
    audio.loopCount = 2;

    // Dragging right by 3 beats wants 1.5 s earlier media: the smaller offset allows 0.5 s.
    // The offsets go through the clip operation, which advances the change generation playback follows.
    const auto generation = r.p->getNotesAndLinks().getNoteLinkGeneration();
    EXPECT_EQ (r.trim (1, "slip", 3.0f), "");
    EXPECT_GT (r.p->getNotesAndLinks().getNoteLinkGeneration(), generation);
    EXPECT_FLOAT_EQ (r.clip (1).audioOffsetSeconds, 0.0f);
    EXPECT_FLOAT_EQ (r.clip (1).videoInPointSec, 1.5f);
    EXPECT_FLOAT_EQ (r.clip (1).startBeat, 0.0f);
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 4.0f);
    // The looped clip takes the whole 1.5 s: its in-point goes from 2.0 to 0.5. The audio offset
    // would become -1.0 and is held at 0, so the two no longer move by the same amount.
    EXPECT_EQ (r.trim (2, "slip", 3.0f), "");
    EXPECT_FLOAT_EQ (r.clip (2).audioOffsetSeconds, 0.0f);
    EXPECT_FLOAT_EQ (r.clip (2).videoInPointSec, 0.5f) << "looped: unbounded";
    // Dragging left by 4 beats asks for media 2 s later, so the offset goes from 1 to 3.
    EXPECT_EQ (r.trim (3, "slip", -4.0f), "");
    EXPECT_FLOAT_EQ (r.clip (3).audioOffsetSeconds, 3.0f);
    EXPECT_EQ (r.undoSteps(), 3u);

    // Starts a drag without the mouse just to read the bound it computes. The huge negative value
    // means no lower limit. Resetting ends the drag before the next trim runs.
    ASSERT_TRUE (r.view->beginTrimModeDrag (r.track(), 3, T::slip, false));
    EXPECT_EQ (r.view->trimDrag.slipMinSec, -1.0e18);
    r.view->resetTrimDrag();

    // A ripple on the looped clip keeps its offsets.
    EXPECT_EQ (r.trim (3, "ripple_left", 1.0f), "");
    EXPECT_FLOAT_EQ (r.clip (3).audioOffsetSeconds, 3.0f);
    EXPECT_FLOAT_EQ (r.clip (3).lengthBeats, 3.0f);

    // The first undo takes back the ripple and the second the slip of clip 3. This works out only
    // if the drag that was begun and reset above took no step of its own.
    arrangertest::undo (*r.p);
    arrangertest::undo (*r.p);
    EXPECT_FLOAT_EQ (r.clip (3).audioOffsetSeconds, 1.0f);
}

// A ripple drag by the right edge: each step from the saved starts, so the
// followers end where the last step put them; one undo step for the gesture.
TEST (ArrangerTrimDrags, RippleStepsAreRecomputedFromTheSavedState)
{
    TrimRig r;
    r.addClip (0, 1, 0.0f, 4.0f);
    r.addClip (0, 2, 4.0f, 2.0f);
    r.addClip (0, 3, 8.0f, 2.0f);
    r.view->trimMode = T::ripple;
    // Two pixels left of clip 1's end at pixel 216, close enough to take its right edge and still
    // on clip 1 rather than on clip 2.
    r.mouse.press (TrimRig::x (4) - 2, 20);
    EXPECT_TRUE (r.view->trimDrag.active);
    EXPECT_EQ (r.view->trimDrag.rippleFollowers.size(), 2u);
    EXPECT_EQ (r.undoSteps(), 0u) << "a press takes none";
    // The edge lands on beat 7 exactly, although the pointer went from pixel 214 to 378, a little
    // over 3 beats.
    r.mouse.drag (TrimRig::x (7), 20);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 7.0f);
    // Passing through beat 1 would leave its mark on the followers if steps built on each other.
    // From the saved starts, the last step gives 4 + 1 = 5 and 8 + 1 = 9.
    r.mouse.drag (TrimRig::x (1), 20);
    r.mouse.drag (TrimRig::x (5), 20);
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 5.0f);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 5.0f);
    EXPECT_FLOAT_EQ (r.clip (3).startBeat, 9.0f);
    r.mouse.release (TrimRig::x (5), 20);
    EXPECT_FALSE (r.view->trimDrag.active);
    EXPECT_EQ (r.undoSteps(), 1u);
    arrangertest::undo (*r.p);
    EXPECT_FLOAT_EQ (r.clip (3).startBeat, 8.0f);
}

// Slip and slide drags by the body; a still press changes nothing.
TEST (ArrangerTrimDrags, SlipAndSlideFollowThePointerFromThePress)
{
    TrimRig r;
    auto& a = r.addClip (0, 1, 0.0f, 4.0f, Sonvale::Clip::kindAudio);
    a.audioOffsetSeconds = 1.0f;
    r.view->trimMode = T::slip;
    r.mouse.click (TrimRig::x (2), 20);
    EXPECT_EQ (r.undoSteps(), 0u);
    r.mouse.press (TrimRig::x (2), 20);
    EXPECT_EQ (r.view->dragMode, DragMode::slip);
    r.mouse.drag (TrimRig::x (3), 20);
    EXPECT_FLOAT_EQ (r.clip (1).audioOffsetSeconds, 0.5f) << "right moves the content right";
    // Measured from the press at beat 2, this is one beat to the left, so 1.0 + 0.5 = 1.5 s.
    // Counted from the previous step's 0.5 s it would be two beats.
    r.mouse.drag (TrimRig::x (1), 20);
    EXPECT_FLOAT_EQ (r.clip (1).audioOffsetSeconds, 1.5f);
    r.mouse.release (TrimRig::x (1), 20);
    EXPECT_FLOAT_EQ (r.clip (1).startBeat, 0.0f);
    EXPECT_EQ (r.undoSteps(), 1u);

    // Added after the slip so that clip 2 abuts clip 3 and gives way when clip 3 slides.
    r.addClip (0, 2, 4.0f, 4.0f);
    r.addClip (0, 3, 8.0f, 4.0f);
    r.view->trimMode = T::slide;
    r.mouse.press (TrimRig::x (9), 20); // a beat into clip 3
    EXPECT_EQ (r.view->dragMode, DragMode::slide);
    // Two beats left of the press: clip 3 starts at 8 - 2 = 6 and clip 2 shrinks to 2. The next
    // drag, two beats right of the press, gives 10 and 6.
    r.mouse.drag (TrimRig::x (7), 20);
    EXPECT_FLOAT_EQ (r.clip (3).startBeat, 6.0f);
    EXPECT_FLOAT_EQ (r.clip (2).lengthBeats, 2.0f);
    r.mouse.drag (TrimRig::x (11), 20);
    EXPECT_FLOAT_EQ (r.clip (3).startBeat, 10.0f);
    EXPECT_FLOAT_EQ (r.clip (2).lengthBeats, 6.0f);
    r.mouse.release (TrimRig::x (11), 20);
    EXPECT_EQ (r.undoSteps(), 2u);
}

// A roll of a video clip's head moves its in-point; the video timeline is
// synchronised once, after the release, never during the steps.
TEST (ArrangerTrimDrags, AChangedInPointIsSynchronisedOnceAtTheRelease)
{
    TrimRig r;
    Sonvale::MediaClipOperations ops;
    ops.tracks = &r.tracks();
    ops.videoHelperExists = true;
    r.view->mediaOperations = &ops;
    r.addClip (0, 1, 0.0f, 4.0f, Sonvale::Clip::kindVideo);
    auto& v = r.addClip (0, 2, 4.0f, 4.0f, Sonvale::Clip::kindVideo);
    v.videoInPointSec = 1.0f;
    v.audioOffsetSeconds = 1.0f;
    r.view->trimMode = T::roll;
    // Two pixels right of the cut, so the drag belongs to clip 2's left edge.
    r.mouse.press (TrimRig::x (4) + 2, 20);
    ASSERT_TRUE (r.view->trimDrag.active);
    EXPECT_TRUE (r.view->trimDrag.leftEdge);
    r.mouse.drag (TrimRig::x (5), 20);
    // The cut ends one beat before where it was pressed, so clip 2 shows 0.5 s more of its head
    // and its in-point goes from 1.0 to 0.5.
    r.mouse.drag (TrimRig::x (3), 20);
    EXPECT_FLOAT_EQ (r.clip (1).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (r.clip (2).startBeat, 3.0f);
    EXPECT_NEAR (r.clip (2).videoInPointSec, 0.5f, 1e-5f);
    // Delivers pending messages first, so a sync posted during the drag would show in the recorded
    // calls.
    zibrotest::pumpPending();
    EXPECT_TRUE (ops.recordedCalls().empty()) << "no sync mid-drag";
    r.mouse.release (TrimRig::x (3), 20);
    // The sync runs as a background job; its result is delivered through the message queue, hence
    // the pump after the wait.
    zibrotest::pumpUntil ([&] { return ! r.view->videoJobRunning.load(); });
    zibrotest::pumpPending();
    EXPECT_EQ (ops.recordedCalls(), std::vector<juce::String> { "sync " });
    EXPECT_EQ (r.undoSteps(), 1u);
    // The operations object is declared after the rig and destroyed before it, so the view must
    // let go of the pointer here.
    r.view->mediaOperations = nullptr;
}
} // namespace
