#include "model/NoteIndex.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace Sonvale
{
void NoteStartOrder::const_iterator::locate() noexcept
{
    if (order == nullptr || at >= order->size())
    {
        chunkBegin = chunkEnd = at;
        return;
    }
    const auto& ends = order->ends;
    if (chunkEnd == at && chunk + 1 < ends.size() && ends[chunk] == at && at < ends[chunk + 1])
        ++chunk; // walking on into the next chunk
    else
        chunk = static_cast<size_t> (std::upper_bound (ends.begin(), ends.end(), at) - ends.begin());
    chunkBegin = chunk == 0 ? 0 : ends[chunk - 1];
    chunkEnd = ends[chunk];
}

void NoteStartOrder::indexEnds()
{
    ends.resize (chunks.size());
    lastStarts.resize (chunks.size());
    size_t total = 0;
    for (size_t c = 0; c < chunks.size(); ++c)
    {
        ends[c] = total += chunks[c]->size();
        lastStarts[c] = chunks[c]->back().start;
    }
}

// The order's chunks of these positions, each entry's start from startOf.
template <typename StartOf>
void NoteStartOrder::fill (const std::vector<size_t>& positions, const StartOf& startOf)
{
    const auto& places = *places_;
    chunks.reserve ((positions.size() + chunkSize - 1) / chunkSize);
    for (size_t first = 0; first < positions.size(); first += chunkSize)
    {
        const auto last = std::min (positions.size(), first + chunkSize);
        auto chunk = std::make_shared<Chunk> (last - first);
        if (places.plain())
            for (size_t i = first; i < last; ++i)
                (*chunk)[i - first] = { static_cast<Ref> (positions[i]), startOf (positions[i]) };
        else
            for (size_t i = first; i < last; ++i)
                (*chunk)[i - first] = { places.refAt (positions[i]), startOf (positions[i]) };
        chunks.push_back (std::move (chunk));
    }
    indexEnds();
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
    if (! startsKnown_ || lastStarts.size() != chunks.size())
        return false;
    const auto same = [] (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); };
    for (size_t c = 0; c < chunks.size(); ++c)
    {
        for (const auto& e : *chunks[c])
        {
            const auto at = places_->positionOf (e.ref);
            if (at >= notes.size() || ! same (e.start, notes.storedAt (at).startBeat))
                return false;
        }
        if (! same (lastStarts[c], chunks[c]->back().start))
            return false;
    }
    return true;
}

NoteStartOrder NoteStartOrder::of (RenderNoteView notes, std::shared_ptr<const NotePlaces> places)
{
    std::vector<size_t> order (notes.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    const auto byKey = [&notes] (size_t a, size_t b) {
        return before ({ notes[a].startBeat, notes[a].id }, { notes[b].startBeat, notes[b].id });
    };
    // The projected timeline mostly comes in this order already.
    if (! std::is_sorted (order.begin(), order.end(), byKey))
        std::stable_sort (order.begin(), order.end(), byKey);
    return ofPositions (places != nullptr ? std::move (places) : NotePlaces::identity (notes.size()), order, notes);
}

std::vector<size_t> NoteStartOrder::toVector() const
{
    std::vector<size_t> out;
    out.reserve (size());
    for (const auto at : *this)
        out.push_back (at);
    return out;
}

NoteStartOrder NoteStartOrder::patched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                                        std::vector<std::pair<Key, Ref>> removed, std::vector<std::pair<Key, Ref>> added) const
{
    return patchedTaking (std::move (newPlaces), oldNotes, std::move (removed), std::move (added), nullptr);
}

NoteStartOrder NoteStartOrder::patchedTaking (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                                              std::vector<std::pair<Key, Ref>> removed, std::vector<std::pair<Key, Ref>> added,
                                              std::vector<std::shared_ptr<const Chunk>>* dying) const
{
    const auto byKey = [] (const std::pair<Key, Ref>& a, const std::pair<Key, Ref>& b) { return before (a.first, b.first); };
    std::sort (removed.begin(), removed.end(), byKey);
    std::sort (added.begin(), added.end(), byKey);

    NoteStartOrder o;
    o.places_ = std::move (newPlaces);
    // Every entry kept brings its start, every one added its key's.
    o.startsKnown_ = startsKnown_ || chunks.empty();
    if (chunks.empty())
    {
        // Nothing to take out; the added ones are the order.
        for (size_t first = 0; first < added.size(); first += chunkSize)
        {
            auto chunk = std::make_shared<Chunk>();
            for (size_t i = first; i < std::min (added.size(), first + chunkSize); ++i)
                chunk->push_back ({ added[i].second, added[i].first.start });
            o.chunks.push_back (std::move (chunk));
        }
        o.indexEnds();
        return o;
    }

    // The chunk an edit falls in: the first whose last key it does not sort
    // after (the last chunk for keys past every one).
    // Keys come sorted, so each one's chunk is at or after the last one's:
    // found by steps doubling from there, then halving (a few reads of a
    // chunk's last key each, where a search over every chunk reads a dozen).
    const auto lastKeyBefore = [&] (size_t c, const Key& key) {
        // The chunk's last start from the table: its memory is read only on a tie.
        if (startsKnown_ && key.start != lastStarts[c])
            return lastStarts[c] < key.start;
        return sortsAfter (oldNotes, key, chunks[c]->back());
    };
    const auto chunkFor = [&] (const Key& key, size_t from) {
        const size_t last = chunks.size() - 1;
        size_t lo = from, hi = from;
        for (size_t step = 1; hi < last && lastKeyBefore (hi, key); step *= 2)
        {
            lo = hi + 1;
            hi = std::min (last, hi + step);
        }
        while (lo < hi)
        {
            const auto mid = (lo + hi) / 2;
            if (lastKeyBefore (mid, key))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    std::vector<size_t> removedIn (removed.size()), addedIn (added.size());
    for (size_t i = 0; i < removed.size(); ++i)
        removedIn[i] = chunkFor (removed[i].first, i > 0 ? removedIn[i - 1] : 0);
    for (size_t i = 0; i < added.size(); ++i)
        addedIn[i] = chunkFor (added[i].first, i > 0 ? addedIn[i - 1] : 0);

    o.chunks.reserve (chunks.size() + added.size() / chunkSize + 2);
    o.ends.reserve (o.chunks.capacity());
    o.lastStarts.reserve (o.chunks.capacity());
    // The tables beside the chunks are written as they go: a chunk kept
    // brings its size and last start from this order's tables, so its
    // memory is not read.
    size_t total = 0;
    const auto keep = [&] (size_t c) {
        o.chunks.push_back (dying != nullptr ? std::move ((*dying)[c]) : chunks[c]);
        o.ends.push_back (total += ends[c] - (c == 0 ? 0 : ends[c - 1]));
        o.lastStarts.push_back (lastStarts[c]);
    };
    const auto put = [&] (std::shared_ptr<const Chunk> made) {
        o.ends.push_back (total += made->size());
        o.lastStarts.push_back (made->back().start);
        o.chunks.push_back (std::move (made));
    };
    size_t r = 0, a = 0;
    std::vector<Ref> gone;
    const auto entryOf = [&added] (size_t i) { return Entry { added[i].second, added[i].first.start }; };
    // A rewritten chunk left short goes on into the next one, which every
    // entry of it sorts before, so chunks never dwindle in number of entries.
    std::shared_ptr<Chunk> carried;
    for (size_t c = 0; c < chunks.size(); ++c)
    {
        const bool touched = (r < removed.size() && removedIn[r] == c) || (a < added.size() && addedIn[a] == c) || carried != nullptr;
        if (! touched)
        {
            keep (c);
            continue;
        }
        gone.clear();
        for (; r < removed.size() && removedIn[r] == c; ++r)
            gone.push_back (removed[r].second);
        std::sort (gone.begin(), gone.end());
        const auto& from = *chunks[c];
        auto chunk = carried != nullptr ? std::move (carried) : std::make_shared<Chunk>();
        carried = nullptr;
        chunk->reserve (chunk->size() + from.size() + 8);
        for (const auto& entry : from)
        {
            if (! gone.empty() && std::binary_search (gone.begin(), gone.end(), entry.ref))
                continue;
            // A kept entry's key is read only while added ones wait to go in
            // this chunk (a read of its record elsewhere in memory; with the
            // starts known, only on a start equal to an added one's).
            if (a < added.size() && addedIn[a] == c)
            {
                if (startsKnown_)
                    for (; a < added.size() && addedIn[a] == c && sortsBefore (oldNotes, added[a].first, entry); ++a)
                        chunk->push_back (entryOf (a));
                else
                {
                    const auto key = keyOf (oldNotes, entry.ref);
                    for (; a < added.size() && addedIn[a] == c && before (added[a].first, key); ++a)
                        chunk->push_back (entryOf (a));
                }
            }
            chunk->push_back (entry);
        }
        for (; a < added.size() && addedIn[a] == c; ++a)
            chunk->push_back (entryOf (a));
        if (chunk->size() < chunkSize / 4 && c + 1 < chunks.size())
        {
            carried = std::move (chunk);
            continue;
        }
        if (chunk->size() <= 2 * chunkSize)
        {
            if (! chunk->empty())
                put (std::move (chunk));
            continue;
        }
        for (size_t first = 0; first < chunk->size(); first += chunkSize)
        {
            const auto last = std::min (chunk->size(), first + chunkSize);
            put (std::make_shared<Chunk> (chunk->begin() + static_cast<std::ptrdiff_t> (first),
                                          chunk->begin() + static_cast<std::ptrdiff_t> (last)));
        }
    }
    return o;
}

size_t NoteStartOrder::bytes() const noexcept
{
    size_t total = chunks.capacity() * sizeof (chunks[0]) + ends.capacity() * sizeof (size_t) + lastStarts.capacity() * sizeof (float);
    for (const auto& c : chunks)
        total += sizeof (Chunk) + c->capacity() * sizeof (Entry);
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
    // The chunks kept between the two steps move on rather than being shared
    // and let go (a count up and down for every chunk of a large order).
    return kept.patchedTaking (kept.places_, newNotes, {}, std::move (added), &kept.chunks);
}

NoteStartOrder NoteStartOrder::repatched (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView oldNotes,
                                          RenderNoteView newNotes, std::vector<std::pair<Key, Ref>> removed,
                                          std::vector<std::pair<Key, Ref>> added,
                                          const std::vector<std::pair<Key, Key>>& restarted) const
{
    auto kept = patched (places_, oldNotes, std::move (removed), {});
    kept.places_ = std::move (newPlaces);
    // The merge below compares with the starts the order holds.
    kept.restartOver (newNotes, restarted);
    return kept.patchedTaking (kept.places_, newNotes, {}, std::move (added), &kept.chunks);
}

void NoteStartOrder::restartOver (RenderNoteView notes, const std::vector<std::pair<Key, Key>>& ranges)
{
    if (! startsKnown_ || chunks.empty())
        return;
    const auto chunkOf = [this] (size_t at) {
        return static_cast<size_t> (std::upper_bound (ends.begin(), ends.end(), at) - ends.begin());
    };
    const auto entryAt = [&] (size_t at) -> const Entry& {
        const auto c = chunkOf (at);
        return (*chunks[c])[at - (c == 0 ? 0 : ends[c - 1])];
    };
    for (const auto& [low, high] : ranges)
    {
        // By the keys the records have now, not the starts held.
        size_t first = 0, count = size();
        while (count > 0)
        {
            const auto half = count / 2;
            if (before (keyOf (notes, entryAt (first + half).ref), low))
            {
                first += half + 1;
                count -= half + 1;
            }
            else
                count = half;
        }
        for (auto c = chunkOf (first); c < chunks.size(); ++c)
        {
            const auto begin = c == 0 ? 0 : ends[c - 1];
            auto chunk = std::make_shared<Chunk> (*chunks[c]);
            bool past = false;
            for (auto i = std::max (first, begin) - begin; i < chunk->size(); ++i)
            {
                auto& e = (*chunk)[i];
                const auto key = keyOf (notes, e.ref);
                if (before (high, key))
                {
                    past = true;
                    break;
                }
                e.start = key.start;
            }
            lastStarts[c] = chunk->back().start;
            chunks[c] = std::move (chunk);
            if (past)
                break;
        }
    }
}

NoteStartOrder NoteStartOrder::rereferenced (std::shared_ptr<const NotePlaces> newPlaces, RenderNoteView notes,
                                             const std::vector<NotePlaces::Splice>& moved) const
{
    NoteStartOrder o = *this;
    o.places_ = std::move (newPlaces);
    if (moved.empty() || chunks.empty())
        return o;
    // The chunks the moved records sort into, found by the chunks' last keys.
    std::vector<Key> lastKeys (chunks.size());
    for (size_t c = 0; c < chunks.size(); ++c)
        lastKeys[c] = keyOf (notes, chunks[c]->back());
    std::vector<uint8_t> touched (chunks.size(), 0);
    size_t c = 0;
    for (const auto& m : moved)
        for (auto at = m.begin; at < m.end; ++at)
        {
            const Key key { notes[at].startBeat, notes[at].id };
            // Records near one another mostly sort into the same chunk.
            if (before (lastKeys[c], key) || (c > 0 && ! before (lastKeys[c - 1], key)))
                c = static_cast<size_t> (std::lower_bound (lastKeys.begin(), lastKeys.end(), key, before) - lastKeys.begin());
            touched[std::min (c, chunks.size() - 1)] = 1;
            c = std::min (c, chunks.size() - 1);
        }
    std::vector<Ref> firsts (moved.size());
    for (size_t m = 0; m < moved.size(); ++m)
        firsts[m] = o.places_->refAt (moved[m].begin);
    // Each moved record's new reference by its old one: a run's slot in a table.
    const auto now = places_->referencesMoved (moved, firsts);
    for (size_t k = 0; k < chunks.size(); ++k)
    {
        if (touched[k] == 0)
            continue;
        auto chunk = std::make_shared<Chunk> (*chunks[k]);
        for (auto& entry : *chunk)
            entry.ref = now.of (entry.ref);
        o.chunks[k] = std::move (chunk);
    }
    return o;
}
} // namespace Sonvale
