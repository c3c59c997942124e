#pragma once

// The notes a partial solve takes again after the links changed: the ends of
// the links that differ from the kept ones, the seeds, and every note linked
// to those. Found by passes over the links that join known notes, so it costs
// the links and the notes reached, not a table over every position.

#include "harmony/LinkWalkSpare.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "harmony/StoredLinkKeys.h"
#include "model/ProjectedGraphNodes.h"
#include "model/SharedLinkList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// Marks by position kept between walks (all zero between them): should the
// walk throw, they go, and the next walk makes them anew.
struct DropMarksOnThrow
{
    std::vector<uint8_t>& marks;
    int exceptions = std::uncaught_exceptions();
    ~DropMarksOnThrow()
    {
        if (std::uncaught_exceptions() != exceptions)
            marks.clear();
    }
};

// The new links against the kept ones: the run of them between the longest
// prefix and suffix that agree for the solve (ends, harmonics, octaves).
struct ChangedLinkRun
{
    size_t prefix = 0, suffix = 0;
};

// Where two lists of graph links differ for the solve (ends, harmonics,
// octaves): the longest front and back they share.
inline ChangedLinkRun runDifferingForSolve (LinkListView before, LinkListView after) noexcept
{
    const auto sameForSolve = [] (const HarmonicLink& a, const HarmonicLink& b) {
        return a.slaveNoteId == b.slaveNoteId && a.masterNoteId == b.masterNoteId && a.slaveHarmonic == b.slaveHarmonic
               && a.masterHarmonic == b.masterHarmonic && a.octaveTranspose == b.octaveTranspose;
    };
    ChangedLinkRun run;
    const auto shorter = std::min (before.size(), after.size());
    while (run.prefix < shorter && sameForSolve (before[run.prefix], after[run.prefix]))
        ++run.prefix;
    while (run.suffix < shorter - run.prefix
           && sameForSolve (before[before.size() - 1 - run.suffix], after[after.size() - 1 - run.suffix]))
        ++run.suffix;
    return run;
}

// The run, and every new link's ends into `ends`: the kept ones outside the
// run (those links join the same notes as before), looked up within it.
// known: the run as the edit found it (what runDifferingForSolve would give),
// so the lists need no compare.
inline ChangedLinkRun changedLinkRun (const FrequencySnapshot& s, LinkListView before,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& keptEnds,
                                      std::vector<std::pair<uint32_t, uint32_t>>& ends,
                                      const ChangedLinkRun* known = nullptr)
{
    const auto& after = s.links;
    const auto run = known != nullptr ? *known : runDifferingForSolve (before, after);

    ends.clear();
    ends.reserve (after.size());
    ends.insert (ends.end(), keptEnds.begin(), keptEnds.begin() + static_cast<std::ptrdiff_t> (run.prefix));
    for (size_t i = run.prefix; i + run.suffix < after.size(); ++i)
        ends.push_back (endsOf (s, after[i]));
    ends.insert (ends.end(), keptEnds.end() - static_cast<std::ptrdiff_t> (run.suffix), keptEnds.end());
    return run;
}

// The positions notesToSolve gives (ascending) into `reached`, and into
// `joining` the links, in their order, whose ends are both reached and whose
// harmonics are usable: the only links a solve of the reached notes uses.
// The links are walked in passes, forwards and backwards by turns, until a
// pass reaches nothing new. False, with nothing usable written, when ids
// repeat or the kept ends are not the kept links' (notesToSolve's plain
// reading) or the walk needs more than `mostPasses` passes (long chains):
// then notesToSolve, whose neighbour table reaches a group in one walk.
inline bool reachAlongLinks (const FrequencySnapshot& s, const std::vector<HarmonicLink>& before,
                             const std::vector<std::pair<uint32_t, uint32_t>>& keptEnds, const std::vector<uint32_t>& seeds,
                             std::vector<std::pair<uint32_t, uint32_t>>& ends, std::vector<uint32_t>& reached,
                             std::vector<HarmonicLink>& joining, size_t mostPasses = 6)
{
    const auto& notes = s.notes;
    const auto& after = s.links;
    reached.clear();
    joining.clear();
    if (s.noteIndex.size() != notes.size() || keptEnds.size() != before.size())
        return false;
    const auto run = changedLinkRun (s, before, keptEnds, ends);

    std::vector<uint8_t> isReached (notes.size(), 0);
    const auto reach = [&] (uint32_t at) {
        if (at != none && isReached[at] == 0)
        {
            isReached[at] = 1;
            reached.push_back (at);
        }
    };
    for (size_t i = run.prefix; i + run.suffix < before.size(); ++i)
    {
        reach (keptEnds[i].first);
        reach (keptEnds[i].second);
    }
    for (size_t i = run.prefix; i + run.suffix < after.size(); ++i)
    {
        reach (ends[i].first);
        reach (ends[i].second);
    }
    for (const auto at : seeds)
        reach (at);
    if (reached.empty())
        return true;

    // The usable links between known notes: the edges notesToSolve walks.
    struct Join
    {
        uint32_t slave, master, link;
    };
    std::vector<Join> joins;
    joins.reserve (after.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto& link = after[i];
        const auto [slave, master] = ends[i];
        if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && slave != none && master != none)
            joins.push_back ({ slave, master, static_cast<uint32_t> (i) });
    }
    const auto pass = [&] (const Join& j) {
        if (isReached[j.slave] == isReached[j.master])
            return false;
        reach (j.slave);
        reach (j.master);
        return true;
    };
    for (size_t passes = 0;; ++passes)
    {
        if (passes == mostPasses)
        {
            reached.clear();
            return false;
        }
        bool grew = false;
        if (passes % 2 == 0)
            for (const auto& j : joins)
                grew = pass (j) || grew;
        else
            for (auto j = joins.rbegin(); j != joins.rend(); ++j)
                grew = pass (*j) || grew;
        if (! grew)
            break;
    }
    std::sort (reached.begin(), reached.end());
    // Reached at one end, reached at both: the walk left no link half reached.
    for (const auto& j : joins)
        if (isReached[j.slave] != 0)
            joining.push_back (after[j.link]);
    return true;
}

// Where the links at a note are found without a look at every link: the
// stored links by key, where each stored link's copies stand in the output
// (stored link l's from outputStart[l] up to outputStart[l + 1]) and the key
// of the note at each position (see StoredLinkKeys).
struct LinksByNote
{
    const StoredLinkKeys& stored;
    std::span<const uint32_t> outputStart;
    std::function<int32_t (uint32_t)> keyAt;
};

// Whether the record's carry renamed `kept` (the last snapshot's links).
inline bool carriedAgainFrom (const ProjectedGraphNodes::CarriedLinks& record, const SharedLinkList& kept) noexcept
{
    const auto& list = kept.shared();
    return list != nullptr && ! record.renamedFrom.owner_before (list) && ! list.owner_before (record.renamedFrom)
           && ! record.renamedFrom.expired();
}

// The walk by note over the links a carry gave, `record` its record, and
// `keys` the notes' keys by position (sourceKey): the stored links by key
// are made again only when the stored links changed. None when the record
// is not that carry's.
template <typename Keys>
std::optional<LinksByNote> linksByNoteOf (LinkWalkSpare& spare, const ProjectedGraphNodes::CarriedLinks& record,
                                          const SharedLinkList& links, const Keys& keys)
{
    if (record.output == nullptr || record.output != links.shared() || record.pairStart.size() != record.stored.size() + 1
        || record.pairStart.back() != links.size())
        return std::nullopt;
    if (record.storedStamp == 0 || spare.linkKeysStamp != record.storedStamp)
    {
        spare.linkKeysStamp = 0; // until made
        spare.linkKeys.rebuild (record.stored);
        spare.linkKeysStamp = record.storedStamp;
    }
    return LinksByNote { spare.linkKeys, record.pairStart, [&keys] (uint32_t at) { return keys[at].sourceKey; } };
}

// The walk from the reached notes (marked) to every note a usable link joins
// them to, reading only the copies of the stored links at the keys reached
// (and those listed apart, whole, until they reach nothing new): into
// `joiningAt` (ascending) the output links whose ends are both reached.
// False once more than `mostCopies` copies were read: then the notes
// reached so far stay marked and in `reached` (all linked to the first
// ones), for a walk over every link to go on from. `knownEnds`, when given,
// holds every new link's ends (else they are looked up).
inline bool walkByNote (const FrequencySnapshot& s, const LinksByNote& by, std::vector<uint8_t>& marks,
                        std::vector<uint32_t>& reached, std::vector<uint32_t>& joiningAt, size_t mostCopies,
                        const std::pair<uint32_t, uint32_t>* knownEnds = nullptr)
{
    const auto& after = s.links;
    joiningAt.clear();
    size_t read = 0;
    const auto reach = [&] (uint32_t at) {
        if (marks[at] == 0)
        {
            marks[at] = 1;
            reached.push_back (at);
        }
    };
    // The copies of stored link l: those with an end reached reach the other.
    const auto readLink = [&] (uint32_t l) {
        const auto from = by.outputStart[l], to = by.outputStart[l + 1];
        read += to - from;
        for (auto i = from; i < to; ++i)
        {
            const auto [slave, master] = knownEnds != nullptr ? knownEnds[i] : endsOf (s, after[i]);
            if (slave == none || master == none || (marks[slave] == 0 && marks[master] == 0))
                continue;
            reach (slave);
            reach (master);
            joiningAt.push_back (i);
        }
        return read <= mostCopies;
    };
    for (size_t next = 0;;)
    {
        for (; next < reached.size(); ++next)
            for (const auto l : by.stored.linksOf (by.keyAt (reached[next])))
                if (! readLink (l))
                    return false;
        const auto had = reached.size();
        for (const auto l : by.stored.unkeyed())
            if (! readLink (l))
                return false;
        if (reached.size() == had)
            break;
    }
    std::sort (joiningAt.begin(), joiningAt.end());
    joiningAt.erase (std::unique (joiningAt.begin(), joiningAt.end()), joiningAt.end());
    return true;
}

// reachAlongKeptLinks after a carry that kept every link's last output
// renamed but the runs it carried again (`again`, its record's; `keptEnds`
// the last output's ends at the new positions): no compare of the links,
// as those outside the runs join the notes they joined. The runs' old and
// new ends and the seeds are walked from by note, and `keptEnds` made the
// new links' ends. False, with nothing written, when the runs do not fit
// the kept ends and the new links, ids repeat, or the walk reads past its
// budget: then reachAlongKeptLinks. The kept ends' storage is swapped with
// spare.ends', so neither is allocated again.
inline bool reachAfterRenamedCarry (const FrequencySnapshot& s,
                                    const std::vector<ProjectedGraphNodes::CarriedLinks::CarriedAgain>& again,
                                    std::vector<std::pair<uint32_t, uint32_t>>& keptEnds, const std::vector<uint32_t>& seeds,
                                    std::vector<uint32_t>& reached, std::vector<HarmonicLink>& joining, LinkWalkSpare& spare,
                                    const LinksByNote& byNote)
{
    const auto& notes = s.notes;
    const auto& after = s.links;
    reached.clear();
    joining.clear();
    if (s.noteIndex.size() != notes.size() || byNote.outputStart.empty() || byNote.outputStart.back() != after.size())
        return false;
    // The runs in order in both lists, as many links between them in each.
    size_t oldAt = 0, newAt = 0;
    for (const auto& run : again)
    {
        if (run.oldBegin < oldAt || run.newBegin < newAt || run.oldEnd < run.oldBegin || run.newEnd < run.newBegin
            || run.oldBegin - oldAt != run.newBegin - newAt)
            return false;
        oldAt = run.oldEnd;
        newAt = run.newEnd;
    }
    if (oldAt > keptEnds.size() || newAt > after.size() || keptEnds.size() - oldAt != after.size() - newAt)
        return false;

    // The new links' ends, run by run: those outside the runs are the kept
    // ones (at the new positions). The walk reads them; they become the kept
    // ones once it is done.
    auto& ends = spare.ends;
    ends.clear();
    ends.reserve (after.size());
    size_t from = 0;
    for (const auto& run : again)
    {
        ends.insert (ends.end(), keptEnds.begin() + static_cast<std::ptrdiff_t> (from),
                     keptEnds.begin() + static_cast<std::ptrdiff_t> (run.oldBegin));
        for (auto i = run.newBegin; i < run.newEnd; ++i)
            ends.push_back (endsOf (s, after[i]));
        from = run.oldEnd;
    }
    ends.insert (ends.end(), keptEnds.begin() + static_cast<std::ptrdiff_t> (from), keptEnds.end());

    auto& marks = spare.marks;
    if (marks.size() != notes.size())
        marks.resize (notes.size(), 0);
    const auto reach = [&] (uint32_t at) {
        if (at != none && marks[at] == 0)
        {
            marks[at] = 1;
            reached.push_back (at);
        }
    };
    bool walked = false;
    try
    {
        for (const auto& run : again)
        {
            for (auto i = run.oldBegin; i < run.oldEnd; ++i)
            {
                reach (keptEnds[i].first);
                reach (keptEnds[i].second);
            }
            for (auto i = run.newBegin; i < run.newEnd; ++i)
            {
                reach (ends[i].first);
                reach (ends[i].second);
            }
        }
        for (const auto at : seeds)
            reach (at);
        walked = reached.empty() || walkByNote (s, byNote, marks, reached, spare.joiningAt, after.size(), ends.data());
        if (walked && ! reached.empty())
            for (const auto i : spare.joiningAt)
                joining.push_back (after[i]);
    }
    catch (...)
    {
        marks.clear(); // made anew by the next walk
        reached.clear();
        joining.clear();
        throw;
    }
    for (const auto at : reached)
        marks[at] = 0;
    if (! walked)
    {
        reached.clear();
        return false;
    }
    std::sort (reached.begin(), reached.end());
    std::swap (keptEnds, ends); // the spare table keeps the old ones' storage
    return true;
}

namespace keptwalk
{
// Where the new links differ from the kept ones: in any field outside
// [samePrefix, size - sameSuffix), for the solve outside [prefix, size -
// suffix) (within the first).
struct DifferingRuns
{
    size_t samePrefix = 0, sameSuffix = 0, prefix = 0, suffix = 0;
};

// Equal in every field is equal bytes (plain ints, no padding): compared a
// block at a time, and for the solve the fields after the id at once (the
// links renamed after a clip edit keep their ends but most often not their
// ids, so thousands are compared so).
inline DifferingRuns differingRuns (const std::vector<HarmonicLink>& before, const std::vector<HarmonicLink>& after) noexcept
{
    static_assert (std::has_unique_object_representations_v<HarmonicLink>);
    static_assert (offsetof (HarmonicLink, octaveTranspose) + sizeof (int32_t) == sizeof (HarmonicLink)
                   && offsetof (HarmonicLink, slaveNoteId) == sizeof (int32_t));
    const auto sameForSolve = [] (const HarmonicLink& a, const HarmonicLink& b) {
        return std::memcmp (&a.slaveNoteId, &b.slaveNoteId, sizeof (HarmonicLink) - sizeof (int32_t)) == 0;
    };
    const auto sameBytes = [] (const HarmonicLink* a, const HarmonicLink* b, size_t n) {
        return std::memcmp (a, b, n * sizeof (HarmonicLink)) == 0;
    };
    constexpr size_t block = 64;
    const auto shorter = std::min (before.size(), after.size());
    DifferingRuns runs;
    auto& samePrefix = runs.samePrefix;
    auto& sameSuffix = runs.sameSuffix;
    while (samePrefix + block <= shorter && sameBytes (before.data() + samePrefix, after.data() + samePrefix, block))
        samePrefix += block;
    while (samePrefix < shorter && sameBytes (before.data() + samePrefix, after.data() + samePrefix, 1))
        ++samePrefix;
    auto& prefix = runs.prefix = samePrefix;
    while (prefix < shorter && sameForSolve (before[prefix], after[prefix]))
        ++prefix;
    // The n links ending i from the back.
    const auto backFrom = [] (const std::vector<HarmonicLink>& links, size_t i, size_t n) { return links.data() + links.size() - i - n; };
    while (sameSuffix + block <= shorter - prefix
           && sameBytes (backFrom (before, sameSuffix, block), backFrom (after, sameSuffix, block), block))
        sameSuffix += block;
    while (sameSuffix < shorter - prefix && sameBytes (backFrom (before, sameSuffix, 1), backFrom (after, sameSuffix, 1), 1))
        ++sameSuffix;
    auto& suffix = runs.suffix = sameSuffix;
    for (const HarmonicLink *b = backFrom (before, suffix, 0), *a = backFrom (after, suffix, 0);
         suffix < shorter - prefix && sameForSolve (*--b, *--a);)
        ++suffix;
    return runs;
}

// What a walk along the kept links shares: the new links, the kept ends
// and the ends of the run that differs for the solve, and the notes it
// reached (marked) and the links it found joining them.
struct Walk
{
    const FrequencySnapshot& s;
    const std::vector<HarmonicLink>& after;
    const std::vector<std::pair<uint32_t, uint32_t>>& keptEnds;
    const std::vector<std::pair<uint32_t, uint32_t>>& runEnds;
    const size_t prefix, oldRunEnd, newRunEnd;
    std::vector<uint8_t>& marks;
    std::vector<uint32_t>& reached;
    std::vector<HarmonicLink>& joining;

    void reach (uint32_t at)
    {
        if (at != none && marks[at] == 0)
        {
            marks[at] = 1;
            reached.push_back (at);
        }
    }
    // Reaches the other end of a link reached at one; true when it did.
    bool pass (const LinkWalkSpare::Join& j)
    {
        if (marks[j.slave] == marks[j.master])
            return false;
        reach (j.slave);
        reach (j.master);
        return true;
    }
};

// The ends of the links that differ for the solve, old and new, and the seeds.
inline void reachChangedEnds (Walk& w, const std::vector<uint32_t>& seeds)
{
    for (auto i = w.prefix; i < w.oldRunEnd; ++i)
    {
        w.reach (w.keptEnds[i].first);
        w.reach (w.keptEnds[i].second);
    }
    for (const auto& [slave, master] : w.runEnds)
    {
        w.reach (slave);
        w.reach (master);
    }
    for (const auto at : seeds)
        w.reach (at);
}

// Every link the same for the solve and none naming a seed: the seeds
// are all the walk reaches, found from the kept ends alone.
inline bool seedsReachNoLink (const Walk& w)
{
    if (! w.runEnds.empty() || w.oldRunEnd != w.prefix)
        return false;
    for (const auto& [slave, master] : w.keptEnds)
        if ((slave != none && w.marks[slave] != 0) || (master != none && w.marks[master] != 0))
            return false;
    return true;
}

// The usable links between known notes, the edges notesToSolve walks, into
// `joins` (written through a pointer into room for every link, then cut).
// The first pass (forwards) is made as they are gathered: it sees each in
// the same order, the marks as the links before it left them; the links
// it found joining reached notes go to `joining`. The position of its last
// growth, SIZE_MAX when it reached nothing: then the marks were final from
// the start, and those links are the answer.
inline size_t gatherJoinsInFirstPass (Walk& w, std::vector<LinkWalkSpare::Join>& joins, std::span<const LinkWalkSpare::Join>& usable)
{
    if (joins.size() < w.after.size())
        joins.resize (w.after.size());
    auto* const first = joins.data();
    auto* out = first;
    size_t grewAt = SIZE_MAX;
    const auto join = [&] (size_t from, size_t to, const std::pair<uint32_t, uint32_t>* ends) {
        for (auto i = from; i < to; ++i, ++ends)
        {
            const auto& link = w.after[i];
            if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && ends->first != none && ends->second != none)
            {
                const LinkWalkSpare::Join j { ends->first, ends->second, static_cast<uint32_t> (i) };
                *out = j;
                if (w.pass (j))
                    grewAt = static_cast<size_t> (out - first);
                else if (w.marks[j.slave] != 0)
                    w.joining.push_back (link);
                ++out;
            }
        }
    };
    join (0, w.prefix, w.keptEnds.data());
    join (w.prefix, w.newRunEnd, w.runEnds.data());
    join (w.newRunEnd, w.after.size(), w.keptEnds.data() + w.oldRunEnd);
    usable = std::span<const LinkWalkSpare::Join> (first, out);
    return grewAt;
}

// The passes after the first, backwards and forwards by turns, until one
// reaches nothing new; then the links joining reached notes into
// `joining`. False when that takes `mostPasses` passes. A pass changes
// nothing for the links it saw after its last growth, so the next one (the
// other way) sees only the rest: the same growth, pass by pass, as whole
// passes.
inline bool passUntilStill (Walk& w, std::span<const LinkWalkSpare::Join> usable, size_t grewAt, size_t mostPasses)
{
    w.joining.clear();
    size_t from = 0, to = grewAt + 1;
    for (size_t passes = 1;; ++passes)
    {
        if (passes == mostPasses)
            return false;
        grewAt = SIZE_MAX;
        if (passes % 2 == 0)
        {
            for (auto i = from; i < to; ++i)
                if (w.pass (usable[i]))
                    grewAt = i;
            from = 0;
            to = grewAt + 1;
        }
        else
        {
            for (auto i = to; i-- > from;)
                if (w.pass (usable[i]))
                    grewAt = i;
            from = grewAt;
            to = usable.size();
        }
        if (grewAt == SIZE_MAX)
            break;
    }
    for (const auto& j : usable)
        if (w.marks[j.slave] != 0)
            w.joining.push_back (w.after[j.link]);
    return true;
}

// The walk along every link: false when it needs more than `mostPasses` passes.
inline bool walkInPasses (Walk& w, std::vector<LinkWalkSpare::Join>& joins, size_t mostPasses)
{
    std::span<const LinkWalkSpare::Join> usable;
    const auto grewAt = gatherJoinsInFirstPass (w, joins, usable);
    return grewAt == SIZE_MAX || passUntilStill (w, usable, grewAt, mostPasses);
}

// table[first, oldLast) becomes [from, to), the rest kept where it stands.
template <typename Table, typename From>
void spliceRun (Table& table, size_t first, size_t oldLast, From from, From to)
{
    const auto made = static_cast<size_t> (to - from), was = oldLast - first;
    const auto at = table.begin() + static_cast<std::ptrdiff_t> (first);
    if (made > was)
        table.insert (at + static_cast<std::ptrdiff_t> (was), made - was, {});
    else if (made < was)
        table.erase (at + static_cast<std::ptrdiff_t> (made), at + static_cast<std::ptrdiff_t> (was));
    std::copy (from, to, table.begin() + static_cast<std::ptrdiff_t> (first));
}
} // namespace keptwalk

// reachAlongLinks on kept links and ends that then become the new ones: the
// same reached positions and joining links, and on true `keptLinks` is made
// s.links and `keptEnds` their ends in place, writing only the run of links
// that differ (for the links: in any field). False, with both left as they
// were, where reachAlongLinks gives false. Its buffers come from `spare`.
// Given `byNote` (for these links), the walk reads only the links at the
// notes it reaches, and needs no passes; should that read more than every
// link once, it goes on as without.
inline bool reachAlongKeptLinks (const FrequencySnapshot& s, std::vector<HarmonicLink>& keptLinks,
                                 std::vector<std::pair<uint32_t, uint32_t>>& keptEnds, const std::vector<uint32_t>& seeds,
                                 std::vector<uint32_t>& reached, std::vector<HarmonicLink>& joining, LinkWalkSpare& spare,
                                 size_t mostPasses = 6, const LinksByNote* byNote = nullptr)
{
    const auto& notes = s.notes;
    const auto& after = s.links.vector(); // a carry's list: one vector already
    const auto& before = keptLinks;
    reached.clear();
    joining.clear();
    if (s.noteIndex.size() != notes.size() || keptEnds.size() != before.size())
        return false;

    // The run that differs for the solve, and within it the run that
    // differs at all (its prefix and suffix agree in every field too).
    const auto runs = keptwalk::differingRuns (before, after);
    const auto oldRunEnd = before.size() - runs.suffix, newRunEnd = after.size() - runs.suffix;
    auto& runEnds = spare.runEnds;
    runEnds.clear();
    for (auto i = runs.prefix; i < newRunEnd; ++i)
        runEnds.push_back (endsOf (s, after[i]));

    auto& marks = spare.marks;
    if (marks.size() != notes.size())
        marks.resize (notes.size(), 0);
    const DropMarksOnThrow dropOnThrow { marks };
    keptwalk::Walk w { s, after, keptEnds, runEnds, runs.prefix, oldRunEnd, newRunEnd, marks, reached, joining };
    keptwalk::reachChangedEnds (w, seeds);

    // Walked by note where that can be had: then no pass over every link.
    bool walkedByNote = false;
    if (byNote != nullptr && ! reached.empty() && ! byNote->outputStart.empty() && byNote->outputStart.back() == after.size())
    {
        walkedByNote = walkByNote (s, *byNote, marks, reached, spare.joiningAt, after.size());
        if (walkedByNote)
            for (const auto i : spare.joiningAt)
                joining.push_back (after[i]);
    }
    bool walked = true;
    if (walkedByNote || reached.empty())
    {
    }
    else if (mostPasses == 0)
        walked = false;
    else if (! keptwalk::seedsReachNoLink (w))
        walked = keptwalk::walkInPasses (w, spare.joins, mostPasses);
    for (const auto at : reached)
        marks[at] = 0;
    if (! walked)
    {
        reached.clear();
        joining.clear();
        return false;
    }
    std::sort (reached.begin(), reached.end());

    // The kept ends and links become the new ones: only the runs are written.
    keptwalk::spliceRun (keptEnds, runs.prefix, oldRunEnd, runEnds.begin(), runEnds.end());
    keptwalk::spliceRun (keptLinks, runs.samePrefix, before.size() - runs.sameSuffix,
                         after.begin() + static_cast<std::ptrdiff_t> (runs.samePrefix),
                         after.end() - static_cast<std::ptrdiff_t> (runs.sameSuffix));
    return true;
}
} // namespace Sonvale::harmony::snapshotbuilder
