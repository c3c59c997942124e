#pragma once

// The stored notes' starts in ascending order, kept between the cascade's
// partial solves so a solve that must order notes within the timeline's
// start tolerance reads the few starts near them instead of every stored
// note. Brought up to date from the note store's record of what changed,
// at the cost of the notes written (a whole rebuild when every note may
// have changed).
//
// Message thread, note lock held while refreshed; plain value.

#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteChangeHint.h"

#include <cstdint>
#include <vector>

namespace Sonvale::harmony
{
class StoredNoteStarts
{
public:
    // The notes as they are now, and what changed since the last refresh
    // (a hint whose `from` is not the last one's `to`: read every note).
    void refresh (NoteListView notes, const NoteChangeHint& changes);

    // Every start in [from, to], ascending, into `out` (cleared first).
    void startsIn (float from, float to, std::vector<float>& out) const;

    std::size_t size() const noexcept { return startAt.size(); }

private:
    void rebuild (NoteListView notes);
    void take (float start);
    void drop (float start);

    std::vector<float> startAt; // by stored position
    std::vector<float> sorted;  // the starts but NaN, ascending
    std::uint64_t reading = 0;  // the `to` of the last hint taken
    bool made = false;
};
} // namespace Sonvale::harmony
