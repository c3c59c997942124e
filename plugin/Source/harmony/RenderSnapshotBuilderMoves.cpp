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
        // An end the nodes left as stored names a free note or no note: a
        // free note drawn since with an id among the kept nodes' clip-note
        // ids is not one of them. The graph's links come in the stored
        // links' order, the first of each under the stored link's id and any
        // further copies under ids above every stored one.
        int64_t largestStored = INT64_MIN;
        for (const auto& link : links)
            largestStored = std::max<int64_t> (largestStored, link.id);
        const auto rename = [&] (int32_t& id, int32_t stored) {
            const auto offset = static_cast<int64_t> (id) - base;
            if (offset >= 0 && offset < static_cast<int64_t> (current.size()) && id != stored)
                id = current[static_cast<size_t> (offset)];
        };
        size_t next = 0; // the stored link after the one of the run
        const HarmonicLink* stored = nullptr;
        for (auto& link : result)
        {
            if (link.id <= largestStored)
            {
                while (next < links.size() && links[next].id != link.id)
                    ++next;
                stored = next < links.size() ? &links[next++] : nullptr;
            }
            rename (link.slaveNoteId, stored != nullptr ? stored->slaveNoteId : INT32_MIN);
            rename (link.masterNoteId, stored != nullptr ? stored->masterNoteId : INT32_MIN);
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

    // The new order, as the projection sorts it: the windows where it differs.
    const auto count = static_cast<uint32_t> (records.size());
    auto gone = departed; // ascending
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end() || (! gone.empty() && gone.back() >= count))
        return false;
    IdHashMap<int32_t, uint32_t> departedAt;
    departedAt.reserve (departed.size());
    for (const auto at : departed)
        departedAt.try_emplace (k.keys[at].timelineId, at);
    if (arrivals.size() != departed.size())
        return false;
    for (const auto& arrival : arrivals)
        if (! std::isfinite (arrival.note.startBeat))
            return false;
    const auto windows = mergedOrderWindows (k.starts, k.keys, gone, arrivals, timelineStartTolerance);
    if (sizeOfWindows (windows, count) != count || windows.empty())
        return false;

    // Where each kept note went, and the graph ids in the new order. Before
    // the first window and after the last, every note keeps its place and
    // its rank among clip notes (the same notes come before it), so its id.
    const auto firstBegin = windows.front().begin;
    const auto lastEnd = windows.back().end;
    auto& placedWithin = taken.placedWithin; // kept positions from firstBegin on
    placedWithin.assign (lastEnd - firstBegin, none);
    taken.placedFrom = firstBegin;
    const auto placedAt = [&] (uint32_t before) {
        return before >= firstBegin && before < lastEnd ? placedWithin[before - firstBegin] : before;
    };
    auto& places = taken.places;
    int64_t rank = 0; // clip notes before firstBegin: the last one's rank and one
    for (auto at = firstBegin; at-- > 0;)
        if (k.origins[at].clip != TimelineOrigin::freeOrigin)
        {
            rank = static_cast<int64_t> (k.keys[at].id) - k.graphBase + 1;
            break;
        }
    uint32_t at = firstBegin;
    bool known = true;
    const auto place = [&] (uint32_t from) {
        uint32_t before = from;
        bool clipNote = false;
        if (from >= count)
        {
            const auto it = departedAt.find (arrivals[from - count].timelineId);
            if (it == departedAt.end())
            {
                known = false;
                return;
            }
            before = it->second;
            clipNote = arrivals[from - count].origin.clip != TimelineOrigin::freeOrigin;
        }
        else
            clipNote = k.origins[from].clip != TimelineOrigin::freeOrigin;
        placedWithin[before - firstBegin] = at;
        const auto oldId = k.keys[before].id;
        const auto newId = clipNote ? static_cast<int32_t> (k.graphBase + rank++) : oldId;
        if (from >= count || from != at || newId != oldId)
            places.push_back ({ at, from, oldId, newId });
        ++at;
    };
    uint32_t from = firstBegin;
    for (const auto& w : windows)
    {
        for (; from < w.begin; ++from)
            place (from);
        for (const auto entry : w.entries)
            place (entry);
        from = w.end;
    }
    if (! known)
        return false;
    for (auto& place : places)
        if (place.from >= count)
            arrivals[place.from - count].note.id = place.newId;

    // Every note group touched keeps its members' order.
    IdHashSet<int32_t> seen;
    seen.reserve (2 * places.size());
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
                const auto now = placedAt (it->second);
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
// the arrivals in, as the projection sorts it: kept positions (< count) and
// arrivals (count + index).
std::vector<uint32_t> RenderSnapshotBuilder::mergedOrder (const std::vector<uint8_t>& gone) const
{
    return mergedOrderWhole (kept->starts, kept->keys, gone, taken.arrivals, timelineStartTolerance);
}

namespace
{
// The stretches where the new order differs from the kept one: each window
// less the entries at its ends that stand where they stood.
template <typename Arrivals>
std::vector<RenderNoteList::Splice> splicesOf (const std::vector<OrderWindow>& windows, uint32_t count, const Arrivals& arrivals)
{
    std::vector<RenderNoteList::Splice> splices;
    splices.reserve (windows.size());
    for (const auto& w : windows)
    {
        auto begin = w.begin, end = w.end;
        size_t first = 0, last = w.entries.size();
        while (first < last && begin < end && w.entries[first] == begin)
        {
            ++first;
            ++begin;
        }
        while (last > first && end > begin && w.entries[last - 1] == end - 1)
        {
            --last;
            --end;
        }
        if (first == last && begin == end)
            continue;
        auto& splice = splices.emplace_back();
        splice.begin = begin;
        splice.end = end;
        splice.records.reserve (last - first);
        for (auto i = first; i < last; ++i)
        {
            const auto from = w.entries[i];
            splice.records.push_back ({ from, from >= count ? &arrivals[from - count].note : nullptr });
        }
    }
    return splices;
}

// The largest timeline id of the kept notes not departed (ascending) and the
// arrivals: the kept largest when it is known and stays, else a scan.
template <typename Keys, typename Arrivals>
int64_t largestTimelineIdOf (const Keys& keys, const std::vector<uint32_t>& departed, const Arrivals& arrivals,
                             const int64_t* keptLargest)
{
    bool known = keptLargest != nullptr;
    for (size_t i = 0; known && i < departed.size(); ++i)
        known = keys[departed[i]].timelineId != *keptLargest;
    int64_t largest = 0;
    if (known)
        largest = std::max<int64_t> (0, *keptLargest);
    else
    {
        size_t d = 0;
        for (uint32_t at = 0; at < keys.size(); ++at)
        {
            if (d < departed.size() && departed[d] == at)
            {
                ++d;
                continue;
            }
            largest = std::max<int64_t> (largest, keys[at].timelineId);
        }
    }
    for (const auto& arrival : arrivals)
        largest = std::max<int64_t> (largest, arrival.timelineId);
    return largest;
}

// The first graph id above the largest note id and every link end.
FirstGraphId firstGraphIdAbove (int64_t largest, const std::vector<HarmonicLink>& links)
{
    FirstGraphId result;
    result.largest = largest;
    int64_t linked = largest;
    for (const auto& link : links)
        linked = std::max<int64_t> ({ linked, link.slaveNoteId, link.masterNoteId });
    result.first = static_cast<int32_t> (std::max<int64_t> (std::min<int64_t> (linked + 1, INT32_MAX), 1));
    return result;
}

// The entries [first, last) of a table replaced by these, those after moved.
template <typename T>
void replaceRange (std::vector<T>& table, uint32_t first, uint32_t last, const std::vector<T>& with)
{
    const size_t was = last - first;
    if (with.size() > was)
        table.insert (table.begin() + last, with.size() - was, T {});
    else if (with.size() < was)
        table.erase (table.begin() + first + static_cast<std::ptrdiff_t> (with.size()), table.begin() + last);
    std::copy (with.begin(), with.end(), table.begin() + first);
}

// Whether each clip note keeps its rank among clip notes: no clip note comes
// or goes, so outside the windows every rank stays, and within one the clip
// notes keep their order.
template <typename Origins>
bool clipNotesKeepTheirOrder (const std::vector<OrderWindow>& windows, uint32_t count, const Origins& origins)
{
    for (const auto& w : windows)
    {
        uint32_t last = 0;
        bool any = false;
        for (const auto from : w.entries)
        {
            if (from >= count || origins[from].clip == TimelineOrigin::freeOrigin)
                continue;
            if (any && from <= last)
                return false;
            last = from;
            any = true;
        }
    }
    return true;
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
    auto& departed = taken.departed;
    IdHashSet<int32_t> removedIds;
    for (auto i = changes->begin; i < changes->removedEnd; ++i)
    {
        const auto at = k.inputs.freePosition (i);
        if (at >= count || k.origins[at].clip != TimelineOrigin::freeOrigin || records[at].fromClipId >= 0)
            return false;
        departed.push_back (at);
        removedIds.try_emplace (records[at].id);
    }
    auto gone = departed; // ascending
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end())
        return false;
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

    const bool largestKnown = k.largestOf.lock() == k.projected;
    const auto largestNow = largestTimelineIdOf (k.keys, gone, taken.arrivals, largestKnown ? &k.largestTimelineId : nullptr);
    const auto [largest, first] = firstGraphIdAbove (largestNow, taken.links);
    if (static_cast<int64_t> (first) + k.clipInstances >= INT32_MAX)
        return false;
    const int64_t shift = k.clipInstances > 0 ? static_cast<int64_t> (first) - k.graphBase : 0;
    if (shift + k.graphShift > INT32_MAX || shift + k.graphShift < INT32_MIN)
        return false;

    auto windows = mergedOrderWindows (k.starts, k.keys, gone, taken.arrivals, timelineStartTolerance);
    if (sizeOfWindows (windows, count) != count - gone.size() + taken.arrivals.size())
        return false;
    if (! clipNotesKeepTheirOrder (windows, count, k.origins))
        return false;
    // Every clip note's graph id moves: the build walks the whole order.
    if (shift != 0)
        taken.order = orderOfWindows (windows, count);
    taken.windows = std::move (windows);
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
    const auto& order = t.order; // whole only when shift != 0
    const auto total = static_cast<uint32_t> (sizeOfWindows (t.windows, count));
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
        splices = splicesOf (t.windows, count, t.arrivals);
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
        projected->notes = recordsInOrder (
            order, k.projected->notes, t.arrivals, [&renamed] (uint32_t, int32_t id) { return renamed (id); },
            [&placedAt] (uint32_t from, uint32_t at) { placedAt[from] = at; }, [&arrivedAt] (uint32_t at) { arrivedAt.push_back (at); });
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
    if (shift == 0)
    {
        // Most instances lie before the first splice or after the last (the
        // bounds copied, so the stores below cannot be taken to change them).
        const uint32_t first = firstMoved, end = lastEnd, span = end - first;
        const auto delta = static_cast<uint32_t> (static_cast<int64_t> (total) - count); // modulo 2^32
        const auto* within = placedAt.data();
        for (auto& instance : k.instances)
        {
            const auto at = instance.first;
            const auto moved = at + (at >= end ? delta : 0u);
            instance.first = at - first < span ? within[at] : moved;
        }
    }
    else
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
    // A note erased and drawn again under its id in this edit keeps its
    // links as they were, so they count as unchanged; their ends, left with
    // no note above, are the new note's place.
    if (k.linkEnds.size() == k.links.size() && ! removedIds.empty() && ! addedIds.empty())
    {
        IdHashSet<int32_t> added;
        for (const auto id : addedIds)
            added.try_emplace (id);
        IdHashSet<int32_t> back;
        for (const auto id : removedIds)
            if (added.count (id) != 0)
                back.try_emplace (id);
        if (! back.empty())
            for (size_t i = 0; i < k.links.size(); ++i)
            {
                const auto& link = k.links[i];
                auto& [slave, master] = k.linkEnds[i];
                if (back.count (link.slaveNoteId) != 0)
                    slave = positionOf (*s, link.slaveNoteId);
                if (back.count (link.masterNoteId) != 0)
                    master = positionOf (*s, link.masterNoteId);
            }
    }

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
        if (shift != 0)
        {
            keys.resize (total);
            origins.resize (total);
            starts.resize (total);
        }
        std::vector<uint32_t> freePositions (k.inputs.freeNoteCount() - (ch.removedEnd - ch.begin) + (ch.addedEnd - ch.begin), none);
        if (shift == 0)
        {
            // No id moves: the kept tables spliced in place (from the first
            // splice's begin to the last one's end, the part after moving by
            // the count's change), then the free notes' indexes and positions.
            std::vector<Kept::NoteKeys> midKeys;
            std::vector<TimelineOrigin> midOrigins;
            std::vector<float> midStarts;
            uint32_t from = firstMoved;
            const auto keep = [&] (uint32_t end) {
                midKeys.insert (midKeys.end(), k.keys.begin() + from, k.keys.begin() + end);
                midOrigins.insert (midOrigins.end(), k.origins.begin() + from, k.origins.begin() + end);
                midStarts.insert (midStarts.end(), k.starts.begin() + from, k.starts.begin() + end);
            };
            for (const auto& splice : splices)
            {
                keep (splice.begin);
                for (const auto& piece : splice.records)
                {
                    if (piece.note == nullptr)
                    {
                        midKeys.push_back (k.keys[piece.from]);
                        midOrigins.push_back (k.origins[piece.from]);
                        midStarts.push_back (k.starts[piece.from]);
                        continue;
                    }
                    const auto& arrival = t.arrivals[piece.from - count];
                    midKeys.push_back ({ arrival.note.id, arrival.timelineId, arrival.sourceKey });
                    midOrigins.push_back (arrival.origin);
                    midStarts.push_back (arrival.note.startBeat);
                }
                from = splice.end;
            }
            keep (lastEnd);
            replaceRange (k.keys, firstMoved, lastEnd, midKeys);
            replaceRange (k.origins, firstMoved, lastEnd, midOrigins);
            replaceRange (k.starts, firstMoved, lastEnd, midStarts);
            for (size_t i = 0; i < k.inputs.freeNoteCount(); ++i)
            {
                if (i >= ch.begin && i < ch.removedEnd)
                    continue;
                const auto at = movedTo (k.inputs.freePosition (i));
                k.origins[at].note = freeIndex (static_cast<uint32_t> (i));
                freePositions[k.origins[at].note] = at;
            }
            for (const auto at : arrivedAt)
                freePositions[k.origins[at].note] = at;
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
        if (shift != 0)
        {
            k.keys.swap (keys);
            k.origins.swap (origins);
            k.starts.swap (starts);
        }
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
            // Every id from the lowest that goes or moves is written once
            // in a pass over the slots; those below keep their chunks.
            constexpr int32_t droppedFrequency = INT32_MIN;
            auto from = lo;
            for (const auto id : removedIds)
                from = std::min (from, id);
            const auto through = static_cast<int32_t> (static_cast<int64_t> (t.firstGraphId) + k.clipInstances - 1);
            // Only free notes go, and their ids lie below the clip notes'.
            const auto gone = [&goneIds, &renamed, lo] (int32_t id) {
                return id >= lo || goneIds.count (id) == 0 ? renamed (id) : droppedFrequency;
            };
            auto moved = k.frequencies.renamedFrom (from, gone, droppedFrequency, through, 4 * k.frequencies.size() + 4096);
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
    k.largestTimelineId = t.largestNoteId;
    k.largestOf = projected;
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
    const bool largestKnown = k.largestOf.lock() == k.projected; // the same timeline ids stay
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
    const bool endsKept = k.linkEnds.size() == s->links.size();
    if (endsKept)
    {
        // By position: an end in the placed range is the note now at its new
        // place, under that note's id; every other end stays.
        const auto from = t.placedFrom;
        const auto span = static_cast<uint32_t> (t.placedWithin.size());
        for (size_t i = 0; i < s->links.size(); ++i)
        {
            auto& [slave, master] = k.linkEnds[i];
            auto& link = s->links[i];
            if (slave != none && slave - from < span)
            {
                slave = t.placedWithin[slave - from];
                link.slaveNoteId = notes[slave].id;
            }
            if (master != none && master - from < span)
            {
                master = t.placedWithin[master - from];
                link.masterNoteId = notes[master].id;
            }
        }
    }
    if (! renamed.empty())
    {
        if (! endsKept)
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
    if (! endsKept)
        k.linkEnds = linkEndsOf (*s);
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
    if (largestKnown)
        k.largestOf = projected;
    k.linkEnds = std::move (linkEnds);
    k.adjacency = std::move (adjacency);
    keepReachedAnswers (k.frequencies, k.keys, *s, reachedAt);
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    reusedLast = true;
    return s;
}
} // namespace Sonvale::harmony
