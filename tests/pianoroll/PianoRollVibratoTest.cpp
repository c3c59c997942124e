// The vibrato tool through the mouse handlers on a real processor: its first
// segment, the cuts it adds and removes, the bake at the commit (point counts,
// fades, the earlier bend under it), the commit on a press elsewhere or a tool
// switch and the drop without baking; and the drag of a sung note's vibrato
// handles with their clamps.

#include "RollGestureRig.h"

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

// The event's position and its press position are the same point, with one click and no drag
// flagged. A handler that asks a drag event for its distance from the press therefore gets zero;
// the movement has to come from what the roll kept at the press.
juce::MouseEvent eventAt (PianoRollComponent& roll, juce::Point<int> at, int flags)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &roll, &roll, now, at.toFloat(),
                             now, 1, false);
}

struct Mouse
{
    PianoRollComponent& roll;
    void down (juce::Point<int> at)
    {
        const HeldKeys keys (left);
        // Clears the stored press time, so that presses following each other within a test aren't
        // measured against the one before.
        roll.lastPointerPressTime = {};
        roll.mouseDown (eventAt (roll, at, left));
    }
    void drag (juce::Point<int> at)
    {
        const HeldKeys keys (left);
        roll.mouseDrag (eventAt (roll, at, left));
    }
    // No button flag here: at a release the button is already up.
    void up (juce::Point<int> at) { roll.mouseUp (eventAt (roll, at, 0)); }
    void click (juce::Point<int> at)
    {
        down (at);
        up (at);
    }
};

// Base members are built before this struct's own, so the roll exists by the time the mouse takes
// its reference to it.
struct VibratoRig : RollRig
{
    Mouse m { *roll };
    VibratoRig()
    {
        // The tempo fixes how many seconds a beat lasts (0.5 at 120), and the baked point counts
        // below depend on seconds, not beats.
        zibrotest::setRawParameter (*p, "previewBpm", 120.0f);
        roll->setCurrentTool (PianoRollComponent::Vibrato);
    }
    int add (float start, float length, int midi = 60)
    {
        return notes().addNoteWithParams (midi, start, length, 100, roll->getEffectiveSelectedTrackId());
    }
    juce::Point<int> at (float beat, int midi = 60) const
    {
        // The row is 27 px high, so 13 px below its top is the middle. At 54 px per beat, beat 2.5
        // gives x 135.
        return { (int) std::lround (beat * roll->pixelsPerBeat), roll->midiNoteToY (midi) + 13 };
    }
    std::vector<Sonvale::PitchBendPoint> points (int id)
    {
        // Returns a copy, so the result stays as it was when read, whatever the roll does to the
        // note afterwards.
        const auto& list = notes().findNoteById (id)->pitchBendPoints;
        return { list.begin(), list.end() };
    }
};

// Reads a bend at t, a position from 0 to 1 along the note, with the model's own interpolation.
// The fade test subtracts this from the baked points to get the vibrato alone.
float curve (const std::vector<Sonvale::PitchBendPoint>& points, float t)
{
    return Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (points.data(), points.size()), t, 0.0f);
}
} // namespace

TEST (PianoRollVibrato, TheFirstPressMakesOneSegmentAndTheCommitBakesThirtyStepsPerCycle)
{
    VibratoRig r;
    auto& roll = *r.roll;
    const int id = r.add (2.0f, 1.0f); // 0.5 s at 120 bpm: 2.75 cycles, 82 steps
    const auto steps = undoCount (*r.p);
    // The press that opens a note for the tool makes its segment but doesn't cut it, even in
    // mid-note; later presses on the same note cut.
    r.m.click (r.at (2.5f));
    EXPECT_EQ (roll.vibratoNoteId, id);
    ASSERT_EQ (roll.vibratoSegments.size(), 1u);
    EXPECT_FLOAT_EQ (roll.vibratoSegments[0].depthCents, 50.0f);
    EXPECT_FLOAT_EQ (roll.vibratoSegments[0].rateHz, 5.5f);
    EXPECT_FALSE (roll.vibratoSegments[0].triangle);
    EXPECT_TRUE (roll.vibratoSplitPositions.empty());
    EXPECT_TRUE (r.points (id).empty()) << "nothing reaches the note before the commit";
    EXPECT_EQ (undoCount (*r.p), steps);

    roll.setCurrentTool (PianoRollComponent::Pointer); // a tool switch commits
    EXPECT_EQ (roll.vibratoNoteId, -1);
    EXPECT_TRUE (roll.vibratoSegments.empty());
    const auto baked = r.points (id);
    // 2.75 cycles x 30 is 82.5, which becomes 82 steps; with a point at both ends that makes 83.
    ASSERT_EQ (baked.size(), 83u);
    EXPECT_FLOAT_EQ (baked.front().pos, 0.0f);
    EXPECT_FLOAT_EQ (baked.back().pos, 1.0f);
    float peak = 0.0f;
    for (const auto& q : baked)
        peak = std::max (peak, std::abs (q.semi));
    // Points hold semitones, so 50 cents is 0.5. Points about 12 degrees apart can miss a sine's
    // crest by some 6 degrees, which still reads 0.497, hence the tolerance.
    EXPECT_NEAR (peak, 0.5f, 0.01f) << "50 cents";
    EXPECT_EQ (undoCount (*r.p), steps + 1);
}

TEST (PianoRollVibrato, SegmentsGetAtLeastElevenAndAtMostFiveHundredAndOnePoints)
{
    VibratoRig r;
    auto& roll = *r.roll;
    // A cut one pixel before the end of a one-beat note: 81 points, then a
    // segment of 0.009 s that still gets 11.
    const int shortId = r.add (2.0f, 1.0f);
    r.m.click (r.at (2.5f));
    // The note covers x 108 to 162, so this cut falls at 53/54 of its length.
    r.m.click ({ 108 + 53, r.at (2.5f).y });
    ASSERT_EQ (roll.vibratoSplitPositions.size(), 1u);
    ASSERT_EQ (roll.vibratoSegments.size(), 2u);
    r.m.click (r.at (30.0f)); // empty space commits
    EXPECT_EQ (roll.vibratoNoteId, -1);
    // The first segment lasts 0.491 s: x 5.5 x 30 gives 80 whole steps, 81 points. The second
    // would get one step and is raised to 10, 11 points. Each segment writes both its ends, so the
    // cut carries two points.
    EXPECT_EQ (r.points (shortId).size(), 81u + 11u);

    // Sixteen beats (8 s) at 30 Hz: capped at 500 steps.
    const int longId = r.add (40.0f, 16.0f);
    r.m.click (r.at (41.0f));
    roll.vibratoSegments[0].rateHz = 30.0f;
    roll.commitVibrato();
    // Uncapped, 8 s x 30 Hz x 30 would be 7200 steps.
    EXPECT_EQ (r.points (longId).size(), 501u);
}

TEST (PianoRollVibrato, CutsSplitTheirSegmentAndARightPressNearOneRemovesIt)
{
    VibratoRig r;
    auto& roll = *r.roll;
    const int id = r.add (3.0f, 3.0f); // x 162..324
    r.m.click (r.at (3.5f));
    // Depths of 10, 20 and 30 serve as name tags: they show which segment a cut copies and which
    // one survives a removal.
    roll.vibratoSegments[0].depthCents = 10.0f;
    r.m.click (r.at (4.0f)); // a cut at 1/3: both halves keep the settings
    ASSERT_EQ (roll.vibratoSegments.size(), 2u);
    EXPECT_FLOAT_EQ (roll.vibratoSegments[1].depthCents, 10.0f);
    roll.vibratoSegments[1].depthCents = 20.0f;
    // This cut falls in the second segment, at 2/3 of the note, so the new third one starts as a
    // copy of it until its own depth is set.
    r.m.click (r.at (5.0f));
    ASSERT_EQ (roll.vibratoSegments.size(), 3u);
    roll.vibratoSegments[2].depthCents = 30.0f;
    const auto cuts = roll.vibratoSplitPositions;
    ASSERT_EQ (cuts.size(), 2u);
    EXPECT_NEAR (cuts[0], 1.0f / 3.0f, 0.01f);

    // Five pixels or so to the right of the first cut: close enough to count as on it, for either
    // button.
    const juce::Point<int> nearFirst (162 + (int) (cuts[0] * 162) + 5, r.at (3.5f).y);
    r.m.click (nearFirst);
    EXPECT_EQ (roll.vibratoSplitPositions, cuts) << "a left press near a cut does nothing";
    EXPECT_EQ (roll.vibratoSegments.size(), 3u);

    // The right button reaches the tool only past the context menu: the press itself.
    roll.handleVibratoMouseDown (eventAt (roll, nearFirst, juce::ModifierKeys::rightButtonModifier), nearFirst);
    // The first cut went and the second kept its place. The segment to the right of the removed
    // cut, depth 20, is dropped with it.
    ASSERT_EQ (roll.vibratoSplitPositions.size(), 1u);
    EXPECT_FLOAT_EQ (roll.vibratoSplitPositions[0], cuts[1]);
    ASSERT_EQ (roll.vibratoSegments.size(), 2u);
    EXPECT_FLOAT_EQ (roll.vibratoSegments[0].depthCents, 10.0f) << "the left one spans both";
    EXPECT_FLOAT_EQ (roll.vibratoSegments[1].depthCents, 30.0f);

    // "deselect" drops the work unbaked.
    const auto steps = undoCount (*r.p);
    roll.discardVibrato();
    EXPECT_EQ (roll.vibratoNoteId, -1);
    EXPECT_TRUE (roll.vibratoSegments.empty() && roll.vibratoSplitPositions.empty());
    EXPECT_TRUE (r.points (id).empty());
    // Dropping the work takes no undo step, since the note was never changed.
    EXPECT_EQ (undoCount (*r.p), steps);
}

TEST (PianoRollVibrato, FadesStopAtHalfAndTheEarlierBendLivesOnUnderTheVibrato)
{
    VibratoRig r;
    auto& roll = *r.roll;
    const int id = r.add (2.0f, 1.0f);
    const int other = r.add (6.0f, 1.0f);
    // A curved bend that ends two semitones up, so the bake has something to preserve that a
    // straight line or a flat zero wouldn't match.
    const std::vector<Sonvale::PitchBendPoint> bend = [] {
        Sonvale::PitchBendPoint a, b;
        b.pos = 1.0f;
        b.semi = 2.0f;
        b.tension = 0.5f;
        return std::vector { a, b };
    }();
    {
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (id)->pitchBendPoints = bend;
    }

    // Fades far longer than the segment: in over the first half, out over the second.
    r.m.click (r.at (2.05f)); // where the bend is still low: on the note's drawn body
    ASSERT_EQ (roll.vibratoNoteId, id);
    roll.vibratoSegments[0].depthCents = 100.0f;
    // Each fade is held to half the segment, so the two meet in the middle instead of overlapping.
    roll.vibratoSegments[0].fadeIn = roll.vibratoSegments[0].fadeOut = 10.0f;
    r.m.click (r.at (6.5f)); // a press on another note commits this one and starts there
    EXPECT_EQ (roll.vibratoNoteId, other);
    const auto baked = r.points (id);
    ASSERT_EQ (baked.size(), 83u);
    float peak = 0.0f;
    for (const auto& q : baked)
    {
        // Taking the old bend away at the same position leaves the vibrato's share.
        const float vib = q.semi - curve (bend, q.pos);
        // At 100 cents the limit in semitones equals the envelope: 0.5 at position 0.25, 1 in the
        // middle, 0.5 again at 0.75.
        const float envelope = std::min ({ 1.0f, 2.0f * q.pos, 2.0f * (1.0f - q.pos) });
        EXPECT_LE (std::abs (vib), envelope + 1e-4f) << q.pos;
        peak = std::max (peak, std::abs (vib));
        // The old curve's shape is now in the sampled heights, so the new points carry no tension
        // of their own.
        EXPECT_FLOAT_EQ (q.tension, 0.0f);
    }
    // The upper limit alone would also pass with no vibrato at all; this asks for a real swing
    // near the middle.
    EXPECT_GT (peak, 0.8f);
    EXPECT_NEAR (baked.back().semi, 2.0f, 1e-5f) << "the old end height, the vibrato faded out";
}

TEST (PianoRollVibrato, HandlesDragASungNotesVibratoWithinItsLimits)
{
    RollRig r;
    auto& roll = *r.roll;
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    roll.setCurrentTool (PianoRollComponent::Pointer);
    Mouse m { roll };
    const int id = r.notes().addNoteWithParams (60, 2.0f, 2.0f, 100, roll.getEffectiveSelectedTrackId()); // x 108..216
    // Resets every field before setting its own, so that a drag in one case can't leak into the
    // next. Length is a percentage of the note, counted back from its end: 50 covers x 162 to 216.
    const auto setVibrato = [&] (float fadeIn, float fadeOut) {
        const auto held = r.notes().lockNotes();
        auto& v = r.notes().findNoteForEdit (id)->editDetails().vibrato;
        v = {};
        v.length = 50.0f; // from x 162
        v.fadeIn = fadeIn;
        v.fadeOut = fadeOut;
    };
    const auto vib = [&] { return r.notes().findNoteById (id)->details().vibrato; };
    roll.selectOnlyTimelineNote (id);
    const int top = roll.midiNoteToY (60);
    // Depth 25 on a 27 px row: the envelope 6.75 px from the middle; its marks at x 189.
    const juce::Point<int> depth (189, top + 7), period (189, top + 20);

    struct Case
    {
        const char* what;
        juce::Point<int> press, to;
        // A plain function pointer picks the field to check, so one loop serves depth, period and
        // length; the lambdas capture nothing and therefore convert to it.
        float (*value) (const Sonvale::Note::VibratoParams&);
        float want;
    };
    const auto depthOf = +[] (const Sonvale::Note::VibratoParams& v) { return v.depth; };
    const auto periodOf = +[] (const Sonvale::Note::VibratoParams& v) { return v.period; };
    const auto lengthOf = +[] (const Sonvale::Note::VibratoParams& v) { return v.length; };
    // Depth moves relative to the press, 50 per row: 25 becomes 75, and the far drags stop at 200
    // and 5. Period stops at 500 and 5. For length, x 135 leaves 81 of the note's 108 px, or 75 %.
    for (const auto& c : {
             Case { "depth one row up", depth, depth + juce::Point<int> (0, -27), depthOf, 75.0f },
             Case { "depth far up", depth, depth + juce::Point<int> (0, -400), depthOf, 200.0f },
             Case { "depth far down", depth, depth + juce::Point<int> (0, 400), depthOf, 5.0f },
             Case { "period one width right of the middle", period, { 270, top + 20 }, periodOf, 475.0f },
             Case { "period far right", period, { 600, top + 20 }, periodOf, 500.0f },
             Case { "period far left", period, { 0, top + 20 }, periodOf, 5.0f },
             Case { "length", { 162, top + 13 }, { 135, top + 13 }, lengthOf, 75.0f },
         })
    {
        setVibrato (25.0f, 25.0f);
        const auto steps = undoCount (*r.p);
        m.down (c.press);
        ASSERT_TRUE (roll.isDraggingVibratoHandle) << c.what;
        m.drag (c.to);
        // Read before the release: the note already follows the pointer during the drag, yet the
        // whole gesture adds a single undo step.
        EXPECT_FLOAT_EQ (c.value (vib()), c.want) << c.what;
        m.up (c.to);
        EXPECT_FALSE (roll.isDraggingVibratoHandle);
        EXPECT_EQ (undoCount (*r.p), steps + 1) << c.what;
    }

    // The fades never sum above 100 %.
    setVibrato (25.0f, 80.0f);
    m.down ({ 175, top + 7 }); // fade-in end: 162 + 25 % of 54 px
    ASSERT_EQ (roll.vibratoHandleKind, 5);
    // x 216 is the vibrato's end and would mean a fade-in of 100 %, but the fade-out's 80 leaves
    // room for 20. The dragged fade yields; the other keeps its value.
    m.drag ({ 216, top + 7 });
    EXPECT_FLOAT_EQ (vib().fadeIn, 20.0f);
    m.up ({ 216, top + 7 });
    setVibrato (20.0f, 60.0f);
    m.down ({ 184, top + 7 }); // fade-out start: 108 + (1 - 0.3) x 108
    ASSERT_EQ (roll.vibratoHandleKind, 6);
    // x 100 lies left of the vibrato's start at 162, so the fade-out asks for more than the whole
    // and stops at 100 - 20 = 80.
    m.drag ({ 100, top + 7 });
    EXPECT_FLOAT_EQ (vib().fadeOut, 80.0f);
    m.up ({ 100, top + 7 });
}
