#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <utility>

// The builder's paths for notes that moved, came or went.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The projection's: starts this close are ordered by id.
constexpr float timelineStartTolerance = 0.0001f;
} // namespace

std::vector<HarmonicLink> RenderSnapshotBuilder::carry (const std::vector<HarmonicLink>& links) const
{
    auto result = kept->nodes->carry (links, kept->links.size());
    const auto& current = kept->currentOfOriginal;
    if (! current.empty())
    {
        const auto base = static_cast<int64_t> (kept->graphBase) - kept->graphShift; // the kept nodes' first
        const auto rename = [&] (int32_t& id) {
            const auto offset = static_cast<int64_t> (id) - base;
            if (offset >= 0 && offset < static_cast<int64_t> (current.size()))
                id = current[static_cast<size_t> (offset)];
        };
        for (auto& link : result)
        {
            rename (link.slaveNoteId);
            rename (link.masterNoteId);
        }
    }
    return result;
}

// Moved notes: every timeline note stays (the same free notes and clip-note
// instances), so the new order is the kept one with the moved notes taken
// out and sorted back in; a clip note's graph id follows its rank among
// clip notes. A note group keeps its members, so it is the same while its
// members keep their order (checked); then the kept nodes still carry the
// links, under renamed ids.
bool RenderSnapshotBuilder::takeMoves (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                       const TimelineInputs::Moves& moves)
{
    const auto& k = *kept;
    if (! k.movable || ! sameLinks (taken.links, k.storedLinks))
        return false;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    if (moves.empty() || indexes.noteIndex.size() != records.size())
        return false;
    auto& departed = taken.departed;
    auto& arrivals = taken.arrivals;
    for (const auto i : moves.freeNotes)
    {
        departed.push_back (k.inputs.freePosition (i));
        arrivals.push_back ({ freeNotes[i], freeNotes[i].id, freeNotes[i].id, { TimelineOrigin::freeOrigin, i, 0 } });
    }
    const auto clips = TimelineInputs::projectedClips (tracks);
    std::vector<uint32_t> passesBefore, passesNow;
    for (const auto c : moves.clips)
    {
        const auto& clip = *clips[c];
        const auto passes = getClipLoopPasses (clip);
        for (uint32_t n = 0; n < clip.notes.size(); ++n)
        {
            const auto flat = k.clipBase[c] + n;
            passesBefore.clear();
            passesNow.clear();
            for (auto i = k.instanceStart[flat]; i < k.instanceStart[flat + 1]; ++i)
            {
                departed.push_back (k.instances[i].first);
                passesBefore.push_back (k.instances[i].second);
            }
            for (uint32_t pass = 0; pass < passes.size(); ++pass)
            {
                ClipLoopPassNoteRange range;
                if (! clipNoteRangeInPass (clip, passes[pass], clip.notes[n].startBeat, clip.notes[n].lengthBeats, range))
                    continue;
                auto note = makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[n], passes[pass], range);
                const auto id = note.id;
                const auto source = note.sourceNoteId < 0 ? id : note.sourceNoteId;
                passesNow.push_back (pass);
                arrivals.push_back ({ std::move (note), id, source, { c, n, pass } });
            }
            std::sort (passesBefore.begin(), passesBefore.end());
            if (passesBefore != passesNow) // a pass gained or lost the note
                return false;
        }
        taken.movedClips.emplace_back (c, clip);
    }

    // The new order, as the projection sorts it.
    const auto count = static_cast<uint32_t> (records.size());
    std::vector<uint8_t> gone (count, 0);
    IdHashMap<int32_t, uint32_t> departedAt;
    departedAt.reserve (departed.size());
    for (const auto at : departed)
    {
        if (at >= count || gone[at] != 0)
            return false;
        gone[at] = 1;
        departedAt.try_emplace (k.keys[at].timelineId, at);
    }
    if (arrivals.size() != departed.size())
        return false;
    for (const auto& arrival : arrivals)
        if (! std::isfinite (arrival.note.startBeat))
            return false;
    const auto order = mergedOrder (gone);
    if (order.size() != count)
        return false;

    // Where each kept note went, and the graph ids in the new order.
    std::vector<uint32_t> placedAt (count, none);
    auto& places = taken.places;
    int64_t rank = 0;
    for (uint32_t at = 0; at < count; ++at)
    {
        const auto from = order[at];
        uint32_t before = from;
        bool clipNote = false;
        if (from >= count)
        {
            const auto it = departedAt.find (arrivals[from - count].timelineId);
            if (it == departedAt.end())
                return false;
            before = it->second;
            clipNote = arrivals[from - count].origin.clip != TimelineOrigin::freeOrigin;
        }
        else
            clipNote = k.origins[from].clip != TimelineOrigin::freeOrigin;
        placedAt[before] = at;
        const auto oldId = k.keys[before].id;
        const auto newId = clipNote ? static_cast<int32_t> (k.graphBase + rank++) : oldId;
        if (from >= count || from != at || newId != oldId)
            places.push_back ({ at, from, oldId, newId });
    }
    for (auto& place : places)
        if (place.from >= count)
            arrivals[place.from - count].note.id = place.newId;

    // Every note group touched keeps its members' order.
    IdHashSet<int32_t> seen;
    for (const auto& place : places)
    {
        const auto before = place.from < count ? place.from : departedAt.find (arrivals[place.from - count].timelineId)->second;
        for (const auto key : { k.keys[before].sourceKey, k.keys[before].timelineId })
        {
            if (! seen.try_emplace (key).second)
                continue;
            const auto group = indexes.noteGroups.find (key);
            if (group == indexes.noteGroups.end())
                continue;
            std::vector<int32_t> ids;
            ids.reserve (group->second.size());
            uint32_t last = 0;
            for (size_t i = 0; i < group->second.size(); ++i)
            {
                const auto it = indexes.noteIndex.find (group->second[i]);
                if (it == indexes.noteIndex.end())
                    return false;
                const auto now = placedAt[it->second];
                if (now == none || (i > 0 && now <= last))
                    return false;
                last = now;
                ids.push_back (now); // a position for now
            }
            taken.groups.emplace_back (key, std::move (ids));
        }
    }
    // Positions to ids, now that every place is known.
    if (! taken.groups.empty())
    {
        IdHashMap<uint32_t, int32_t> placedId;
        placedId.reserve (places.size());
        for (const auto& place : places)
            placedId.try_emplace (place.at, place.newId);
        for (auto& [key, ids] : taken.groups)
            for (auto& id : ids)
            {
                const auto at = static_cast<uint32_t> (id);
                const auto it = placedId.find (at);
                id = it != placedId.end() ? it->second : records[at].id;
            }
    }
    return true;
}

// The timeline order after taking out the kept notes marked gone and putting
// the arrivals in, as the projection sorts it (by start, starts within the
// tolerance by timeline id): kept positions (< count) and arrivals (count +
// index). Starts further apart than the tolerance keep start order and end
// a run, so a stretch of the kept order that no departure or arrival comes
// near stays as it is, and only the others are sorted again.
std::vector<uint32_t> RenderSnapshotBuilder::mergedOrder (const std::vector<uint8_t>& gone) const
{
    const auto& starts = kept->starts;
    const auto& keys = kept->keys;
    const auto& arrivals = taken.arrivals;
    const auto count = static_cast<uint32_t> (starts.size());
    // Within a run every start lies within the tolerance of its first, so
    // neighbours this far apart have everything before them at least two
    // tolerances below everything after.
    constexpr double reach = 4.0 * static_cast<double> (timelineStartTolerance);
    const auto startAt = [&starts] (uint32_t at) { return static_cast<double> (starts[at]); };

    std::vector<uint32_t> byStart (arrivals.size());
    for (uint32_t a = 0; a < byStart.size(); ++a)
        byStart[a] = a;
    std::sort (byStart.begin(), byStart.end(), [&arrivals] (uint32_t x, uint32_t y) {
        return arrivals[x].note.startBeat < arrivals[y].note.startBeat;
    });

    struct Group
    {
        uint32_t begin = 0, end = 0; // kept positions
        size_t firstArrival = 0, arrivalEnd = 0; // in byStart
        double hi = 0.0;
        bool dirty = false;
        bool open = false;
    } group;
    std::vector<uint32_t> result;
    result.reserve (count);
    std::vector<ToleranceSortKey> window;
    const auto flush = [&] {
        if (! group.open)
            return;
        if (! group.dirty && group.firstArrival == group.arrivalEnd)
        {
            // Most of the order: one stretch written at once (room reserved).
            const auto from = result.size();
            result.resize (from + (group.end - group.begin));
            std::iota (result.begin() + static_cast<std::ptrdiff_t> (from), result.end(), group.begin);
        }
        else
        {
            window.clear();
            for (auto at = group.begin; at < group.end; ++at)
                if (gone[at] == 0)
                    window.push_back ({ starts[at], keys[at].timelineId, at });
            for (auto i = group.firstArrival; i < group.arrivalEnd; ++i)
                window.push_back ({ arrivals[byStart[i]].note.startBeat, arrivals[byStart[i]].timelineId, count + byStart[i] });
            sortKeysByStartWithinTolerance (window, timelineStartTolerance);
            for (const auto& key : window)
                result.push_back (key.index);
        }
        group = {};
    };
    uint32_t at = 0;
    size_t a = 0;
    while (at < count || a < byStart.size())
    {
        // The next stretch of kept positions, or the next arrival, by lowest start.
        double lo = 0.0, hi = 0.0;
        uint32_t end = at;
        bool dirty = false;
        if (at < count)
        {
            lo = hi = startAt (at);
            dirty = gone[at] != 0;
            for (end = at + 1; end < count && startAt (end) - startAt (end - 1) <= reach; ++end)
            {
                lo = std::min (lo, startAt (end));
                hi = std::max (hi, startAt (end));
                dirty = dirty || gone[end] != 0;
            }
        }
        const bool takeArrival = a < byStart.size()
                                 && (at >= count || static_cast<double> (arrivals[byStart[a]].note.startBeat) < lo);
        if (takeArrival)
        {
            lo = hi = static_cast<double> (arrivals[byStart[a]].note.startBeat);
            end = at;
        }
        if (group.open && lo - group.hi > reach)
            flush();
        if (! group.open)
        {
            group.open = true;
            group.begin = group.end = at;
            group.firstArrival = group.arrivalEnd = a;
            group.hi = hi;
        }
        group.hi = std::max (group.hi, hi);
        if (takeArrival)
        {
            group.arrivalEnd = ++a;
            group.dirty = true;
        }
        else
        {
            group.end = end;
            group.dirty = group.dirty || dirty;
            at = end;
        }
    }
    flush();
    return result;
}

namespace
{
// The stretches where the new order (kept positions below count, arrivals
// from count up) differs from the kept one: each the kept positions
// [begin, end) it replaces (those gone among them: departed, ascending)
// and what stands there now, in order.
template <typename Arrivals>
std::vector<RenderNoteList::Splice> splicesOf (const std::vector<uint32_t>& order, uint32_t count,
                                              const std::vector<uint32_t>& departed, const Arrivals& arrivals)
{
    const auto isGone = [&departed] (uint32_t at) { return std::binary_search (departed.begin(), departed.end(), at); };
    std::vector<RenderNoteList::Splice> splices;
    uint32_t old = 0; // the next kept position in the kept order
    size_t at = 0;
    const auto total = order.size();
    while (at < total || old < count)
    {
        // Arrivals are numbered from count on: only a kept position below it matches.
        if (at < total && old < count && order[at] == old)
        {
            ++old;
            ++at;
            continue;
        }
        // A stretch: it ends where every kept position in [begin, end) that
        // stays has come, and the next entry is end itself.
        RenderNoteList::Splice splice;
        splice.begin = splice.end = old;
        uint32_t came = 0, toCome = 0;
        const auto reach = [&] (uint32_t end) {
            for (; splice.end < end; ++splice.end)
                toCome += isGone (splice.end) ? 0 : 1;
            while (splice.end < count && isGone (splice.end))
                ++splice.end;
        };
        reach (old);
        while (at < total)
        {
            const auto from = order[at];
            if (from < count && from == splice.end && came == toCome)
                break;
            if (from >= count)
                splice.records.push_back ({ from, &arrivals[from - count].note }); // from: which arrival
            else
            {
                splice.records.push_back ({ from, nullptr });
                ++came;
                reach (std::max (splice.end, from + 1));
            }
            ++at;
        }
        if (at >= total)
            reach (count); // every kept note left has come
        old = splice.end;
        splices.push_back (std::move (splice));
    }
    return splices;
}
} // namespace

// Free notes added or deleted, every clip as it was: the kept order takes the
// new notes in and the deleted ones out, as the projection sorts them. The
// first graph id follows the largest note id, so every clip note's graph id
// moves by one step, as long as the clip notes keep their order (checked);
// the kept nodes still carry the links, with their free notes patched.
bool RenderSnapshotBuilder::takeFreeNoteChanges (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks)
{
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    const auto count = static_cast<uint32_t> (records.size());
    if (! k.movable || indexes.noteIndex.size() != count || k.keys.size() != count)
        return false;
    const auto changes = k.inputs.changedFreeNotes (freeNotes, tracks, records);
    // Many at once (a paste, an undo of a large delete): a full build.
    constexpr uint32_t most = 256;
    if (! changes || (changes->removedEnd - changes->begin) + (changes->addedEnd - changes->begin) > most)
        return false;
    std::vector<uint8_t> gone (count, 0);
    IdHashSet<int32_t> removedIds;
    for (auto i = changes->begin; i < changes->removedEnd; ++i)
    {
        const auto at = k.inputs.freePosition (i);
        if (at >= count || gone[at] != 0 || k.origins[at].clip != TimelineOrigin::freeOrigin || records[at].fromClipId >= 0)
            return false;
        gone[at] = 1;
        taken.departed.push_back (at);
        removedIds.try_emplace (records[at].id);
    }
    // A new note keeps every timeline id distinct and names no clip note's
    // group, so it stands alone in its own.
    IdHashSet<int32_t> addedIds;
    for (auto i = changes->begin; i < changes->addedEnd; ++i)
    {
        const auto& note = freeNotes[i];
        if (note.fromClipId >= 0 || ! std::isfinite (note.startBeat) || ! addedIds.try_emplace (note.id).second
            || (indexes.noteGroups.count (note.id) != 0 && removedIds.count (note.id) == 0))
            return false;
        taken.arrivals.push_back ({ note, note.id, note.id, { TimelineOrigin::freeOrigin, i, 0 } });
    }

    const auto [largest, first] = firstGraphIdOf (k.keys, gone, taken.arrivals, taken.links);
    if (static_cast<int64_t> (first) + k.clipInstances >= INT32_MAX)
        return false;
    const int64_t shift = k.clipInstances > 0 ? static_cast<int64_t> (first) - k.graphBase : 0;
    if (shift + k.graphShift > INT32_MAX || shift + k.graphShift < INT32_MIN)
        return false;

    auto order = mergedOrder (gone);
    if (order.size() != count - taken.departed.size() + taken.arrivals.size())
        return false;
    // Each clip note keeps its rank among clip notes.
    int64_t rank = 0;
    for (const auto from : order)
        if (from < count && k.origins[from].clip != TimelineOrigin::freeOrigin)
            if (static_cast<int64_t> (first) + rank++ != static_cast<int64_t> (k.keys[from].id) + shift)
                return false;
    taken.order = std::move (order);
    taken.freeChanges = *changes;
    taken.largestNoteId = largest;
    taken.firstGraphId = first;
    return true;
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildFreeNoteChanges (Taken& t, uint64_t generation)
{
    auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());
    const auto& order = t.order;
    const auto total = static_cast<uint32_t> (order.size());
    const auto shift = k.clipInstances > 0 ? t.firstGraphId - k.graphBase : 0;
    const auto lo = k.graphBase;
    const auto hi = static_cast<int32_t> (static_cast<int64_t> (k.graphBase) + k.clipInstances);
    // Clip notes' graph ids are lo up to hi; every other id is a note's own.
    const auto renamed = [lo, hi, shift] (int32_t id) { return id >= lo && id < hi ? id + shift : id; };

    // Records in the new order, clip notes renamed.
    auto& placedAt = spare.placedAt;
    std::vector<uint32_t> arrivedAt;
    arrivedAt.reserve (t.arrivals.size());
    auto projected = std::make_shared<ProjectedNotes>();
    std::vector<RenderNoteList::Splice> splices; // when no id moves
    std::vector<uint32_t> reordered;              // then: kept notes that changed place among the others
    // Where a kept position went (none: gone): kept positions before the
    // first splice stay, those after the last move by the count's change.
    uint32_t firstMoved = 0, lastEnd = count;
    const auto movedTo = [&, delta = static_cast<int64_t> (total) - count] (size_t at) __attribute__ ((always_inline)) -> uint32_t {
        if (at < firstMoved)
            return static_cast<uint32_t> (at);
        if (at >= lastEnd)
            return static_cast<uint32_t> (static_cast<int64_t> (at) + delta);
        return placedAt[at];
    };
    if (shift == 0)
    {
        // Same ids: the kept records with the changed stretches spliced, so
        // only the chunks those reach are copied.
        auto departed = t.departed;
        std::sort (departed.begin(), departed.end());
        splices = splicesOf (order, count, departed, t.arrivals);
        firstMoved = splices.empty() ? count : splices.front().begin;
        lastEnd = splices.empty() ? count : splices.back().end;
        // Only positions within the splices move other than by a step.
        placedAt.resize (count);
        std::fill (placedAt.begin() + firstMoved, placedAt.begin() + lastEnd, none);
        int64_t delta = 0;
        uint32_t highest = 0;
        bool any = false;
        uint32_t kept = firstMoved; // the kept positions between two splices move by the change so far
        for (const auto& splice : splices)
        {
            for (; kept < splice.begin; ++kept)
                placedAt[kept] = static_cast<uint32_t> (kept + delta);
            kept = splice.end;
            if (splice.begin > 0)
            {
                highest = std::max (highest, splice.begin - 1);
                any = true;
            }
            const auto newBegin = static_cast<uint32_t> (splice.begin + delta);
            for (uint32_t i = 0; i < splice.records.size(); ++i)
            {
                const auto from = splice.records[i].from;
                const auto at = newBegin + i;
                if (from >= count)
                {
                    arrivedAt.push_back (at);
                    continue;
                }
                placedAt[from] = at;
                if (any && from < highest)
                    reordered.push_back (at);
                highest = std::max (highest, from);
                any = true;
            }
            delta += static_cast<int64_t> (splice.records.size()) - (splice.end - splice.begin);
        }
        projected->notes = k.projected->notes.withSpliced (splices);
    }
    else
    {
        placedAt.assign (count, none);
        std::vector<RenderNote> records;
        records.reserve (total);
        std::vector<Note> wholes;
        std::vector<uint32_t> wholeAt;
        wholes.reserve (k.projected->notes.wholeNotes().size() + t.arrivals.size());
        for (uint32_t at = 0; at < total; ++at)
        {
            const auto from = order[at];
            if (from < count)
            {
                placedAt[from] = at;
                auto& record = records.emplace_back (before[from]);
                record.id = renamed (record.id);
                if (record.whole != nullptr)
                {
                    wholes.push_back (*record.whole);
                    wholes.back().id = record.id;
                    wholeAt.push_back (at);
                    record.whole = nullptr;
                }
                continue;
            }
            arrivedAt.push_back (at);
            const auto& note = t.arrivals[from - count].note;
            records.push_back (renderRecordOf (note));
            if (! recordHoldsWholeNote (note))
            {
                wholes.push_back (note);
                wholeAt.push_back (at);
            }
        }
        projected->notes = RenderNoteList (std::move (records), std::move (wholes), std::move (wholeAt));
    }
    const auto& notes = projected->notes.records();

    // Indexes: positions anew, the start order merged, the groups patched.
    std::vector<int32_t> removedIds, addedIds;
    for (const auto at : t.departed)
        removedIds.push_back (before[at].id);
    for (const auto& arrival : t.arrivals)
        addedIds.push_back (arrival.note.id);
    {
        const auto& was = *k.projected->indexes;
        auto indexes = std::make_shared<NoteIndexes>();
        auto& noteIndex = indexes->noteIndex;
        auto& byStart = indexes->notesByStart;
        bool indexed = false;
        if (shift == 0 && was.noteIndex.size() == count && was.notesByStart.size() == count
            && was.notesByStart.places() == was.noteIndex.places() && ! was.noteIndex.fragmented()
            && ! was.notesByStart.fragmented())
        {
            // Same ids, each once: only the records the splices put in take
            // new references; the rest keep theirs under the moved places.
            std::vector<NotePlaces::Splice> cuts;
            cuts.reserve (splices.size());
            for (const auto& splice : splices)
                cuts.push_back ({ splice.begin, splice.end, static_cast<uint32_t> (splice.records.size()) });
            std::vector<NotePlaces::Ref> refs;
            const auto& oldPlaces = *was.noteIndex.places();
            auto places = oldPlaces.spliced (cuts, refs);
            noteIndex = was.noteIndex;
            noteIndex.setPlaces (places);
            std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
            out.reserve (refs.size() + t.departed.size());
            in.reserve (refs.size());
            for (const auto& splice : splices)
                for (auto at = splice.begin; at < splice.end; ++at)
                {
                    const auto& r = before[at];
                    noteIndex.erase (r.id);
                    out.push_back ({ { r.startBeat, r.id }, oldPlaces.refAt (at) });
                }
            size_t next = 0;
            int64_t moved = 0;
            for (const auto& splice : splices)
            {
                const auto newBegin = static_cast<uint32_t> (splice.begin + moved);
                for (uint32_t i = 0; i < splice.records.size(); ++i, ++next)
                {
                    const auto& r = notes[newBegin + i];
                    noteIndex.assign (r.id, refs[next]);
                    in.push_back ({ { r.startBeat, r.id }, refs[next] });
                }
                moved += static_cast<int64_t> (splice.records.size()) - (splice.end - splice.begin);
            }
            indexed = noteIndex.size() == total;
            if (indexed)
                byStart = was.notesByStart.patched (std::move (places), before, std::move (out), std::move (in));
        }
        if (! indexed && shift == 0)
        {
            // Same ids: the kept index with positions moved.
            auto positions = was.noteIndex.positions();
            for (const auto id : removedIds)
                positions.erase (id);
            for (auto& entry : positions)
                entry.second = movedTo (entry.second);
            for (const auto at : arrivedAt)
                positions.insert_or_assign (notes[at].id, static_cast<size_t> (at));
            noteIndex = NoteIndexMap::ofPositions (total, positions);
            std::vector<size_t> added (arrivedAt.begin(), arrivedAt.end());
            std::sort (added.begin(), added.end(), byStartThenId (notes));
            // The kept order is sorted as before: each new note goes in
            // before the first kept note it sorts before (read from the kept
            // starts and ids, which are the records').
            std::vector<size_t> order (total);
            size_t m = 0, o = 0;
            for (const auto old : was.notesByStart)
            {
                const auto now = movedTo (old);
                if (now == none)
                    continue;
                const auto start = k.starts[old];
                const auto id = k.keys[old].id;
                while (m < added.size()
                       && (notes[added[m]].startBeat != start ? notes[added[m]].startBeat < start : notes[added[m]].id < id))
                    order[o++] = added[m++];
                order[o++] = now;
            }
            while (m < added.size())
                order[o++] = added[m++];
            order.resize (o);
            byStart = NoteStartOrder::ofPositions (noteIndex.places(), order);
        }
        else if (! indexed)
            indexMergedOrder (*indexes, notes, was.notesByStart, placedAt, arrivedAt);
        std::vector<std::pair<int32_t, std::vector<int32_t>>> newGroups;
        newGroups.reserve (addedIds.size());
        for (const auto id : addedIds)
            newGroups.push_back ({ id, { id } });
        indexes->noteGroups = was.noteGroups.patched (removedIds, lo, hi, shift, newGroups);
        projected->indexes = std::move (indexes);
    }
    indexSampleNotes (*projected);

    // The kept links and their ends, renamed and moved, stand for the last
    // build's: the links to solve again are those that differ from them.
    for (auto& link : k.links)
    {
        link.slaveNoteId = renamed (link.slaveNoteId);
        link.masterNoteId = renamed (link.masterNoteId);
    }
    if (k.linkEnds.size() == k.links.size())
        for (auto& [slave, master] : k.linkEnds)
        {
            slave = slave != none ? movedTo (slave) : none;
            master = master != none ? movedTo (master) : none;
        }
    else
        k.linkEnds.clear();
    for (auto& instance : k.instances)
        instance.first = movedTo (instance.first);
    if (shift != 0)
    {
        if (k.currentOfOriginal.empty())
        {
            k.currentOfOriginal.resize (k.clipInstances);
            for (uint32_t i = 0; i < k.clipInstances; ++i)
                k.currentOfOriginal[i] = k.graphBase + static_cast<int32_t> (i);
            k.originalOfCurrent = k.currentOfOriginal;
        }
        for (auto& id : k.currentOfOriginal)
            id += shift;
        k.graphBase += shift;
        k.graphShift += shift;
    }
    k.nodes = ProjectedGraphNodes::withFreeNotes (k.nodes, addedIds, removedIds, t.largestNoteId, t.firstGraphId);

    // The graph's links: the kept ones renamed, unless the stored links
    // changed or name a note that came or went.
    auto s = std::make_unique<FrequencySnapshot> (projected);
    bool relink = ! sameLinks (t.links, k.storedLinks);
    if (! relink)
    {
        IdHashSet<int32_t> changedIds;
        for (const auto* ids : { &removedIds, &addedIds })
            for (const auto id : *ids)
                changedIds.try_emplace (id);
        for (const auto& link : t.links)
            if (changedIds.count (link.slaveNoteId) != 0 || changedIds.count (link.masterNoteId) != 0)
            {
                relink = true;
                break;
            }
    }
    s->links = relink ? carry (t.links) : k.links;
    k.adjacency = {}; // positions moved

    // Solve the new notes, those that changed place among the others, and
    // the linked groups of the links that changed.
    std::vector<uint32_t> seeds (arrivedAt.begin(), arrivedAt.end());
    if (shift == 0)
        seeds.insert (seeds.end(), reordered.begin(), reordered.end());
    else
    {
        uint32_t highest = 0;
        bool any = false;
        for (uint32_t at = 0; at < total; ++at)
        {
            const auto from = order[at];
            if (from >= count)
                continue;
            if (any && from < highest)
                seeds.push_back (at);
            highest = std::max (highest, from);
            any = true;
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    const auto reachedAt = notesToSolve (*s, linkEnds, seeds, adjacency);
    const auto solved = solveProjectedNotes (recordsAt (notes, reachedAt), s->links);

    // Kept bookkeeping in the new order.
    {
        const auto& ch = t.freeChanges;
        const auto freeIndex = [&ch] (uint32_t i) {
            return i < ch.begin ? i : i - (ch.removedEnd - ch.begin) + (ch.addedEnd - ch.begin);
        };
        auto& keys = spare.keys;
        auto& origins = spare.origins;
        auto& starts = spare.starts;
        keys.resize (total);
        origins.resize (total);
        starts.resize (total);
        std::vector<uint32_t> freePositions (k.inputs.freeNoteCount() - (ch.removedEnd - ch.begin) + (ch.addedEnd - ch.begin), none);
        if (shift == 0)
        {
            // No id moves: the kept tables with the same stretches spliced,
            // then the free notes' indexes and positions.
            keys.clear();
            origins.clear();
            starts.clear();
            uint32_t from = 0;
            const auto keep = [&] (uint32_t end) {
                keys.insert (keys.end(), k.keys.begin() + from, k.keys.begin() + end);
                origins.insert (origins.end(), k.origins.begin() + from, k.origins.begin() + end);
                starts.insert (starts.end(), k.starts.begin() + from, k.starts.begin() + end);
            };
            for (const auto& splice : splices)
            {
                keep (splice.begin);
                for (const auto& piece : splice.records)
                {
                    if (piece.note == nullptr)
                    {
                        keys.push_back (k.keys[piece.from]);
                        origins.push_back (k.origins[piece.from]);
                        starts.push_back (k.starts[piece.from]);
                        continue;
                    }
                    const auto& arrival = t.arrivals[piece.from - count];
                    keys.push_back ({ arrival.note.id, arrival.timelineId, arrival.sourceKey });
                    origins.push_back (arrival.origin);
                    starts.push_back (arrival.note.startBeat);
                }
                from = splice.end;
            }
            keep (count);
            for (size_t i = 0; i < k.inputs.freeNoteCount(); ++i)
            {
                if (i >= ch.begin && i < ch.removedEnd)
                    continue;
                const auto at = movedTo (k.inputs.freePosition (i));
                origins[at].note = freeIndex (static_cast<uint32_t> (i));
                freePositions[origins[at].note] = at;
            }
            for (const auto at : arrivedAt)
                freePositions[origins[at].note] = at;
        }
        else
        for (uint32_t at = 0; at < total; ++at)
        {
            const auto from = order[at];
            if (from < count)
            {
                const auto& key = k.keys[from];
                keys[at] = { renamed (key.id), key.timelineId, key.sourceKey };
                origins[at] = k.origins[from];
                if (origins[at].clip == TimelineOrigin::freeOrigin)
                    origins[at].note = freeIndex (origins[at].note);
            }
            else
            {
                const auto& arrival = t.arrivals[from - count];
                keys[at] = { arrival.note.id, arrival.timelineId, arrival.sourceKey };
                origins[at] = arrival.origin;
            }
            if (origins[at].clip == TimelineOrigin::freeOrigin)
                freePositions[origins[at].note] = at;
            starts[at] = notes[at].startBeat;
        }
        k.keys.swap (keys);
        k.origins.swap (origins);
        k.starts.swap (starts);
        k.inputs.setFreePositions (std::move (freePositions));
    }

    // Frequencies under the new ids, without the notes gone.
    {
        IdHashSet<int32_t> goneIds;
        for (const auto id : removedIds)
            goneIds.try_emplace (id);
        if (shift == 0)
            for (const auto id : removedIds)
                k.frequencies.erase (id);
        else
        {
            FrequencyMap moved;
            int64_t lowest = INT64_MAX, highest = INT64_MIN;
            for (const auto& [id, hz] : std::as_const (k.frequencies))
            {
                const auto now = static_cast<int64_t> (renamed (id));
                lowest = std::min (lowest, now);
                highest = std::max (highest, now);
            }
            if (lowest <= highest && static_cast<uint64_t> (highest - lowest) < 4 * static_cast<uint64_t> (k.frequencies.size()) + 4096)
                moved.useDenseRange (static_cast<int32_t> (lowest), static_cast<size_t> (highest - lowest) + 1);
            else
                moved.reserve (k.frequencies.size());
            for (const auto& [id, hz] : std::as_const (k.frequencies))
                if (goneIds.count (id) == 0)
                    moved.try_emplace (renamed (id), hz);
            k.frequencies = std::move (moved);
        }
    }
    s->frequencies = k.frequencies;
    GroupsToResolve groups;
    for (const auto id : removedIds)
        groups.add (id);
    for (const auto at : seeds)
    {
        groups.addNote (k.keys[at]);
    }
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, reachedAt, groups, [] (int32_t, float) {});
    for (const auto id : removedIds)
        k.groupFrequencies.erase (id);
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    k.storedLinks = t.links;
    k.links = s->links;
    k.linkEnds = std::move (linkEnds);
    k.adjacency = std::move (adjacency);
    keepReachedAnswers (k.frequencies, k.keys, *s, reachedAt);
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    reusedLast = true;
    return s;
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildMoved (Taken& t, uint64_t generation)
{
    auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());

    // Records: the placed ones anew.
    std::vector<RenderNoteList::Placed> placed;
    placed.reserve (t.places.size());
    for (const auto& p : t.places)
        placed.push_back ({ p.at, p.from < count ? p.from : 0, p.newId, p.from < count ? nullptr : &t.arrivals[p.from - count].note });
    auto projected = std::make_shared<ProjectedNotes>();
    projected->notes = k.projected->notes.withPlaced (placed);
    const auto& notes = projected->notes.records();

    // Indexes: the placed notes' entries, the renamed groups, the start order.
    auto indexes = std::make_shared<NoteIndexes> (*k.projected->indexes);
    {
        // Places stay: a placed note keeps the reference of its position.
        const auto& places = *indexes->noteIndex.places();
        for (const auto& p : t.places)
            indexes->noteIndex.assign (p.newId, places.refAt (p.at));
    }
    for (const auto& [key, ids] : t.groups)
    {
        const auto group = indexes->noteGroups.find (key);
        // Same size, same key: the group's own storage in this copy.
        auto* storage = const_cast<int32_t*> (group->second.data());
        std::copy (ids.begin(), ids.end(), storage);
    }
    const auto& wasOrder = k.projected->indexes->notesByStart;
    // The ids at the placed positions the old ones in another order: every
    // id is still once, so no two keys of the order are equal.
    const bool sameIds = [&] {
        std::vector<int32_t> was, now;
        for (const auto& p : t.places)
        {
            was.push_back (before[p.at].id);
            now.push_back (notes[p.at].id);
        }
        std::sort (was.begin(), was.end());
        std::sort (now.begin(), now.end());
        return was == now && std::adjacent_find (now.begin(), now.end()) == now.end();
    }();
    if (sameIds && wasOrder.places() == indexes->noteIndex.places() && wasOrder.size() == count && ! wasOrder.fragmented())
    {
        // Each placed note leaves the order at its old key and comes back at
        // its new one (ids are each once here, so keys are distinct).
        std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
        out.reserve (t.places.size());
        in.reserve (t.places.size());
        const auto& places = *indexes->noteIndex.places();
        for (const auto& p : t.places)
        {
            const auto ref = places.refAt (p.at);
            out.push_back ({ { before[p.at].startBeat, before[p.at].id }, ref });
            in.push_back ({ { notes[p.at].startBeat, notes[p.at].id }, ref });
        }
        indexes->notesByStart = wasOrder.patched (indexes->noteIndex.places(), before, std::move (out), std::move (in));
    }
    else
    {
        std::vector<uint8_t> isPlaced (count, 0);
        std::vector<size_t> moved;
        moved.reserve (t.places.size());
        for (const auto& p : t.places)
        {
            isPlaced[p.at] = 1;
            moved.push_back (p.at);
        }
        const auto before = byStartThenId (notes);
        std::sort (moved.begin(), moved.end(), before);
        std::vector<size_t> merged;
        merged.reserve (wasOrder.size());
        size_t m = 0;
        for (const auto at : wasOrder)
        {
            if (isPlaced[at] != 0)
                continue;
            while (m < moved.size() && before (moved[m], at))
                merged.push_back (moved[m++]);
            merged.push_back (at);
        }
        merged.insert (merged.end(), moved.begin() + static_cast<std::ptrdiff_t> (m), moved.end());
        indexes->notesByStart = NoteStartOrder::ofPositions (indexes->noteIndex.places(), merged);
    }
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);

    // Links under the new ids; the kept nodes learn the renames.
    IdHashMap<int32_t, int32_t> renamed;
    for (const auto& p : t.places)
        if (p.oldId != p.newId)
            renamed.try_emplace (p.oldId, p.newId);
    auto s = std::make_unique<FrequencySnapshot> (projected);
    s->links = k.links;
    if (! renamed.empty())
    {
        for (auto& link : s->links)
        {
            if (const auto it = renamed.find (link.slaveNoteId); it != renamed.end())
                link.slaveNoteId = it->second;
            if (const auto it = renamed.find (link.masterNoteId); it != renamed.end())
                link.masterNoteId = it->second;
        }
        if (k.currentOfOriginal.empty())
        {
            k.currentOfOriginal.resize (k.clipInstances);
            for (uint32_t i = 0; i < k.clipInstances; ++i)
                k.currentOfOriginal[i] = k.graphBase + static_cast<int32_t> (i);
            k.originalOfCurrent = k.currentOfOriginal;
        }
        std::vector<std::pair<int32_t, int32_t>> originals; // (original, new current)
        originals.reserve (renamed.size());
        for (const auto& [oldId, newId] : renamed)
            originals.emplace_back (k.originalOfCurrent[static_cast<size_t> (oldId - k.graphBase)], newId);
        const auto originalBase = static_cast<int64_t> (k.graphBase) - k.graphShift;
        for (const auto& [original, now] : originals)
        {
            k.currentOfOriginal[static_cast<size_t> (original - originalBase)] = now;
            k.originalOfCurrent[static_cast<size_t> (now - k.graphBase)] = original;
        }
    }
    k.adjacency = {}; // positions moved
    if (k.linkEnds.size() != s->links.size())
        k.linkEnds = linkEndsOf (*s);
    else
    {
        // Link ends: those at placed notes moved.
        IdHashSet<int32_t> placedIds;
        placedIds.reserve (t.places.size());
        for (const auto& p : t.places)
            placedIds.try_emplace (p.newId);
        for (size_t i = 0; i < s->links.size(); ++i)
        {
            const auto& link = s->links[i];
            if (placedIds.count (link.slaveNoteId) != 0)
                k.linkEnds[i].first = positionOf (*s, link.slaveNoteId);
            if (placedIds.count (link.masterNoteId) != 0)
                k.linkEnds[i].second = positionOf (*s, link.masterNoteId);
        }
    }
    k.links = s->links;

    // Solve the linked groups of every placed note again.
    std::vector<uint32_t> seeds;
    seeds.reserve (t.places.size());
    for (const auto& p : t.places)
        seeds.push_back (p.at);
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    const auto reachedAt = notesToSolve (*s, linkEnds, seeds, adjacency);
    const auto solved = solveProjectedNotes (recordsAt (notes, reachedAt), s->links);

    // Kept bookkeeping follows the new order.
    {
        std::vector<Kept::NoteKeys> keys;
        std::vector<TimelineOrigin> origins;
        keys.reserve (t.places.size());
        origins.reserve (t.places.size());
        for (const auto& p : t.places)
        {
            if (p.from < count)
            {
                keys.push_back ({ p.newId, k.keys[p.from].timelineId, k.keys[p.from].sourceKey });
                origins.push_back (k.origins[p.from]);
            }
            else
            {
                const auto& a = t.arrivals[p.from - count];
                keys.push_back ({ p.newId, a.timelineId, a.sourceKey });
                origins.push_back (a.origin);
            }
        }
        for (size_t i = 0; i < t.places.size(); ++i)
        {
            const auto at = t.places[i].at;
            k.keys[at] = keys[i];
            k.origins[at] = origins[i];
            k.starts[at] = notes[at].startBeat;
            const auto& o = origins[i];
            if (o.clip == TimelineOrigin::freeOrigin)
            {
                k.inputs.setFreePosition (o.note, at);
                continue;
            }
            const auto flat = k.clipBase[o.clip] + o.note;
            for (auto e = k.instanceStart[flat]; e < k.instanceStart[flat + 1]; ++e)
                if (k.instances[e].second == o.pass)
                    k.instances[e].first = at;
        }
        for (const auto& [c, clip] : t.movedClips)
            k.inputs.takeClip (c, clip);
    }

    s->frequencies = k.frequencies;
    GroupsToResolve groups;
    for (const auto& p : t.places)
    {
        groups.addNote (k.keys[p.at]);
    }
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, reachedAt, groups, [] (int32_t, float) {});
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    k.linkEnds = std::move (linkEnds);
    k.adjacency = std::move (adjacency);
    keepReachedAnswers (k.frequencies, k.keys, *s, reachedAt);
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    reusedLast = true;
    return s;
}
} // namespace Sonvale::harmony
