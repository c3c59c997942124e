#include "model/RenderNote.h"

#include "model/ParallelChunks.h"

#include <algorithm>
#include <memory>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Lists whose clip-note ids move: by a chunk's base where a chunk moves
// whole, else by copying the chunk.

namespace Sonvale
{
namespace
{
// What a copy with ids moved changed: non-zero when some clip note's id
// moved, and when one of those has a whole note.
struct IdsMoved
{
    uint32_t any = 0, whole = 0;
};

// The record's layout the vector copy reads: the whole note's pointer and
// the id in its first 16 bytes, fromClipId in its last. A record laid out
// otherwise takes the plain copy.
constexpr bool recordLayoutForVectorCopy = sizeof (RenderNote) == 64 && offsetof (RenderNote, whole) == 0
                                           && offsetof (RenderNote, id) == 8 && offsetof (RenderNote, fromClipId) == 52;

// Records [0, n) of `in` written to `out` (the same records, or apart), each
// clip note's id (fromClipId set) moved by `step` (modulo 2^32, as the
// records' ids wrap), free notes' left: one read and one write of each
// record, no branch per record.
IdsMoved copyWithClipIdsMoved (const RenderNote* in, RenderNote* out, size_t n, uint32_t step) noexcept
{
    IdsMoved moved;
#if defined(__SSE2__)
    if constexpr (recordLayoutForVectorCopy)
    {
        // A record is four 16-byte words.
        const __m128i stepAtId = _mm_setr_epi32 (0, 0, static_cast<int32_t> (step), 0);
        const __m128i zero = _mm_setzero_si128();
        __m128i any = zero, whole = zero;
        for (size_t i = 0; i < n; ++i)
        {
            const auto* from = reinterpret_cast<const __m128i*> (in + i);
            auto* to = reinterpret_cast<__m128i*> (out + i);
            const __m128i a = _mm_loadu_si128 (from), b = _mm_loadu_si128 (from + 1), c = _mm_loadu_si128 (from + 2),
                          d = _mm_loadu_si128 (from + 3);
            // All ones when fromClipId >= 0 (its sign bit clear).
            const __m128i free = _mm_srai_epi32 (_mm_shuffle_epi32 (d, _MM_SHUFFLE (1, 1, 1, 1)), 31);
            const __m128i add = _mm_andnot_si128 (free, stepAtId);
            // All ones when the whole-note pointer (the first two lanes) is null.
            const __m128i lanesZero = _mm_cmpeq_epi32 (a, zero);
            const __m128i noWhole = _mm_and_si128 (_mm_shuffle_epi32 (lanesZero, _MM_SHUFFLE (0, 0, 0, 0)),
                                                   _mm_shuffle_epi32 (lanesZero, _MM_SHUFFLE (1, 1, 1, 1)));
            any = _mm_or_si128 (any, add);
            whole = _mm_or_si128 (whole, _mm_andnot_si128 (noWhole, add));
            _mm_storeu_si128 (to, _mm_add_epi32 (a, add));
            _mm_storeu_si128 (to + 1, b);
            _mm_storeu_si128 (to + 2, c);
            _mm_storeu_si128 (to + 3, d);
        }
        moved.any = static_cast<uint32_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (any, _MM_SHUFFLE (2, 2, 2, 2))));
        moved.whole = static_cast<uint32_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, _MM_SHUFFLE (2, 2, 2, 2))));
        return moved;
    }
#endif
    if (out != in)
        std::memcpy (out, in, n * sizeof (RenderNote));
    for (size_t i = 0; i < n; ++i)
    {
        auto& record = out[i];
        const uint32_t add = record.fromClipId >= 0 ? step : 0u;
        record.id = static_cast<int32_t> (static_cast<uint32_t> (record.id) + add);
        moved.any |= add;
        moved.whole |= record.whole != nullptr ? add : 0u;
    }
    return moved;
}
} // namespace

RenderNoteList RenderNoteList::withSplicedAndShifted (const std::vector<Splice>& splices, const std::vector<IdShiftRun>& runs) const
{
    std::vector<uint8_t> own; // 1: a chunk of the result no other list holds
    auto result = splicedMarking (splices, own);
    auto& list = result.list;
    const auto count = list.size();
    own.resize (list.chunkCount(), 0);
    // The chunks a run with a shift reaches, each once, ascending.
    std::vector<size_t> touched;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const size_t begin = std::min<size_t> (runs[r].begin, count);
        const size_t end = r + 1 < runs.size() ? std::min<size_t> (runs[r + 1].begin, count) : count;
        if (runs[r].shift == 0 || begin >= end)
            continue;
        for (auto c = list.chunkOf (begin), last = list.chunkOf (end - 1); c <= last; ++c)
            if (touched.empty() || touched.back() < c)
                touched.push_back (c);
    }
    if (touched.empty())
        return result;
    static_assert (std::is_trivially_copyable_v<RenderNote> && std::is_trivially_destructible_v<RenderNote>);
    struct alignas (RenderNote) Bytes
    {
        unsigned char of[sizeof (RenderNote)];
    };
    const auto add = [] (int32_t a, int32_t b) { return static_cast<int32_t> (static_cast<uint32_t> (a) + static_cast<uint32_t> (b)); };
    // A chunk that one run covers moves its base: its records stay where
    // they are, shared with the lists they came from. Only a chunk where a
    // run begins is written: its records take whole ids with their own
    // run's shift (in place in a chunk the splices made anew, else into a
    // copy; a copy that moved no clip note is dropped).
    const auto shiftChunk = [&] (size_t c) {
        const auto begin = list.chunkBegin[c], end = list.chunkBegin[c + 1];
        const auto length = end - begin;
        // The run holding `begin`: the last one beginning at or before it.
        auto r = static_cast<size_t> (std::partition_point (runs.begin(), runs.end(),
                                                            [begin] (const IdShiftRun& run) { return run.begin <= begin; })
                                      - runs.begin());
        const auto base = list.baseOf (c);
        if (r >= runs.size() || runs[r].begin >= end)
        {
            list.setBase (c, add (base, r > 0 ? runs[r - 1].shift : 0));
            return;
        }
        const RenderNote* in = std::as_const (list.chunks)[c].get();
        std::shared_ptr<Bytes[]> storage;
        RenderNote* out = nullptr;
        if (own[c] != 0)
            out = std::as_const (list.chunks)[c].get();
        else
        {
            // Storage left as it comes: every record is written next.
            storage = std::make_shared_for_overwrite<Bytes[]> (length);
            out = reinterpret_cast<RenderNote*> (storage.get());
        }
        uint32_t anyMoved = 0;
        for (size_t at = begin; at < end;)
        {
            const int32_t shift = r > 0 ? runs[r - 1].shift : 0;
            const size_t runEnd = r < runs.size() ? std::clamp<size_t> (runs[r].begin, at, end) : end;
            const auto from = at - begin, n = runEnd - at;
            if (shift != 0)
                for (size_t i = from; i < from + n && anyMoved == 0; ++i)
                    anyMoved = in[i].fromClipId >= 0 ? 1u : 0u;
            if (const auto step = add (base, shift); step != 0)
                copyWithClipIdsMoved (in + from, out + from, n, static_cast<uint32_t> (step));
            else if (out != in)
                std::memcpy (out + from, in + from, n * sizeof (RenderNote));
            at = std::max (at, runEnd);
            if (runEnd < end)
                ++r;
        }
        if (anyMoved == 0 && storage != nullptr)
            return; // no clip note moved: the copy is dropped, the chunk stays shared
        list.setBase (c, 0);
        if (storage != nullptr)
        {
            list.chunks[c] = std::shared_ptr<RenderNote[]> (std::move (storage), out);
            own[c] = 1;
        }
    };
    for (const auto c : touched)
        shiftChunk (c);
    list.index();
    // The whole notes of clip notes that moved take the new ids: the list
    // gets whole notes of its own.
    const auto& kept = result.wholeNotes();
    size_t w = 0;
    while (w < result.wholeAt.size() && kept[w].id == list.idAt (result.wholeAt[w]))
        ++w;
    if (w == result.wholeAt.size())
        return result;
    auto made = std::make_shared<std::vector<Note>> (kept);
    for (w = 0; w < result.wholeAt.size(); ++w)
    {
        const auto at = result.wholeAt[w];
        (*made)[w].id = list.idAt (at);
        const auto c = list.chunkOf (at);
        if (own[c] == 0)
        {
            list.unshare (c);
            own[c] = 1;
        }
    }
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}

static_assert (std::is_trivially_copyable_v<RenderNote> && std::is_trivially_destructible_v<RenderNote>,
               "records are copied as bytes");

RenderNoteList RenderNoteList::withIdRangeShifted (int32_t lo, int32_t hi, int32_t shift) const
{
    RenderNoteList result;
    result.list.shareAll (list);
    if (shift == 0 || lo >= hi)
    {
        result.wholes = wholes;
        result.wholeAt = wholeAt;
        return result;
    }
    const auto moves = [lo, hi] (int32_t id) { return id >= lo && id < hi; };
    auto& r = result.list;
    std::vector<uint8_t> fresh (r.chunks.size(), 0);
    // Chunks are apart: a large list's are copied on a few threads.
    std::vector<int32_t> bases (r.chunks.size(), 0);
    for (size_t c = 0; c < bases.size(); ++c)
        bases[c] = r.baseOf (c);
    // Each chunk's id span (read once, then kept with the list): a chunk
    // whose ids all lie outside the range, or whose clip notes' all lie in
    // it with no free note's, is decided without reading its records.
    auto& spans = r.chunkIds;
    spans.resize (r.chunks.size());
    const auto copyChunk = [&] (size_t c) {
        const auto length = r.chunkBegin[c + 1] - r.chunkBegin[c];
        const auto* from = list.chunks[c].get();
        const auto base = bases[c];
        const auto* known = list.knownIdsOf (c);
        const auto span = known != nullptr ? *known : list.scannedIdsOf (c);
        spans[c] = span;
        if (span.freeLow > span.freeHigh || span.freeHigh < lo || span.freeLow >= hi)
        {
            // No free note's id moves; the clip notes' ids, read with the
            // base, in one stretch when none wraps.
            const bool anyClip = span.clipLow <= span.clipHigh;
            const auto low = int64_t { span.clipLow } + base, high = int64_t { span.clipHigh } + base;
            if (! anyClip || (low >= INT32_MIN && high <= INT32_MAX && (high < lo || low >= hi)))
                return;
            if (low >= INT32_MIN && high <= INT32_MAX && low >= lo && high < hi)
            {
                bases[c] = static_cast<int32_t> (static_cast<uint32_t> (base) + static_cast<uint32_t> (shift));
                return;
            }
        }
        const auto idOf = [base] (const RenderNote& stored) { return RenderNoteView::withBase (stored, base); };
        size_t first = 0;
        while (first < length && ! moves (idOf (from[first])))
            ++first;
        if (first == length)
            return;
        // Every clip note's id moves and no free note's: the base moves,
        // the chunk stays shared.
        bool allClipNotes = true;
        for (auto i = first; i < length && allClipNotes; ++i)
            allClipNotes = moves (idOf (from[i])) == (from[i].fromClipId >= 0);
        for (size_t i = 0; i < first && allClipNotes; ++i)
            allClipNotes = from[i].fromClipId < 0;
        if (allClipNotes)
        {
            bases[c] = static_cast<int32_t> (static_cast<uint32_t> (base) + static_cast<uint32_t> (shift));
            return;
        }
        // Storage left as it comes (every byte is copied in next), so the
        // records are written once, with whole ids.
        struct alignas (RenderNote) Bytes
        {
            unsigned char of[sizeof (RenderNote)];
        };
        auto storage = std::make_shared_for_overwrite<Bytes[]> (length);
        std::memcpy (storage.get(), from, length * sizeof (RenderNote));
        auto* to = reinterpret_cast<RenderNote*> (storage.get());
        for (size_t i = 0; i < length; ++i)
        {
            to[i].id = idOf (to[i]);
            if (moves (to[i].id))
                to[i].id += shift;
        }
        r.chunks[c] = std::shared_ptr<RenderNote[]> (std::move (storage), to);
        bases[c] = 0;
        fresh[c] = 1;
        spans[c] = r.scannedIdsOf (c);
    };
    const auto chunkCount = r.chunks.size();
    r.chunks.ownGroups(); // the threads below write chunks of the same groups
    const auto threads = chunkCount >= 64 ? chunksFor (chunkCount, 32, 4) : size_t { 1 };
    runChunks (threads, [&] (size_t part) {
        const auto [first, last] = chunkRange (chunkCount, threads, part);
        for (auto c = first; c < last; ++c)
            copyChunk (c);
    });
    for (size_t c = 0; c < bases.size(); ++c)
        r.setBase (c, bases[c]);
    r.index();

    const auto& keptWholes = wholeNotes();
    if (std::none_of (keptWholes.begin(), keptWholes.end(), [&moves] (const Note& n) { return moves (n.id); }))
    {
        result.wholes = wholes;
        result.wholeAt = wholeAt;
        return result;
    }
    auto made = std::make_shared<std::vector<Note>> (keptWholes);
    for (auto& note : *made)
        if (moves (note.id))
            note.id += shift;
    for (const auto at : wholeAt)
    {
        const auto c = r.chunkOf (at);
        if (fresh[c] == 0)
        {
            r.unshare (c);
            fresh[c] = 1;
        }
    }
    result.wholes = std::move (made);
    result.wholeAt = wholeAt;
    result.pointAtWholes();
    // The chunks copied for their whole notes: the ids as the copies store them.
    for (size_t c = 0; c < r.chunks.size(); ++c)
        if (r.knownIdsOf (c) == nullptr)
            spans[c] = r.scannedIdsOf (c);
    return result;
}
} // namespace Sonvale
