#pragma once

// The free-note project the editing benchmarks share: n free notes a beat
// apart in runs of four at the same start, ids 10, 12, 14 ... (gaps, so a
// drawn note can take an id between), every other one linked 3:2 to the
// one before.

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"

#include <atomic>
#include <cstdint>

namespace zibrobench
{
inline void fillFreeNoteProject (Sonvale::editing::NoteStore& store, Sonvale::harmony::LinkStore& links,
                                 std::atomic<uint64_t>& storeGeneration, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Sonvale::Note note;
        note.id = 10 + 2 * i;
        note.startBeat = static_cast<float> (i / 4);
        note.midiNote = 48 + i % 24;
        note.trackId = i % 8;
        store.appendIndexed (note);
        if (i % 2 == 1)
            links.appendLink ({ i, note.id, note.id - 2, 3, 2, 0 });
    }
    links.setNextLinkId (count + 1);
    links.rebuildLinkIdIndex (storeGeneration);
}
} // namespace zibrobench
