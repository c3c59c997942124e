#include "model/NoteIndex.h"

#include "model/ParallelChunks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <span>

namespace Sonvale
{
void NoteStartOrder::const_iterator::locate() noexcept
{
    if (order == nullptr || at >= order->size())
    {
        chunkBegin = chunkEnd = at;
        entries = nullptr;
        return;
    }
    if (entries != nullptr && at == chunkEnd)
    {
        // walking on into the next chunk
        if (chunk + 1 < order->groups[group].refs->count)
            enter (group, chunk + 1);
        else
            enter (group + 1, 0);
        return;
    }
    const auto g = order->groupOfEntry (at);
    const auto& in = *order->groups[g].refs;
    const auto within = static_cast<uint32_t> (at - order->groupBegin (g));
    enter (g, static_cast<size_t> (std::upper_bound (in.ends, in.ends + in.count, within) - in.ends));
}

void NoteStartOrder::const_iterator::enter (size_t g, size_t k) noexcept
{
    const auto& in = *order->groups[g].refs;
    const auto base = order->groupBegin (g);
    group = g;
    chunk = k;
    chunkBegin = base + in.beginOf (k);
    chunkEnd = base + in.ends[k];
    entries = in.chunks[k]->data();
}

size_t NoteStartOrder::groupOfChunk (size_t c) const noexcept
{
    return static_cast<size_t> (
        std::upper_bound (groups.begin(), groups.end(), c, [] (size_t i, const GroupRef& r) { return i < r.chunkEnd; }) - groups.begin());
}

size_t NoteStartOrder::groupOfEntry (size_t at) const noexcept
{
    return static_cast<size_t> (
        std::upper_bound (groups.begin(), groups.end(), at, [] (size_t i, const GroupRef& r) { return i < r.end; }) - groups.begin());
}

size_t NoteStartOrder::chunkOfEntry (size_t at) const noexcept
{
    const auto g = groupOfEntry (at);
    if (g == groups.size())
        return chunkCount();
    const auto& in = *groups[g].refs;
    const auto within = static_cast<uint32_t> (at - groupBegin (g));
    return groupChunkBegin (g) + static_cast<size_t> (std::upper_bound (in.ends, in.ends + in.count, within) - in.ends);
}

std::shared_ptr<const NoteStartOrder::Group> NoteStartOrder::groupOf (std::vector<std::shared_ptr<const Chunk>>& chunks, size_t first,
                                                                      size_t count)
{
    auto made = std::make_shared<Group>();
    uint32_t total = 0;
    for (size_t k = 0; k < count; ++k)
    {
        auto& chunk = chunks[first + k];
        made->ends[k] = total += static_cast<uint32_t> (chunk->size());
        made->lastStarts[k] = chunk->back().start;
        made->chunks[k] = std::move (chunk);
    }
    made->count = static_cast<uint32_t> (count);
    return made;
}

void NoteStartOrder::indexGroupsFrom (size_t g) noexcept
{
    groupLastStarts.resize (groups.size());
    for (; g < groups.size(); ++g)
    {
        const auto& in = *groups[g].refs;
        groups[g].end = groupBegin (g) + in.ends[in.count - 1];
        groups[g].chunkEnd = groupChunkBegin (g) + in.count;
        groupLastStarts[g] = in.lastStarts[in.count - 1];
    }
}

void NoteStartOrder::assignChunks (std::vector<std::shared_ptr<const Chunk>> made)
{
    groups.clear();
    groups.reserve ((made.size() + groupChunks - 1) / groupChunks);
    for (size_t first = 0; first < made.size(); first += groupChunks)
        groups.push_back ({ groupOf (made, first, std::min (groupChunks, made.size() - first)) });
    groupLastStarts.reserve (groups.size());
    indexGroupsFrom (0);
}

void NoteStartOrder::rewriteChunks (std::vector<Rewrite>& rewrites)
{
    if (rewrites.empty())
        return;
    std::vector<GroupRef> out;
    out.reserve (groups.size() + 4);
    // The chunks of the groups being made afresh, not yet put in groups.
    std::vector<std::shared_ptr<const Chunk>> pending;
    // Groups of groupChunks, the rest spread over the last one (under 2 * groupChunks).
    const auto flush = [&] {
        const auto pieces = pending.empty() ? 0 : std::max<size_t> (1, pending.size() / groupChunks);
        for (size_t p = 0, at = 0; p < pieces; ++p)
        {
            const auto take = p + 1 == pieces ? pending.size() - at : groupChunks;
            out.push_back ({ groupOf (pending, at, take) });
            at += take;
        }
        pending.clear();
    };
    size_t w = 0;
    const auto firstChanged = groupOfChunk (rewrites.front().begin);
    out.insert (out.end(), groups.begin(), groups.begin() + static_cast<std::ptrdiff_t> (firstChanged));
    for (size_t g = firstChanged; g < groups.size(); ++g)
    {
        const auto begin = groupChunkBegin (g), end = groups[g].chunkEnd;
        if (pending.empty() && (w == rewrites.size() || rewrites[w].begin >= end))
        {
            out.push_back (groups[g]); // no rewrite reaches it
            continue;
        }
        const auto& in = *groups[g].refs;
        for (auto c = begin; c < end; ++c)
        {
            if (w < rewrites.size() && rewrites[w].begin <= c)
            {
                // A rewrite's made chunks go in where its first chunk was.
                if (c == rewrites[w].begin)
                    for (auto& m : rewrites[w].made)
                        pending.push_back (std::move (m));
                if (c + 1 == rewrites[w].end)
                    ++w;
                continue;
            }
            pending.push_back (in.chunks[c - begin]);
        }
        // A rewrite going on past this group, or a group left small, takes
        // in the next one, so groups stay few; a small last one joins the
        // one before it.
        const bool spans = w < rewrites.size() && rewrites[w].begin < end;
        if (spans || (pending.size() < groupChunks / 4 && g + 1 < groups.size()))
            continue;
        if (! pending.empty() && pending.size() < groupChunks / 4 && ! out.empty())
        {
            const auto& last = *out.back().refs;
            pending.insert (pending.begin(), last.chunks, last.chunks + last.count);
            out.pop_back();
        }
        flush();
    }
    groups = std::move (out);
    indexGroupsFrom (firstChanged > 0 ? firstChanged - 1 : 0);
}

void NoteStartOrder::setChunk (size_t c, std::shared_ptr<const Chunk> made)
{
    const auto g = groupOfChunk (c);
    auto group = std::make_shared<Group> (*groups[g].refs);
    const auto k = c - groupChunkBegin (g);
    group->lastStarts[k] = made->back().start;
    group->chunks[k] = std::move (made);
    groupLastStarts[g] = group->lastStarts[group->count - 1];
    groups[g].refs = std::move (group);
}

void NoteStartOrder::setChunks (std::vector<std::pair<size_t, std::shared_ptr<const Chunk>>>& made)
{
    for (size_t i = 0; i < made.size();)
    {
        const auto g = groupOfChunk (made[i].first);
        const auto first = groupChunkBegin (g), end = groups[g].chunkEnd;
        // A group this order alone holds is written where it lies.
        std::shared_ptr<Group> copy;
        if (groups[g].refs.use_count() != 1)
            copy = std::make_shared<Group> (*groups[g].refs);
        auto* group = copy != nullptr ? copy.get() : const_cast<Group*> (groups[g].refs.get());
        for (; i < made.size() && made[i].first < end; ++i)
        {
            const auto k = made[i].first - first;
            group->lastStarts[k] = made[i].second->back().start;
            group->chunks[k] = std::move (made[i].second);
        }
        groupLastStarts[g] = group->lastStarts[group->count - 1];
        if (copy != nullptr)
            groups[g].refs = std::move (copy);
    }
    made.clear();
}

// The order's chunks of these positions, each entry's start from startOf.
template <typename StartOf>
void NoteStartOrder::fill (const std::vector<size_t>& positions, const StartOf& startOf, size_t parts)
{
    const auto& places = *places_;
    const size_t count = (positions.size() + chunkSize - 1) / chunkSize;
    std::vector<std::shared_ptr<const Chunk>> chunks (count);
    parts = std::clamp<size_t> (parts, 1, std::max<size_t> (count, 1));
    runChunks (parts, [&] (size_t part) {
        const auto [firstChunk, lastChunk] = chunkRange (count, parts, part);
        for (size_t c = firstChunk; c < lastChunk; ++c)
        {
            const auto first = c * chunkSize;
            const auto last = std::min (positions.size(), first + chunkSize);
            auto chunk = std::make_shared<Chunk> (last - first);
            if (places.plain())
                for (size_t i = first; i < last; ++i)
                    (*chunk)[i - first] = { static_cast<Ref> (positions[i]), startOf (positions[i]) };
            else
                for (size_t i = first; i < last; ++i)
                    (*chunk)[i - first] = { places.refAt (positions[i]), startOf (positions[i]) };
            chunks[c] = std::move (chunk);
        }
    });
    assignChunks (std::move (chunks));
}

NoteStartOrder NoteStartOrder::ofPositions (std::shared_ptr<const NotePlaces> places, const std::vector<size_t>& positions)
{
    NoteStartOrder o;
    o.places_ = std::move (places);
    o.fill (positions, [] (size_t) { return 0.0f; });
    o.startsKnown_ = false;
    return o;
}

NoteStartOrder NoteStartOrder::ofPositions (std::shared_ptr<const NotePlaces> places, const std::vector<size_t>& positions,
                                            RenderNoteView notes)
{
    NoteStartOrder o;
    o.places_ = std::move (places);
    o.fill (positions, [&notes] (size_t at) { return notes.storedAt (at).startBeat; });
    o.startsKnown_ = true;
    return o;
}

bool NoteStartOrder::startsMatch (RenderNoteView notes) const noexcept
{
    if (! startsKnown_)
        return false;
    const auto same = [] (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); };
    if (groupLastStarts.size() != groups.size())
        return false;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto& in = *groups[g].refs;
        for (size_t k = 0; k < in.count; ++k)
        {
            for (const auto& e : *in.chunks[k])
            {
                const auto at = places_->positionOf (e.ref);
                if (at >= notes.size() || ! same (e.start, notes.storedAt (at).startBeat))
                    return false;
            }
            if (! same (in.lastStarts[k], in.chunks[k]->back().start))
                return false;
        }
        if (! same (groupLastStarts[g], in.lastStarts[in.count - 1]))
            return false;
    }
    return true;
}

namespace
{
using PlacedKey = NoteStartOrder::PlacedKey;

bool placedBefore (const PlacedKey& a, const PlacedKey& b) noexcept
{
    if (a.start != b.start)
        return a.start < b.start;
    return a.id < b.id;
}

// The key at i moved back past the keys before it that it sorts before,
// the moves counted, none past the budget.
void moveBack (std::span<PlacedKey> keys, size_t i, size_t& moves, size_t budget) noexcept
{
    const auto key = keys[i];
    size_t j = i;
    for (; j > 0 && placedBefore (key, keys[j - 1]) && moves <= budget; --j, ++moves)
        keys[j] = keys[j - 1];
    keys[j] = key;
}

size_t movesBudget (size_t keys) noexcept
{
    return 8 * keys + 1024;
}

// Sorts keys given in list order as a stable sort by (start, id) does, for
// a list that is in that order but for short stretches: equal starts in the
// order of the ids the notes had before (clip notes given graph ids later,
// free notes among them). Each key moves past only the keys it sorts
// before; past a budget of moves a merge sort finishes. Both keep equal keys
// in list order, so the result is the stable sort's. No start may be a
// number-less value: the keys then have no order for both to agree on.
void sortNearlyInOrder (std::span<PlacedKey> keys)
{
    const size_t budget = movesBudget (keys.size());
    size_t moves = 0;
    for (size_t i = 1; i < keys.size() && moves <= budget; ++i)
        if (placedBefore (keys[i], keys[i - 1]))
            moveBack (keys, i, moves, budget);
    if (moves > budget)
        std::stable_sort (keys.begin(), keys.end(), placedBefore);
}

// sortNearlyInOrder for keys sorted within each stretch from one of
// `stretchStarts` (ascending) to the next: a stretch's first keys move
// until one sorts after the last key before it, and the rest of the
// stretch, not before that one, stays, so the whole pass is the same.
void sortSortedStretches (std::span<PlacedKey> keys, const std::vector<size_t>& stretchStarts)
{
    const size_t budget = movesBudget (keys.size());
    size_t moves = 0;
    for (const auto first : stretchStarts)
        for (size_t i = std::max<size_t> (first, 1); i < keys.size() && moves <= budget; ++i)
        {
            if (! placedBefore (keys[i], keys[i - 1]))
                break;
            moveBack (keys, i, moves, budget);
        }
    if (moves > budget)
        std::stable_sort (keys.begin(), keys.end(), placedBefore);
}
} // namespace

NoteStartOrder::Room NoteStartOrder::roomFor (size_t records)
{
    Room room;
    room.keys.reserve (records);
    room.starts.reserve (records);
    room.order.reserve (records);
    return room;
}

NoteStartOrder NoteStartOrder::of (RenderNoteView notes, std::shared_ptr<const NotePlaces> places)
{
    return of (notes, std::move (places), Room {});
}

NoteStartOrder NoteStartOrder::of (RenderNoteView notes, std::shared_ptr<const NotePlaces> places, Room room)
{
    // One read of the records gives the keys, the starts by position and
    // whether the list is in order already (the projected timeline mostly
    // is); for many, in chunks of the list at once.
    const size_t count = notes.size();
    const size_t chunks = count >= 16384 ? chunksFor (count, 8192, 4) : 1;
    auto& keys = room.keys;
    auto& starts = room.starts;
    keys.resize (count);
    starts.resize (count);
    std::vector<uint8_t> sortedIn (chunks, 1), unorderedIn (chunks, 0);
    runChunks (chunks, [&] (size_t chunk) {
        const auto [first, last] = chunkRange (count, chunks, chunk);
        bool sorted = true, unordered = false;
        auto reader = notes.readerAt (first);
        for (size_t i = first; i < last; ++i)
        {
            const auto [start, id] = reader.nextStartAndId();
            keys[i] = { start, id, static_cast<uint32_t> (i) };
            starts[i] = start;
            unordered = unordered || std::isnan (start);
            sorted = sorted && (i == first || ! before ({ start, id }, { keys[i - 1].start, keys[i - 1].id }));
        }
        sortedIn[chunk] = sorted ? 1 : 0;
        unorderedIn[chunk] = unordered ? 1 : 0;
    });
    bool sorted = std::find (sortedIn.begin(), sortedIn.end(), 0) == sortedIn.end();
    for (size_t chunk = 1; chunk < chunks && sorted; ++chunk)
        if (const auto at = chunkRange (count, chunks, chunk).first; at > 0)
            sorted = ! before ({ keys[at].start, keys[at].id }, { keys[at - 1].start, keys[at - 1].id });
    const bool unordered = std::find (unorderedIn.begin(), unorderedIn.end(), 1) != unorderedIn.end();
    auto& order = room.order;
    order.resize (count);
    if (sorted || unordered)
        std::iota (order.begin(), order.end(), size_t { 0 });
    if (! sorted && unordered)
        std::stable_sort (order.begin(), order.end(), [&keys] (size_t a, size_t b) {
            return before ({ keys[a].start, keys[a].id }, { keys[b].start, keys[b].id });
        });
    else if (! sorted)
    {
        // Each chunk sorted on its own first (a stable sort of each part),
        // then the whole, whose keys then move only across the chunks' ends:
        // stable throughout, so the same order as one sort of the whole.
        if (chunks > 1)
        {
            std::vector<size_t> stretchStarts (chunks);
            runChunks (chunks, [&] (size_t chunk) {
                const auto [first, last] = chunkRange (count, chunks, chunk);
                stretchStarts[chunk] = first;
                sortNearlyInOrder (std::span<PlacedKey> (keys.data() + first, last - first));
            });
            sortSortedStretches (keys, stretchStarts);
        }
        else
            sortNearlyInOrder (keys);
        runChunks (chunks, [&] (size_t chunk) {
            const auto [first, last] = chunkRange (count, chunks, chunk);
            for (size_t i = first; i < last; ++i)
                order[i] = keys[i].at;
        });
    }
    NoteStartOrder o;
    o.places_ = places != nullptr ? std::move (places) : NotePlaces::identity (count);
    o.fill (order, [&starts] (size_t at) { return starts[at]; }, chunks);
    o.startsKnown_ = true;
    return o;
}

std::vector<size_t> NoteStartOrder::toVector() const
{
    std::vector<size_t> out;
    out.reserve (size());
    for (const auto at : *this)
        out.push_back (at);
    return out;
}

namespace
{
// The first of chunks [from, last] whose last key an edit's key does not
// sort after (lastKeyBefore (c)), the last for keys past every one: found by
// steps doubling from `from`, then halving (a few reads of a chunk's last
// key each, where a search over every chunk reads a dozen).
template <typename LastKeyBefore>
size_t chunkAtOrAfter (size_t from, size_t last, const LastKeyBefore& lastKeyBefore)
{
    size_t lo = from, hi = from;
    for (size_t step = 1; hi < last && lastKeyBefore (hi); step *= 2)
    {
        lo = hi + 1;
        hi = std::min (last, hi + step);
    }
    while (lo < hi)
    {
        const auto mid = (lo + hi) / 2;
        if (lastKeyBefore (mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Each edit's chunk: the edits come sorted, so each one's is at or after the last one's.
template <typename Edits, typename ChunkFor>
std::vector<size_t> chunksOfEdits (const Edits& edits, const ChunkFor& chunkFor)
{
    std::vector<size_t> in (edits.size());
    for (size_t i = 0; i < edits.size(); ++i)
        in[i] = chunkFor (edits[i].first, i > 0 ? in[i - 1] : 0);
    return in;
}

// The added entries alone as the order's chunks (nothing to take out).
template <typename Chunk, typename Added>
std::vector<std::shared_ptr<const Chunk>> chunksOfAdded (const Added& added, size_t chunkSize)
{
    std::vector<std::shared_ptr<const Chunk>> made;
    for (size_t first = 0; first < added.size(); first += chunkSize)
    {
        auto chunk = std::make_shared<Chunk>();
        for (size_t i = first; i < std::min (added.size(), first + chunkSize); ++i)
            chunk->push_back ({ added[i].second, added[i].first.start });
        made.push_back (std::move (chunk));
    }
    return made;
}

// A rewritten chunk put in whole, or cut into chunks of chunkSize where it
// grew past twice that.
template <typename Chunk, typename Put>
void putRewritten (std::shared_ptr<Chunk>&& chunk, size_t chunkSize, const Put& put)
{
    if (chunk->size() <= 2 * chunkSize)
    {
        if (! chunk->empty())
            put (std::move (chunk));
        return;
    }
    for (size_t first = 0; first < chunk->size(); first += chunkSize)
    {
        const auto last = std::min (chunk->size(), first + chunkSize);
        put (std::make_shared<Chunk> (chunk->begin() + static_cast<std::ptrdiff_t> (first), chunk->begin() + static_cast<std::ptrdiff_t> (last)));
    }
}
// Chunk `from`'s entries into `chunk` less those `gone`, each added one put
// in before the kept entry it sorts before (putAddedBefore (entry), moving
// `a` on). The removed ones come in key order, as the chunk's entries do:
// each is met in turn, one compare an entry. Should one not be met there,
// the chunk is read again, each entry looked up among them.
template <typename Chunk, typename Refs, typename PutAddedBefore>
void keepEntriesLessGone (const Chunk& from, Chunk& chunk, Refs& gone, size_t& a, const PutAddedBefore& putAddedBefore)
{
    const auto keep = [&] (const auto& isGone) {
        for (const auto& entry : from)
        {
            if (isGone (entry))
                continue;
            putAddedBefore (entry);
            chunk.push_back (entry);
        }
    };
    const auto keptBefore = chunk.size();
    const auto addedBefore = a;
    size_t met = 0;
    keep ([&] (const auto& entry) {
        if (met == gone.size() || entry.ref != gone[met])
            return false;
        ++met;
        return true;
    });
    if (met != gone.size())
    {
        chunk.resize (keptBefore);
        a = addedBefore;
        std::sort (gone.begin(), gone.end());
        keep ([&gone] (const auto& entry) { return std::binary_search (gone.begin(), gone.end(), entry.ref); });
    }
}
} // namespace

NoteStartOrder NoteStartOrder::patched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                                        std::vector<std::pair<Key, Ref>> removed, std::vector<std::pair<Key, Ref>> added) const
{
    const auto byKey = [] (const std::pair<Key, Ref>& a, const std::pair<Key, Ref>& b) { return before (a.first, b.first); };
    // A patch mostly hands them over in list order, sorted already (keys
    // are distinct, so the sort would leave them as they are).
    for (auto* edits : { &removed, &added })
        if (! std::is_sorted (edits->begin(), edits->end(), byKey))
            std::sort (edits->begin(), edits->end(), byKey);

    NoteStartOrder o;
    o.places_ = std::move (newPlaces);
    // Every entry kept brings its start, every one added its key's.
    o.startsKnown_ = startsKnown_ || groups.empty();
    if (groups.empty())
    {
        // Nothing to take out; the added ones are the order.
        o.assignChunks (chunksOfAdded<Chunk> (added, chunkSize));
        return o;
    }

    // The chunk an edit falls in: the first whose last key it does not sort
    // after (the last chunk for keys past every one).
    const auto lastKeyBefore = [&] (size_t c, const Key& key) {
        // The chunk's last start from the table: its memory is read only on a tie.
        if (const auto last = lastStartOf (c); startsKnown_ && key.start != last)
            return last < key.start;
        return sortsAfter (oldNotes, key, chunkAt (c)->back());
    };
    const auto count = chunkCount();
    const auto chunkFor = [&] (const Key& key, size_t from) {
        return chunkAtOrAfter (from, count - 1, [&] (size_t c) { return lastKeyBefore (c, key); });
    };
    const auto removedIn = chunksOfEdits (removed, chunkFor), addedIn = chunksOfEdits (added, chunkFor);

    // The chunks no edit reaches stay as they are, their groups shared; the
    // stretches of chunks rewritten are put in at the end, each group they
    // reach made once.
    std::vector<Rewrite> rewrites;
    size_t r = 0, a = 0;
    std::vector<Ref> gone;
    const auto entryOf = [&added] (size_t i) { return Entry { added[i].second, added[i].first.start }; };
    // A rewritten chunk left short goes on into the next one, which every
    // entry of it sorts before, so chunks never dwindle in number of entries.
    std::shared_ptr<Chunk> carried;
    const auto put = [&] (std::shared_ptr<const Chunk> made) { rewrites.back().made.push_back (std::move (made)); };
    for (size_t c = 0; c < count; ++c)
    {
        if (carried == nullptr)
        {
            // On to the next chunk an edit reaches.
            const auto next = std::min (r < removed.size() ? removedIn[r] : count, a < added.size() ? addedIn[a] : count);
            if (next == count)
                break;
            c = next;
            if (rewrites.empty() || rewrites.back().end != c)
                rewrites.push_back ({ c, c, {} });
        }
        rewrites.back().end = c + 1;
        gone.clear();
        for (; r < removed.size() && removedIn[r] == c; ++r)
            gone.push_back (removed[r].second);
        const auto& from = *chunkAt (c);
        auto chunk = carried != nullptr ? std::move (carried) : std::make_shared<Chunk>();
        carried = nullptr;
        chunk->reserve (chunk->size() + from.size() + 8);
        // A kept entry's key is read only while added ones wait to go in
        // this chunk (a read of its record elsewhere in memory; with the
        // starts known, only on a start equal to an added one's).
        const auto putAddedBefore = [&] (const Entry& entry) {
            if (a >= added.size() || addedIn[a] != c)
                return;
            if (startsKnown_)
                for (; a < added.size() && addedIn[a] == c && sortsBefore (oldNotes, added[a].first, entry); ++a)
                    chunk->push_back (entryOf (a));
            else
            {
                const auto key = keyOf (oldNotes, entry.ref);
                for (; a < added.size() && addedIn[a] == c && before (added[a].first, key); ++a)
                    chunk->push_back (entryOf (a));
            }
        };
        keepEntriesLessGone (from, *chunk, gone, a, putAddedBefore);
        for (; a < added.size() && addedIn[a] == c; ++a)
            chunk->push_back (entryOf (a));
        if (chunk->size() < chunkSize / 4 && c + 1 < count)
        {
            carried = std::move (chunk);
            continue;
        }
        putRewritten (std::move (chunk), chunkSize, put);
    }
    o.groups = groups;
    o.groupLastStarts = groupLastStarts;
    o.rewriteChunks (rewrites);
    return o;
}

size_t NoteStartOrder::bytes() const noexcept
{
    size_t total = groups.capacity() * sizeof (GroupRef);
    total += groupLastStarts.capacity() * sizeof (float);
    for (const auto& g : groups)
    {
        total += sizeof (Group);
        for (size_t k = 0; k < g.refs->count; ++k)
            total += sizeof (Chunk) + g.refs->chunks[k]->capacity() * sizeof (Entry);
    }
    return total;
}

bool operator== (const NoteStartOrder& a, const NoteStartOrder& b) noexcept
{
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin());
}

NoteStartOrder NoteStartOrder::repatched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                                          RenderNoteView newNotes, std::vector<std::pair<Key, Ref>> removed,
                                          std::vector<std::pair<Key, Ref>> added) const
{
    auto kept = patched (places_, oldNotes, std::move (removed), {});
    kept.places_ = std::move (newPlaces);
    return kept.patched (kept.places_, newNotes, {}, std::move (added));
}

NoteStartOrder NoteStartOrder::repatched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                                          RenderNoteView newNotes, std::vector<std::pair<Key, Ref>> removed,
                                          std::vector<std::pair<Key, Ref>> added,
                                          const std::vector<std::pair<Key, Key>>& restarted,
                                          const std::vector<StartsAt>& restartedAt) const
{
    auto kept = patched (places_, oldNotes, std::move (removed), {});
    kept.places_ = std::move (newPlaces);
    // The merge below compares with the starts the order holds.
    kept.restartOver (newNotes, restarted);
    kept.restartAt (newNotes, restartedAt);
    return kept.patched (kept.places_, newNotes, {}, std::move (added));
}

void NoteStartOrder::restartOver (RenderNoteView notes, const std::vector<std::pair<Key, Key>>& ranges)
{
    if (! startsKnown_ || groups.empty() || ranges.empty())
        return;
    // Each chunk a range reaches is copied once, however many ranges reach
    // it, and each group once when the copies go in.
    std::vector<std::pair<size_t, std::shared_ptr<Chunk>>> copies; // by chunk, ascending
    const auto copyOf = [&] (size_t c) -> Chunk& {
        const auto it = std::lower_bound (copies.begin(), copies.end(), c, [] (const auto& m, size_t k) { return m.first < k; });
        if (it != copies.end() && it->first == c)
            return *it->second;
        return *copies.insert (it, { c, std::make_shared<Chunk> (*chunkAt (c)) })->second;
    };
    for (const auto& [low, high] : ranges)
    {
        // By the keys the records have now, not the starts held.
        const auto all = begin();
        size_t first = 0, count = size();
        while (count > 0)
        {
            const auto half = count / 2;
            const auto at = all + static_cast<std::ptrdiff_t> (first + half);
            if (before (keyOf (notes, at.entries[at.at - at.chunkBegin].ref), low))
            {
                first += half + 1;
                count -= half + 1;
            }
            else
                count = half;
        }
        for (auto c = chunkOfEntry (first); c < chunkCount(); ++c)
        {
            const auto begin = chunkBeginOf (c);
            auto& chunk = copyOf (c);
            bool past = false;
            for (auto i = std::max (first, begin) - begin; i < chunk.size(); ++i)
            {
                auto& e = chunk[i];
                const auto key = keyOf (notes, e.ref);
                if (before (high, key))
                {
                    past = true;
                    break;
                }
                e.start = key.start;
            }
            if (past)
                break;
        }
    }
    std::vector<std::pair<size_t, std::shared_ptr<const Chunk>>> made;
    made.reserve (copies.size());
    for (auto& [c, chunk] : copies)
        made.emplace_back (c, std::move (chunk));
    setChunks (made);
}

void NoteStartOrder::restartAt (RenderNoteView notes, const std::vector<StartsAt>& stretches)
{
    if (! startsKnown_ || groups.empty() || stretches.empty())
        return;
    // A chunk this order alone holds, in a group it alone holds (one the
    // patch before this made), is written where it lies; any other is
    // copied once (stretches ascending, so the copies come ascending too),
    // and each group once when they go in.
    std::vector<std::pair<size_t, std::shared_ptr<Chunk>>> copies;
    for (const auto& s : stretches)
    {
        const auto end = std::min (s.entry + s.count, size());
        auto starts = notes.readerAt (s.firstAt);
        for (auto at = s.entry; at < end;)
        {
            const auto c = chunkOfEntry (at);
            const auto g = groupOfChunk (c);
            const auto k = c - groupChunkBegin (g);
            const auto& held = groups[g].refs->chunks[k];
            Chunk* chunk = nullptr;
            bool inPlace = false;
            if (! copies.empty() && copies.back().first == c)
                chunk = copies.back().second.get();
            else if (groups[g].refs.use_count() == 1 && held.use_count() == 1)
            {
                chunk = const_cast<Chunk*> (held.get());
                inPlace = true;
            }
            else
                chunk = copies.emplace_back (c, std::make_shared<Chunk> (*held)).second.get();
            const auto begin = chunkBeginOf (c);
            const auto upTo = std::min (end, begin + chunk->size());
            for (; at < upTo; ++at)
                (*chunk)[at - begin].start = starts.nextStartAndId().start;
            if (inPlace)
            {
                auto& group = const_cast<Group&> (*groups[g].refs);
                group.lastStarts[k] = chunk->back().start;
                groupLastStarts[g] = group.lastStarts[group.count - 1];
            }
        }
    }
    std::vector<std::pair<size_t, std::shared_ptr<const Chunk>>> made;
    made.reserve (copies.size());
    for (auto& [c, chunk] : copies)
        made.emplace_back (c, std::move (chunk));
    setChunks (made);
}

NoteStartOrder NoteStartOrder::rereferenced (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView notes,
                                             const std::vector<NotePlaces::Splice>& moved) const
{
    NoteStartOrder o = *this;
    o.places_ = std::move (newPlaces);
    if (moved.empty() || groups.empty())
        return o;
    // The chunks the moved records sort into, found by the chunks' last keys.
    const auto chunks = chunkCount();
    std::vector<Key> lastKeys;
    lastKeys.reserve (chunks);
    for (const auto& group : groups)
        for (size_t k = 0; k < group.refs->count; ++k)
            lastKeys.push_back (keyOf (notes, group.refs->chunks[k]->back()));
    std::vector<uint8_t> touched (chunks, 0);
    size_t c = 0;
    for (const auto& m : moved)
        for (auto at = m.begin; at < m.end; ++at)
        {
            const Key key { notes[at].startBeat, notes[at].id };
            // Records near one another mostly sort into the same chunk.
            if (before (lastKeys[c], key) || (c > 0 && ! before (lastKeys[c - 1], key)))
                c = static_cast<size_t> (std::lower_bound (lastKeys.begin(), lastKeys.end(), key, before) - lastKeys.begin());
            touched[std::min (c, chunks - 1)] = 1;
            c = std::min (c, chunks - 1);
        }
    std::vector<Ref> firsts (moved.size());
    for (size_t m = 0; m < moved.size(); ++m)
        firsts[m] = o.places_->refAt (moved[m].begin);
    // Each moved record's new reference by its old one: a run's slot in a table.
    const auto now = places_->referencesMoved (moved, firsts);
    for (size_t k = 0; k < chunks; ++k)
    {
        if (touched[k] == 0)
            continue;
        auto chunk = std::make_shared<Chunk> (*chunkAt (k));
        for (auto& entry : *chunk)
            entry.ref = now.of (entry.ref);
        o.setChunk (k, std::move (chunk));
    }
    return o;
}
} // namespace Sonvale
