// The pitch-bend tools through the mouse handlers on a real processor: the
// point and segment-handle hits, deleting and adding, the move limits, the
// interval and harmonic snapping (the far bend keeps its height), the shape
// drags, and the draw-bend stroke: its fit, its cut-back, the note it grows
// from empty space and its split across two notes.

#include "RollGestureRig.h"

#include "editing/NoteStore.h"
#include "model/PitchBend.h"
#include "support/HostParameters.h"

#include <cmath>
#include <span>

namespace
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

juce::MouseEvent eventAt (PianoRollComponent& roll, juce::Point<int> at, int flags, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &roll, &roll, now, at.toFloat(),
                             now, clicks, false);
}

struct Mouse
{
    PianoRollComponent& roll;
    Mouse (PianoRollComponent& r, PianoRollComponent::Tool tool) : roll (r) { roll.setCurrentTool (tool); }
    void down (juce::Point<int> at, int flags = left, int clicks = 1)
    {
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, at, flags | left, clicks));
    }
    void drag (juce::Point<int> at, int flags = 0)
    {
        const HeldKeys keys (flags | left);
        roll.mouseDrag (eventAt (roll, at, flags | left));
    }
    void up (juce::Point<int> at, int flags = 0)
    {
        const HeldKeys keys (flags);
        roll.mouseUp (eventAt (roll, at, flags));
    }
};

int addNote (RollRig& r, int midi, float start, float length)
{
    return r.notes().addNoteWithParams (midi, start, length, 100, r.roll->getEffectiveSelectedTrackId());
}

void setPoints (RollRig& r, int id, std::vector<Sonvale::PitchBendPoint> points)
{
    const auto held = r.notes().lockNotes();
    r.notes().findNoteForEdit (id)->pitchBendPoints = points;
}

Sonvale::PitchBendPoint pt (float pos, float semi, float tension = 0.0f, float sCurve = 0.0f)
{
    Sonvale::PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    p.tension = tension;
    p.sCurve = sCurve;
    return p;
}

std::vector<Sonvale::PitchBendPoint> pointsOf (RollRig& r, int id)
{
    const auto& list = r.notes().findNoteById (id)->pitchBendPoints;
    return { list.begin(), list.end() };
}

// The centre line of a note's row and a pixel `semi` semitones above it.
float centreY (const PianoRollComponent& roll, int midi) { return (float) roll.midiNoteToY (midi) + 0.5f * roll.noteHeight; }
int yAt (const PianoRollComponent& roll, int midi, float semi)
{
    return (int) std::lround (centreY (roll, midi) - semi * roll.noteHeight);
}
float semiAt (const PianoRollComponent& roll, int midi, int y) { return (centreY (roll, midi) - (float) y) / roll.noteHeight; }

float curve (const std::vector<Sonvale::PitchBendPoint>& points, float t)
{
    return Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (points.data(), points.size()), t, 0.0f);
}

void intervalSettings (RollRig& r, bool intervals, bool autoSub)
{
    zibrotest::setRawParameter (*r.p, "useIntervalSnapping", intervals ? 1.0f : 0.0f);
    zibrotest::setRawParameter (*r.p, "useAutoSubIntervals", autoSub ? 1.0f : 0.0f);
}
} // namespace

TEST (PianoRollPitchBend, PointsAreHitWithinEightPixelsAndSegmentHandlesWithinSeven)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m (roll, PianoRollComponent::PitchBend);
    // Beat 1, four beats: x 54..270. Points at pos 0 and 0.1 (x 54 and 75.6): the
    // segment handle sits at x 56 + 0.05 x 212 = 66.6.
    const int id = addNote (r, 60, 1.0f, 4.0f);
    setPoints (r, id, { pt (0.0f, 0.0f), pt (0.1f, 0.0f), pt (0.6f, 0.0f) });
    const int y = yAt (roll, 60, 0.0f);

    auto steps = undoCount (*r.p);
    m.down ({ 68, y }); // 7.6 px from the second point
    EXPECT_TRUE (roll.isDraggingBendPoint);
    EXPECT_FALSE (roll.bendDragShapeMode);
    EXPECT_EQ (roll.selectedBendPointIndex, 1);
    EXPECT_EQ (roll.bendDragPointIndex, 1);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    m.up ({ 68, y });
    EXPECT_EQ (roll.bendDragPointIndex, -1);
    EXPECT_EQ (roll.selectedBendPointIndex, 1) << "outlives the drag";

    m.down ({ 67, y }); // 8.6 px from the point, 0.4 px from the handle
    EXPECT_TRUE (roll.bendDragShapeMode);
    EXPECT_EQ (roll.bendDragPointIndex, 1);
    EXPECT_EQ (roll.selectedBendPointIndex, -1);
    m.up ({ 67, y });
    EXPECT_EQ (pointsOf (r, id).size(), 3u) << "presses that hit change nothing";

    // Away from everything on the note: a new point, one undo step.
    steps = undoCount (*r.p);
    m.down ({ 240, y }, ctrl);
    EXPECT_EQ (pointsOf (r, id).size(), 4u);
    EXPECT_EQ (roll.bendDragPointIndex, 3);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    m.up ({ 240, y });

    // Off any note: nothing is selected any more.
    m.down ({ 600, y });
    EXPECT_EQ (roll.bendDragNoteId, -1);
    EXPECT_EQ (roll.selectedBendPointIndex, -1);
}

TEST (PianoRollPitchBend, DoubleOrRightClickDeletesAPointAndOnAHandleAddsOne)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m (roll, PianoRollComponent::PitchBend);
    const int id = addNote (r, 60, 1.0f, 4.0f);
    setPoints (r, id, { pt (0.25f, 0.0f), pt (0.5f, 1.0f), pt (0.75f, 0.0f) });
    const auto at = [&] (float pos, float semi) { return juce::Point<int> (54 + (int) std::lround (pos * 216), yAt (roll, 60, semi)); };

    auto steps = undoCount (*r.p);
    const auto generation = r.notes().getNoteLinkGeneration();
    m.down (at (0.5f, 1.0f), left, 2);
    EXPECT_EQ (pointsOf (r, id).size(), 2u);
    EXPECT_EQ (roll.selectedBendPointIndex, -1);
    EXPECT_FALSE (roll.isDraggingBendPoint);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    m.up (at (0.5f, 1.0f));

    // The right button reaches the tool's press only past the context menu:
    // the press itself deletes as well.
    roll.handlePitchBendMouseDown (eventAt (roll, at (0.25f, 0.0f), juce::ModifierKeys::rightButtonModifier),
                                   at (0.25f, 0.0f));
    ASSERT_EQ (pointsOf (r, id).size(), 1u);
    EXPECT_FLOAT_EQ (pointsOf (r, id)[0].pos, 0.75f);

    // A double click on a segment handle adds a point there.
    setPoints (r, id, { pt (0.25f, 0.0f), pt (0.75f, 0.0f) });
    const juce::Point<int> handle (54 + 2 + (int) std::lround (0.5f * 212), yAt (roll, 60, 0.0f));
    m.down (handle, left | ctrl, 2);
    EXPECT_EQ (pointsOf (r, id).size(), 3u);
    EXPECT_EQ (roll.bendDragPointIndex, 1);
    EXPECT_FALSE (roll.bendDragShapeMode);
    m.up (handle);
}

TEST (PianoRollPitchBend, NewPointsStayInsideTheNoteAndMovedOnesNeverPassANeighbour)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m (roll, PianoRollComponent::PitchBend);
    const int id = addNote (r, 60, 1.0f, 4.0f);
    const int y = yAt (roll, 60, 0.0f);

    m.down ({ 54, y }, ctrl); // the note's first pixel
    m.up ({ 54, y });
    m.down ({ 269, y }, ctrl); // its last
    m.up ({ 269, y });
    auto points = pointsOf (r, id);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_NEAR (points[0].pos, 0.001f / 4.0f, 1e-6f) << "0.001 beats after the start";
    EXPECT_NEAR (points[1].pos, 1.0f - 0.001f / 4.0f, 1e-6f) << "0.001 beats before the end";

    setPoints (r, id, { pt (0.3f, 0.0f), pt (0.5f, 0.0f), pt (0.7f, 0.0f) });
    const juce::Point<int> middle (54 + 108, y);
    m.down (middle, ctrl);
    m.drag ({ 0, y }, ctrl);
    EXPECT_NEAR (pointsOf (r, id)[1].pos, 0.305f, 1e-6f);
    m.drag ({ 700, y - 27 }, ctrl);
    EXPECT_NEAR (pointsOf (r, id)[1].pos, 0.695f, 1e-6f);
    EXPECT_NEAR (pointsOf (r, id)[1].semi, semiAt (roll, 60, y - 27), 1e-5f) << "ctrl: follows the mouse";
    m.up ({ 700, y - 27 });
}

TEST (PianoRollPitchBend, HeightsSnapToJustIntervalsOrHarmonicsAndAFarBendKeepsItsHeight)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m (roll, PianoRollComponent::PitchBend);
    const int id = addNote (r, 60, 1.0f, 4.0f);
    const float fifth = 12.0f * std::log2 (1.5f);

    // Through the mouse: near +7 the bend lands on 3/2; ctrl follows the mouse.
    intervalSettings (r, true, false);
    const int y = yAt (roll, 60, 6.8f);
    m.down ({ 162, yAt (roll, 60, 0.0f) });
    ASSERT_EQ (pointsOf (r, id).size(), 1u);
    m.drag ({ 162, y });
    EXPECT_NEAR (pointsOf (r, id)[0].semi, fifth, 1e-4f);
    m.drag ({ 162, y - 3 }, ctrl);
    EXPECT_NEAR (pointsOf (r, id)[0].semi, semiAt (roll, 60, y - 3), 1e-5f);
    m.drag ({ 162, y - 3 });
    EXPECT_NEAR (pointsOf (r, id)[0].semi, fifth, 1e-4f);
    m.up ({ 162, y - 3 });

    const auto note = *r.notes().findNoteById (id);
    struct Case
    {
        bool intervals, autoSub;
        float in, want;
    };
    const auto st = [] (double ratio) { return (float) (12.0 * std::log2 (ratio)); };
    for (const auto c : {
             Case { true, true, -5.1f, st (3.0 / 4.0) },    // 4/3 turned below the reference
             Case { true, true, -2.1f, st (8.0 / 9.0) },    // only the inverted set has 8/9
             Case { true, false, -2.1f, st (9.0 / 10.0) },  // 9/5 an octave down
             Case { true, false, 11.9f, 12.0f },            // 2/1
             Case { false, false, 11.9f, st (127.0 / 64.0) }, // harmonic 127, six octaves down
             Case { false, false, 19.1f, st (3.0) },        // harmonic 3
             Case { true, false, 110.0f, 110.0f },          // nothing inside the octave window: unsnapped
             Case { false, false, -110.0f, -110.0f },
         })
    {
        intervalSettings (r, c.intervals, c.autoSub);
        EXPECT_NEAR (roll.snapBendToIntervals (&note, c.in), c.want, 1e-3f)
            << c.intervals << c.autoSub << " " << c.in;
    }

    // A slave snaps against its master: a 7:4 link puts it off the set, and a
    // bend just above it lands on 9/5 of the master (its own pitch would give 0).
    intervalSettings (r, true, false);
    const int master = addNote (r, 67, 6.0f, 1.0f);
    ASSERT_TRUE (r.notes().createLinkWithRatio (id, master, 7, 4, false, false));
    const auto slave = *r.notes().findNoteById (id);
    const double own = r.notes().getActualNoteFrequency (id, 0);
    const double ref = r.notes().getActualNoteFrequency (master, 0);
    const float snapped = roll.snapBendToIntervals (&slave, 0.2f);
    EXPECT_GT (std::abs (snapped), 0.1f);
    const double octaves = std::log2 (own * std::pow (2.0, snapped / 12.0) / ref / 1.8);
    EXPECT_NEAR (octaves, std::round (octaves), 1e-4) << snapped;

    // The far bend through the mouse: dragged ~110 semitones up it stays at the top, not the floor.
    const int low = addNote (r, 5, 1.0f, 4.0f);
    m.down ({ 162, yAt (roll, 5, 0.2f) });
    ASSERT_EQ (pointsOf (r, low).size(), 1u);
    m.drag ({ 162, yAt (roll, 5, 110.0f) });
    EXPECT_FLOAT_EQ (pointsOf (r, low)[0].semi, 96.0f);
    m.up ({ 162, yAt (roll, 5, 110.0f) });
}

TEST (PianoRollPitchBend, ShapeDragsTakeHundredPixelsPerTensionAndEightyPerSCurve)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m (roll, PianoRollComponent::PitchBend);
    const int id = addNote (r, 60, 1.0f, 4.0f);
    const auto reset = [&] { setPoints (r, id, { pt (0.2f, 0.0f), pt (0.8f, 0.5f) }); };
    const int pointY = yAt (roll, 60, 0.5f);
    const juce::Point<int> point (54 + (int) std::lround (0.8f * 216), pointY);

    // The segment handle of a rising segment: upward travel lowers the tension.
    reset();
    const float mid = 0.5f;
    const juce::Point<int> handle (56 + (int) std::lround (mid * 212),
                                   (int) std::lround (centreY (roll, 60) - curve (pointsOf (r, id), mid) * roll.noteHeight));
    m.down (handle);
    ASSERT_TRUE (roll.bendDragShapeMode);
    m.drag (handle + juce::Point<int> (40, -50));
    EXPECT_NEAR (pointsOf (r, id)[1].tension, -0.5f, 1e-5f);
    EXPECT_NEAR (pointsOf (r, id)[1].sCurve, 0.5f, 1e-5f);
    m.drag (handle + juce::Point<int> (400, -500));
    EXPECT_FLOAT_EQ (pointsOf (r, id)[1].tension, -1.0f);
    EXPECT_FLOAT_EQ (pointsOf (r, id)[1].sCurve, 2.0f);
    m.up (handle);

    // Alt on the point: tension only, without the sign.
    reset();
    m.down (point, alt);
    m.drag (point + juce::Point<int> (0, -50), alt);
    EXPECT_NEAR (pointsOf (r, id)[1].tension, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (pointsOf (r, id)[1].semi, 0.5f) << "the height stays";
    m.up (point);

    // Shift on the point: S-curve only.
    reset();
    m.down (point, shift);
    m.drag (point + juce::Point<int> (0, -40), shift);
    EXPECT_NEAR (pointsOf (r, id)[1].sCurve, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (pointsOf (r, id)[1].tension, 0.0f);
    m.up (point);
}

namespace
{
// A stroke over the pixels, one drag event each, released with ctrl (no snapping).
void stroke (Mouse& m, const std::vector<juce::Point<int>>& path, int releaseFlags = ctrl)
{
    m.down (path.front());
    for (size_t i = 1; i < path.size(); ++i)
        m.drag (path[i]);
    m.up (path.back(), releaseFlags);
}
} // namespace

TEST (PianoRollPitchBend, StrokesFitFewShapedPointsAndKeepTheirTurns)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m (roll, PianoRollComponent::DrawBend);
    const int id = addNote (r, 60, 1.0f, 4.0f); // x 54..270
    const int y0 = yAt (roll, 60, 0.0f);

    // A straight diagonal across the whole note: two points.
    std::vector<juce::Point<int>> line;
    for (int x = 54; x < 270; x += 2)
        line.push_back ({ x, y0 - (x - 54) / 4 });
    auto steps = undoCount (*r.p);
    stroke (m, line);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "the press's snapshot only";
    auto points = pointsOf (r, id);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].pos, 0.001f);
    EXPECT_FLOAT_EQ (points[1].pos, 0.999f);
    EXPECT_LT (std::abs (points[1].tension), 0.001f);
    EXPECT_FLOAT_EQ (points[1].sCurve, 0.0f);
    EXPECT_NEAR (points[1].semi, semiAt (roll, 60, line.back().y), 1e-5f);

    // A wiggle of one semitone, two cycles: the turns stay, and the fit follows the stroke.
    setPoints (r, id, {});
    std::vector<juce::Point<int>> wiggle;
    for (int x = 54; x < 270; ++x)
        wiggle.push_back ({ x, y0 - (int) std::lround (27.0 * std::sin ((x - 54) / 216.0 * 4.0 * juce::MathConstants<double>::pi)) });
    stroke (m, wiggle);
    points = pointsOf (r, id);
    EXPECT_GE (points.size(), 5u);
    for (const float turn : { 0.125f, 0.375f, 0.625f, 0.875f })
        EXPECT_NEAR (std::abs (curve (points, turn)), 1.0f, 0.25f) << turn;
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_GT (points[i].pos, points[i - 1].pos);

    // Golden fits of fixed strokes (regression values of this fit).
    setPoints (r, id, {});
    std::vector<juce::Point<int>> ramp; // flat for half the note, then a rise of two semitones
    for (int x = 54; x < 270; x += 3)
        ramp.push_back ({ x, x < 162 ? y0 : y0 - (x - 162) / 2 });
    stroke (m, ramp);
    points = pointsOf (r, id);
    const Sonvale::PitchBendPoint golden[] = { pt (0.001f, -0.018519f), pt (0.5f, -0.018519f, -0.8f),
                                               pt (0.999f, 1.907407f) };
    ASSERT_EQ (points.size(), std::size (golden));
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR (points[i].pos, golden[i].pos, 1e-5f) << i;
        EXPECT_NEAR (points[i].semi, golden[i].semi, 1e-5f) << i;
        EXPECT_NEAR (points[i].tension, golden[i].tension, 1e-5f) << i;
        EXPECT_NEAR (points[i].sCurve, golden[i].sCurve, 1e-5f) << i;
    }
}

TEST (PianoRollPitchBend, StrokesCutBackGrowTheirOwnNoteAndSplitAcrossNotes)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m (roll, PianoRollComponent::DrawBend);
    const int id = addNote (r, 60, 1.0f, 4.0f);
    const int y0 = yAt (roll, 60, 0.0f);

    // Drawn back to the left: cut back to where the mouse is.
    m.down ({ 60, y0 });
    for (int x = 62; x <= 200; x += 2)
        m.drag ({ x, y0 });
    m.drag ({ 120, y0 - 10 });
    ASSERT_FALSE (roll.bendStrokePoints.empty());
    EXPECT_FLOAT_EQ (roll.bendStrokePoints.back().x, 120.0f / 54.0f);
    for (const auto& q : roll.bendStrokePoints)
        EXPECT_LE (q.x, 120.0f / 54.0f);
    m.up ({ 120, y0 - 10 }, ctrl);
    EXPECT_LT (pointsOf (r, id).back().pos, 0.9f) << "the fit ends where the stroke was cut";
    r.notes().deleteNoteById (id);

    // From empty space: the note grows with the stroke and is rounded up at the release.
    const int y = yAt (roll, 64, 0.0f);
    m.down ({ 54 * 2 + 2, y });
    const int created = roll.bendStrokeCreatedNoteId;
    ASSERT_NE (created, -1);
    for (int x = 54 * 2 + 4; x <= 54 * 2 + 70; x += 2)
        m.drag ({ x, y - (x - 110) / 5 });
    EXPECT_NEAR (r.notes().findNoteById (created)->lengthBeats, (54 * 2 + 70) / 54.0f - 2.0f, 1e-4f);
    m.up ({ 54 * 2 + 70, y - 13 }, ctrl);
    const auto* made = r.notes().findNoteById (created);
    ASSERT_NE (made, nullptr);
    EXPECT_FLOAT_EQ (made->lengthBeats, 1.5f) << "1.3 beats rounded up to the quarter grid";
    EXPECT_FLOAT_EQ (r.notes().getNoteStore().lastNoteLength, 1.5f);
    EXPECT_GE (made->pitchBendPoints.size(), 2u);
    EXPECT_FLOAT_EQ (made->pitchBendPoints.back().pos, 0.999f) << "to the note's end";
    r.notes().deleteNoteById (created);

    // Across two adjacent notes: each bends with its own part of the stroke.
    const int a = addNote (r, 60, 1.0f, 2.0f); // x 54..162
    const int b = addNote (r, 62, 3.0f, 2.0f); // x 162..270
    std::vector<juce::Point<int>> path;
    for (int x = 56; x < 162; x += 2)
        path.push_back ({ x, yAt (roll, 60, 0.4f) });
    for (int x = 162; x < 268; x += 2)
        path.push_back ({ x, yAt (roll, 62, -0.4f) });
    stroke (m, path);
    const auto pa = pointsOf (r, a), pb = pointsOf (r, b);
    ASSERT_GE (pa.size(), 2u);
    ASSERT_GE (pb.size(), 2u);
    for (const auto& q : pa)
        EXPECT_NEAR (q.semi, 0.4f, 0.03f);
    for (const auto& q : pb)
        EXPECT_NEAR (q.semi, -0.4f, 0.03f);
}
