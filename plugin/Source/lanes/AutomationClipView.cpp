// Automation clips as the lane panel shows them: the selection, which part
// of which clip lies under the pointer, and the blocks with their loop
// markers and curves.

#include "lanes/AutomationClipData.h"
#include "lanes/MidiCCLanePanel.h"

#include "theme/ColorPalette.h"
#include "vocal/ExpressionCurves.h"

#include <algorithm>
#include <cmath>

using namespace lanes::clips;

// ccKey and laneKey are how the selection code makes its keys, so that insert, erase and count
// agree on what is equal. The lane fields keep their defaults here.
static MidiCCLanePanel::AutomationClipSelectionKey ccKey (int clipId, int cc)
{
    MidiCCLanePanel::AutomationClipSelectionKey key;
    key.clipId = clipId;
    key.cc = cc;
    return key;
}

// The id is converted to the form that clip points carry, so the key's lane can be compared
// directly with a point's laneId.
static MidiCCLanePanel::AutomationClipSelectionKey laneKey (int clipId, const Automation::LaneId& id)
{
    MidiCCLanePanel::AutomationClipSelectionKey key;
    key.clipId = clipId;
    key.lane = toClipLane (id);
    key.isLane = true;
    return key;
}

// Strict ordering for the selection set: by clip id, then CC number, then CC keys before lane
// keys, then field by field through the lane. Two keys that differ nowhere compare false both
// ways, which is how the set recognises a duplicate. A new field that tells lanes apart must be
// added here, or the set would merge them.
bool MidiCCLanePanel::AutomationClipSelectionKey::operator< (const AutomationClipSelectionKey& o) const
{
    if (clipId != o.clipId)
        return clipId < o.clipId;
    if (cc != o.cc)
        return cc < o.cc;
    // The two differ in kind here, so this key sorts first exactly when it is the CC key.
    if (isLane != o.isLane)
        return ! isLane;
    if (! isLane)
        return false; // CC keys ignore their lane fields
    const auto& a = lane;
    const auto& b = o.lane;
    if (a.laneType != b.laneType)
        return a.laneType < b.laneType;
    if (a.subParam != b.subParam)
        return a.subParam < b.subParam;
    if (a.trackId != b.trackId)
        return a.trackId < b.trackId;
    if (a.effectIndex != b.effectIndex)
        return a.effectIndex < b.effectIndex;
    return a.vst3Name < b.vst3Name;
}

// --- selection ---

void MidiCCLanePanel::clearAutomationClipSelection()
{
    selectedAutomationClips.clear();
    // -1 means no anchor. Both halves change together, because readers compare or test them as a
    // pair.
    automationClipAnchorId = automationClipAnchorCC = -1;
}

// Makes one CC clip the whole selection and the anchor. The old selection is cleared before the
// arguments are checked, so a negative id or CC simply deselects everything.
void MidiCCLanePanel::setSingleAutomationClipSelection (int clipId, int cc)
{
    clearAutomationClipSelection();
    if (clipId < 0 || cc < 0)
        return;
    automationClipAnchorId = clipId;
    automationClipAnchorCC = cc;
    selectedAutomationClips.insert (ccKey (clipId, cc));
}

// Sets no anchor: the anchor is a clip id with a CC number and can't describe a lane. A negative
// clip id only clears.
void MidiCCLanePanel::setSingleAutomationClipSelection (int clipId, const Automation::LaneId& id)
{
    clearAutomationClipSelection();
    if (clipId >= 0)
        selectedAutomationClips.insert (laneKey (clipId, id));
}

// Returns true if the clip is selected afterwards. A clip just added becomes the anchor; removing
// the anchor clip passes the anchor to another selected key.
bool MidiCCLanePanel::toggleAutomationClipSelection (int clipId, int cc)
{
    if (clipId < 0 || cc < 0)
        return false;
    const auto key = ccKey (clipId, cc);
    // The insert both tests and adds: it fails only if the key was already there, and the code
    // below then removes it.
    if (selectedAutomationClips.insert (key).second)
    {
        automationClipAnchorId = clipId;
        automationClipAnchorCC = cc;
        return true;
    }
    selectedAutomationClips.erase (key);
    if (automationClipAnchorId == clipId && automationClipAnchorCC == cc)
    {
        if (selectedAutomationClips.empty())
            automationClipAnchorId = automationClipAnchorCC = -1;
        else
        {
            // This is the greatest key in set order, not the one picked last. Removing the anchor
            // (3, 11) from the keys (3, 7) and (3, 11) moves it to (3, 7).
            automationClipAnchorId = selectedAutomationClips.rbegin()->clipId;
            automationClipAnchorCC = selectedAutomationClips.rbegin()->cc;
        }
    }
    return false;
}

// The lane counterpart tries to erase first. Adding a lane key drops the CC anchor but keeps CC
// keys already in the set, so a selection can mix both kinds.
bool MidiCCLanePanel::toggleAutomationClipSelection (int clipId, const Automation::LaneId& id)
{
    if (clipId < 0)
        return false;
    const auto key = laneKey (clipId, id);
    if (selectedAutomationClips.erase (key) > 0)
        return false;
    selectedAutomationClips.insert (key);
    automationClipAnchorId = automationClipAnchorCC = -1;
    return true;
}

bool MidiCCLanePanel::isAutomationClipSelected (int clipId, int cc) const
{
    // The anchor counts as selected on its own, even without a matching key in the set.
    return selectedAutomationClips.count (ccKey (clipId, cc)) > 0
           || (automationClipAnchorId == clipId && automationClipAnchorCC == cc);
}

bool MidiCCLanePanel::isAutomationClipSelected (int clipId, const Automation::LaneId& id) const
{
    return selectedAutomationClips.count (laneKey (clipId, id)) > 0;
}

static bool clipHoldsLaneKey (const Sonvale::AutomationClip& clip, const Sonvale::AutomationClipLaneId& lane)
{
    return std::any_of (clip.points.begin(), clip.points.end(), [&] (const auto& p) { return p.laneId == lane; });
}

// Asks whether the selection still refers to something real. Keys whose clip is gone, or whose
// clip no longer holds that CC or lane, are passed over but not removed from the set.
bool MidiCCLanePanel::hasSelectedAutomationClip() const
{
    for (const auto& key : selectedAutomationClips)
    {
        const auto* clip = findAutomationClipById (key.clipId);
        if (clip == nullptr || (! key.isLane && key.cc < 0))
            continue;
        if (key.isLane ? clipHoldsLaneKey (*clip, key.lane) : automationClipHasCC (*clip, key.cc))
            return true;
    }
    const auto* anchor = findAutomationClipById (automationClipAnchorId);
    return anchor != nullptr && automationClipAnchorCC >= 0 && automationClipHasCC (*anchor, automationClipAnchorCC);
}

// --- hit tests ---

namespace
{
// Shared hit test for CC and lane clips; holds decides whether a clip belongs to the row under the
// pointer. Parts are 1 for the body, 2 for the start edge, 3 for the end edge and 4 for a loop
// boundary. The caller must ensure that pixelsPerBeat is positive, as it divides by it.
template <typename Holds>
MidiCCLanePanel::AutomationClipHit hitClips (const std::vector<Sonvale::AutomationClip>& list, Holds&& holds,
                                             float beat, float pixelsPerBeat)
{
    // Six pixels expressed in beats, so the handles feel equally wide at each zoom: 0.25 beats at
    // 24 pixels per beat.
    const float tolerance = 6.0f / pixelsPerBeat;
    // Walks backwards because painting goes forwards: where clips overlap, the one drawn last lies
    // on top and has to be hit first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        const auto& clip = *it;
        if (clip.lengthBeats <= 0.0f || ! holds (clip))
            continue;
        const float start = clip.startBeat, end = start + clip.lengthBeats;
        // The range is widened on both sides, so an edge can also be grabbed from just outside the
        // clip.
        if (beat < start - tolerance || beat > end + tolerance)
            continue;
        MidiCCLanePanel::AutomationClipHit hit { true, clip.id, 1, 1 };
        // The start edge is tested first and wins when a clip is so narrow that both edges are in
        // reach.
        if (std::abs (beat - start) <= tolerance)
            hit.part = 2;
        else if (std::abs (beat - end) <= tolerance)
            hit.part = 3;
        else if (clip.loopCount > 1)
        {
            const auto window = Sonvale::computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat,
                                                                     clip.loopLengthBeats);
            const float s = window.loopStart, L = Sonvale::getAutomationClipLoopLengthBeats (clip);
            // Pass 0 begins at the loop start itself and is no boundary, so counting starts at 1.
            // A loop length of 0 would put every boundary on the same spot, hence the test.
            for (int k = 1; L > 0.0f && k < Sonvale::maxClipLoopPasses; ++k)
            {
                const float d = s + (float) k * L;
                // Stops short of the clip's end, where the end edge has priority. The painting
                // code leaves out the same last six pixels, so no marker is drawn that can't be
                // hit.
                if (d >= clip.lengthBeats - tolerance)
                    break;
                if (std::abs (beat - (start + d)) <= tolerance)
                {
                    hit.part = 4;
                    // The division recovers the pass number k, and rounding absorbs float error:
                    // with a loop length of 2, the boundary 6 beats after the loop start is pass
                    // 3.
                    hit.passIndex = std::max (1, (int) std::lround ((d - s) / L));
                    break;
                }
            }
        }
        // The topmost clip settles the search, even if only its body was hit and a clip beneath
        // has an edge here.
        return hit;
    }
    return {};
}
} // namespace

MidiCCLanePanel::AutomationClipHit MidiCCLanePanel::hitTestAutomationClip (juce::Point<int> p, int cc, int laneTop,
                                                                           int height) const
{
    const auto* list = currentTrackClips();
    // Leaves out the header column and a two pixel margin at the top and bottom, which matches the
    // inset of the CC blocks. The zoom test also guards the division below.
    if (p.x < headerWidth || pixelsPerBeat <= 0.0f || p.y - laneTop < 2 || p.y - laneTop > height - 2
        || list == nullptr)
        return {};
    // Inverse of the origin shift used in painting. With a header of 100, a scroll of 50 and 50
    // pixels per beat, x 150 gives (150 + 50 - 100) / 50, beat 2.
    const float beat = (float) (p.x + scrollX - headerWidth) / pixelsPerBeat;
    return hitClips (*list, [cc] (const auto& c) { return automationClipHasCC (c, cc); }, beat, pixelsPerBeat);
}

MidiCCLanePanel::AutomationClipHit MidiCCLanePanel::hitTestAutomationClip (juce::Point<int> p,
                                                                           const Automation::LaneId& id, int laneTop,
                                                                           int height) const
{
    // Lane clips come from the list that belongs to the lane id, not from the current track's list
    // as in the CC overload.
    const auto* list = clipsForLane (id);
    if (p.x < headerWidth || pixelsPerBeat <= 0.0f || p.y - laneTop < 2 || p.y - laneTop > height - 2
        || list == nullptr)
        return {};
    const float beat = (float) (p.x + scrollX - headerWidth) / pixelsPerBeat;
    return hitClips (*list, [&id] (const auto& c) { return automationClipHasLane (c, id); }, beat, pixelsPerBeat);
}

// --- painting ---

void drawAutomationLoopBoundary (juce::Graphics& g, float x, float top, float bottom, juce::Colour colour,
                                 float thickness)
{
    // Everything is drawn twice, a dark pass under a coloured one, so the marker stays readable on
    // both the block and the curve.
    const auto shadow = juce::Colours::black.withAlpha (0.5f);
    const auto line = colour.darker (0.55f).withAlpha (0.94f);
    const float dashes[] = { 4.0f, 3.0f };
    const juce::Line<float> stroke (x, top + 2.0f, x, bottom - 2.0f);
    g.setColour (shadow);
    // The shadow has to be wider than the line to show beside it: a thickness of 1.8 gives 3.2
    // under 1.8, and 1.3 gives 2.8 under 1.6.
    g.drawDashedLine (stroke, dashes, 2, std::max (thickness + 1.4f, 2.8f));
    g.setColour (line);
    g.drawDashedLine (stroke, dashes, 2, std::max (thickness, 1.6f));
    juce::Path ends;
    // Arrowheads at both ends, their bases just outside the given range and their tips pointing
    // inwards.
    ends.addTriangle (x - 5.0f, top - 1.0f, x + 5.0f, top - 1.0f, x, top + 6.0f);
    ends.addTriangle (x - 5.0f, bottom + 1.0f, x + 5.0f, bottom + 1.0f, x, bottom - 6.0f);
    g.setColour (shadow);
    g.fillPath (ends);
    g.setColour (line);
    g.fillPath (ends);
}

namespace
{
// The boundaries between loop passes inside a clip, as clip offsets.
template <typename Visit>
void forEachLoopBoundary (const Sonvale::AutomationClip& clip, float limit, Visit&& visit)
{
    // A clip that plays once has no inner boundaries, whatever loop region it stores.
    if (clip.loopCount <= 1)
        return;
    const float L = Sonvale::getAutomationClipLoopLengthBeats (clip);
    if (L <= 0.0f)
        return;
    const float s = Sonvale::computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats)
                        .loopStart;
    for (int k = 1; k < Sonvale::maxClipLoopPasses; ++k)
    {
        // With a loop start of 1, a loop length of 3 and a limit of 7.75, this visits 4 and 7, and
        // 10 ends the loop. The limit lets callers stop before the clip's end.
        const float d = s + (float) k * L;
        if (d >= limit)
            break;
        visit (d);
    }
}

// Maps 0 to the bottom and 1 to the top: 0.25 in a height of 100 gives 75. Values above 1 are
// capped, but negative ones are not and would land below the lane, so callers deal with those
// first.
float yOf (float value, float height) noexcept
{
    return (1.0f - std::min (value, 1.0f)) * height;
}
} // namespace

// Paints one CC row: first the clip being drawn with the mouse, then for each clip its block, loop
// markers, sampled curve and event dots. The state saver restores the clip region and origin on
// leaving.
void MidiCCLanePanel::paintAutomationClipBlocks (juce::Graphics& g, juce::Rectangle<int> lane, int cc)
{
    const auto* list = currentTrackClips();
    if (list == nullptr || pixelsPerBeat <= 0.0f)
        return;
    const float ppb = pixelsPerBeat, height = (float) lane.getHeight();
    const float visibleStart = std::max ((float) scrollX / ppb, 0.0f);
    const float visibleEnd = (float) (scrollX + lane.getWidth()) / ppb;
    const auto colour = getCCColor (cc);
    const juce::Graphics::ScopedSaveState saved (g);
    // Must precede the origin shift, since the lane rectangle is in panel coordinates. After the
    // shift, x is simply beat times pixels per beat.
    g.reduceClipRegion (lane);
    g.setOrigin (headerWidth - scrollX, lane.getY());

    // Preview of a clip still being dragged out, shown only in its own CC row. A press without
    // movement has equal beats and draws nothing.
    if (drawingAutomationClip && drawingAutomationClipCC == cc
        && drawingAutomationClipStartBeat != drawingAutomationClipCurrentBeat)
    {
        // The drag may run to the left, so the ends are put in order first.
        const float lo = std::min (drawingAutomationClipStartBeat, drawingAutomationClipCurrentBeat);
        const float hi = std::max (drawingAutomationClipStartBeat, drawingAutomationClipCurrentBeat);
        if (hi >= visibleStart && lo <= visibleEnd)
        {
            const juce::Rectangle<float> r (lo * ppb, 2.0f, std::max ((hi - lo) * ppb, 1.0f), height - 4.0f);
            g.setColour (colour.withAlpha (0.10f));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (colour.withAlpha (0.72f));
            g.drawRoundedRectangle (r, 3.0f, 1.4f);
        }
    }

    // One sample per pixel, but never finer than 0.01 beats: 50 pixels per beat give 0.02, while
    // at 400 the floor puts samples 4 pixels apart.
    const float step = std::max (0.01f, 1.0f / ppb);
    for (const auto& clip : *list)
    {
        const float start = clip.startBeat, end = start + clip.lengthBeats;
        if (clip.lengthBeats <= 0.0f || end < visibleStart || start > visibleEnd || ! automationClipHasCC (clip, cc))
            continue;
        const bool selected = isAutomationClipSelected (clip.id, cc);
        const juce::Rectangle<float> block (start * ppb, 2.0f, std::max (clip.lengthBeats * ppb, 1.0f), height - 4.0f);
        g.setColour (colour.withAlpha (selected ? 0.14f : 0.075f));
        g.fillRoundedRectangle (block, 3.0f);
        g.setColour (colour.withAlpha (selected ? 0.90f : 0.48f));
        g.drawRoundedRectangle (block, 3.0f, selected ? 1.8f : 1.1f);

        // The limit drops a marker that would fall within six pixels of the end edge.
        forEachLoopBoundary (clip, clip.lengthBeats - 6.0f / ppb, [&] (float d) {
            const float x = (start + d) * ppb;
            if (x >= (float) scrollX - 1.0f && x <= (float) (scrollX + lane.getWidth()) + 1.0f)
                drawAutomationLoopBoundary (g, x, 4.0f, height - 4.0f, ColorPalette::loopOrange,
                                            selected ? 1.8f : 1.3f);
        });

        {
            // An inner scope, so the curve is cut to the block but the dots below are not: a dot
            // at beat 0 keeps its left half.
            const juce::Graphics::ScopedSaveState content (g);
            g.reduceClipRegion (block.getSmallestIntegerContainer());
            juce::Path curve;
            bool any = false;
            float firstX = 0.0f, lastX = 0.0f;
            // The small surplus lets the sample at the very end through when rounding puts it
            // slightly past the edge.
            const float from = std::max (visibleStart, start), to = std::min (visibleEnd, end) + 0.0001f;
            // The k-th beat is computed, not summed: far from beat 0 a float
            // sum of the step stops advancing and the path never ends.
            for (int k = 0; (double) from + k * (double) step <= (double) to; ++k)
            {
                const auto b = (float) ((double) from + k * (double) step);
                const float v = Sonvale::getAutomationClipCCValueAtBeat (clip, cc, b);
                // A negative value means there is nothing to draw at this beat. The path isn't
                // broken there: the next valid sample is joined to the last one by a straight
                // line.
                if (v < 0.0f)
                    continue;
                const float x = b * ppb, y = yOf (v, height);
                if (! any)
                    curve.startNewSubPath (x, y), firstX = x;
                else
                    curve.lineTo (x, y);
                lastX = x;
                any = true;
            }
            if (any)
            {
                // The fill works on a copy that is closed along the bottom. Closing the curve
                // itself would make the stroke draw the sides and the base too.
                juce::Path area (curve);
                area.lineTo (lastX, height);
                area.lineTo (firstX, height);
                area.closeSubPath();
                g.setColour (colour.withAlpha (0.18f));
                g.fillPath (area);
                g.setColour (colour.withAlpha (0.92f));
                g.strokePath (curve, juce::PathStrokeType (1.6f));
            }
        }

        g.setColour (colour);
        for (const auto& e : clip.ccAutomation)
        {
            // Dots mark stored events only, so later loop passes show the curve without dots.
            // Events outside the clip's length are kept in the data but not shown.
            if (e.cc != cc || e.beat < 0.0f || e.beat >= clip.lengthBeats)
                continue;
            const float x = (start + e.beat) * ppb;
            if (x < (float) scrollX - 5.0f || x > (float) (scrollX + lane.getWidth()) + 5.0f)
                continue;
            // Values are limited to the MIDI range and scaled to 0..1, so 127 touches the top and
            // 64 lies just above the middle.
            const float y = yOf ((float) juce::jlimit (0, 127, e.value) / 127.0f, height);
            g.fillEllipse (x - 2.75f, y - 2.75f, 5.5f, 5.5f);
        }
    }
}

juce::Colour MidiCCLanePanel::laneClipColour (const Automation::LaneId& id) const
{
    // The range test keeps the parameter lookup to 0..8. Lanes of these types with another
    // subParam match no case below and get the fallback colour.
    if ((id.type == 4 || id.type == 5) && id.subParam >= 0 && id.subParam <= 8)
        return ExpressionCurves::getParamInfo (id.subParam).colour();
    switch (id.type)
    {
        case 3: return juce::Colour (0xffe8a838);
        case 0: return ColorPalette::accentGreen;
        case 7: return ColorPalette::accentCyan;
        case 9: return juce::Colour (0xff9c6ade);
        default: break;
    }
    // Remaining lanes are coloured by their position among vst3Lanes, so a colour can change when
    // that list is reordered. A lane not found there gets the colour of position 0.
    int position = 0;
    for (int i = 0; i < (int) vst3Lanes.size(); ++i)
        if (vst3Lanes[(std::size_t) i].sameLaneAs (id))
        {
            position = i;
            break;
        }
    return getVST3LaneColor (position);
}

// Lane counterpart of the CC painter. It also shades the loop passes, draws the curve without a
// fill, and samples a lane curve taken from the clip rather than asking the clip for each value.
void MidiCCLanePanel::paintAutomationClipBlocks (juce::Graphics& g, juce::Rectangle<int> lane,
                                                 const Automation::LaneId& id)
{
    const auto* list = clipsForLane (id);
    if (list == nullptr || list->empty() || pixelsPerBeat <= 0.0f)
        return;
    const float ppb = pixelsPerBeat, height = (float) lane.getHeight();
    const auto colour = laneClipColour (id);
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (lane);
    g.setOrigin (headerWidth - scrollX, lane.getY());
    // Read after the origin shift, so the bounds are in the same scrolled coordinates as the
    // blocks. It also reflects the area being repainted, which keeps the sampling short on partial
    // repaints.
    const auto visible = g.getClipBounds();
    const float visibleStart = std::max ((float) visible.getX() / ppb, 0.0f);
    const float visibleEnd = (float) visible.getRight() / ppb;
    const float step = std::max (0.01f, 1.0f / ppb);
    const auto windowColour = ColorPalette::loopOrange.darker (0.55f);
    // Declared outside the loop and passed to laneCurveOf for each clip; it is read only when that
    // call reports a curve.
    Automation::AutomationLane curveLane;

    for (const auto& clip : *list)
    {
        const float start = clip.startBeat, end = start + clip.lengthBeats;
        if (clip.lengthBeats <= 0.0f || end < visibleStart || start > visibleEnd || ! automationClipHasLane (clip, id))
            continue;
        const bool selected = isAutomationClipSelected (clip.id, id);
        const juce::Rectangle<float> block (start * ppb, 4.0f, std::max (clip.lengthBeats * ppb, 1.0f), height - 8.0f);
        g.setColour (colour.withAlpha (selected ? 0.22f : 0.12f));
        g.fillRoundedRectangle (block, 3.0f);
        g.setColour (colour.withAlpha (selected ? 0.95f : 0.55f));
        g.drawRoundedRectangle (block, 3.0f, selected ? 2.0f : 1.2f);

        const float L = Sonvale::getAutomationClipLoopLengthBeats (clip);
        if (clip.loopCount > 1 && L > 0.0f)
        {
            const float s = Sonvale::computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat,
                                                                 clip.loopLengthBeats)
                                .loopStart;
            // Starts at 0, unlike the boundary walk, because the first pass gets a band too. Even
            // and odd passes differ in strength so neighbours can be told apart.
            for (int k = 0; k < Sonvale::maxClipLoopPasses; ++k)
            {
                const float S = s + (float) k * L;
                if (S >= clip.lengthBeats - 0.0001f)
                    break;
                g.setColour (windowColour.withAlpha (k % 2 == 0 ? 0.16f : 0.09f));
                // The last band ends with the clip: a length of 8 with loop start 0 and loop
                // length 3 gives bands of 3, 3 and 2 beats.
                g.fillRoundedRectangle ((start + S) * ppb, 4.0f, std::min (clip.lengthBeats - S, L) * ppb,
                                        height - 8.0f, 3.0f);
            }
            forEachLoopBoundary (clip, clip.lengthBeats - 6.0f / ppb, [&] (float d) {
                drawAutomationLoopBoundary (g, (start + d) * ppb, 6.0f, height - 6.0f, ColorPalette::loopOrange,
                                            selected ? 1.8f : 1.3f);
            });
        }

        if (laneCurveOf (clip, id, curveLane))
        {
            juce::Path curve;
            bool any = false;
            const float from = std::max (start, visibleStart), to = std::min (end, visibleEnd);
            for (int k = 0; (double) from + k * (double) step <= (double) to; ++k)
            {
                const auto b = (float) ((double) from + k * (double) step);
                // The clip's end is exclusive, so a sample exactly there is dropped rather than
                // evaluated.
                if (b < start || b >= end)
                    continue;
                // The lane curve is read at a clip-relative beat, whereas the CC painter passes
                // the timeline beat.
                const float x = b * ppb, y = yOf (curveLane.interpolate (b - start), height);
                if (! any)
                    curve.startNewSubPath (x, y);
                else
                    curve.lineTo (x, y);
                any = true;
            }
            if (any)
            {
                g.setColour (colour.withAlpha (0.95f));
                g.strokePath (curve, juce::PathStrokeType (1.6f));
            }
        }

        g.setColour (colour.withAlpha (0.98f));
        for (const auto& p : clip.points)
        {
            if (! matches (p.laneId, id) || p.beat < 0.0f || p.beat >= clip.lengthBeats)
                continue;
            const float x = (start + p.beat) * ppb;
            if (x < (float) visible.getX() - 5.0f || x > (float) visible.getRight() + 5.0f)
                continue;
            // Negative values are placed on the bottom line, because yOf would put -0.5 in a
            // height of 100 at 150, outside the lane.
            const float y = p.value < 0.0f ? height : yOf (p.value, height);
            g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
        }
    }
}
