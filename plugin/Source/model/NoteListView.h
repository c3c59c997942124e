#pragma once

// Sonvale::NoteListView: read-only access to an ordered list of notes that is
// either one contiguous block (a std::vector<Note>, which converts to a view
// implicitly) or a run of chunks (the note store's, see StoredNoteChunks.h).
//
// Reads by position cost O(1): a chunked list's position is found through a
// table with one entry per leastNotes positions, each naming the chunk that
// holds its first position (every chunk but the last holds at least
// leastNotes notes, so the rest lie there or in the one after it). Iterators walk a chunk as a pointer and
// step to the next chunk at its end; loops over every note read faster with
// forEachSpan, one plain pointer range a chunk.
//
// A view is valid until its list is next written (as a reference to the
// vector would be); iterators hold no pointer to the view itself, so they
// outlive a temporary view. No thread safety of its own.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "model/Chunked.h"
#include "model/Note.h"

namespace Sonvale
{
// Where a chunked list's notes lie; kept by the list's owner.
using NoteChunkStarts = ChunkStarts<const Note, 64>;
struct NoteChunkLayout : NoteChunkStarts
{
    static constexpr std::size_t leastNotes = grain; // fewest a chunk but the last holds: the lookup step
};

class NoteListView
{
public:
    using value_type = Note;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const Note&;
    using const_reference = const Note&;

    using const_iterator = ChunkWalk<NoteChunkStarts, true>;
    using iterator = const_iterator;

    NoteListView() = default;
    // A vector's notes; valid while the vector is not written.
    NoteListView (const std::vector<Note>& notes) noexcept : flat (notes.data()), count (notes.size()) {}
    // A chunked list's notes (count of them) as `layout` lays them out.
    NoteListView (const NoteChunkStarts& layout, std::size_t noteCount) noexcept : chunks (&layout), count (noteCount) {}

    size_type size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Note& operator[] (size_type i) const noexcept
    {
        return chunks == nullptr ? flat[i] : (*chunks)[i];
    }
    const Note& front() const noexcept { return (*this)[0]; }
    const Note& back() const noexcept { return (*this)[count - 1]; }
    const_iterator begin() const noexcept { return chunks == nullptr ? const_iterator (flat, count, 0) : const_iterator (chunks, 0); }
    const_iterator end() const noexcept
    {
        return chunks == nullptr ? const_iterator (flat, count, count) : const_iterator (chunks, count);
    }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // Calls visit (first, last, position of *first) for each contiguous run of
    // notes, in order.
    template <typename Visit>
    void forEachSpan (Visit&& visit) const
    {
        if (chunks == nullptr)
        {
            if (count > 0)
                visit (flat, flat + count, std::size_t { 0 });
            return;
        }
        for (std::size_t c = 0; c + 1 < chunks->entries.size(); ++c)
        {
            const Note* first = chunks->entries[c].first;
            visit (first, first + chunks->chunkLength (c), (std::size_t) chunks->entries[c].start);
        }
    }
    // forEachSpan over the positions [first, last) only.
    template <typename Visit>
    void forEachSpanIn (std::size_t first, std::size_t last, Visit&& visit) const
    {
        if (first >= last)
            return;
        if (chunks == nullptr)
        {
            visit (flat + first, flat + last, first);
            return;
        }
        for (auto c = chunks->chunkOf (first); c + 1 < chunks->entries.size() && chunks->entries[c].start < last; ++c)
        {
            const Note* at = chunks->entries[c].first;
            const std::size_t start = chunks->entries[c].start;
            const auto from = std::max<std::size_t> (first, start);
            const auto to = std::min<std::size_t> (last, chunks->entries[c + 1].start);
            visit (at + (from - start), at + (to - start), from);
        }
    }

    // The position of a note of this list, from its address; SIZE_MAX for
    // one not in it. A chunked list looks through its chunks.
    std::size_t positionOf (const Note* note) const noexcept
    {
        if (chunks == nullptr)
            return note >= flat && note < flat + count ? (std::size_t) (note - flat) : SIZE_MAX;
        for (std::size_t c = 0; c + 1 < chunks->entries.size(); ++c)
        {
            const auto& e = chunks->entries[c];
            if (note >= e.first && note < e.first + (chunks->entries[c + 1].start - e.start))
                return e.start + (std::size_t) (note - e.first);
        }
        return SIZE_MAX;
    }

    std::vector<Note> toVector() const
    {
        std::vector<Note> out;
        out.reserve (count);
        forEachSpan ([&out] (const Note* a, const Note* b, std::size_t) { out.insert (out.end(), a, b); });
        return out;
    }

private:
    const Note* flat = nullptr;
    const NoteChunkStarts* chunks = nullptr;
    std::size_t count = 0;
};

} // namespace Sonvale
