/*
 * Keeps the notes' starts in two chunked lists: one by stored position, remembering the start and
 * id each position last had, and one sorted, which the range queries read. An edit goes through
 * both: the position list tells which old entry to drop from the sorted list, then the new entry
 * is written there and put in its sorted place. refresh picks between this and a full rebuild, by
 * whether the change hint follows on from the last one and how much was written. In a splice the
 * old entries must leave the sorted list before their positions are cut, as their values are gone
 * afterwards.
 */
#include "harmony/StoredNoteStarts.h"

#include "model/RadixSort32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sonvale::harmony
{
namespace
{
// Compares bits, not values: a NaN start equals itself here, so an untouched NaN note needs no
// update, while a change from +0 to -0 counts as one.
bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

namespace
{
// A chunk grows to twice this before it is split in two.
constexpr std::size_t chunkLength = 256;

// Cut an ordered list into chunks of chunkLength.
template <typename T>
void cutInto (const std::vector<T>& all, std::vector<std::vector<T>>& chunks)
{
    chunks.clear();
    // The last chunk takes what is left: 600 entries give 256, 256 and 88, and an empty list gives
    // no chunks.
    for (std::size_t at = 0; at < all.size(); at += chunkLength)
        chunks.emplace_back (all.begin() + static_cast<std::ptrdiff_t> (at),
                             all.begin() + static_cast<std::ptrdiff_t> (std::min (all.size(), at + chunkLength)));
}

// Splits a chunk grown past twice the length into chunks of the length.
template <typename T>
void splitIfLong (std::vector<std::vector<T>>& chunks, std::size_t c)
{
    // Up to 512 entries nothing happens; 513 become chunks of 256, 256 and 1. Later chunk indices
    // shift, so after a split in startAt the caller must renumber firstOf.
    if (chunks[c].size() <= 2 * chunkLength)
        return;
    std::vector<T> whole = std::move (chunks[c]);
    std::vector<std::vector<T>> cut;
    cutInto (whole, cut);
    chunks[c] = std::move (cut.front());
    chunks.insert (chunks.begin() + static_cast<std::ptrdiff_t> (c) + 1, std::make_move_iterator (cut.begin() + 1),
                   std::make_move_iterator (cut.end()));
}

// Sorted order: by start, equal starts by id, so each entry has one place.
struct Before
{
    template <typename E>
    bool operator() (const E& a, const E& b) const noexcept
    {
        // Ties are found with < alone, so -0 and +0 are equal and go by id. A NaN would tie with
        // every start and break the ordering, so none may enter the sorted list.
        return a.start < b.start || (! (b.start < a.start) && a.id < b.id);
    }
};
template <typename E>
bool before (const E& a, const E& b) noexcept
{
    return Before {}(a, b);
}

// A start's bits flipped so they sort as unsigned in the order of the
// starts (-0 just before +0).
std::uint32_t orderedBits (float start) noexcept
{
    // A set sign bit flips every bit, a clear one only the sign: -1.0 (0xBF800000) becomes
    // 0x407FFFFF and 1.0 (0x3F800000) becomes 0xBF800000, the larger of the two.
    std::uint32_t b = 0;
    std::memcpy (&b, &start, sizeof b);
    return b ^ (static_cast<std::uint32_t> (static_cast<std::int32_t> (b) >> 31) | 0x80000000u);
}
} // namespace

void StoredNoteStarts::rebuild (NoteListView notes)
{
    std::vector<Entry> all (notes.size());
    notes.forEachSpan ([&] (const Note* first, const Note* last, std::size_t at) {
        for (auto* n = first; n != last; ++n, ++at)
            all[at] = { n->startBeat, n->id };
    });
    // Cut before the NaN starts are erased: this list needs an entry for every note to stay in
    // step with the store's positions.
    cutInto (all, startAt);
    stored = notes.size();
    renumberFrom (0);
    std::erase_if (all, [] (const Entry& e) { return std::isnan (e.start); });
    if (all.size() < 4096)
        std::sort (all.begin(), all.end(), Before {}); // below the radix passes' fixed cost
    else
    {
        // By the start's bits, then each run of equal starts (-0 and +0
        // together, next to each other in that order) by id.
        std::vector<Entry> scratch;
        std::vector<std::uint32_t> counts;
        radixSortBy32BitKey (all, scratch, counts, [] (const Entry& e) { return orderedBits (e.start); });
        for (std::size_t i = 0; i < all.size();)
        {
            auto j = i + 1;
            while (j < all.size() && all[j].start == all[i].start)
                ++j;
            if (j - i > 1)
                std::sort (all.begin() + static_cast<std::ptrdiff_t> (i), all.begin() + static_cast<std::ptrdiff_t> (j), Before {});
            i = j;
        }
    }
    cutInto (all, sorted);
    made = true;
}

void StoredNoteStarts::renumberFrom (std::size_t chunk) noexcept
{
    firstOf.resize (startAt.size());
    // Relies on firstOf being right for the chunks before this one. Chunks of 256, 10 and 300
    // entries begin at 0, 256 and 266.
    std::size_t p = chunk == 0 ? 0 : firstOf[chunk - 1] + startAt[chunk - 1].size();
    for (auto c = chunk; c < startAt.size(); ++c)
    {
        firstOf[c] = p;
        p += startAt[c].size();
    }
}

std::size_t StoredNoteStarts::chunkAt (std::size_t p) const noexcept
{
    // The last chunk beginning at or before p: with beginnings 0, 256 and 266, p = 260 finds index
    // 2, less one is chunk 1.
    return static_cast<std::size_t> (std::upper_bound (firstOf.begin(), firstOf.end(), p) - firstOf.begin()) - 1;
}

StoredNoteStarts::Entry& StoredNoteStarts::startAtPosition (std::size_t p) noexcept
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
            // The next chunk moves into index c, so c advances only when the chunk keeps some
            // entries.
            startAt.erase (startAt.begin() + static_cast<std::ptrdiff_t> (c));
            firstOf.erase (firstOf.begin() + static_cast<std::ptrdiff_t> (c));
        }
        else
            ++c;
    }
    stored -= removed;
    // Chunks after the cut have moved, and chunkAt below reads firstOf, so it must be right again
    // before the insert.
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
        // Blank entries hold the new positions until refresh fills them. They are not in the
        // sorted list, so they are overwritten without a drop.
        chunk.insert (chunk.begin() + static_cast<std::ptrdiff_t> (offset), inserted, Entry {});
        splitIfLong (startAt, into);
        stored += inserted;
        renumberFrom (into);
    }
}

std::size_t StoredNoteStarts::sortedChunkFrom (float start) const noexcept
{
    // Ids are left out of the comparison, so a run of equal starts that crosses chunks is found
    // from its first chunk.
    return static_cast<std::size_t> (
        std::partition_point (sorted.begin(), sorted.end(), [start] (const Chunk& c) { return c.back().start < start; }) - sorted.begin());
}

void StoredNoteStarts::take (Entry e)
{
    if (std::isnan (e.start))
        return;
    auto c = static_cast<std::size_t> (
        std::partition_point (sorted.begin(), sorted.end(), [e] (const Chunk& k) { return ! before (e, k.back()); }) - sorted.begin());
    if (sorted.empty())
        sorted.emplace_back();
    // No chunk ends after e, so it joins the end of the last one.
    if (c == sorted.size())
        --c;
    auto& chunk = sorted[c];
    chunk.insert (std::upper_bound (chunk.begin(), chunk.end(), e, Before {}), e);
    splitIfLong (sorted, c);
}

void StoredNoteStarts::drop (Entry e)
{
    if (std::isnan (e.start))
        return;
    const auto c = static_cast<std::size_t> (
        std::partition_point (sorted.begin(), sorted.end(), [e] (const Chunk& k) { return before (k.back(), e); }) - sorted.begin());
    if (c == sorted.size())
        return;
    auto& chunk = sorted[c];
    // An entry that is not found changes nothing.
    if (const auto at = std::lower_bound (chunk.begin(), chunk.end(), e, Before {}); at != chunk.end() && ! before (e, *at))
    {
        chunk.erase (at);
        // The searches read back() of the chunks they probe, so an empty one must not stay.
        if (chunk.empty())
            sorted.erase (sorted.begin() + static_cast<std::ptrdiff_t> (c));
    }
}

void StoredNoteStarts::refresh (NoteListView notes, const NoteChangeHint& changes)
{
    // Comes before the early return below, so the follower also gets the hints that lead to a
    // rebuild.
    if (showing != nullptr)
        showing->follow (notes, changes);
    const auto& splice = changes.splice;
    // The sizes must agree as well: with 100 notes stored, a splice removing 3 and inserting 5
    // fits only a list of 102. A `from` of 0 always leads to a rebuild.
    const bool inStep = made && ! changes.everyNote && changes.from != 0 && changes.from == reading
                        && (! splice.any()
                            || (splice.at + splice.removed <= stored
                                && stored - splice.removed + splice.inserted == notes.size()))
                        && (splice.any() || stored == notes.size());
    // Set after inStep has used the old value and before the rebuild returns, so the next hint can
    // follow on from either path.
    reading = changes.to;
    // Each start moved costs a move of the sorted starts after it: past a
    // few, one sort is cheaper.
    const size_t written = (changes.positionsExact ? changes.positions.size() : changes.runs.size() * NoteChangeHint::runLength)
                           + (splice.any() ? splice.removed + splice.inserted : 0);
    // With 6400 notes, 164 written are still applied one by one and 165 bring a rebuild. An
    // inexact hint counts whole runs, however few of their notes changed.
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
            const Entry e { notes[p].startBeat, notes[p].id };
            startAtPosition (p) = e;
            take (e);
        }
    }
    const auto update = [&] (size_t p) {
        // Positions count in the list as it is after the splice, whose inserted ones are already
        // filled. A run may also reach past the last note.
        if (p >= notes.size() || (splice.any() && p >= splice.at && p < splice.at + splice.inserted))
            return;
        auto& kept = startAtPosition (p);
        // A position listed twice ends here the second time.
        if (sameBits (kept.start, notes[p].startBeat) && kept.id == notes[p].id)
            return;
        // `kept` still holds the old entry here; overwriting it first would leave the old start in
        // the sorted list.
        drop (kept);
        kept = { notes[p].startBeat, notes[p].id };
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

template <typename Each>
void StoredNoteStarts::forEachIn (float from, float to, Each&& each) const
{
    for (auto c = sortedChunkFrom (from); c < sorted.size(); ++c)
    {
        const auto& chunk = sorted[c];
        // In the chunks after the first this finds the beginning, as their starts are all at or
        // above `from`.
        for (auto at = std::lower_bound (chunk.begin(), chunk.end(), from, [] (const Entry& e, float s) { return e.start < s; });
             at != chunk.end(); ++at)
        {
            // Later starts are no smaller, so the whole walk ends here. Written as a negation, it
            // also ends at once when `to` is NaN.
            if (! (at->start <= to))
                return;
            each (*at);
        }
    }
}

void StoredNoteStarts::startsIn (float from, float to, std::vector<float>& out) const
{
    out.clear();
    forEachIn (from, to, [&out] (const Entry& e) { out.push_back (e.start); });
}

void StoredNoteStarts::idsIn (float from, float to, std::vector<std::int32_t>& out) const
{
    out.clear();
    forEachIn (from, to, [&out] (const Entry& e) { out.push_back (e.id); });
}
} // namespace Sonvale::harmony
