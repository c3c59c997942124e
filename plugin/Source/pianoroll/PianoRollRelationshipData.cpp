/*
 * Places the labels of links for the current view and caches them. prepareRelationshipData widens
 * the clip area and checks it against the stored key; on a miss computeRelationshipLabels indexes
 * the notes, finds the note pairs a link stands for and fills a LabelInfo with both centres, an
 * anchor on the line between them and a size. resolveLabelCollisions then shifts labelX and labelY
 * while the anchor stays, so drawing code can tell from the distance between them that a label was
 * moved.
 */
#include "pianoroll/PianoRollComponent.h"

#include "model/PitchBend.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "ui/UiFont.h"

#include <cmath>
#include <span>
#include <unordered_map>

// The labels of the links between drawn notes: which links show (both ends
// present and on shown tracks, near the clip area), links into repeated clip
// content resolved onto every repeat, geometry computed once, overlapping
// labels pushed apart, and the result cached while the model, the area and
// the selection stay as they were.

namespace
{
using Sonvale::Note;

// Index over the notes, built once per computation so that finding the ends of a link needs no
// scan. It stores pointers into the vector it was given, which must therefore outlive it and must
// not grow or be reordered meanwhile.
struct Candidates
{
    // byId files a note under its own id, byIdOrSource also under the note it came from. If note 7
    // is the source of clip notes 20 and 21, byIdOrSource[7] holds all three and byId[7] just the
    // first.
    std::unordered_map<int, std::vector<const Note*>> byId, byIdOrSource;

    explicit Candidates (const std::vector<Note>& notes)
    {
        byId.reserve (notes.size());
        byIdOrSource.reserve (notes.size());
        auto addOnce = [] (std::vector<const Note*>& list, const Note* n) {
            if (list.empty() || list.back() != n)
                list.push_back (n);
        };
        for (const auto& n : notes)
        {
            byId[n.id].push_back (&n);
            addOnce (byIdOrSource[n.id], &n);
            if (n.fromClipId >= 0 && n.sourceNoteId >= 0 && n.sourceNoteId != n.id)
                addOnce (byIdOrSource[n.sourceNoteId], &n);
        }
    }
    const std::vector<const Note*>* find (const std::unordered_map<int, std::vector<const Note*>>& table, int id) const
    {
        const auto it = table.find (id);
        return it == table.end() || it->second.empty() ? nullptr : &it->second;
    }
};

// Strict on purpose of the arithmetic: boxes that merely share an edge do not overlap, as spans 0
// to 10 and 10 to 20 give 10 - 10 = 0.
bool boxesOverlap (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return a.getWidth() > 0.0f && a.getHeight() > 0.0f && b.getWidth() > 0.0f && b.getHeight() > 0.0f
        && juce::jmin (a.getRight(), b.getRight()) - juce::jmax (a.getX(), b.getX()) > 0.0f
        && juce::jmin (a.getBottom(), b.getBottom()) - juce::jmax (a.getY(), b.getY()) > 0.0f;
}
} // namespace

// An edit processor must be set, as it is dereferenced here. Notes and links are not compared with
// those of the last call: a change in them has to show as a new link generation or through
// relationshipDataDirty, or the old labels come back.
std::vector<PianoRollComponent::LabelInfo>
PianoRollComponent::prepareRelationshipData (bool simpleLinks, const std::vector<Sonvale::Note>& notes,
                                             const std::vector<Sonvale::HarmonicLink>& links,
                                             juce::Rectangle<int> clipArea)
{
    if (clipArea.getWidth() < 1 || clipArea.getHeight() < 1)
        clipArea = getLocalBounds();
    // Links that end just outside the clip can still reach into it. A note height of 12.5 adds 50
    // above and below; the sides grow by 128.
    const int pad = (int) std::ceil (4.0f * noteHeight);
    const juce::Rectangle<int> area (clipArea.getX() - 128, clipArea.getY() - pad,
                                     juce::jmax (0, clipArea.getWidth() + 256),
                                     juce::jmax (0, clipArea.getHeight() + 2 * pad));
    const auto generation = RollNotes (*getEditProcessor()).getNoteLinkGeneration();

    if (! relationshipDataDirty && relationshipDataSimpleLinks == simpleLinks && relationshipDataBounds == area
        && relationshipDataGeneration == generation && relationshipDataSelectedLinkId == selectedLinkId
        && relationshipDataSelection == selectedNoteIds)
        return relationshipLabels;

    auto result = computeRelationshipLabels (simpleLinks, notes, links, area);
    relationshipLabels = result;
    relationshipDataSimpleLinks = simpleLinks;
    relationshipDataBounds = area;
    relationshipDataGeneration = generation;
    relationshipDataSelectedLinkId = selectedLinkId;
    relationshipDataSelection = selectedNoteIds;
    relationshipDataDirty = false;
    return result;
}

std::vector<PianoRollComponent::LabelInfo>
PianoRollComponent::computeRelationshipLabels (bool simpleLinks, const std::vector<Sonvale::Note>& notes,
                                               const std::vector<Sonvale::HarmonicLink>& links,
                                               juce::Rectangle<int> area) const
{
    std::vector<LabelInfo> result;
    if (links.empty())
        return result;

    const Candidates table (notes);
    PaintGeometryCache geometry (*this, notes, links);
    // Holds the id pairs met over all links: two links that resolve to the same slave and master
    // yield one label, from the link that comes first.
    std::set<std::pair<int, int>> seenPairs;
    const juce::Font font = ui::font (16.0f, true);
    const auto areaF = area.toFloat();
    // Few distinct harmonic numbers label many links: each is measured once.
    std::unordered_map<int, float> widths;
    auto widthOf = [&] (int harmonic) {
        const auto [it, fresh] = widths.try_emplace (harmonic, 0.0f);
        if (fresh)
            it->second = font.getStringWidthFloat (juce::String (harmonic));
        return it->second;
    };

    // Screen y grows downwards, so an upward bend is subtracted: at a note height of 20, an
    // interpolated bend of 0.5 lifts the centre by 10.
    auto centreOf = [&] (const Note& n, float& cx, float& cy) {
        cx = (float) beatToX (n.startBeat + n.lengthBeats / 2.0f);
        cy = geometry.getVisualY (n.id, n.midiNote) + noteHeight / 2.0f;
        if (! n.pitchBendPoints.empty())
        {
            const std::span<const Sonvale::PitchBendPoint> points (n.pitchBendPoints.data(), n.pitchBendPoints.size());
            cy -= Sonvale::interpolatePitchBend (points, 0.5f, 0.0f) * noteHeight;
        }
    };
    auto touchesSelection = [&] (const Note& n) {
        return selectedNoteIds.count (n.id) != 0 || (n.sourceNoteId >= 0 && selectedNoteIds.count (n.sourceNoteId) != 0);
    };

    for (const auto& link : links)
    {
        const std::vector<const Note*>* first = nullptr;
        const std::vector<const Note*>* second = nullptr;
        bool crossRepeat = false;
        if (link.slaveNoteId >= 0 && link.masterNoteId >= 0)
        {
            first = table.find (table.byIdOrSource, link.slaveNoteId);
            second = table.find (table.byIdOrSource, link.masterNoteId);
        }
        else
        {
            // At least one id is negative here, so the ends are first looked up by their own ids.
            // If both come from one clip on one track, in the same or neighbouring repeats, the
            // search widens to the notes sharing their sources, which carries the link to other
            // repeats.
            const auto* sList = table.find (table.byId, link.slaveNoteId);
            const auto* mList = table.find (table.byId, link.masterNoteId);
            first = sList;
            second = mList;
            if (sList != nullptr && mList != nullptr)
            {
                const Note& s = *sList->front();
                const Note& m = *mList->front();
                if (s.fromClipId >= 0 && m.fromClipId >= 0 && s.trackId == m.trackId && s.fromClipId == m.fromClipId
                    && s.sourceNoteId >= 0 && m.sourceNoteId >= 0)
                {
                    if (s.fromClipRepeatIndex == m.fromClipRepeatIndex)
                    {
                        first = table.find (table.byIdOrSource, s.sourceNoteId);
                        second = table.find (table.byIdOrSource, m.sourceNoteId);
                    }
                    else if (std::abs (s.fromClipRepeatIndex - m.fromClipRepeatIndex) == 1)
                    {
                        // first takes the end in the later repeat, to fit the search below for a
                        // partner exactly one repeat earlier. A link between repeats 2 and 3 thus
                        // also joins 0 with 1 and 1 with 2, if those notes are present.
                        crossRepeat = true;
                        const bool slaveLater = s.fromClipRepeatIndex > m.fromClipRepeatIndex;
                        first = table.find (table.byIdOrSource, slaveLater ? s.sourceNoteId : m.sourceNoteId);
                        second = table.find (table.byIdOrSource, slaveLater ? m.sourceNoteId : s.sourceNoteId);
                    }
                }
            }
        }
        if (first == nullptr || second == nullptr)
            continue;

        for (const Note* a : *first)
        {
            const Note* b = nullptr;
            if (crossRepeat)
            {
                for (const Note* c : *second)
                    if (c->trackId == a->trackId && c->fromClipId == a->fromClipId
                        && a->fromClipRepeatIndex == c->fromClipRepeatIndex + 1)
                    {
                        b = c;
                        break;
                    }
                if (b == nullptr)
                    continue;
            }
            else
            {
                for (const Note* c : *second)
                    if (c->fromClipId == a->fromClipId && c->fromClipRepeatIndex == a->fromClipRepeatIndex)
                    {
                        b = c;
                        break;
                    }
                // With no partner in the same repeat the first candidate serves, which lets
                // repeated notes link to a note outside the clip.
                if (b == nullptr)
                    b = second->front();
            }
            const Note& slave = *a;
            const Note& master = *b;
            if (! seenPairs.insert ({ slave.id, master.id }).second)
                continue;
            if (! isNoteVisibleInFilter (master.trackId) || ! isNoteVisibleInFilter (slave.trackId))
                continue;

            LabelInfo label;
            label.linkId = link.id;
            label.slaveNoteId = slave.id;
            label.masterNoteId = master.id;
            label.slaveHarmonic = link.slaveHarmonic;
            label.masterHarmonic = link.masterHarmonic;
            label.highlighted = link.id == selectedLinkId
                             || (! selectedNoteIds.empty() && (touchesSelection (slave) || touchesSelection (master)));
            centreOf (master, label.masterX, label.masterY);
            centreOf (slave, label.slaveX, label.slaveY);
            label.slaveBounds = { (float) beatToX (slave.startBeat), label.slaveY - noteHeight / 2.0f,
                                  slave.lengthBeats * pixelsPerBeat, noteHeight };
            // Halfway in simple mode, nearer the slave in advanced mode: a master at x 100 and a
            // slave at 200 give 150 or 160.
            const float t = simpleLinks ? 0.5f : 0.6f;
            label.anchorX = label.masterX + t * (label.slaveX - label.masterX);
            label.anchorY = label.masterY + t * (label.slaveY - label.masterY);

            // The margins leave room for the label and give a level or upright link a box with
            // area, without which boxesOverlap would turn it down.
            const float minX = juce::jmin (label.masterX, label.slaveX, label.anchorX) - 80.0f;
            const float maxX = juce::jmax (label.masterX, label.slaveX, label.anchorX) + 80.0f;
            const float minY = juce::jmin (label.masterY, label.slaveY, label.anchorY) - 2.0f * noteHeight;
            const float maxY = juce::jmax (label.masterY, label.slaveY, label.anchorY) + 2.0f * noteHeight;
            if (! boxesOverlap ({ minX, minY, maxX - minX, maxY - minY }, areaF))
                continue;

            const float numW = juce::jmax (16.0f, widthOf (link.slaveHarmonic) + 8.0f);
            const float denW = juce::jmax (16.0f, widthOf (link.masterHarmonic) + 8.0f);
            label.labelWidth = numW + denW + 2.0f;
            label.labelHeight = 18.0f;
            label.labelX = label.anchorX;
            label.labelY = label.anchorY;
            result.push_back (label);
        }
    }

    // The cost grows with labels squared and labels times notes: at the limits a pass makes 19900
    // label pairs and 100000 label and note tests. Above them labels stay on their anchors.
    if (result.size() <= 200 && notes.size() <= 500)
        resolveLabelCollisions (result, notes, geometry);
    // Must follow the collision step, which moves labelX and labelY but leaves bounds alone.
    for (auto& label : result)
        label.bounds = { label.labelX - label.labelWidth / 2.0f, label.labelY - label.labelHeight / 2.0f,
                         label.labelWidth, label.labelHeight };
    return result;
}

void PianoRollComponent::resolveLabelCollisions (std::vector<LabelInfo>& labels, const std::vector<Sonvale::Note>& notes,
                                                 PaintGeometryCache& geometry) const
{
    struct NoteRect
    {
        int id;
        float cx, cy, hw, hh;
    };
    std::vector<NoteRect> rects;
    rects.reserve (notes.size());
    for (const auto& n : notes)
    {
        const float w = n.lengthBeats * pixelsPerBeat;
        rects.push_back ({ n.id, (float) beatToX (n.startBeat) + w / 2.0f,
                           geometry.getVisualY (n.id, n.midiNote) + noteHeight / 2.0f, w / 2.0f, noteHeight / 2.0f });
    }

    // Clearing one overlap can cause another, so passes repeat, and two close notes could push a
    // label back and forth without end. Overlaps left after 15 passes stay.
    for (int pass = 0; pass < 15; ++pass)
    {
        bool moved = false;
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j)
            {
                auto& a = labels[i];
                auto& b = labels[j];
                // Positive on both axes means nearer than a gap of 4. Two labels 40 wide and 18
                // high, level and 30 apart, give 40 + 4 - 30 = 14 across and 18 + 4 - 0 = 22 down.
                // The smaller is cleared: both move 14 / 2 + 1 = 8 and end 46 apart.
                const float overlapX = (a.labelWidth + b.labelWidth) / 2.0f + 4.0f - std::abs (a.labelX - b.labelX);
                const float overlapY = (a.labelHeight + b.labelHeight) / 2.0f + 4.0f - std::abs (a.labelY - b.labelY);
                if (overlapX <= 0.0f || overlapY <= 0.0f)
                    continue;
                moved = true;
                if (overlapX < overlapY)
                {
                    const float step = overlapX / 2.0f + 1.0f;
                    const float dir = b.labelX > a.labelX ? -1.0f : 1.0f; // a moves this way, b the other
                    a.labelX += dir * step;
                    b.labelX -= dir * step;
                }
                else
                {
                    const float step = overlapY / 2.0f + 1.0f;
                    // At equal y the comparison is false, so a goes down and b up: labels on the
                    // very same spot still part.
                    const float dir = b.labelY > a.labelY ? -1.0f : 1.0f;
                    a.labelY += dir * step;
                    b.labelY -= dir * step;
                }
            }
        for (auto& label : labels)
            for (const auto& r : rects)
            {
                // Notes are fixed, so the label takes the whole push. At a note height of 20, a
                // label 18 high centred on the note overlaps by 10 + 9 + 6 = 25 vertically, and a
                // vertical push moves it 26.
                const float overlapX = r.hw + label.labelWidth / 2.0f + 6.0f - std::abs (label.labelX - r.cx);
                const float overlapY = r.hh + label.labelHeight / 2.0f + 6.0f - std::abs (label.labelY - r.cy);
                if (overlapX <= 0.0f || overlapY <= 0.0f)
                    continue;
                moved = true;
                // Off the two notes of its own link a label goes up or down, even where sideways
                // would be shorter.
                const bool ownEnd = r.id == label.masterNoteId || r.id == label.slaveNoteId;
                if (overlapX < overlapY && ! ownEnd)
                    label.labelX += (label.labelX < r.cx ? -1.0f : 1.0f) * (overlapX + 1.0f);
                else
                    label.labelY += (label.labelY < r.cy ? -1.0f : 1.0f) * (overlapY + 1.0f);
            }
        if (! moved)
            break;
    }
}
