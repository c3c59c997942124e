#include "model/RenderNote.h"

#include <algorithm>
#include <memory>
#include <new>
#include <cstddef>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

// Lists with stretches of records taken out and put in (splices).

namespace Sonvale
{
namespace
{
// Storage for n records that the caller writes every one of next: left as it
// comes (make_shared would first write each record's defaults).
std::shared_ptr<RenderNote[]> recordsToOverwrite (size_t n)
{
    static_assert (std::is_trivially_copyable_v<RenderNote> && std::is_trivially_destructible_v<RenderNote>);
    struct alignas (RenderNote) Bytes
    {
        unsigned char of[sizeof (RenderNote)];
    };
    auto storage = std::make_shared_for_overwrite<Bytes[]> (n);
    auto* records = reinterpret_cast<RenderNote*> (storage.get());
    return std::shared_ptr<RenderNote[]> (std::move (storage), records);
}

// The chunks splices reach: those their records leave, or the one they put
// records in (chunkAt gives the last for a place at the end).
template <typename Splices, typename ChunkAt>
std::vector<uint8_t> chunksSplicesReach (const Splices& splices, size_t count, const ChunkAt& chunkAt)
{
    std::vector<uint8_t> touched (count, 0);
    if (count > 0)
        for (const auto& s : splices)
        {
            const auto a = chunkAt (s.begin);
            const auto b = s.end > s.begin ? chunkAt (s.end - 1) : a;
            for (auto c = a; c <= b; ++c)
                touched[c] = 1;
        }
    return touched;
}

// A spliced list's chunk tables as its chunks are put in: where each one
// begins, whether it was made anew, and its base.
struct SplicedChunks
{
    SharedGroupVector<std::shared_ptr<RenderNote[]>>& chunks;
    std::vector<size_t>& chunkBegin;
    std::vector<uint8_t>& fresh;
    std::vector<int32_t> bases {};

    void emit (std::shared_ptr<RenderNote[]> chunk, size_t length, bool made, int32_t base)
    {
        chunks.push_back (std::move (chunk));
        chunkBegin.push_back (chunkBegin.back() + length);
        fresh.push_back (made ? 1 : 0);
        bases.push_back (base);
    }

    // The tables of kept chunks [from, to) of the list spliced (which
    // began at oldBegin), put last as they stand (their counts moved by
    // where the first lands), a stretch at a time.
    template <typename BaseOf>
    void keepTables (const std::vector<size_t>& oldBegin, size_t from, size_t to, bool noBases, const BaseOf& baseOf)
    {
        const auto kept = to - from;
        const auto at = chunkBegin.size();
        const auto offset = chunkBegin.back() - oldBegin[from]; // modulo 2^64, as positions add
        chunkBegin.resize (at + kept);
        std::transform (oldBegin.begin() + static_cast<std::ptrdiff_t> (from + 1), oldBegin.begin() + static_cast<std::ptrdiff_t> (to + 1),
                        chunkBegin.begin() + static_cast<std::ptrdiff_t> (at), [offset] (size_t b) { return b + offset; });
        fresh.resize (fresh.size() + kept, 0);
        if (noBases)
            bases.resize (bases.size() + kept, 0);
        else
            for (auto k = from; k < to; ++k)
                bases.push_back (baseOf (k));
    }
};

// A run of records made anew, cut into chunks of chunkSize up to twice
// that (a shorter one only at the end). The run is held as the stretches
// it is read from (the list's chunks, the records put in), so each record
// is copied once, into the chunk it ends in.
template <typename Stretch>
class RecordRun
{
public:
    void add (const RenderNote* from, size_t count, int32_t base)
    {
        if (count == 0)
            return;
        run.push_back ({ from, count, base });
        length += count;
    }

    size_t size() const noexcept { return length; }

    void emitInto (SplicedChunks& out)
    {
        if (length == 0)
            return;
        constexpr auto chunkSize = RenderNoteRecords::chunkSize;
        const auto pieces = std::max<size_t> (1, length / chunkSize);
        size_t stretch = 0, within = 0; // the next record to copy: run[stretch].from[within]
        for (size_t k = 0; k < pieces; ++k)
        {
            const auto size = length / pieces + (k < length % pieces ? 1 : 0);
            auto chunk = recordsToOverwrite (size);
            for (size_t done = 0; done < size;)
            {
                const auto& st = run[stretch];
                const auto n = std::min (size - done, st.count - within);
                auto* to = chunk.get() + done;
                std::copy (st.from + within, st.from + within + n, to);
                if (st.base != 0)
                    for (size_t i = 0; i < n; ++i)
                        to[i].id = RenderNoteView::withBase (to[i], st.base);
                done += n;
                within += n;
                if (within == st.count)
                {
                    ++stretch;
                    within = 0;
                }
            }
            out.emit (std::move (chunk), size, true, 0);
        }
        run.clear();
        length = 0;
    }

private:
    std::vector<Stretch> run;
    size_t length = 0;
};

// The untouched chunks from c up to the next touched one; where they land
// where they lay, only up to the next group (shared whole instead).
size_t untouchedChunksEnd (const std::vector<uint8_t>& touched, size_t c, size_t count, size_t group, bool landInPlace)
{
    auto to = c + 1;
    const auto stop = landInPlace ? std::min (count, (c / group + 1) * group) : count;
    while (to < stop && touched[to] == 0)
        ++to;
    return to;
}

// The spans of the ids the shared chunks keep (they come in the old list's order).
template <typename Chunks, typename KnownIdsOf>
void keepSharedChunkIds (std::vector<RenderNoteRecords::ChunkIds>& ids, const Chunks& made, const Chunks& old,
                         const std::vector<uint8_t>& fresh, const KnownIdsOf& knownIdsOf)
{
    ids.assign (made.size(), {});
    size_t j = 0;
    for (size_t i = 0; i < made.size(); ++i)
    {
        if (fresh[i] != 0)
            continue;
        while (j < old.size() && old[j] != std::as_const (made)[i])
            ++j;
        if (j < old.size())
            if (const auto* known = knownIdsOf (j++))
                ids[i] = *known;
    }
}
} // namespace

RenderNoteRecords RenderNoteRecords::spliced (const std::vector<Splice>& splices, const std::vector<Stretch>& inserted,
                                              std::vector<uint8_t>& fresh) const
{
    const auto count = chunks.size();
    const auto touched = chunksSplicesReach (splices, count, [this, count] (size_t p) { return p >= n ? count - 1 : chunkOf (p); });
    RenderNoteRecords r;
    r.chunks.reserve (count + splices.size() + 1);
    r.chunkBegin.reserve (count + splices.size() + 2);
    r.chunkBegin.push_back (0);
    fresh.clear();
    fresh.reserve (count + splices.size() + 1);
    SplicedChunks out { r.chunks, r.chunkBegin, fresh };
    out.bases.reserve (count + splices.size() + 1);
    RecordRun<Stretch> run;
    const auto baseOfChunk = [this] (size_t c) { return baseOf (c); };
    // This list's records [begin, end) into the run, a chunk's stretch at a time.
    const auto keepInRun = [this, &run] (size_t begin, size_t end) {
        for (auto at = begin; at < end;)
        {
            const auto c = chunkOf (at);
            const auto upTo = std::min<size_t> (end, chunkBegin[c + 1]);
            run.add (chunks[c].get() + (at - chunkBegin[c]), upTo - at, baseOf (c));
            at = upTo;
        }
    };
    size_t p = 0, s = 0;
    // This list's records up to `end` into the run, each splice met there applied.
    const auto append = [&] (size_t end, bool last) {
        while (p < end || (last && s < splices.size() && splices[s].begin == p))
        {
            if (s < splices.size() && splices[s].begin == p)
            {
                const auto& splice = splices[s++];
                for (auto k = splice.first; k < splice.first + splice.count; ++k)
                    run.add (inserted[k].from, inserted[k].count, inserted[k].base);
                p = splice.end;
                continue;
            }
            const auto next = std::min (end, s < splices.size() ? splices[s].begin : end);
            keepInRun (p, next);
            p = std::max (p, next);
        }
    };
    if (count == 0)
        append (0, true);
    for (size_t c = 0; c < count;)
    {
        // A whole group of untouched chunks landing where it lay: its table
        // shared as it is, the chunks' counts left alone.
        constexpr auto group = decltype (chunks)::groupSize;
        if (run.size() == 0 && c % group == 0 && r.chunks.size() == c && c + group <= count
            && std::all_of (touched.begin() + static_cast<std::ptrdiff_t> (c), touched.begin() + static_cast<std::ptrdiff_t> (c + group),
                            [] (uint8_t t) { return t == 0; }))
        {
            r.chunks.appendGroupOf (chunks, c / group);
            out.keepTables (chunkBegin, c, c + group, chunkBase.empty(), baseOfChunk);
            c += group;
            p = chunkBegin[c];
            continue;
        }
        if (touched[c] == 0 && run.size() == 0)
        {
            // The untouched chunks up to the next touched one, each shared.
            const auto to = untouchedChunksEnd (touched, c, count, group, r.chunks.size() == c);
            for (auto k = c; k < to; ++k)
                r.chunks.push_back (chunks[k]);
            out.keepTables (chunkBegin, c, to, chunkBase.empty(), baseOfChunk);
            c = to;
            p = chunkBegin[c];
            continue;
        }
        const auto end = chunkBegin[c + 1];
        append (end, c + 1 == count);
        ++c;
        // A run shorter than a chunk takes the next chunk in.
        if (c < count && (touched[c] != 0 || run.size() < chunkSize))
            continue;
        run.emitInto (out);
    }
    run.emitInto (out);
    r.n = r.chunkBegin.back();
    if (std::any_of (out.bases.begin(), out.bases.end(), [] (int32_t b) { return b != 0; }))
        r.chunkBase = std::move (out.bases);
    if (! chunkIds.empty())
        keepSharedChunkIds (r.chunkIds, r.chunks, chunks, fresh, [this] (size_t c) { return knownIdsOf (c); });
    // The blocks reading only chunks before the first one a splice reaches
    // are this list's own; the rest are read from the chunks.
    const auto firstTouched = static_cast<size_t> (std::find (touched.begin(), touched.end(), uint8_t { 1 }) - touched.begin());
    const auto blockCount = (r.n + chunkSize - 1) / chunkSize;
    const auto keptBlocks = firstTouched == 0 ? size_t { 0 }
                                              : std::min ({ blockCount, blocks.size(), (chunkBegin[firstTouched - 1] + chunkSize - 1) / chunkSize });
    r.blocks.reserve (blockCount);
    r.blocks.assign (blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t> (keptBlocks));
    r.blocks.resize (blockCount);
    r.indexBlocks (keptBlocks, blockCount);
    return r;
}

RenderNoteList RenderNoteList::withSpliced (const std::vector<Splice>& splices) const
{
    std::vector<uint8_t> fresh;
    return splicedMarking (splices, fresh);
}

RenderNoteList RenderNoteList::splicedMarking (const std::vector<Splice>& splices, std::vector<uint8_t>& fresh) const
{
    const auto count = list.size();
    size_t lastEnd = 0;
    size_t pieces = 0, madeCount = 0;
    for (const auto& s : splices)
    {
        if (s.begin < lastEnd || s.end < s.begin || s.end > count)
            throw std::invalid_argument ("RenderNoteList::withSpliced: splices out of order or range");
        for (const auto& piece : s.records)
        {
            if (piece.note == nullptr && piece.from >= count)
                throw std::invalid_argument ("RenderNoteList::withSpliced: no record to take");
            madeCount += piece.note != nullptr ? 1 : 0;
        }
        lastEnd = s.end;
        pieces += s.records.size();
    }

    // The records put in, as stretches: those made from notes (held in
    // `records`, which never grows past its first room) and those taken, read
    // where this list holds them, so each is copied once, into its chunk.
    // Whether a whole note comes, goes or moves.
    std::vector<RenderNoteRecords::Splice> at;
    at.reserve (splices.size());
    std::vector<RenderNote> records;
    records.reserve (madeCount);
    std::vector<RenderNoteRecords::Stretch> inserted;
    inserted.reserve (pieces);
    bool wholesChange = false;
    size_t w = 0;
    for (const auto& s : splices)
    {
        while (w < wholeAt.size() && wholeAt[w] < s.begin)
            ++w;
        wholesChange = wholesChange || (w < wholeAt.size() && wholeAt[w] < s.end);
        const auto firstStretch = inserted.size();
        for (size_t k = 0; k < s.records.size();)
        {
            const auto& piece = s.records[k];
            if (piece.note != nullptr)
            {
                records.push_back (renderRecordOf (*piece.note));
                wholesChange = wholesChange || ! recordHoldsWholeNote (*piece.note);
                // Records made one after another are one stretch of `records`.
                if (inserted.size() > firstStretch && inserted.back().base == 0
                    && inserted.back().from + inserted.back().count == &records.back())
                    ++inserted.back().count;
                else
                    inserted.push_back ({ &records.back(), 1, 0 });
                ++k;
                continue;
            }
            // Records taken in their order: a chunk's stretch at a time.
            auto e = k + 1;
            while (e < s.records.size() && s.records[e].note == nullptr && s.records[e].from == piece.from + (e - k))
                ++e;
            list.appendStretches (piece.from, piece.from + (e - k), inserted);
            // A record holds a whole note only at a position of wholeAt
            // (ascending): the taken ones hold one when one lies among them.
            if (! wholesChange && ! wholeAt.empty())
            {
                const auto it = std::lower_bound (wholeAt.begin(), wholeAt.end(), static_cast<uint32_t> (piece.from));
                wholesChange = it != wholeAt.end() && *it < piece.from + (e - k);
            }
            k = e;
        }
        at.push_back ({ s.begin, s.end, firstStretch, inserted.size() - firstStretch });
    }
    RenderNoteList result;
    result.list = list.spliced (at, inserted, fresh);

    // Every whole note stays: the same notes, at their moved positions.
    if (! wholesChange)
    {
        result.wholes = wholes;
        result.wholeAt.reserve (wholeAt.size());
        int64_t delta = 0;
        size_t s = 0;
        for (const auto pos : wholeAt)
        {
            for (; s < splices.size() && splices[s].end <= pos; ++s)
                delta += static_cast<int64_t> (splices[s].records.size()) - (splices[s].end - splices[s].begin);
            result.wholeAt.push_back (static_cast<uint32_t> (pos + delta));
        }
        return result;
    }
    // Whole notes in the new list order: the kept ones outside the splices
    // and those of the records put in.
    const auto& keptWholes = wholeNotes();
    auto made = std::make_shared<std::vector<Note>>();
    made->reserve (keptWholes.size() + pieces);
    result.wholeAt.reserve (keptWholes.size() + pieces);
    int64_t delta = 0;
    w = 0;
    for (const auto& s : splices)
    {
        for (; w < wholeAt.size() && wholeAt[w] < s.begin; ++w)
        {
            made->push_back (keptWholes[w]);
            result.wholeAt.push_back (static_cast<uint32_t> (wholeAt[w] + delta));
        }
        for (; w < wholeAt.size() && wholeAt[w] < s.end; ++w) {} // taken out
        for (size_t k = 0; k < s.records.size(); ++k)
        {
            const auto& piece = s.records[k];
            const Note* whole = piece.note != nullptr ? (recordHoldsWholeNote (*piece.note) ? nullptr : piece.note) : list[piece.from].whole;
            if (whole == nullptr)
                continue;
            made->push_back (*whole);
            result.wholeAt.push_back (static_cast<uint32_t> (s.begin + delta + static_cast<int64_t> (k)));
        }
        delta += static_cast<int64_t> (s.records.size()) - (s.end - s.begin);
    }
    for (; w < wholeAt.size(); ++w)
    {
        made->push_back (keptWholes[w]);
        result.wholeAt.push_back (static_cast<uint32_t> (wholeAt[w] + delta));
    }
    for (const auto pos : result.wholeAt)
    {
        const auto c = result.list.chunkOf (pos);
        if (fresh[c] == 0)
        {
            result.list.unshare (c);
            fresh[c] = 1;
        }
    }
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}
} // namespace Sonvale
