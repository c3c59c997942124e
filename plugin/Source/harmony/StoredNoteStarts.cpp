#include "harmony/StoredNoteStarts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sonvale::harmony
{
namespace
{
bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

namespace
{
// A chunk grows to twice this before it is split in two.
constexpr std::size_t chunkLength = 256;

// Cut an ordered list into chunks of chunkLength.
void cutInto (const std::vector<float>& all, std::vector<std::vector<float>>& chunks)
{
    chunks.clear();
    for (std::size_t at = 0; at < all.size(); at += chunkLength)
        chunks.emplace_back (all.begin() + static_cast<std::ptrdiff_t> (at),
                             all.begin() + static_cast<std::ptrdiff_t> (std::min (all.size(), at + chunkLength)));
}

// Splits a chunk grown past twice the length into pieces of the length.
void splitIfLong (std::vector<std::vector<float>>& chunks, std::size_t c)
{
    if (chunks[c].size() <= 2 * chunkLength)
        return;
    std::vector<float> whole = std::move (chunks[c]);
    std::vector<std::vector<float>> pieces;
    cutInto (whole, pieces);
    chunks[c] = std::move (pieces.front());
    chunks.insert (chunks.begin() + static_cast<std::ptrdiff_t> (c) + 1, std::make_move_iterator (pieces.begin() + 1),
                   std::make_move_iterator (pieces.end()));
}
} // namespace

void StoredNoteStarts::rebuild (NoteListView notes)
{
    std::vector<float> all (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        all[i] = notes[i].startBeat;
    cutInto (all, startAt);
    stored = notes.size();
    renumberFrom (0);
    std::erase_if (all, [] (float s) { return std::isnan (s); });
    std::sort (all.begin(), all.end());
    cutInto (all, sorted);
    made = true;
}

void StoredNoteStarts::renumberFrom (std::size_t chunk) noexcept
{
    firstOf.resize (startAt.size());
    std::size_t p = chunk == 0 ? 0 : firstOf[chunk - 1] + startAt[chunk - 1].size();
    for (auto c = chunk; c < startAt.size(); ++c)
    {
        firstOf[c] = p;
        p += startAt[c].size();
    }
}

std::size_t StoredNoteStarts::chunkAt (std::size_t p) const noexcept
{
    return static_cast<std::size_t> (std::upper_bound (firstOf.begin(), firstOf.end(), p) - firstOf.begin()) - 1;
}

float& StoredNoteStarts::startAtPosition (std::size_t p) noexcept
{
    const auto c = chunkAt (p);
    return startAt[c][p - firstOf[c]];
}

void StoredNoteStarts::spliceStartAt (std::size_t at, std::size_t removed, std::size_t inserted)
{
    // Taken out chunk by chunk from the one holding `at`; chunks left empty go.
    std::size_t c = at < stored ? chunkAt (at) : startAt.size();
    const std::size_t first = c;
    std::size_t offset = c < startAt.size() ? at - firstOf[c] : 0;
    for (std::size_t left = removed; left > 0;)
    {
        auto& chunk = startAt[c];
        const auto n = std::min (left, chunk.size() - offset);
        chunk.erase (chunk.begin() + static_cast<std::ptrdiff_t> (offset), chunk.begin() + static_cast<std::ptrdiff_t> (offset + n));
        left -= n;
        offset = 0;
        if (chunk.empty())
        {
            startAt.erase (startAt.begin() + static_cast<std::ptrdiff_t> (c));
            firstOf.erase (firstOf.begin() + static_cast<std::ptrdiff_t> (c));
        }
        else
            ++c;
    }
    stored -= removed;
    renumberFrom (std::min (first, startAt.size()));
    if (inserted > 0)
    {
        // Where the cut was: the end of the last chunk when `at` is past every one.
        std::size_t into = 0;
        offset = 0;
        if (startAt.empty())
            startAt.emplace_back();
        else if (at >= stored)
        {
            into = startAt.size() - 1;
            offset = startAt[into].size();
        }
        else
        {
            into = chunkAt (at);
            offset = at - firstOf[into];
        }
        auto& chunk = startAt[into];
        chunk.insert (chunk.begin() + static_cast<std::ptrdiff_t> (offset), inserted, 0.0f);
        splitIfLong (startAt, into);
        stored += inserted;
        renumberFrom (into);
    }
}

std::size_t StoredNoteStarts::sortedChunkFrom (float start) const noexcept
{
    return static_cast<std::size_t> (
        std::partition_point (sorted.begin(), sorted.end(), [start] (const Chunk& c) { return c.back() < start; }) - sorted.begin());
}

void StoredNoteStarts::take (float start)
{
    if (std::isnan (start))
        return;
    // After the equal starts, as an insert at the upper bound of the whole list.
    auto c = static_cast<std::size_t> (
        std::partition_point (sorted.begin(), sorted.end(), [start] (const Chunk& k) { return ! (start < k.back()); }) - sorted.begin());
    if (sorted.empty())
        sorted.emplace_back();
    if (c == sorted.size())
        --c;
    auto& chunk = sorted[c];
    chunk.insert (std::upper_bound (chunk.begin(), chunk.end(), start), start);
    splitIfLong (sorted, c);
}

void StoredNoteStarts::drop (float start)
{
    if (std::isnan (start))
        return;
    // Equal starts are interchangeable here: any one of them goes.
    const auto c = sortedChunkFrom (start);
    if (c == sorted.size())
        return;
    auto& chunk = sorted[c];
    if (const auto at = std::lower_bound (chunk.begin(), chunk.end(), start); at != chunk.end() && ! (start < *at))
    {
        chunk.erase (at);
        if (chunk.empty())
            sorted.erase (sorted.begin() + static_cast<std::ptrdiff_t> (c));
    }
}

void StoredNoteStarts::refresh (NoteListView notes, const NoteChangeHint& changes)
{
    const auto& splice = changes.splice;
    const bool inStep = made && ! changes.everyNote && changes.from != 0 && changes.from == reading
                        && (! splice.any()
                            || (splice.at + splice.removed <= stored
                                && stored - splice.removed + splice.inserted == notes.size()))
                        && (splice.any() || stored == notes.size());
    reading = changes.to;
    // Each start moved costs a move of the sorted starts after it: past a
    // few, one sort is cheaper.
    const size_t written = (changes.positionsExact ? changes.positions.size() : changes.runs.size() * NoteChangeHint::runLength)
                           + (splice.any() ? splice.removed + splice.inserted : 0);
    if (! inStep || written > 64 + notes.size() / 64)
    {
        rebuild (notes);
        return;
    }
    if (splice.any())
    {
        for (size_t p = splice.at; p < splice.at + splice.removed; ++p)
            drop (startAtPosition (p));
        spliceStartAt (splice.at, splice.removed, splice.inserted);
        for (size_t p = splice.at; p < splice.at + splice.inserted; ++p)
        {
            startAtPosition (p) = notes[p].startBeat;
            take (notes[p].startBeat);
        }
    }
    const auto update = [&] (size_t p) {
        if (p >= notes.size() || (splice.any() && p >= splice.at && p < splice.at + splice.inserted))
            return;
        auto& kept = startAtPosition (p);
        if (sameBits (kept, notes[p].startBeat))
            return;
        drop (kept);
        kept = notes[p].startBeat;
        take (kept);
    };
    if (changes.positionsExact)
        for (const auto p : changes.positions)
            update (p);
    else
        for (const auto run : changes.runs)
            for (size_t p = static_cast<size_t> (run) * NoteChangeHint::runLength, end = p + NoteChangeHint::runLength; p < end; ++p)
                update (p);
}

void StoredNoteStarts::startsIn (float from, float to, std::vector<float>& out) const
{
    out.clear();
    for (auto c = sortedChunkFrom (from); c < sorted.size(); ++c)
    {
        const auto& chunk = sorted[c];
        for (auto at = std::lower_bound (chunk.begin(), chunk.end(), from); at != chunk.end(); ++at)
        {
            if (! (*at <= to))
                return;
            out.push_back (*at);
        }
    }
}
} // namespace Sonvale::harmony
