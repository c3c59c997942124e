#pragma once

// Sonvale::NoteListView: read-only access to the note store's ordered list
// of notes, without handing out the container it is kept in. A
// std::vector<Note> converts to a view implicitly. Loops over every note or
// a stretch of them read through forEachSpan / forEachSpanIn, one plain
// pointer range per contiguous run, so they keep their speed should the
// list be kept in more than one block.
//
// A view is valid until its list is next written (as a reference to the
// vector would be). No thread safety of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Note.h"

namespace Sonvale
{
class NoteListView
{
public:
    using value_type = Note;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const Note&;
    using const_reference = const Note&;
    using const_iterator = const Note*;
    using iterator = const_iterator;

    NoteListView() = default;
    // A vector's notes; valid while the vector is not written.
    NoteListView (const std::vector<Note>& notes) noexcept : flat (notes.data()), count (notes.size()) {}

    size_type size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Note& operator[] (size_type i) const noexcept { return flat[i]; }
    const Note& front() const noexcept { return flat[0]; }
    const Note& back() const noexcept { return flat[count - 1]; }
    const_iterator begin() const noexcept { return flat; }
    const_iterator end() const noexcept { return flat + count; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // Calls visit (first, last, position of *first) for each contiguous run of
    // notes, in order.
    template <typename Visit>
    void forEachSpan (Visit&& visit) const
    {
        if (count > 0)
            visit (flat, flat + count, std::size_t { 0 });
    }
    // forEachSpan over the positions [first, last) only.
    template <typename Visit>
    void forEachSpanIn (std::size_t first, std::size_t last, Visit&& visit) const
    {
        if (first < last)
            visit (flat + first, flat + last, first);
    }

    // The position of a note of this list, from its address; SIZE_MAX for
    // one not in it.
    std::size_t positionOf (const Note* note) const noexcept
    {
        return note >= flat && note < flat + count ? static_cast<std::size_t> (note - flat) : SIZE_MAX;
    }

    std::vector<Note> toVector() const { return std::vector<Note> (flat, flat + count); }

private:
    const Note* flat = nullptr;
    std::size_t count = 0;
};

} // namespace Sonvale
