#pragma once

// The carrier of stored links onto projected graph nodes, shared by the
// carry's files; not for other components.

#include "model/ProjectedGraphCopyRenames.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedGraphTables.h"
#include "model/ProjectedLinkEndRules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Sonvale
{
namespace projectedgraph
{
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
    // Whether this carrier has met the pair (emitted or found already emitted).
    bool met (int64_t pair) const noexcept { return emitted.count (pair) != 0; }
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

    // Links that name projected repeat notes directly, by the rules every
    // carrier of them shares. True when handled.
    struct ByTimelineIds
    {
        LinkCarrier& c;
        uint32_t find (int32_t timelineId) const { return c.timelineInstance (timelineId); }
        static bool found (uint32_t handle) noexcept { return handle != noHandle; }
        bool isFree (int32_t id) const { return c.isFree (id); }
        static int32_t freeEnd (int32_t id) noexcept { return id; }
        int32_t idOf (uint32_t handle) const { return c.idOf (handle); }
        static int32_t idOf (const Resolved& r) noexcept { return r.graphId; }
        const Instance& of (uint32_t handle) const { return c.at (handle); }
        static const Instance& of (const Resolved& r) noexcept { return *r.instance; }
        template <typename A, typename B>
        bool sameClip (const A& a, const B& b) const
        {
            return projectedgraph::sameClip (of (a), of (b));
        }
        template <typename A>
        int32_t passOf (const A& a) const
        {
            return of (a).passIndex;
        }
        bool hasInstances (uint32_t handle) const { return ! c.tables.instancesOf (of (handle).sourceId).empty(); }
        template <typename F>
        void forEachPair (uint32_t a, uint32_t b, F&& f)
        {
            const auto as = c.instancesOf (of (a).sourceId, c.firstEnds);
            const auto bs = c.instancesOf (of (b).sourceId, c.secondEnds);
            for (const auto& x : as)
                for (const auto& y : bs)
                    f (x, y);
        }
        void emit (const HarmonicLink& link, int32_t slave, int32_t master) { c.emit (link, slave, master); }
    };
    bool carryProjected (const HarmonicLink& link)
    {
        ByTimelineIds view { *this };
        return carryByTimelineIds (view, link);
    }

    void carry (const HarmonicLink& link)
    {
        const int32_t s = link.slaveNoteId;
        const int32_t m = link.masterNoteId;

        if ((s < 0 || m < 0) && tables.instanceCount() != 0 && carryProjected (link))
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
} // namespace projectedgraph
} // namespace Sonvale
