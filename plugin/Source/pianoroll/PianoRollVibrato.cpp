// The vibrato tool (cuts one note into segments and bakes them into its bend
// as a dense run of points) and the drag of a sung note's vibrato handles.
// Nothing touches the note before the commit, which is one undo step.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "model/PitchBend.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace
{
// The fields not set here keep the defaults of the segment type.
PianoRollComponent::VibratoSegmentData newSegment()
{
    PianoRollComponent::VibratoSegmentData s;
    s.depthCents = 50.0f;
    s.rateHz = 5.5f;
    return s;
}
} // namespace

// A click on empty space commits the open session, and a click on another note commits it and
// opens one there. A click on the same note adds a cut, or removes one with the right button.
void PianoRollComponent::handleVibratoMouseDown (const juce::MouseEvent& e, juce::Point<int> pos)
{
    const int id = prepareEditableClipProjectionForHit (findNoteAtPosition (pos.x, pos.y, false, true), pos);
    if (id == -1)
    {
        if (vibratoNoteId != -1)
            commitVibrato();
        return;
    }
    if (vibratoNoteId != -1 && vibratoNoteId != id)
        commitVibrato();
    const auto n = RollNotes (*getEditProcessor()).copyStoredNote (id);
    if (! n)
        return;
    // Left and width are cut to whole pixels. At 40.5 pixels per beat, a 1 beat note at beat 2 has
    // left 81 and width 40, so a click at 101 gives f = 0.5. A note of zero width gives 0.
    const float left = (float) (int) (n->startBeat * pixelsPerBeat);
    const float width = (float) (int) (n->lengthBeats * pixelsPerBeat);
    const float f = std::clamp (width > 0.0f ? ((float) pos.x - left) / width : 0.0f, 0.0f, 1.0f);

    if (id == vibratoNoteId)
    {
        for (size_t j = 0; j < vibratoSplitPositions.size(); ++j)
        {
            const float cx = left + std::trunc (vibratoSplitPositions[j] * width);
            // A click within 7 pixels of a cut belongs to that cut, so a new one cannot land that
            // close to it.
            if (std::abs ((float) pos.x - cx) > 7.0f)
                continue;
            if (e.mods.isRightButtonDown())
            {
                vibratoSplitPositions.erase (vibratoSplitPositions.begin() + (std::ptrdiff_t) j);
                // Cut j lies between segments j and j + 1. Dropping the right one lets the left
                // one's settings cover both stretches.
                if (j + 1 < vibratoSegments.size())
                    vibratoSegments.erase (vibratoSegments.begin() + (std::ptrdiff_t) (j + 1));
                vibratoHoveredSplitIndex = -1;
                repaint();
            }
            return;
        }
        // Inserting before the first cut not below f keeps the cuts ascending, as commitVibrato
        // needs to read them as segment bounds.
        const auto at = std::find_if (vibratoSplitPositions.begin(), vibratoSplitPositions.end(),
                                      [f] (float c) { return ! (c < f); });
        const auto index = (size_t) (at - vibratoSplitPositions.begin());
        vibratoSplitPositions.insert (at, f);
        // The segment under the click is doubled, so both halves start with the same settings.
        // With one cut at 0.5, a click at 0.25 gives index 0 and copies segment 0.
        if (index < vibratoSegments.size())
            vibratoSegments.insert (vibratoSegments.begin() + (std::ptrdiff_t) index + 1, vibratoSegments[index]);
        else
            vibratoSegments.push_back (newSegment());
        repaint();
        return;
    }
    vibratoNoteId = id;
    vibratoSplitPositions.clear();
    // A session starts with one segment and no cuts; from then on there is one more segment than
    // cuts.
    vibratoSegments.assign (1, newSegment());
    repaint();
}

void PianoRollComponent::commitVibrato()
{
    if (vibratoNoteId == -1)
        return;
    auto& p = *getEditProcessor();
    RollNotes notes (p);
    if (const auto n = RollNotes (p).copyStoredNote (vibratoNoteId))
    {
        const float bpm = RollTimeline (p).getPreviewBpm();
        // A tempo of 1 or less counts as 60 seconds per beat, which avoids dividing by zero.
        const double secondsPerBeat = bpm > 1.0f ? 60.0 / (double) bpm : 60.0;
        // The span looks into the local copy n, so it stays valid while the new points are built.
        const std::span<const Sonvale::PitchBendPoint> old (n->pitchBendPoints.data(), n->pitchBendPoints.size());
        std::vector<Sonvale::PitchBendPoint> made;
        const auto& cuts = vibratoSplitPositions;
        for (size_t j = 0; j < vibratoSegments.size(); ++j)
        {
            const auto& seg = vibratoSegments[j];
            // Cuts 0.25 and 0.6 give the ranges 0 to 0.25, 0.25 to 0.6 and 0.6 to 1. A missing cut
            // reads as 1, and an empty range is skipped.
            const float a = j == 0 ? 0.0f : (j - 1 < cuts.size() ? cuts[j - 1] : 1.0f);
            const float b = j < cuts.size() ? cuts[j] : 1.0f;
            if (b <= a)
                continue;
            const double beats = (double) (b - a) * n->lengthBeats;
            const double d = secondsPerBeat * beats;
            if (d <= 0.0)
                continue;
            // About 30 steps per cycle: 2 seconds at 5.5 Hz give 330. The limits keep short
            // segments from being too coarse and long ones from growing without bound.
            const int steps = std::clamp ((int) (d * seg.rateHz * 30.0), 10, 500);
            // Fades are held in beats and become fractions of the segment: 1 beat of a 4 beat
            // segment is 0.25. The cap of one half keeps the two ramps from overlapping.
            const double fi = std::min (0.5, seg.fadeIn / beats), fo = std::min (0.5, seg.fadeOut / beats);
            // Both ends are included, so neighbouring segments each put a point on the cut they
            // share.
            for (int k = 0; k <= steps; ++k)
            {
                const double u = (double) k / steps;
                const float pos = a + (b - a) * (float) u;
                double w;
                if (seg.triangle)
                {
                    // c counts cycles. Its fraction 0 gives 1 and 0.5 gives -1, so the triangle
                    // starts at its peak while the sine starts at zero.
                    const double c = d * u * seg.rateHz;
                    w = std::abs (c - std::floor (c) - 0.5) * 4.0 - 1.0;
                }
                else
                    w = std::sin (2.0 * juce::MathConstants<double>::pi * seg.rateHz * d * u);
                double env = u < fi && fi > 0.0 ? u / fi : 1.0;
                if (u > 1.0 - fo && fo > 0.0)
                    env = (1.0 - u) / fo;
                Sonvale::PitchBendPoint q;
                q.pos = pos;
                // The wave is added to the bend the note already has. A depth of 50 cents adds at
                // most 0.5 semitones.
                q.semi = Sonvale::interpolatePitchBend (old, std::clamp (pos, 0.0f, 1.0f), 0.0f)
                       + (float) (w * seg.depthCents / 100.0 * env);
                made.push_back (q);
            }
        }
        if (! made.empty())
        {
            // Begun only when there are points to store, so an empty result takes no undo step.
            auto edit = PianoRollUndo (p).beginEdit ({});
            {
                auto writes = edit.write();
                if (auto* s = writes.note (n->id))
                    s->pitchBendPoints = std::move (made);
            }
            notes.markNoteLinkDataChanged (true);
        }
    }
    // Reached even when the note no longer exists, so the session ends either way.
    discardVibrato();
}

// Also the last step of commitVibrato, so the clip projection is closed whether or not the vibrato
// was kept.
void PianoRollComponent::discardVibrato()
{
    vibratoNoteId = -1;
    vibratoSplitPositions.clear();
    vibratoSegments.clear();
    vibratoHoveredSegmentIndex = vibratoHoveredSplitIndex = -1;
    commitEditableClipProjectionIfNeeded();
    repaint();
}

void PianoRollComponent::handleVibratoHandleDrag (const juce::MouseEvent& e)
{
    RollNotes notes (*getEditProcessor());
    {
    auto writes = gestureEditNow().write();
    auto* n = writes.note (vibratoHandleNoteId);
    if (n == nullptr)
        return;
    const float left = (float) (int) (n->startBeat * pixelsPerBeat);
    const float w = n->lengthBeats * pixelsPerBeat;
    const float x = (float) e.x, y = (float) e.y;
    // f is the pointer's place along the note as a fraction. For a note at most 1 pixel wide the
    // raw pixel offset stands in, and the clamps below bound what comes of it.
    const float f = w > 1.0f ? (x - left) / w : x - left;
    auto& v = n->editDetails().vibrato;
    switch (vibratoHandleKind)
    {
        // The vibrato runs up to the note's end, so its length is what lies right of the pointer:
        // f = 0.25 gives 75 percent.
        case 2: v.length = std::clamp ((1.0f - f) * 100.0f, 0.0f, 100.0f); break;
        case 3:
            // Relative to the value at the start of the drag: one row upwards adds 50.
            v.depth = std::clamp (vibratoHandleStartValue + ((float) vibratoHandleStartY - y) / noteHeight * 50.0f,
                                  5.0f, 200.0f);
            break;
        case 4:
        {
            // Measured from the note's middle, not from where the drag began. A quarter of the
            // width to the right adds 75.
            const float offset = x - (left + 0.5f * w);
            v.period = std::clamp (vibratoHandleStartValue + (w > 1.0f ? offset / w : offset) * 300.0f, 5.0f, 500.0f);
            break;
        }
        case 5:
            if (v.length > 0.0f)
            {
                // The fade is a share of the vibrato part, not of the note. With length 50 that
                // part starts at 0.5, so f = 0.75 gives 50 percent. The limit keeps both fades
                // within 100 together.
                const float share = (f - (1.0f - v.length / 100.0f)) / (v.length / 100.0f);
                v.fadeIn = std::min (100.0f - v.fadeOut, 100.0f * std::clamp (share, 0.0f, 1.0f));
            }
            break;
        case 6:
            if (v.length > 0.0f)
            {
                // Counted back from the note's end: with length 50, f = 0.9 gives 20 percent.
                const float share = (1.0f - f) / (v.length / 100.0f);
                v.fadeOut = std::min (100.0f - v.fadeIn, 100.0f * std::clamp (share, 0.0f, 1.0f));
            }
            break;
        default: break;
    }
    }
    notes.markNoteLinkDataChanged (false);
    repaint();
}
