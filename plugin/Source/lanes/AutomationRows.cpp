// Automation rows of the lane panel: adding, removing, folding and closing
// rows of vst3Lanes (any lane type, plug-in parameters or not), and painting
// a row's header and its stored lane's curve.

#include "lanes/MidiCCLanePanel.h"

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "vocal/ExpressionCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The subParam range 0 to 8 matters as much as the type: the callers pass it straight to
// ExpressionCurves::getParamInfo once this returns true. A lane of type 4 or 5 outside that range
// falls through to their type switch and is treated as an ordinary lane.
bool isExpressionLane (const Automation::LaneId& lane)
{
    return (lane.type == 4 || lane.type == 5) && lane.subParam >= 0 && lane.subParam <= 8;
}

// Looks up without creating: a row can exist in the panel with nothing stored for it, and then
// nullptr comes back. The pointer refers into store.lanes, so it must not be held across a change
// to that vector.
const Automation::AutomationLane* findStoreLane (const Automation::AutomationStore& store,
                                                 const Automation::LaneId& id)
{
    for (const auto& lane : store.lanes)
        if (lane.laneId.sameLaneAs (id))
            return &lane;
    return nullptr;
}

// Keeps what follows the last ": ", so "Synth: Filter: Cutoff" gives "Cutoff"; a label without the
// separator comes back whole.
juce::String afterLastSeparator (const juce::String& label)
{
    return label.contains (": ") ? label.fromLastOccurrenceOf (": ", false, false) : label;
}
} // namespace

// Matches by identity through sameLaneAs and returns the row's position, or -1 when the panel has
// no such row. Positions shift when an earlier row is removed, so an index is good only until the
// next removal.
int MidiCCLanePanel::findVST3Lane (const Automation::LaneId& lane) const
{
    for (int i = 0; i < (int) vst3Lanes.size(); ++i)
        if (vst3Lanes[(std::size_t) i].sameLaneAs (lane))
            return i;
    return -1;
}

bool MidiCCLanePanel::isVST3LaneExpanded (int index) const
{
    if (index < 0 || index >= (int) vst3Lanes.size())
        return false;
    // Fold state is kept by a key derived from the lane, not by row index, so it stays with its
    // lane when rows shift. A key with no entry counts as unfolded; only a stored false folds the
    // row.
    const auto it = vst3LaneExpanded.find (getVST3LaneExpansionKey (vst3Lanes[(std::size_t) index]));
    return it == vst3LaneExpanded.end() || it->second;
}

// Adding a lane that already has a row does nothing: no save, no layout callback, and a folded row
// stays folded.
void MidiCCLanePanel::addVST3Lane (const Automation::LaneId& lane)
{
    if (findVST3Lane (lane) >= 0)
        return;
    vst3Lanes.push_back (lane);
    vst3LaneExpanded[getVST3LaneExpansionKey (lane)] = true;
    // Saving and the layout callback come after both containers are updated, so they see the new
    // row together with its fold state.
    persistUIStateChange();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

void MidiCCLanePanel::removeVST3Lane (int index)
{
    if (index < 0 || index >= (int) vst3Lanes.size())
        return;
    // The key is computed from the lane itself, so the fold entry has to go before the lane is
    // erased; afterwards the same index would name the next row or none. The automation store is
    // not touched here, so stored points outlive the row.
    vst3LaneExpanded.erase (getVST3LaneExpansionKey (vst3Lanes[(std::size_t) index]));
    vst3Lanes.erase (vst3Lanes.begin() + index);
    persistUIStateChange();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

// Chooses between folding and removing by what the store holds: a row whose lane has points is
// only folded, so its automation stays reachable in the panel, while a row with no stored lane or
// an empty one is taken away.
void MidiCCLanePanel::closeOrCollapseVST3Lane (int index)
{
    if (index < 0 || index >= (int) vst3Lanes.size())
        return;
    const auto* stored = findStoreLane (processor.getRecording().getAutomationStore(), vst3Lanes[(std::size_t) index]);
    if (stored == nullptr || stored->points.empty())
        return removeVST3Lane (index);
    vst3LaneExpanded[getVST3LaneExpansionKey (vst3Lanes[(std::size_t) index])] = false;
    persistUIStateChange();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

// The index is not checked here, so the caller must pass a valid row; paintVST3Lane does so after
// its own range check. Expression lanes are tested first because their colour comes from the
// parameter, not from the lane type.
juce::Colour MidiCCLanePanel::getVST3LaneHeaderColour (int index) const
{
    const auto& lane = vst3Lanes[(std::size_t) index];
    if (isExpressionLane (lane))
        return ExpressionCurves::getParamInfo (lane.subParam).colour();
    switch (lane.type)
    {
        case 3: return juce::Colour (0xffe8a838);
        case 0: return ColorPalette::accentGreen;
        case 7: return ColorPalette::accentCyan;
        default: return getVST3LaneColor (index);
    }
}

// Needs a valid index, like the header colour. The prefix keeps the two expression types apart
// when they share a subParam: type 4 reads "DS " and type 5 "U " before the same short name.
juce::String MidiCCLanePanel::getVST3LaneLabel (int index) const
{
    const auto& lane = vst3Lanes[(std::size_t) index];
    if (isExpressionLane (lane))
        return juce::String (lane.type == 4 ? "DS " : "U ") + ExpressionCurves::getParamInfo (lane.subParam).shortName;
    switch (lane.type)
    {
        case 3: return "Tempo";
        case 0: return "Volume";
        case 7: return afterLastSeparator (lane.getDisplayName());
        default: return afterLastSeparator (lane.vst3Name);
    }
}

// Paints from back to front: tint, edge stripe and header, then grid, clip blocks and finally the
// curve, so the curve stays on top. A folded row stops after its header.
void MidiCCLanePanel::paintVST3Lane (juce::Graphics& g, juce::Rectangle<int> row, int index)
{
    if (index < 0 || index >= (int) vst3Lanes.size())
        return;
    const bool unfolded = isVST3LaneExpanded (index);
    const auto c = getVST3LaneHeaderColour (index);
    const int x = row.getX(), y = row.getY(), w = row.getWidth(), h = row.getHeight();
    // The width is held at zero or more, so a row narrower than its header gives an empty body,
    // which the curve painter skips.
    const juce::Rectangle<int> body (x + headerWidth, y, juce::jmax (0, w - headerWidth), h);
    if (unfolded)
    {
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.06f), 0.0f, (float) y, c.withAlpha (0.01f), 0.0f,
                                                 (float) (y + h), false));
        g.fillRect (body);
    }
    g.setColour (c.withAlpha (0.55f));
    g.fillRect (0, y, 2, h);
    paintHeaderBox (g, y, h, c, getVST3LaneLabel (index), unfolded);

    if (! unfolded)
        return;
    const auto& lane = vst3Lanes[(std::size_t) index];
    paintLaneGrid (g, body);
    paintAutomationClipBlocks (g, body, lane);
    paintVST3LaneCurve (g, body, lane);
}

void MidiCCLanePanel::paintVST3LaneCurve (juce::Graphics& g, juce::Rectangle<int> body, const Automation::LaneId& id)
{
    // Written as a negated comparison so that a NaN scale is rejected along with zero and negative
    // ones, before it is used as a divisor.
    if (body.isEmpty() || ! (pixelsPerBeat > 0.0f))
        return;
    const auto* lane = findStoreLane (processor.getRecording().getAutomationStore(), id);
    if (lane == nullptr || lane->points.empty())
        return;
    // An id without a row gives -1 from findVST3Lane, raised to 0 here so that the palette lookup
    // still gets a usable index.
    const auto c = isExpressionLane (id) ? ExpressionCurves::getParamInfo (id.subParam).colour()
                                         : getVST3LaneColor (juce::jmax (0, findVST3Lane (id)));

    g.saveState();
    g.reduceClipRegion (body);
    // From here on x is simply beat * pixelsPerBeat and y runs from 0 at the body's top. The clip
    // bounds are read after the move so that they are in these same coordinates: at 40 px per
    // beat, a clip starting at x 400 starts at beat 10.
    g.setOrigin (headerWidth - scrollX, body.getY());
    const auto clip = g.getClipBounds();
    const auto cx = (float) clip.getX(), cw = (float) clip.getWidth();
    const float H = (float) body.getHeight();

    // One step per pixel column from beat 0 (or the view's left edge) to its
    // right edge. With one vertex per column, each column is filled from the
    // segment's lowest to highest y (what the 1.5 px stroke covers there) and
    // the area under it, at a fraction of the cost of stroking the path.
    // The k-th step's beat is computed, not summed: far from beat 0 a float
    // sum of 1 / pixels-per-beat drifts and can stop advancing at all.
    const double step = 1.0 / (double) pixelsPerBeat;
    const double startBeat = juce::jmax (0.0, (double) cx / (double) pixelsPerBeat);
    const double endBeat = ((double) cx + (double) cw) / (double) pixelsPerBeat;
    float px = 0.0f, py = 0.0f;
    bool first = true;
    const auto line = c.withAlpha (0.85f), under = c.withAlpha (0.12f);
    for (int k = 0; startBeat + k * step <= endBeat; ++k)
    {
        const auto b = (float) (startBeat + k * step);
        const float x = b * pixelsPerBeat, y = (1.0f - lane->interpolate (b)) * H;
        if (! first)
        {
            // The area under the line is a rectangle from the mean of the two heights, standing in
            // for a slanted top. The line itself spans both heights plus 0.75 px each way, so a
            // steep jump stays connected and a flat stretch is still 1.5 px thick.
            const float lo = juce::jmin (py, y), hi = juce::jmax (py, y), mid = 0.5f * (py + y);
            g.setColour (under);
            g.fillRect (px, mid, x - px, H - mid);
            g.setColour (line);
            g.fillRect (px, lo - 0.75f, x - px, hi - lo + 1.5f);
        }
        first = false;
        px = x;
        py = y;
    }

    // The points are in beat order: only those near the view are visited.
    const float fromBeat = (cx - 5.0f) / pixelsPerBeat, toBeat = (cx + cw + 5.0f) / pixelsPerBeat;
    // The 5 px margin on each side exceeds the dots' 2.5 px radius, so a dot whose centre lies
    // just outside the view still shows its visible part.
    auto it = std::lower_bound (lane->points.begin(), lane->points.end(), fromBeat,
                                [] (const Automation::AutomationPoint& p, float beat) { return p.beat < beat; });
    const auto end = std::upper_bound (it, lane->points.end(), toBeat,
                                       [] (float beat, const Automation::AutomationPoint& p) { return beat < p.beat; });
    g.setColour (c.withAlpha (0.95f));
    const int firstColumn = (int) std::floor (cx), columns = juce::jmax (1, (int) std::ceil (cx + cw) - firstColumn);
    // Compares the dots' count with the width: over 800 columns, 266 points (798) are drawn as
    // ellipses and 267 (801) as a band.
    if ((end - it) * 3 > columns)
    {
        // Dots closer than 3 px merge into a band: drawn as one, column by column.
        columnLo.assign ((std::size_t) columns, std::numeric_limits<float>::max());
        // The extremes start inverted, low above high, so a column that no dot reaches fails the
        // test below and is not painted.
        columnHi.assign ((std::size_t) columns, std::numeric_limits<float>::lowest());
        for (; it != end; ++it)
        {
            const int centre = (int) std::floor (it->beat * pixelsPerBeat) - firstColumn;
            const float y = (1.0f - it->value) * H;
            // Each dot covers its centre column and two on either side, cut to the columns that
            // exist since a centre may lie in the margin outside them.
            for (int k = juce::jmax (0, centre - 2); k <= juce::jmin (columns - 1, centre + 2); ++k)
            {
                columnLo[(std::size_t) k] = juce::jmin (columnLo[(std::size_t) k], y - 2.5f);
                columnHi[(std::size_t) k] = juce::jmax (columnHi[(std::size_t) k], y + 2.5f);
            }
        }
        for (int k = 0; k < columns; ++k)
            if (columnLo[(std::size_t) k] <= columnHi[(std::size_t) k])
                g.fillRect ((float) (firstColumn + k), columnLo[(std::size_t) k], 1.0f,
                            columnHi[(std::size_t) k] - columnLo[(std::size_t) k]);
    }
    else
        for (; it != end; ++it)
            g.fillEllipse (it->beat * pixelsPerBeat - 2.5f, (1.0f - it->value) * H - 2.5f, 5.0f, 5.0f);
    // Undoes the clip and origin set above; the early returns all come before saveState, so the
    // pair stays balanced.
    g.restoreState();
}
