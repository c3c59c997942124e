// The note-loop gestures on a real processor, through the mouse handlers: the
// crossfade seam with Ctrl+Alt (8 px, not 9), the seam hover reach (12 px),
// the repetition handle and its count, the octave-repeat zones, the edges,
// the move with its own notes and the pitch ceiling, and the creation box.

#include "RollGestureRig.h"

#include "pianoroll/LoopCrossfadeModifier.h"

#include <algorithm>

namespace
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

// Plain ints, so that flags can be combined with | and passed as one argument.
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

// Sends presses, drags and releases to the roll's own mouse handlers. Each call holds the keys for
// as long as the handler runs and puts the same flags in the event, so both sources of modifiers
// agree.
struct Mouse
{
    PianoRollComponent& roll;
    void down (int x, int y, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (rolltest::eventAt (roll, { x, y }, flags));
    }
    void drag (int x, int y, int flags = left)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (rolltest::eventAt (roll, { x, y }, flags));
    }
    void up (int x, int y)
    {
        // A release carries no flags, neither button nor keys, whatever the press had.
        const HeldKeys keys (0);
        roll.mouseUp (rolltest::eventAt (roll, { x, y }, 0));
    }
};

// A loop over beats 2..4 and pitches 64..60 with two notes of its own, at 54 px a beat and 27 px a row.
struct LoopRig : RollRig
{
    // Hides the base class's pointer of the same name behind a reference. Members are initialised
    // in the order declared, so the mouse below can bind to it.
    PianoRollComponent& roll = *RollRig::roll;
    Mouse m { roll };
    // Both notes are stored before loopId is initialised, because creating the loop is what takes
    // them in. Moving these members below it would leave the loop without notes.
    int a = zibrotest::addStoredNote (*p, 62, 2.0f, 1.0f).id;
    int b = zibrotest::addStoredNote (*p, 60, 3.0f, 0.5f).id;
    int loopId = notes().createNoteLoop (2.0f, 4.0f, 64.0f, 60.0f, 0);

    LoopRig() { roll.setSnapDivision (4); }
    // Looks the loop up afresh on every call, so an assertion sees the state after the last event.
    // If the loop is gone the result is a default NoteLoop, not an error.
    Sonvale::NoteLoop loop() const
    {
        const auto loops = p->getNotesAndLinks().getNoteLoops();
        const auto it = std::find_if (loops.begin(), loops.end(), [this] (const auto& l) { return l.id == loopId; });
        return it != loops.end() ? *it : Sonvale::NoteLoop {};
    }
    int top() const { return roll.midiNoteToY (64); }
    // midiNoteToY gives the upper edge of a row, so one row height of 27 px is added to reach the
    // lower edge of pitch 60.
    int bottom() const { return roll.midiNoteToY (60) + 27; }
    // Seam j is the boundary after j loop lengths of 2 beats: seam 1 at beat 4, seam 2 at beat 6.
    // The numbers are fixed, so this holds only while the loop is still at beats 2..4.
    int seam (int j) const { return roll.beatToX (2.0f + 2.0f * (float) j); }
    // True when no loop gesture is left open: every flag is down and no loop id is held for
    // dragging.
    bool noGesture() const
    {
        return ! roll.isCreatingLoop && ! roll.isResizingLoopHorizontally && ! roll.isResizingLoopVertically
               && ! roll.isDraggingLoopRepetitions && ! roll.isDraggingLoopVerticalRepetitions && ! roll.isMovingLoop
               && roll.loopDragLoopId == -1;
    }
};

TEST (PianoRollNoteLoops, CtrlAltTakesTheSeamWithinEightPixelsAndHoverReachesTwelve)
{
    LoopRig r;
    r.notes().setLoopRepetitions (r.loopId, 2);
    const int y = (r.top() + r.bottom()) / 2;
    {
        const HeldKeys keys (ctrl | alt);
        r.roll.handleLoopMouseDown ({ r.seam (1) - 8, y }, 0.0f);
    }
    // The cast gives null both when no modifier was installed and when it is of another kind.
    auto* crossfade = dynamic_cast<PianoRollComponent::LoopCrossfadeModifier*> (r.roll.activeDragModifier.get());
    ASSERT_NE (crossfade, nullptr);
    EXPECT_EQ (crossfade->loopId, r.loopId);
    // The modifier keeps the seam itself, not the press 8 px beside it, so the drag is measured
    // from the seam.
    EXPECT_EQ (crossfade->boundaryX, r.seam (1));
    // 27 px at 54 px a beat is half a beat of crossfade.
    r.m.drag (r.seam (1) + 27, y);
    r.m.up (r.seam (1) + 27, y);
    EXPECT_FLOAT_EQ (r.loop().crossfadeBeats, 0.5f);

    // Nine pixels inside the body: the seam is missed and the press moves the loop.
    {
        const HeldKeys keys (ctrl | alt);
        r.roll.handleLoopMouseDown ({ r.seam (1) - 9, y }, 0.0f);
    }
    EXPECT_EQ (r.roll.activeDragModifier, nullptr);
    EXPECT_TRUE (r.roll.isMovingLoop);
    // Ends the move that the missed press began, so that it cannot leak into the checks below.
    r.m.up (r.seam (1) - 9, y);

    // Hover: 12 px off the second seam and 12 px above the rows, not 13.
    EXPECT_TRUE (r.roll.isNearLoopIterationBoundary ({ r.seam (2) + 12, y }));
    EXPECT_FALSE (r.roll.isNearLoopIterationBoundary ({ r.seam (2) + 13, y }));
    EXPECT_TRUE (r.roll.isNearLoopIterationBoundary ({ r.seam (1), r.top() - 12 }));
    EXPECT_FALSE (r.roll.isNearLoopIterationBoundary ({ r.seam (1), r.top() - 13 }));
    r.notes().setLoopRepetitions (r.loopId, 0);
    EXPECT_FALSE (r.roll.isNearLoopIterationBoundary ({ r.seam (1), y })) << "no repetition, no seam";
}

TEST (PianoRollNoteLoops, TheRepetitionHandleCountsWholeIterationsAndStopsAtZero)
{
    LoopRig r;
    r.notes().setLoopRepetitions (r.loopId, 1);
    // One repetition puts the end of the last pass at beat 6, which is seam 2.
    const int handle = r.seam (2) + 20; // the last repetition's end, 20 px on
    const auto steps = undoCount (*r.p);
    r.m.down (handle, 40); // far above the loop: the handle has no height
    ASSERT_TRUE (r.roll.isDraggingLoopRepetitions);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    // One iteration is 2 beats of 54 px, so 108 px. The distance counts from the press, not from
    // the previous drag event: 107 px adds nothing and 108 px adds one to the count at the press.
    r.m.drag (handle + 107, 40);
    EXPECT_EQ (r.loop().repetitions, 1) << "a pixel short of one iteration";
    r.m.drag (handle + 108, 40);
    EXPECT_EQ (r.loop().repetitions, 2);
    // The repeats are regenerated: each source note now sounds in iterations 1 and 2.
    int repeats = 0;
    for (const auto& n : r.notes().getNotes())
        repeats += n.loopId == r.loopId && n.loopIteration > 0 ? 1 : 0;
    // Two source notes times two repetitions.
    EXPECT_EQ (repeats, 4);
    // Far more than the one iteration there is to remove, so the count must stop at 0.
    r.m.drag (handle - 1000, 40);
    EXPECT_EQ (r.loop().repetitions, 0);
    r.m.up (handle - 1000, 40);
    EXPECT_TRUE (r.noGesture());
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "one step for the whole gesture";
}

TEST (PianoRollNoteLoops, OctaveRepeatsComeEveryTwelveRowsAndNeverDropBelowThePress)
{
    LoopRig r;
    const int x = r.roll.beatToX (3.0f);
    // Up: a press above the top edge's reach, dragged 11 and 12 rows further up.
    const int upY = r.top() - 15;
    r.m.down (x, upY);
    ASSERT_TRUE (r.roll.isDraggingLoopVerticalRepetitions);
    EXPECT_TRUE (r.roll.loopVerticalRepsUpward);
    // A row is 27 px, and an octave copy needs twelve full rows.
    r.m.drag (x, upY - 11 * 27);
    EXPECT_EQ (r.loop().verticalRepUp, 0);
    r.m.drag (x, upY - 12 * 27);
    EXPECT_EQ (r.loop().verticalRepUp, 1);
    r.m.drag (x, upY + 200);
    EXPECT_EQ (r.loop().verticalRepUp, 0) << "back at the press count";
    r.m.up (x, upY + 200);

    // Down from a loop that already repeats once below: 24 rows add two.
    r.notes().setLoopVerticalReps (r.loopId, 0, 1);
    const int downY = r.bottom() + 15;
    r.m.down (x, downY);
    ASSERT_TRUE (r.roll.isDraggingLoopVerticalRepetitions);
    EXPECT_FALSE (r.roll.loopVerticalRepsUpward);
    // 24 rows are two octaves, added to the one already there: 1 + 2 = 3.
    r.m.drag (x, downY + 24 * 27);
    EXPECT_EQ (r.loop().verticalRepDown, 3);
    EXPECT_EQ (r.loop().verticalRepUp, 0);
    r.m.drag (x, downY - 300);
    // Dragging back past the press returns to the count at the press, 1, and does not go on to 0.
    EXPECT_EQ (r.loop().verticalRepDown, 1);
    r.m.up (x, downY - 300);
}

TEST (PianoRollNoteLoops, EdgesKeepOneGridStepAndTwoPitches)
{
    LoopRig r;
    // The bottom edge dragged above the top stops one pitch under it; the top edge down stops one above the bottom.
    const int x = r.roll.beatToX (3.0f);
    r.m.down (x, r.bottom() + 4);
    ASSERT_TRUE (r.roll.isResizingLoopVertically);
    EXPECT_FALSE (r.roll.loopResizeTopEdge);
    // y 10 is far above the loop, so the bottom edge is held at 63, one under the top at 64.
    r.m.drag (x, 10);
    r.m.up (x, 10);
    EXPECT_FLOAT_EQ (r.loop().yTop, 64.0f);
    EXPECT_FLOAT_EQ (r.loop().yBottom, 63.0f);
    r.m.down (x, r.top() - 6);
    ASSERT_TRUE (r.roll.isResizingLoopVertically);
    EXPECT_TRUE (r.roll.loopResizeTopEdge);
    // Row 50 is well under the bottom edge, so the top would land at 63 or lower without the
    // limit. It stays at 64.
    r.m.drag (x, r.roll.midiNoteToY (50));
    r.m.up (x, r.roll.midiNoteToY (50));
    EXPECT_FLOAT_EQ (r.loop().yTop, 64.0f);
    EXPECT_FLOAT_EQ (r.loop().yBottom, 63.0f);

    // Each case presses near the loop's current edge and drags to the given beat.
    const int y = r.roll.midiNoteToY (64) + 10;
    // The cases share one loop and depend on their order: the second sets the end to 5, the third
    // leaves the start one grid step before 5, and the fourth starts from there and stops at 0.
    struct Case
    {
        const char* what;
        bool rightEdge;
        int offset;
        float toBeat, start, end;
    } cases[] = {
        { "right edge left of the start", true, 0, 0.0f, 2.0f, 2.0f + r.roll.getSnapGridSizeAtBeat (2.0f) },
        { "right edge out", true, 3, 5.0f, 2.0f, 5.0f },
        { "left edge right of the end", false, -5, 37.0f, 5.0f - r.roll.getSnapGridSizeAtBeat (5.0f), 5.0f },
        { "left edge below zero", false, 2, -3.0f, 0.0f, 5.0f },
    };
    for (const auto& c : cases)
    {
        // The edge is read from the stored loop each time, since the case before has moved it.
        const int edge = r.roll.beatToX (c.rightEdge ? r.loop().endBeat : r.loop().startBeat) + c.offset;
        r.m.down (edge, y);
        ASSERT_TRUE (r.roll.isResizingLoopHorizontally) << c.what;
        EXPECT_EQ (r.roll.loopResizeRightEdge, c.rightEdge) << c.what;
        // Beats become x at 54 px each: beat 37 is x 1998 and beat -3 is x -162, left of zero.
        const int to = (int) std::floor (c.toBeat * 54.0f);
        r.m.drag (to, y);
        r.m.up (to, y);
        EXPECT_FLOAT_EQ (r.loop().startBeat, c.start) << c.what;
        EXPECT_FLOAT_EQ (r.loop().endBeat, c.end) << c.what;
    }
}

TEST (PianoRollNoteLoops, APressSelectsTheLoopAndMovesItWithItsOwnNotes)
{
    LoopRig r;
    r.notes().setLoopRepetitions (r.loopId, 1);
    // Starts at the same beat as the loop but at pitch 40, outside its rows, so it must stay
    // behind when the loop moves.
    const int outsider = zibrotest::addStoredNote (*r.p, 40, 2.0f, 1.0f).id;
    // A note and a link are marked as selected first, so the checks below show that the press
    // clears both.
    r.roll.selectedNoteIds = { outsider };
    r.roll.selectedLinkId = 7;
    // Row 63 at beat 2.5 holds neither of the loop's notes, so the press lands on the loop's body.
    const int x = r.roll.beatToX (2.5f), y = r.roll.midiNoteToY (63) + 5;
    const auto steps = undoCount (*r.p);
    r.m.down (x, y, left | shift);
    ASSERT_TRUE (r.roll.isMovingLoop);
    EXPECT_EQ (r.roll.selectedLoopId, r.loopId);
    EXPECT_TRUE (r.roll.selectedNoteIds.empty());
    EXPECT_EQ (r.roll.selectedLinkId, -1);
    EXPECT_EQ (r.roll.loopMoveNotes.size(), 2u) << "only the loop's own notes, not their repeats";
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    // Two beats and a bit to the right, three rows down.
    r.m.drag (x + 2 * 54 + 3, y + 3 * 27);
    r.m.up (x + 2 * 54 + 3, y + 3 * 27);
    EXPECT_TRUE (r.noGesture());
    EXPECT_TRUE (r.roll.loopMoveNotes.empty());
    const auto moved = r.loop();
    EXPECT_FLOAT_EQ (moved.startBeat, 4.0f);
    EXPECT_FLOAT_EQ (moved.endBeat, 6.0f);
    EXPECT_FLOAT_EQ (moved.yTop, 61.0f);
    EXPECT_FLOAT_EQ (moved.yBottom, 57.0f);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (r.a)->startBeat, 4.0f);
    EXPECT_EQ (r.notes().findNoteById (r.a)->midiNote, 59);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (r.b)->startBeat, 5.0f);
    EXPECT_EQ (r.notes().findNoteById (r.b)->midiNote, 57);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (outsider)->startBeat, 2.0f);
    bool repeatFollowed = false;
    for (const auto& n : r.notes().getNotes())
        if (n.loopId == r.loopId && n.loopIteration == 1 && n.midiNote == 59)
            repeatFollowed = std::abs (n.startBeat - 6.0f) < 1.0e-4f;
    EXPECT_TRUE (repeatFollowed) << "the repetition follows its source";
    EXPECT_EQ (undoCount (*r.p), steps + 1);
}

TEST (PianoRollNoteLoops, AMovedLoopStaysWithinThePitchRangeAndTheTimeline)
{
    LoopRig r;
    // Vertical limits go in top first. From 120 there are seven semitones left up to 127.
    r.notes().resizeNoteLoopVertical (r.loopId, 120.0f, 115.0f);
    r.notes().resizeNoteLoop (r.loopId, 1.0f, 3.0f);
    const int x = r.roll.beatToX (1.5f), y = r.roll.midiNoteToY (117) + 5;
    r.m.down (x, y, left | shift);
    ASSERT_TRUE (r.roll.isMovingLoop);
    // Asks for five beats to the left when the loop starts at beat 1, and for ten rows up.
    r.m.drag (x - 5 * 54, y - 10 * 27);
    r.m.up (x - 5 * 54, y - 10 * 27);
    EXPECT_FLOAT_EQ (r.loop().yTop, 127.0f) << "ten rows asked, seven given";
    EXPECT_FLOAT_EQ (r.loop().yBottom, 122.0f);
    // And down to the floor: the bottom stops at 0, the top keeps the height.
    const int y2 = r.roll.midiNoteToY (124) + 5;
    r.m.down (x, y2, left | shift);
    ASSERT_TRUE (r.roll.isMovingLoop);
    // 124 rows down are asked, but the bottom at 122 can go no further than 122 rows. The height
    // of 5 is kept, so the top ends at 5.
    r.m.drag (x, r.roll.midiNoteToY (0) + 5);
    r.m.up (x, r.roll.midiNoteToY (0) + 5);
    EXPECT_FLOAT_EQ (r.loop().yBottom, 0.0f);
    EXPECT_FLOAT_EQ (r.loop().yTop, 5.0f);
    // The start stopped at 0 in the first move and the end kept the length of 2 beats.
    EXPECT_FLOAT_EQ (r.loop().startBeat, 0.0f);
    EXPECT_FLOAT_EQ (r.loop().endBeat, 2.0f);
}

TEST (PianoRollNoteLoops, ABoxOnEmptySpaceBecomesALoopOnlyFromOneGridStep)
{
    LoopRig r;
    const float step = r.roll.getSnapGridSizeAtBeat (10.0f);
    const int x = r.roll.beatToX (10.0f), y = r.roll.midiNoteToY (50);
    r.roll.handleLoopMouseDown ({ x, y }, 10.0f);
    ASSERT_TRUE (r.roll.isCreatingLoop);
    EXPECT_EQ (r.roll.selectedLoopId, -1);
    // Four tenths of a grid step wide, so the box is too short although it is over two rows high.
    r.m.drag (x + (int) (step * 54.0f * 0.4f), y + 60);
    r.m.up (x + (int) (step * 54.0f * 0.4f), y + 60);
    EXPECT_FALSE (r.roll.isCreatingLoop);
    // The one loop counted here is the rig's own.
    EXPECT_EQ (r.notes().getNoteLoops().size(), 1u) << "under a step: no loop";

    r.roll.handleLoopMouseDown ({ x, y }, 10.0f);
    r.m.drag (x + 2 * 54, y + 3 * 27);
    r.m.up (x + 2 * 54, y + 3 * 27);
    const auto loops = r.notes().getNoteLoops();
    ASSERT_EQ (loops.size(), 2u);
    EXPECT_EQ (r.roll.selectedLoopId, loops.back().id);
    EXPECT_FLOAT_EQ (loops.back().startBeat, 10.0f);
    EXPECT_FLOAT_EQ (loops.back().endBeat, 12.0f);
    // The box runs from row 50 three rows down, so the top is 50 and the bottom 47.
    EXPECT_FLOAT_EQ (loops.back().yTop, 50.0f);
    EXPECT_FLOAT_EQ (loops.back().yBottom, 47.0f);
}

TEST (PianoRollNoteLoops, AVanishedLoopOnlyRepaints)
{
    LoopRig r;
    r.notes().setLoopRepetitions (r.loopId, 1);
    // With one repetition the handle sits at seam 2, and y 40 is above the loop.
    r.m.down (r.seam (2), 40);
    ASSERT_TRUE (r.roll.isDraggingLoopRepetitions);
    // Deleted while the drag is still open, so the handlers go on with an id that finds no loop.
    r.notes().deleteNoteLoop (r.loopId);
    r.m.drag (r.seam (2) + 500, 40);
    r.m.up (r.seam (2) + 500, 40);
    EXPECT_TRUE (r.notes().getNoteLoops().empty());
    // The release has to clear the gesture even though its loop no longer exists.
    EXPECT_TRUE (r.noGesture());
}
} // namespace
