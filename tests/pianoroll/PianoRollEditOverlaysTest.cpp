// The note edit overlays and the vibrato preview on a real processor: which
// bend marks each tool shows, the selected and dragged handles, the vibrato
// marks' narrow case and envelope limits, the dashes of a zero-length
// proposal, and the preview's curve, label and its absence unhovered.

#include "RollGestureRig.h"

#include "support/HostParameters.h"
#include "vocal/VibratoEditorUtils.h"

#include <cmath>

namespace
{
using rolltest::RollRig;

// Stores a four-beat note at beat 1 with two bend points: the first is shaped by tension and
// S-curve, the second is plain and one semitone up. The result is a copy of the note, so later
// edits of the stored one do not show in it.
Sonvale::Note bentNote (RollRig& r)
{
    const int id = r.notes().addNoteWithParams (60, 1.0f, 4.0f, 100, r.roll->getEffectiveSelectedTrackId());
    {
        // The notes stay locked while the points are replaced through the pointer; the inner block
        // releases the lock before the note is read back.
        const auto held = r.notes().lockNotes();
        auto& points = r.notes().findNoteForEdit (id)->pitchBendPoints;
        Sonvale::PitchBendPoint a, b;
        a.pos = 0.2f;
        a.tension = 0.5f;
        a.sCurve = 0.5f;
        b.pos = 0.8f;
        b.semi = 1.0f;
        points = std::vector { a, b };
    }
    return *r.notes().findNoteById (id);
}

// Whether any pixel of the area is drawn.
bool anyInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // Works on images created cleared, where an untouched pixel has alpha 0.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;
    return false;
}
} // namespace

// Checks the computed marks and not pixels. The rectangle is that of a note at beat 1 lasting 4
// beats: x 54, 216 px wide and 27 high.
TEST (PianoRollEditOverlays, EachToolShowsItsBendMarks)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto note = bentNote (r);
    const int x = 54, y = roll.midiNoteToY (60), w = 216, h = 27;
    struct Case
    {
        PianoRollComponent::Tool tool;
        bool curve, arcs, rings;
    };
    for (const auto c : { Case { PianoRollComponent::Pointer, false, false, false },
                          Case { PianoRollComponent::DrawBend, true, false, false },
                          Case { PianoRollComponent::PitchBend, true, true, true } })
    {
        roll.setCurrentTool (c.tool);
        const auto m = roll.bendOverlayMarks (note, x, y, w, h);
        ASSERT_EQ (m.handles.size(), 2u) << c.tool << ": the point handles show for every tool";
        // The curve lies 2 px inside the note at both ends, 216 - 4 = 212 px, with a point every 3
        // px: 70 + 1 = 71.
        EXPECT_EQ (m.curve.size(), c.curve ? (size_t) (212 / 3 + 1) : 0u) << c.tool;
        EXPECT_EQ (m.handles[0].tensionArc, c.arcs) << c.tool;
        EXPECT_EQ (m.handles[0].sCurveMark, c.arcs) << c.tool;
        EXPECT_FALSE (m.handles[1].tensionArc || m.handles[1].sCurveMark) << "a plain point has neither";
        // Rings belong to the segments between points, and two points make one segment.
        EXPECT_EQ (m.segmentRings.size(), c.rings ? 1u : 0u) << c.tool;
    }
    roll.setCurrentTool (PianoRollComponent::PitchBend);
    const auto m = roll.bendOverlayMarks (note, x, y, w, h);
    EXPECT_FLOAT_EQ (m.handles[1].x, 56.0f + 0.8f * 212.0f);
    // Inside the 2 px inset 23 px are left, so the middle is 11.5 px further down. One semitone of
    // bend lifts the handle by a full row of 27 px from there.
    EXPECT_FLOAT_EQ (m.handles[1].y, (float) y + 2.0f + 11.5f - 27.0f);
    EXPECT_FLOAT_EQ (m.handles[0].size, 6.0f);

    // Selected and dragged handles.
    roll.bendDragNoteId = note.id;
    roll.selectedBendPointIndex = 0;
    EXPECT_FLOAT_EQ (roll.bendOverlayMarks (note, x, y, w, h).handles[0].size, 7.0f);
    EXPECT_TRUE (roll.bendOverlayMarks (note, x, y, w, h).handles[0].selected);
    roll.bendDragPointIndex = 0;
    EXPECT_FLOAT_EQ (roll.bendOverlayMarks (note, x, y, w, h).handles[0].size, 8.0f) << "dragged";
    roll.selectedBendPointIndex = -1;
    roll.bendDragPointIndex = 1;
    // In shape mode the drag bends the segment, so its ring grows and turns opaque along with the
    // handle, although no point is selected.
    roll.bendDragShapeMode = true;
    const auto shaped = roll.bendOverlayMarks (note, x, y, w, h);
    EXPECT_FLOAT_EQ (shaped.handles[1].size, 8.0f);
    EXPECT_FALSE (shaped.handles[1].selected);
    EXPECT_FLOAT_EQ (shaped.segmentRings[0].d, 8.0f) << "the ring of the segment being shaped";
    EXPECT_FLOAT_EQ (shaped.segmentRings[0].alpha, 1.0f);

    // The pass draws them without trouble for a selected note on every tool.
    roll.selectOnlyTimelineNote (note.id);
    for (const auto tool : { PianoRollComponent::Pointer, PianoRollComponent::DrawBend, PianoRollComponent::PitchBend })
    {
        roll.setCurrentTool (tool);
        r.paint();
    }
}

// Vibrato length is a percentage of the note: 5 % of 20 px is 1 px and gives no region, 5 % of 40
// px is 2 px and does. The drawn amplitude is held between 3 and 30 px, whatever the depth.
TEST (PianoRollEditOverlays, VibratoMarksKeepTheirEnvelopeWithinLimitsAndNarrowOnesShowOnlyTheSwitch)
{
    Sonvale::Note note;
    note.lengthBeats = 1.0f;
    note.editDetails().vibrato.length = 5.0f;
    EXPECT_FALSE (VibratoEditorUtils::layout (note, 0.0f, 0.0f, 20.0f, 20.0f).region) << "1 px wide: the switch only";
    EXPECT_TRUE (VibratoEditorUtils::layout (note, 0.0f, 0.0f, 40.0f, 20.0f).region);
    note.editDetails().vibrato.length = 50.0f;
    note.editDetails().vibrato.depth = 1.0f;
    EXPECT_FLOAT_EQ (VibratoEditorUtils::layout (note, 0.0f, 0.0f, 100.0f, 20.0f).amp, 3.0f);
    note.editDetails().vibrato.depth = 400.0f;
    EXPECT_FLOAT_EQ (VibratoEditorUtils::layout (note, 0.0f, 0.0f, 100.0f, 20.0f).amp, 30.0f);
    const auto m = VibratoEditorUtils::layout (note, 10.0f, 0.0f, 100.0f, 20.0f);
    // The region is the last 50 % of the note, so it starts at 10 + 100 - 50 = 60. The fade marks
    // lie a quarter of the region, 12.5 px, from its two ends: 72.5 and 97.5.
    EXPECT_FLOAT_EQ (m.vx, 60.0f);
    EXPECT_FLOAT_EQ (m.fx, 60.0f + 0.25f * 50.0f);
    EXPECT_FLOAT_EQ (m.ox, 10.0f + (1.0f - 0.5f * 0.25f) * 100.0f);

    // A zero-length vibrato on a selected note draws the grey switch and nothing else.
    note.editDetails().vibrato.length = 0.0f;
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    VibratoEditorUtils::paintNoteVibrato (g, note, 10.0f, 0.0f, 100.0f, 20.0f, true, 120.0f);
    EXPECT_FALSE (anyInk (image, image.getBounds()));
    VibratoEditorUtils::paintVibratoToggle (g, note, 10.0f, 0.0f, 100.0f, 20.0f);
    // The note ends at x 110, in the middle of the area looked at.
    EXPECT_TRUE (anyInk (image, { 100, 8, 20, 12 })) << "at the note's end";
}

TEST (PianoRollEditOverlays, AZeroLengthProposalDrawsOnlyVerticalDashes)
{
    // A negative width counts as no length: the horizontal edges vanish and the upright ones
    // remain.
    const auto flat = PianoRollComponent::proposedNoteDashes ({ 12.0f, 20.0f, -4.0f, 23.0f });
    ASSERT_FALSE (flat.empty());
    for (const auto& line : flat)
        EXPECT_FLOAT_EQ (line.getStartX(), line.getEndX()) << "vertical only";
    const auto box = PianoRollComponent::proposedNoteDashes ({ 12.0f, 20.0f, 30.0f, 23.0f });
    int horizontal = 0;
    for (const auto& line : box)
    {
        // Upright dashes start and end at different heights, so this counts the top and bottom
        // edges alone. Dashes are 4 px with gaps of 3, and the one at 28 is cut to 2 px.
        horizontal += line.getStartY() == line.getEndY() ? 1 : 0;
        EXPECT_LE (line.getLength(), 4.0f + 1e-4f);
    }
    EXPECT_EQ (horizontal, 2 * 5) << "30 px: dashes at 0, 7, 14, 21, 28 (the last cut at the corner)";
}

// Checks the curve's resolution, the label text and the fades by calling the helpers directly,
// then paints to see when the label and the curve appear.
TEST (PianoRollEditOverlays, ThePreviewFollowsItsSegmentsAndLabelsOnlyTheHoveredOne)
{
    RollRig r;
    auto& roll = *r.roll;
    zibrotest::setRawParameter (*r.p, "previewBpm", 120.0f);
    const int id = r.notes().addNoteWithParams (60, 1.0f, 1.0f, 100, roll.getEffectiveSelectedTrackId());
    const auto note = *r.notes().findNoteById (id);
    roll.setCurrentTool (PianoRollComponent::Vibrato);
    roll.vibratoNoteId = id;
    PianoRollComponent::VibratoSegmentData s;
    s.depthCents = 25.0f;
    s.rateHz = 5.5f;
    roll.vibratoSegments = { s };

    // The curve takes a step every 2 px but at least 20 steps, so short notes stay smooth: 10 px
    // gives 20 + 1 points, 400 px gives 200 + 1.
    EXPECT_EQ (roll.vibratoPreviewCurve (note, 0, 0.0f, 10.0f, 40.0f, 20.0f).size(), 21u) << "a 10 px note";
    EXPECT_EQ (roll.vibratoPreviewCurve (note, 0, 0.0f, 400.0f, 40.0f, 20.0f).size(), 201u);
    EXPECT_EQ (PianoRollComponent::vibratoPreviewLabel (s), "25c 5.5Hz");
    s.triangle = true;
    EXPECT_EQ (PianoRollComponent::vibratoPreviewLabel (s), "25c 5.5Hz tri");

    // Fades longer than half the segment: in over the first half, out over the second.
    s.triangle = false;
    s.fadeIn = s.fadeOut = 4.0f;
    // The roll holds its own copy of the segment, so changes to s count for the curve once it is
    // assigned again.
    roll.vibratoSegments = { s };
    const auto faded = roll.vibratoPreviewCurve (note, 0, 0.0f, 400.0f, 40.0f, 20.0f);
    for (size_t j = 0; j < faded.size(); ++j)
    {
        const float z = (float) j / (float) (faded.size() - 1);
        // 25 cents are a quarter of a 20 px row, so the curve may leave the note's middle, y 50,
        // by 5 px at most. The fades narrow this in a triangle: at a quarter of the way the limit
        // is 2.5 px.
        EXPECT_LE (std::abs (faded[j].y - 50.0f), 20.0f * 0.25f * std::min (2.0f * z, 2.0f * (1.0f - z)) + 1e-3f);
    }

    // Paints into a new cleared image on every call, so ink from an earlier hover state cannot be
    // mistaken for the present one.
    const auto paintAt = [&] (int hovered) {
        roll.vibratoHoveredSegmentIndex = hovered;
        juce::Image image (juce::Image::ARGB, 300, 100, true);
        juce::Graphics g (image);
        roll.paintVibratoPreview (g, note, 20.0f, 200.0f, 40.0f, 20.0f);
        return image;
    };
    // The strip just above the note, whose top is at y 40. The curve stays around y 50, so ink in
    // here comes from the label.
    const juce::Rectangle<int> label (24, 26, 100, 14);
    EXPECT_FALSE (anyInk (paintAt (-1), label)) << "no label unhovered";
    EXPECT_TRUE (anyInk (paintAt (0), label));
    // The hovered index is still valid in the next call, so this shows that the note id alone is
    // enough to keep the preview away.
    roll.vibratoNoteId = -1;
    EXPECT_FALSE (anyInk (paintAt (0), { 0, 0, 300, 100 })) << "another note: nothing";
}
