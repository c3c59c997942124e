#pragma once

// What the snapshot builder's partial paths share: looking notes up by id,
// the indexes of records in a new order, and taking the answers of a partial
// solve into the new snapshot and the kept ones.

#include "harmony/MergedTimelineOrder.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilderNoEntry.h"
#include "harmony/TopTimelineIdsAcross.h"
#include "model/ChunkedTable.h"
#include "model/FlatIdMap.h"
#include "model/HarmonicLink.h"
#include "model/RenderNote.h"
#include "model/TimelineInputs.h"
#include "model/WideWords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony::snapshotbuilder
{
// The largest timeline id of the notes kept and come, and the first graph
// id giving the ids anew would find: above that and every link end.
struct FirstGraphId
{
    int64_t largest = 0;
    int32_t first = 1;
};

// A window less the entries at its ends that stand where they stood: the
// kept stretch [begin, end) its entries [first, last) take the place of.
struct TrimmedWindow
{
    uint32_t begin = 0, end = 0;
    size_t first = 0, last = 0;
};

inline TrimmedWindow trimmedWindow (const OrderWindow& w) noexcept
{
    TrimmedWindow t { w.begin, w.end, 0, w.entries.size() };
    while (t.first < t.last && t.begin < t.end && w.entries[t.first] == t.begin)
    {
        ++t.first;
        ++t.begin;
    }
    while (t.last > t.first && t.end > t.begin && w.entries[t.last - 1] == t.end - 1)
    {
        --t.last;
        --t.end;
    }
    return t;
}

// The stretches where the new order differs from the kept one: each
// window trimmed.
template <typename Arrivals>
std::vector<RenderNoteList::Splice> splicesOf (const std::vector<OrderWindow>& windows, uint32_t count, const Arrivals& arrivals)
{
    std::vector<RenderNoteList::Splice> splices;
    splices.reserve (windows.size());
    for (const auto& w : windows)
    {
        const auto [begin, end, first, last] = trimmedWindow (w);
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
        // The stretches between departures, each in one plain pass.
        const auto scan = [&keys, &largest] (size_t from, size_t to) {
            int32_t most = INT32_MIN;
            forEachEntryIn (keys, from, to,
                            [&most] (const auto& key, size_t) { most = std::max (most, static_cast<int32_t> (key.timelineId)); });
            if (to > from)
                largest = std::max<int64_t> (largest, most);
        };
        size_t from = 0;
        for (const auto at : departed)
        {
            if (at >= keys.size())
                break;
            scan (from, std::max<size_t> (from, at));
            from = std::max<size_t> (from, static_cast<size_t> (at) + 1);
        }
        scan (from, keys.size());
    }
    for (const auto& arrival : arrivals)
        largest = std::max<int64_t> (largest, arrival.timelineId);
    return largest;
}

// largestTimelineIdOf for a change that may take the largest away: the
// kept list of the largest ids (keptTop, null when unknown) less the
// departed ones answers when it still tells, else one pass makes the list
// anew. While the largest stays, the list is neither copied nor read.
template <typename Keys, typename Arrivals>
int64_t largestTimelineIdAfter (const Keys& keys, const std::vector<uint32_t>& departed, const Arrivals& arrivals,
                                const int64_t* keptLargest, const TopTimelineIds* keptTop, TopTimelineIdsAcross& across)
{
    across = {};
    if (keptTop != nullptr)
    {
        across.gone.reserve (departed.size());
        for (const auto at : departed)
            across.gone.push_back (static_cast<int32_t> (keys[at].timelineId));
    }
    bool heldLargest = keptLargest == nullptr;
    for (size_t i = 0; ! heldLargest && i < departed.size(); ++i)
        heldLargest = keys[departed[i]].timelineId == *keptLargest;
    if (! heldLargest)
    {
        across.inPlace = keptTop != nullptr;
        return largestTimelineIdOf (keys, departed, arrivals, keptLargest);
    }
    if (keptTop != nullptr)
    {
        across.list = keptTop->without (across.gone);
        across.made = across.list.tellsLargest();
    }
    if (! across.made)
    {
        across.list = TopTimelineIds::ofKeys (keys, departed);
        across.made = true;
    }
    auto largest = across.list.largestOrZero();
    for (const auto& arrival : arrivals)
        largest = std::max<int64_t> (largest, arrival.timelineId);
    return largest;
}

// The kept list of the largest timeline ids after a build of `projected`:
// the one the take left, with the arrivals added, else unknown.
template <typename HeldOf, typename Projected, typename Arrivals>
void keepTopTimelineIds (TopTimelineIds& top, HeldOf& topOf, const Projected& projected, TopTimelineIdsAcross& across,
                         const Arrivals& arrivals)
{
    if (across.made)
        top = std::move (across.list);
    else if (! across.inPlace)
    {
        topOf.reset();
        return;
    }
    else if (! across.gone.empty())
        top = top.without (across.gone);
    for (const auto& arrival : arrivals) // one at a time, so no list is made for them
        top.add (std::array<int32_t, 1> { static_cast<int32_t> (arrival.timelineId) });
    topOf = projected;
}

// The first graph id above the largest note id and the largest link end
// (INT64_MIN: no link).
inline FirstGraphId firstGraphIdAbove (int64_t largest, int64_t largestLinked)
{
    FirstGraphId result;
    result.largest = largest;
    const auto linked = std::max (largest, largestLinked);
    result.first = static_cast<int32_t> (std::max<int64_t> (std::min<int64_t> (linked + 1, INT32_MAX), 1));
    return result;
}

// The first graph id above the largest note id and every link end.
inline FirstGraphId firstGraphIdAbove (int64_t largest, const std::vector<HarmonicLink>& links)
{
    int64_t linked = INT64_MIN;
    for (const auto& link : links)
        linked = std::max<int64_t> ({ linked, link.slaveNoteId, link.masterNoteId });
    return firstGraphIdAbove (largest, linked);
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
template <typename T>
void replaceRange (ChunkedTable<T>& table, uint32_t first, uint32_t last, const std::vector<T>& with)
{
    table.replace (first, last, with);
}

// Whether the kept clip notes keep their order among themselves: outside
// the windows every kept note stays where it was, and within one the kept
// clip notes keep their order.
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

// The start order's rule: by start beat, then id.
template <typename Notes>
auto byStartThenId (const Notes& notes)
{
    return [&notes] (size_t a, size_t b) {
        if (notes[a].startBeat != notes[b].startBeat)
            return notes[a].startBeat < notes[b].startBeat;
        return notes[a].id < notes[b].id;
    };
}

// Every record's position under its id.
template <typename Notes>
void indexNoteIds (NoteIndexMap& noteIndex, const Notes& notes)
{
    noteIndex = NoteIndexMap::of (notes);
}

// The kept start order at the kept notes' new positions (none: gone), with
// the new positions merged in by the same rule.
template <typename Notes, typename Order>
std::vector<size_t> mergedStartOrder (const Notes& notes, const Order& keptByStart,
                                      const std::vector<uint32_t>& placedAt, const std::vector<uint32_t>& arrivedAt)
{
    const auto before = byStartThenId (notes);
    std::vector<size_t> added (arrivedAt.begin(), arrivedAt.end());
    std::sort (added.begin(), added.end(), before);
    std::vector<size_t> byStart;
    byStart.reserve (notes.size());
    size_t m = 0;
    for (const auto old : keptByStart)
    {
        const auto now = placedAt[old];
        if (now == none)
            continue;
        while (m < added.size() && before (added[m], now))
            byStart.push_back (added[m++]);
        byStart.push_back (now);
    }
    byStart.insert (byStart.end(), added.begin() + static_cast<std::ptrdiff_t> (m), added.end());
    return byStart;
}

// The id index of these records and the start order merged as above, over
// the same places.
template <typename Notes, typename Order>
void indexMergedOrder (NoteIndexes& indexes, const Notes& notes, const Order& keptByStart,
                       const std::vector<uint32_t>& placedAt, const std::vector<uint32_t>& arrivedAt)
{
    indexNoteIds (indexes.noteIndex, notes);
    indexes.notesByStart = NoteStartOrder::ofPositions (indexes.noteIndex.places(),
                                                        mergedStartOrder (notes, keptByStart, placedAt, arrivedAt), notes);
}

// The cuts that turn the kept records into a new order (new position ->
// kept position below count, or an arrival from count up): kept records that
// stay in their order among the kept ones stay; the rest (gone, arrived, or
// kept but placed elsewhere) are cuts of old positions with the new records
// that take their place, ascending.
template <typename Order>
std::vector<NotePlaces::Splice> cutsOfOrder (const Order& order, uint32_t count)
{
    std::vector<NotePlaces::Splice> cuts;
    const auto total = static_cast<int64_t> (order.size());
    int64_t lastOld = -1, lastNew = -1;
    for (int64_t at = 0; at < total; ++at)
    {
        const int64_t from = order[static_cast<size_t> (at)];
        if (from >= count || from <= lastOld)
            continue;
        if (from != lastOld + 1 || at != lastNew + 1)
            cuts.push_back ({ static_cast<uint32_t> (lastOld + 1), static_cast<uint32_t> (from), static_cast<uint32_t> (at - lastNew - 1) });
        lastOld = from;
        lastNew = at;
    }
    if (lastOld + 1 < count || lastNew + 1 < total)
        cuts.push_back ({ static_cast<uint32_t> (lastOld + 1), count, static_cast<uint32_t> (total - lastNew - 1) });
    return cuts;
}

// The kept indexes patched for records in a new order whose clip notes'
// ids are [rankedFrom, rankedFrom + ranks) by rank, each kept one in its
// order among them (patchNoteIndexes on the order's cuts): only the cuts'
// records leave and come, every rank after a cut moves by the cut's change,
// and the start order is rewritten only in the chunks the cuts reach. False
// (nothing usable written) when the kept ones are not of that form.
inline bool patchIndexesByCuts (NoteIndexes& indexes, const NoteIndexes& was, RenderNoteView before, RenderNoteView notes,
                                const std::vector<NotePlaces::Splice>& cuts, int32_t rankedFrom, size_t ranks)
{
    if (! patchNoteIndexes (was.noteIndex, was.notesByStart, before, notes, cuts, rankedFrom, ranks, indexes.noteIndex,
                            indexes.notesByStart))
        return false;
    // The ranks stand for the ids they hold (first, middle, last).
    for (const auto rank : { size_t { 0 }, ranks / 2, ranks - 1 })
        if (ranks > 0)
        {
            const auto id = static_cast<int32_t> (rankedFrom + static_cast<int64_t> (rank));
            const auto it = indexes.noteIndex.find (id);
            if (it == indexes.noteIndex.end() || it->second >= notes.size() || notes[it->second].id != id)
                return false;
        }
    return true;
}

template <typename Order>
bool patchIndexesInOrder (NoteIndexes& indexes, const NoteIndexes& was, RenderNoteView before, RenderNoteView notes,
                          const Order& order, int32_t rankedFrom, size_t ranks)
{
    return order.size() == notes.size()
           && patchIndexesByCuts (indexes, was, before, notes, cutsOfOrder (order, static_cast<uint32_t> (before.size())),
                                  rankedFrom, ranks);
}

// The same from the windows where the new order differs from the kept one
// (each window's entries in place of its stretch), costing what the windows
// hold: each window less the entries at its ends that stand where they stood
// is a cut.
inline bool patchIndexesInWindows (NoteIndexes& indexes, const NoteIndexes& was, RenderNoteView before, RenderNoteView notes,
                                   const std::vector<OrderWindow>& windows, int32_t rankedFrom, size_t ranks)
{
    std::vector<NotePlaces::Splice> cuts;
    cuts.reserve (windows.size());
    for (const auto& w : windows)
    {
        const auto [begin, end, first, last] = trimmedWindow (w);
        if (first != last || begin != end)
            cuts.push_back ({ begin, end, static_cast<uint32_t> (last - first) });
    }
    return patchIndexesByCuts (indexes, was, before, notes, cuts, rankedFrom, ranks);
}

// The indexes of records in a new order as above: patched from the kept ones
// where they are of that form, else built (the ids by rank from then on) with
// the kept start order merged as mergedStartOrder does.
template <typename Order>
void indexOrderRanked (NoteIndexes& indexes, const NoteIndexes& was, RenderNoteView before, RenderNoteView notes,
                       const Order& order, const std::vector<uint32_t>& placedAt, const std::vector<uint32_t>& arrivedAt,
                       int32_t rankedFrom, size_t ranks)
{
    if (patchIndexesInOrder (indexes, was, before, notes, order, rankedFrom, ranks))
        return;
    indexes.noteIndex = NoteIndexMap::of (notes, rankedFrom, ranks);
    indexes.notesByStart = NoteStartOrder::ofPositions (indexes.noteIndex.places(),
                                                        mergedStartOrder (notes, was.notesByStart, placedAt, arrivedAt), notes);
}

// The kept answers take the solved notes' frequencies from the new snapshot.
template <typename NoteKeys>
void keepReachedAnswers (FrequencyMap& kept, const NoteKeys& keys, const FrequencySnapshot& s,
                         const std::vector<uint32_t>& reachedAt)
{
    for (const auto at : reachedAt)
    {
        const auto id = keys[at].id;
        if (const auto it = s.frequencies.find (id); it != s.frequencies.end())
            kept.insert_or_assign (id, it->second);
    }
}

// The kept group answers follow the new snapshot's for these groups (none: dropped).
inline void keepGroupAnswers (FrequencyMap& kept, const FrequencySnapshot& s, const std::vector<int32_t>& groupKeys)
{
    for (const auto key : groupKeys)
    {
        kept.erase (key);
        if (const auto it = s.groupFrequencies.find (key); it != s.groupFrequencies.end())
            kept.insert_or_assign (key, it->second);
    }
}

// The note groups whose answers are worked out again, each once, in the
// order they were met.
class GroupsToResolve
{
public:
    void add (int32_t key)
    {
        if (seen.try_emplace (key).second)
            keys.push_back (key);
    }
    // The groups a note stands in: its source's (its own id for a free note)
    // and, for a clip note, its timeline id's.
    template <typename NoteKey>
    void addNote (const NoteKey& note)
    {
        add (note.sourceKey);
        add (note.timelineId);
    }
    std::vector<int32_t> keys;

private:
    IdHashSet<int32_t> seen;

public:
    // Room for the groups of this many notes (two each at most), so adding them does not grow the set.
    void reserveForNotes (size_t notes)
    {
        seen.reserve (2 * notes);
        keys.reserve (2 * notes);
    }
};

// Writes the solved frequencies of the reached notes that differ (bit for
// bit) from `before` into the snapshot; only their groups' answers can
// change. onChange hears each one written.
template <typename NoteKeys, typename OnChange>
void takeChangedAnswers (FrequencySnapshot& s, const FrequencyMap& before, const FrequencyMap& solved,
                         const NoteKeys& keys, const std::vector<uint32_t>& reachedAt,
                         GroupsToResolve& groups, OnChange&& onChange)
{
    for (const auto at : reachedAt)
    {
        const auto& note = keys[at];
        const auto now = solved.find (note.id);
        if (now == solved.end())
            continue;
        const auto was = before.find (note.id);
        if (was != before.end() && std::bit_cast<uint32_t> (was->second) == std::bit_cast<uint32_t> (now->second))
            continue;
        s.frequencies.insert_or_assign (note.id, now->second);
        onChange (note.id, now->second);
        groups.addNote (note);
    }
}

inline uint32_t positionOf (const FrequencySnapshot& s, int32_t id) noexcept
{
    const auto it = s.noteIndex.find (id);
    return it != s.noteIndex.end() ? static_cast<uint32_t> (it->second) : none;
}

inline std::pair<uint32_t, uint32_t> endsOf (const FrequencySnapshot& s, const HarmonicLink& link) noexcept
{
    return { positionOf (s, link.slaveNoteId), positionOf (s, link.masterNoteId) };
}

// Every link end moved as one edit moves a position (PositionMoves::then
// with the same arguments): below first it stays, from first up to end it
// takes within[at], from end on it moves by delta; none stays none.
inline void moveLinkEnds (std::vector<std::pair<uint32_t, uint32_t>>& ends, uint32_t first, uint32_t end,
                          const uint32_t* within, int64_t delta) noexcept
{
    const uint32_t span = end - first;
    const auto step = static_cast<uint32_t> (delta); // modulo 2^32
    const auto moved = [=] (uint32_t at) noexcept {
        if (at == none)
            return none;
        if (at - first < span)
            return within[at];
        return at >= end ? at + step : at;
    };
    for (auto& [slave, master] : ends)
    {
        slave = moved (slave);
        master = moved (master);
    }
}

// The records at these positions, in their order: a solve reads only these.
inline RenderNoteRecords recordsAt (const RenderNoteRecords& notes, const std::vector<uint32_t>& positions)
{
    std::vector<RenderNote> result;
    result.reserve (positions.size());
    for (const auto at : positions)
        result.push_back (notes[at]);
    return RenderNoteRecords (result);
}

// Positions of every link's ends; none while note ids repeat (the index then
// knows only one note per id).
inline std::vector<std::pair<uint32_t, uint32_t>> linkEndsOf (const FrequencySnapshot& s)
{
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    if (s.noteIndex.size() != s.notes.size())
        return ends;
    ends.reserve (s.links.size());
    for (const auto& link : s.links)
        ends.push_back (endsOf (s, link));
    return ends;
}

// The solver reads only the links whose two ends are among the notes it is
// given, in link order: those links, found by their ends' positions
// (`among` holds them). Ends not known for every link: all of them.
// No note reached: the solve reads no link, so none is gathered.
inline const std::vector<HarmonicLink>& linksAmong (const std::vector<uint32_t>& reachedAt,
                                                    const std::vector<std::pair<uint32_t, uint32_t>>& ends,
                                                    const SharedLinkList& links, std::vector<HarmonicLink>& among)
{
    if (reachedAt.empty())
        return among;
    if (ends.size() != links.size())
        return links.vector();
    const auto size = static_cast<size_t> (*std::max_element (reachedAt.begin(), reachedAt.end())) + 1;
    std::vector<uint8_t> isReached (size, 0);
    for (const auto at : reachedAt)
        isReached[at] = 1;
    const auto reached = [&] (uint32_t at) { return at < size && isReached[at] != 0; };
    size_t i = 0;
    for (const auto& link : links)
    {
        if (reached (ends[i].first) && reached (ends[i].second))
            among.push_back (link);
        ++i;
    }
    return among;
}

// The records in a new order (kept positions below count, arrivals from
// count up): a kept record under the id idOf (at, its id) gives it, its whole
// note copied along; an arrival's record made from its note. kept (from, at)
// and arrived (at) hear where each landed.
template <typename Arrivals, typename IdOf, typename Kept, typename Arrived>
RenderNoteList recordsInOrder (const std::vector<uint32_t>& order, const RenderNoteList& before, const Arrivals& arrivals,
                               IdOf idOf, Kept kept, Arrived arrived)
{
    const auto& records = before.records();
    const auto count = static_cast<uint32_t> (records.size());
    const auto total = static_cast<uint32_t> (order.size());
    std::vector<RenderNote> made;
    made.reserve (total);
    std::vector<Note> wholes;
    std::vector<uint32_t> wholeAt;
    wholes.reserve (before.wholeNotes().size() + arrivals.size());
    for (uint32_t at = 0; at < total; ++at)
    {
        const auto from = order[at];
        if (from < count)
        {
            kept (from, at);
            auto& record = made.emplace_back (records[from]);
            record.id = idOf (at, record.id);
            if (record.whole != nullptr)
            {
                wholes.push_back (*record.whole);
                wholes.back().id = record.id;
                wholeAt.push_back (at);
                record.whole = nullptr;
            }
            continue;
        }
        arrived (at);
        const auto& note = arrivals[from - count].note;
        made.push_back (renderRecordOf (note));
        if (! recordHoldsWholeNote (note))
        {
            wholes.push_back (note);
            wholeAt.push_back (at);
        }
    }
    return RenderNoteList (std::move (made), std::move (wholes), std::move (wholeAt));
}

// Same ids, ends, harmonics and octaves, in the same order.
bool sameLinks (LinkListView a, LinkListView b) noexcept;
// sameLinks, where (known) only links [front, size - back) of `a` may differ
// from those of `b` and the rest are b's.
bool sameLinksWithin (LinkListView a, LinkListView b, bool known, size_t front,
                      size_t back) noexcept;
// Writes the note keys (graph id 0 until the ids are given, the timeline
// id, the note group's key) and starts of records [first, last) into fresh
// tables of one layout, each piece of keys one of starts, with onNote given
// each record. Whether every start written is finite.
template <typename Key, typename OnNote>
bool writeKeysAndStarts (ChunkedTable<Key>& keys, ChunkedTable<float>& starts, size_t first, size_t last,
                         const RenderNoteRecords& records, OnNote&& onNote)
{
    bool finite = true;
    keys.writeRange (first, last, [&] (Key* out, size_t n, size_t from) {
        starts.writeRange (from, from + n, [&] (float* startsOut, size_t m, size_t at0) {
            for (size_t i = 0, j = at0 - from; i < m; ++i, ++j)
            {
                const auto& note = records[at0 + i];
                out[j] = { 0, note.id, note.fromClipId < 0 || note.sourceNoteId < 0 ? note.id : note.sourceNoteId };
                startsOut[i] = note.startBeat;
                finite = finite && std::isfinite (note.startBeat);
                onNote (note);
            }
        });
    });
    return finite;
}
} // namespace Sonvale::harmony::snapshotbuilder
