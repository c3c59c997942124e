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

#include "model/Note.h"

namespace Sonvale
{
// How a chunked list lays out its notes; kept by the list's owner.
struct NoteChunkLayout
{
    static constexpr std::size_t leastNotes = 64; // fewest a chunk but the last holds: the lookup step

    struct Entry
    {
        const Note* first = nullptr; // the chunk's notes (null in the closing entry)
        std::uint32_t start = 0;     // position of its first note; the closing entry's is the count
    };
    std::vector<Entry> entries; // one a chunk and a closing one
    // Per leastNotes positions: the chunk holding position k * leastNotes,
    // where the positions up to the next step lie (or in the one after it).
    // Naming the chunk, not its place, so a note put in or taken out rewrites
    // only the steps a chunk's edge moved across.
    std::vector<std::uint32_t> steps;

    std::size_t chunkOf (std::size_t i) const noexcept
    {
        const auto c = steps[i / leastNotes];
        return c + (i >= entries[c + 1].start ? 1 : 0);
    }
};

class NoteListView
{
public:
    using value_type = Note;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const Note&;
    using const_reference = const Note&;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Note;
        using difference_type = std::ptrdiff_t;
        using reference = const Note&;
        using pointer = const Note*;

        const_iterator() = default;

        reference operator*() const noexcept { return *note; }
        pointer operator->() const noexcept { return note; }
        reference operator[] (difference_type n) const noexcept { return *(*this + n); }

        const_iterator& operator++() noexcept
        {
            ++pos;
            if (++note == chunkEnd && layout != nullptr)
                seat (chunk + 1);
            return *this;
        }
        const_iterator operator++ (int) noexcept
        {
            auto was = *this;
            ++*this;
            return was;
        }
        const_iterator& operator--() noexcept { return *this -= 1; }
        const_iterator operator-- (int) noexcept
        {
            auto was = *this;
            --*this;
            return was;
        }
        const_iterator& operator+= (difference_type n) noexcept
        {
            if (layout == nullptr)
                note += n;
            pos = static_cast<std::size_t> (static_cast<difference_type> (pos) + n);
            if (layout != nullptr)
                locate();
            return *this;
        }
        const_iterator& operator-= (difference_type n) noexcept { return *this += -n; }
        friend const_iterator operator+ (const_iterator it, difference_type n) noexcept { return it += n; }
        friend const_iterator operator+ (difference_type n, const_iterator it) noexcept { return it += n; }
        friend const_iterator operator- (const_iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator- (const const_iterator& a, const const_iterator& b) noexcept
        {
            return static_cast<difference_type> (a.pos) - static_cast<difference_type> (b.pos);
        }
        friend bool operator== (const const_iterator& a, const const_iterator& b) noexcept { return a.pos == b.pos; }
        friend auto operator<=> (const const_iterator& a, const const_iterator& b) noexcept { return a.pos <=> b.pos; }

        // The position in the list.
        std::size_t position() const noexcept { return pos; }

    private:
        friend class NoteListView;

        const_iterator (const Note* flat, std::size_t count, std::size_t at) noexcept
            : pos (at), note (flat + at), chunkEnd (flat + count)
        {
        }
        const_iterator (const NoteChunkLayout* l, std::size_t at) noexcept : layout (l), pos (at) { locate(); }

        void seat (std::size_t c) noexcept
        {
            chunk = c;
            if (c + 1 < layout->entries.size())
            {
                note = layout->entries[c].first;
                chunkEnd = note + (layout->entries[c + 1].start - layout->entries[c].start);
            }
            else
                note = chunkEnd = nullptr;
        }
        void locate() noexcept
        {
            if (pos >= layout->entries.back().start)
            {
                note = chunkEnd = nullptr;
                chunk = layout->entries.size() - 1;
                return;
            }
            const auto c = layout->chunkOf (pos);
            seat (c);
            note += pos - layout->entries[c].start;
        }

        const NoteChunkLayout* layout = nullptr; // null: one contiguous block
        std::size_t pos = 0;
        const Note* note = nullptr;
        const Note* chunkEnd = nullptr;
        std::size_t chunk = 0;
    };
    using iterator = const_iterator;

    NoteListView() = default;
    // A vector's notes; valid while the vector is not written.
    NoteListView (const std::vector<Note>& notes) noexcept : flat (notes.data()), count (notes.size()) {}
    // A chunked list's notes (count of them) as `layout` lays them out.
    NoteListView (const NoteChunkLayout& layout, std::size_t noteCount) noexcept : chunks (&layout), count (noteCount) {}

    size_type size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Note& operator[] (size_type i) const noexcept
    {
        if (chunks == nullptr)
            return flat[i];
        const auto* e = chunks->entries.data() + chunks->steps[i / NoteChunkLayout::leastNotes];
        const auto p = static_cast<std::uint32_t> (i);
        if (p >= e[1].start)
            ++e;
        return e->first[p - e->start];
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
            const auto& e = chunks->entries[c];
            visit (e.first, e.first + (chunks->entries[c + 1].start - e.start), (std::size_t) e.start);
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
            const auto& e = chunks->entries[c];
            const auto from = std::max<std::size_t> (first, e.start);
            const auto to = std::min<std::size_t> (last, chunks->entries[c + 1].start);
            visit (e.first + (from - e.start), e.first + (to - e.start), from);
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
    const NoteChunkLayout* chunks = nullptr;
    std::size_t count = 0;
};

} // namespace Sonvale
