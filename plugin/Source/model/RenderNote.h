#pragma once

// The render record of a projected note: the fields playback reads (timing,
// pitch, velocity, track, root-path marks) and the ones the frequency solve
// and the projection's bookkeeping need, in 80 bytes instead of a whole
// Note. A note whose other fields are not their defaults (a bend curve, a
// sample, lyrics, vibrato...) also keeps its whole Note in the list's
// `wholeNotes`, and its record points there, so readers of those fields
// (bends, sample overlays) find them. Record plus whole note always give the
// projected Note back exactly (noteOf).
//
// A RenderNoteList is move-only: records point into its own whole notes,
// which a move keeps in place. Immutable once built; any thread reads it.
// Its records sit in chunks that lists made from one another share: a list
// with a few records changed, taken out or put in copies only the chunks
// those reach (and the whole notes only when one of those has one), so an
// edit of one note in a large project does not copy every record.

#include "model/IndexIterator.h"
#include "model/Note.h"
#include "model/SharedGroupVector.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale
{
struct RenderNote
{
    const Note* whole = nullptr; // the whole note, when it carries more than this record
    int32_t id = 0;
    int32_t midiNote = 60;
    float startBeat = 0.0f;
    float lengthBeats = 1.0f;
    int32_t velocity = 100;
    int32_t pan = 64;
    int32_t expression = 127;
    int32_t trackId = 0;
    float centsOffset = 0.0f;
    int32_t rootPathSplitGroupId = -1;
    int32_t sourceNoteId = -1;
    int32_t fromClipId = -1;
    int32_t fromClipRepeatIndex = 0;
    bool muted = false;
    bool isRoot = false;
    bool rootPathGeneratedAnchor = false;

    bool hasSample() const noexcept { return whole != nullptr && whole->details().samplePath.isNotEmpty(); }
    bool hasPitchBend() const noexcept { return whole != nullptr && ! whole->pitchBendPoints.empty(); }
    int32_t sampleMode() const noexcept { return whole != nullptr ? whole->details().sampleMode : 0; }
};

// Where the records of positions [b * chunkSize, (b + 1) * chunkSize) lie:
// the first `split` of them from `lo` on, the rest from `hi` on (the next
// chunk). Every chunk but the last holds at least chunkSize records, so a
// block spans at most two chunks.
struct RenderNoteBlock
{
    const RenderNote* lo = nullptr;
    const RenderNote* hi = nullptr;
    uint32_t split = 0;
    uint32_t chunk = 0; // lo's chunk
    // What the list adds to the stored id of each clip note (fromClipId set)
    // in lo's chunk and in hi's: moving every clip-note id of a chunk moves
    // its base, and the chunk itself stays shared.
    int32_t loBase = 0;
    int32_t hiBase = 0;
};

// A read-only view of records held in chunks of at least `chunkSize` (the
// last one may be shorter): one indexed read through the block table per
// record, no allocation. Valid while the records it views live.
class RenderNoteView
{
public:
    static constexpr unsigned chunkShift = 8;
    static constexpr size_t chunkSize = size_t { 1 } << chunkShift;

    // The record at i with its id: by value, since a chunk holds clip-note
    // ids relative to a base that the list, not the chunk, knows. Inlined,
    // so a reader's copy keeps only the fields it reads.
    [[gnu::always_inline]] static RenderNote at (const RenderNoteBlock* blocks, size_t i) noexcept
    {
        const auto& b = blocks[i >> chunkShift];
        const auto r = static_cast<uint32_t> (i & (chunkSize - 1));
        const bool low = r < b.split;
        RenderNote record = low ? b.lo[r] : b.hi[r - b.split];
        record.id = withBase (record, low ? b.loBase : b.hiBase);
        return record;
    }
    [[gnu::always_inline]] static int32_t idAt (const RenderNoteBlock* blocks, size_t i) noexcept
    {
        const auto& b = blocks[i >> chunkShift];
        const auto r = static_cast<uint32_t> (i & (chunkSize - 1));
        return r < b.split ? withBase (b.lo[r], b.loBase) : withBase (b.hi[r - b.split], b.hiBase);
    }
    // The record as its chunk stores it (a clip note's id relative to the
    // chunk's base): to tell whether two lists share a chunk, or to read a
    // field other than the id without copying the record.
    static const RenderNote& storedAt (const RenderNoteBlock* blocks, size_t i) noexcept
    {
        const auto& b = blocks[i >> chunkShift];
        const auto r = static_cast<uint32_t> (i & (chunkSize - 1));
        return r < b.split ? b.lo[r] : b.hi[r - b.split];
    }
    // The record's start beat and id, from one look into the block table
    // (what the start order's keys read).
    struct StartAndId
    {
        float start = 0.0f;
        int32_t id = 0;
    };
    [[gnu::always_inline]] static StartAndId startAndIdAt (const RenderNoteBlock* blocks, size_t i) noexcept
    {
        const auto& b = blocks[i >> chunkShift];
        const auto r = static_cast<uint32_t> (i & (chunkSize - 1));
        const bool low = r < b.split;
        const auto& stored = low ? b.lo[r] : b.hi[r - b.split];
        return { stored.startBeat, withBase (stored, low ? b.loBase : b.hiBase) };
    }
    // A stored id with its chunk's base (ids wrap modulo 2^32, as a shift does).
    static int32_t withBase (const RenderNote& stored, int32_t base) noexcept
    {
        return static_cast<int32_t> (static_cast<uint32_t> (stored.id) + (stored.fromClipId >= 0 ? static_cast<uint32_t> (base) : 0u));
    }

    // Reads the records from a position on, in turn: a block's records lie
    // one after another in at most two chunks, so the block table is read
    // once per such stretch, not once per record. Read no further than the
    // view's size.
    class Reader
    {
    public:
        Reader (const RenderNoteBlock* blockTable, size_t from) noexcept : blocks (blockTable), at (from) {}
        // The next record's start beat and id (what startAndIdAt gives).
        [[gnu::always_inline]] StartAndId nextStartAndId() noexcept
        {
            if (left == 0)
                enter();
            --left;
            const auto& stored = *next++;
            return { stored.startBeat, withBase (stored, base) };
        }

    private:
        // The stretch from `at` on within its block and chunk (inlined, so
        // a reader's loop keeps the reader in registers).
        [[gnu::always_inline]] void enter() noexcept
        {
            const auto& b = blocks[at >> chunkShift];
            const auto r = static_cast<uint32_t> (at & (chunkSize - 1));
            const bool low = r < b.split;
            next = low ? b.lo + r : b.hi + (r - b.split);
            left = low ? b.split - r : static_cast<uint32_t> (chunkSize) - r;
            base = low ? b.loBase : b.hiBase;
            at += left;
        }
        const RenderNoteBlock* blocks = nullptr;
        size_t at = 0; // the first position past the stretch at hand
        const RenderNote* next = nullptr;
        uint32_t left = 0;
        int32_t base = 0;
    };
    Reader readerAt (size_t from) const noexcept { return { blocks, from }; }

    class const_iterator : public IndexIterator<const_iterator>
    {
    public:
        using value_type = RenderNote;
        // Records are read by value (see at): -> reads a copy.
        struct pointer
        {
            RenderNote record;
            const RenderNote* operator->() const noexcept { return &record; }
        };
        using reference = RenderNote;

        const_iterator() = default;
        const_iterator (const RenderNoteBlock* b, size_t i) noexcept : IndexIterator<const_iterator> (i), blocks (b) {}
        [[gnu::always_inline]] reference operator*() const noexcept { return RenderNoteView::at (blocks, at); }
        pointer operator->() const noexcept { return { **this }; }
        reference operator[] (difference_type d) const noexcept { return *(*this + d); }

    private:
        const RenderNoteBlock* blocks = nullptr;
    };
    using iterator = const_iterator;
    using value_type = RenderNote;
    using size_type = size_t;

    RenderNoteView() = default;
    RenderNoteView (const RenderNoteBlock* blockTable, size_t count) noexcept : blocks (blockTable), n (count) {}

    size_t size() const noexcept { return n; }
    bool empty() const noexcept { return n == 0; }
    [[gnu::always_inline]] RenderNote operator[] (size_t i) const noexcept { return at (blocks, i); }
    RenderNote front() const noexcept { return (*this)[0]; }
    RenderNote back() const noexcept { return (*this)[n - 1]; }
    const_iterator begin() const noexcept { return { blocks, 0 }; }
    const_iterator end() const noexcept { return { blocks, n }; }
    // The id of record i, without copying the record.
    int32_t idAt (size_t i) const noexcept { return idAt (blocks, i); }
    [[gnu::always_inline]] StartAndId startAndIdAt (size_t i) const noexcept { return startAndIdAt (blocks, i); }
    const RenderNote& storedAt (size_t i) const noexcept { return storedAt (blocks, i); }

private:
    const RenderNoteBlock* blocks = nullptr;
    size_t n = 0;
};

// A record looked up in a list, or none: held by value (a list gives its
// records by value, see RenderNoteView::at) and read like a pointer to it.
// No allocation; O(1) to make.
class RenderNoteFound
{
public:
    RenderNoteFound() = default;
    RenderNoteFound (std::nullptr_t) noexcept {}
    explicit RenderNoteFound (const RenderNote& r) noexcept : record (r), found (true) {}
    const RenderNote* operator->() const noexcept { return &record; }
    const RenderNote& operator*() const noexcept { return record; }
    // The held record, or null (valid while this lives).
    const RenderNote* get() const noexcept { return found ? &record : nullptr; }
    explicit operator bool() const noexcept { return found; }
    friend bool operator== (const RenderNoteFound& f, std::nullptr_t) noexcept { return ! f.found; }

private:
    RenderNote record;
    bool found = false;
};

// Records in shared chunks (see RenderNoteView), read like a vector. Move-only;
// RenderNoteList makes lists that share chunks.
class RenderNoteRecords
{
public:
    using const_iterator = RenderNoteView::const_iterator;
    using iterator = const_iterator;
    using value_type = RenderNote;
    using size_type = size_t;
    static constexpr size_t chunkSize = RenderNoteView::chunkSize;

    RenderNoteRecords() = default;
    // The records, in their order (copied into chunks).
    explicit RenderNoteRecords (const std::vector<RenderNote>& records);
    // A moved-from list is empty, as a moved-from vector is.
    RenderNoteRecords (RenderNoteRecords&& other) noexcept
        : chunks (std::move (other.chunks)), chunkBegin (std::move (other.chunkBegin)), blocks (std::move (other.blocks)),
          n (std::exchange (other.n, 0)), chunkBase (std::move (other.chunkBase)), chunkIds (std::move (other.chunkIds))
    {
        other.clear();
    }
    RenderNoteRecords& operator= (RenderNoteRecords&& other) noexcept
    {
        chunks = std::move (other.chunks);
        chunkBegin = std::move (other.chunkBegin);
        blocks = std::move (other.blocks);
        n = std::exchange (other.n, 0);
        chunkBase = std::move (other.chunkBase);
        chunkIds = std::move (other.chunkIds);
        other.clear();
        return *this;
    }
    RenderNoteRecords (const RenderNoteRecords&) = delete;
    RenderNoteRecords& operator= (const RenderNoteRecords&) = delete;

    RenderNoteView view() const noexcept { return { blocks.data(), n }; }
    operator RenderNoteView() const noexcept { return view(); }
    size_t size() const noexcept { return n; }
    bool empty() const noexcept { return n == 0; }
    [[gnu::always_inline]] RenderNote operator[] (size_t i) const noexcept { return RenderNoteView::at (blocks.data(), i); }
    RenderNote front() const noexcept { return (*this)[0]; }
    RenderNote back() const noexcept { return (*this)[n - 1]; }
    int32_t idAt (size_t i) const noexcept { return RenderNoteView::idAt (blocks.data(), i); }
    // The record as its chunk stores it (see RenderNoteView::storedAt).
    const RenderNote& storedAt (size_t i) const noexcept { return RenderNoteView::storedAt (blocks.data(), i); }
    const_iterator begin() const noexcept { return { blocks.data(), 0 }; }
    const_iterator end() const noexcept { return { blocks.data(), n }; }
    // The bytes the records and chunk tables take (shared chunks counted in full).
    size_t bytes() const noexcept;
    size_t chunkCount() const noexcept { return chunks.size(); }

private:
    friend class RenderNoteList;
    // Writable only while this list alone holds the chunk (a fresh build, or
    // a chunk just copied by unshare).
    // Such a chunk's base is 0 (unshare takes the base into the copy).
    RenderNote& writable (size_t i) noexcept { return const_cast<RenderNote&> (storedAt (i)); }
    // The chunk holding position i.
    size_t chunkOf (size_t i) const noexcept
    {
        const auto& b = blocks[i >> RenderNoteView::chunkShift];
        return (i & (chunkSize - 1)) < b.split ? b.chunk : b.chunk + 1;
    }
    // Shares every chunk of `other`.
    void shareAll (const RenderNoteRecords& other);
    // Gives chunk c a copy of its own (when it is still shared with another list).
    // overwritten: the caller writes every record of it next, so none is copied.
    // indexed: its blocks indexed now (else the caller indexes them after).
    void unshare (size_t c, bool overwritten = false, bool indexed = true);
    // Records [begin, end) as they read (whole ids) appended to `out`, a
    // chunk's stretch at a time.
    void appendTo (size_t begin, size_t end, std::vector<RenderNote>& out) const;
    // Records to put in: `count` of them from `from` on, each clip note's
    // stored id moved by `base` (the base of the chunk they are read from;
    // 0 for records holding whole ids).
    struct Stretch
    {
        const RenderNote* from = nullptr;
        size_t count = 0;
        int32_t base = 0;
    };
    // Records [begin, end) as stretches of this list's chunks, appended to
    // `out` (valid while the chunks are held).
    void appendStretches (size_t begin, size_t end, std::vector<Stretch>& out) const;
    // Records like these with, at each splice (ascending, not overlapping),
    // the records [begin, end) replaced by those of `count` stretches of
    // `inserted` from `first` on, each record copied once, into the chunk it
    // lands in. Chunks no splice reaches are shared; fresh[c] is 1 for each
    // chunk of the result made anew.
    struct Splice
    {
        size_t begin = 0, end = 0;
        size_t first = 0, count = 0;
    };
    RenderNoteRecords spliced (const std::vector<Splice>& splices, const std::vector<Stretch>& inserted,
                               std::vector<uint8_t>& fresh) const;
    // The block table, from the chunks and their first positions.
    void index();
    void indexBlocks (size_t firstBlock, size_t endBlock) noexcept;
    void clear() noexcept
    {
        chunks.clear();
        chunkBegin.clear();
        blocks.clear();
        n = 0;
        chunkBase.clear();
        chunkIds.clear();
    }

    SharedGroupVector<std::shared_ptr<RenderNote[]>> chunks; // in groups copies share
    std::vector<size_t> chunkBegin; // chunk c holds [chunkBegin[c], chunkBegin[c + 1]); chunks.size() + 1 entries
    std::vector<RenderNoteBlock> blocks;
    size_t n = 0;

public:
    // `count` default records in chunks laid out as the copying constructor
    // lays them out, for a build to write in place (freshAt) before anyone
    // reads them: the copy a vector of records would take is not made.
    static RenderNoteRecords freshChunks (size_t count);
    // The same layout with the records not yet written at all: for a build
    // that writes every record whole (freshAt) before anyone reads it, so
    // the memory is not first filled with defaults.
    static RenderNoteRecords unwrittenChunks (size_t count);
    // Record i of a list that shares nothing yet (fresh chunks), to write.
    // Fresh chunks each fill one block from its start, so the block table
    // finds the record with no look into the chunk table.
    RenderNote& freshAt (size_t i) noexcept
    {
        return const_cast<RenderNote&> (blocks[i >> RenderNoteView::chunkShift].lo[i & (chunkSize - 1)]);
    }

    // The base of chunk c's clip-note ids.
    int32_t baseOf (size_t c) const noexcept { return c < chunkBase.size() ? chunkBase[c] : 0; }

private:
    // Each chunk's base (empty: all 0); index() copies them into the blocks.
    std::vector<int32_t> chunkBase;
    void setBase (size_t c, int32_t base);

public:
    // The span of the ids a chunk stores (a clip note's before its chunk's
    // base), so an id range moved passes the chunks by that hold none of it
    // or only clip notes in it, without reading their records.
    struct ChunkIds
    {
        const RenderNote* of = nullptr; // the chunk it was read from (null: none)
        int32_t clipLow = INT32_MAX, clipHigh = INT32_MIN; // stored ids of clip notes (fromClipId set)
        int32_t freeLow = INT32_MAX, freeHigh = INT32_MIN; // ids of the others
    };
    // Chunk c's span, when known for the chunk it holds now (else null).
    const ChunkIds* knownIdsOf (size_t c) const noexcept
    {
        return c < chunkIds.size() && chunkIds[c].of != nullptr && chunkIds[c].of == chunks[c].get() ? &chunkIds[c] : nullptr;
    }
    // Chunk c's span read from its records.
    ChunkIds scannedIdsOf (size_t c) const noexcept;

private:
    // Per chunk (empty: none known); an entry holds only while its chunk is
    // the one it was read from, so a chunk put in its place is not taken for it.
    std::vector<ChunkIds> chunkIds;
    void keepKnownIds (const RenderNoteRecords& from);
};

class RenderNoteList
{
public:
    RenderNoteList() = default;
    // The records of `notes`, in their order.
    explicit RenderNoteList (const std::vector<Note>& notes);
    // Records made already, with the whole notes of those that need one
    // (wholeAt: each whole note's position in records, ascending; the
    // records' pointers are set here).
    RenderNoteList (std::vector<RenderNote> records, std::vector<Note> wholes, std::vector<uint32_t> wholeAt);
    RenderNoteList (RenderNoteList&&) noexcept = default;
    RenderNoteList& operator= (RenderNoteList&&) noexcept = default;
    RenderNoteList (const RenderNoteList&) = delete;
    RenderNoteList& operator= (const RenderNoteList&) = delete;

    // A list like this one with the notes at the given positions replaced
    // (positions ascending and distinct, each within the list).
    RenderNoteList withChanges (const std::vector<std::pair<uint32_t, Note>>& changes) const;
    // The same from the changed notes' records (renderRecordOf), each
    // pointing at its whole note when the record alone does not hold it.
    RenderNoteList withChanges (const std::vector<std::pair<uint32_t, RenderNote>>& changes) const;
    // A change that reaches what a frequency solve reads (id, key, start,
    // cents, root mark), with the new record's fields of those and which
    // of them are as they were.
    struct SolveReadChange
    {
        uint32_t at = 0;
        int32_t id = 0;
        int32_t midiNote = 0;
        float centsOffset = 0.0f;
        bool isRoot = false;
        bool placeKept = false; // id, start and root mark as they were
        bool keyKept = false;
        bool centsKept = false; // bit for bit
    };
    // The same, listing in the same pass (a retune writes every note of a
    // tree) the changes that reach what a solve reads, in their order;
    // lengthsKept: whether no length changed.
    RenderNoteList withChanges (const std::vector<std::pair<uint32_t, RenderNote>>& changes,
                                std::vector<SolveReadChange>& solveRead, bool& lengthsKept) const;

    // withChanges made as the changed notes come, each record written once
    // straight into the copy of its chunk (the records between copied from
    // the base as the writes pass them), so a change is never held apart:
    // for a take that meets a whole tree's notes in position order. Takes
    // only notes whose records hold them whole, in place of records that
    // hold theirs, in chunks of whole ids, at ascending positions: write
    // returns false for any other (the writer is then of no more use).
    // The base must outlive the writer.
    class ChangeWriter
    {
    public:
        explicit ChangeWriter (const RenderNoteList& base);
        bool write (uint32_t at, const Note& note);
        // write for the note of the base's record at `at` with this key and
        // these cents, its other fields as they were: made from the record.
        bool writePitch (uint32_t at, int32_t key, float cents);
        // The list made (the writer is of no more use after).
        RenderNoteList finish();
        // The changes a solve reads and whether no length changed, as withChanges tells them.
        std::vector<SolveReadChange> solveRead;
        bool lengthsKept = true;

        // The writes split in parts, each on a thread of its own: part p
        // writes only the chunks from firstChunks[p] up to the next part's
        // first (ascending; the first part's is 0), a write elsewhere
        // refused; each part's writes ascend. Before any write; `most`: the
        // writes to expect in all. finish() puts the parts' solveRead
        // together in part order, as one writer in turn would have: read
        // them after it.
        void split (const std::vector<size_t>& firstChunks, size_t most);
        bool write (size_t part, uint32_t at, const Note& note);
        bool writePitch (size_t part, uint32_t at, int32_t key, float cents);

    private:
        const RenderNoteList& base;
        std::unique_ptr<RenderNoteList> made; // held apart: this class lies inside RenderNoteList
        struct alignas (64) Part // apart from the others' lines: each is written by its own thread
        {
            size_t chunk = SIZE_MAX; // the chunk being written (none yet)
            size_t next = 0;         // its first position not yet written
            const RenderNote* from = nullptr;
            RenderNote* into = nullptr;
            uint32_t lastAt = 0;
            bool written = false;
            bool failed = false;
            size_t firstChunk = 0, endChunk = SIZE_MAX; // the chunks it may write
            std::vector<SolveReadChange> solveRead; // split: its own, put together at finish
            bool lengthsKept = true;
        };
        std::vector<Part> parts = std::vector<Part> (1);
        bool indexLater = false; // split: the chunks' blocks indexed at finish
        void closeChunk (Part& part) noexcept;
        // The chunk holding `at` made the one written, the records before
        // `at` copied: the base's record there, or null (refused).
        const RenderNote* reach (Part& part, uint32_t at);
        void put (size_t p, uint32_t at, const RenderNote& old, const RenderNote& record);
    };
    // The chunk of records that holds position `at`.
    size_t chunkOf (size_t at) const noexcept { return list.chunkOf (at); }

    // Gives the note at `at` another id, in its record and its whole note.
    // Only on a list that shares nothing yet (a fresh build).
    void setId (size_t at, int32_t id) noexcept
    {
        auto& record = list.writable (at);
        record.id = id;
        if (record.whole != nullptr)
            const_cast<Note*> (record.whole)->id = id; // points into wholes, which this list owns
    }

    // A list like this one with the records at some positions placed anew
    // (positions ascending and distinct): each is this list's record at
    // `from` under a new id, or the record of `note` when it is set.
    struct Placed
    {
        uint32_t at = 0;
        uint32_t from = 0;
        int32_t id = 0;
        const Note* note = nullptr;
    };
    RenderNoteList withPlaced (const std::vector<Placed>& placed) const;

    // A list like this one with, at each splice (ascending by begin, not
    // overlapping, each within the list), the records [begin, end) taken out
    // and `records` put in their place: each this list's record at `from`
    // (its id kept), or the record of `note` when it is set. Records may come
    // and go, so the positions after a splice move; chunks no splice reaches
    // are shared, as are the whole notes while no splice takes out or puts in
    // a record that has one.
    struct Piece
    {
        uint32_t from = 0; // ignored when note is set
        const Note* note = nullptr;
    };
    struct Splice
    {
        uint32_t begin = 0, end = 0;
        std::vector<Piece> records;
    };
    RenderNoteList withSpliced (const std::vector<Splice>& splices) const;

    const RenderNoteRecords& records() const noexcept { return list; }
    size_t size() const noexcept { return list.size(); }
    // The whole notes the records point to, in list order.
    const std::vector<Note>& wholeNotes() const noexcept;

private:
    // The whole notes, in list order, and their positions in list; lists
    // that share the notes share the records pointing into them.
    RenderNoteRecords list;
    std::shared_ptr<const std::vector<Note>> wholes;
    std::vector<uint32_t> wholeAt;

    // Sets the records' pointers into wholes (their chunks writable already).
    void pointAtWholes();

public:
    // The same from records written in fresh chunks (RenderNoteRecords::freshChunks).
    RenderNoteList (RenderNoteRecords fresh, std::vector<Note> wholes, std::vector<uint32_t> wholeAt);

    // withSpliced, and then the records projected from a clip (fromClipId
    // set) at the new positions of each run, from its begin up to the next
    // run's, given ids moved by the run's shift (in the whole note too).
    // Runs ascending by begin; positions before the first keep their ids.
    // Only the chunks a splice or a non-zero shift reaches are copied.
    struct IdShiftRun
    {
        uint32_t begin = 0;
        int32_t shift = 0;
    };
    RenderNoteList withSplicedAndShifted (const std::vector<Splice>& splices, const std::vector<IdShiftRun>& runs) const;
    // A list like this one with every id in [lo, hi) moved by `shift`, in
    // the records and their whole notes (ids moved into the range or past
    // other ids are the caller's to avoid). Chunks holding no such id are
    // shared; the rest are copied once with the ids rewritten, as are the
    // whole notes when one of them has such an id.
    RenderNoteList withIdRangeShifted (int32_t lo, int32_t hi, int32_t shift) const;

private:
    // compare (old record, change) sees each change with the record it replaces.
    template <typename Change, typename Compare>
    RenderNoteList changed (const std::vector<std::pair<uint32_t, Change>>& changes, Compare&& compare) const;
    // withSpliced, telling which chunks of the result no other list holds
    // (fresh[c] is 1 for each chunk made anew or copied).
    RenderNoteList splicedMarking (const std::vector<Splice>& splices, std::vector<uint8_t>& fresh) const;
};

// The record of `note` (its whole-note pointer left null).
RenderNote renderRecordOf (const Note& note) noexcept;
// True when every field beyond the record's is its default, so the record
// alone gives the note back.
bool recordHoldsWholeNote (const Note& note);
// The projected note the record stands for, exactly.
Note noteOf (const RenderNote& record);
} // namespace Sonvale
