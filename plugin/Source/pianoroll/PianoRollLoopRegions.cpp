// Two background layers of the paint pass: the note loops of the edit
// processor (body, dashed repetitions and octave repeats, crossfade ramps at
// the seams) and the clip-loop target, the pass of a looping MIDI clip that
// the gesture of the moment writes into, with the window of the clip that
// pass plays. Both are stateless; the clip lookups read `processor`'s tracks.

#include "pianoroll/PianoRollComponent.h"

#include "model/ClipLoopPasses.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
const juce::Colour loopColour (0xff00bfff);
}

// Draws each loop as a grid of boxes, octaves by repetitions. With one octave down, one up and
// three repetitions that is 3 x 4 = 12 boxes, of which only the one at v = 0, i = 0 is the solid
// body.
void PianoRollComponent::drawNoteLoopRegions (juce::Graphics& g, ProcessorFacets& P,
                                              const std::vector<Sonvale::Note>& notes)
{
    const auto loops = RollNotes (P).getNoteLoops();
    if (loops.empty())
        return;
    const auto clip = g.getClipBounds();
    // A loop names its members by note id alone, so their tracks are looked up here. One map for
    // the whole pass saves a search through the notes per member.
    std::unordered_map<int, int> trackOfNote;
    trackOfNote.reserve (notes.size());
    for (const auto& n : notes)
        trackOfNote[n.id] = n.trackId;
    // True as soon as one member's track passes the test. Ids that are not among the given notes
    // are skipped, so a loop with none of its members present fails.
    const auto memberTrackPasses = [&trackOfNote] (const Sonvale::NoteLoop& loop, auto&& test)
    {
        for (const int id : loop.sourceNoteIds)
            if (const auto it = trackOfNote.find (id); it != trackOfNote.end() && test (it->second))
                return true;
        return false;
    };

    for (const auto& loop : loops)
    {
        const float len = loop.endBeat - loop.startBeat;
        if (len <= 0.0f)
            continue;
        // The filter looks at the members' tracks, whereas the active state below also accepts the
        // loop's own track.
        if (trackFilterActive && ! memberTrackPasses (loop, [this] (int t) { return isNoteVisibleInFilter (t); }))
            continue;
        const bool active = isTrackSelectedForSingleMode (loop.trackId)
                            || memberTrackPasses (loop, [this] (int t) { return isTrackSelectedForSingleMode (t); });
        // Loops of unselected tracks are dimmed to a quarter outside multi-track mode: an
        // unselected body outline falls from 0.5 to 0.125.
        const bool full = multiTrackMode || active;
        const float base = full ? 1.0f : 0.25f;
        const float repetitionFill = full ? 0.05f : 0.0125f;
        const bool selected = loop.id == selectedLoopId;
        const float bodyFill = selected ? 0.15f : 0.08f;
        const float bodyOutline = selected ? 0.8f : 0.5f;
        const int bodyThickness = selected ? 2 : 1;

        for (int v = -loop.verticalRepDown; v <= loop.verticalRepUp; ++v)
        {
            // The pitch range is widened to whole keys and shifted by octaves. A top of 64.2 and a
            // bottom of 59.7 give keys 65 and 59, or 77 and 71 at v = 1. One note height is added
            // so that the lowest key's row is inside the box.
            const int top = midiNoteToY ((int) std::ceil (loop.yTop) + 12 * v);
            const int bottom = midiNoteToY ((int) std::floor (loop.yBottom) + 12 * v) + (int) noteHeight;
            const int h = bottom - top;
            for (int i = 0; i <= loop.repetitions; ++i)
            {
                const float b = loop.startBeat + (float) i * len;
                // Both edges are converted from beats and the width is their difference, so
                // neighbouring boxes meet without gaps from rounding a width. A loop from beat 4
                // to 8 has its repetition i = 2 at 12 to 16.
                const int x0 = beatToX (b), x1 = beatToX (b + len);
                const juce::Rectangle<int> box (x0, top, x1 - x0, h);
                if (! box.intersects (clip))
                    continue;
                if (v == 0 && i == 0)
                {
                    g.setColour (loopColour.withAlpha (base * bodyFill));
                    g.fillRect (box);
                    g.setColour (loopColour.withAlpha (base * bodyOutline));
                    g.drawRect (box, bodyThickness);
                }
                else
                {
                    g.setColour (loopColour.withAlpha (repetitionFill));
                    g.fillRect (box);
                    juce::Path outline;
                    outline.addRectangle (box.toFloat());
                    const float dashes[] = { 6.0f, 4.0f };
                    // JUCE lets the same path be source and destination, so the rectangle is
                    // replaced by its dashes. The last argument is the number of entries in
                    // `dashes`.
                    juce::PathStrokeType (1.0f).createDashedStroke (outline, outline, dashes, 2);
                    g.setColour (loopColour.withAlpha (base * 0.35f));
                    g.strokePath (outline, juce::PathStrokeType (1.0f));
                }
                // A seam exists where a repetition begins, so the body has no ramp, and octave
                // copies are left without one too. The ramp starts at the seam: 0.5 beats at 80
                // pixels per beat make it 40 pixels wide.
                if (loop.crossfadeBeats > 0.0f && v == 0 && i >= 1)
                {
                    const int w = (int) (loop.crossfadeBeats * pixelsPerBeat);
                    const juce::Rectangle<int> ramp (x0, top, w, h);
                    if (ramp.intersects (clip))
                    {
                        g.setColour (loopColour.withAlpha (base * 0.15f));
                        g.fillRect (ramp);
                        g.setColour (loopColour.withAlpha (base * 0.5f));
                        g.drawLine ((float) x0, (float) bottom, (float) (x0 + w), (float) top, 1.0f);
                    }
                }
            }
        }
    }
}

// --- the clip-loop target ---

std::optional<PianoRollComponent::ClipLoopTargetHighlight>
    PianoRollComponent::makeClipLoopTargetHighlight (int trackId, const Sonvale::Clip& clip,
                                                     const Sonvale::ClipLoopPass& pass) const
{
    // Written as a negation so that a NaN length is turned away along with zero and negative ones.
    if (clip.kind != Sonvale::Clip::kindMidi || ! (clip.lengthBeats > 0.0f))
        return std::nullopt;
    // The pass's timeline beats are used as they are, but its source beats count from the clip's
    // start and need the offset. In a clip at beat 16, source beats 0 to 4 become 16 to 20.
    return ClipLoopTargetHighlight { trackId,
                                     clip.id,
                                     pass.repeatIndex,
                                     pass.timelineStartBeat,
                                     pass.timelineEndBeat,
                                     clip.startBeat + pass.sourceStartBeat,
                                     clip.startBeat + pass.sourceEndBeat,
                                     false };
}

std::optional<PianoRollComponent::ClipLoopTargetHighlight>
    PianoRollComponent::findClipLoopTargetAtBeat (float beat, int trackId) const
{
    const auto tracks = RollTracks (processor);
    const int index = tracks.trackIndexForId (trackId);
    if (index < 0)
        return std::nullopt;
    const auto& clips = tracks.getTracks()[(size_t) index].clips;
    // Backwards: where clips overlap, the later one of the list is the one written.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it)
    {
        if (it->kind != Sonvale::Clip::kindMidi || ! (it->lengthBeats > 0.0f))
            continue;
        // The end of a pass is exclusive. With passes 0 to 4 and 4 to 8, beat 4 belongs to the
        // second, so a seam never matches both.
        for (const auto& pass : Sonvale::getClipLoopPasses (*it))
            if (pass.timelineStartBeat <= beat && beat < pass.timelineEndBeat)
                return makeClipLoopTargetHighlight (trackId, *it, pass);
    }
    return std::nullopt;
}

// Looks the clip up by id first and then the pass by its index. An unknown track or clip gives no
// result.
std::optional<PianoRollComponent::ClipLoopTargetHighlight>
    PianoRollComponent::findClipLoopTargetByClipId (int trackId, int clipId, int repeatIndex, float beat) const
{
    const auto tracks = RollTracks (processor);
    const int index = tracks.trackIndexForId (trackId);
    if (index < 0 || clipId < 0)
        return std::nullopt;
    const auto& clips = tracks.getTracks()[(size_t) index].clips;
    const auto clip = std::find_if (clips.begin(), clips.end(), [clipId] (const Sonvale::Clip& c) { return c.id == clipId; });
    if (clip == clips.end())
        return std::nullopt;
    for (const auto& pass : Sonvale::getClipLoopPasses (*clip))
        if (pass.repeatIndex == repeatIndex)
            return makeClipLoopTargetHighlight (trackId, *clip, pass);
    // The clip has no pass with that index, so the beat decides; this search covers the whole
    // track and may end in another clip.
    return findClipLoopTargetAtBeat (beat, trackId);
}

// The cases are tried in order of priority: drawing a new note, an open clip projection, a moved
// note, a resized note, and last the pen hovering. The first two return whatever they find, even
// nothing, so later cases cannot replace their answer.
std::optional<PianoRollComponent::ClipLoopTargetHighlight> PianoRollComponent::getClipLoopTargetHighlight() const
{
    if (noteCreateDragActive)
        return findClipLoopTargetAtBeat (dragAnchorOriginalStart, getEffectiveSelectedTrackId());
    if (editableProjectionTrackId >= 0 && editableProjectionClipId >= 0)
    {
        // The projection stands for the clip itself, hence pass 0. It is marked outline only, so
        // the painter leaves out the fills and the source window.
        auto target = findClipLoopTargetByClipId (editableProjectionTrackId, editableProjectionClipId, 0,
                                                  dragAnchorOriginalStart);
        if (target)
            target->outlineOnly = true;
        return target;
    }
    const auto ofDraggedInstance = [this] (int noteId) -> std::optional<ClipLoopTargetHighlight>
    {
        if (noteId < 0)
            return std::nullopt;
        const auto n = RollNotes (processor).findTimelineNoteById (noteId);
        // Only notes that come from a clip have a pass to show; for others the next case is tried.
        if (! n || n->fromClipId < 0)
            return std::nullopt;
        return findClipLoopTargetByClipId (n->trackId, n->fromClipId, n->fromClipRepeatIndex, n->startBeat);
    };
    if (auto target = ofDraggedInstance (noteMoveAnchorNoteId))
        return target;
    if (auto target = ofDraggedInstance (resizeNoteId))
        return target;
    // Hovering counts only while the mouse is inside and no modifier drag runs. The pixel position
    // is divided back into beats, so 240 at 80 pixels per beat is beat 3, and a zero scale yields
    // beat 0 instead of a division by zero.
    if (currentTool == Pen && mouseInside && activeDragModifier == nullptr)
        return findClipLoopTargetAtBeat (pixelsPerBeat > 0.0f ? (float) lastMousePosition.x / pixelsPerBeat : 0.0f,
                                         getEffectiveSelectedTrackId());
    return std::nullopt;
}

void PianoRollComponent::drawClipLoopTargetHighlight (juce::Graphics& g)
{
    const auto t = getClipLoopTargetHighlight();
    if (! t)
        return;
    // The bands take their top and height from the area being repainted, not from the component.
    const auto clip = g.getClipBounds().toFloat();
    const float cy = clip.getY(), ch = clip.getHeight();
    const float x0 = (float) beatToX (t->passStartBeat), x1 = (float) beatToX (t->passEndBeat);
    if (x0 >= x1)
        return;
    const float sx0 = (float) beatToX (t->sourceStartBeat), sx1 = (float) beatToX (t->sourceEndBeat);
    const juce::Rectangle<float> passRect (x0, cy, x1 - x0, ch);
    const juce::Rectangle<float> sourceRect (sx0, cy, sx1 - sx0, ch);
    // The pass and its source window can lie far apart, so painting goes on if either of them is
    // in view. An empty source window does not count.
    if (! passRect.intersects (clip) && ! (sx0 < sx1 && sourceRect.intersects (clip)))
        return;

    const auto cyan = ColorPalette::accentCyan;
    if (t->outlineOnly)
    {
        g.setColour (cyan.withAlpha (0.55f));
        g.drawRect (passRect, 1.5f);
        return;
    }
    g.setColour (cyan.withAlpha (t->repeatIndex <= 0 ? 0.07f : 0.10f));
    g.fillRect (passRect);
    g.setColour (cyan.withAlpha (0.7f));
    g.drawRect (passRect, 2.0f);
    g.setColour (cyan.withAlpha (0.9f));
    // The bar is inset by 3 pixels a side but stays at least 6 wide: a 10 pixel pass would leave 4
    // and gets 6.
    g.fillRoundedRectangle (x0 + 3.0f, cy + 5.0f, std::max (passRect.getWidth() - 6.0f, 6.0f), 4.0f, 2.0f);
    // The gold source window belongs to the later passes; for pass 0 the cyan band is enough.
    if (t->repeatIndex <= 0 || ! (sx0 < sx1))
        return;

    const auto gold = ColorPalette::accentGold;
    const float sw = sx1 - sx0;
    g.setColour (gold.withAlpha (0.055f));
    g.fillRect (sourceRect);
    g.setColour (gold.withAlpha (0.65f));
    // One pixel is taken off at the top and bottom, so that both horizontal edges fall inside the
    // repainted area.
    drawDashedRectangle (g, sx0, cy + 1.0f, sw, ch - 2.0f, 7.0f, 5.0f);
    g.setColour (gold.withAlpha (0.9f));
    // It sits at 12 pixels, below the cyan bar that covers 5 to 9, so both stay visible where the
    // bands overlap.
    g.fillRoundedRectangle (sx0 + 3.0f, cy + 12.0f, std::max (sw - 6.0f, 6.0f), 3.0f, 1.5f);
}

void PianoRollComponent::drawDashedRectangle (juce::Graphics& g, float x, float y, float w, float h, float dash,
                                              float gap) const
{
    const float step = dash + gap;
    // A step of zero or less would keep the loops below from ever reaching their end.
    if (! (step > 0.0f))
        return;
    // The last dash is cut at the corner. With dash 7 and gap 5, a width of 15 gives dashes 0 to 7
    // and 12 to 15.
    if (w > 0.0f)
        for (float d = 0.0f; d < w; d += step)
        {
            g.drawHorizontalLine ((int) y, x + d, x + std::min (w, d + dash));
            g.drawHorizontalLine ((int) (y + h), x + d, x + std::min (w, d + dash));
        }
    // The pattern starts afresh at the top corner and is not carried round from the horizontal
    // edges. A width or height of zero or less drops just the edges running that way.
    if (h > 0.0f)
        for (float d = 0.0f; d < h; d += step)
        {
            g.drawVerticalLine ((int) x, y + d, y + std::min (h, d + dash));
            g.drawVerticalLine ((int) (x + w), y + d, y + std::min (h, d + dash));
        }
}
