/*
 * Draws the link arrows of one highlight state per call from the prepared labels. Simple mode
 * sends them straight to drawSingleLink; advanced mode groups them by master and starts at masters
 * that are nobody's slave. drawHierarchicalTree and drawBranchTree then call each other down the
 * tree, sharing the set of drawn links and the set of visited notes, and a last sweep draws the
 * links they did not reach. Strokes are also reported through onLinkStroke when it is set.
 */
#include "pianoroll/PianoRollComponent.h"

#include "theme/ColorPalette.h"
#include "theme/Contrast.h"

#include <algorithm>
#include <cmath>
#include <tuple>

// The arrows of the links, from a master's centre to the edge of its slave,
// coloured by interval. Simple mode: one line per link. Advanced mode: trees,
// where a master with one slave chains on, and one with several fans out or
// grows a shared trunk that splits into branches.

namespace
{
constexpr float twoPi = 6.28318f;
constexpr float lineThickness = 2.5f;
// Bounds the recursion, so a very long chain cannot exhaust the stack. Both tree methods add to
// the depth, so a level that fans out costs two steps and a chain link one.
constexpr int maxDepth = 100;

// Shifts of up to 2 pixels count as unmoved and keep the line straight; beyond that the line is
// led through the label.
bool labelMoved (const PianoRollComponent::LabelInfo& l)
{
    return std::hypot (l.labelX - l.anchorX, l.labelY - l.anchorY) > 2.0f;
}
} // namespace

// Strokes cross several lanes. Contrast is measured against the one with the highest luminance, so
// the choice follows the palette if its colours change.
juce::Colour PianoRollComponent::linkGround()
{
    auto ground = ColorPalette::bgBlackKeyLane;
    for (const auto lane : { ColorPalette::bgWhiteKeyLane, ColorPalette::bgRootNoteLane })
        if (zibro::contrast::relativeLuminance (lane) > zibro::contrast::relativeLuminance (ground))
            ground = lane;
    return ground;
}

juce::Colour PianoRollComponent::legibleLinkStroke (juce::Colour c)
{
    return zibro::contrast::legibleOver (c, linkGround(), 3.0f);
}

float PianoRollComponent::getLinkOpacity (const LabelInfo& label) const
{
    return juce::ModifierKeys::currentModifiers.isAltDown() || label.highlighted ? 1.0f : 0.15f;
}

// Stops short of the slave's centre by 35 percent of the way, at most 16: a length of 20 backs off
// 7, a length of 100 backs off 16. A zero length has no direction to back off along.
juce::Point<float> PianoRollComponent::getInsetArrowTip (float fromX, float fromY, const LabelInfo& label)
{
    const float dx = label.slaveX - fromX, dy = label.slaveY - fromY;
    const float len = std::hypot (dx, dy);
    if (len <= 0.0f)
        return { label.slaveX, label.slaveY };
    const float back = juce::jmin (0.35f * len, 16.0f);
    return { label.slaveX - dx / len * back, label.slaveY - dy / len * back };
}

// Finds where the line towards the slave's centre enters its box. t runs from 0 at the start to 1
// at the centre, and the smallest valid crossing wins. From (0, 50) to a centre of (100, 50) with
// the box from x 80 to 120, the left edge gives 0.8 and the right 1.2, so the tip is (80, 50).
juce::Point<float> PianoRollComponent::getArrowTipOnSlaveEdge (float fromX, float fromY, const LabelInfo& label) const
{
    const auto& r = label.slaveBounds;
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return getInsetArrowTip (fromX, fromY, label);
    const float dx = label.slaveX - fromX, dy = label.slaveY - fromY;
    if (std::abs (dx) < 0.001f && std::abs (dy) < 0.001f)
        return { label.slaveX, label.slaveY };
    // Stays 1 when no edge is crossed on the way, as with a start inside the box; the tip is then
    // the centre.
    float best = 1.0f;
    // A line nearly parallel to these edges is skipped, as the division by dx would blow up.
    if (std::abs (dx) >= 0.001f)
        for (float edge : { r.getX(), r.getRight() })
        {
            const float t = (edge - fromX) / dx;
            const float y = fromY + t * dy;
            if (t > 0.0f && t <= best && y >= r.getY() - 0.5f && y <= r.getBottom() + 0.5f)
                best = t;
        }
    if (std::abs (dy) >= 0.001f)
        for (float edge : { r.getY(), r.getBottom() })
        {
            const float t = (edge - fromY) / dy;
            const float x = fromX + t * dx;
            if (t > 0.0f && t <= best && x >= r.getX() - 0.5f && x <= r.getRight() + 0.5f)
                best = t;
        }
    return { fromX + best * dx, fromY + best * dy };
}

// The head is 8 long and 8 wide at its base. The dark outline is stroked first so that the fill
// covers its inner half. Without a direction nothing is drawn.
void PianoRollComponent::drawArrowHeadAt (juce::Graphics& g, float fromX, float fromY, float tipX, float tipY,
                                          juce::Colour colour)
{
    const float dx = tipX - fromX, dy = tipY - fromY;
    const float len = std::hypot (dx, dy);
    if (len <= 0.0f)
        return;
    const float ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    juce::Path head;
    head.addTriangle (tipX, tipY, tipX - 8.0f * ux + 4.0f * nx, tipY - 8.0f * uy + 4.0f * ny,
                      tipX - 8.0f * ux - 4.0f * nx, tipY - 8.0f * uy - 4.0f * ny);
    g.setColour (ColorPalette::bgBase.withAlpha (0.8f));
    g.strokePath (head, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (colour);
    g.fillPath (head);
}

void PianoRollComponent::drawRelationshipLines (juce::Graphics& g, const std::vector<LabelInfo>& labels,
                                                bool highlighted, bool simpleLinks)
{
    if (simpleLinks)
    {
        for (const auto& label : labels)
            if (label.highlighted == highlighted)
                drawSingleLink (g, label);
        return;
    }
    // The indices in masterMap and drawn refer to this filtered copy and not to the labels passed
    // in.
    std::vector<LabelInfo> layer;
    for (const auto& label : labels)
        if (label.highlighted == highlighted)
            layer.push_back (label);
    std::map<int, std::vector<size_t>> masterMap;
    std::set<int> slaves;
    for (size_t i = 0; i < layer.size(); ++i)
    {
        masterMap[layer[i].masterNoteId].push_back (i);
        slaves.insert (layer[i].slaveNoteId);
    }
    // drawn holds link indices and visited holds note ids: a note is expanded once, while its
    // links are tracked one by one.
    std::set<size_t> drawn;
    std::set<int> visited;
    // For links 1 to 2 and 2 to 3 just note 1 starts a tree, and note 2 is reached from it. A
    // cycle such as 1 to 2 to 1 has no start and is left to the sweep below. The -1 means no start
    // point given.
    for (const auto& [master, indices] : masterMap)
        if (slaves.count (master) == 0)
            drawHierarchicalTree (g, layer, masterMap, master, -1.0f, -1.0f, drawn, visited, 0);
    // Cycles and links cut off by the depth limit, one by one.
    for (const auto& [master, indices] : masterMap)
        for (size_t i : indices)
            if (drawn.insert (i).second)
                drawSingleLink (g, layer[i]);
}

// For a moved label the tip is computed from the label's position and not the master's, so that
// the arrowhead points along the last stretch of the curve. The stroke's end is filled in once the
// tip is known, and its alpha is the one left after the contrast adjustment.
void PianoRollComponent::drawSingleLink (juce::Graphics& g, const LabelInfo& label)
{
    const float opacity = getLinkOpacity (label);
    const auto colour = getIntervalColour (label.slaveHarmonic, label.masterHarmonic);
    const auto c = legibleLinkStroke (colour.withMultipliedAlpha (opacity));
    const bool glow = label.linkId == selectedLinkId;
    LinkStroke stroke { LinkStroke::single, { label.masterX, label.masterY }, {}, false, 0.0f, c.getFloatAlpha(),
                        label.linkId };
    if (labelMoved (label))
    {
        const auto tip = getArrowTipOnSlaveEdge (label.labelX, label.labelY, label);
        drawGlowCurveThrough (g, label.masterX, label.masterY, label.labelX, label.labelY, tip.x, tip.y, lineThickness,
                              c, glow);
        drawArrowHeadAt (g, label.labelX, label.labelY, tip.x, tip.y, c);
        stroke.to = tip;
        stroke.curvedThroughLabel = true;
    }
    else
    {
        const auto tip = getArrowTipOnSlaveEdge (label.masterX, label.masterY, label);
        drawGlowLine (g, label.masterX, label.masterY, tip.x, tip.y, lineThickness, c, glow);
        drawArrowHeadAt (g, label.masterX, label.masterY, tip.x, tip.y, c);
        stroke.to = tip;
    }
    if (onLinkStroke)
        onLinkStroke (stroke);
}

// Draws the links going out from one note. A note met before, or one too deep, gets its undrawn
// links as single lines and is not followed further, which is what ends a cycle. Otherwise one
// slave continues the chain, and several go to drawBranchTree.
void PianoRollComponent::drawHierarchicalTree (juce::Graphics& g, const std::vector<LabelInfo>& labels,
                                               const std::map<int, std::vector<size_t>>& masterMap, int noteId,
                                               float startX, float startY, std::set<size_t>& drawn,
                                               std::set<int>& visited, int depth)
{
    const auto it = masterMap.find (noteId);
    if (it == masterMap.end() || it->second.empty())
        return;
    const auto& entry = it->second;
    if (depth > maxDepth || ! visited.insert (noteId).second)
    {
        for (size_t i : entry)
            if (drawn.insert (i).second)
                drawSingleLink (g, labels[i]);
        return;
    }
    const auto& firstLabel = labels[entry.front()];
    const float ox = startX >= 0.0f ? startX : firstLabel.masterX;
    const float oy = startY >= 0.0f ? startY : firstLabel.masterY;

    if (entry.size() == 1)
    {
        const size_t i = entry.front();
        const auto& label = labels[i];
        drawn.insert (i);
        const auto c = legibleLinkStroke (getIntervalColour (label.slaveHarmonic, label.masterHarmonic)
                                              .withMultipliedAlpha (getLinkOpacity (label)));
        const bool glow = label.linkId == selectedLinkId;
        LinkStroke stroke { LinkStroke::chain, { ox, oy }, {}, false, 0.0f, c.getFloatAlpha(), label.linkId };
        if (labelMoved (label))
        {
            const auto tip = getArrowTipOnSlaveEdge (label.labelX, label.labelY, label);
            drawGlowCurveThrough (g, ox, oy, label.labelX, label.labelY, tip.x, tip.y, lineThickness, c, glow);
            drawArrowHeadAt (g, label.labelX, label.labelY, tip.x, tip.y, c);
            stroke.to = tip;
            stroke.curvedThroughLabel = true;
        }
        else
        {
            const auto tip = getArrowTipOnSlaveEdge (ox, oy, label);
            drawGlowLine (g, ox, oy, tip.x, tip.y, lineThickness, c, glow);
            drawArrowHeadAt (g, ox, oy, tip.x, tip.y, c);
            stroke.to = tip;
        }
        if (onLinkStroke)
            onLinkStroke (stroke);
        // The next link starts at the slave's centre, not at the arrow tip on its edge.
        const auto next = masterMap.find (label.slaveNoteId);
        if (next != masterMap.end() && ! next->second.empty())
            drawHierarchicalTree (g, labels, masterMap, label.slaveNoteId, label.slaveX, label.slaveY, drawn, visited,
                                  depth + 1);
        return;
    }

    // Slave id and index break ties between equal angles, so the order is fully determined. The
    // stable sort in drawBranchTree relies on this for slaves in the same direction.
    std::vector<std::tuple<float, int, size_t>> order;
    for (size_t i : entry)
        order.emplace_back (std::atan2 (labels[i].slaveY - oy, labels[i].slaveX - ox), labels[i].slaveNoteId, i);
    std::sort (order.begin(), order.end());
    std::vector<size_t> indices;
    for (const auto& o : order)
        indices.push_back (std::get<2> (o));
    drawBranchTree (g, labels, masterMap, indices, ox, oy, lineThickness, drawn, visited, depth + 1, 0.0f);
}

// Chooses between a fan and a trunk by how widely the slaves spread as seen from the origin. Up to
// about a quarter turn they share a trunk; beyond that each gets its own curve from the origin.
// Either way a slave that is itself a master is followed with recurse after its arrow.
void PianoRollComponent::drawBranchTree (juce::Graphics& g, const std::vector<LabelInfo>& labels,
                                         const std::map<int, std::vector<size_t>>& masterMap,
                                         const std::vector<size_t>& indices, float originX, float originY,
                                         float thickness, std::set<size_t>& drawn, std::set<int>& visited, int depth,
                                         float bend)
{
    if (indices.empty())
        return;
    if (depth > maxDepth)
    {
        for (size_t i : indices)
            if (drawn.insert (i).second)
                drawSingleLink (g, labels[i]);
        return;
    }
    std::vector<DestInfo> dests;
    for (size_t i : indices)
    {
        const auto& l = labels[i];
        float angle = std::atan2 (l.slaveY - originY, l.slaveX - originX);
        if (angle < 0.0f)
            angle += twoPi;
        dests.push_back ({ i, angle, std::hypot (l.slaveX - originX, l.slaveY - originY), l.slaveX, l.slaveY });
    }
    std::stable_sort (dests.begin(), dests.end(), [] (const DestInfo& a, const DestInfo& b) { return a.angle < b.angle; });
    // The spread is a full turn less the widest empty gap, which handles slaves on both sides of
    // angle zero. At 10 and 350 degrees the gaps are 340 and 20, so the spread is 20 and not 340.
    float largestGap = twoPi - dests.back().angle + dests.front().angle;
    for (size_t k = 1; k < dests.size(); ++k)
        largestGap = juce::jmax (largestGap, dests[k].angle - dests[k - 1].angle);
    const float spread = twoPi - largestGap;

    auto recurse = [&] (const DestInfo& d) {
        const auto& l = labels[d.index];
        const auto next = masterMap.find (l.slaveNoteId);
        if (next != masterMap.end() && ! next->second.empty())
            drawHierarchicalTree (g, labels, masterMap, l.slaveNoteId, d.slaveX, d.slaveY, drawn, visited, depth + 1);
    };
    auto linkColour = [&] (const LabelInfo& l) {
        return legibleLinkStroke (getIntervalColour (l.slaveHarmonic, l.masterHarmonic).withMultipliedAlpha (getLinkOpacity (l)));
    };

    if (spread > 1.57f)
    {
        for (const auto& d : dests)
        {
            const auto& l = labels[d.index];
            drawn.insert (d.index);
            const auto c = linkColour (l);
            g.setColour (c);
            const auto tip = getArrowTipOnSlaveEdge (originX, originY, l);
            drawSCurve (g, originX, originY, tip.x, tip.y, thickness, bend, l.linkId == selectedLinkId, c);
            drawArrowHeadAt (g, originX, originY, tip.x, tip.y, c);
            if (onLinkStroke)
                onLinkStroke ({ LinkStroke::fan, { originX, originY }, tip, false, bend, c.getFloatAlpha(), l.linkId });
            recurse (d);
        }
        return;
    }

    float cx = 0.0f, cy = 0.0f, nearest = dests.front().distance;
    bool anyHighlighted = false;
    for (const auto& d : dests)
    {
        cx += d.slaveX;
        cy += d.slaveY;
        nearest = juce::jmin (nearest, d.distance);
        anyHighlighted = anyHighlighted || labels[d.index].highlighted;
    }
    cx /= (float) dests.size();
    cy /= (float) dests.size();
    float dirX = cx - originX, dirY = cy - originY;
    if (const float len = std::hypot (dirX, dirY); len > 0.01f)
    {
        dirX /= len;
        dirY /= len;
    }
    // Taken from the nearest slave, so the split comes before any of them. A nearest distance of
    // 100 gives a trunk of 40; one of 30 gives 12, too short to draw, and the branches leave from
    // the origin.
    const float trunk = 0.4f * nearest;
    float bx = originX, by = originY;
    if (trunk > 15.0f)
    {
        // Longer trunks are fainter, down to 0.5: a length of 40 gives 0.95, and 400 or more gives
        // 0.5. As the trunk serves several links, one highlighted link is enough to keep it from
        // being dimmed.
        float alpha = juce::jmax (0.5f, 1.0f - trunk / 800.0f);
        if (! juce::ModifierKeys::currentModifiers.isAltDown() && ! anyHighlighted)
            alpha *= 0.15f;
        const auto asGiven = (anyHighlighted ? juce::Colours::white : ColorPalette::textQuaternary).withAlpha (alpha);
        const auto colour = legibleLinkStroke (asGiven);
        // Keeps the alpha reported below in step with the colour drawn when the contrast
        // adjustment has changed it.
        if (colour != asGiven)
            alpha = colour.getFloatAlpha();
        const float ex = originX + dirX * trunk, ey = originY + dirY * trunk;
        g.setColour (colour);
        drawSCurve (g, originX, originY, ex, ey, thickness, bend, false, colour);
        g.setColour (colour);
        g.fillEllipse (ex - 2.0f, ey - 2.0f, 4.0f, 4.0f);
        if (onLinkStroke)
            onLinkStroke ({ LinkStroke::trunk, { originX, originY }, { ex, ey }, false, bend, alpha, -1 });
        bx = ex;
        by = ey;
    }
    const size_t n = dests.size();
    for (size_t k = 0; k < n; ++k)
    {
        const auto& d = dests[k];
        const auto& l = labels[d.index];
        drawn.insert (d.index);
        const auto c = linkColour (l);
        g.setColour (c);
        const auto tip = getArrowTipOnSlaveEdge (bx, by, l);
        // Spreads the bends evenly from -0.2 to 0.2, so three branches get -0.2, 0 and 0.2. A lone
        // branch is straight, which also avoids dividing by zero.
        const float branchBend = n == 1 ? 0.0f : (float) k * 0.4f / (float) (n - 1) - 0.2f;
        drawSCurve (g, bx, by, tip.x, tip.y, thickness * 0.95f, branchBend, l.linkId == selectedLinkId, c);
        drawArrowHeadAt (g, bx, by, tip.x, tip.y, c);
        if (onLinkStroke)
            onLinkStroke ({ LinkStroke::branch, { bx, by }, tip, false, branchBend, c.getFloatAlpha(), l.linkId });
        recurse (d);
    }
}
