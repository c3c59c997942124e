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

void StoredNoteStarts::rebuild (NoteListView notes)
{
    startAt.resize (notes.size());
    sorted.clear();
    sorted.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        startAt[i] = notes[i].startBeat;
        if (! std::isnan (startAt[i]))
            sorted.push_back (startAt[i]);
    }
    std::sort (sorted.begin(), sorted.end());
    made = true;
}

void StoredNoteStarts::take (float start)
{
    if (! std::isnan (start))
        sorted.insert (std::upper_bound (sorted.begin(), sorted.end(), start), start);
}

void StoredNoteStarts::drop (float start)
{
    if (std::isnan (start))
        return;
    // Equal starts are interchangeable here: any one of them goes.
    if (const auto at = std::lower_bound (sorted.begin(), sorted.end(), start); at != sorted.end() && ! (start < *at))
        sorted.erase (at);
}

void StoredNoteStarts::refresh (NoteListView notes, const NoteChangeHint& changes)
{
    const auto& splice = changes.splice;
    const bool inStep = made && ! changes.everyNote && changes.from != 0 && changes.from == reading
                        && (! splice.any()
                            || (splice.at + splice.removed <= startAt.size()
                                && startAt.size() - splice.removed + splice.inserted == notes.size()))
                        && (splice.any() || startAt.size() == notes.size());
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
            drop (startAt[p]);
        const auto at = startAt.begin() + static_cast<std::ptrdiff_t> (splice.at);
        startAt.erase (at, at + static_cast<std::ptrdiff_t> (splice.removed));
        startAt.insert (startAt.begin() + static_cast<std::ptrdiff_t> (splice.at), splice.inserted, 0.0f);
        for (size_t p = splice.at; p < splice.at + splice.inserted; ++p)
        {
            startAt[p] = notes[p].startBeat;
            take (startAt[p]);
        }
    }
    const auto update = [&] (size_t p) {
        if (p >= notes.size() || (splice.any() && p >= splice.at && p < splice.at + splice.inserted))
            return;
        if (sameBits (startAt[p], notes[p].startBeat))
            return;
        drop (startAt[p]);
        startAt[p] = notes[p].startBeat;
        take (startAt[p]);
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
    for (auto at = std::lower_bound (sorted.begin(), sorted.end(), from); at != sorted.end() && *at <= to; ++at)
        out.push_back (*at);
}
} // namespace Sonvale::harmony
