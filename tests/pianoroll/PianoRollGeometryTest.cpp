// Beats and pitches to pixels, the drawn height of tuned and linked notes,
// equal-division rows, the roll's size and the anchored vertical zoom.

#include "PianoRollRig.h"

#include "support/HostParameters.h"

#include <cmath>

namespace
{
using rolltest::RollRig;

// The y of a note is its row number counted down from 127, times the row height, cut to a whole
// pixel; the reverse lookup must land back in the same row.
TEST (PianoRollGeometry, RowsRunFromNote127AtTheTopToNote0AtTheBottom)
{
    RollRig r;
    auto& roll = *r.roll;
    // A fractional height exercises the cut to whole pixels: note 0 starts at 1333.5 and reads
    // 1333, note 60 at 703.5 and reads 703.
    roll.noteHeight = 10.5f;
    EXPECT_EQ (roll.midiNoteToY (127), 0);
    EXPECT_EQ (roll.midiNoteToY (0), (int) (127 * 10.5f));
    EXPECT_EQ (roll.midiNoteToY (60), (int) (67 * 10.5f));
    EXPECT_EQ (roll.yToMidiNote (0), 127);
    EXPECT_EQ (roll.yToMidiNote (11), 126);
    // The extra pixel matters: 703 lies half a pixel above the exact top edge of row 60, while 704
    // is inside it.
    EXPECT_EQ (roll.yToMidiNote (roll.midiNoteToY (60) + 1), 60);
    roll.updateSize();
    EXPECT_EQ (roll.getHeight(), (int) (128 * 10.5f)); // the bottom row ends at the bottom edge
    roll.pixelsPerBeat = 40.0f;
    EXPECT_EQ (roll.beatToX (2.5f), 100);
    EXPECT_EQ (roll.beatToX (0.01f), 0);
    EXPECT_FLOAT_EQ (roll.xToBeat (100), 2.5f);
    // A zero scale cannot be divided by, so each reverse lookup falls back to a fixed answer: beat
    // 0, note 127, step 0.
    roll.pixelsPerBeat = 0.0f;
    EXPECT_EQ (roll.xToBeat (100), 0.0f);
    roll.noteHeight = 0.0f;
    EXPECT_EQ (roll.yToMidiNote (50), 127);
    EXPECT_EQ (roll.yToEdoStep (50), 0);
}

// The drawn top is the row top less cents / 100 rows. The single lookup and the paint cache
// compute it separately and must agree for notes of the project.
TEST (PianoRollGeometry, ANoteIsDrawnAtItsSolvedHeightAndAnUnsolvedOneAtItsStoredCents)
{
    RollRig r;
    auto& roll = *r.roll;
    const float h = roll.noteHeight;
    const auto up = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, 0, 50.0f);
    const auto down = zibrotest::addStoredNote (*r.p, 64, 0.0f, 1.0f, 0, -100.0f);
    const auto master = zibrotest::addStoredNote (*r.p, 48, 2.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 52, 2.0f);
    // A pure 5/4 is 386.3 cents against the 400 of the tempered third, so the slave is drawn 0.137
    // rows below the top of row 52.
    zibrotest::addLink (*r.p, slave.id, master.id, 5, 4);
    const float thirdCents = 1200.0f * std::log2 (5.0f / 4.0f) - 400.0f; // -13.7

    struct Case
    {
        int id, midi;
        // Positive means higher on screen, hence a smaller y.
        float rowsUp;
    };
    for (auto c : { Case { up.id, 60, 0.5f }, Case { down.id, 64, -1.0f }, Case { master.id, 48, 0.0f },
                    Case { slave.id, 52, thirdCents / 100.0f } })
    {
        const float want = (float) roll.midiNoteToY (c.midi) - c.rowsUp * h;
        EXPECT_NEAR (roll.getVisualNoteY (c.id, c.midi), want, 1e-3) << c.id;
        PianoRollComponent::PaintGeometryCache cache (roll);
        EXPECT_NEAR (cache.getVisualY (c.id, c.midi), want, 1e-3) << c.id;
    }

    // Not yet solved (a scratch note): the cache reads its stored cents, the single lookup does not.
    Sonvale::Note scratch;
    scratch.id = 9999;
    scratch.midiNote = 60;
    scratch.centsOffset = 30.0f;
    const std::vector<Sonvale::Note> drawn { scratch };
    // This cache is given its notes explicitly, which is how it can know an id the project does
    // not hold.
    PianoRollComponent::PaintGeometryCache cache (roll, drawn, {});
    const float base = (float) roll.midiNoteToY (60);
    EXPECT_NEAR (cache.getVisualY (9999, 60), base - 0.3f * h, 1e-3);
    EXPECT_EQ (roll.getVisualNoteY (9999, 60), base);
    // The memo is by id alone.
    EXPECT_NEAR (cache.getVisualY (9999, 72), base - 0.3f * h, 1e-3);

    // Frequencies: the solve's, the stored pitch's, or 440 for a note nobody knows.
    scratch.centsOffset = 0.0f;
    // A new list and a new cache are needed: the earlier list holds a copy with 30 cents, and the
    // earlier cache has already stored a height for this id.
    const std::vector<Sonvale::Note> plain { scratch };
    PianoRollComponent::PaintGeometryCache plainCache (roll, plain, {});
    EXPECT_NEAR (plainCache.getActualFrequency (9999), 261.626f, 0.01f);
    EXPECT_EQ (plainCache.getActualFrequency (123456), 440.0f);
    EXPECT_NEAR (plainCache.getActualFrequency (slave.id),
                 plainCache.getActualFrequency (master.id) * 5.0f / 4.0f, 0.01f);
}

// An octave keeps its height of twelve rows whatever the division, so with 27 px rows a step is
// 17.05 px high at 19 steps and 10.45 px at 31.
TEST (PianoRollGeometry, EqualDivisionStepsSitOnTheirOwnRows)
{
    for (int steps : { 12, 19, 31 })
    {
        RollRig r;
        zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", (float) steps);
        auto& roll = *r.roll;
        ASSERT_EQ (roll.gridStepsPerOctave(), steps);
        EXPECT_EQ (roll.edoGridActive(), steps != 12);
        const float h = roll.noteHeight;
        EXPECT_FLOAT_EQ (roll.gridRowHeight(), 12.0f * h / (float) steps);
        // Step 0 is A4; one octave of steps is twelve rows up.
        EXPECT_FLOAT_EQ (roll.edoStepToYf (0), (float) roll.midiNoteToY (69));
        EXPECT_NEAR (roll.edoStepToYf (steps), roll.edoStepToYf (0) - 12.0f * h, 1e-3) << steps;
        EXPECT_EQ (roll.yToEdoStep (roll.midiNoteToY (69)), 0) << steps;
        // Steps on both sides of A4 and beyond one octave. Rounding may put the probe slightly
        // above the row: step -1 of 19 starts at 1583.05 and is probed at 1583, yet must not read
        // as step 0.
        for (int s : { -steps, -1, 1, 5, steps + 3 })
            EXPECT_EQ (roll.yToEdoStep ((int) std::round (roll.edoStepToYf (s))), s) << steps << " step " << s;
    }
}

TEST (PianoRollGeometry, AnchoredZoomKeepsThePitchUnderTheAnchor)
{
    RollRig r;
    auto& roll = *r.roll;
    juce::Viewport viewport;
    // Without scroll bars the visible area is the full 600 by 400, which the bottom limit below
    // relies on.
    viewport.setScrollBarsShown (false, false);
    viewport.setViewedComponent (&roll, false);
    viewport.setSize (600, 400);
    viewport.setViewPosition (200, 1200);

    struct Case
    {
        float newHeight;
        int anchorY;
    };
    for (auto c : { Case { 40.0f, 200 }, Case { 15.0f, 200 }, Case { 27.0f, 50 } })
    {
        // The row is kept as a fraction: with 27 px rows, (1200 + 200) / 27 = 51.85. At 40 px the
        // view must then start near 51.85 * 40 - 200 = 1874.
        const float rowUnder = (float) (viewport.getViewPositionY() + c.anchorY) / roll.noteHeight;
        // Cleared before each zoom, so that the check below sees this zoom set it and not an
        // earlier one.
        roll.relationshipLayersDirty = false;
        roll.applyAnchoredVerticalZoom (c.newHeight, c.anchorY, 0);
        EXPECT_EQ (roll.noteHeight, c.newHeight);
        EXPECT_EQ (roll.getHeight(), (int) (128 * c.newHeight));
        EXPECT_TRUE (roll.relationshipLayersDirty);
        const float rowNow = (float) (viewport.getViewPositionY() + c.anchorY) / roll.noteHeight;
        // View positions are whole pixels, so the row may be off by up to one pixel, which is 1 /
        // newHeight rows.
        EXPECT_NEAR (rowNow, rowUnder, 1.0f / c.newHeight) << c.newHeight;
        EXPECT_EQ (viewport.getViewPositionX(), 200);
    }
    // Near the top the view is held at 0, near the bottom at the last full view.
    viewport.setViewPosition (0, 0);
    roll.applyAnchoredVerticalZoom (10.0f, 0, 0);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    // At 10 px a row the roll is 1280 high and the view starts at 880. The anchor is on row 127.9,
    // which at 5 px would ask for 240.5; the last full view starts at 240.
    viewport.setViewPosition (0, roll.getHeight() - 400);
    roll.applyAnchoredVerticalZoom (5.0f, 399, 0);
    EXPECT_EQ (viewport.getViewPositionY(), roll.getHeight() - 400);
    viewport.setViewedComponent (nullptr, false);
}
} // namespace
