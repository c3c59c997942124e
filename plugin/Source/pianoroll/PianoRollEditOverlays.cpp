// The marks the editing tools work on, drawn at the end of the note pass:
// per note the vibrato marks of sung notes and the bend curve with its point
// and segment handles; after all notes the vibrato tool's preview, the dashed
// boxes of proposed notes and the crosses of marked notes.

#include "pianoroll/PianoRollComponent.h"

#include "model/PitchBend.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "vocal/VibratoEditorUtils.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace
{
// Takes t as a fraction of the note's length, clamped to 0..1, and returns the bend in semitones;
// callers multiply it by the row height to get pixels.
float bendOf (const Sonvale::Note& note, float t)
{
    const auto& p = note.pitchBendPoints;
    return Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (p.data(), p.size()),
                                          std::clamp (t, 0.0f, 1.0f), 0.0f);
}

// Dashes of `dash` px every `every` px from a to b along one axis.
void addDashes (std::vector<juce::Line<float>>& out, juce::Point<float> a, juce::Point<float> b, float dash, float every)
{
    const float length = a.getDistanceFrom (b);
    // Also keeps the division below away from zero when both ends coincide.
    if (length <= 0.0f)
        return;
    const auto dir = (b - a) / length;
    // A line of 10 px with dash 4 and every 7 gives 0 to 4 and 7 to 10: the last dash is cut at
    // the end of the line. The step must be positive, or the loop would not end.
    for (float s = 0.0f; s < length; s += every)
        out.push_back ({ a + dir * s, a + dir * std::min (s + dash, length) });
}
} // namespace

// Works out positions and sizes only and draws nothing; drawNoteEditOverlays paints the result.
// Handles are produced under any tool, the curve only for the two bend tools, and the segment
// rings only for PitchBend.
PianoRollComponent::BendOverlayMarks PianoRollComponent::bendOverlayMarks (const Sonvale::Note& note, int x, int y,
                                                                           int w, int h) const
{
    BendOverlayMarks m;
    const auto& points = note.pitchBendPoints;
    if (points.empty())
        return m;
    // Point positions are fractions of the note box inset by 2 px a side: with x = 100 and w = 64,
    // a point at 0.5 sits at 102 + 30 = 132. One semitone upwards is one noteHeight less in y,
    // measured from the middle of the box.
    const float x0 = (float) x + 2.0f, bw = (float) w - 4.0f, mid = (float) y + 2.0f + ((float) h - 4.0f) / 2.0f;
    const bool bendTool = currentTool == PitchBend;
    if (bendTool || currentTool == DrawBend)
    {
        // One step for about every 3 px, so an inner width of 60 px gives 20 steps and 21 points.
        // The minimum of 8 also covers notes too narrow to have any inner width.
        const int n = std::max (8, (int) (bw / 3.0f));
        for (int k = 0; k <= n; ++k)
        {
            const float t = (float) k / (float) n;
            m.curve.push_back ({ x0 + t * bw, mid - bendOf (note, t) * noteHeight });
        }
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        BendOverlayMarks::Handle handle;
        handle.x = x0 + p.pos * bw;
        handle.y = mid - p.semi * noteHeight;
        // Point indices count within one note, so the note id has to match too; otherwise the same
        // index would light up on other notes.
        handle.dragged = note.id == bendDragNoteId && (int) i == bendDragPointIndex;
        handle.selected = note.id == bendDragNoteId && (int) i == selectedBendPointIndex;
        // A dragged handle is 8 px whether selected or not, a merely selected one 7, the rest 6.
        handle.size = handle.selected ? (handle.dragged ? 8.0f : 7.0f) : handle.dragged ? 8.0f : 6.0f;
        // Tension counts in both directions, hence the absolute value, while the S-curve mark
        // needs a positive amount.
        handle.tensionArc = bendTool && std::abs (p.tension) > 0.01f;
        handle.sCurveMark = bendTool && p.sCurve > 0.01f;
        handle.tension = p.tension;
        handle.sCurve = p.sCurve;
        m.handles.push_back (handle);
    }
    if (bendTool && points.size() >= 2)
        for (size_t k = 1; k < points.size(); ++k)
        {
            // Points less than 1% of the note apart, such as the two ends of a sudden step, get no
            // ring between them.
            if (points[k].pos - points[k - 1].pos < 0.01f)
                continue;
            const float t = 0.5f * (points[k - 1].pos + points[k].pos);
            // In shape mode bendDragPointIndex names a segment by its right-hand point, which is
            // why k runs from 1 and can be compared with it directly.
            const bool active = note.id == bendDragNoteId && bendDragShapeMode && (int) k == bendDragPointIndex;
            // The height is read from the interpolated curve, not averaged from the two points, so
            // the ring stays on the line when the segment is bent.
            m.segmentRings.push_back ({ x0 + t * bw, mid - bendOf (note, t) * noteHeight, active ? 8.0f : 6.0f,
                                        active ? 1.0f : 0.8f });
        }
    return m;
}

// Later marks cover earlier ones: vibrato marks lie at the bottom, then the curve, the handles,
// and the segment rings on top.
void PianoRollComponent::drawNoteEditOverlays (juce::Graphics& g, const Sonvale::Note& note, int x, int y, int w, int h,
                                               bool selected, bool vocal)
{
    if (vocal)
    {
        const float bpm = RollTimeline (*getEditProcessor()).getPreviewBpm();
        VibratoEditorUtils::paintNoteVibrato (g, note, (float) x, (float) y, (float) w, (float) h, selected, bpm);
        if (selected)
            VibratoEditorUtils::paintVibratoToggle (g, note, (float) x, (float) y, (float) w, (float) h);
    }

    const auto m = bendOverlayMarks (note, x, y, w, h);
    if (m.curve.size() > 1)
    {
        juce::Path path;
        path.startNewSubPath (m.curve.front());
        for (size_t k = 1; k < m.curve.size(); ++k)
            path.lineTo (m.curve[k]);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }
    for (const auto& p : m.handles)
    {
        if (p.tensionArc)
        {
            juce::Path arc;
            arc.startNewSubPath (p.x - 6.0f, p.y);
            // A quadratic curve reaches half the height of its control point, so tension 1 arches
            // 4 px above the handle's centre and tension -1 dips 4 px below it.
            arc.quadraticTo (p.x, p.y - 8.0f * p.tension, p.x + 6.0f, p.y);
            g.setColour (ColorPalette::accentGold.withAlpha (0.7f));
            g.strokePath (arc, juce::PathStrokeType (1.5f));
        }
        if (p.sCurveMark)
        {
            // Half the height of the little S, capped at 3 px: an amount of 1 gives 2 px, and from
            // 1.5 on it stops growing. The mark is centred 14 px above the handle.
            const float a = std::min (4.0f * p.sCurve, 6.0f) / 2.0f, top = p.y - 14.0f;
            juce::Path mark;
            mark.startNewSubPath (p.x - 5.0f, top + a);
            mark.cubicTo (p.x - 2.5f, top + a, p.x - 2.5f, top - a, p.x, top);
            mark.cubicTo (p.x + 2.5f, top + a, p.x + 2.5f, top - a, p.x + 5.0f, top - a);
            g.setColour (ColorPalette::accentCyan.withAlpha (0.8f));
            g.strokePath (mark, juce::PathStrokeType (1.5f));
        }
        const float s = p.size, r = s / 2.0f;
        if (p.selected)
        {
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.drawEllipse (p.x - r - 2.0f, p.y - r - 2.0f, s + 4.0f, s + 4.0f, 1.5f);
        }
        g.setColour (juce::Colours::white);
        // The white disc is covered by a coloured one with a radius 1 px smaller, which leaves a
        // thin white rim that stands out against the note.
        g.fillEllipse (p.x - r, p.y - r, s, s);
        g.setColour (p.selected ? ColorPalette::accentGold : ColorPalette::accentOrange);
        g.fillEllipse (p.x - r + 1.0f, p.y - r + 1.0f, s - 2.0f, s - 2.0f);
    }
    for (const auto& ring : m.segmentRings)
    {
        g.setColour (ColorPalette::accentGold.withAlpha (ring.alpha));
        g.drawEllipse (ring.x - ring.d / 2.0f, ring.y - ring.d / 2.0f, ring.d, ring.d, 1.5f);
    }
}

// The long sides are snapped down to whole pixels: a box with top 10.6 and height 20 gets rows at
// 10 and 30. The dashes still start and end at the box's own fractional edges, and a box without
// width or height loses the sides that would have no length.
std::vector<juce::Line<float>> PianoRollComponent::proposedNoteDashes (juce::Rectangle<float> box)
{
    std::vector<juce::Line<float>> out;
    const float l = box.getX(), t = box.getY(), w = box.getWidth(), h = box.getHeight();
    if (w > 0.0f)
        for (const float row : { (float) (int) t, (float) (int) (t + h) })
            addDashes (out, { l, row }, { l + w, row }, 4.0f, 7.0f);
    if (h > 0.0f)
        for (const float column : { (float) (int) l, (float) (int) (l + w) })
            addDashes (out, { column, t }, { column, t + h }, 4.0f, 7.0f);
    return out;
}

// The notes passed in serve only to look up marked ids. The vibrato note is fetched from the
// store, and proposed notes come from previewNotes with positions of their own.
void PianoRollComponent::drawEditOverlaysAfterNotes (juce::Graphics& g, const std::vector<Sonvale::Note>& notes,
                                                     PaintGeometryCache& geometry,
                                                     const std::function<bool (int)>& onShownTrack)
{
    auto& p = *getEditProcessor();
    // A vibratoNoteId of -1 means no note is being worked on. The lookup returns an optional, so a
    // note that has been deleted or whose track is filtered out simply gets no preview.
    if (currentTool == Vibrato && vibratoNoteId != -1)
        if (const auto stored = [&]() -> std::optional<Sonvale::Note> {
                return RollNotes (p).copyStoredNote (vibratoNoteId);
            }();
            stored && isNoteVisibleInFilter (stored->trackId))
            paintVibratoPreview (g, *stored, (float) (int) (stored->startBeat * pixelsPerBeat),
                                 stored->lengthBeats * pixelsPerBeat, getVisualNoteY (stored->id, stored->midiNote),
                                 noteHeight);

    if (! previewNotes.empty())
    {
        g.setColour (ColorPalette::accentOrange);
        for (const auto& n : previewNotes)
        {
            // With 20 px rows, note 60 at +50 cents has its row at 67 * 20 = 1340, rises by 10 and
            // is inset by 2, giving a top of 1332 and a height of 16.
            const juce::Rectangle<float> box ((float) (int) (n.startBeat * pixelsPerBeat) + 2.0f,
                                              (float) (int) ((127 - n.midiNote) * noteHeight) - n.cents / 100.0f * noteHeight
                                                  + 2.0f,
                                              n.lengthBeats * pixelsPerBeat - 4.0f, noteHeight - 4.0f);
            for (const auto& line : proposedNoteDashes (box))
                g.drawLine (line, 1.0f);
        }
    }

    const auto clip = g.getClipBounds();
    for (const int id : previewMarkedNoteIds)
    {
        const auto it = std::find_if (notes.begin(), notes.end(), [id] (const Sonvale::Note& n) { return n.id == id; });
        // Ids without a drawn note are skipped, and the track has to pass both the roll's own
        // filter and the caller's test.
        if (it == notes.end() || ! isNoteVisibleInFilter (it->trackId) || ! onShownTrack (it->trackId))
            continue;
        const float x = (float) (int) (it->startBeat * pixelsPerBeat);
        const float nw = std::max (1.0f, it->lengthBeats * pixelsPerBeat);
        // Culls sideways only; the width is at least 1 px, so a very short note still gets its
        // cross.
        if (x + nw < (float) clip.getX() || x > (float) clip.getRight())
            continue;
        // The disc follows the row height within limits: a 16 px row gives 9.92 px, while rows
        // under about 13 px stay at 8 and rows over about 22 px at 14.
        const float d = std::clamp (0.62f * noteHeight, 8.0f, 14.0f);
        const float cx = x + nw / 2.0f, cy = geometry.getVisualY (it->id, it->midiNote) + noteHeight / 2.0f;
        g.setColour (ColorPalette::accentRed.withAlpha (0.72f));
        g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.drawLine (cx - d / 4.0f, cy - d / 4.0f, cx + d / 4.0f, cy + d / 4.0f, 1.6f);
        g.drawLine (cx + d / 4.0f, cy - d / 4.0f, cx - d / 4.0f, cy + d / 4.0f, 1.6f);
    }
}

// --- the vibrato tool's preview ---

std::vector<juce::Point<float>> PianoRollComponent::vibratoPreviewCurve (const Sonvale::Note& note, size_t i, float x,
                                                                         float width, float y, float rowHeight) const
{
    std::vector<juce::Point<float>> out;
    // Empty is the answer for whatever cannot be drawn: an index past the segments, a segment
    // without width, or one without duration. The painter skips such segments.
    if (i >= vibratoSegments.size())
        return out;
    const auto& seg = vibratoSegments[i];
    // Splits are the borders between segments, as fractions of the note: with splits 0.25 and 0.6,
    // segment 1 runs from 0.25 to 0.6 and segment 2 from 0.6 to 1. A missing split counts as 1, so
    // a surplus segment has no width and comes back empty.
    const float start = i == 0 ? 0.0f : (i - 1 < vibratoSplitPositions.size() ? vibratoSplitPositions[i - 1] : 1.0f);
    const float end = i < vibratoSplitPositions.size() ? vibratoSplitPositions[i] : 1.0f;
    if (end <= start)
        return out;
    const float bpm = RollTimeline (*getEditProcessor()).getPreviewBpm();
    // A tempo of 1 or less is treated as 60 seconds a beat, which avoids dividing by zero.
    const float secondsPerBeat = bpm > 1.0f ? 60.0f / bpm : 60.0f;
    const float L = end - start, beats = L * note.lengthBeats, duration = secondsPerBeat * beats;
    if (duration <= 0.0f)
        return out;
    // Fades are stored in beats and become fractions of the segment here: 0.5 beats in a segment
    // of 2 gives 0.25. Capping each at half keeps the fade-in and fade-out from overlapping.
    const float fin = beats > 0.0f ? std::min (0.5f, seg.fadeIn / beats) : 0.0f;
    const float fout = beats > 0.0f ? std::min (0.5f, seg.fadeOut / beats) : 0.0f;
    // One step for every 2 px of the segment, so 200 px gives 100 steps, and never fewer than 20.
    const int n = std::max (20, (int) (width * L * 0.5f));
    const float mid = y + rowHeight / 2.0f;
    for (int j = 0; j <= n; ++j)
    {
        const float z = (float) j / (float) n, p = start + L * z;
        float e;
        if (seg.triangle)
        {
            const float phase = seg.rateHz * duration * z;
            // Runs from 1 at phase 0 through 0 at 0.25 to -1 at 0.5 and back, so the triangle
            // starts at its peak whereas the sine starts at zero.
            e = std::abs (phase - std::floor (phase) - 0.5f) * 4.0f - 1.0f;
        }
        else
            e = std::sin (juce::MathConstants<float>::twoPi * seg.rateHz * duration * z);
        // Amplitude factor: it climbs from 0 to 1 over the fade-in and falls back to 0 at the
        // segment's end. The checks for a positive fade prevent a division by zero.
        float J = z < fin && fin > 0.0f ? z / fin : 1.0f;
        if (z > 1.0f - fout && fout > 0.0f)
            J = (1.0f - z) / fout;
        // Cents become semitones so the swing can be added to the note's bend: a depth of 50 cents
        // at full amplitude moves the curve half a row.
        const float v = seg.depthCents / 100.0f * e * J;
        out.push_back ({ x + p * width, mid - rowHeight * (bendOf (note, p) + v) });
    }
    return out;
}

// A depth of 49.6 at 5.5 Hz reads "50c 5.5Hz", with " tri" added for the triangle shape.
juce::String PianoRollComponent::vibratoPreviewLabel (const VibratoSegmentData& s)
{
    return juce::String ((int) std::lround (s.depthCents)) + "c " + juce::String (s.rateHz, 1) + "Hz"
         + (s.triangle ? " tri" : "");
}

// The segments and splits belong to the one note named by vibratoNoteId, so any other note is
// turned away.
void PianoRollComponent::paintVibratoPreview (juce::Graphics& g, const Sonvale::Note& note, float x, float width,
                                              float y, float rowHeight)
{
    if (vibratoNoteId != note.id || vibratoSegments.empty())
        return;
    const float mid = y + rowHeight / 2.0f;
    for (size_t i = 0; i < vibratoSegments.size(); ++i)
    {
        const auto points = vibratoPreviewCurve (note, i, x, width, y, rowHeight);
        // Besides skipping the segment, this guards the calls to front() and the split lookup for
        // the label below.
        if (points.empty())
            continue;
        juce::Path path;
        path.startNewSubPath (points.front());
        for (size_t k = 1; k < points.size(); ++k)
            path.lineTo (points[k]);
        const bool hovered = (int) i == vibratoHoveredSegmentIndex;
        g.setColour (hovered ? juce::Colour (0xff00e5ff).withAlpha (0.9f) : juce::Colour (0xff00bcd4).withAlpha (0.7f));
        g.strokePath (path, juce::PathStrokeType (hovered ? 2.0f : 1.5f));
        if (hovered)
        {
            // The index is in range here: if split i - 1 were missing, the curve would start and
            // end at 1, come back empty, and the loop would have moved on.
            const float start = i == 0 ? 0.0f : vibratoSplitPositions[i - 1];
            g.setFont (ui::font (10.0f));
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.drawText (vibratoPreviewLabel (vibratoSegments[i]), (int) (x + start * width + 4.0f), (int) (y - 14.0f),
                        100, 14, juce::Justification::centredLeft, true);
        }
    }
    for (size_t k = 0; k < vibratoSplitPositions.size(); ++k)
    {
        const float sx = x + width * vibratoSplitPositions[k];
        const bool hovered = (int) k == vibratoHoveredSplitIndex;
        g.setColour (hovered ? juce::Colours::white : juce::Colours::white.withAlpha (0.5f));
        // Dashes of 2 px every 4 px, the last one cut at the bottom of the row.
        for (float dy = y; dy < y + rowHeight; dy += 4.0f)
            g.drawLine (sx, dy, sx, std::min (dy + 2.0f, y + rowHeight), hovered ? 2.0f : 1.0f);
        g.setColour (hovered ? juce::Colour (0xff00e5ff) : juce::Colours::white);
        g.fillEllipse (sx - 3.0f, mid - 3.0f, 6.0f, 6.0f);
    }
    g.setColour (juce::Colour (0xff00e5ff).withAlpha (0.4f));
    g.drawRect (juce::Rectangle<float> (x, y, width, rowHeight), 1.5f);
}
