/*
 * Draws a tuning map of the timeline notes and turns mouse and key input into links, panning,
 * zooming and view switches. A paint gathers notes, links and selection afresh, has latticeview
 * place the notes, then draws from back to front: axes, edges, the overlays switched on, nodes,
 * drag feedback and the two bars. The placed nodes and root position it leaves behind are what the
 * input handlers work on, so input acts on the last painted frame. Those handlers change state and
 * ask for a repaint. Pan and zoom outlive a paint, and a fit measured in one paint shows in the
 * next.
 */
#include "lattice/LatticeView.h"

#include "jichord/HejiAccidental.h"
#include "harmony/LinkStore.h"
#include "jichord/PrimeLattice.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TimelineState.h"
#include "processor/UndoSteps.h"
#include "ui/UiFont.h"
#include "harmony/ResolvedNoteGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <tuple>

namespace lv = zibro::latticeview;

namespace
{
const juce::Colour background { 0xFF14141A };
const juce::Colour barColour { 0xFF20202A };
const juce::Colour unlinkedNode { 0xFF6A6A78 };
const juce::Colour selectionRing { 0xFFFFC857 };
const juce::Colour edoAxis { 0xFF7FB2E0 };
const juce::Colour refusedRed { 0xFFE0554E };
const juce::Colour acceptedGreen { 0xFF5FC46B };

// Narrowing to int loses nothing here: prime factors are capped at 100000, and the other callers
// pass small axis primes.
juce::Colour primeColour (int64_t prime) { return juce::Colour (zibro::lattice::colourForPrime ((int) prime)); }

// Takes a centre and a side, so for ellipses d is the diameter: a 22 px box at (100, 100) runs
// from 89 to 111.
juce::Rectangle<float> square (juce::Point<float> c, float d) { return { c.x - d / 2, c.y - d / 2, d, d }; }
} // namespace

// Everything one paint reads, gathered once so that its drawing steps agree with each other. It
// lives on the stack of paint and is passed on by const reference.
struct LatticeView::PaintInputs
{
    // Shared ownership keeps the vector alive for the whole paint; notesById points at its
    // elements.
    std::shared_ptr<const std::vector<Sonvale::Note>> notes;
    std::vector<Sonvale::HarmonicLink> links;
    lv::LinkBySlave linkBySlave;
    lv::NotesById notesById;
    std::set<int> selectedIds;
    int division = 12;
    lv::EdoSteps steps;
    // Empty until placeNotes has run, so edges can be drawn only after placement. Muted notes have
    // no entry.
    std::unordered_map<int32_t, juce::Point<float>> positionById;
    // One resolved-geometry snapshot for every node of the paint, taken when first needed.
    mutable std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> geometry;
    // Not owned; must be set before frequencies() is called.
    const NotesAndLinks* notesAndLinks = nullptr;

    // The returned function holds a bare pointer into the snapshot that geometry keeps alive, so
    // it must not outlive this object. An id the snapshot lacks gives 0, which the overlays and
    // the footer take as unsolved.
    lv::FrequencyOf frequencies() const
    {
        // Fetched at the first call and then reused: drift, pump and footer interval compare
        // frequencies of one tuning state, and a paint that needs none of them skips the fetch.
        if (geometry == nullptr)
            geometry = notesAndLinks->getResolvedNoteGeometrySnapshot();
        const auto* map = geometry.get();
        return [map] (int32_t id) -> float {
            const auto g = map->find (id);
            return g ? g->actualFrequency : 0.0f;
        };
    }
};

LatticeView::LatticeView (ProcessorFacets& p) : processor (p)
{
    // Holds because paint starts by filling the whole component; without that fill, stale pixels
    // would show.
    setOpaque (true);
    // Without keyboard focus keyPressed would not get the view's shortcuts.
    setWantsKeyboardFocus (true);
}

LatticeView::~LatticeView()
{
    // Ends the callbacks before the members they use are destroyed.
    stopTimer();
}

// Repaints on each tick while the view is showing, which is how changed notes, links and a moving
// playhead reach the screen without a notification.
void LatticeView::timerCallback()
{
    if (isShowing())
    {
        // The first tick after the view appears asks for one fit; later ticks leave the user's pan
        // and zoom alone.
        if (! fittedSinceShown)
        {
            fitRequested = true;
            fittedSinceShown = true;
        }
        repaint();
    }
    else
    {
        // Hiding the view arms the fit again for the next time it is shown.
        fittedSinceShown = false;
    }
}

// The result points into placed, which the next paint clears and refills, so callers take the ids
// they need and do not keep the pointer. A distance equal to hitRadius still counts as a hit.
const LatticeView::PlacedNode* LatticeView::nodeAt (juce::Point<float> p, int except) const
{
    for (const auto& n : placed)
        if (n.noteId != except && n.position.getDistanceFrom (p) <= hitRadius)
            return &n;
    return nullptr;
}

void LatticeView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.fillAll (background);
    // The header takes its height first, then the footer, so the body never goes negative: a
    // height of 40 gives 26, 14 and 0.
    const int header = std::min (bounds.getHeight(), 26);
    const int footer = std::min (bounds.getHeight() - header, 26);
    const int bodyHeight = bounds.getHeight() - header - footer;
    // Kept as a member because the C key later computes its pan from it. The halves are integer
    // divisions, so the centre falls on a whole pixel.
    bodyCentre = { (float) (bounds.getX() + bounds.getWidth() / 2), (float) (bounds.getY() + header + bodyHeight / 2) };
    const auto origin = bodyCentre + pan;
    // Scale of the axes in pixels, 90 at zoom 1 and 135 at zoom 1.5. Pan is added unscaled, so a
    // zoom on its own leaves the origin where it is.
    const float s = 90.0f * zoom;
    // Results of the previous paint are dropped first; otherwise a root note that has since gone
    // would still be the target of the C key.
    placed.clear();
    hasRootPosition = false;
    painted = {};

    auto& notesAndLinks = processor.getNotesAndLinks();
    PaintInputs in;
    in.notesAndLinks = &notesAndLinks;
    in.notes = notesAndLinks.getTimelineNotesShared();
    // An empty list stands in for null, so the steps below can dereference notes without a check.
    if (in.notes == nullptr)
        in.notes = std::make_shared<const std::vector<Sonvale::Note>>();
    in.notesById.reserve (in.notes->size());
    // With a repeated id the later note wins, the same rule positionById follows.
    for (const auto& n : *in.notes)
        in.notesById[n.id] = &n;
    in.links = lv::workingLinks (*in.notes, notesAndLinks.getLinks());
    in.linkBySlave = lv::linksBySlave (in.links);
    if (selectionProvider)
        in.selectedIds = selectionProvider();
    const auto& transport = processor.getTimelineState();
    // -1 tells the placement that nothing is playing.
    const double playhead = transport.isPreviewPlaying() ? transport.getPreviewPlayheadBeat() : -1.0;
    in.division = notesAndLinks.getEdoStepsPerOctave();
    in.steps = lv::edoStepsFor (in.division);

    const auto axes = lv::axesOf (weightedLayout, s);
    // A division of 12 selects the prime lattice; any other number selects the step grid, here and
    // again in the placement, the title and the footer.
    if (in.division == 12)
    {
        // UTF-8 bytes, read through fromUTF8 below.
        static constexpr const char* labels[3] { "\xc3\x97" "3 (P5)", "\xc3\x97" "5 (M3)", "\xc3\x97" "7 (h7)" };
        const int primes[3] { 3, 5, 7 };
        g.setFont (ui::font (10.0f));
        for (int i = 0; i < 3; ++i)
        {
            const auto colour = primeColour (primes[i]).withAlpha (0.3f);
            const auto end = origin + axes.of (primes[i]);
            g.setColour (colour);
            g.drawLine ({ origin, end }, 1.0f);
            painted.axisLabels.add (juce::String::fromUTF8 (labels[i]));
            g.drawText (painted.axisLabels[i], juce::Rectangle<float> (end.x - 24, end.y - 6, 48, 12),
                        juce::Justification::centred, false);
        }
    }
    else
    {
        drawEdoAxes (g, origin, axes, in.steps);
    }

    // The input borrows pointers to data held by in, which is still alive when placeNotes returns.
    lv::PlacementInput placement;
    placement.notes = in.notes.get();
    placement.notesById = &in.notesById;
    placement.linkBySlave = &in.linkBySlave;
    placement.selectedIds = in.selectedIds;
    placement.playheadBeat = playhead;
    placement.division = in.division;
    placement.origin = origin;
    placement.axes = axes;
    // The cache is kept between paints, so grid coordinates already found for a division need no
    // new search.
    auto placedResult = lv::placeNotes (placement, edoLayoutCache);
    placed = std::move (placedResult.placed);
    in.positionById = std::move (placedResult.positionById);
    if (placedResult.rootPosition)
    {
        rootPosition = *placedResult.rootPosition;
        hasRootPosition = true;
    }

    // Edges come before nodes so that the discs cover the line ends; the overlays lie between
    // them, and the drag feedback goes over the nodes.
    drawEdges (g, in);
    if (showSheets)
        drawSheets (g, axes);
    if (showCommaDrift)
        drawCommaDrift (g, in);
    if (showCommaPump)
        drawCommaPump (g, in);
    drawNodes (g, in);
    if (dragSourceId >= 0)
        drawDragFeedback (g);
    // Works on the positions just drawn, so the new pan and zoom show in the next paint. While
    // there are no nodes the request stays pending.
    if (fitRequested && ! placed.empty())
        applyFit (bounds.getWidth(), bodyHeight, origin);
    // The bars are painted last so that nodes and lines panned out of the body vanish beneath
    // them.
    drawHeader (g, bounds.withHeight (header), in.division);
    drawFooter (g, { bounds.getX(), bounds.getBottom() - footer, bounds.getWidth(), footer }, in);
}

// Sets pan and zoom so that the bounding box of the node centres fills up to 82 percent of the
// body and sits in its middle. Needs a non-empty placed list, as it starts from front().
void LatticeView::applyFit (int width, int bodyHeight, juce::Point<float> origin)
{
    float minX = placed.front().position.x, maxX = minX, minY = placed.front().position.y, maxY = minY;
    for (const auto& n : placed)
    {
        minX = std::min (minX, n.position.x);
        maxX = std::max (maxX, n.position.x);
        minY = std::min (minY, n.position.y);
        maxY = std::max (maxY, n.position.y);
    }
    // A tiny view keeps its pan and zoom, yet the request still counts as done.
    if (width > 20 && bodyHeight > 20)
    {
        // The tighter direction decides. For a 1000 x 500 body and a 400 x 100 box at zoom 1, the
        // height allows 4.1 and the width 2.05, so zoom becomes 2.05 if the limits permit. The
        // floor of 1 pixel avoids dividing by zero when the nodes share one place or one line.
        const float z = juce::jlimit (minZoom, maxZoom,
                                      std::min ((float) bodyHeight * 0.82f / std::max (1.0f, maxY - minY),
                                                (float) width * 0.82f / std::max (1.0f, maxX - minX))
                                          * zoom);
        const juce::Point<float> boxCentre { (minX + maxX) / 2, (minY + maxY) / 2 };
        // Distances from the origin grow with zoom, so the box centre is brought to zoom 1 and
        // then scaled to z. A centre 200 px right of the origin at zoom 1 lies 410 px away at
        // 2.05, and a pan of -410 brings it to the body centre.
        pan = -(boxCentre - origin) / zoom * z;
        zoom = z;
    }
    // Cleared before the repaint, or that paint would fit again and keep asking for more.
    fitRequested = false;
    repaint();
}

// The grid counterpart of the prime axes: axis[0] carries the fifth and axis[1] the major third.
// In 19 steps the fifth label ends in (11\19) and the third in (6\19).
void LatticeView::drawEdoAxes (juce::Graphics& g, juce::Point<float> origin, const lv::Axes& axes,
                               const lv::EdoSteps& steps)
{
    const juce::String n (steps.division);
    const juce::String labels[2] { TRANS ("+P5") + " (" + juce::String (steps.fifth) + "\\" + n + ")",
                                   TRANS ("+M3") + " (" + juce::String (steps.third) + "\\" + n + ")" };
    const juce::Point<float> ends[2] { origin + axes.axis[0], origin + axes.axis[1] };
    g.setFont (ui::font (10.0f));
    painted.axisLabels.add (labels[0]);
    painted.axisLabels.add (labels[1]);
    for (int i = 0; i < 2; ++i)
    {
        g.setColour (edoAxis.withAlpha (0.3f));
        g.drawLine ({ origin, ends[i] }, 1.0f);
        g.setColour (edoAxis.withAlpha (0.75f));
        g.drawText (labels[i], juce::Rectangle<float> (ends[i].x - 32, ends[i].y - 6, 64, 12),
                    juce::Justification::centred, false);
    }
}

// Draws links from master to slave, coloured by the largest prime in the ratio: 3:2 takes the
// colour of 3, and 5:3 that of 5.
void LatticeView::drawEdges (juce::Graphics& g, const PaintInputs& in)
{
    // Links between the same two places with the same prime draw the same
    // pixels: each such edge is drawn once (a chord repeated 100 times is one line).
    std::set<std::tuple<float, float, float, float, int64_t, int64_t, int64_t>> drawn;
    g.setFont (ui::font (10.0f));
    for (const auto& link : in.links)
    {
        const auto slave = in.positionById.find (link.slaveNoteId);
        const auto master = in.positionById.find (link.masterNoteId);
        // A link with an unplaced end, such as a muted note, is left out.
        if (slave == in.positionById.end() || master == in.positionById.end())
            continue;
        const auto p = lv::largestPrimeFactorOfProduct (link.slaveHarmonic, link.masterHarmonic);
        // The ratio is reduced so that 6:4 and 3:2 between the same places count as one edge. The
        // gcd is 0 only when both harmonics are 0, and that case must not divide.
        const int64_t g0 = std::gcd<int64_t> (link.slaveHarmonic, link.masterHarmonic);
        const int64_t sh = g0 != 0 ? link.slaveHarmonic / g0 : 0, mh = g0 != 0 ? link.masterHarmonic / g0 : 0;
        if (! drawn.emplace (master->second.x, master->second.y, slave->second.x, slave->second.y, p, sh, mh).second)
            continue;
        const auto colour = primeColour (p);
        g.setColour (colour.withAlpha (0.75f));
        g.drawLine ({ master->second, slave->second }, 2.0f);
        // A zero harmonic makes no ratio to print, so such an edge keeps its line but gets no
        // label.
        if (link.slaveHarmonic == 0 || link.masterHarmonic == 0)
            continue;
        const auto text = zibro::lattice::formatMove (link.slaveHarmonic, link.masterHarmonic);
        if (text.empty())
            continue;
        const auto mid = (master->second + slave->second) / 2.0f;
        painted.edgeLabels.add (juce::String::fromUTF8 (text.c_str()));
        g.setColour (colour.brighter (0.3f));
        // The text box ends 4 px above the midpoint, which keeps the label off a level line.
        g.drawText (juce::String::fromUTF8 (text.c_str()), juce::Rectangle<float> (mid.x - 20, mid.y - 16, 40, 12),
                    juce::Justification::centred, false);
    }
}

void LatticeView::drawNodes (juce::Graphics& g, const PaintInputs& in)
{
    const auto label9 = ui::font (9.0f, true), label95 = ui::font (9.5f, true);
    // A filled node hides every earlier filled node at the very same place
    // that has no ring or glow (same disc, its label on top): those are not
    // drawn. Hollow nodes are translucent and all drawn.
    std::vector<bool> hidden (placed.size(), false);
    {
        std::set<std::pair<float, float>> coveredByFilled;
        // Runs from the last node to the first because later nodes are painted on top. The index
        // is unsigned, so it is tested before it is decremented.
        for (size_t i = placed.size(); i-- > 0;)
        {
            const auto& n = placed[i];
            // Positions are compared exactly: two nodes a fraction of a pixel apart are both
            // drawn.
            const std::pair<float, float> at { n.position.x, n.position.y };
            if ((n.isEdo || n.hasRatio) && ! n.selected && ! n.sounding && coveredByFilled.count (at) != 0)
                hidden[i] = true;
            // Inserted after the test above, so a node cannot hide itself. Selected and sounding
            // nodes still cover earlier ones, as their discs are filled too.
            if (n.isEdo || n.hasRatio)
                coveredByFilled.insert (at);
        }
    }
    for (size_t i = 0; i < placed.size(); ++i)
    {
        if (hidden[i])
            continue;
        const auto& n = placed[i];
        const auto box = square (n.position, 22.0f);
        juce::Colour colour;
        // The octave is spread once round the colour wheel: step 9 of 19 gets hue 0.47.
        if (n.isEdo)
            colour = juce::Colour::fromHSV ((float) n.num / (float) std::max<int64_t> (1, n.den), 0.5f, 0.92f, 1.0f);
        else
            colour = n.hasRatio ? primeColour (lv::largestPrimeFactorOfProduct (n.num, n.den)) : unlinkedNode;
        // The glow goes under the disc; at 34 px against 22 px it shows as a 6 px halo.
        if (n.sounding)
        {
            g.setColour (colour.withAlpha (0.35f));
            g.fillEllipse (square (n.position, 34.0f));
        }
        if (n.isEdo || n.hasRatio)
        {
            g.setColour (colour);
            g.fillEllipse (box);
        }
        else
        {
            g.setColour (colour.withAlpha (0.18f));
            g.fillEllipse (box);
            g.setColour (colour);
            g.drawEllipse (box, 1.4f);
        }
        if (n.selected)
        {
            g.setColour (selectionRing);
            g.drawEllipse (square (n.position, 28.0f), 2.2f);
        }
        juce::String label;
        if (n.isEdo)
        {
            label = juce::String (n.num) + "\\" + juce::String (n.den);
            g.setFont (label9);
        }
        else if (n.hasRatio)
        {
            // Folding affects the label alone: a chain ratio of 3/1 reads 3/2, while the node's
            // position and colour come from the unfolded ratio.
            const auto [num, den] = lv::foldIntoOctave (n.num, n.den);
            label = juce::String (num) + "/" + juce::String (den);
            g.setFont (label95);
        }
        else
        {
            // A note without a ratio shows its name and octave, so 60 gives name index 0 and
            // octave 4. The double modulo keeps the index within 0 to 11 even for a negative
            // number.
            const auto it = in.notesById.find (n.noteId);
            const int midi = it != in.notesById.end() ? it->second->midiNote : 60;
            label = juce::String (noteName[((midi % 12) + 12) % 12]) + juce::String (midi / 12 - 1);
            g.setFont (label9);
        }
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.drawText (label, box, juce::Justification::centred, false);
    }
}

void LatticeView::drawSheets (juce::Graphics& g, const lv::Axes& axes)
{
    const auto geometry = lv::computeSheets (placed, axes);
    for (const auto& sheet : geometry.sheets)
    {
        const auto colour = primeColour (sheet.prime);
        g.setColour (colour.withAlpha (0.06f));
        g.fillRect (sheet.bounds);
        g.setColour (colour.withAlpha (0.22f));
        g.drawRect (sheet.bounds, 1.0f);
    }
    // Notes at the same place share one drop line.
    std::set<std::tuple<float, float, float, float, int>> drawn;
    for (const auto& line : geometry.dropLines)
    {
        if (! drawn.emplace (line.from.x, line.from.y, line.to.x, line.to.y, line.prime).second)
            continue;
        const auto colour = primeColour (line.prime);
        g.setColour (colour.withAlpha (0.4f));
        g.drawLine ({ line.from, line.to }, 1.2f);
        g.setColour (colour.withAlpha (0.3f));
        // The small circle marks the place on the plane of 3 and 5 that the node is lifted from.
        g.drawEllipse (square (line.from, 8.0f), 1.0f);
    }
}

// Joins the lowest and highest tuning of a pitch class with a dashed line and prints their
// distance to one decimal, so 21.506 cents reads 21.5.
void LatticeView::drawCommaDrift (juce::Graphics& g, const PaintInputs& in)
{
    const auto lines = lv::computeCommaDrift (placed, in.notesById, in.frequencies());
    g.setFont (ui::font (10.0f, true));
    for (const auto& line : lines)
    {
        const float dashes[2] { 4.0f, 3.0f };
        g.setColour (juce::Colour (0xFFFFB454).withAlpha (0.55f));
        g.drawDashedLine ({ line.from, line.to }, dashes, 2, 1.4f);
        const auto mid = (line.from + line.to) / 2.0f;
        g.setColour (juce::Colour (0xFFFFC880));
        g.drawText (juce::String (line.spreadCents, 1) + juce::String::fromUTF8 (" \xc2\xa2"),
                    juce::Rectangle<float> (mid.x - 22, mid.y - 6, 44, 12), juce::Justification::centred, false);
    }
}

void LatticeView::drawCommaPump (juce::Graphics& g, const PaintInputs& in)
{
    const auto pump = lv::computeCommaPump (placed, in.notesById, in.frequencies());
    const juce::Colour cyan { 0xFF57C8E0 }, magenta { 0xFFE05EA8 };
    // A progression that returns to its chords passes the same arrows and
    // centres again: each is drawn once.
    std::set<std::tuple<float, float, float, float>> arrowsDrawn;
    g.setColour (cyan.withAlpha (0.7f));
    for (const auto& arrow : pump.arrows)
        if (arrowsDrawn.emplace (arrow.from.x, arrow.from.y, arrow.to.x, arrow.to.y).second)
            g.drawArrow ({ arrow.from, arrow.to }, 1.6f, 8.5f, 8.0f);
    std::set<std::pair<float, float>> dotsDrawn;
    g.setColour (cyan);
    for (const auto& seg : pump.segs)
        if (dotsDrawn.emplace (seg.centre.x, seg.centre.y).second)
            g.fillEllipse (square (seg.centre, 6.0f));
    // A pump value comes from a first and a last segment, so front() and back() have elements to
    // return whenever it is set.
    if (pump.pumpCents)
    {
        const auto first = pump.segs.front().centre, last = pump.segs.back().centre;
        const float dashes[2] { 5.0f, 4.0f };
        g.setColour (magenta.withAlpha (0.85f));
        // Runs from the last centre back to the first, closing the path that the arrows leave
        // open.
        g.drawDashedLine ({ last, first }, dashes, 2, 1.6f);
        const auto mid = (first + last) / 2.0f;
        g.setColour (magenta);
        g.setFont (ui::font (10.0f, true));
        g.drawText (TRANS ("pump") + " " + juce::String (*pump.pumpCents, 1) + juce::String::fromUTF8 (" \xc2\xa2"),
                    juce::Rectangle<float> (mid.x - 34, mid.y - 7, 68, 14), juce::Justification::centred, false);
    }
}

void LatticeView::drawDragFeedback (juce::Graphics& g)
{
    const PlacedNode* source = nullptr;
    const PlacedNode* target = nullptr;
    // Source and target are looked up again by id, since placed has been rebuilt since the mouse
    // event. A grabbed note that is no longer placed gets no feedback at all.
    for (const auto& n : placed)
    {
        if (source == nullptr && n.noteId == dragSourceId)
            source = &n;
        if (target == nullptr && dragTargetId >= 0 && n.noteId == dragTargetId)
            target = &n;
    }
    if (source == nullptr)
        return;
    auto& notesAndLinks = processor.getNotesAndLinks();
    const bool jiOff = notesAndLinks.is12TETOnlyEffective();
    // The arguments are the would-be slave and then the master: the note under the pointer would
    // follow the grabbed one. mouseUp applies the same two refusals, so the colour foretells what
    // a drop will do.
    const bool cycle = dragTargetId >= 0 && notesAndLinks.storedLinks().wouldCreateCycle (dragTargetId, dragSourceId);
    const auto colour = (cycle || jiOff)        ? refusedRed
                        : dragTargetId < 0 ? juce::Colours::white.withAlpha (0.7f)
                                           : acceptedGreen;
    g.setColour (colour);
    const float dashes[2] { 6.0f, 4.0f };
    // The line ends at the pointer, not at the target's centre; the ring below is what marks the
    // target.
    g.drawDashedLine ({ source->position, dragPoint }, dashes, 2, 2.0f);
    if (target != nullptr)
        g.drawEllipse (square (target->position, 30.0f), 2.0f);
    // UTF-8 bytes, read through fromUTF8 below.
    const char* message = jiOff            ? "JI tuning is off \xe2\x80\x94 enable it to link"
                          : cycle          ? "would create a cycle"
                          : dragTargetId < 0 ? "drop on a node to link"
                                           : "link: this note follows the grabbed one";
    painted.dragMessage = TRANS (juce::String::fromUTF8 (message));
    painted.dragColour = colour;
    const auto font = ui::font (10.0f, true);
    g.setFont (font);
    // Right of the pointer, or left of it where the view ends first; never
    // past the view's edges.
    const float w = std::ceil (font.getStringWidthFloat (painted.dragMessage)) + 2.0f;
    const auto bounds = getLocalBounds().toFloat().reduced (2.0f);
    float x = dragPoint.x + 12.0f;
    // With the right edge at 398, a pointer at 300 and a text 150 wide, the text would end at 462,
    // so it moves left and starts at 138.
    if (x + w > bounds.getRight())
        x = dragPoint.x - 12.0f - w;
    // The inner jmax keeps the upper limit from dropping below the lower one when the text is
    // wider than the view; jlimit needs its limits in order.
    x = juce::jlimit (bounds.getX(), juce::jmax (bounds.getX(), bounds.getRight() - w), x);
    const float y = juce::jlimit (bounds.getY(), juce::jmax (bounds.getY(), bounds.getBottom() - 14.0f), dragPoint.y - 7.0f);
    painted.dragMessageBounds = { x, y, w, 14.0f };
    g.drawText (painted.dragMessage, painted.dragMessageBounds, juce::Justification::centredLeft, false);
}

void LatticeView::drawHeader (juce::Graphics& g, juce::Rectangle<int> r, int division)
{
    g.setColour (barColour);
    g.fillRect (r);
    const juce::Rectangle<int> text (r.getX() + 10, r.getY(), std::max (0, r.getWidth() - 20), std::max (0, r.getHeight()));
    const auto dash = juce::String::fromUTF8 ("  \xe2\x80\x94  ");
    const auto title = division == 12 ? TRANS ("Lattice") + dash + TRANS ("harmonic map")
                                      : TRANS ("Lattice") + dash + juce::String (division) + "-" + TRANS ("EDO isomorphic grid");
    painted.title = title;
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    const auto titleFont = ui::font (14.0f, true);
    g.setFont (titleFont);
    g.drawText (title, text, juce::Justification::centredLeft, false);
    // The key hints take what the title leaves, shortened with an ellipsis
    // on a narrow panel rather than drawn over the title.
    auto hints = text;
    // Leaves a 16 px gap after the title. removeFromLeft takes no more than there is, so a narrow
    // panel leaves an empty box, not a negative one.
    hints.removeFromLeft ((int) std::ceil (titleFont.getStringWidthFloat (title)) + 16);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.setFont (ui::font (11.0f));
    g.drawText (TRANS (juce::String::fromUTF8 ("drag node\xe2\x86\x92node: link \xc2\xb7 bg-drag: pan \xc2\xb7 wheel: zoom \xc2\xb7 "
                                               "G: layout \xc2\xb7 D: drift \xc2\xb7 P: pump \xc2\xb7 S: sheets \xc2\xb7 "
                                               "F/Home: fit \xc2\xb7 C: root")),
                hints, juce::Justification::centredRight, true);
}

// The number of selected notes picks the text and the division picks its form. No selection, or
// three or more notes, falls through to the legend.
void LatticeView::drawFooter (juce::Graphics& g, juce::Rectangle<int> r, const PaintInputs& in)
{
    g.setColour (barColour);
    g.fillRect (r);
    const auto cents = juce::String::fromUTF8 (" \xc2\xa2");
    juce::String text;
    if (in.selectedIds.size() == 2)
    {
        const auto frequencyOf = in.frequencies();
        // The larger frequency is divided by the smaller, so the order of the ids does not matter:
        // 660 and 440 Hz give 702.0 cents. If either note is unsolved the line stays empty.
        const float f1 = frequencyOf (*in.selectedIds.begin()), f2 = frequencyOf (*std::next (in.selectedIds.begin()));
        if (f1 > 0.0f && f2 > 0.0f)
            text = TRANS ("Interval") + ":  " + juce::String (1200.0 * std::log2 ((double) std::max (f1, f2) / std::min (f1, f2)), 1)
                   + cents;
    }
    else if (in.selectedIds.size() == 1 && in.division == 12)
    {
        const int id = *in.selectedIds.begin();
        const auto chain = lv::walkChain (id, in.linkBySlave);
        const auto linkedToIt = std::count_if (in.links.begin(), in.links.end(),
                                               [id] (const Sonvale::HarmonicLink& l) { return l.masterNoteId == id; });
        // A note without a master of its own but with links to it is the root of a tree; one with
        // neither is a plain grid note. Both have the ratio 1/1, so the links tell them apart.
        if (in.linkBySlave.count (id) == 0 && linkedToIt > 0)
            // The 1/1 its tree is tuned from: the ratio says nothing, its links do.
            text = TRANS ("Selected") + ":  1/1  (" + TRANS ("root of") + " " + juce::String ((int) linkedToIt) + " "
                   + (linkedToIt == 1 ? TRANS ("link") : TRANS ("links")) + ")";
        else if (in.linkBySlave.count (id) == 0)
            text = TRANS ("Selected note is on the plain 12-TET grid (no harmonic link).");
        else
            text = TRANS ("Selected") + ":  " + juce::String (chain.num) + "/" + juce::String (chain.den) + "  ("
                   + juce::String (zibro::heji::deriveFromRatio (chain.num, chain.den).cents, 1) + cents + ")";
    }
    else if (in.selectedIds.size() == 1)
    {
        const auto it = in.notesById.find (*in.selectedIds.begin());
        // Uses the adjusted division, which is at least 2, so the division below cannot be by
        // zero. Step 11 of 19 reads 11\19 and 694.7 cents.
        const int k = it != in.notesById.end() ? lv::edoStepClassOf (*it->second, in.steps.division) : 0;
        text = TRANS ("Selected") + ":  " + juce::String (k) + "\\" + juce::String (in.steps.division) + "  ("
               + juce::String (1200.0 / in.steps.division * k, 1) + cents + ")";
    }
    else if (in.division == 12)
    {
        text = TRANS (juce::String::fromUTF8 ("Solid = JI-linked \xc2\xb7 hollow = 12-TET \xc2\xb7 edges = links (by prime). "
                                              "Drag one node onto another to link them."));
    }
    else
    {
        text = TRANS (juce::String::fromUTF8 ("EDO isomorphic grid: each node is a step k\\N \xc2\xb7 right = +fifth, "
                                              "up-right = +third \xc2\xb7 edges = links."));
    }
    painted.footer = text;
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (ui::font (11.0f));
    g.drawText (text, juce::Rectangle<int> (r.getX() + 10, r.getY(), std::max (0, r.getWidth() - 20), r.getHeight()),
                juce::Justification::centredLeft, false);
}

// A press on a node selects it, sounds it and starts a link drag; a press on the background starts
// a pan.
void LatticeView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (const auto* node = nodeAt (p))
    {
        // The ids are copied before the callback runs, so nothing after it depends on the node
        // pointer or on the list it points into.
        const int noteId = node->noteId, trackId = node->trackId;
        if (onNoteClicked)
            onNoteClicked (noteId, e.mods.isShiftDown() || e.mods.isCtrlDown());
        const float f = processor.getNotesAndLinks().getActualNoteFrequency (noteId, 0);
        // A note without a positive frequency is still selected and can be dragged, but makes no
        // sound.
        if (f > 0.0f)
            processor.getNotePreviews().triggerFrequencyPreview (f, 80, trackId, noteId);
        // An id of 0 or more here marks a link drag in progress for mouseDrag, mouseUp and paint;
        // -1 as target means the pointer is over no other node.
        dragSourceId = noteId;
        dragTargetId = -1;
        dragPoint = p;
        repaint();
        return;
    }
    panning = true;
    panStartMouse = p;
    panStart = pan;
}

void LatticeView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragSourceId < 0)
    {
        if (panning)
        {
            // Measured from the press, not added up event by event, so no error builds up. With a
            // pan of (10, 0), a press at (100, 50) and the mouse at (130, 50), pan becomes (40,
            // 0).
            pan = panStart + (e.position - panStartMouse);
            repaint();
        }
        return;
    }
    dragPoint = e.position;
    // The grabbed note is excluded because it lies under the pointer when the drag starts and
    // would otherwise be its own target.
    const auto* target = nodeAt (e.position, dragSourceId);
    dragTargetId = target != nullptr ? target->noteId : -1;
    repaint();
}

void LatticeView::mouseUp (const juce::MouseEvent& e)
{
    if (dragSourceId < 0)
    {
        panning = false;
        return;
    }
    const int grabbed = dragSourceId;
    // Tested again at the release point, since the pointer or the layout may have moved since the
    // last drag event set dragTargetId.
    const auto* target = nodeAt (e.position, grabbed);
    const int targetId = target != nullptr ? target->noteId : -1;
    // Reset before the checks, so a refused drop or one on the background also ends the drag.
    dragSourceId = dragTargetId = -1;
    auto& notesAndLinks = processor.getNotesAndLinks();
    if (targetId >= 0 && ! notesAndLinks.is12TETOnlyEffective()
        && ! notesAndLinks.storedLinks().wouldCreateCycle (targetId, grabbed))
    {
        // The edit object lives to the end of this block, so createLink runs while it is held.
        auto edit = notesAndLinks.beginEdit ("Link notes");
        notesAndLinks.createLink (targetId, grabbed);
    }
    repaint();
}

void LatticeView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Steps multiply, so they feel alike at any zoom: a deltaY of 0.25 turns 1.0 into 1.15. Pan is
    // left alone, so the view scales about the lattice origin, not about the pointer.
    zoom = juce::jlimit (minZoom, maxZoom, zoom * (1.0f + 0.6f * wheel.deltaY));
    repaint();
}

bool LatticeView::keyPressed (const juce::KeyPress& key)
{
    juce::juce_wchar c = key.getTextCharacter();
    // Keys that type no character, such as Home, are told apart by their key code.
    if (c == 0)
        c = (juce::juce_wchar) key.getKeyCode();
    // Makes the shortcuts work with and without Shift or Caps Lock.
    c = juce::CharacterFunctions::toUpperCase (c);
    if (c == 'G')
        weightedLayout = ! weightedLayout;
    else if (c == 'D')
        showCommaDrift = ! showCommaDrift;
    else if (c == 'P')
        showCommaPump = ! showCommaPump;
    else if (c == 'S')
        showSheets = ! showSheets;
    else if (c == 'F' || key.getKeyCode() == juce::KeyPress::homeKey)
        fitRequested = true;
    else if (c == 'C')
    {
        // Shifts pan by the root's distance from the body centre and keeps the zoom: a root at
        // (500, 300) with the centre at (400, 250) moves pan by (-100, -50). Without a root, pan
        // and zoom go back to their defaults.
        if (hasRootPosition)
            pan += bodyCentre - rootPosition;
        else
        {
            pan = {};
            zoom = 1.0f;
        }
    }
    else
        return false;
    // Reached for the view's own keys; any other key has returned false above, which lets JUCE
    // offer it to the parent components.
    repaint();
    return true;
}
