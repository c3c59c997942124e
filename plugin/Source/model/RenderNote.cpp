#include "model/RenderNote.h"

#include "model/ParallelChunks.h"
#include "model/TimelineInputs.h"

#include <algorithm>
#include <memory>
#include <new>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sonvale
{
static_assert (sizeof (RenderNote) <= 80, "the render record stays small");

RenderNote renderRecordOf (const Note& n) noexcept
{
    RenderNote r;
    r.id = n.id;
    r.midiNote = n.midiNote;
    r.startBeat = n.startBeat;
    r.lengthBeats = n.lengthBeats;
    r.velocity = n.velocity;
    r.pan = n.pan;
    r.expression = n.expression;
    r.trackId = n.trackId;
    r.centsOffset = n.centsOffset;
    r.rootPathSplitGroupId = n.rootPathSplitGroupId;
    r.sourceNoteId = n.sourceNoteId;
    r.fromClipId = n.fromClipId;
    r.fromClipRepeatIndex = n.fromClipRepeatIndex;
    r.muted = n.muted;
    r.isRoot = n.isRoot;
    r.rootPathGeneratedAnchor = n.rootPathGeneratedAnchor;
    return r;
}

Note noteOf (const RenderNote& r)
{
    if (r.whole != nullptr)
        return *r.whole;
    Note n;
    n.id = r.id;
    n.midiNote = r.midiNote;
    n.startBeat = r.startBeat;
    n.lengthBeats = r.lengthBeats;
    n.velocity = r.velocity;
    n.pan = r.pan;
    n.expression = r.expression;
    n.trackId = r.trackId;
    n.centsOffset = r.centsOffset;
    n.rootPathSplitGroupId = r.rootPathSplitGroupId;
    n.sourceNoteId = r.sourceNoteId;
    n.fromClipId = r.fromClipId;
    n.fromClipRepeatIndex = r.fromClipRepeatIndex;
    n.muted = r.muted;
    n.isRoot = r.isRoot;
    n.rootPathGeneratedAnchor = r.rootPathGeneratedAnchor;
    return n;
}

bool recordHoldsWholeNote (const Note& note)
{
    // The record alone stands for noteOf (record): compared without making that note.
    return sameNote (note, renderRecordOf (note));
}

RenderNoteRecords::RenderNoteRecords (const std::vector<RenderNote>& records) : n (records.size())
{
    const auto count = (n + chunkSize - 1) / chunkSize;
    chunks.reserve (count);
    chunkBegin.reserve (count + 1);
    chunkBegin.push_back (0);
    for (size_t c = 0; c < count; ++c)
    {
        const auto from = c * chunkSize;
        const auto length = std::min (chunkSize, n - from);
        auto chunk = std::make_shared<RenderNote[]> (length);
        std::copy (records.begin() + static_cast<std::ptrdiff_t> (from),
                   records.begin() + static_cast<std::ptrdiff_t> (from + length), chunk.get());
        chunks.push_back (std::move (chunk));
        chunkBegin.push_back (from + length);
    }
    index();
}

size_t RenderNoteRecords::bytes() const noexcept
{
    return n * sizeof (RenderNote) + chunks.capacity() * sizeof (chunks[0]) + chunkBegin.capacity() * sizeof (chunkBegin[0])
           + blocks.capacity() * sizeof (blocks[0]) + chunkBase.capacity() * sizeof (int32_t)
           + chunkIds.capacity() * sizeof (ChunkIds);
}

RenderNoteRecords::ChunkIds RenderNoteRecords::scannedIdsOf (size_t c) const noexcept
{
    ChunkIds span;
    span.of = chunks[c].get();
    for (auto at = chunkBegin[c]; at < chunkBegin[c + 1]; ++at)
    {
        const auto& stored = span.of[at - chunkBegin[c]];
        auto& low = stored.fromClipId >= 0 ? span.clipLow : span.freeLow;
        auto& high = stored.fromClipId >= 0 ? span.clipHigh : span.freeHigh;
        low = std::min (low, stored.id);
        high = std::max (high, stored.id);
    }
    return span;
}

void RenderNoteRecords::keepKnownIds (const RenderNoteRecords& from)
{
    // The same chunks: the spans known for them.
    chunkIds.clear();
    if (from.chunkIds.empty())
        return;
    chunkIds.assign (chunks.size(), {});
    for (size_t c = 0; c < chunks.size(); ++c)
        if (const auto* known = from.knownIdsOf (c))
            chunkIds[c] = *known;
}

void RenderNoteRecords::index()
{
    blocks.assign ((n + chunkSize - 1) / chunkSize, {});
    indexBlocks (0, blocks.size());
}

void RenderNoteRecords::indexBlocks (size_t firstBlock, size_t endBlock) noexcept
{
    if (firstBlock >= endBlock)
        return;
    const auto first = firstBlock * chunkSize;
    auto c = static_cast<size_t> (std::upper_bound (chunkBegin.begin(), chunkBegin.end(), first) - chunkBegin.begin()) - 1;
    // The chunk at hand and the next one, stepped along as the blocks pass
    // them (each chunk's pointer and base read once).
    const auto& held = std::as_const (chunks);
    const auto count = held.size();
    const auto pointerOf = [&held, count] (size_t k) -> const RenderNote* { return k < count ? held[k].get() : nullptr; };
    size_t begin = chunkBegin[c], end = chunkBegin[c + 1];
    const RenderNote* lo = held[c].get();
    const RenderNote* hi = pointerOf (c + 1);
    int32_t loBase = baseOf (c), hiBase = baseOf (c + 1);
    for (auto b = firstBlock; b < endBlock; ++b)
    {
        const auto p = b * chunkSize;
        while (end <= p)
        {
            ++c;
            begin = end;
            end = chunkBegin[c + 1];
            lo = hi;
            hi = pointerOf (c + 1);
            loBase = hiBase;
            hiBase = baseOf (c + 1);
        }
        auto& block = blocks[b];
        block.lo = lo + (p - begin);
        block.split = static_cast<uint32_t> (std::min (chunkSize, end - p));
        block.chunk = static_cast<uint32_t> (c);
        block.hi = hi;
        block.loBase = loBase;
        block.hiBase = hiBase;
    }
}

void RenderNoteRecords::setBase (size_t c, int32_t base)
{
    if (chunkBase.empty() && base == 0)
        return;
    chunkBase.resize (chunks.size(), 0);
    chunkBase[c] = base;
}

void RenderNoteRecords::shareAll (const RenderNoteRecords& other)
{
    chunks = other.chunks;
    chunkBegin = other.chunkBegin;
    blocks = other.blocks;
    n = other.n;
    chunkBase = other.chunkBase;
    keepKnownIds (other);
}

void RenderNoteRecords::unshare (size_t c)
{
    const auto begin = chunkBegin[c], end = chunkBegin[c + 1];
    auto copy = std::make_shared<RenderNote[]> (end - begin);
    const auto* from = std::as_const (chunks)[c].get();
    std::copy (from, from + (end - begin), copy.get());
    // The copy holds whole ids, so its records can be written as they read.
    if (const auto base = baseOf (c); base != 0)
    {
        for (size_t i = 0; i < end - begin; ++i)
            copy[i].id = RenderNoteView::withBase (copy[i], base);
        setBase (c, 0);
    }
    chunks[c] = std::move (copy);
    if (c < chunkIds.size())
        chunkIds[c] = {}; // to be written
    // The blocks that read this chunk (and the one before it reaching in).
    const auto firstBlock = begin >> RenderNoteView::chunkShift;
    const auto lastBlock = (end - 1) >> RenderNoteView::chunkShift;
    indexBlocks (firstBlock > 0 && (begin & (chunkSize - 1)) == 0 ? firstBlock - 1 : firstBlock, lastBlock + 1);
}

void RenderNoteRecords::appendTo (size_t begin, size_t end, std::vector<RenderNote>& out) const
{
    for (auto p = begin; p < end;)
    {
        const auto c = chunkOf (p);
        const auto upTo = std::min<size_t> (end, chunkBegin[c + 1]);
        const auto* first = chunks[c].get() + (p - chunkBegin[c]);
        const auto from = out.size();
        out.insert (out.end(), first, first + (upTo - p));
        if (const auto base = baseOf (c); base != 0)
            for (auto k = from; k < out.size(); ++k)
                out[k].id = RenderNoteView::withBase (out[k], base);
        p = upTo;
    }
}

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
} // namespace

RenderNoteRecords RenderNoteRecords::spliced (const std::vector<Splice>& splices, const std::vector<RenderNote>& inserted,
                                              std::vector<uint8_t>& fresh) const
{
    const auto count = chunks.size();
    // The chunks a splice reaches: those its records leave, or the one it
    // puts records in (the last, at the end).
    const auto chunkAt = [this, count] (size_t p) { return p >= n ? count - 1 : chunkOf (p); };
    std::vector<uint8_t> touched (count, 0);
    if (count > 0)
        for (const auto& s : splices)
        {
            const auto a = chunkAt (s.begin);
            const auto b = s.end > s.begin ? chunkAt (s.end - 1) : a;
            for (auto c = a; c <= b; ++c)
                touched[c] = 1;
        }

    RenderNoteRecords r;
    r.chunks.reserve (count + splices.size() + 1);
    r.chunkBegin.reserve (count + splices.size() + 2);
    r.chunkBegin.push_back (0);
    fresh.clear();
    fresh.reserve (count + splices.size() + 1);
    std::vector<int32_t> bases;
    bases.reserve (count + splices.size() + 1);
    const auto emit = [&r, &fresh, &bases] (std::shared_ptr<RenderNote[]> chunk, size_t length, bool made, int32_t base) {
        r.chunks.push_back (std::move (chunk));
        r.chunkBegin.push_back (r.chunkBegin.back() + length);
        fresh.push_back (made ? 1 : 0);
        bases.push_back (base);
    };
    // A run of records made anew, cut into chunks of chunkSize up to twice
    // that (a shorter one only at the end).
    std::vector<RenderNote> run;
    const auto emitRun = [&run, &emit] {
        const auto length = run.size();
        if (length == 0)
            return;
        const auto pieces = std::max<size_t> (1, length / chunkSize);
        size_t from = 0;
        for (size_t k = 0; k < pieces; ++k)
        {
            const auto size = length / pieces + (k < length % pieces ? 1 : 0);
            auto chunk = recordsToOverwrite (size);
            std::copy (run.begin() + static_cast<std::ptrdiff_t> (from), run.begin() + static_cast<std::ptrdiff_t> (from + size),
                       chunk.get());
            from += size;
            emit (std::move (chunk), size, true, 0);
        }
        run.clear();
    };
    size_t p = 0, s = 0;
    // This list's records up to `end` into the run, each splice met there applied.
    const auto append = [&] (size_t end, bool last) {
        while (p < end || (last && s < splices.size() && splices[s].begin == p))
        {
            if (s < splices.size() && splices[s].begin == p)
            {
                const auto& splice = splices[s++];
                run.insert (run.end(), inserted.begin() + static_cast<std::ptrdiff_t> (splice.first),
                            inserted.begin() + static_cast<std::ptrdiff_t> (splice.first + splice.count));
                p = splice.end;
                continue;
            }
            const auto next = std::min (end, s < splices.size() ? splices[s].begin : end);
            // A run is made anew with base 0: its records take whole ids.
            appendTo (p, next, run);
            p = std::max (p, next);
        }
    };
    // The tables of kept chunks [from, to), put last as they stand (their
    // counts moved by where the first lands), a stretch at a time.
    const auto keepTables = [&] (size_t from, size_t to) {
        const auto kept = to - from;
        const auto at = r.chunkBegin.size();
        const auto offset = r.chunkBegin.back() - chunkBegin[from]; // modulo 2^64, as positions add
        r.chunkBegin.resize (at + kept);
        std::transform (chunkBegin.begin() + static_cast<std::ptrdiff_t> (from + 1), chunkBegin.begin() + static_cast<std::ptrdiff_t> (to + 1),
                        r.chunkBegin.begin() + static_cast<std::ptrdiff_t> (at), [offset] (size_t b) { return b + offset; });
        fresh.resize (fresh.size() + kept, 0);
        if (chunkBase.empty())
            bases.resize (bases.size() + kept, 0);
        else
            for (auto k = from; k < to; ++k)
                bases.push_back (baseOf (k));
    };
    if (count == 0)
        append (0, true);
    for (size_t c = 0; c < count;)
    {
        // A whole group of untouched chunks landing where it lay: its table
        // shared as it is, the chunks' counts left alone.
        constexpr auto group = decltype (chunks)::groupSize;
        if (run.empty() && c % group == 0 && r.chunks.size() == c && c + group <= count
            && std::all_of (touched.begin() + static_cast<std::ptrdiff_t> (c), touched.begin() + static_cast<std::ptrdiff_t> (c + group),
                            [] (uint8_t t) { return t == 0; }))
        {
            r.chunks.appendGroupOf (chunks, c / group);
            keepTables (c, c + group);
            c += group;
            p = chunkBegin[c];
            continue;
        }
        if (touched[c] == 0 && run.empty())
        {
            // The untouched chunks up to the next touched one, each shared;
            // where they land where they lay, only up to the next group
            // (which the branch above shares whole).
            auto to = c + 1;
            const auto stop = r.chunks.size() == c ? std::min (count, (c / group + 1) * group) : count;
            while (to < stop && touched[to] == 0)
                ++to;
            for (auto k = c; k < to; ++k)
                r.chunks.push_back (chunks[k]);
            keepTables (c, to);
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
        emitRun();
    }
    emitRun();
    r.n = r.chunkBegin.back();
    if (std::any_of (bases.begin(), bases.end(), [] (int32_t b) { return b != 0; }))
        r.chunkBase = std::move (bases);
    // The shared chunks keep their id spans (they come in this list's order).
    if (! chunkIds.empty())
    {
        r.chunkIds.assign (r.chunks.size(), {});
        size_t j = 0;
        for (size_t i = 0; i < r.chunks.size(); ++i)
        {
            if (fresh[i] != 0)
                continue;
            while (j < count && chunks[j] != std::as_const (r.chunks)[i])
                ++j;
            if (j < count)
                if (const auto* known = knownIdsOf (j++))
                    r.chunkIds[i] = *known;
        }
    }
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

const std::vector<Note>& RenderNoteList::wholeNotes() const noexcept
{
    static const std::vector<Note> none;
    return wholes != nullptr ? *wholes : none;
}

void RenderNoteList::pointAtWholes()
{
    if (wholes == nullptr)
        return;
    for (size_t w = 0; w < wholeAt.size(); ++w)
        list.writable (wholeAt[w]).whole = &(*wholes)[w];
}

RenderNoteList::RenderNoteList (const std::vector<Note>& notes)
{
    std::vector<RenderNote> records;
    records.reserve (notes.size());
    auto own = std::make_shared<std::vector<Note>>();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        records.push_back (renderRecordOf (notes[i]));
        if (! recordHoldsWholeNote (notes[i]))
        {
            own->push_back (notes[i]);
            wholeAt.push_back (static_cast<uint32_t> (i));
        }
    }
    list = RenderNoteRecords (records);
    wholes = std::move (own);
    pointAtWholes();
}
RenderNoteList::RenderNoteList (std::vector<RenderNote> records, std::vector<Note> wholeNotes, std::vector<uint32_t> positions)
    : list (records), wholes (std::make_shared<std::vector<Note>> (std::move (wholeNotes))), wholeAt (std::move (positions))
{
    pointAtWholes();
}

RenderNoteRecords RenderNoteRecords::freshChunks (size_t count)
{
    RenderNoteRecords r;
    r.n = count;
    const auto chunkCount = (count + chunkSize - 1) / chunkSize;
    r.chunks.reserve (chunkCount);
    r.chunkBegin.reserve (chunkCount + 1);
    r.chunkBegin.push_back (0);
    for (size_t c = 0; c < chunkCount; ++c)
    {
        const auto length = std::min (chunkSize, count - c * chunkSize);
        r.chunks.push_back (std::make_shared<RenderNote[]> (length));
        r.chunkBegin.push_back (c * chunkSize + length);
    }
    r.index();
    return r;
}

RenderNoteList::RenderNoteList (RenderNoteRecords fresh, std::vector<Note> wholeNotes, std::vector<uint32_t> positions)
    : list (std::move (fresh)), wholes (std::make_shared<std::vector<Note>> (std::move (wholeNotes))), wholeAt (std::move (positions))
{
    pointAtWholes();
}

RenderNoteList RenderNoteList::withChanges (const std::vector<std::pair<uint32_t, Note>>& changes) const
{
    RenderNoteList result;
    result.list.shareAll (list);
    const auto own = [&result, this] (uint32_t at) {
        const auto c = list.chunkOf (at);
        if (std::as_const (result.list.chunks)[c] == list.chunks[c])
            result.list.unshare (c);
    };
    std::vector<const Note*> wholeOf (changes.size(), nullptr);
    bool wholesChange = false;
    for (size_t c = 0; c < changes.size(); ++c)
    {
        const auto& [at, note] = changes[c];
        wholesChange = wholesChange || list[at].whole != nullptr;
        own (at);
        result.list.writable (at) = renderRecordOf (note);
        if (! recordHoldsWholeNote (note))
        {
            wholeOf[c] = &note;
            wholesChange = true;
        }
    }
    // No whole note comes or goes: the records kept point into the whole
    // notes, which the lists share.
    if (! wholesChange)
    {
        result.wholes = wholes;
        result.wholeAt = wholeAt;
        return result;
    }
    const auto& keptWholes = wholeNotes();
    // Whole notes in list order (the kept ones' and the changed ones'
    // positions merged).
    auto made = std::make_shared<std::vector<Note>>();
    made->reserve (keptWholes.size() + changes.size());
    result.wholeAt.reserve (keptWholes.size() + changes.size());
    const auto add = [&made, &result] (uint32_t at, const Note& whole) {
        made->push_back (whole);
        result.wholeAt.push_back (at);
    };
    size_t c = 0;
    for (size_t w = 0; w < wholeAt.size() || c < changes.size();)
    {
        if (c < changes.size() && (w >= wholeAt.size() || changes[c].first <= wholeAt[w]))
        {
            if (w < wholeAt.size() && wholeAt[w] == changes[c].first)
                ++w; // replaced
            if (wholeOf[c] != nullptr)
                add (changes[c].first, *wholeOf[c]);
            ++c;
        }
        else
        {
            add (wholeAt[w], keptWholes[w]);
            ++w;
        }
    }
    for (const auto at : result.wholeAt)
        own (at);
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}

RenderNoteList RenderNoteList::withPlaced (const std::vector<Placed>& placed) const
{
    RenderNoteList result;
    result.list.shareAll (list);
    const auto own = [&result, this] (uint32_t at) {
        const auto c = list.chunkOf (at);
        if (std::as_const (result.list.chunks)[c] == list.chunks[c])
            result.list.unshare (c);
    };
    // The whole note each placed record needs, if any.
    std::vector<Note> placedWholes;
    std::vector<int32_t> wholeOfPlaced (placed.size(), -1);
    bool wholesChange = false;
    for (size_t c = 0; c < placed.size(); ++c)
    {
        const auto& p = placed[c];
        wholesChange = wholesChange || list[p.at].whole != nullptr;
        own (p.at);
        auto& record = result.list.writable (p.at);
        if (p.note != nullptr)
        {
            record = renderRecordOf (*p.note);
            if (! recordHoldsWholeNote (*p.note))
            {
                wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
                placedWholes.push_back (*p.note);
            }
            continue;
        }
        record = list[p.from];
        record.id = p.id;
        record.whole = nullptr;
        if (const auto* whole = list[p.from].whole; whole != nullptr)
        {
            wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
            placedWholes.push_back (*whole);
            placedWholes.back().id = p.id;
        }
    }
    wholesChange = wholesChange || ! placedWholes.empty();
    if (! wholesChange)
    {
        result.wholes = wholes;
        result.wholeAt = wholeAt;
        return result;
    }
    const auto& keptWholes = wholeNotes();
    auto made = std::make_shared<std::vector<Note>>();
    made->reserve (keptWholes.size() + placedWholes.size());
    result.wholeAt.reserve (keptWholes.size() + placedWholes.size());
    size_t c = 0;
    for (size_t w = 0; w < wholeAt.size() || c < placed.size();)
    {
        if (c < placed.size() && (w >= wholeAt.size() || placed[c].at <= wholeAt[w]))
        {
            if (w < wholeAt.size() && wholeAt[w] == placed[c].at)
                ++w; // placed anew
            if (wholeOfPlaced[c] >= 0)
            {
                made->push_back (std::move (placedWholes[static_cast<size_t> (wholeOfPlaced[c])]));
                result.wholeAt.push_back (placed[c].at);
            }
            ++c;
        }
        else
        {
            made->push_back (keptWholes[w]);
            result.wholeAt.push_back (wholeAt[w]);
            ++w;
        }
    }
    for (const auto at : result.wholeAt)
        own (at);
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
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
    size_t pieces = 0;
    for (const auto& s : splices)
    {
        if (s.begin < lastEnd || s.end < s.begin || s.end > count)
            throw std::invalid_argument ("RenderNoteList::withSpliced: splices out of order or range");
        for (const auto& piece : s.records)
            if (piece.note == nullptr && piece.from >= count)
                throw std::invalid_argument ("RenderNoteList::withSpliced: no record to take");
        lastEnd = s.end;
        pieces += s.records.size();
    }

    // The records put in; whether a whole note comes, goes or moves.
    std::vector<RenderNoteRecords::Splice> at;
    at.reserve (splices.size());
    std::vector<RenderNote> inserted;
    inserted.reserve (pieces);
    bool wholesChange = false;
    size_t w = 0;
    for (const auto& s : splices)
    {
        while (w < wholeAt.size() && wholeAt[w] < s.begin)
            ++w;
        wholesChange = wholesChange || (w < wholeAt.size() && wholeAt[w] < s.end);
        at.push_back ({ s.begin, s.end, inserted.size(), s.records.size() });
        for (size_t k = 0; k < s.records.size();)
        {
            const auto& piece = s.records[k];
            if (piece.note != nullptr)
            {
                inserted.push_back (renderRecordOf (*piece.note));
                wholesChange = wholesChange || ! recordHoldsWholeNote (*piece.note);
                ++k;
                continue;
            }
            // Records taken in their order: copied a chunk's stretch at a time.
            auto e = k + 1;
            while (e < s.records.size() && s.records[e].note == nullptr && s.records[e].from == piece.from + (e - k))
                ++e;
            const auto first = inserted.size();
            list.appendTo (piece.from, piece.from + (e - k), inserted);
            for (auto i = first; i < inserted.size() && ! wholesChange; ++i)
                wholesChange = inserted[i].whole != nullptr;
            k = e;
        }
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
