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

namespace
{
using Tables = ProjectedGraphNodes::Tables;
using CarriedLinks = ProjectedGraphNodes::CarriedLinks;
using SharedLinks = ProjectedGraphNodes::SharedLinks;
using RankStretch = ProjectedGraphNodes::RankStretch;
using RankIdEnds = ProjectedGraphNodes::RankIdEnds;
using ClipInstance = ProjectedGraphNodes::ClipInstance;

// The last carry onto the nodes renamed from: its output as the list or as
// pairs, and each link's first pair.
struct LastCarry
{
    SharedLinks list;
    const HarmonicLink* output = nullptr;
    const int64_t* pairs = nullptr;
    size_t count = 0;
    const std::vector<uint32_t>* start = nullptr;
    bool storedAsRecorded = true; // the record's stored links are these, its carry the last one
};

// The record's carry, or the one the build of `from` made: false when
// neither carried these links onto `from`.
bool findLastCarry (const CarriedLinks& record, const std::shared_ptr<const ProjectedGraphNodes>& from,
                    const std::vector<HarmonicLink>& links, LastCarry& last)
{
    const CarriedLinks* carry = &record;
    if (record.nodes.lock() != from || ! sameStoredLinks (record.stored, links))
    {
        last.storedAsRecorded = false;
        carry = from->builtCarry.get();
        if (carry == nullptr || ! sameStoredLinks (carry->stored, links))
            return false;
    }
    last.list = carry->output;
    last.output = carry->output != nullptr ? carry->output->data() : nullptr;
    last.pairs = carry->pairs.data();
    last.count = carry->output != nullptr ? carry->output->size() : carry->pairs.size();
    last.start = &carry->pairStart;
    return last.start->size() == links.size() + 1 && last.start->back() == last.count;
}

// The record's spans of the links' ends, when they are of these links.
const CarriedLinks::EndSpan* recordedEndSpans (const CarriedLinks& record, const std::vector<HarmonicLink>& links, bool storedAsRecorded)
{
    return storedAsRecorded && record.storedStamp != 0 && record.endSpansStamp == record.storedStamp
                   && record.endSpans.size() == (links.size() + endSpanLinks - 1) / endSpanLinks
               ? record.endSpans.data()
               : nullptr;
}

// Whether any link names a repeat note (a negative timeline id).
bool linksNameRepeats (const std::vector<HarmonicLink>& links, const CarriedLinks::EndSpan* endSpans, size_t spans)
{
    bool namesRepeats = false;
    if (endSpans != nullptr)
        for (size_t b = 0; b < spans && ! namesRepeats; ++b)
            namesRepeats = endSpans[b].lowest < 0;
    else
    {
        uint32_t endSigns = 0; // of every end, in a loop without branches
        for (const auto& link : links)
            endSigns |= static_cast<uint32_t> (link.slaveNoteId) | static_cast<uint32_t> (link.masterNoteId);
        namesRepeats = (endSigns >> 31) != 0;
    }
    return namesRepeats;
}

// Whether a key is a changed source: most keys lie outside the changed
// sources' span, no hash for them.
struct ChangedSources
{
    const IdHashSet<int32_t>* sources;
    int32_t lowest, highest;

    bool operator() (int32_t key) const { return key >= lowest && key <= highest && sources->count (key) != 0; }
};

// The sources instances left or joined, and the timeline ids that went or
// came (read only by links that name repeat notes: the general rules look
// notes up by source).
struct ChangedKeys
{
    IdHashSet<int32_t> sources, timelineIds;
    bool namesRepeats = false;
    size_t left = 0;       // ranks dropped: without any, no rename gives `dropped`
    uint32_t idsMoved = 0; // whether any kept id between the stretches in step moves
    int32_t lowestSource = INT32_MAX, highestSource = INT32_MIN;

    ChangedSources changed() const { return { &sources, lowestSource, highestSource }; }
};

// The instances that leave, in place order, into `keys`: renamed tables'
// runs are walked on from the last one found (a search only past the next).
class LeavingInstances
{
public:
    LeavingInstances (const Tables& oldTables, ChangedKeys& changedKeys, const std::vector<int32_t>& graphIdOf, int32_t droppedId,
                      int32_t firstKeptId)
        : old (oldTables), keys (changedKeys), ids (graphIdOf.data()), dropped (droppedId), firstKept (firstKeptId)
    {
    }

    // Few leave: the ids are counted a block at a time, a loop that
    // vectorises, only between the stretches in step (none drops there).
    // The same pass tells whether any kept id there moves.
    void within (size_t first, size_t last)
    {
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
            keys.idsMoved |= moved;
            if (gone != 0)
                for (size_t i = block; i < end; ++i)
                    if (ids[i] == dropped)
                        leaves (i);
        }
    }

private:
    const Tables& old;
    ChangedKeys& keys;
    const int32_t* ids;
    int32_t dropped, firstKept;
    size_t run = 0;

    void leaves (size_t i)
    {
        ++keys.left;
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
        keys.sources.try_emplace (instance->sourceId);
        if (keys.namesRepeats)
            keys.timelineIds.try_emplace (timelineId);
    }
};

// The keys the rename changed: those of the kept ranks that leave and of the arrivals.
void collectChangedKeys (ChangedKeys& keys, const Tables& old, size_t kept, const std::vector<int32_t>& graphIdOf, int32_t dropped,
                         int32_t firstKept, const std::vector<ClipInstance>& arrivals, const std::vector<RankStretch>& inStep,
                         RankIdEnds idEnds)
{
    keys.sources.reserve (2 * arrivals.size() + 16);
    if (keys.namesRepeats)
        keys.timelineIds.reserve (2 * arrivals.size() + 16);
    LeavingInstances leaving (old, keys, graphIdOf, dropped, firstKept);
    // The first and last stretches are in step: none read past their first ranks.
    const auto unreadFrom = std::min<size_t> (idEnds.tailFrom, kept);
    size_t scanned = std::min<size_t> (idEnds.headEnd, unreadFrom);
    for (const auto& stretch : inStep)
    {
        const auto begin = std::min<size_t> (std::max<size_t> (stretch.begin, scanned), unreadFrom);
        leaving.within (scanned, begin);
        scanned = std::max (begin, std::min<size_t> (stretch.end, unreadFrom));
    }
    leaving.within (scanned, unreadFrom);
    for (const auto& each : arrivals)
    {
        keys.sources.try_emplace (each.sourceId);
        if (keys.namesRepeats)
            keys.timelineIds.try_emplace (each.timelineId);
    }
    for (const auto& [source, unused] : keys.sources)
    {
        keys.lowestSource = std::min (keys.lowestSource, source);
        keys.highestSource = std::max (keys.highestSource, source);
    }
}

// Whether a link reads a changed key: an end a changed source or a timeline
// id that came or went, or (naming repeat notes) the source of an instance it names.
bool touchedBy (const ChangedSources& changed, const IdHashSet<int32_t>& timelineIds, const Tables& old, const HarmonicLink& link)
{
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
}

// The links carried again (ending in links.size()) and their last output's size.
struct TouchedLinks
{
    std::vector<uint32_t> at;
    size_t pairsBefore = 0;
};

// A block of links with no end within the changed sources' span and none
// naming a repeat note is touched nowhere: told by the record's spans of
// their ends or in a loop without branches, the others link by link.
// Without changed sources none is.
TouchedLinks findTouchedLinks (const std::vector<HarmonicLink>& links, const CarriedLinks::EndSpan* endSpans, const ChangedKeys& keys,
                               const Tables& old, const std::vector<uint32_t>& lastStart)
{
    TouchedLinks touched;
    const auto changed = keys.changed();
    const auto lowestSource = keys.lowestSource, highestSource = keys.highestSource;
    const auto low = static_cast<uint32_t> (lowestSource), width = static_cast<uint32_t> (highestSource) - low;
    for (size_t b = 0; ! keys.sources.empty() && b < links.size(); b += endSpanLinks)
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
                if (touchedBy (changed, keys.timelineIds, old, links[i]))
                {
                    touched.at.push_back (static_cast<uint32_t> (i));
                    touched.pairsBefore += lastStart[i + 1] - lastStart[i];
                }
    }
    touched.at.push_back (static_cast<uint32_t> (links.size()));
    return touched;
}

// The record of a renamed carry: the touched links' ranges before and now,
// the output and the stored links it was of.
void recordRenamedCarry (CarriedLinks& record, const std::vector<uint32_t>& touchedLinks, const std::vector<uint32_t>& lastStart,
                         const std::vector<uint32_t>& pairStart, const LastCarry& last, const std::vector<HarmonicLink>& links)
{
    record.carriedAgain.clear();
    for (size_t t = 0; t + 1 < touchedLinks.size(); ++t)
    {
        const auto l = touchedLinks[t];
        record.carriedAgain.push_back ({ lastStart[l], lastStart[l + 1], pairStart[l], pairStart[l + 1] });
    }
    record.renamedFrom = last.list;
}

void recordOutputOf (CarriedLinks& record, const SharedLinks& output, bool storedAsRecorded, const std::vector<HarmonicLink>& links,
                     const std::shared_ptr<const ProjectedGraphNodes>& made, size_t reused)
{
    record.output = output;
    record.pairs = {};
    if (! storedAsRecorded && ! sameStoredLinks (record.stored, links))
        recordStored (record, links);
    record.nodes = made;
    record.linksReused = reused;
}

// The kept copies' ends mostly keep their ids (below the first rank whose
// id moves) or move by the step of the last stretch in step.
RunSteps stepsOfKeptIds (const std::vector<int32_t>& graphIdOf, int32_t firstKept, size_t kept, int32_t dropped,
                         const std::vector<RankStretch>& inStep, RankIdEnds idEnds, int64_t largestLink)
{
    RunSteps steps;
    steps.largestLinkId = static_cast<int32_t> (largestLink);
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
    if (! inStep.empty() && inStep.back().end >= kept && inStep.back().begin < kept && idEnds.at (ids, inStep.back().begin) != dropped)
    {
        steps.tailFrom = inStep.back().begin;
        steps.tailShift = static_cast<uint32_t> (idEnds.at (ids, steps.tailFrom)) - (base + steps.tailFrom);
    }
    return steps;
}

// What a renamed carry reads of the rename.
struct RenameOf
{
    const Tables& old;
    const Tables& now;
    const IdHashSet<int32_t>& oldFree;
    const IdHashSet<int32_t>& nowFree;
    const std::vector<int32_t>& graphIdOf;
    int32_t firstKept;
    size_t kept;
    int32_t dropped;
    const std::vector<RankStretch>& inStep;
    RankIdEnds idEnds;
};

// The output with the touched links carried again on both nodes and the
// runs of the others their last output renamed; null where a carried
// link's ends do not hold (then a whole carry).
SharedLinks carryTouchedAgain (const RenameOf& rename, const std::vector<HarmonicLink>& links, const LastCarry& last,
                               const TouchedLinks& touched, const std::function<bool (int32_t, int32_t)>& oldEnds,
                               const std::function<bool (int32_t, int32_t)>& nowEnds, bool anyLeft, size_t expected,
                               size_t arrivals, std::vector<uint32_t>& pairStart)
{
    // The output is sized once for the kept output and room for the others
    // to grow by twice theirs and the arrivals, so it is not moved while it is written.
    auto output = std::make_shared<std::vector<HarmonicLink>>();
    auto& result = *output;
    result.reserve (std::max ({ links.size(), expected, last.count + touched.pairsBefore + 2 * arrivals + 16 }));
    pairStart.clear();
    pairStart.reserve (links.size() + 1);
    std::vector<HarmonicLink> before; // the touched links' old output, only looked at through oldEnds
    LinkCarrier was (rename.old, links, before, &rename.oldFree, 64, 1); // its copies' ids are not read
    was.ends = &oldEnds;
    int64_t largestLink = 0;
    for (const auto& link : links)
        largestLink = std::max<int64_t> (largestLink, link.id);
    LinkCarrier carrier (rename.now, links, result, &rename.nowFree, 64, std::max (saturatingNext (largestLink), 1));
    carrier.ends = &nowEnds;
    const auto steps = stepsOfKeptIds (rename.graphIdOf, rename.firstKept, rename.kept, rename.dropped, rename.inStep, rename.idEnds,
                                       largestLink);
    size_t i = 0;
    for (const auto next : touched.at)
    {
        // The run of links none touches up to the next touched one: their
        // last output, renamed, in one pass.
        if (i < next
            && ! carrier.keepRun (i, next, last.output, last.pairs, last.start->data(),
                                  { rename.graphIdOf.data(), rename.firstKept, rename.kept, rename.idEnds }, rename.dropped, anyLeft,
                                  pairStart, &steps))
            return nullptr;
        if (next == links.size())
            break;
        pairStart.push_back (static_cast<uint32_t> (result.size()));
        was.carryOne (links[next]);
        carrier.carryOne (links[next]);
        if (! (was.endsHold() && carrier.endsHold()))
            return nullptr;
        i = next + 1;
    }
    pairStart.push_back (static_cast<uint32_t> (result.size()));
    return output;
}
} // namespace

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
    LastCarry last;
    if (! findLastCarry (record, from, links, last))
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

    const auto* endSpans = recordedEndSpans (record, links, last.storedAsRecorded);
    ChangedKeys keys;
    keys.namesRepeats = linksNameRepeats (links, endSpans, record.endSpans.size());
    collectChangedKeys (keys, old, kept, graphIdOf, dropped, firstKept, arrivals, inStep, idEnds);
    const auto changed = keys.changed();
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

    // The links carried again; the rest keep their last output.
    const auto touched = findTouchedLinks (links, endSpans, keys, old, *last.start);
    const size_t reused = links.size() - (touched.at.size() - 1);
    // An edit that moves no kept instance's id (a clip note changed in
    // place) leaves every other link's last output as it was: when the
    // links carried again give their last copies too, the last output is
    // the new one, shared rather than copied.
    if (last.output != nullptr && last.list != nullptr && idsKeptBy (keys.idsMoved, graphIdOf, inStep, firstKept, idEnds)
        && sameOutputAgain (old, now, links, oldFree, nowFree, oldEnds, nowEnds, touched.at, last.output, *last.start,
                            touched.pairsBefore + 2 * arrivals.size() + 16))
    {
        recordRenamedCarry (record, touched.at, *last.start, *last.start, last, links);
        if (last.start != &record.pairStart)
            record.pairStart = *last.start;
        recordOutputOf (record, last.list, last.storedAsRecorded, links, made, reused);
        return last.list;
    }
    auto& pairStart = record.sparePairStart;
    const RenameOf rename { old, now, oldFree, nowFree, graphIdOf, firstKept, kept, dropped, inStep, idEnds };
    auto output = carryTouchedAgain (rename, links, last, touched, oldEnds, nowEnds, keys.left != 0, expected, arrivals.size(), pairStart);
    if (output == nullptr)
        return carryKeeping (made, links, expected, record);
    recordRenamedCarry (record, touched.at, *last.start, pairStart, last, links);
    std::swap (record.pairStart, pairStart);
    recordOutputOf (record, output, last.storedAsRecorded, links, made, reused);
    return output;
}
} // namespace Sonvale
