#include "harmony/RenderSnapshotBuilderClipPlan.h"

#include "model/UninitialisedAllocator.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A clip change's kept per-note tables in the new order: keys, origins and
// starts, the free notes' positions, and where each clip note's instances stand.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
#if defined(__x86_64__)
// What moveBytes moves a 32-byte word at a time; returns how many bytes.
[[gnu::target ("avx2")]] size_t moveBytesWide (unsigned char* to, const unsigned char* from, size_t bytes) noexcept
{
    const size_t words = bytes / 32;
    if (to < from)
        for (size_t w = 0; w < words; ++w)
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (to) + w, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (from) + w));
    else
        for (size_t w = words; w-- > 0;)
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (to + (bytes - 32 * words)) + w,
                                 _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (from + (bytes - 32 * words)) + w));
    return 32 * words;
}
#endif

// memmove's result, in words read before they are written, ascending when
// the bytes move down and descending when they move up (so no word is
// written before it is read). A tail of every note past an edit is long:
// at that length the library's copy is a string move, a counted step per
// byte where instructions are counted.
void moveBytes (void* toBytes, const void* fromBytes, size_t bytes) noexcept
{
    auto* to = static_cast<unsigned char*> (toBytes);
    const auto* from = static_cast<const unsigned char*> (fromBytes);
    if (to == from || bytes == 0)
        return;
    size_t done = 0;
#if defined(__x86_64__)
    if (hasWideWords())
        done = moveBytesWide (to, from, bytes);
#endif
    // The rest: the low bytes when moving down, the high ones when moving up.
    if (to < from)
        std::memmove (to + done, from + done, bytes - done);
    else
        std::memmove (to, from, bytes - done);
}

// The entries of `table` from `from` on moved to start at `to`, the table
// ending with them at newSize (the entries before `to` stay). Moved as
// bytes: the tables hold plain values (std::pair's assignment is not
// trivial, so std::move would go entry by entry).
template <typename T>
void moveTail (std::vector<T>& table, size_t from, size_t to, size_t newSize)
{
    static_assert (std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (to > from)
    {
        const auto tail = newSize - to;
        table.resize (newSize);
        moveBytes (table.data() + to, table.data() + from, tail * sizeof (T));
    }
    else if (to < from)
    {
        moveBytes (table.data() + to, table.data() + from, (table.size() - from) * sizeof (T));
        table.resize (newSize);
    }
}

#if defined(__x86_64__)
// moveClipNoteIds's words for keys [0, n - n % 8): eight keys are three
// words, the ids in lanes 0, 3, 6; 1, 4, 7; and 2, 5. Returns how many it did.
[[gnu::target ("avx2")]] size_t moveClipNoteIdsWide (const void* in, void* out, size_t n, uint32_t lo, uint32_t width,
                                                    uint32_t step) noexcept
{
    const auto s = static_cast<int32_t> (step);
    const __m256i stepAt[3] = { _mm256_setr_epi32 (s, 0, 0, s, 0, 0, s, 0), _mm256_setr_epi32 (0, s, 0, 0, s, 0, 0, s),
                                _mm256_setr_epi32 (0, 0, s, 0, 0, s, 0, 0) };
    const __m256i lowTurned = _mm256_set1_epi32 (static_cast<int32_t> (0x80000000u - lo));
    const __m256i widthTurned = _mm256_set1_epi32 (static_cast<int32_t> (width ^ 0x80000000u));
    const auto* from = static_cast<const __m256i*> (in);
    auto* to = static_cast<__m256i*> (out);
    size_t i = 0;
    for (; i + 8 <= n; i += 8, from += 3, to += 3)
        for (int w = 0; w < 3; ++w)
        {
            const __m256i v = _mm256_loadu_si256 (from + w);
            const __m256i below = _mm256_cmpgt_epi32 (widthTurned, _mm256_add_epi32 (v, lowTurned));
            _mm256_storeu_si256 (to + w, _mm256_add_epi32 (v, _mm256_and_si256 (below, stepAt[w])));
        }
    return i;
}
#endif

// Keys [0, n) of `in` written to `out` (the same keys, or apart), those whose
// id lies in [lo, lo + width) (the clip notes'; modulo 2^32) moved by step,
// the others as they are: in 16-byte words of four keys at once (32-byte
// ones of eight where the processor has them), no branch per key.
template <typename NoteKeys>
void moveClipNoteIds (const NoteKeys* in, NoteKeys* out, size_t n, uint32_t lo, uint32_t width, uint32_t step) noexcept
{
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof (NoteKeys) == 12 && offsetof (NoteKeys, id) == 0)
    {
#if defined(__x86_64__)
        if (hasWideWords())
            i = moveClipNoteIdsWide (in, out, n, lo, width, step);
#endif
        // Four keys are three words; the ids stand in lanes 0 and 3, 2, and 1.
        const auto s = static_cast<int32_t> (step);
        const __m128i stepAt[3] = { _mm_setr_epi32 (s, 0, 0, s), _mm_setr_epi32 (0, 0, s, 0), _mm_setr_epi32 (0, s, 0, 0) };
        // id - lo below width (unsigned) as a signed compare, both sides'
        // sign bits turned: adding 2^31 turns it as an xor would.
        const __m128i lowTurned = _mm_set1_epi32 (static_cast<int32_t> (0x80000000u - lo));
        const __m128i widthTurned = _mm_set1_epi32 (static_cast<int32_t> (width ^ 0x80000000u));
        for (; i + 4 <= n; i += 4)
        {
            const auto* from = reinterpret_cast<const __m128i*> (in + i);
            auto* to = reinterpret_cast<__m128i*> (out + i);
            for (int w = 0; w < 3; ++w)
            {
                const __m128i v = _mm_loadu_si128 (from + w);
                const __m128i below = _mm_cmpgt_epi32 (widthTurned, _mm_add_epi32 (v, lowTurned));
                _mm_storeu_si128 (to + w, _mm_add_epi32 (v, _mm_and_si128 (below, stepAt[w])));
            }
        }
    }
#endif
    for (; i < n; ++i)
    {
        const auto id = static_cast<uint32_t> (in[i].id);
        out[i] = in[i];
        out[i].id = static_cast<int32_t> (id + (id - lo < width ? step : 0u));
    }
}
} // namespace

// The kept per-note tables in the new order, into the spare ones (the
// kept ones are read beside this): the spare ones share the kept ones'
// chunks; from the first splice's begin to the last one's end the entries
// are made again, before and after the kept entries stay, their clip
// notes' ids moved by the stretch's shift (only the chunks written are
// copied). The keys and the other two tables are separate walks
// (doKeys, doRest), so two tasks can share the work.
template <bool doKeys, bool doRest>
void RenderSnapshotBuilder::ClipTasks::keepTablesInNewOrder (const ClipPlan& plan, const Kept& k, const Taken& t, Spare& spare)
{
    const auto& splices = plan.splices;
    const auto count = plan.count;
    const auto total = plan.total;
    const auto lo = plan.lo;
    const auto hi = plan.hi;
    const auto first = plan.first;
    const auto clipNotes = plan.clipNotes;
    const auto clipShift = plan.clipShift;
    const auto& ch = t.clipChanges;
    // Each kept instance of a note a changed clip keeps after the notes it
    // changed (old position), with the step of its note's index.
    const auto forKeptClipNotesAfterChanges = [&] (auto&& each) {
        for (size_t i = 0; i < t.sharedClipNotes.size(); ++i)
        {
            const auto c = ch.begin + static_cast<uint32_t> (i);
            const auto back = t.sharedClipNotes[i].back;
            const auto oldNotes = k.inputs.clipNoteCount (c);
            const auto noteShift = static_cast<int64_t> (t.clipCopiesNow.notesOf (i)) - static_cast<int64_t> (oldNotes);
            if (back == 0 || noteShift == 0)
                continue;
            const auto flat = k.clipBase[c] + static_cast<uint32_t> (oldNotes) - back;
            for (auto e = k.instanceStart[flat]; e < k.instanceStart[flat + back]; ++e)
                if (const auto at = k.instancePlaces.positionOf (c, k.instances[e]); plan.placedNow (at) != none) // not departed
                    each (at, noteShift);
        }
    };
    const uint32_t firstMoved = splices.empty() ? count : splices.front().begin;
    const uint32_t lastEnd = splices.empty() ? count : splices.back().end;
    auto& keys = spare.keys;
    auto& origins = spare.origins;
    auto& starts = spare.starts;
    if constexpr (doKeys)
        keys = k.keys;
    if constexpr (doRest)
    {
        origins = k.origins;
        starts = k.starts;
    }
    const auto mid = total - firstMoved - (count - lastEnd);
    // Written through cursors into storage sized once (every entry is
    // written below before the tables take them).
    std::vector<Kept::NoteKeys, UninitialisedAllocator<Kept::NoteKeys>> midKeys;
    std::vector<TimelineOrigin, UninitialisedAllocator<TimelineOrigin>> midOrigins;
    std::vector<float, UninitialisedAllocator<float>> midStarts;
    if constexpr (doKeys)
        midKeys.resize (mid);
    if constexpr (doRest)
    {
        midOrigins.resize (mid);
        midStarts.resize (mid);
    }
    auto* keyOut = midKeys.data();
    auto* originOut = midOrigins.data();
    auto* startOut = midStarts.data();
    // The kept entries are read mostly in runs of neighbours.
    ChunkedTable<Kept::NoteKeys>::Reader keysAt (k.keys);
    ChunkedTable<TimelineOrigin>::Reader originsAt (k.origins);
    ChunkedTable<float>::Reader startsAt (k.starts);
    const auto keepOne = [&] (uint32_t from) {
        if constexpr (doKeys)
        {
            const auto key = keysAt[from];
            const bool clip = originsAt[from].clip != TimelineOrigin::freeOrigin;
            *keyOut++ = { clip ? plan.renamed (key.id) : key.id, key.timelineId, key.sourceKey };
        }
        if constexpr (doRest)
        {
            auto origin = originsAt[from];
            if (origin.clip != TimelineOrigin::freeOrigin)
                origin.clip = plan.clipNow (origin.clip);
            *originOut++ = origin;
            *startOut++ = startsAt[from];
        }
    };
    // A stretch that keeps its positions until the splices are put in.
    const auto shiftStretch = [&] (uint32_t begin, uint32_t end, int64_t idShift) {
        if constexpr (doRest)
            if (clipShift != 0)
                origins.writeRange (begin, end, [&] (TimelineOrigin* piece, size_t n, size_t) {
                    for (size_t i = 0; i < n; ++i)
                        if (piece[i].clip != TimelineOrigin::freeOrigin)
                            piece[i].clip = plan.clipNow (piece[i].clip);
                });
        // The kept clip notes are the kept ids from lo up to hi (each
        // free note's lies below), so the ids alone tell them.
        if constexpr (doKeys)
            if (idShift != 0)
                keys.transformRange (begin, end, [&] (const Kept::NoteKeys* in, Kept::NoteKeys* out, size_t n, size_t) {
                    const auto width = static_cast<uint32_t> (hi) - static_cast<uint32_t> (lo);
                    const auto step = static_cast<uint32_t> (idShift); // modulo 2^32, as the id's cast
                    moveClipNoteIds (in, out, n, static_cast<uint32_t> (lo), width, step);
                });
    };
    const auto headShift = static_cast<int64_t> (first) - lo;
    const auto tailShift = headShift + static_cast<int64_t> (clipNotes) - k.clipInstances;
    shiftStretch (0, firstMoved, headShift);
    shiftStretch (lastEnd, count, tailShift);
    uint32_t from = firstMoved;
    for (const auto& splice : splices)
    {
        for (; from < splice.begin; ++from)
            keepOne (from);
        for (const auto& piece : splice.records)
        {
            if (piece.note == nullptr)
            {
                keepOne (piece.from);
                continue;
            }
            const auto& arrival = t.arrivals[piece.from - count];
            if constexpr (doKeys)
                *keyOut++ = { arrival.note.id, arrival.timelineId, arrival.sourceKey };
            if constexpr (doRest)
            {
                *originOut++ = arrival.origin;
                *startOut++ = arrival.note.startBeat;
            }
        }
        from = splice.end;
    }
    if constexpr (doKeys)
    {
        assert (keyOut == midKeys.data() + mid);
        keys.replace (firstMoved, lastEnd, midKeys.data(), mid);
    }
    if constexpr (doRest)
    {
        assert (originOut == midOrigins.data() + mid && startOut == midStarts.data() + mid);
        origins.replace (firstMoved, lastEnd, midOrigins.data(), mid);
        starts.replace (firstMoved, lastEnd, midStarts.data(), mid);
    }
    // The notes a changed clip keeps after those it changed stand
    // further along (or back) in its notes now.
    if constexpr (doRest)
        forKeptClipNotesAfterChanges ([&] (uint32_t position, int64_t noteShift) {
            auto& origin = origins.writable (plan.placedNow (position));
            origin.note = static_cast<uint32_t> (origin.note + noteShift);
        });
}

template void RenderSnapshotBuilder::ClipTasks::keepTablesInNewOrder<true, true> (const ClipPlan&, const Kept&, const Taken&, Spare&);
template void RenderSnapshotBuilder::ClipTasks::keepTablesInNewOrder<true, false> (const ClipPlan&, const Kept&, const Taken&, Spare&);
template void RenderSnapshotBuilder::ClipTasks::keepTablesInNewOrder<false, true> (const ClipPlan&, const Kept&, const Taken&, Spare&);

void RenderSnapshotBuilder::ClipTasks::keepFreePositions (const ClipPlan& plan, Kept& k)
{
    // The free notes stay; only their places move (no free note
    // departs). Among more free notes than the stretch the edit
    // placed, held as the positions' move rather than written into each.
    if (const auto freeCount = k.inputs.freeNoteCount(); plan.placedSpan < freeCount)
        k.inputs.moveFreePositions (plan.placedFrom, plan.placedEnd, plan.placedAt.data(),
                                    static_cast<int64_t> (plan.total) - plan.count);
    else
        for (size_t i = 0; i < freeCount; ++i)
            k.inputs.setFreePosition (i, plan.placedNow (k.inputs.freePosition (i)));
}

// Where each clip note's instances landed, as a full build finds it: the
// clips before the changed ones and after them keep their entries (moved
// in place, at their new positions), the changed ones' are made anew;
// the per-clip tables from the first changed clip on.
void RenderSnapshotBuilder::ClipTasks::keepInstancesInNewOrder (const ClipPlan& plan, Kept& k, Taken& t)
{
    const auto& ch = t.clipChanges;
    const auto& arrivalOf = plan.arrivalOf;
    const auto& arrivedAt = plan.arrivedAt;
    const auto oldFlatEnd = static_cast<uint32_t> (k.instanceStart.size() - 1);
    const auto flatBegin = ch.begin < k.clipBase.size() ? k.clipBase[ch.begin] : oldFlatEnd;
    const auto oldFlatLast = ch.removedEnd < k.clipBase.size() ? k.clipBase[ch.removedEnd] : oldFlatEnd;
    // The notes the changed clips keep (old flat index, new one, how
    // many entries stay) and those entries at their new positions, read
    // before the tables move. With other passes some of a kept note's
    // instances may leave and others come.
    struct KeptNote
    {
        uint32_t was, now, entries;
    };
    std::vector<KeptNote> keptNotes;
    std::vector<std::pair<uint32_t, uint32_t>> keptInstances;
    bool keptNotesMix = false;
    auto& places = k.instancePlaces;
    if (! places.held())
        places.hold (k.clipBase.size(), [&k, oldFlatEnd] (size_t c) {
            const auto from = k.instanceStart[k.clipBase[c]];
            const auto to = k.instanceStart[c + 1 < k.clipBase.size() ? k.clipBase[c + 1] : oldFlatEnd];
            return std::pair { k.instances.data() + from, static_cast<size_t> (to - from) };
        });
    if (! t.sharedClipNotes.empty())
    {
        uint32_t newFlat = flatBegin;
        for (const auto& s : t.sharedClipNotes)
            keptNotesMix = keptNotesMix || (! s.passesAsKept && s.front + s.back > 0);
        uint32_t clip = 0;
        const auto keep = [&] (uint32_t was, uint32_t now) {
            uint32_t entries = 0;
            for (auto e = k.instanceStart[was]; e < k.instanceStart[was + 1]; ++e)
                if (const auto to = plan.placedNow (places.positionOf (clip, k.instances[e])); to != none)
                {
                    keptInstances.emplace_back (to, k.instances[e].second);
                    ++entries;
                }
            keptNotes.push_back ({ was, now, entries });
        };
        for (size_t i = 0; i < t.sharedClipNotes.size(); ++i)
        {
            const auto c = ch.begin + static_cast<uint32_t> (i);
            const auto [front, back, passesAsKept] = t.sharedClipNotes[i];
            const auto oldFlat = k.clipBase[c];
            const auto oldNotes = static_cast<uint32_t> (k.inputs.clipNoteCount (c));
            const auto newNotes = static_cast<uint32_t> (t.clipCopiesNow.notesOf (i));
            clip = c;
            for (uint32_t n = 0; n < front; ++n)
                keep (oldFlat + n, newFlat + n);
            for (uint32_t n = 0; n < back; ++n)
                keep (oldFlat + oldNotes - back + n, newFlat + newNotes - back + n);
            newFlat += newNotes;
        }
    }
    k.inputs.takeClipCopies (ch, std::move (t.clipCopiesNow));
    places.replace (ch.begin, ch.removedEnd, ch.addedEnd);
    uint32_t flatCount = flatBegin;
    k.clipBase.resize (k.inputs.clipCount());
    for (size_t c = ch.begin; c < k.clipBase.size(); ++c)
    {
        k.clipBase[c] = flatCount;
        flatCount += static_cast<uint32_t> (k.inputs.clipNoteCount (c));
    }
    const auto newFlatLast = ch.addedEnd < k.clipBase.size() ? k.clipBase[ch.addedEnd] : flatCount;
    // The changed clips' entries, counted by clip note, in position order.
    std::vector<uint32_t> counts (newFlatLast - flatBegin + 1, 0);
    for (const auto& note : keptNotes)
        counts[note.now - flatBegin + 1] += note.entries;
    for (const auto a : arrivalOf)
    {
        const auto& o = t.arrivals[a].origin;
        ++counts[k.clipBase[o.clip] + o.note - flatBegin + 1];
    }
    for (size_t i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];
    std::vector<uint32_t> cursor (counts.begin(), counts.end() - 1);
    const auto keptBefore = k.instanceStart[flatBegin];
    const auto oldLastAt = k.instanceStart[oldFlatLast];
    const auto keptAfter = static_cast<uint32_t> (k.instances.size()) - oldLastAt;
    const auto madeEnd = keptBefore + counts.back();
    // instanceStart: the part before stays, the changed clips' anew, the part after moved.
    moveTail (k.instanceStart, oldFlatLast, newFlatLast, flatCount + 1);
    if (const auto instanceDelta = static_cast<int64_t> (madeEnd) - oldLastAt; instanceDelta != 0)
        for (size_t i = newFlatLast; i < k.instanceStart.size(); ++i)
            k.instanceStart[i] = static_cast<uint32_t> (k.instanceStart[i] + instanceDelta);
    for (size_t i = 0; i + 1 < counts.size(); ++i)
        k.instanceStart[flatBegin + i] = keptBefore + counts[i];
    // instances: the same, positions moved (the clips the edit leaves
    // wholly before it or past it by their steps alone).
    moveTail (k.instances, oldLastAt, madeEnd, madeEnd + keptAfter);
    const auto entriesOf = [&k, flatCount] (size_t c) {
        const auto from = k.instanceStart[k.clipBase[c]];
        const auto to = k.instanceStart[c + 1 < k.clipBase.size() ? k.clipBase[c + 1] : flatCount];
        return std::pair { k.instances.data() + from, static_cast<size_t> (to - from) };
    };
    const auto placedNow = [&plan] (uint32_t at) { return plan.placedNow (at); };
    const auto moveClip = [&] (size_t c) {
        const auto [entries, n] = entriesOf (c);
        places.move (c, entries, n, plan.placedFrom, plan.placedEnd, plan.tailMove, placedNow);
    };
    for (size_t c = 0; c < ch.begin; ++c)
        moveClip (c);
    for (size_t c = ch.addedEnd; c < k.clipBase.size(); ++c)
        moveClip (c);
    {
        // A kept note's entries in their order (its instances keep theirs).
        size_t e = 0;
        for (const auto& note : keptNotes)
        {
            auto& to = cursor[note.now - flatBegin];
            for (const auto end = e + note.entries; e < end; ++e)
                k.instances[keptBefore + to++] = keptInstances[e];
        }
    }
    for (size_t i = 0; i < arrivalOf.size(); ++i)
    {
        const auto& o = t.arrivals[arrivalOf[i]].origin;
        k.instances[keptBefore + cursor[k.clipBase[o.clip] + o.note - flatBegin]++] = { arrivedAt[i], o.pass };
    }
    // A kept note's entries with arrivals among them: in position order.
    if (keptNotesMix)
        for (const auto& note : keptNotes)
        {
            const auto from = k.instances.begin() + static_cast<std::ptrdiff_t> (k.instanceStart[note.now]);
            const auto to = k.instances.begin() + static_cast<std::ptrdiff_t> (k.instanceStart[note.now + 1]);
            if (! std::is_sorted (from, to))
                std::sort (from, to);
        }
    for (auto c = ch.begin; c < ch.addedEnd; ++c)
    {
        const auto [entries, n] = entriesOf (c);
        places.settle (c, entries, n);
    }
}
} // namespace Sonvale::harmony
