#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedGraphTables.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sonvale
{
using namespace projectedgraph;

namespace
{
// The end renamed: those below `kept` places from firstKept through graphIdOf.
struct EndRename
{
    const int32_t* graphIdOf;
    int32_t firstKept;
    size_t kept;
    int32_t operator() (int32_t end) const noexcept
    {
        const auto place = static_cast<uint64_t> (static_cast<int64_t> (end) - firstKept);
        return place < kept ? graphIdOf[place] : end;
    }
};

// The copies of `links` kept from their last output, written into `out`
// (link l's copies from pairStart[l] - pairStart[0] on, as many as up to the
// next link's), their ends renamed and their copy ids numbered on from
// nextLinkId as a carry gives them. The last output is either read from
// `pairs` ((slave, master) pairs, for each copy the link's fields) or, where
// that is null, is already in `out` (the last copies themselves, renamed in
// place). False when an end is renamed to `lost`; seeLost false: no rename
// gives it, and none is looked for. Out of line, so the loop keeps its
// values in registers.
template <bool seeLost>
[[gnu::noinline]] bool renameCopies (const HarmonicLink* links, const uint32_t* pairStart, size_t linkCount, const int64_t* pairs,
                                     EndRename rename, int32_t lost, int32_t& nextLinkId, HarmonicLink* out)
{
    int64_t next = nextLinkId;
    uint32_t gone = 0;
    for (size_t l = 0; l < linkCount; ++l)
    {
        const auto count = static_cast<size_t> (pairStart[l + 1] - pairStart[l]);
        if (count == 0)
            continue;
        // The first copy keeps the link's id; the others number on from
        // next (saturating: then written again below).
        if (pairs != nullptr)
        {
            auto copy = links[l];
            for (size_t n = 0; n < count; ++n)
            {
                const auto pair = static_cast<uint64_t> (pairs[n]);
                const auto slave = rename (static_cast<int32_t> (static_cast<uint32_t> (pair >> 32)));
                const auto master = rename (static_cast<int32_t> (static_cast<uint32_t> (pair)));
                if constexpr (seeLost)
                    gone |= static_cast<uint32_t> (slave == lost) | static_cast<uint32_t> (master == lost);
                copy.slaveNoteId = slave;
                copy.masterNoteId = master;
                out[n] = copy;
                copy.id = static_cast<int32_t> (static_cast<uint32_t> (next + static_cast<int64_t> (n)));
            }
            pairs += count;
        }
        else
        {
            // Every copy numbered on from next - 1, then the first given the
            // link's id: no choice per copy.
            const auto ownId = links[l].id;
            auto id = static_cast<uint32_t> (next) - 1u;
            for (size_t n = 0; n < count; ++n, ++id)
            {
                auto& copy = out[n];
                const auto slave = rename (copy.slaveNoteId);
                const auto master = rename (copy.masterNoteId);
                if constexpr (seeLost)
                    gone |= static_cast<uint32_t> (slave == lost) | static_cast<uint32_t> (master == lost);
                copy.slaveNoteId = slave;
                copy.masterNoteId = master;
                copy.id = static_cast<int32_t> (id);
            }
            out[0].id = ownId;
        }
        if (next + static_cast<int64_t> (count) - 1 > INT32_MAX)
            for (size_t n = 1; n < count; ++n)
                out[n].id = static_cast<int32_t> (std::min<int64_t> (next + static_cast<int64_t> (n) - 1, INT32_MAX));
        next = std::min<int64_t> (next + static_cast<int64_t> (count) - 1, INT32_MAX);
        out += count;
    }
    nextLinkId = static_cast<int32_t> (next);
    return gone == 0;
}

// What tells most kept copies' ends apart a block at a time: ends at places
// below identityEnd (or at none of the kept places) keep their ids, those
// at places from tailFrom on move by tailShift (tailFrom == kept: no such
// stretch). Copy ids above largestLinkId are no link's own.
struct RunSteps
{
    uint32_t identityEnd = 0;
    uint32_t tailFrom = 0;
    uint32_t tailShift = 0;
    int32_t largestLinkId = 0;
};

// renameCopies on last copies already in `out` (total of them, the run of
// links [l, l + linkCount) from pairStart), where the copy ids number on
// from oldNext in the last output and from nextLinkId now, neither reaching
// INT32_MAX: every copy that is not its link's own moves by the same step,
// so the copies are renamed as one run, not link by link, and blocks of
// them whose ends all keep their ids or all lie in the tail are renamed
// without a look per end. The same copies, ids and answer.
template <bool seeLost>
[[gnu::noinline]] bool renameRun (HarmonicLink* out, size_t total, uint32_t idStep, EndRename rename, RunSteps steps, int32_t lost)
{
    // In graph ids: the ends below keepBelow or from keptEnd on keep theirs,
    // those from tailAt up to keptEnd move by the tail's step.
    const int64_t keepBelow = static_cast<int64_t> (rename.firstKept) + steps.identityEnd;
    const int64_t keptEnd = static_cast<int64_t> (rename.firstKept) + static_cast<int64_t> (rename.kept);
    const int64_t tailAt = static_cast<int64_t> (rename.firstKept) + steps.tailFrom;
    const auto largest = steps.largestLinkId;
    uint32_t gone = 0;
    constexpr size_t block = 64;
#if defined(__SSE2__)
    // The bounds as 32-bit compares (each end against them as the 64-bit
    // compares below would): when they fit, blocks are told apart two
    // copies a step, their four ends gathered into one word.
    const bool boundsFit = keepBelow > INT32_MIN && keepBelow <= INT32_MAX && keptEnd > INT32_MIN && keptEnd <= INT32_MAX
                           && tailAt >= INT32_MIN && tailAt <= keptEnd && lost < INT32_MAX;
    const __m128i belowKeep = _mm_set1_epi32 (static_cast<int32_t> (boundsFit ? keepBelow - 1 : 0));
    const __m128i keptEndV = _mm_set1_epi32 (static_cast<int32_t> (boundsFit ? keptEnd : 0));
    const __m128i sign = _mm_set1_epi32 (INT32_MIN);
    const __m128i tailAtV = _mm_set1_epi32 (static_cast<int32_t> (boundsFit ? tailAt : 0));
    const __m128i tailSpanTurned = _mm_set1_epi32 (static_cast<int32_t> (static_cast<uint32_t> (boundsFit ? keptEnd - tailAt : 0) ^ 0x80000000u));
    const __m128i aboveLost = _mm_set1_epi32 (static_cast<int32_t> (static_cast<int64_t> (lost) + 1));
    const __m128i largestV = _mm_set1_epi32 (largest);
    const auto stepBy = static_cast<int32_t> (idStep);
    const __m128i stepFirst = _mm_setr_epi32 (stepBy, 0, 0, 0), stepSecond = _mm_setr_epi32 (0, 0, stepBy, 0);
#endif
    for (size_t b = 0; b < total; b += block)
    {
        auto* const e = out + b;
        const auto m = std::min (block, total - b);
        bool seen = true, allBelow = true, allFromEnd = true, allTail = true;
        bool idsStepped = false;
#if defined(__SSE2__)
        if (boundsFit && m % 2 == 0)
        {
            static_assert (sizeof (HarmonicLink) == 24 && offsetof (HarmonicLink, id) == 0 && offsetof (HarmonicLink, slaveNoteId) == 4
                           && offsetof (HarmonicLink, masterNoteId) == 8);
            // Each lane's: an end at or past keepBelow, one below keptEnd,
            // every one within [tailAt, keptEnd), one at or below lost.
            __m128i atOrPastKeep = _mm_setzero_si128(), beforeEnd = _mm_setzero_si128(), withinTail = _mm_set1_epi32 (-1),
                    atOrBelowLost = _mm_setzero_si128();
            // The same pass moves the copy ids past largest by idStep (the
            // first copy's in lane 0 of v0, the second's in lane 2 of v1):
            // the ends it reads are not among them.
            const auto pass = [&] (auto stepIds) {
                auto* words = reinterpret_cast<__m128i*> (e);
                for (size_t i = 0; i < m; i += 2, words += 3)
                {
                    const __m128i w0 = _mm_loadu_si128 (words), w1 = _mm_loadu_si128 (words + 1);
                    const __m128 v0 = _mm_castsi128_ps (w0), v1 = _mm_castsi128_ps (w1);
                    const __m128 v2 = _mm_castsi128_ps (_mm_loadu_si128 (words + 2));
                    // (slave, master) of the first copy in lanes 1, 2 of v0; of the second in lane 3 of v1 and lane 0 of v2.
                    const __m128 second = _mm_shuffle_ps (v1, v2, _MM_SHUFFLE (0, 0, 3, 3));
                    const __m128i ends = _mm_castps_si128 (_mm_shuffle_ps (v0, second, _MM_SHUFFLE (2, 0, 2, 1)));
                    atOrPastKeep = _mm_or_si128 (atOrPastKeep, _mm_cmpgt_epi32 (ends, belowKeep));
                    beforeEnd = _mm_or_si128 (beforeEnd, _mm_cmpgt_epi32 (keptEndV, ends));
                    // Within: end - tailAt below the span, unsigned (signed with the sign bits turned).
                    withinTail = _mm_and_si128 (withinTail, _mm_cmpgt_epi32 (tailSpanTurned, _mm_xor_si128 (_mm_sub_epi32 (ends, tailAtV), sign)));
                    if constexpr (seeLost)
                        atOrBelowLost = _mm_or_si128 (atOrBelowLost, _mm_cmpgt_epi32 (aboveLost, ends));
                    if constexpr (decltype (stepIds)::value)
                    {
                        _mm_storeu_si128 (words, _mm_add_epi32 (w0, _mm_and_si128 (_mm_cmpgt_epi32 (w0, largestV), stepFirst)));
                        _mm_storeu_si128 (words + 1, _mm_add_epi32 (w1, _mm_and_si128 (_mm_cmpgt_epi32 (w1, largestV), stepSecond)));
                    }
                }
            };
            if (idStep != 0)
                pass (std::true_type {});
            else
                pass (std::false_type {});
            idsStepped = true;
            seen = _mm_movemask_epi8 (atOrBelowLost) == 0;
            allBelow = _mm_movemask_epi8 (atOrPastKeep) == 0;
            allFromEnd = _mm_movemask_epi8 (beforeEnd) == 0;
            allTail = _mm_movemask_epi8 (withinTail) == 0xffff;
        }
        else
#endif
        {
            // A block is told apart by its lowest and highest end.
            int32_t lowest = INT32_MAX, highest = INT32_MIN;
            for (size_t i = 0; i < m; ++i)
            {
                const auto slave = e[i].slaveNoteId, master = e[i].masterNoteId;
                const auto low = slave < master ? slave : master, high = slave < master ? master : slave;
                lowest = low < lowest ? low : lowest;
                highest = high > highest ? high : highest;
            }
            seen = ! seeLost || lowest > lost;
            allBelow = highest < keepBelow;
            allFromEnd = lowest >= keptEnd;
            allTail = lowest >= tailAt && highest < keptEnd;
        }
        if (seen && (allBelow || allFromEnd))
        {
            // every end as it was
        }
        else if (seen && allTail)
            for (size_t i = 0; i < m; ++i)
            {
                e[i].slaveNoteId = static_cast<int32_t> (static_cast<uint32_t> (e[i].slaveNoteId) + steps.tailShift);
                e[i].masterNoteId = static_cast<int32_t> (static_cast<uint32_t> (e[i].masterNoteId) + steps.tailShift);
            }
        else
            for (size_t i = 0; i < m; ++i)
            {
                const auto slave = rename (e[i].slaveNoteId), master = rename (e[i].masterNoteId);
                if constexpr (seeLost)
                    gone |= static_cast<uint32_t> (slave == lost) | static_cast<uint32_t> (master == lost);
                e[i].slaveNoteId = slave;
                e[i].masterNoteId = master;
            }
        if (idStep != 0 && ! idsStepped)
            for (size_t i = 0; i < m; ++i)
                if (e[i].id > largest)
                    e[i].id = static_cast<int32_t> (static_cast<uint32_t> (e[i].id) + idStep);
    }
    return gone == 0;
}

// Carries every stored link to the places it applies, onto given nodes.
class LinkCarrier
{
public:
    // pairsExpected: how many pairs to size the dedupe set for (SIZE_MAX:
    // the output's capacity).
    LinkCarrier (const ProjectedGraphNodes::Tables& t, const std::vector<HarmonicLink>& stored, std::vector<HarmonicLink>& out,
                 const IdHashSet<int32_t>* free = nullptr, size_t pairsExpected = SIZE_MAX)
        : LinkCarrier (t, stored, out, free, pairsExpected, firstCopyIdOf (stored))
    {
    }
    // The same with the first copy id given (firstCopyIdOf (stored)), so
    // carriers of the same links need not each look for it.
    LinkCarrier (const ProjectedGraphNodes::Tables& t, const std::vector<HarmonicLink>& stored, std::vector<HarmonicLink>& out,
                 const IdHashSet<int32_t>* free, size_t pairsExpected, int32_t firstCopyId)
        : tables (t), freeNotes (free != nullptr ? *free : t.freeNotes), links (stored), result (out), nextLinkId (firstCopyId)
    {
        emitted.reserve (pairsExpected == SIZE_MAX ? out.capacity() : pairsExpected);
    }

    // The id a carry gives the first copy that is not its link's own: past
    // every stored link's.
    static int32_t firstCopyIdOf (const std::vector<HarmonicLink>& stored) noexcept
    {
        int64_t largestLink = 0;
        for (const auto& link : stored)
            largestLink = std::max<int64_t> (largestLink, link.id);
        return std::max (saturatingNext (largestLink), 1);
    }

    // Each link's output starts at (*starts)[i] in the output, when asked.
    void carryLinks (std::vector<uint32_t>* starts = nullptr)
    {
        for (const auto& link : links)
        {
            if (starts != nullptr)
                starts->push_back (static_cast<uint32_t> (result.size()));
            carryOne (link);
        }
        if (starts != nullptr)
            starts->push_back (static_cast<uint32_t> (result.size()));
    }

    // The next stored link, in the order carryLinks takes them.
    void carryOne (const HarmonicLink& link)
    {
        firstCopyOfLink = true;
        carry (link);
    }

    // The output of stored links [first, last) given: each link's last
    // copies (link l's from pairStart[l] up to pairStart[l + 1], in
    // lastOutput or, where that is null, as pairs), none of which any other
    // link's output can hold (so the dedupe set need not know them), with
    // their ends renamed; copy ids as emit gives them, and each link's start
    // in the output into `starts`. False when an end is renamed to `lost`
    // (it has no new id; anyLost false: none can be, and none is looked
    // for). One pass over the run, as its copies lie in it one
    // after another: the last copies are copied as one block and renamed
    // in place (with `steps`, as one run where the ids allow). Writes no
    // pairs (pairsOut is not read).
    bool keepRun (size_t first, size_t last, const HarmonicLink* lastOutput, const int64_t* pairs, const uint32_t* pairStart,
                  EndRename rename, int32_t lost, bool anyLost, std::vector<uint32_t>& starts, const RunSteps* steps = nullptr)
    {
        const auto from = pairStart[first];
        const auto total = static_cast<size_t> (pairStart[last] - from);
        const auto at = result.size();
        {
            // Sized once, then written: no room check per link.
            const auto was = starts.size();
            starts.resize (was + (last - first));
            auto* const out = starts.data() + was;
            const auto step = static_cast<uint32_t> (at) - from;
            for (auto l = first; l < last; ++l)
                out[l - first] = pairStart[l] + step;
        }
        if (total == 0)
            return true;
        if (lastOutput != nullptr)
            result.insert (result.end(), lastOutput + from, lastOutput + from + total);
        else
            result.resize (at + total);
        if (lastOutput != nullptr && steps != nullptr)
        {
            // The copy ids of the run numbered on now and in the last output:
            // a link's second copy has the next id there.
            int64_t next = nextLinkId;
            int64_t oldNext = -1;
            auto l = first;
            for (; l < last && pairStart[l + 1] - pairStart[l] <= 1; ++l) {}
            if (l < last)
                oldNext = lastOutput[pairStart[l] + 1].id;
            // Each link's copies but its first (none without copies): a
            // loop that vectorises.
            uint64_t numberedCopies = 0;
            for (; l < last; ++l)
            {
                const auto count = pairStart[l + 1] - pairStart[l];
                numberedCopies += count - (count != 0 ? 1u : 0u);
            }
            next += static_cast<int64_t> (numberedCopies);
            const auto numbered = next - nextLinkId;
            if (next < INT32_MAX && (oldNext < 0 || oldNext + numbered < INT32_MAX))
            {
                const auto idStep = oldNext < 0 ? 0u : static_cast<uint32_t> (nextLinkId) - static_cast<uint32_t> (oldNext);
                nextLinkId = static_cast<int32_t> (next);
                return anyLost ? renameRun<true> (result.data() + at, total, idStep, rename, *steps, lost)
                               : renameRun<false> (result.data() + at, total, idStep, rename, *steps, lost);
            }
        }
        const auto* fromPairs = lastOutput != nullptr ? nullptr : pairs + from;
        return anyLost ? renameCopies<true> (links.data() + first, pairStart + first, last - first, fromPairs, rename, lost, nextLinkId,
                                             result.data() + at)
                       : renameCopies<false> (links.data() + first, pairStart + first, last - first, fromPairs, rename, lost, nextLinkId,
                                              result.data() + at);
    }

    // The id the next copy that is not its link's own gets.
    void numberOnFrom (int32_t id) noexcept { nextLinkId = id; }

    static int64_t pairOf (int32_t slave, int32_t master) noexcept
    {
        return static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (slave)) << 32) | static_cast<uint32_t> (master));
    }

    // Every pair a link would emit goes to `ends` before the dedupe; once
    // it says false, endsHold() is false.
    const std::function<bool (int32_t, int32_t)>* ends = nullptr;
    bool endsHold() const noexcept { return endsHeld; }
    // Each emitted pair, in output order, when set.
    std::vector<int64_t>* pairsOut = nullptr;

private:
    void emit (const HarmonicLink& link, int32_t slave, int32_t master)
    {
        if (ends != nullptr && ! (*ends) (slave, master))
            endsHeld = false;
        const auto pair = pairOf (slave, master);
        if (! emitted.try_emplace (pair).second)
            return;
        auto copy = link;
        copy.slaveNoteId = slave;
        copy.masterNoteId = master;
        if (! firstCopyOfLink)
        {
            copy.id = nextLinkId;
            if (nextLinkId < INT32_MAX)
                ++nextLinkId;
        }
        firstCopyOfLink = false;
        result.push_back (copy);
        if (pairsOut != nullptr)
            pairsOut->push_back (pair);
    }

    // A source's instances with their graph ids, each looked up once per
    // link rather than once per pair (renamed tables find an instance by
    // its run).
    struct Resolved
    {
        const Instance* instance;
        int32_t graphId;
    };
    std::span<const Resolved> resolve (std::span<const uint32_t> handles, std::vector<Resolved>& into) const
    {
        into.resize (handles.size());
        if (tables.flat)
            for (size_t i = 0; i < handles.size(); ++i)
            {
                const auto& instance = tables.instances[handles[i]];
                into[i] = { &instance, instance.graphId };
            }
        else
            for (size_t i = 0; i < handles.size(); ++i)
            {
                const auto& piece = tables.pieceOfHandle (handles[i]);
                const auto n = handles[i] - piece.handle;
                into[i] = { piece.instances + n, static_cast<int32_t> (piece.firstId + static_cast<int64_t> (n)) };
            }
        return into;
    }
    std::span<const Resolved> instancesOf (int32_t sourceId, std::vector<Resolved>& into) const
    {
        return resolve (tables.instancesOf (sourceId), into);
    }
    const Instance& at (uint32_t handle) const { return tables.instanceAt (handle); }
    int32_t idOf (uint32_t handle) const { return tables.graphIdAt (handle); }
    uint32_t timelineInstance (int32_t timelineId) const { return tables.timelineHandle (timelineId); }
    bool isFree (int32_t id) const { return freeNotes.count (id) != 0; }

    // Links that name projected repeat notes directly. True when handled.
    bool carryProjected (const HarmonicLink& link, int32_t s, int32_t m)
    {
        const auto mh = timelineInstance (m);
        const auto sh = timelineInstance (s);

        if (mh != noHandle)
        {
            const auto* mi = &at (mh);
            if (sh == noHandle)
            {
                if (isFree (s))
                {
                    emit (link, s, idOf (mh));
                    return true;
                }
                return false; // general rules
            }

            const auto* si = &at (sh);
            if (! isFree (m) && sameClip (*si, *mi))
            {
                const auto sourcesS = tables.instancesOf (si->sourceId);
                const auto sourcesM = tables.instancesOf (mi->sourceId);
                const int32_t gap = si->passIndex - mi->passIndex;
                if ((gap == 1 || gap == -1) && ! sourcesS.empty() && ! sourcesM.empty())
                {
                    const auto* earlier = gap == 1 ? mi : si;
                    const auto* later = gap == 1 ? si : mi;
                    const auto es = instancesOf (earlier->sourceId, firstEnds);
                    const auto fs = instancesOf (later->sourceId, secondEnds);
                    for (const auto& ep : es)
                        for (const auto& fp : fs)
                            if (const auto &e = *ep.instance, &f = *fp.instance;
                                sameClip (e, f) && sameClip (e, *si) && f.passIndex == e.passIndex + 1)
                                emit (link, fp.graphId, ep.graphId); // the later pass is always the slave
                    return true;
                }
                if (gap == 0 && ! sourcesS.empty() && ! sourcesM.empty())
                {
                    const auto as = resolve (sourcesS, firstEnds);
                    const auto bs = resolve (sourcesM, secondEnds);
                    for (const auto& ap : as)
                        for (const auto& bp : bs)
                            if (const auto &a = *ap.instance, &b = *bp.instance;
                                sameClip (a, b) && sameClip (a, *si) && a.passIndex == b.passIndex)
                                emit (link, ap.graphId, bp.graphId);
                    return true;
                }
            }
            emit (link, idOf (sh), idOf (mh));
            return true;
        }

        if (sh != noHandle && isFree (m))
        {
            emit (link, idOf (sh), m);
            return true;
        }
        return false;
    }

    void carry (const HarmonicLink& link)
    {
        const int32_t s = link.slaveNoteId;
        const int32_t m = link.masterNoteId;

        if ((s < 0 || m < 0) && tables.instanceCount() != 0 && carryProjected (link, s, m))
            return;

        const bool freeS = isFree (s), freeM = isFree (m);
        if (freeS && freeM)
            emit (link, s, m);

        const auto sourcesS = tables.instancesOf (s);
        const auto sourcesM = tables.instancesOf (m);
        if (! sourcesS.empty() && ! sourcesM.empty())
        {
            const auto as = resolve (sourcesS, firstEnds);
            const auto bs = resolve (sourcesM, secondEnds);
            for (const auto& ap : as)
                for (const auto& bp : bs)
                    if (const auto &a = *ap.instance, &b = *bp.instance; sameClip (a, b) && a.passIndex == b.passIndex)
                        emit (link, ap.graphId, bp.graphId);
        }
        if (! sourcesS.empty() && freeM)
            for (const auto& ap : resolve (sourcesS, firstEnds))
                emit (link, ap.graphId, m);
        if (freeS && sourcesM.size() == 1)
            emit (link, s, idOf (sourcesM.front()));
    }

    const ProjectedGraphNodes::Tables& tables;
    const IdHashSet<int32_t>& freeNotes;
    const std::vector<HarmonicLink>& links;
    std::vector<HarmonicLink>& result;
    int32_t nextLinkId = 1;
    bool firstCopyOfLink = true;
    IdHashSet<int64_t> emitted; // (slave, master) pairs
    std::vector<Resolved> firstEnds, secondEnds;
    bool endsHeld = true;
};
} // namespace

void carryLinksOnto (const ProjectedGraphNodes::Tables& tables, const std::vector<HarmonicLink>& links,
                     std::vector<HarmonicLink>& out, std::vector<int64_t>* pairs, std::vector<uint32_t>* pairStart)
{
    LinkCarrier carrier (tables, links, out);
    if (pairs != nullptr)
    {
        pairs->reserve (out.capacity());
        pairStart->reserve (links.size() + 1);
    }
    carrier.pairsOut = pairs;
    carrier.carryLinks (pairStart);
}

std::vector<HarmonicLink> ProjectedGraphNodes::carry (const std::vector<HarmonicLink>& links, size_t expected) const
{
    std::vector<HarmonicLink> result;
    result.reserve (std::max (links.size(), expected));
    LinkCarrier carrier (base != nullptr ? *base->tables : *tables, links, result,
                         freeNotes != nullptr ? &freeNotes->ids : nullptr);
    carrier.carryLinks();
    return result;
}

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
                int32_t firstKept) noexcept
{
    if (idsMoved != 0)
        return false;
    for (const auto& stretch : inStep)
        if (const auto begin = std::min<size_t> (stretch.begin, graphIdOf.size()); begin < std::min<size_t> (stretch.end, graphIdOf.size())
            && static_cast<uint32_t> (graphIdOf[begin]) != static_cast<uint32_t> (firstKept) + static_cast<uint32_t> (begin))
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
                                                                   CarriedLinks& record, const std::vector<RankStretch>& inStep)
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
    size_t scanned = 0;
    for (const auto& stretch : inStep)
    {
        const auto begin = std::min<size_t> (std::max<size_t> (stretch.begin, scanned), kept);
        leavesWithin (scanned, begin);
        scanned = std::max (begin, std::min<size_t> (stretch.end, kept));
    }
    leavesWithin (scanned, kept);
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
        && idsKeptBy (idsMoved, graphIdOf, inStep, firstKept)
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
        while (same < kept)
        {
            const auto end = std::min (kept, same + 256);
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
        steps.identityEnd = static_cast<uint32_t> (same);
        steps.tailFrom = static_cast<uint32_t> (kept);
        if (! inStep.empty() && inStep.back().end >= kept && inStep.back().begin < kept && ids[inStep.back().begin] != dropped)
        {
            steps.tailFrom = inStep.back().begin;
            steps.tailShift = static_cast<uint32_t> (ids[steps.tailFrom]) - (base + steps.tailFrom);
        }
    }
    bool exact = true;
    size_t i = 0;
    for (const auto next : touchedLinks)
    {
        // The run of links none touches up to the next touched one: their
        // last output, renamed, in one pass.
        if (i < next)
            exact = carrier.keepRun (i, next, lastOutput, lastPairs, lastStart->data(), { graphIdOf.data(), firstKept, kept }, dropped,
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
