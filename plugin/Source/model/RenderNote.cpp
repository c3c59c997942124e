/*
 * Keeps a timeline's notes as small records in fixed-size chunks, with any note that has more than
 * a record can hold stored whole in a side vector that its record points to. An edit shares the
 * old list's chunks and gives new storage to those it writes, so the old list reads as before. A
 * table of blocks leads from a position to its chunk and has to be indexed again when a chunk's
 * storage is replaced. Whole-note pointers are set last, once the side vector has stopped growing
 * and the chunks holding them belong to the new list. ChangeWriter makes the same kind of edit as
 * a stream of writes at ascending positions.
 */
#include "model/RenderNote.h"

#include "model/TimelineInputs.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <cstddef>
#include <type_traits>
#include <utility>

// The render records, their chunks and the lists' simple edits.

namespace Sonvale
{
static_assert (sizeof (RenderNote) <= 80, "the render record stays small");

namespace
{
// Hands out a chunk's records unconstructed: every one is copied or written
// right after (a cascade's take copies a whole tree's chunks), so they are
// not first set to their defaults. Records are plain aggregates.
static_assert (std::is_trivially_copyable_v<RenderNote> && std::is_trivially_destructible_v<RenderNote>
                   && std::is_aggregate_v<RenderNote>,
               "a chunk's records may be left to be written");
template <typename T>
struct RecordsToWrite : std::allocator<T>
{
    RecordsToWrite() = default;
    template <typename U>
    RecordsToWrite (const RecordsToWrite<U>&) noexcept
    {
    }
    // Keeps this allocator when allocate_shared rebinds it to the type of its own block, so the
    // empty construct below is still the one called.
    template <typename U>
    struct rebind
    {
        using other = RecordsToWrite<U>;
    };
    // For a bare RenderNote pointer this overload wins over the template, as a non-template does
    // on an equal match. The memory is left as allocated.
    void construct (RenderNote*) noexcept {}
    void destroy (RenderNote*) noexcept {}
    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }
    template <typename U>
    void destroy (U* p) noexcept
    {
        p->~U();
    }
};

// The records hold indeterminate values: the caller must write each one before it is read,
// including those it does not mean to change.
std::shared_ptr<RenderNote[]> chunkToWrite (size_t length)
{
    return std::allocate_shared<RenderNote[]> (RecordsToWrite<RenderNote>(), length);
}
} // namespace

// Leaves the whole pointer unset, since the note's final address is not known here; pointAtWholes
// fills it in later. A field copied here needs its counterpart in noteOf, or it is lost on the way
// back.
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
    // A whole note is returned as it stands and the record's own fields are ignored, so an edit
    // must keep both in step. That is why withPlaced writes a new id into the whole note as well
    // as the record.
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
    // The record alone stands for noteOf (record): the record's own fields
    // come back as they were copied, so only the fields beyond it are read.
    return onlyRecordFields (note);
}

// Cuts the records into full chunks and a shorter last one. chunkBegin has one entry more than
// chunks, the last being n, so a chunk's length is the difference of two neighbours. Were
// chunkSize 8, 21 records would give chunks beginning at 0, 8 and 16, and a closing 21. No records
// give no chunks and a chunkBegin of just 0.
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
        auto chunk = chunkToWrite (length);
        std::copy (records.begin() + static_cast<std::ptrdiff_t> (from),
                   records.begin() + static_cast<std::ptrdiff_t> (from + length), chunk.get());
        chunks.push_back (std::move (chunk));
        chunkBegin.push_back (from + length);
    }
    index();
}

// Chunks shared with other lists are counted here in full, and the whole notes are not counted.
size_t RenderNoteRecords::bytes() const noexcept
{
    return n * sizeof (RenderNote) + chunks.capacity() * sizeof (chunks[0]) + chunkBegin.capacity() * sizeof (chunkBegin[0])
           + blocks.capacity() * sizeof (blocks[0]) + chunkBase.capacity() * sizeof (int32_t)
           + chunkIds.capacity() * sizeof (ChunkIds);
}

// Finds the lowest and highest id, apart for clip notes and free notes, from the ids as stored:
// the chunk's base is not applied. A kind with no note in the chunk keeps the span's starting
// values. The span also notes which storage it was read from.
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

// Goes by chunk index, so this list must already have the same chunks as the other; shareAll
// therefore calls it last. An empty table means that nothing is known.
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

// A block stands for chunkSize positions in a row, wherever the chunks begin. Its first `split`
// records are read from lo and the rest from hi, the start of the next chunk. Were chunkSize 8
// with chunks beginning at 0 and 6 and n 14, block 0 would have split 6 and go on in chunk 1;
// block 1, from position 8, would start 2 records into chunk 1 with split 6 and a null hi.
void RenderNoteRecords::indexBlocks (size_t firstBlock, size_t endBlock) noexcept
{
    if (firstBlock >= endBlock)
        return;
    const auto first = firstBlock * chunkSize;
    // The last chunk that begins at or before the first position: upper_bound gives the one after
    // it.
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
        // A loop, since one block's step can pass several short chunks.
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

// An empty table means base 0 for every chunk, so the table is made at the first base that is not
// 0.
void RenderNoteRecords::setBase (size_t c, int32_t base)
{
    if (chunkBase.empty() && base == 0)
        return;
    chunkBase.resize (chunks.size(), 0);
    chunkBase[c] = base;
}

// Copies the tables but no records: both lists read the same chunks until one calls unshare. The
// copied blocks stay right because they point into those same chunks.
void RenderNoteRecords::shareAll (const RenderNoteRecords& other)
{
    chunks = other.chunks;
    chunkBegin = other.chunkBegin;
    blocks = other.blocks;
    n = other.n;
    chunkBase = other.chunkBase;
    keepKnownIds (other);
}

// Gives chunk c storage of its own; other lists go on holding the old one. With `overwritten` the
// old records are not copied, and the caller must write all of them. Without `indexed` the blocks
// still point at the old storage until indexBlocks is run, so positions must not be looked up
// through them before that.
void RenderNoteRecords::unshare (size_t c, bool overwritten, bool indexed)
{
    const auto begin = chunkBegin[c], end = chunkBegin[c + 1];
    auto copy = chunkToWrite (end - begin);
    // This pointer holds until the table entry is replaced below, which may free the old chunk.
    const auto* from = std::as_const (chunks)[c].get();
    if (! overwritten)
        std::copy (from, from + (end - begin), copy.get());
    // The copy holds whole ids, so its records can be written as they read.
    if (const auto base = baseOf (c); base != 0)
    {
        if (! overwritten)
            for (size_t i = 0; i < end - begin; ++i)
                copy[i].id = RenderNoteView::withBase (copy[i], base);
        // Cleared before the blocks are indexed, as a block keeps its own copy of the base. A base
        // left standing would be applied again to ids that already include it.
        setBase (c, 0);
    }
    chunks[c] = std::move (copy);
    if (c < chunkIds.size())
        chunkIds[c] = {}; // to be written
    if (! indexed)
        return;
    // The blocks that read this chunk (and the one before it reaching in).
    const auto firstBlock = begin >> RenderNoteView::chunkShift;
    const auto lastBlock = (end - 1) >> RenderNoteView::chunkShift;
    // A chunk that begins inside a block has that block indexed as firstBlock. One that begins
    // exactly on a block's edge is the hi of the block before, so that one is renewed too. Were
    // chunkSize 8, a chunk at 12 to 19 would renew blocks 1 and 2, and one at 16 to 23 also blocks
    // 1 and 2.
    indexBlocks (firstBlock > 0 && (begin & (chunkSize - 1)) == 0 ? firstBlock - 1 : firstBlock, lastBlock + 1);
}

// Hands out pointers into the chunks, cut at chunk ends: positions 5 to 19 over chunks beginning
// at 0, 8 and 16 give stretches of 3, 8 and 4. The ids there are as stored, so the reader has to
// apply the stretch's base. The pointers hold no share in the chunks, which must outlive them.
void RenderNoteRecords::appendStretches (size_t begin, size_t end, std::vector<Stretch>& out) const
{
    for (auto p = begin; p < end;)
    {
        const auto c = chunkOf (p);
        const auto upTo = std::min<size_t> (end, chunkBegin[c + 1]);
        out.push_back ({ chunks[c].get() + (p - chunkBegin[c]), upTo - p, baseOf (c) });
        p = upTo;
    }
}

// Unlike appendStretches, this copies the records and applies the base to their ids. Their whole
// pointers still lead into this list's whole notes.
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


const std::vector<Note>& RenderNoteList::wholeNotes() const noexcept
{
    // One lasting empty vector, so that a reference can be returned when there are no whole notes.
    static const std::vector<Note> none;
    return wholes != nullptr ? *wholes : none;
}

// wholes and wholeAt run in parallel: whole note w belongs to the record at wholeAt[w]. The
// records written must be in chunks this list does not share, and the vector must not grow
// afterwards, since they keep addresses into it.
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
    // Only after the last push_back, since a growing vector moves its notes.
    pointAtWholes();
}
// positions[w] is the place in `records` of wholeNotes[w]; the two must be equally long.
RenderNoteList::RenderNoteList (std::vector<RenderNote> records, std::vector<Note> wholeNotes, std::vector<uint32_t> positions)
    : list (records), wholes (std::make_shared<std::vector<Note>> (std::move (wholeNotes))), wholeAt (std::move (positions))
{
    pointAtWholes();
}

// These records start with their default values, so unlike those of chunkToWrite they may be read
// before they are written.
RenderNoteRecords RenderNoteRecords::freshChunks (size_t count)
{
    auto r = unwrittenChunks (count);
    for (size_t c = 0; c + 1 < r.chunkBegin.size(); ++c)
        std::uninitialized_value_construct_n (r.chunks[c].get(), r.chunkBegin[c + 1] - r.chunkBegin[c]);
    return r;
}

// The chunks are taken over as they are and written in place for the whole pointers, so no other
// list may be reading them.
RenderNoteList::RenderNoteList (RenderNoteRecords fresh, std::vector<Note> wholeNotes, std::vector<uint32_t> positions)
    : list (std::move (fresh)), wholes (std::make_shared<std::vector<Note>> (std::move (wholeNotes))), wholeAt (std::move (positions))
{
    pointAtWholes();
}

namespace
{
// What a change puts in: its record (whole pointer unset) and the whole note
// it needs, if any.
RenderNote recordOfChange (const Note& note) noexcept { return renderRecordOf (note); }
// Points at the change itself, so it holds for as long as the caller's changes do.
const Note* wholeOfChange (const Note& note) { return recordHoldsWholeNote (note) ? nullptr : &note; }
RenderNote recordOfChange (const RenderNote& record) noexcept
{
    auto r = record;
    // The pointer leads into the whole notes of the list the record came from, which the new list
    // need not keep alive.
    r.whole = nullptr;
    return r;
}
const Note* wholeOfChange (const RenderNote& record) noexcept { return record.whole; }
} // namespace

RenderNoteList RenderNoteList::withChanges (const std::vector<std::pair<uint32_t, Note>>& changes) const
{
    return changed (changes, [] (const RenderNote&, uint32_t, const Note&) {});
}

RenderNoteList RenderNoteList::withChanges (const std::vector<std::pair<uint32_t, RenderNote>>& changes) const
{
    return changed (changes, [] (const RenderNote&, uint32_t, const RenderNote&) {});
}

namespace
{
// One change against the record it replaces, as withChanges tells it.
[[gnu::always_inline]] inline void compareForSolve (const RenderNote& old, uint32_t at, const RenderNote& note,
                      std::vector<RenderNoteList::SolveReadChange>& solveRead, bool& lengthsKept)
{
    // Compares bits, not values: a NaN that stays the same counts as kept, while 0 turned into -0
    // counts as changed.
    const auto sameBits = [] (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); };
    lengthsKept = lengthsKept && sameBits (old.lengthBeats, note.lengthBeats);
    RenderNoteList::SolveReadChange c;
    c.placeKept = old.id == note.id && sameBits (old.startBeat, note.startBeat) && old.isRoot == note.isRoot;
    c.keyKept = old.midiNote == note.midiNote;
    c.centsKept = sameBits (old.centsOffset, note.centsOffset);
    // A change of velocity or pan alone adds no entry, and neither does a length, which is
    // reported through lengthsKept. A key going from 60 to 61 adds one with placeKept and
    // centsKept true and keyKept false.
    if (c.placeKept && c.keyKept && c.centsKept)
        return;
    c.at = at;
    c.id = note.id;
    c.midiNote = note.midiNote;
    c.centsOffset = note.centsOffset;
    c.isRoot = note.isRoot;
    solveRead.push_back (c);
}
} // namespace

// solveRead is added to, keeping what it held, whereas lengthsKept is set afresh and is true when
// there are no changes.
RenderNoteList RenderNoteList::withChanges (const std::vector<std::pair<uint32_t, RenderNote>>& changes,
                                            std::vector<SolveReadChange>& solveRead, bool& lengthsKept) const
{
    bool lengths = true;
    solveRead.reserve (solveRead.size() + changes.size());
    auto result = changed (changes, [&] (const RenderNote& old, uint32_t at, const RenderNote& note) {
        compareForSolve (old, at, note, solveRead, lengths);
    });
    lengthsKept = lengths;
    return result;
}

RenderNoteList::ChangeWriter::ChangeWriter (const RenderNoteList& list) : base (list), made (std::make_unique<RenderNoteList>())
{
    made->list.shareAll (base.list);
    // No whole note comes or goes: the records kept point into the base's.
    made->wholes = base.wholes;
    made->wholeAt = base.wholeAt;
}

// Copies the records after the last one written. The chunk was opened unwritten, so without this
// its tail would be indeterminate. In a chunk of 8 with writes at 2 and 5, reach copies 0 to 1 and
// then 3 to 4, and this copies 6 to 7.
void RenderNoteList::ChangeWriter::closeChunk (Part& part) noexcept
{
    if (part.chunk == SIZE_MAX)
        return;
    const auto begin = base.list.chunkBegin[part.chunk], end = base.list.chunkBegin[part.chunk + 1];
    std::copy (part.from + (part.next - begin), part.from + (end - begin), part.into + (part.next - begin));
    part.chunk = SIZE_MAX;
}

// Gives each part a run of chunks of its own: first chunks 0, 10 and 20 make parts 0 to 9, 10 to
// 19 and 20 onwards. It replaces the parts, so it has to come before any write. With fewer than
// two entries the writer stays as it was.
void RenderNoteList::ChangeWriter::split (const std::vector<size_t>& firstChunks, size_t most)
{
    if (firstChunks.size() < 2)
        return;
    parts.assign (firstChunks.size(), Part {});
    for (size_t p = 0; p < parts.size(); ++p)
    {
        parts[p].firstChunk = firstChunks[p];
        parts[p].endChunk = p + 1 < parts.size() ? firstChunks[p + 1] : SIZE_MAX;
        parts[p].solveRead.reserve (most / parts.size() + 1);
    }
    // Each part then writes entries of the chunk table no other copy shares,
    // and the blocks, which a chunk shares with the one before, are indexed
    // once all are written.
    made->list.chunks.ownGroups();
    indexLater = true;
}

// Returns the base's record at this position, having opened its chunk and copied the records
// skipped since the last write. Null is a refusal: the position is past the end, not after the
// last one written, outside the part's chunks, in a chunk with a base, or holds a whole note. A
// refusal lasts, so all later writes to that part fail too, and the list finish gives lacks them.
const RenderNote* RenderNoteList::ChangeWriter::reach (Part& part, uint32_t at)
{
    const auto refuse = [&part]() -> const RenderNote* {
        part.failed = true;
        return nullptr;
    };
    if (part.failed || at >= base.list.size() || (part.written && at <= part.lastAt))
        return refuse();
    const auto c = base.list.chunkOf (at);
    if (c != part.chunk)
    {
        if (c < part.firstChunk || c >= part.endChunk)
            return refuse();
        closeChunk (part);
        // A chunk of clip notes moved by a base: not so.
        if (base.list.baseOf (c) != 0 || std::as_const (made->list.chunks)[c] != base.list.chunks[c])
            return refuse();
        // Asked for unwritten: reach, put and closeChunk between them fill in every record.
        made->list.unshare (c, true, ! indexLater);
        part.chunk = c;
        part.next = base.list.chunkBegin[c];
        part.from = std::as_const (base.list.chunks)[c].get();
        part.into = const_cast<RenderNote*> (std::as_const (made->list.chunks)[c].get());
    }
    const auto begin = base.list.chunkBegin[c];
    const auto& old = part.from[at - begin];
    if (old.whole != nullptr)
        return refuse();
    std::copy (part.from + (part.next - begin), part.from + (at - begin), part.into + (part.next - begin));
    return &old;
}

void RenderNoteList::ChangeWriter::put (size_t p, uint32_t at, const RenderNote& old, const RenderNote& record)
{
    auto& part = parts[p];
    // Once split, each part gathers its findings in its own vector and flag, so parts share
    // nothing here; finish joins them.
    if (indexLater)
        compareForSolve (old, at, record, part.solveRead, part.lengthsKept);
    else
        compareForSolve (old, at, record, solveRead, lengthsKept);
    // Counts on reach having just opened the chunk that holds this position.
    part.into[at - base.list.chunkBegin[part.chunk]] = record;
    part.next = static_cast<size_t> (at) + 1;
    part.lastAt = at;
    part.written = true;
}

bool RenderNoteList::ChangeWriter::write (uint32_t at, const Note& note) { return write (0, at, note); }

bool RenderNoteList::ChangeWriter::write (size_t p, uint32_t at, const Note& note)
{
    auto& part = parts[p];
    // The whole notes are shared with the base, so a note that needs one cannot be taken, and the
    // part fails as it does in reach.
    if (part.failed || ! recordHoldsWholeNote (note))
    {
        part.failed = true;
        return false;
    }
    const auto* old = reach (part, at);
    if (old == nullptr)
        return false;
    put (p, at, *old, renderRecordOf (note));
    return true;
}

bool RenderNoteList::ChangeWriter::writePitch (uint32_t at, int32_t key, float cents) { return writePitch (0, at, key, cents); }

bool RenderNoteList::ChangeWriter::writePitch (size_t p, uint32_t at, int32_t key, float cents)
{
    const auto* old = reach (parts[p], at);
    if (old == nullptr)
        return false;
    auto record = *old;
    record.midiNote = key;
    record.centsOffset = cents;
    put (p, at, *old, record);
    return true;
}

// Fills the chunks still open, then joins the parts' findings in part order, which keeps positions
// ascending when the parts' first chunks ascend. The list is moved out, so the writer is spent
// afterwards.
RenderNoteList RenderNoteList::ChangeWriter::finish()
{
    size_t more = 0;
    for (auto& part : parts)
    {
        closeChunk (part);
        more += part.solveRead.size();
        lengthsKept = lengthsKept && part.lengthsKept;
    }
    if (more > 0)
    {
        solveRead.reserve (solveRead.size() + more);
        for (const auto& part : parts)
            solveRead.insert (solveRead.end(), part.solveRead.begin(), part.solveRead.end());
    }
    if (indexLater)
        made->list.indexBlocks (0, made->list.blocks.size());
    return std::move (*made);
}

// The common core of the withChanges calls. Changes must be in ascending order with no position
// twice: both the test for a filled chunk and the merge of whole notes rest on it. `compare` is
// given the record of this list, before the change.
template <typename Change, typename Compare>
RenderNoteList RenderNoteList::changed (const std::vector<std::pair<uint32_t, Change>>& changes, Compare&& compare) const
{
    RenderNoteList result;
    result.list.shareAll (list);
    const auto own = [&result, this] (uint32_t at) {
        const auto c = list.chunkOf (at);
        // The same pointer in both lists means that the chunk is still shared; once replaced, it
        // is not copied again.
        if (std::as_const (result.list.chunks)[c] == list.chunks[c])
            result.list.unshare (c);
    };
    std::vector<const Note*> wholeOf (changes.size(), nullptr);
    bool wholesChange = false;
    for (size_t c = 0; c < changes.size(); ++c)
    {
        const auto& [at, change] = changes[c];
        const auto old = list[at];
        compare (old, at, change);
        wholesChange = wholesChange || old.whole != nullptr;
        // A chunk every record of which changes (a retune of a whole tree) is
        // written whole: the changes are ascending and apart, so they fill it
        // when its last record is the one as many changes on.
        if (const auto chunk = list.chunkOf (at); std::as_const (result.list.chunks)[chunk] == list.chunks[chunk])
        {
            const auto begin = list.chunkBegin[chunk], length = list.chunkBegin[chunk + 1] - begin;
            // For a chunk of 4 records beginning at 8, reached at change 3, change 6 must be at
            // position 11. Four ascending positions from 8 to 11 leave none out.
            const bool filled = at == begin && c + length - 1 < changes.size() && changes[c + length - 1].first == begin + length - 1;
            result.list.unshare (chunk, filled);
        }
        result.list.writable (at) = recordOfChange (change);
        if (const auto* whole = wholeOfChange (change))
        {
            wholeOf[c] = whole;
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
    // On equal positions the change goes first and the old whole note is dropped. With whole notes
    // at 3 and 9, a change at 3 that needs none and one at 5 that does, the result has them at 5
    // and 9.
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
    // Kept whole notes have moved to the new vector as well, so their records need new pointers
    // even in chunks no change touched. Without a copy of their own, those pointers would be
    // written into the old list's records.
    for (const auto at : result.wholeAt)
        own (at);
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}

// Puts at each position either a given note or a copy of this list's record at `from` under a new
// id. Positions must ascend, as in changed, for the merge below.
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
    // Indexes rather than pointers, since placedWholes may move as it grows; -1 stands for none.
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
        // Read from this list, not from the result, so a source that was itself placed over still
        // gives its old record. Placing 7 at 4 and 4 at 7 swaps the two.
        record = list[p.from];
        record.id = p.id;
        record.whole = nullptr;
        if (const auto* whole = list[p.from].whole; whole != nullptr)
        {
            wholeOfPlaced[c] = static_cast<int32_t> (placedWholes.size());
            placedWholes.push_back (*whole);
            // noteOf returns the whole note without looking at the record, so the new id has to be
            // in both.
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
    // As in changed, the chunks must be this list's own before the pointers are written.
    for (const auto at : result.wholeAt)
        own (at);
    result.wholes = std::move (made);
    result.pointAtWholes();
    return result;
}
} // namespace Sonvale
