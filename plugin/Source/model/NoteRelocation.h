#pragma once

// Inserting into and erasing from the middle of a large list of notes (or of
// a clip's notes) by moving the later notes' bytes in one memmove, instead of
// one move assignment per note (each a call per string and list field): the
// same notes in the same order, for half the cost or less.
//
// Sound because a note and a clip note are relocatable: their fields are
// plain values, CompactVectors (one pointer to a heap block) and the details
// handle (one pointer to a shared block that holds its own count), so nothing
// points into a note and its bytes moved elsewhere are the same note. A field of another kind
// must be checked before it is added (the size checks below stop the build
// until then).
// Plain functions; no thread safety of their own.

#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

#include "model/ClipNote.h"
#include "model/Note.h"

namespace Sonvale
{
static_assert (sizeof (Note) == 112, "check that the new field of Note keeps it relocatable (see above)");
static_assert (sizeof (ClipNote) == 96, "check that the new field of ClipNote keeps it relocatable (see above)");

// v.erase (v.begin() + first, v.begin() + last).
inline void eraseNotesRelocating (std::vector<Note>& v, std::size_t first, std::size_t last)
{
    if (first >= last)
        return;
    const auto n = v.size();
    const auto k = last - first;
    for (auto i = first; i < last; ++i)
        v[i].~Note();
    std::memmove (static_cast<void*> (v.data() + first), static_cast<const void*> (v.data() + last), (n - last) * sizeof (Note));
    // The last k places hold the bytes of notes that moved down: made empty
    // notes (which own nothing) so the resize destroys nothing twice.
    for (auto i = n - k; i < n; ++i)
        new (v.data() + i) Note();
    v.resize (n - k);
}

// Erases the notes at these positions (ascending, no repeats, in range),
// the rest keeping their order: each run between erased notes moves down once.
template <typename AnyNote>
void eraseNotesRelocating (std::vector<AnyNote>& v, const std::vector<std::size_t>& positions)
{
    static_assert (std::is_same_v<AnyNote, Note> || std::is_same_v<AnyNote, ClipNote>, "only types checked relocatable above");
    if (positions.empty())
        return;
    const auto n = v.size();
    for (const auto p : positions)
        v[p].~AnyNote();
    auto out = positions.front();
    for (std::size_t j = 0; j < positions.size(); ++j)
    {
        const auto runBegin = positions[j] + 1;
        const auto runEnd = j + 1 < positions.size() ? positions[j + 1] : n;
        std::memmove (static_cast<void*> (v.data() + out), static_cast<const void*> (v.data() + runBegin),
                      (runEnd - runBegin) * sizeof (AnyNote));
        out += runEnd - runBegin;
    }
    // The places past the kept notes hold bytes that moved down: made empty
    // notes (which own nothing) so the resize destroys nothing twice.
    for (auto i = out; i < n; ++i)
        new (v.data() + i) AnyNote();
    v.resize (out);
}

// v.insert (v.begin() + at, from, to), for a forward range of notes.
template <typename Iterator>
void insertNotesRelocating (std::vector<Note>& v, std::size_t at, Iterator from, Iterator to)
{
    // Copies first: a failure there leaves v as it was.
    std::vector<Note> fresh (from, to);
    const auto k = fresh.size();
    if (k == 0)
        return;
    const auto n = v.size();
    v.resize (n + k); // empty notes at the end, overwritten below without being destroyed
    std::memmove (static_cast<void*> (v.data() + at + k), static_cast<const void*> (v.data() + at), (n - at) * sizeof (Note));
    std::memcpy (static_cast<void*> (v.data() + at), static_cast<const void*> (fresh.data()), k * sizeof (Note));
    for (std::size_t i = 0; i < k; ++i)
        new (fresh.data() + i) Note(); // their fields now belong to v
}

} // namespace Sonvale
