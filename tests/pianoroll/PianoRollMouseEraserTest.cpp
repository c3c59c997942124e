// Mouse presses of the eraser and draw-bend tools on a real processor: what
// they erase or bend, and one undo step per sweep and per clip instance. The
// other presses and releases are in PianoRollMouseTest.cpp.

#include "RollMouseRig.h"

using namespace mousetest;
using rolltest::undoCount;

TEST (PianoRollMouse, EraserAndDrawBendPresses)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    roll.setCurrentTool (PianoRollComponent::Eraser);
    // Read after the note is added, so only what the eraser does counts. The miss on row 40 leaves
    // this count unchanged, which lets the later hit be measured against the same number.
    auto steps = undoCount (*r.p);
    m.click (400, rowY (roll, 40));
    EXPECT_EQ (undoCount (*r.p), steps) << "nothing erased, no snapshot";
    m.click (54 + 10, rowY (roll, 60));
    EXPECT_EQ (r.notes().findNoteById (note.id), nullptr);
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    roll.setCurrentTool (PianoRollComponent::DrawBend);
    roll.setSnapDivision (4); // quarter-beat grid
    steps = undoCount (*r.p);
    m.down (54 * 4 + 3, rowY (roll, 65));
    ASSERT_NE (roll.bendStrokeCreatedNoteId, -1);
    const int created = roll.bendStrokeCreatedNoteId;
    const auto* n = r.notes().findNoteById (created);
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->midiNote, 65);
    EXPECT_EQ (n->velocity, 100);
    EXPECT_GE (n->lengthBeats, 1.0f / 16.0f);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { created });
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    // Puts the length off the grid while the stroke is still held, so the release has something to
    // round. On a 0.25 beat grid, rounding to the nearest step would give 0.25, so the 0.5
    // expected below proves rounding up.
    edit (r, created, [] (Sonvale::Note& s) { s.lengthBeats = 0.325f; }); // 1.3 grid steps
    m.up (54 * 5, rowY (roll, 65));
    EXPECT_FLOAT_EQ (r.notes().findNoteById (created)->lengthBeats, 0.5f) << "rounded up to two grid steps";
    EXPECT_TRUE (r.notes().findNoteById (created)->pitchBendPoints.empty()) << "a one-point stroke fits nothing";
    EXPECT_FALSE (roll.isDrawingBendStroke);
}

TEST (PianoRollMouse, EraserSweepsAndClipInstancesTakeOneUndoStepEach)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    roll.setCurrentTool (PianoRollComponent::Eraser);
    const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 60, 3.0f, 1.0f);

    auto steps = undoCount (*r.p);
    // At 54 px a beat the press at x 10 is left of both notes. The drags then land at x 74 on the
    // first note (54 to 108), at 128 in the gap, and at 182 on the second (162 to 216).
    m.down (10, rowY (roll, 60));
    m.drag (54 + 20, rowY (roll, 60));
    m.drag (54 * 2 + 20, rowY (roll, 60));
    m.drag (54 * 3 + 20, rowY (roll, 60));
    m.up (54 * 3 + 20, rowY (roll, 60));
    EXPECT_EQ (r.notes().findNoteById (a.id), nullptr);
    EXPECT_EQ (r.notes().findNoteById (b.id), nullptr);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "a sweep from empty space: one step for both";

    std::vector<int> ids;
    // Two passes of 2 beats from beat 8, so repeat index 1 is the instance in beats 10 to 12. The
    // count is read again afterwards to keep this setup out of it.
    rolltest::addLoopingClip (*r.p, 0, 7, 8.0f, 2.0f, 2, { 62 }, &ids);
    const auto pass = rolltest::instance (*r.p, 7, ids[0], 1);
    ASSERT_TRUE (pass.has_value());
    steps = undoCount (*r.p);
    m.click (rolltest::centreOf (roll, *pass).x, rolltest::centreOf (roll, *pass).y);
    EXPECT_FALSE (rolltest::instance (*r.p, 7, ids[0], 1).has_value()) << "the pressed instance is gone";
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "a pressed clip instance: one step";
}
