#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/ReachAlongLinks.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/IdRunEnd.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

// The builder's path for projected clips added, removed or changed: clip
// notes drawn or erased, loop counts that add or drop passes.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// A kept clip note's graph id that has no note any more.
constexpr int32_t droppedId = INT32_MIN;

// The most arrivals whose storage is kept from one clip change to the next.
constexpr size_t spareArrivalsHeld = 2048;

// The entries of `table` from `from` on moved to start at `to`, the table
// ending with them at newSize (the entries before `to` stay).
template <typename T>
void moveTail (std::vector<T>& table, size_t from, size_t to, size_t newSize)
{
    if (to > from)
    {
        const auto tail = newSize - to;
        table.resize (newSize);
        std::move_backward (table.begin() + static_cast<std::ptrdiff_t> (from),
                            table.begin() + static_cast<std::ptrdiff_t> (from + tail), table.end());
    }
    else if (to < from)
    {
        std::move (table.begin() + static_cast<std::ptrdiff_t> (from), table.end(),
                   table.begin() + static_cast<std::ptrdiff_t> (to));
        table.resize (newSize);
    }
}

// The renames of kept clip-note ids lo + i -> idOf[i] as stretches of old
// ids each moved by one step or dropped (those that keep their ids left
// out); inOrder is cleared when the moved stretches do not land ascending.
std::vector<FrequencyMap::KeyRun> keyRunsOfRenames (const std::vector<int32_t>& idOf, int32_t lo, bool& inOrder)
{
    std::vector<FrequencyMap::KeyRun> keyRuns;
    int64_t landed = INT64_MIN; // the end of the last stretch's new ids
    for (size_t i = 0, n = idOf.size(); i < n;)
    {
        const auto id = lo + static_cast<int64_t> (i);
        auto j = i + 1;
        if (idOf[i] == droppedId)
        {
            while (j < n && idOf[j] == droppedId)
                ++j;
            keyRuns.push_back ({ static_cast<int32_t> (id), static_cast<int32_t> (lo + static_cast<int64_t> (j)), 0, true });
            i = j;
            continue;
        }
        const auto step = static_cast<int64_t> (idOf[i]) - id;
        // Most of a stretch by the compare modulo 2^32: up to where its ids
        // would pass INT32_MAX it is exact and no id it expects is droppedId
        // (the lowest int32).
        const auto fastEnd = static_cast<size_t> (std::min<int64_t> (static_cast<int64_t> (n),
                                                                      static_cast<int64_t> (i) + INT32_MAX - idOf[i] + 1));
        const auto base = static_cast<uint32_t> (static_cast<int64_t> (lo) + step);
        j = endOfIdRun (idOf.data(), j, fastEnd, base);
        while (j < n && idOf[j] != droppedId && static_cast<int64_t> (idOf[j]) - (lo + static_cast<int64_t> (j)) == step)
            ++j;
        inOrder = inOrder && id + step >= landed;
        landed = lo + static_cast<int64_t> (j) + step;
        if (step != 0)
            keyRuns.push_back ({ static_cast<int32_t> (id), static_cast<int32_t> (lo + static_cast<int64_t> (j)), step, false });
        i = j;
    }
    return keyRuns;
}
} // namespace

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildClipChanges (Taken& t, uint64_t generation)
{
    auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());
    const auto total = static_cast<uint32_t> (sizeOfWindows (t.windows, count));
    const auto& ch = t.clipChanges;
    const auto clipShift = static_cast<int64_t> (ch.addedEnd) - static_cast<int64_t> (ch.removedEnd);
    const auto clipNow = [&ch, clipShift] (uint32_t c) {
        return c < ch.begin ? c : static_cast<uint32_t> (static_cast<int64_t> (c) + clipShift);
    };
    const auto isClipNote = [&k] (uint32_t at) { return k.origins[at].clip != TimelineOrigin::freeOrigin; };

    // Graph ids in the new order: clip notes by rank from the first graph
    // id; a kept clip note's new id by its old one (lo up to hi). Only the
    // splices reorder; between them the kept clip notes keep their ranks
    // less those gone before and plus those come before, so their ids move
    // by one shift per stretch.
    const auto lo = k.graphBase;
    const auto hi = static_cast<int32_t> (static_cast<int64_t> (k.graphBase) + k.clipInstances);
    const auto first = t.firstGraphId;
    auto splices = splicesOf (t.windows, count, t.arrivals);
    // The clip notes at kept positions below `at`: the rank of the nearest
    // clip note (its id less lo), looked for on both sides.
    const auto clipRankAt = [&] (uint32_t at) -> int64_t {
        for (uint32_t step = 0;; ++step)
        {
            const bool inAbove = at + step < count, inBelow = step < at;
            if (! inAbove && ! inBelow)
                return 0;
            if (inAbove && isClipNote (at + step))
                return static_cast<int64_t> (k.keys[at + step].id) - lo;
            if (inBelow && isClipNote (at - step - 1))
                return static_cast<int64_t> (k.keys[at - step - 1].id) - lo + 1;
        }
    };
    // Kept from build to build, so neither is allocated (and faulted in) again.
    // Every rank is written below: the stretches between the splices with
    // their new ids, each splice's ranks dropped first and its kept ones then.
    // placedAt is written only from the first splice to the last one's end
    // (read through placedNow): the positions before stay, those after move
    // by one step.
    auto& idOf = spare.idOf;
    idOf.resize (k.clipInstances);
    auto& placedAt = spare.placedAt;
    placedAt.resize (count);
    const uint32_t placedFrom = splices.empty() ? count : splices.front().begin;
    const uint32_t placedEnd = splices.empty() ? count : splices.back().end;
    const uint32_t placedSpan = placedEnd - placedFrom;
    const auto tailMove = static_cast<uint32_t> (total - count); // modulo 2^32: a step back wraps
    const auto placedNow = [&placedAt, placedFrom, placedSpan, tailMove] (uint32_t at) {
        if (at - placedFrom < placedSpan)
            return placedAt[at];
        return at < placedFrom ? at : at + tailMove;
    };
    std::vector<uint32_t> arrivedAt, arrivalOf; // new positions of the arrivals, and which each is
    arrivedAt.reserve (t.arrivals.size());
    arrivalOf.reserve (t.arrivals.size());
    std::vector<uint32_t> reordered; // kept notes that changed place among the others
    std::vector<RenderNoteList::IdShiftRun> runs;
    const auto addRun = [&runs] (uint32_t at, int64_t shift) {
        if (! runs.empty() && runs.back().shift == shift)
            return;
        if (! runs.empty() && runs.back().begin == at)
            runs.pop_back();
        if (! runs.empty() && runs.back().shift == shift)
            return;
        runs.push_back ({ at, static_cast<int32_t> (shift) });
    };
    uint32_t clipNotes = 0;
    // The stretches of ranks between the splices: their ids follow on by one.
    std::vector<ProjectedGraphNodes::RankStretch> inStep;
    inStep.reserve (splices.size() + 1);
    // The lowest rank whose id changes (or is dropped), found stretch by
    // stretch as the ranks are given: ids below it (and from hi on) stay.
    int64_t firstMovedRank = -1;
    const auto seeMoved = [&] (int64_t from, int64_t end) {
        for (auto r = from; firstMovedRank < 0 && r < end; ++r)
            if (idOf[static_cast<size_t> (r)] != static_cast<int32_t> (lo + r))
                firstMovedRank = r;
    };
    {
        int64_t moved = 0;   // arrivals less departures so far (positions)
        int64_t ranked = 0;  // clip notes come less gone so far (ranks)
        int64_t rankEnd = 0; // the kept ranks given so far
        uint32_t keptFrom = 0;
        uint32_t highest = 0;
        bool any = false;
        const auto keepStretch = [&] (uint32_t end, int64_t endRank) {
            // Kept positions [keptFrom, end) and ranks [rankEnd, endRank) move by one step each.
            const auto newFrom = static_cast<uint32_t> (keptFrom + moved);
            for (auto at = std::max (keptFrom, placedFrom), stop = std::min (end, placedEnd); at < stop; ++at)
                placedAt[at] = static_cast<uint32_t> (at + moved);
            for (auto r = rankEnd; r < endRank; ++r)
                idOf[static_cast<size_t> (r)] = static_cast<int32_t> (first + r + ranked);
            if (endRank > rankEnd)
                inStep.push_back ({ static_cast<uint32_t> (rankEnd), static_cast<uint32_t> (endRank) });
            // One step for the whole stretch: its first rank tells.
            seeMoved (rankEnd, std::min (endRank, rankEnd + 1));
            if (end > keptFrom)
            {
                addRun (newFrom, static_cast<int64_t> (first) - lo + ranked);
                highest = std::max (highest, end - 1);
                any = true;
            }
            rankEnd = endRank;
        };
        for (const auto& splice : splices)
        {
            const auto beginRank = clipRankAt (splice.begin);
            keepStretch (splice.begin, beginRank);
            const auto newBegin = static_cast<uint32_t> (splice.begin + moved);
            auto nextRank = beginRank + ranked;
            uint32_t keptHere = 0;
            // The departures here are clip notes; their ids stay dropped.
            int64_t clipHere = 0;
            for (auto at = splice.begin; at < splice.end; ++at)
                clipHere += isClipNote (at) ? 1 : 0;
            std::fill (idOf.begin() + beginRank, idOf.begin() + beginRank + clipHere, droppedId);
            for (uint32_t i = 0; i < splice.records.size(); ++i)
            {
                const auto from = splice.records[i].from;
                const auto at = newBegin + i;
                if (from >= count)
                {
                    auto& arrival = t.arrivals[from - count];
                    arrival.note.id = static_cast<int32_t> (first + nextRank++);
                    arrivedAt.push_back (at);
                    arrivalOf.push_back (from - count);
                    addRun (at, 0);
                    continue;
                }
                ++keptHere;
                placedAt[from] = at;
                if (any && from < highest)
                    reordered.push_back (at);
                highest = std::max (highest, from);
                any = true;
                if (! isClipNote (from))
                    continue; // free notes keep their ids
                const auto newId = static_cast<int32_t> (first + nextRank++);
                idOf[static_cast<size_t> (k.keys[from].id - lo)] = newId;
                addRun (at, static_cast<int64_t> (newId) - k.keys[from].id);
            }
            seeMoved (beginRank, beginRank + clipHere);
            const auto departedHere = static_cast<int64_t> (splice.end - splice.begin) - keptHere;
            const auto arrivedHere = static_cast<int64_t> (splice.records.size()) - keptHere;
            rankEnd = beginRank + clipHere;
            ranked += arrivedHere - departedHere;
            moved += static_cast<int64_t> (splice.records.size()) - (splice.end - splice.begin);
            keptFrom = splice.end;
        }
        keepStretch (count, k.clipInstances);
        clipNotes = static_cast<uint32_t> (static_cast<int64_t> (k.clipInstances) + ranked);
    }
    // The departed positions, within the splices, have no place now.
    for (const auto at : t.departed)
        placedAt[at] = none;
    const auto renamed = [lo, hi, &idOf] (int32_t id) { return id >= lo && id < hi ? idOf[static_cast<size_t> (id - lo)] : id; };
    const auto newIdAt = [&] (uint32_t from) { return isClipNote (from) ? renamed (k.keys[from].id) : k.keys[from].id; };
    // The first kept clip-note id that changes: ids below it (and from hi
    // on) keep theirs.
    const auto movedFrom = firstMovedRank >= 0 ? static_cast<int32_t> (lo + firstMovedRank) : hi;

    k.adjacency = {}; // positions moved
    // The groups the departures stood in answer again (or go).
    GroupsToResolve groups;
    groups.reserveForNotes (t.departed.size() + t.arrivals.size());
    for (const auto at : t.departed)
        groups.addNote (k.keys[at]);

    // Each kept instance of a note a changed clip keeps after the notes it
    // changed (old position), with the step of its note's index.
    const auto forKeptClipNotesAfterChanges = [&] (auto&& each) {
        for (size_t i = 0; i < t.sharedClipNotes.size(); ++i)
        {
            const auto c = ch.begin + static_cast<uint32_t> (i);
            const auto back = t.sharedClipNotes[i].back;
            const auto oldNotes = k.inputs.clipNoteCount (c);
            const auto noteShift = static_cast<int64_t> (t.clipCopiesNow.notesOf (i)) - static_cast<int64_t> (oldNotes);
            if (back == 0 || noteShift == 0)
                continue;
            const auto flat = k.clipBase[c] + static_cast<uint32_t> (oldNotes) - back;
            for (auto e = k.instanceStart[flat]; e < k.instanceStart[flat + back]; ++e)
                if (const auto at = k.instances[e].first; placedNow (at) != none) // not departed
                    each (at, noteShift);
        }
    };
    // The kept per-note tables in the new order, into the spare ones (the
    // kept ones are read beside this): the spare ones share the kept ones'
    // chunks; from the first splice's begin to the last one's end the entries
    // are made again, before and after the kept entries stay, their clip
    // notes' ids moved by the stretch's shift (only the chunks written are
    // copied). The keys and the other two tables are separate walks
    // (keysHere, restHere: std::bool_constant), so two tasks can share the work.
    const auto keepTablesInNewOrder = [&] (auto keysHere, auto restHere) {
        constexpr bool doKeys = decltype (keysHere)::value;
        constexpr bool doRest = decltype (restHere)::value;
        const uint32_t firstMoved = splices.empty() ? count : splices.front().begin;
        const uint32_t lastEnd = splices.empty() ? count : splices.back().end;
        auto& keys = spare.keys;
        auto& origins = spare.origins;
        auto& starts = spare.starts;
        if constexpr (doKeys)
            keys = k.keys;
        if constexpr (doRest)
        {
            origins = k.origins;
            starts = k.starts;
        }
        const auto mid = total - firstMoved - (count - lastEnd);
        std::vector<Kept::NoteKeys> midKeys;
        std::vector<TimelineOrigin> midOrigins;
        std::vector<float> midStarts;
        if constexpr (doKeys)
            midKeys.reserve (mid);
        if constexpr (doRest)
        {
            midOrigins.reserve (mid);
            midStarts.reserve (mid);
        }
        const auto keepOne = [&] (uint32_t from) {
            if constexpr (doKeys)
            {
                const auto& key = k.keys[from];
                midKeys.push_back ({ newIdAt (from), key.timelineId, key.sourceKey });
            }
            if constexpr (doRest)
            {
                auto origin = k.origins[from];
                if (origin.clip != TimelineOrigin::freeOrigin)
                    origin.clip = clipNow (origin.clip);
                midOrigins.push_back (origin);
                midStarts.push_back (k.starts[from]);
            }
        };
        // A stretch that keeps its positions until the splices are put in.
        const auto shiftStretch = [&] (uint32_t begin, uint32_t end, int64_t idShift) {
            if constexpr (doRest)
                if (clipShift != 0)
                    origins.writeRange (begin, end, [&] (TimelineOrigin* piece, size_t n, size_t) {
                        for (size_t i = 0; i < n; ++i)
                            if (piece[i].clip != TimelineOrigin::freeOrigin)
                                piece[i].clip = clipNow (piece[i].clip);
                    });
            // The kept clip notes are the kept ids from lo up to hi (each
            // free note's lies below), so the ids alone tell them.
            if constexpr (doKeys)
                if (idShift != 0)
                    keys.writeRange (begin, end, [&] (Kept::NoteKeys* piece, size_t n, size_t) {
                        const auto width = static_cast<uint32_t> (hi) - static_cast<uint32_t> (lo);
                        const auto step = static_cast<uint32_t> (idShift); // modulo 2^32, as the id's cast
                        for (size_t i = 0; i < n; ++i)
                        {
                            const auto id = static_cast<uint32_t> (piece[i].id);
                            piece[i].id = static_cast<int32_t> (id + (id - static_cast<uint32_t> (lo) < width ? step : 0u));
                        }
                    });
        };
        const auto headShift = static_cast<int64_t> (first) - lo;
        const auto tailShift = headShift + static_cast<int64_t> (clipNotes) - k.clipInstances;
        shiftStretch (0, firstMoved, headShift);
        shiftStretch (lastEnd, count, tailShift);
        uint32_t from = firstMoved;
        for (const auto& splice : splices)
        {
            for (; from < splice.begin; ++from)
                keepOne (from);
            for (const auto& piece : splice.records)
            {
                if (piece.note == nullptr)
                {
                    keepOne (piece.from);
                    continue;
                }
                const auto& arrival = t.arrivals[piece.from - count];
                if constexpr (doKeys)
                    midKeys.push_back ({ arrival.note.id, arrival.timelineId, arrival.sourceKey });
                if constexpr (doRest)
                {
                    midOrigins.push_back (arrival.origin);
                    midStarts.push_back (arrival.note.startBeat);
                }
            }
            from = splice.end;
        }
        if constexpr (doKeys)
            keys.replace (firstMoved, lastEnd, midKeys);
        if constexpr (doRest)
        {
            origins.replace (firstMoved, lastEnd, midOrigins);
            starts.replace (firstMoved, lastEnd, midStarts);
        }
        // The notes a changed clip keeps after those it changed stand
        // further along (or back) in its notes now.
        if constexpr (doRest)
            forKeptClipNotesAfterChanges ([&] (uint32_t position, int64_t noteShift) {
                auto& origin = origins.writable (placedNow (position));
                origin.note = static_cast<uint32_t> (origin.note + noteShift);
            });
    };
    // Where each clip note's instances landed, as a full build finds it: the
    // clips before the changed ones and after them keep their entries (moved
    // in place, at their new positions), the changed ones' are made anew;
    // the per-clip tables from the first changed clip on.
    const auto keepInstancesInNewOrder = [&] {
        const auto oldFlatEnd = static_cast<uint32_t> (k.instanceStart.size() - 1);
        const auto flatBegin = ch.begin < k.clipBase.size() ? k.clipBase[ch.begin] : oldFlatEnd;
        const auto oldFlatLast = ch.removedEnd < k.clipBase.size() ? k.clipBase[ch.removedEnd] : oldFlatEnd;
        // The notes the changed clips keep (old flat index, new one, how
        // many entries stay) and those entries at their new positions, read
        // before the tables move. With other passes some of a kept note's
        // instances may leave and others come.
        struct KeptNote
        {
            uint32_t was, now, entries;
        };
        std::vector<KeptNote> keptNotes;
        std::vector<std::pair<uint32_t, uint32_t>> keptInstances;
        bool keptNotesMix = false;
        if (! t.sharedClipNotes.empty())
        {
            uint32_t newFlat = flatBegin;
            for (const auto& s : t.sharedClipNotes)
                keptNotesMix = keptNotesMix || (! s.passesAsKept && s.front + s.back > 0);
            const auto keep = [&] (uint32_t was, uint32_t now) {
                uint32_t entries = 0;
                for (auto e = k.instanceStart[was]; e < k.instanceStart[was + 1]; ++e)
                    if (const auto to = placedNow (k.instances[e].first); to != none)
                    {
                        keptInstances.emplace_back (to, k.instances[e].second);
                        ++entries;
                    }
                keptNotes.push_back ({ was, now, entries });
            };
            for (size_t i = 0; i < t.sharedClipNotes.size(); ++i)
            {
                const auto c = ch.begin + static_cast<uint32_t> (i);
                const auto [front, back, passesAsKept] = t.sharedClipNotes[i];
                const auto oldFlat = k.clipBase[c];
                const auto oldNotes = static_cast<uint32_t> (k.inputs.clipNoteCount (c));
                const auto newNotes = static_cast<uint32_t> (t.clipCopiesNow.notesOf (i));
                for (uint32_t n = 0; n < front; ++n)
                    keep (oldFlat + n, newFlat + n);
                for (uint32_t n = 0; n < back; ++n)
                    keep (oldFlat + oldNotes - back + n, newFlat + newNotes - back + n);
                newFlat += newNotes;
            }
        }
        k.inputs.takeClipCopies (ch, std::move (t.clipCopiesNow));
        uint32_t flatCount = flatBegin;
        k.clipBase.resize (k.inputs.clipCount());
        for (size_t c = ch.begin; c < k.clipBase.size(); ++c)
        {
            k.clipBase[c] = flatCount;
            flatCount += static_cast<uint32_t> (k.inputs.clipNoteCount (c));
        }
        const auto newFlatLast = ch.addedEnd < k.clipBase.size() ? k.clipBase[ch.addedEnd] : flatCount;
        // The changed clips' entries, counted by clip note, in position order.
        std::vector<uint32_t> counts (newFlatLast - flatBegin + 1, 0);
        for (const auto& note : keptNotes)
            counts[note.now - flatBegin + 1] += note.entries;
        for (const auto a : arrivalOf)
        {
            const auto& o = t.arrivals[a].origin;
            ++counts[k.clipBase[o.clip] + o.note - flatBegin + 1];
        }
        for (size_t i = 1; i < counts.size(); ++i)
            counts[i] += counts[i - 1];
        std::vector<uint32_t> cursor (counts.begin(), counts.end() - 1);
        const auto keptBefore = k.instanceStart[flatBegin];
        const auto oldLastAt = k.instanceStart[oldFlatLast];
        const auto keptAfter = static_cast<uint32_t> (k.instances.size()) - oldLastAt;
        const auto madeEnd = keptBefore + counts.back();
        // instanceStart: the part before stays, the changed clips' anew, the part after moved.
        moveTail (k.instanceStart, oldFlatLast, newFlatLast, flatCount + 1);
        if (const auto instanceDelta = static_cast<int64_t> (madeEnd) - oldLastAt; instanceDelta != 0)
            for (size_t i = newFlatLast; i < k.instanceStart.size(); ++i)
                k.instanceStart[i] = static_cast<uint32_t> (k.instanceStart[i] + instanceDelta);
        for (size_t i = 0; i + 1 < counts.size(); ++i)
            k.instanceStart[flatBegin + i] = keptBefore + counts[i];
        // instances: the same, positions moved.
        moveTail (k.instances, oldLastAt, madeEnd, madeEnd + keptAfter);
        for (uint32_t i = 0; i < keptBefore; ++i)
            k.instances[i].first = placedNow (k.instances[i].first);
        for (size_t i = madeEnd; i < k.instances.size(); ++i)
            k.instances[i].first = placedNow (k.instances[i].first);
        {
            // A kept note's entries in their order (its instances keep theirs).
            size_t e = 0;
            for (const auto& note : keptNotes)
            {
                auto& to = cursor[note.now - flatBegin];
                for (const auto end = e + note.entries; e < end; ++e)
                    k.instances[keptBefore + to++] = keptInstances[e];
            }
        }
        for (size_t i = 0; i < arrivalOf.size(); ++i)
        {
            const auto& o = t.arrivals[arrivalOf[i]].origin;
            k.instances[keptBefore + cursor[k.clipBase[o.clip] + o.note - flatBegin]++] = { arrivedAt[i], o.pass };
        }
        // A kept note's entries with arrivals among them: in position order.
        if (keptNotesMix)
            for (const auto& note : keptNotes)
            {
                const auto from = k.instances.begin() + static_cast<std::ptrdiff_t> (k.instanceStart[note.now]);
                const auto to = k.instances.begin() + static_cast<std::ptrdiff_t> (k.instanceStart[note.now + 1]);
                if (! std::is_sorted (from, to))
                    std::sort (from, to);
            }
    };

    // Beside one another, each writing only its own: the records in the new
    // order under the new ids; the groups; the frequencies under the new ids
    // without the notes gone; the new nodes (with today's ids, so nothing is
    // renamed through them any more) with the links carried onto them; the
    // indexes; the kept per-note tables; the kept links and instances.
    auto projected = std::make_shared<ProjectedNotes>();
    IdGroups noteGroups;
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    ProjectedGraphNodes::SharedLinks links;
    // The kept graph links under the new ids, written beside the kept list
    // (the last snapshot holds that) into storage kept for the next edit:
    // renamed in place while it still equals the kept list (the last clip
    // edit left it so), else copied from it first.
    auto& keptLinksRenamed = spare.renamedLinks;
    const auto keptLinkCount = k.links.size();
    const auto& keptList = k.links.shared();
    const bool spareMirrorsKept = keptList != nullptr && keptLinksRenamed.size() == keptLinkCount
                                  && ! spare.renamedLinksOf.owner_before (keptList) && ! keptList.owner_before (spare.renamedLinksOf);
    spare.renamedLinksOf.reset();
    FrequencyMap frequencies;
    const bool atOnce = total >= 16384;
    auto indexes = std::make_shared<NoteIndexes>();
    // Which task each chunk runs. Workers take the chunks from 1 on in turn,
    // so the longest tasks go first (nodes and carry, records and indexes,
    // groups). The caller's chunk 0 is the short key table: on a loaded
    // machine the wakes it makes can hold it back the longest.
    static constexpr size_t taskOf[6] = { 4, 3, 0, 1, 5, 2 };
    runChunks (atOnce ? 6 : 1, [&] (size_t chunk) {
        const size_t task = atOnce ? taskOf[chunk] : 0;
        if (task == 0)
        {
            projected->notes = k.projected->notes.withSplicedAndShifted (splices, runs);
            // The indexes, from the records in the new order, beside the other tasks.
            const auto& notes = projected->notes.records();
            // Patched from the windows where the kept form allows, else built.
            if (! patchIndexesInWindows (*indexes, *k.projected->indexes, before, notes, t.windows, t.firstGraphId, clipNotes))
            {
                std::vector<uint32_t> placedAll (count);
                for (uint32_t at = 0; at < count; ++at)
                    placedAll[at] = placedNow (at);
                indexes->noteIndex = NoteIndexMap::of (notes, t.firstGraphId, clipNotes);
                indexes->notesByStart = NoteStartOrder::ofPositions (
                    indexes->noteIndex.places(), mergedStartOrder (notes, k.projected->indexes->notesByStart, placedAll, arrivedAt), notes);
            }
        }
        if (task == 1 || ! atOnce)
        {
            // Each arrival joins its source's group and, with an id of its
            // own, its own; in timeline order, so each list stays ascending.
            std::vector<std::pair<int32_t, int32_t>> joining;
            joining.reserve (t.arrivals.size() * 2);
            for (const auto a : arrivalOf)
            {
                const auto& arrival = t.arrivals[a];
                joining.emplace_back (arrival.sourceKey, arrival.note.id);
                if (arrival.timelineId != arrival.sourceKey)
                    joining.emplace_back (arrival.timelineId, arrival.note.id);
            }
            // A page holding no id in [movedFrom, hi) stays shared after a
            // compare per id; one whose ids all move by one step takes the
            // step into its shift, its ids shared.
            // The ranks between the splices run on in step: only the splices' are read.
            const auto stretches = IdGroups::stretchesOfRenames (idOf.data(), idOf.size(), lo, droppedId, inStep);
            noteGroups = k.projected->indexes->noteGroups.renamedByStretches (movedFrom, hi, stretches, renamed, droppedId, joining);
        }
        if (task == 2 || ! atOnce)
        {
            // The renames as stretches of old ids, each moved by one step
            // (or gone): the chunks no stretch leaves or reaches stay
            // shared, the rest are copied a stretch at a time. The kept
            // clip notes keep their order, so the stretches land in order;
            // should they not, every id from the first moved one is
            // renamed on its own.
            bool inOrder = true;
            const auto keyRuns = keyRunsOfRenames (idOf, lo, inOrder);
            const auto through = static_cast<int32_t> (static_cast<int64_t> (first) + static_cast<int64_t> (clipNotes) - 1);
            const auto most = 4 * k.frequencies.size() + 4096;
            if (inOrder)
            {
                // The window moves when the clip notes' ids leave its reach
                // (the first graph id jumped): held as outliers they would
                // each cost a hashed insert here and a hashed lookup after.
                bool windowMoved = false;
                const auto [windowBase, windowSlots] = k.frequencies.windowForBlock (first, through, clipNotes, most, windowMoved);
                frequencies = k.frequencies.withKeyRunsMoved (keyRuns, windowBase, windowSlots);
            }
            else
            {
                // Ids below movedFrom keep their slots (and chunks); the
                // rest are written once in a pass.
                frequencies = k.frequencies.renamedFrom (movedFrom, renamed, droppedId, through, most);
            }
        }
        if (task == 3 || ! atOnce)
        {
            std::vector<ProjectedGraphNodes::ClipInstance> instances;
            instances.reserve (t.arrivals.size());
            for (const auto a : arrivalOf)
            {
                const auto& arrival = t.arrivals[a];
                const auto& note = arrival.note;
                instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), arrival.sourceKey,
                                       note.id, arrival.timelineId });
            }
            // The kept nodes' first clip-note id, when their clip notes are
            // today's in the same order: free notes drawn or erased with the
            // next id since only moved every id by graphShift.
            int64_t nodesFirst = INT64_MIN;
            if (k.currentOfOriginal.empty() && k.graphShift == 0)
                nodesFirst = lo;
            else if (k.currentOfOriginal.size() == k.clipInstances)
            {
                bool inStep = true;
                for (uint32_t i = 0; i < k.clipInstances && inStep; ++i)
                    inStep = k.currentOfOriginal[i] == static_cast<int64_t> (lo) + i;
                if (inStep)
                    nodesFirst = static_cast<int64_t> (lo) - k.graphShift;
            }
            if (nodesFirst >= INT32_MIN && nodesFirst <= INT32_MAX)
                nodes = ProjectedGraphNodes::withClipInstancesRenamed (k.nodes, static_cast<int32_t> (nodesFirst), idOf, droppedId,
                                                                       instances, clipNotes, t.largestNoteId, first, inStep);
            const bool nodesRenamed = nodes != nullptr;
            if (nodes == nullptr)
            {
                // Nodes patched since their build: every clip note's instance anew.
                const auto order = orderOfWindows (t.windows, count);
                instances.clear();
                instances.reserve (clipNotes);
                for (uint32_t at = 0; at < total; ++at)
                {
                    const auto from = order[at];
                    if (from >= count)
                    {
                        const auto& arrival = t.arrivals[from - count];
                        const auto& note = arrival.note;
                        instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0),
                                               arrival.sourceKey, note.id, arrival.timelineId });
                    }
                    else if (isClipNote (from))
                    {
                        const auto& record = before[from];
                        const auto& key = k.keys[from];
                        instances.push_back ({ record.trackId, record.fromClipId, std::max (record.fromClipRepeatIndex, 0),
                                               key.sourceKey, renamed (key.id), key.timelineId });
                    }
                }
                nodes = ProjectedGraphNodes::withClipInstances (k.nodes, instances, t.largestNoteId, first);
            }
            // The links no arrival or departure touches keep their last
            // output, renamed; the rest are carried again.
            links = nodesRenamed ? ProjectedGraphNodes::carryRenamed (nodes, k.nodes, t.links, static_cast<int32_t> (nodesFirst), idOf,
                                                                      droppedId, instances, keptLinkCount, k.carriedLinks, inStep)
                                 : ProjectedGraphNodes::carryKeeping (nodes, t.links, keptLinkCount, k.carriedLinks);
        }
        if (! atOnce)
            keepTablesInNewOrder (std::true_type {}, std::true_type {});
        else if (task == 4)
            keepTablesInNewOrder (std::true_type {}, std::false_type {});
        if (task == 5 || ! atOnce)
        {
            // The kept origins and starts beside the keys (no more tasks: a
            // loaded machine makes every extra one a chance to wait).
            if (atOnce)
                keepTablesInNewOrder (std::false_type {}, std::true_type {});
            // The kept links and their ends under the new ids stand for the
            // last build's: the links to solve again are those that differ
            // from them.
            if (k.linkEnds.size() == keptLinkCount)
                for (auto& [slave, master] : k.linkEnds)
                {
                    slave = slave != none ? placedNow (slave) : none;
                    master = master != none ? placedNow (master) : none;
                }
            else
                k.linkEnds.clear();
            // The free notes stay; only their places move (no free note
            // departs). Among more free notes than the stretch the edit
            // placed, held as the positions' move rather than written into each.
            if (const auto freeCount = k.inputs.freeNoteCount(); placedSpan < freeCount)
                k.inputs.moveFreePositions (placedFrom, placedEnd, placedAt.data(), static_cast<int64_t> (total) - count);
            else
                for (size_t i = 0; i < freeCount; ++i)
                    k.inputs.setFreePosition (i, placedNow (k.inputs.freePosition (i)));
            keepInstancesInNewOrder();
        }
    });
    // The kept per-note tables in the new order, made beside the renames.
    std::swap (k.keys, spare.keys);
    std::swap (k.origins, spare.origins);
    std::swap (k.starts, spare.starts);
    // The old tables let go, so the kept ones hold their chunks alone.
    spare.keys.clear();
    spare.origins.clear();
    spare.starts.clear();
    const auto& notes = projected->notes.records();

    indexes->noteGroups = std::move (noteGroups);
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);
    k.nodes = std::move (nodes);
    k.currentOfOriginal.clear();
    k.originalOfCurrent.clear();
    k.graphBase = first;
    k.graphShift = 0;
    k.clipInstances = clipNotes;
    auto s = std::make_unique<FrequencySnapshot> (projected);
    s->links = SharedLinkList (std::move (links));

    // Solve the arrivals, the kept notes that changed place among the
    // others, and the linked groups of the links that changed.
    std::vector<uint32_t> seeds (arrivedAt.begin(), arrivedAt.end());
    seeds.insert (seeds.end(), reordered.begin(), reordered.end());
    // Every position moved, so the kept neighbour table is gone: walked
    // along the links instead, and only the links between the notes reached
    // go to the solve (the others name a note it does not see). The table
    // is made by the next edit that reads it. A walk makes the kept links
    // and their ends the new ones where they differ.
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    std::vector<uint32_t> reachedAt;
    std::vector<HarmonicLink> joining;
    // After a carry that renamed the kept output, only the links it carried
    // again differ; else the kept links renamed are compared with the new.
    const auto byNote = linksByNoteOf (spare.walk, k.carriedLinks, s->links, k.keys);
    bool walked = byNote && carriedAgainFrom (k.carriedLinks, k.links)
                  && reachAfterRenamedCarry (*s, k.carriedLinks.carriedAgain, k.linkEnds, seeds, reachedAt, joining, spare.walk, *byNote);
    bool keptLinksWalked = false;
    if (! walked)
    {
        if (! spareMirrorsKept)
            keptLinksRenamed.assign (k.links.begin(), k.links.end());
        for (auto& link : keptLinksRenamed)
        {
            link.slaveNoteId = renamed (link.slaveNoteId);
            link.masterNoteId = renamed (link.masterNoteId);
        }
        walked = keptLinksWalked = reachAlongKeptLinks (*s, keptLinksRenamed, k.linkEnds, seeds, reachedAt, joining, spare.walk, 6,
                                                        byNote ? &*byNote : nullptr);
    }
    if (! walked)
    {
        k.links = keptLinksRenamed; // what notesToSolve reads as the links before
        reachedAt = notesToSolve (*s, linkEnds, seeds, adjacency);
    }
    const auto solved = solveProjectedNotes (recordsAt (notes, reachedAt), walked ? joining : s->links.vector());

    k.frequencies = std::move (frequencies);
    s->frequencies = k.frequencies;
    for (const auto at : seeds)
        groups.addNote (k.keys[at]);
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, reachedAt, groups, [] (int32_t, float) {});
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    k.largestTimelineId = t.largestNoteId;
    k.largestOf = projected;
    if (t.topTimelineIdsLeftKnown)
    {
        std::vector<int32_t> come;
        come.reserve (t.arrivals.size());
        for (const auto& arrival : t.arrivals)
            come.push_back (arrival.timelineId);
        k.topTimelineIds = std::move (t.topTimelineIdsLeft);
        k.topTimelineIds.add (come);
        k.topTimelineIdsOf = projected;
    }
    else
        k.topTimelineIdsOf.reset();
    k.links = s->links;
    // A walk of the kept links left the renamed ones equal to the new ones.
    if (keptLinksWalked)
        spare.renamedLinksOf = k.links.shared();
    k.keepStoredLinks (std::move (t.links));
    if (! walked)
        k.linkEnds = std::move (linkEnds);
    k.adjacency = std::move (adjacency);
    // The kept answers were the snapshot's before the writes above, and
    // keepReachedAnswers and keepGroupAnswers would make the same writes to
    // them: so they are the snapshot's, shared.
    k.frequencies = s->frequencies;
    k.groupFrequencies = s->groupFrequencies;
    // The arrivals' storage stays for the next take, unless an edit of many
    // notes made it large (then it is let go as before, not held).
    if (t.arrivals.capacity() <= spareArrivalsHeld)
    {
        spare.arrivals = std::move (t.arrivals);
        spare.arrivals.clear();
    }
    reusedLast = true;
    return s;
}
} // namespace Sonvale::harmony
