#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedGraphLinkCarrier.h"
#include "model/ProjectedGraphTables.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Sonvale
{
using namespace projectedgraph;

namespace
{
constexpr size_t endSpanLinks = 64; // stored links to an EndSpan

// The record's stored links written, with a stamp of their own and their
// ends' spans.
void recordStored (ProjectedGraphNodes::CarriedLinks& record, const std::vector<HarmonicLink>& links)
{
    static std::atomic<uint64_t> stamps { 0 };
    record.stored = links;
    record.storedStamp = ++stamps;
    record.endSpans.clear();
    record.endSpans.reserve ((links.size() + endSpanLinks - 1) / endSpanLinks);
    for (size_t b = 0; b < links.size(); b += endSpanLinks)
    {
        int32_t lowest = INT32_MAX, highest = INT32_MIN;
        for (size_t i = b, e = std::min (links.size(), b + endSpanLinks); i < e; ++i)
        {
            lowest = std::min ({ lowest, links[i].slaveNoteId, links[i].masterNoteId });
            highest = std::max ({ highest, links[i].slaveNoteId, links[i].masterNoteId });
        }
        record.endSpans.push_back ({ lowest, highest });
    }
    record.endSpansStamp = record.storedStamp;
}

// Field by field is byte by byte: six 32-bit fields, no padding.
static_assert (sizeof (HarmonicLink) == 6 * sizeof (int32_t) && std::is_trivially_copyable_v<HarmonicLink>);

bool sameStoredLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b) noexcept
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (HarmonicLink)) == 0);
}

// Whether no kept instance's graph id moves: none between the stretches in
// step (idsMoved, from the pass over them) nor any stretch's first rank.
bool idsKeptBy (uint32_t idsMoved, const std::vector<int32_t>& graphIdOf, const std::vector<ProjectedGraphNodes::RankStretch>& inStep,
                int32_t firstKept, ProjectedGraphNodes::RankIdEnds idEnds) noexcept
{
    if (idsMoved != 0)
        return false;
    for (const auto& stretch : inStep)
        if (const auto begin = std::min<size_t> (stretch.begin, graphIdOf.size()); begin < std::min<size_t> (stretch.end, graphIdOf.size())
            && static_cast<uint32_t> (idEnds.at (graphIdOf.data(), begin)) != static_cast<uint32_t> (firstKept) + static_cast<uint32_t> (begin))
            return false;
    return true;
}

// Whether carryRenamed's output is its last one as it stands, where no kept
// instance's graph id moves: the untouched links' copies are their last
// ones renamed to themselves, numbered as before while each touched link
// (touchedLinks, ending in links.size()) gives its last copies again.
// Carries the touched links again on both nodes as carryRenamed does, with
// the same checks of their ends. No untouched link's copy can end at an
// instance gone: its ends are keyed by its own ends and by the sources of
// the instances it names, and the source of every instance that left is a
// changed one (a link keyed by it is touched). Nor need the untouched runs
// be counted: as they give their last copies, each touched link numbers
// its copies on from where its last ones did, which its second last copy
// tells (a link of fewer copies numbers none).
[[gnu::noinline]] bool sameOutputAgain (const ProjectedGraphNodes::Tables& old, const ProjectedGraphNodes::Tables& now,
                                        const std::vector<HarmonicLink>& links, const IdHashSet<int32_t>& oldFree,
                                        const IdHashSet<int32_t>& nowFree, const std::function<bool (int32_t, int32_t)>& oldEnds,
                                        const std::function<bool (int32_t, int32_t)>& nowEnds, const std::vector<uint32_t>& touchedLinks,
                                        const HarmonicLink* lastOutput, const std::vector<uint32_t>& lastStart, size_t expected)
{
    std::vector<HarmonicLink> before, again;
    again.reserve (expected);
    LinkCarrier was (old, links, before, &oldFree, 64, 1);
    was.ends = &oldEnds;
    LinkCarrier carrier (now, links, again, &nowFree, 64, 1);
    carrier.ends = &nowEnds;
    for (const auto next : touchedLinks)
    {
        if (next == links.size())
            return true;
        const auto count = static_cast<size_t> (lastStart[next + 1] - lastStart[next]);
        if (count > 1)
            carrier.numberOnFrom (lastOutput[lastStart[next] + 1].id);
        again.clear();
        was.carryOne (links[next]);
        carrier.carryOne (links[next]);
        if (! was.endsHold() || ! carrier.endsHold() || again.size() != count
            || (count != 0 && std::memcmp (again.data(), lastOutput + lastStart[next], count * sizeof (HarmonicLink)) != 0))
            return false;
    }
    return true;
}
} // namespace

void ProjectedGraphNodes::recordBuiltCarry (const std::shared_ptr<const ProjectedGraphNodes>& nodes, const SharedLinks& output,
                                            CarriedLinks& record)
{
    if (nodes == nullptr || output == nullptr || nodes->builtCarry == nullptr)
        return;
    const auto& built = *nodes->builtCarry;
    if (built.pairStart.size() != built.stored.size() + 1 || built.pairStart.back() != output->size())
        return;
    record.nodes = nodes;
    record.output = output;
    record.pairs = {};
    record.pairStart = built.pairStart;
    record.carriedAgain.clear();
    record.renamedFrom.reset();
    record.linksReused = 0;
    if (! sameStoredLinks (record.stored, built.stored))
        recordStored (record, built.stored);
}

ProjectedGraphNodes::SharedLinks ProjectedGraphNodes::carryKeeping (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                                   const std::vector<HarmonicLink>& links, size_t expected,
                                                                   CarriedLinks& record)
{
    record.nodes.reset(); // until the record is whole
    record.output.reset();
    record.renamedFrom.reset();
    record.carriedAgain.clear();
    auto result = std::make_shared<std::vector<HarmonicLink>>();
    result->reserve (std::max (links.size(), expected));
    record.pairs = {};
    record.pairStart.clear();
    record.pairStart.reserve (links.size() + 1);
    LinkCarrier carrier (nodes->base != nullptr ? *nodes->base->tables : *nodes->tables, links, *result,
                         nodes->freeNotes != nullptr ? &nodes->freeNotes->ids : nullptr);
    carrier.carryLinks (&record.pairStart);
    record.output = result;
    record.nodes = nodes;
    if (! sameStoredLinks (record.stored, links))
        recordStored (record, links);
    record.linksReused = 0;
    return result;
}

// Why a kept output renamed is what a whole carry emits. Give every end of
// a pair its key: a graph id the source of its instance, a free note its
// own id (graph ids lie above every note id, so the key is a function of
// the end). A link's pairs have ends whose keys are among its own ends and
// the sources of the instances it names; a link none of whose keys is a
// source an instance left or joined (nor names a timeline id that came or
// went) finds the same instances in the same order, their graph ids
// renamed, and the same free notes: its candidates are the old ones
// renamed. Every other link is carried again, on the old nodes and on the
// new, and each of its candidates must have an end keyed by a changed
// source (else the whole carry): equal pairs have equal keys, so no kept
// link's candidate ever equals another link's, and the dedupe between kept
// links is the old one (the rename is one to one). Each link's first
// emitted copy keeps its id and the others number on in output order, as
// emit does.
ProjectedGraphNodes::SharedLinks ProjectedGraphNodes::carryRenamed (const std::shared_ptr<const ProjectedGraphNodes>& made,
                                                                   const std::shared_ptr<const ProjectedGraphNodes>& from,
                                                                   const std::vector<HarmonicLink>& links, int32_t firstKept,
                                                                   const std::vector<int32_t>& graphIdOf, int32_t dropped,
                                                                   const std::vector<ClipInstance>& arrivals, size_t expected,
                                                                   CarriedLinks& record)
{
    return carryRenamed (made, from, links, firstKept, graphIdOf, dropped, arrivals, expected, record, {});
}

ProjectedGraphNodes::SharedLinks ProjectedGraphNodes::carryRenamed (const std::shared_ptr<const ProjectedGraphNodes>& made,
                                                                   const std::shared_ptr<const ProjectedGraphNodes>& from,
                                                                   const std::vector<HarmonicLink>& links, int32_t firstKept,
                                                                   const std::vector<int32_t>& graphIdOf, int32_t dropped,
                                                                   const std::vector<ClipInstance>& arrivals, size_t expected,
                                                                   CarriedLinks& record, const std::vector<RankStretch>& inStep,
                                                                   RankIdEnds idEnds)
{
    if (from == nullptr)
        return carryKeeping (made, links, expected, record);
    // The last carry onto `from`: the record's, or the one its build made
    // (its output as the list or as pairs).
    SharedLinks lastList = record.output;
    const HarmonicLink* lastOutput = record.output != nullptr ? record.output->data() : nullptr;
    const int64_t* lastPairs = record.pairs.data();
    size_t lastCount = record.output != nullptr ? record.output->size() : record.pairs.size();
    const std::vector<uint32_t>* lastStart = &record.pairStart;
    // The record's stored links are these when its carry is the last one.
    bool storedAsRecorded = true;
    if (record.nodes.lock() != from || ! sameStoredLinks (record.stored, links))
    {
        storedAsRecorded = false;
        const auto& built = from->builtCarry;
        if (built == nullptr || ! sameStoredLinks (built->stored, links))
            return carryKeeping (made, links, expected, record);
        lastList = built->output;
        lastOutput = built->output != nullptr ? built->output->data() : nullptr;
        lastPairs = built->pairs.data();
        lastCount = built->output != nullptr ? built->output->size() : built->pairs.size();
        lastStart = &built->pairStart;
    }
    if (lastStart->size() != links.size() + 1 || lastStart->back() != lastCount)
        return carryKeeping (made, links, expected, record);
    const auto& old = from->base != nullptr ? *from->base->tables : *from->tables;
    const auto& now = made->base != nullptr ? *made->base->tables : *made->tables;
    const auto& oldFree = from->freeNotes != nullptr ? from->freeNotes->ids : old.freeNotes;
    const auto& nowFree = made->freeNotes != nullptr ? made->freeNotes->ids : now.freeNotes;
    const auto oldLargest = from->freeNotes != nullptr ? from->freeNotes->largestNoteId : old.largestNoteId;
    const auto nowLargest = made->freeNotes != nullptr ? made->freeNotes->largestNoteId : now.largestNoteId;
    const auto kept = old.instanceCount();
    const auto count = now.instanceCount();
    // Both sets of instances numbered on by one from above every note id,
    // and the old ones as graphIdOf reads them.
    if (kept == 0 || count == 0 || kept != graphIdOf.size() || old.graphIdAtPlace (0) != firstKept
        || static_cast<int64_t> (old.graphIdAtPlace (kept - 1)) - firstKept != static_cast<int64_t> (kept) - 1
        || oldLargest >= firstKept || nowLargest >= now.graphIdAtPlace (0)
        || static_cast<int64_t> (now.graphIdAtPlace (count - 1)) - now.graphIdAtPlace (0) != static_cast<int64_t> (count) - 1)
        return carryKeeping (made, links, expected, record);
    // When a good part of the instances came (and as many went, as a clip
    // edit renews all of a clip's), carrying every link again costs no more.
    if (4 * arrivals.size() > kept)
        return carryKeeping (made, links, expected, record);
    const int32_t nowFirst = now.graphIdAtPlace (0);

    // The sources instances left or joined, and the timeline ids that went
    // or came (read only by links that name repeat notes: the general rules
    // look notes up by source).
    // The record's spans of the links' ends, when they are of these links.
    const auto* endSpans = storedAsRecorded && record.storedStamp != 0 && record.endSpansStamp == record.storedStamp
                                   && record.endSpans.size() == (links.size() + endSpanLinks - 1) / endSpanLinks
                               ? record.endSpans.data()
                               : nullptr;
    bool namesRepeats = false;
    if (endSpans != nullptr)
        for (size_t b = 0; b < record.endSpans.size() && ! namesRepeats; ++b)
            namesRepeats = endSpans[b].lowest < 0;
    else
    {
        uint32_t endSigns = 0; // of every end, in a loop without branches
        for (const auto& link : links)
            endSigns |= static_cast<uint32_t> (link.slaveNoteId) | static_cast<uint32_t> (link.masterNoteId);
        namesRepeats = (endSigns >> 31) != 0;
    }
    IdHashSet<int32_t> sources, timelineIds;
    sources.reserve (2 * arrivals.size() + 16);
    if (namesRepeats)
        timelineIds.reserve (2 * arrivals.size() + 16);
    // They leave in place order: renamed tables' runs are walked on from
    // the last one found (a search only past the next).
    size_t run = 0;
    size_t left = 0; // ranks dropped: without any, no rename gives `dropped`
    const auto leaves = [&] (size_t i) {
        ++left;
        const Instance* instance = nullptr;
        int32_t timelineId = 0;
        if (old.flat)
        {
            instance = &old.instances[i];
            timelineId = old.timelineIds[i];
        }
        else
        {
            const auto& pieces = old.pieces;
            if (pieces[run].place + pieces[run].count <= i)
            {
                ++run;
                if (pieces[run].place + pieces[run].count <= i)
                    run = static_cast<size_t> (std::upper_bound (pieces.begin() + static_cast<std::ptrdiff_t> (run), pieces.end(), i,
                                                                 [] (size_t p, const Piece& piece) { return p < piece.place; })
                                               - pieces.begin())
                          - 1;
            }
            const auto n = i - pieces[run].place;
            instance = pieces[run].instances + n;
            timelineId = pieces[run].timelineIds[n];
        }
        sources.try_emplace (instance->sourceId);
        if (namesRepeats)
            timelineIds.try_emplace (timelineId);
    };
    // Few leave: the ids are counted a block at a time, a loop that
    // vectorises, only between the stretches in step (none drops there).
    const auto* ids = graphIdOf.data();
    // The same pass tells whether any kept id there moves.
    uint32_t idsMoved = 0;
    const auto leavesWithin = [&] (size_t first, size_t last) {
        for (size_t block = first; block < last; block += 256)
        {
            const auto end = std::min (last, block + 256);
            uint32_t gone = 0, moved = 0; // locals, so the loop vectorises
            const auto lost = static_cast<uint32_t> (dropped), base = static_cast<uint32_t> (firstKept);
            for (size_t i = block; i < end; ++i)
            {
                const auto id = static_cast<uint32_t> (ids[i]);
                const uint32_t drop = id == lost ? 1u : 0u;
                gone += drop;
                moved |= (id ^ (base + static_cast<uint32_t> (i))) & (drop - 1u);
            }
            idsMoved |= moved;
            if (gone != 0)
                for (size_t i = block; i < end; ++i)
                    if (ids[i] == dropped)
                        leaves (i);
        }
    };
    // The first and last stretches are in step: none read past their first ranks.
    const auto unreadFrom = std::min<size_t> (idEnds.tailFrom, kept);
    size_t scanned = std::min<size_t> (idEnds.headEnd, unreadFrom);
    for (const auto& stretch : inStep)
    {
        const auto begin = std::min<size_t> (std::max<size_t> (stretch.begin, scanned), unreadFrom);
        leavesWithin (scanned, begin);
        scanned = std::max (begin, std::min<size_t> (stretch.end, unreadFrom));
    }
    leavesWithin (scanned, unreadFrom);
    for (const auto& each : arrivals)
    {
        sources.try_emplace (each.sourceId);
        if (namesRepeats)
            timelineIds.try_emplace (each.timelineId);
    }
    // Most keys lie outside the changed sources' span: no hash for them.
    int32_t lowestSource = INT32_MAX, highestSource = INT32_MIN;
    for (const auto& [source, unused] : sources)
    {
        lowestSource = std::min (lowestSource, source);
        highestSource = std::max (highestSource, source);
    }
    const auto changed = [&sources, lowestSource, highestSource] (int32_t key) {
        return key >= lowestSource && key <= highestSource && sources.count (key) != 0;
    };
    const std::function<bool (int32_t, int32_t)> oldEnds = [&] (int32_t slave, int32_t master) {
        const auto key = [&] (int32_t end) {
            const auto at = static_cast<int64_t> (end) - firstKept;
            return at >= 0 && at < static_cast<int64_t> (kept) ? old.instanceAt (old.handleAtPlace (static_cast<size_t> (at))).sourceId : end;
        };
        return changed (key (slave)) || changed (key (master));
    };
    const std::function<bool (int32_t, int32_t)> nowEnds = [&] (int32_t slave, int32_t master) {
        const auto key = [&] (int32_t end) {
            const auto at = static_cast<int64_t> (end) - nowFirst;
            return at >= 0 && at < static_cast<int64_t> (count) ? now.instanceAt (now.handleAtPlace (static_cast<size_t> (at))).sourceId : end;
        };
        return changed (key (slave)) || changed (key (master));
    };
    const auto touched = [&] (const HarmonicLink& link) {
        const int32_t s = link.slaveNoteId, m = link.masterNoteId;
        if (changed (s) || changed (m))
            return true;
        if (s >= 0 && m >= 0)
            return false;
        if (timelineIds.count (s) != 0 || timelineIds.count (m) != 0)
            return true;
        // Links that name repeat notes also read their sources' instances.
        const auto si = old.timelineHandle (s);
        const auto mi = old.timelineHandle (m);
        return (si != noHandle && changed (old.instanceAt (si).sourceId)) || (mi != noHandle && changed (old.instanceAt (mi).sourceId));
    };

    // The links carried again; the rest keep their last output. The output
    // is sized once for the kept output and room for the others to grow by
    // twice theirs and the arrivals, so it is not moved while it is written.
    std::vector<uint32_t> touchedLinks;
    size_t touchedBefore = 0;
    // A block of links with no end within the changed sources' span and
    // none naming a repeat note is touched nowhere: told by the record's
    // spans of their ends or in a loop without branches, the others link by
    // link. Without changed sources none is.
    const auto low = static_cast<uint32_t> (lowestSource), width = static_cast<uint32_t> (highestSource) - low;
    for (size_t b = 0; ! sources.empty() && b < links.size(); b += endSpanLinks)
    {
        const auto e = std::min (links.size(), b + endSpanLinks);
        bool maybe = false;
        if (endSpans != nullptr)
        {
            const auto& span = endSpans[b / endSpanLinks];
            maybe = span.lowest < 0 || (span.highest >= lowestSource && span.lowest <= highestSource);
        }
        else
        {
            uint32_t nearest = UINT32_MAX, signs = 0; // of the ends' places past the span's start
            for (auto i = b; i < e; ++i)
            {
                const auto s = static_cast<uint32_t> (links[i].slaveNoteId), m = static_cast<uint32_t> (links[i].masterNoteId);
                nearest = std::min ({ nearest, s - low, m - low });
                signs |= s | m;
            }
            maybe = nearest <= width || (signs >> 31) != 0;
        }
        if (maybe)
            for (auto i = b; i < e; ++i)
                if (touched (links[i]))
                {
                    touchedLinks.push_back (static_cast<uint32_t> (i));
                    touchedBefore += (*lastStart)[i + 1] - (*lastStart)[i];
                }
    }
    touchedLinks.push_back (static_cast<uint32_t> (links.size()));
    // An edit that moves no kept instance's id (a clip note changed in
    // place) leaves every other link's last output as it was: when the
    // links carried again give their last copies too, the last output is
    // the new one, shared rather than copied.
    if (lastOutput != nullptr && lastList != nullptr
        && idsKeptBy (idsMoved, graphIdOf, inStep, firstKept, idEnds)
        && sameOutputAgain (old, now, links, oldFree, nowFree, oldEnds, nowEnds, touchedLinks, lastOutput, *lastStart,
                            touchedBefore + 2 * arrivals.size() + 16))
    {
        record.carriedAgain.clear();
        for (size_t t = 0; t + 1 < touchedLinks.size(); ++t)
        {
            const auto l = touchedLinks[t];
            record.carriedAgain.push_back ({ (*lastStart)[l], (*lastStart)[l + 1], (*lastStart)[l], (*lastStart)[l + 1] });
        }
        record.renamedFrom = lastList;
        if (lastStart != &record.pairStart)
            record.pairStart = *lastStart;
        record.output = lastList;
        record.pairs = {};
        if (! storedAsRecorded && ! sameStoredLinks (record.stored, links))
            recordStored (record, links);
        record.nodes = made;
        record.linksReused = links.size() - (touchedLinks.size() - 1);
        return lastList;
    }
    auto output = std::make_shared<std::vector<HarmonicLink>>();
    auto& result = *output;
    result.reserve (std::max ({ links.size(), expected, lastCount + touchedBefore + 2 * arrivals.size() + 16 }));
    auto& pairStart = record.sparePairStart;
    pairStart.clear();
    pairStart.reserve (links.size() + 1);
    std::vector<HarmonicLink> before; // the touched links' old output, only looked at through oldEnds
    LinkCarrier was (old, links, before, &oldFree, 64, 1); // its copies' ids are not read
    was.ends = &oldEnds;
    int64_t largestLink = 0;
    for (const auto& link : links)
        largestLink = std::max<int64_t> (largestLink, link.id);
    LinkCarrier carrier (now, links, result, &nowFree, 64, std::max (saturatingNext (largestLink), 1));
    carrier.ends = &nowEnds;
    // The kept copies' ends mostly keep their ids (below the first rank
    // whose id moves) or move by the step of the last stretch in step.
    RunSteps steps;
    steps.largestLinkId = static_cast<int32_t> (largestLink);
    {
        const auto* ids = graphIdOf.data();
        const auto base = static_cast<uint32_t> (firstKept);
        size_t same = 0;
        if (! inStep.empty() && inStep.front().begin == 0 && static_cast<uint32_t> (ids[0]) == base)
            same = std::min<size_t> (inStep.front().end, kept);
        if (static_cast<uint32_t> (ids[0]) == base)
            same = std::max (same, std::min<size_t> (idEnds.headEnd, kept));
        // Ranks from the tail on are read only at its first.
        const auto scanEnd = std::min<size_t> (kept, idEnds.tailFrom);
        while (same < scanEnd)
        {
            const auto end = std::min (scanEnd, same + 256);
            uint32_t moved = 0; // in a loop that vectorises
            for (auto r = same; r < end; ++r)
                moved |= static_cast<uint32_t> (ids[r]) ^ (base + static_cast<uint32_t> (r));
            if (moved != 0)
            {
                while (static_cast<uint32_t> (ids[same]) == base + static_cast<uint32_t> (same))
                    ++same;
                break;
            }
            same = end;
        }
        if (same == scanEnd && scanEnd < kept && static_cast<uint32_t> (ids[same]) == base + static_cast<uint32_t> (same))
            same = kept;
        steps.identityEnd = static_cast<uint32_t> (same);
        steps.tailFrom = static_cast<uint32_t> (kept);
        if (! inStep.empty() && inStep.back().end >= kept && inStep.back().begin < kept
            && idEnds.at (ids, inStep.back().begin) != dropped)
        {
            steps.tailFrom = inStep.back().begin;
            steps.tailShift = static_cast<uint32_t> (idEnds.at (ids, steps.tailFrom)) - (base + steps.tailFrom);
        }
    }
    bool exact = true;
    size_t i = 0;
    for (const auto next : touchedLinks)
    {
        // The run of links none touches up to the next touched one: their
        // last output, renamed, in one pass.
        if (i < next)
            exact = carrier.keepRun (i, next, lastOutput, lastPairs, lastStart->data(), { graphIdOf.data(), firstKept, kept, idEnds }, dropped,
                                     left != 0, pairStart, &steps);
        if (! exact || next == links.size())
            break;
        pairStart.push_back (static_cast<uint32_t> (result.size()));
        was.carryOne (links[next]);
        carrier.carryOne (links[next]);
        exact = was.endsHold() && carrier.endsHold();
        if (! exact)
            break;
        i = next + 1;
    }
    const size_t reused = links.size() - (touchedLinks.size() - 1);
    if (! exact)
        return carryKeeping (made, links, expected, record);
    pairStart.push_back (static_cast<uint32_t> (result.size()));
    record.carriedAgain.clear();
    for (size_t t = 0; t + 1 < touchedLinks.size(); ++t)
    {
        const auto l = touchedLinks[t];
        record.carriedAgain.push_back ({ (*lastStart)[l], (*lastStart)[l + 1], pairStart[l], pairStart[l + 1] });
    }
    record.renamedFrom = lastList;
    std::swap (record.pairStart, pairStart);
    record.output = output;
    record.pairs = {};
    if (! storedAsRecorded && ! sameStoredLinks (record.stored, links))
        recordStored (record, links);
    record.nodes = made;
    record.linksReused = reused;
    return output;
}
} // namespace Sonvale
