#pragma once

// Erasing from the middle of a large clip's notes by moving the later notes'
// bytes in one memmove per run, instead of one move assignment per note (a
// call per string and list field): the same notes in the same order.
//
// Sound for the reason Note is (model/NoteRelocation.h): a clip note's
// fields are plain values, juce::Strings and CompactVectors, each at most a
// pointer to its own heap block, so nothing points into a clip note and its
// bytes moved elsewhere are the same note. A field of another kind must be
// checked before it is added (the size check below stops the build until then).
// Plain functions; no thread safety of their own.

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "model/ClipNote.h"

namespace Sonvale::editing
{
static_assert (sizeof (ClipNote) == 312, "check that the new field of ClipNote keeps it relocatable (see above)");

// Erases the notes at these positions (ascending, no repeats, in range), the
// rest keeping their order.
inline void eraseClipNotesRelocating (std::vector<ClipNote>& v, const std::vector<std::size_t>& positions)
{
    if (positions.empty())
        return;
    const auto n = v.size();
    for (const auto p : positions)
        v[p].~ClipNote();
    auto out = positions.front();
    for (std::size_t j = 0; j < positions.size(); ++j)
    {
        const auto runBegin = positions[j] + 1;
        const auto runEnd = j + 1 < positions.size() ? positions[j + 1] : n;
        std::memmove (static_cast<void*> (v.data() + out), static_cast<const void*> (v.data() + runBegin),
                      (runEnd - runBegin) * sizeof (ClipNote));
        out += runEnd - runBegin;
    }
    // The places past the kept notes hold bytes that moved down: made empty
    // notes (which own nothing) so the resize destroys nothing twice.
    for (auto i = out; i < n; ++i)
        new (v.data() + i) ClipNote();
    v.resize (out);
}
} // namespace Sonvale::editing
