#include "harmony/RenderSnapshotBuilderClipPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A clip change's kept per-note tables in the new order: keys, origins and
// starts, the free notes' positions, and where each clip note's instances stand.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The entries of `table` from `from` on moved to start at `to`, the table
// ending with them at newSize (the entries before `to` stay).
template <typename T>
void moveTail (std::vector<T>& table, size_t from, size_t to, size_t newSize)
{
    if (to > from)
    {
        const auto tail = newSize - to;
        table.resize (newSize);
        std::move_backward (table.begin() + static_cast<std::ptrdiff_t> (from),
                            table.begin() + static_cast<std::ptrdiff_t> (from + tail), table.end());
    }
    else if (to < from)
    {
        std::move (table.begin() + static_cast<std::ptrdiff_t> (from), table.end(),
                   table.begin() + static_cast<std::ptrdiff_t> (to));
        table.resize (newSize);
    }
}

// Whether every position of entries [0, n) lies below `from`: the sign
// bits of their differences (positions lie below 2^31), four entries to a step.
inline bool allPlacedBefore (const std::pair<uint32_t, uint32_t>* entries, size_t n, uint32_t from) noexcept
{
    constexpr uint32_t sign = 0x80000000u;
    uint32_t below = sign;
    size_t i = 0;
#if defined(__SSE2__)
    {
        // Both halves of each entry go through; only the positions' lanes (0 and 2) are read.
        const __m128i fromV = _mm_set1_epi32 (static_cast<int32_t> (from));
        __m128i all = _mm_set1_epi32 (-1);
        for (; i + 4 <= n; i += 4)
        {
            const __m128i a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (entries + i));
            const __m128i b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (entries + i + 2));
            all = _mm_and_si128 (all, _mm_and_si128 (_mm_sub_epi32 (a, fromV), _mm_sub_epi32 (b, fromV)));
        }
        below &= static_cast<uint32_t> (_mm_cvtsi128_si32 (all)) & static_cast<uint32_t> (_mm_cvtsi128_si32 (_mm_srli_si128 (all, 8)));
    }
#endif
    for (; i < n; ++i)
        below &= entries[i].first - from;
    return (below & sign) != 0;
}

// Positions of entries [0, n) moved by step (modulo 2^32), their passes
// left; whether every one was at or past `end` before (sign bits, as above).
inline bool stepPlaced (std::pair<uint32_t, uint32_t>* entries, size_t n, uint32_t step, uint32_t end) noexcept
{
    constexpr uint32_t sign = 0x80000000u;
    uint32_t notPast = 0;
    size_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i stepV = _mm_setr_epi32 (static_cast<int32_t> (step), 0, static_cast<int32_t> (step), 0);
        const __m128i endV = _mm_set1_epi32 (static_cast<int32_t> (end));
        __m128i any = _mm_setzero_si128();
        // Four entries a step (two words), then two.
        for (; i + 4 <= n; i += 4)
        {
            auto* word = reinterpret_cast<__m128i*> (entries + i);
            const __m128i a = _mm_loadu_si128 (word), b = _mm_loadu_si128 (word + 1);
            any = _mm_or_si128 (any, _mm_or_si128 (_mm_sub_epi32 (a, endV), _mm_sub_epi32 (b, endV)));
            _mm_storeu_si128 (word, _mm_add_epi32 (a, stepV));
            _mm_storeu_si128 (word + 1, _mm_add_epi32 (b, stepV));
        }
        for (; i + 2 <= n; i += 2)
        {
            auto* word = reinterpret_cast<__m128i*> (entries + i);
            const __m128i v = _mm_loadu_si128 (word);
            any = _mm_or_si128 (any, _mm_sub_epi32 (v, endV));
            _mm_storeu_si128 (word, _mm_add_epi32 (v, stepV));
        }
        notPast |= static_cast<uint32_t> (_mm_cvtsi128_si32 (any)) | static_cast<uint32_t> (_mm_cvtsi128_si32 (_mm_srli_si128 (any, 8)));
    }
#endif
    for (; i < n; ++i)
    {
        notPast |= entries[i].first - end;
        entries[i].first += step;
    }
    return (notPast & sign) == 0;
}

// The positions of entries [0, n) moved as plan.placedNow moves them. Most
// blocks lie wholly before the placed span (left as they are) or wholly
// after it (moved by the tail's step in one plain pass), as their first
// entry suggests and one pass checks; in the few others (those near the
// edit) each moves by the tail's step from the span's end on, and one in
// the span is marked (positions lie below 2^31) for a second pass to read
// its new place.
template <typename Plan>
void movePlaced (const Plan& plan, std::pair<uint32_t, uint32_t>* entries, size_t n)
{
    constexpr uint32_t mark = 0x80000000u;
    if (plan.count >= mark || plan.total >= mark)
    {
        for (size_t i = 0; i < n; ++i)
            entries[i].first = plan.placedNow (entries[i].first);
        return;
    }
    const auto from = plan.placedFrom, span = plan.placedSpan, end = plan.placedEnd, tail = plan.tailMove;
    constexpr size_t block = 256;
    for (size_t b = 0; b < n; b += block)
    {
        auto* const e = entries + b;
        const auto m = std::min (block, n - b);
        if (e[0].first < from && allPlacedBefore (e, m, from))
            continue;
        if (e[0].first >= end)
        {
            if (stepPlaced (e, m, tail, end))
                continue;
            stepPlaced (e, m, 0u - tail, 0); // not all past: as they were
        }
        uint32_t marked = 0;
        for (size_t i = 0; i < m; ++i)
        {
            const auto at = e[i].first;
            const uint32_t inSpan = at - from < span ? mark : 0u;
            e[i].first = (at + (at >= end ? tail : 0u)) | inSpan;
            marked |= inSpan;
        }
        if (marked != 0)
            for (size_t i = 0; i < m; ++i)
                if ((e[i].first & mark) != 0)
                    e[i].first = plan.placedAt[e[i].first & ~mark];
    }
}

// Keys [0, n) of `in` written to `out` (the same keys, or apart), those whose
// id lies in [lo, lo + width) (the clip notes'; modulo 2^32) moved by step,
// the others as they are: in 16-byte words of four keys at once, no branch
// per key.
template <typename NoteKeys>
void moveClipNoteIds (const NoteKeys* in, NoteKeys* out, size_t n, uint32_t lo, uint32_t width, uint32_t step) noexcept
{
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof (NoteKeys) == 12 && offsetof (NoteKeys, id) == 0)
    {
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
                if (const auto at = k.instances[e].first; plan.placedNow (at) != none) // not departed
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
    std::vector<Kept::NoteKeys> midKeys;
    std::vector<TimelineOrigin> midOrigins;
    std::vector<float> midStarts;
    if constexpr (doKeys)
        midKeys.reserve (mid);
    if constexpr (doRest)
    {
        midOrigins.reserve (mid);
        midStarts.reserve (mid);
    }
    const auto keepOne = [&] (uint32_t from) {
        if constexpr (doKeys)
        {
            const auto& key = k.keys[from];
            midKeys.push_back ({ plan.newIdAt (from), key.timelineId, key.sourceKey });
        }
        if constexpr (doRest)
        {
            auto origin = k.origins[from];
            if (origin.clip != TimelineOrigin::freeOrigin)
                origin.clip = plan.clipNow (origin.clip);
            midOrigins.push_back (origin);
            midStarts.push_back (k.starts[from]);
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
                midKeys.push_back ({ arrival.note.id, arrival.timelineId, arrival.sourceKey });
            if constexpr (doRest)
            {
                midOrigins.push_back (arrival.origin);
                midStarts.push_back (arrival.note.startBeat);
            }
        }
        from = splice.end;
    }
    if constexpr (doKeys)
        keys.replace (firstMoved, lastEnd, midKeys);
    if constexpr (doRest)
    {
        origins.replace (firstMoved, lastEnd, midOrigins);
        starts.replace (firstMoved, lastEnd, midStarts);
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
    if (! t.sharedClipNotes.empty())
    {
        uint32_t newFlat = flatBegin;
        for (const auto& s : t.sharedClipNotes)
            keptNotesMix = keptNotesMix || (! s.passesAsKept && s.front + s.back > 0);
        const auto keep = [&] (uint32_t was, uint32_t now) {
            uint32_t entries = 0;
            for (auto e = k.instanceStart[was]; e < k.instanceStart[was + 1]; ++e)
                if (const auto to = plan.placedNow (k.instances[e].first); to != none)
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
            for (uint32_t n = 0; n < front; ++n)
                keep (oldFlat + n, newFlat + n);
            for (uint32_t n = 0; n < back; ++n)
                keep (oldFlat + oldNotes - back + n, newFlat + newNotes - back + n);
            newFlat += newNotes;
        }
    }
    k.inputs.takeClipCopies (ch, std::move (t.clipCopiesNow));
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
    // instances: the same, positions moved.
    moveTail (k.instances, oldLastAt, madeEnd, madeEnd + keptAfter);
    movePlaced (plan, k.instances.data(), keptBefore);
    movePlaced (plan, k.instances.data() + madeEnd, k.instances.size() - madeEnd);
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
}
} // namespace Sonvale::harmony
