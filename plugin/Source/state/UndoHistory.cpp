#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include "model/NoteRelocation.h"
#include "model/ParallelChunks.h"
#include "model/StoredNoteChunks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>
#include <type_traits>

namespace
{
struct ModelLock
{
    explicit ModelLock (UndoModel& m) : model (m) { model.lockState(); }
    ~ModelLock() { release(); }
    void release()
    {
        if (held)
            model.unlockState();
        held = false;
    }
    UndoModel& model;
    bool held = true;
};

// Puts the session back as the entry holds it; the state lock held on entry,
// released before a whole-session restore (it takes the lock itself).
void restoreEntry (UndoModel& model, ModelLock& lock, const StateSnapshot& target)
{
    if (target.serializedOnly)
    {
        lock.release();
        if (target.serializedState.getSize() > 0)
            model.deserializeSession (target.serializedState);
        if (target.thenFields)
        {
            ModelLock again (model);
            model.restoreState (target);
        }
        model.restored (true);
        return;
    }
    model.restoreState (target);
    lock.release();
    model.restored (false);
}

struct AudioPause
{
    explicit AudioPause (UndoModel& m) : model (m), ok (m.pauseAudio()) {}
    ~AudioPause()
    {
        if (ok)
            model.resumeAudio();
    }
    UndoModel& model;
    bool ok;
};
} // namespace

namespace
{
template <typename T>
bool sameBytes (const T* a, const T* b, std::size_t n) noexcept
{
    static_assert (std::is_standard_layout_v<T> && std::is_trivially_destructible_v<T>);
    // Padding may differ where the values do not: that only reads as changed.
    return n == 0 || a == b || std::memcmp (a, b, n * sizeof (T)) == 0;
}

template <typename List>
bool sameList (const List& a, const List& b) noexcept
{
    return a.size() == b.size() && sameBytes (a.data(), b.data(), a.size());
}

} // namespace

// The bytes of a note's plain fields (those before its strings) that a
// constructor writes, as a mask over the note's words: padding between them
// is left out, as its bytes need not match between equal notes, and so is
// everything from the bend list on. Found once by building notes over two fills.
namespace
{
constexpr std::size_t noteWords = sizeof (Sonvale::Note) / sizeof (std::uint64_t);
static_assert (sizeof (Sonvale::Note) % sizeof (std::uint64_t) == 0);

struct PlainFieldMask
{
    std::uint64_t bits[noteWords] {};
};

const PlainFieldMask& plainFieldMask()
{
    static const auto mask = [] {
        alignas (Sonvale::Note) unsigned char zeros[sizeof (Sonvale::Note)];
        alignas (Sonvale::Note) unsigned char ones[sizeof (Sonvale::Note)];
        std::memset (zeros, 0x00, sizeof zeros);
        std::memset (ones, 0xff, sizeof ones);
        auto* a = new (zeros) Sonvale::Note;
        auto* b = new (ones) Sonvale::Note;
        const auto plain = static_cast<std::size_t> (reinterpret_cast<const unsigned char*> (&a->pitchBendPoints) - zeros);
        unsigned char bytes[sizeof (Sonvale::Note)] {};
        for (std::size_t i = 0; i < plain; ++i)
            bytes[i] = zeros[i] == ones[i] ? 0xff : 0x00;
        a->~Note();
        b->~Note();
        PlainFieldMask found;
        std::memcpy (found.bits, bytes, sizeof bytes);
        return found;
    }();
    return mask;
}
} // namespace

bool sameUndoNote (const Sonvale::Note& a, const Sonvale::Note& b) noexcept
{
    // The plain fields come first, up to the bend list and the details; a
    // field added after them changes the size and stops the build here.
    static_assert (sizeof (Sonvale::Note) == 112
                       && offsetof (Sonvale::Note, sharedDetails) == offsetof (Sonvale::Note, pitchBendPoints) + 8
                       && sizeof (Sonvale::Note) == offsetof (Sonvale::Note, sharedDetails) + 8,
                   "compare the new field of Note below");
    const auto* pa = reinterpret_cast<const unsigned char*> (&a);
    const auto* pb = reinterpret_cast<const unsigned char*> (&b);
    // Word by word under the mask, with no branch per word.
    const auto& mask = plainFieldMask();
    std::uint64_t differ = 0;
    for (std::size_t w = 0; w < noteWords; ++w)
    {
        std::uint64_t x, y;
        std::memcpy (&x, pa + w * sizeof x, sizeof x);
        std::memcpy (&y, pb + w * sizeof y, sizeof y);
        differ |= (x ^ y) & mask.bits[w];
    }
    if (differ != 0)
        return false;
    // Kept copies share their details block: then nothing more is read.
    return sameList (a.pitchBendPoints, b.pitchBendPoints) && a.sharedDetails.sameAs (b.sharedDetails);
}

std::size_t undoNoteBytes (const Sonvale::Note& n) noexcept
{
    const auto listBytes = [] (const auto& list) { return list.size() * sizeof (*list.data()); };
    auto bytes = sizeof (Sonvale::Note) + listBytes (n.pitchBendPoints);
    if (! n.sharedDetails.hasBlock())
        return bytes;
    // A block shared with other notes counts for each of them.
    static_assert (sizeof (Sonvale::NoteDetails) == 224, "count the new list of NoteDetails below");
    bytes += sizeof (Sonvale::NoteDetails) + listBytes (n.details().originalPitchBendPoints)
                 + listBytes (n.details().phonemeDurations) + listBytes (n.details().userPitchOverrides) + listBytes (n.details().blobGainEnvelopes)
                 + listBytes (n.details().blobMuted) + listBytes (n.details().blobTimescales) + listBytes (n.details().warpMarkers);
    for (const auto& envelope : n.details().blobGainEnvelopes)
        bytes += listBytes (envelope);
    return bytes;
}

namespace
{
// Copies the notes at [begin, end) into `run` (room for them reserved), a
// contiguous stretch at a time, and sums the bytes it holds.
template <typename Run>
void fillRun (Run& run, Sonvale::NoteListView notes, std::size_t begin, std::size_t end)
{
    notes.forEachSpanIn (begin, end, [&run] (const Sonvale::Note* a, const Sonvale::Note* b, std::size_t) { run.insert (run.end(), a, b); });
    run.heldBytes = sizeof (std::vector<Sonvale::Note>) + (run.capacity() - run.size()) * sizeof (Sonvale::Note);
    for (const auto& n : run)
        run.heldBytes += undoNoteBytes (n);
}

bool sameNotesAt (const std::vector<Sonvale::Note>& run, Sonvale::NoteListView notes, std::size_t begin)
{
    return std::equal (run.begin(), run.end(), notes.begin() + (std::ptrdiff_t) begin, sameUndoNote);
}

} // namespace

UndoNoteRuns::Block UndoNoteRuns::runOf (Sonvale::NoteListView notes, std::size_t begin, std::size_t end)
{
    auto run = std::make_shared<Run>();
    run->reserve (end - begin);
    fillRun (*run, notes, begin, end);
    return run;
}

void UndoNoteRuns::settle (std::vector<Pending>& pending, Sonvale::NoteListView notes, const UndoNoteRuns* similar,
                           const UndoNoteRuns* known)
{
    std::size_t pendingNotes = 0;
    for (const auto& job : pending)
        pendingNotes += job.end - job.begin;
    // The block of a run when one held already has its notes; null when it needs its own.
    const auto sharedFor = [&] (const Pending& job) -> const Block* {
        const auto size = job.end - job.begin;
        const auto* same = similar != nullptr ? similar->runStartingAt (job.begin, size) : nullptr;
        if (same != nullptr && sameNotesAt (**same, notes, job.begin))
            return same;
        if (job.known != nullptr && similar != known && (same == nullptr || *same != *job.known) && sameNotesAt (**job.known, notes, job.begin))
            return job.known;
        return nullptr;
    };
    const auto chunks = pendingNotes >= notesForThreads ? Sonvale::chunksFor (pendingNotes, notesForThreads) : std::size_t { 1 };
    if (chunks <= 1)
    {
        for (auto& job : pending)
            if ((job.shared = sharedFor (job)) == nullptr)
                job.made = runOf (notes, job.begin, job.end);
        return;
    }
    // Room for every run is taken here, so the blocks come from this
    // thread's heap; a run that finds its block held leaves its room unused.
    std::vector<std::shared_ptr<Run>> room (pending.size());
    for (std::size_t j = 0; j < pending.size(); ++j)
    {
        room[j] = std::make_shared<Run>();
        room[j]->reserve (pending[j].end - pending[j].begin);
    }
    Sonvale::runChunks (chunks, [&] (std::size_t chunk) {
        const auto [first, last] = Sonvale::chunkRange (pending.size(), chunks, chunk);
        for (auto j = first; j < last; ++j)
            if ((pending[j].shared = sharedFor (pending[j])) == nullptr)
                fillRun (*room[j], notes, pending[j].begin, pending[j].end);
    });
    for (std::size_t j = 0; j < pending.size(); ++j)
        if (pending[j].shared == nullptr)
            pending[j].made = std::move (room[j]);
}

std::pair<std::size_t, std::size_t> UndoNoteRuns::bytesBesideBoth (const UndoNoteRuns& other) const
{
    std::size_t mine = 0, theirs = 0;
    const auto indexBytes = index.bytesBesideBoth (
        other.index, [&mine] (const Block& run) { mine += run->heldBytes; }, [&theirs] (const Block& run) { theirs += run->heldBytes; });
    return { indexBytes.first + mine, indexBytes.second + theirs };
}

std::size_t UndoNoteRuns::bytesBeside (const UndoNoteRuns* other) const
{
    std::size_t runBytes = 0;
    const auto indexBytes = index.bytesBeside (other != nullptr ? &other->index : nullptr,
                                               [&runBytes] (const Block& run) { runBytes += run->heldBytes; });
    return indexBytes + runBytes;
}

const UndoNoteRuns::Block* UndoNoteRuns::runStartingAt (std::size_t begin, std::size_t length) const noexcept
{
    const auto k = index.firstRunFrom (begin);
    if (k == index.size() || index.start (k) != begin)
        return nullptr;
    const auto& block = index.block (k);
    return block->size() == length ? &block : nullptr;
}

std::size_t UndoNoteRuns::sameBlockAt (const UndoNoteRuns& other, std::size_t i) const noexcept
{
    const auto k = index.firstRunFrom (i);
    if (k == index.size() || index.start (k) != i)
        return 0;
    const auto& block = index.block (k);
    const auto* theirs = other.runStartingAt (i, block->size());
    return theirs != nullptr && *theirs == block ? block->size() : 0;
}

void UndoNoteRuns::capture (Sonvale::NoteListView notes, const UndoNoteRuns* similar)
{
    std::vector<Pending> pending;
    pending.reserve (notes.size() / runLength + 1);
    for (std::size_t begin = 0; begin < notes.size();)
    {
        const auto end = std::min (notes.size(), begin + runLength);
        pending.push_back ({ begin, end });
        begin = end;
    }
    // A run of `similar` at the same place is shared when its notes are these.
    settle (pending, notes, similar, nullptr);
    std::vector<Block> taken;
    std::vector<std::size_t> takenStarts;
    taken.reserve (pending.size());
    takenStarts.reserve (pending.size());
    for (auto& job : pending)
    {
        taken.push_back (job.shared != nullptr ? *job.shared : Block (std::move (job.made)));
        takenStarts.push_back (job.begin);
    }
    index.assign (taken, takenStarts, similar != nullptr ? &similar->index : nullptr, nullptr);
    count = notes.size();
}

void UndoNoteRuns::capture (Sonvale::NoteListView notes, const UndoNoteRuns* similar, const UndoNoteRuns& known,
                            const ChangedRange& changed)
{
    // Positions agree up to the shorter list; whatever lies past it was
    // added or cut at the end.
    const auto common = std::min (notes.size(), known.count);
    capture (notes, similar, known, changed, { common, known.count - common, notes.size() - common });
}

void UndoNoteRuns::capture (Sonvale::NoteListView notes, const UndoNoteRuns* similar, const UndoNoteRuns& known,
                            const ChangedRange& changed, const Sonvale::NoteSplice& splice)
{
    const bool fits = splice.any() ? splice.at <= known.count && splice.removed <= known.count - splice.at
                                         && known.count - splice.removed + splice.inserted == notes.size()
                                   : known.count == notes.size();
    if (&known == this || known.count == 0 || ! fits)
    {
        capture (notes, similar == this ? nullptr : similar);
        return;
    }
    // Read through the index of `known` page by page: a page none of whose
    // notes may have changed is held whole, so a capture costs the pages and
    // the runs an edit touched, not every run.
    const auto& ki = known.index;
    const auto m = ki.size();
    const auto knownStart = [&known, &ki, m] (std::size_t k) { return k < m ? ki.start (k) : known.count; };
    const auto knownSize = [&ki] (std::size_t k) { return ki.block (k)->size(); };

    // The runs of `known` the splice cuts into: [k0, k1).
    std::size_t k0 = m, k1 = m;
    if (splice.any() && splice.at < known.count)
    {
        const auto c = known.runAt (splice.at);
        k0 = c;
        if (splice.removed > 0)
            k1 = ki.firstRunFrom (splice.at + splice.removed);
        else
            k1 = ki.start (c) == splice.at ? c : c + 1;
    }
    const auto removed = splice.any() ? splice.removed : 0;
    const auto inserted = splice.any() ? splice.inserted : 0;
    auto from = knownStart (k0);
    auto length = knownStart (k1) - from - removed + inserted; // of the stretch cut anew
    // A short run beside the stretch (a list's last run) joins it.
    while (length > 0 && k0 > 0 && knownSize (k0 - 1) < minRunLength)
    {
        --k0;
        from = knownStart (k0);
        length += knownSize (k0);
    }
    while (length > 0 && k1 < m && knownSize (k1) < minRunLength)
        length += knownSize (k1++);
    while (length > 0 && length < minRunLength && (k0 > 0 || k1 < m))
    {
        if (k1 < m)
        {
            length += knownSize (k1);
            ++k1;
        }
        else
        {
            --k0;
            from = knownStart (k0);
            length += knownSize (k0);
        }
    }

    const auto* also = similar != nullptr && similar != this ? &similar->index : nullptr;
    // What the index is made of, in order: whole pages of `known`, blocks
    // held as they are, and runs whose block compares decide (settled after
    // the walk, over a few threads when they are many).
    struct Step
    {
        std::size_t begin;
        std::size_t page;   // of `known`, or SIZE_MAX
        const Block* block; // held as it is, or null
        std::size_t job;    // else this run of `pending`
    };
    std::vector<Step> steps;
    std::vector<Pending> pending;
    // The pages, and the runs of a few pages an edit reached.
    steps.reserve (ki.pageCount() + 4 * UndoRunIndex<Block>::maxPageRuns);
    pending.reserve (UndoRunIndex<Block>::maxPageRuns);
    // A run of `known` kept whole, now at `begin`; a block `similar` holds
    // there too is compared once.
    const auto keep = [&] (const Block& block, std::size_t begin, bool mayDiffer) {
        if (! mayDiffer)
        {
            steps.push_back ({ begin, SIZE_MAX, &block, 0 });
            return;
        }
        steps.push_back ({ begin, SIZE_MAX, nullptr, pending.size() });
        pending.push_back ({ begin, begin + block->size(), &block });
    };
    // Runs [a, b) of `known` kept, moved by what the splice put in or took
    // out when past it: whole pages where none of their notes may differ.
    const auto keepRuns = [&] (std::size_t a, std::size_t b, bool past) {
        const auto at = [&] (std::size_t position) { return past ? position - removed + inserted : position; };
        const auto shift = past ? (std::ptrdiff_t) inserted - (std::ptrdiff_t) removed : std::ptrdiff_t { 0 };
        for (auto k = a; k < b;)
        {
            const auto p = ki.pageOf (k);
            const auto first = ki.pageFirstRun (p);
            const auto last = std::min (b, first + ki.pageRunCount (p));
            if (first == k && last == first + ki.pageRunCount (p))
            {
                const auto begin = at (ki.pageStart (p));
                if (! changed (begin, at (knownStart (last))))
                {
                    steps.push_back ({ begin, p, nullptr, 0 });
                    k = last;
                    continue;
                }
            }
            ki.forRunsOfPage (p, k - first, last - first, shift, changed, keep);
            k = last;
        }
    };
    keepRuns (0, k0, false);
    const auto pieces = std::max<std::size_t> (1, (length + runLength / 2) / runLength);
    for (std::size_t j = 0; length > 0 && j < pieces; ++j)
    {
        const auto begin = from + length * j / pieces;
        const auto end = from + length * (j + 1) / pieces;
        steps.push_back ({ begin, SIZE_MAX, nullptr, pending.size() });
        pending.push_back ({ begin, end });
    }
    keepRuns (k1, m, true);
    // A run is `similar`'s at its place when its notes are these, else the
    // kept run of `known` (unless that is the block `similar` holds there,
    // compared already), else a new block.
    settle (pending, notes, also != nullptr ? similar : nullptr, &known);

    UndoRunIndex<Block>::Maker maker (&ki, also);
    for (const auto& step : steps)
    {
        if (step.page != SIZE_MAX)
            maker.page (ki, step.page, step.begin);
        else if (step.block != nullptr)
            maker.run (*step.block, step.begin);
        else if (auto& job = pending[step.job]; job.shared != nullptr)
            maker.run (*job.shared, step.begin);
        else
            maker.run (std::move (job.made), step.begin);
    }
    maker.finish (index);
    count = notes.size();
}

bool UndoNoteRuns::restoreInto (std::vector<Sonvale::Note>& into) const
{
    return restoreWhole (into);
}

template <typename NoteList>
bool UndoNoteRuns::restoreWhole (NoteList& into) const
{
    if (into.size() != count)
    {
        if constexpr (std::is_same_v<NoteList, Sonvale::StoredNoteChunks>)
            into.assign (toVector());
        else
        {
            into.clear();
            into.reserve (count);
            index.forEach ([&into] (const Block& run, std::size_t) { into.insert (into.end(), run->begin(), run->end()); });
        }
        return false;
    }
    bool sameIds = true;
    std::size_t i = 0;
    index.forEach ([&] (const Block& run, std::size_t) {
        for (const auto& n : *run)
        {
            auto& to = into[i++];
            if (! sameUndoNote (to, n))
            {
                sameIds = sameIds && to.id == n.id;
                to = n;
            }
        }
    });
    return sameIds;
}

bool UndoNoteRuns::restoreInto (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known, const ChangedRange& changed) const
{
    return restoreInto (into, known, changed, {});
}

bool UndoNoteRuns::restoreInto (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known, const ChangedRange& changed,
                                const Sonvale::NoteSplice& splice) const
{
    return restoreTelling (into, known, changed, splice).sameIds;
}

UndoNoteRuns::Restored UndoNoteRuns::restoreTelling (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known,
                                                     const ChangedRange& changed, const Sonvale::NoteSplice& splice) const
{
    return restoreTellingInto (into, known, changed, splice);
}

UndoNoteRuns::Restored UndoNoteRuns::restoreTelling (Sonvale::StoredNoteChunks& into, const UndoNoteRuns& known,
                                                     const ChangedRange& changed, const Sonvale::NoteSplice& splice) const
{
    return restoreTellingInto (into, known, changed, splice);
}

template <typename NoteList>
UndoNoteRuns::Restored UndoNoteRuns::restoreTellingInto (NoteList& into, const UndoNoteRuns& known, const ChangedRange& changed,
                                                         const Sonvale::NoteSplice& splice) const
{
    Restored made;
    if (splice.any() || into.size() != known.count)
    {
        made.sameIds = restoreWhole (into);
        return made;
    }
    // Runs both hold at the front, then at the back: the same blocks at the
    // same places, found a whole page at a time where both hold the page.
    const auto& ki = known.index;
    const auto m = index.size();
    const auto mk = ki.size();
    const auto front = index.sameRunsAtFront (ki);
    const auto back = index.sameRunsAtBack (ki, front);
    const auto startOf = [this, m] (std::size_t k) { return k < m ? index.start (k) : count; };

    bool sameIds = true;
    // A note written where it differs, listed in `wrote`; idsKept whether each written kept its id.
    const auto writeInto = [&into] (std::size_t at, const Sonvale::Note& n, std::vector<std::size_t>& wrote, bool& idsKept) {
        auto& to = into[at];
        if (! sameUndoNote (to, n))
        {
            idsKept = idsKept && to.id == n.id;
            to = n;
            wrote.push_back (at);
        }
    };
    const auto write = [&] (std::size_t at, const Sonvale::Note& n) { writeInto (at, n, made.written, sameIds); };
    // Shared runs [a, b), which `into` may have changed since `known`, each
    // at its place here moved by `shift` in `into`: a page none of whose
    // notes may differ is passed over whole.
    const auto rewrite = [&] (std::size_t a, std::size_t b, std::ptrdiff_t shift) {
        const auto at = [shift] (std::size_t position) { return (std::size_t) ((std::ptrdiff_t) position + shift); };
        for (auto k = a; k < b;)
        {
            const auto p = index.pageOf (k);
            const auto first = index.pageFirstRun (p);
            const auto last = std::min (b, first + index.pageRunCount (p));
            if (first == k && last == first + index.pageRunCount (p) && ! changed (at (index.pageStart (p)), at (startOf (last))))
            {
                k = last;
                continue;
            }
            index.forRunsOfPage (p, k - first, last - first, shift, changed, [&write] (const Block& block, std::size_t begin, bool mayDiffer) {
                if (mayDiffer)
                    for (std::size_t j = 0; j < block->size(); ++j)
                        write (begin + j, (*block)[j]);
            });
            k = last;
        }
    };
    rewrite (m - back, m, (std::ptrdiff_t) known.count - (std::ptrdiff_t) count);
    rewrite (0, front, 0);
    made.idsKeptOutside = sameIds;

    // Between them `into` holds known's notes [from, knownTo) and gets these [from, to).
    const auto from = startOf (front);
    const auto to = startOf (m - back);
    const auto knownTo = back > 0 ? ki.start (mk - back) : known.count;
    made.stretch = { from, knownTo - from, to - from };
    const auto both = std::min (to, knownTo) - from;
    // Each stretch of [from, knownTo) has its ids read, then the notes of
    // it below from + both written; a long one is split over a few threads,
    // each stretch listing what it wrote, joined in order.
    const auto gone = knownTo - from;
    made.goneIds.resize (gone);
    const auto chunks = gone >= notesForThreads ? Sonvale::chunksFor (gone, notesForThreads) : std::size_t { 1 };
    const auto stretch = [&] (std::size_t first, std::size_t last, std::vector<std::size_t>& wrote, bool& idsKept) {
        for (auto i = first; i < last; ++i)
            made.goneIds[i - from] = into[i].id;
        const auto end = std::min (last, from + both);
        if (first >= end)
            return;
        auto source = const_iterator (&index, count, first);
        for (auto at = first; at < end; ++at, ++source)
            writeInto (at, *source, wrote, idsKept);
    };
    if (chunks <= 1)
        stretch (from, knownTo, made.written, sameIds);
    else
    {
        std::vector<std::vector<std::size_t>> wrote (chunks);
        Sonvale::reserveChunkShares (wrote, gone);
        std::vector<std::uint8_t> idsKept (chunks, 1);
        Sonvale::runChunks (chunks, [&] (std::size_t chunk) {
            const auto [first, last] = Sonvale::chunkRange (gone, chunks, chunk);
            bool kept = true;
            stretch (from + first, from + last, wrote[chunk], kept);
            idsKept[chunk] = kept ? 1 : 0;
        });
        Sonvale::appendChunkLists (made.written, wrote, [] (const std::vector<std::size_t>& list) -> const auto& { return list; });
        sameIds = sameIds && std::all_of (idsKept.begin(), idsKept.end(), [] (std::uint8_t kept) { return kept != 0; });
    }
    if (to > knownTo)
    {
        Sonvale::insertNotesRelocating (into, knownTo, const_iterator (&index, count, knownTo), const_iterator (&index, count, to));
        made.moved = { knownTo, 0, to - knownTo };
    }
    else if (knownTo > to)
    {
        Sonvale::eraseNotesRelocating (into, to, knownTo);
        made.moved = { to, knownTo - to, 0 };
    }
    made.sameIds = sameIds && to == knownTo;
    made.told = true;
    return made;
}

std::vector<Sonvale::Note> UndoNoteRuns::toVector() const
{
    std::vector<Sonvale::Note> out;
    out.reserve (count);
    index.forEach ([&out] (const Block& run, std::size_t) { out.insert (out.end(), run->begin(), run->end()); });
    return out;
}

std::size_t UndoNoteRuns::runsSharedWith (const UndoNoteRuns& other) const
{
    return runsAtTheSamePlaceShared (index.starts(), index.blocks(), other.index.starts(), other.index.blocks());
}

struct UndoHistory::Stacks
{
    std::deque<StateSnapshot> undoEntries;
    std::deque<StateSnapshot> redoEntries;
    std::deque<StateSnapshot> droppedEntries;
};

UndoHistory::UndoHistory() : stacks (std::make_unique<Stacks>()) {}
UndoHistory::~UndoHistory() = default;

const std::deque<StateSnapshot>& UndoHistory::undoStack() const noexcept { return stacks->undoEntries; }
const std::deque<StateSnapshot>& UndoHistory::redoStack() const noexcept { return stacks->redoEntries; }
std::size_t UndoHistory::undoCount() const noexcept { return stacks->undoEntries.size(); }
std::size_t UndoHistory::redoCount() const noexcept { return stacks->redoEntries.size(); }
bool UndoHistory::hasDropped() const noexcept { return ! stacks->droppedEntries.empty(); }
void UndoHistory::releaseDropped() noexcept { stacks->droppedEntries.clear(); }
bool UndoHistory::empty() const noexcept { return stacks->undoEntries.empty() && stacks->redoEntries.empty(); }

StateSnapshot UndoModel::captureStateLike (const StateSnapshot& similar)
{
    juce::ignoreUnused (similar);
    return captureState();
}

namespace
{
// Drops the serialized blocks below the newest `keep`; `dropped (i)` hears of each.
template <typename Dropped>
void dropOlderBlocks (std::deque<StateSnapshot>& stack, std::size_t keep, Dropped&& dropped)
{
    if (stack.size() <= keep)
        return;
    const auto older = stack.size() - keep;
    for (std::size_t i = 0; i < older; ++i)
        if (! stack[i].serializedOnly && ! stack[i].thenFields && ! stack[i].serializedState.isEmpty())
        {
            stack[i].serializedState.reset();
            // Its bytes, and those of the entry above beside it, are no longer what they were.
            stack[i].ownBytesBeside = StateSnapshot::unknownNeighbour;
            stack[i].heldBytesKnown = false;
            stack[i + 1].ownBytesBeside = StateSnapshot::unknownNeighbour;
            dropped (i);
        }
}
} // namespace

void UndoHistory::trimSerialized (std::deque<StateSnapshot>& stack)
{
    dropOlderBlocks (stack, maxSerializedEntries, [] (std::size_t) {});
}

namespace
{
template <typename List>
std::size_t listBytes (const List& list) noexcept
{
    return list.capacity() * sizeof (typename List::value_type);
}

std::size_t documentBytes (const zibro::state::DocumentPieces& document, const zibro::state::DocumentPieces* before)
{
    std::vector<const void*> theirs;
    if (before != nullptr)
    {
        theirs.reserve (before->pieceCount());
        for (std::size_t k = 0; k < before->pieceCount(); ++k)
            theirs.push_back (before->pieceAt (k).get());
        std::sort (theirs.begin(), theirs.end());
    }
    std::size_t bytes = document.pieceCount() * sizeof (zibro::state::DocumentPieces::SharedPiece);
    for (std::size_t k = 0; k < document.pieceCount(); ++k)
        if (const auto& piece = document.pieceAt (k); ! std::binary_search (theirs.begin(), theirs.end(), (const void*) piece.get()))
            bytes += sizeof (*piece) + piece->bytes.getSize() + listBytes (piece->ends);
    return bytes;
}

std::size_t automationBytes (const Automation::AutomationStore& store) noexcept
{
    auto bytes = sizeof (store) + listBytes (store.lanes);
    for (const auto& lane : store.lanes)
        bytes += listBytes (lane.points);
    return bytes;
}
} // namespace

namespace
{
// undoEntryBytes without the notes and the links.
std::size_t undoEntryBytesBesideRuns (const StateSnapshot& s, const StateSnapshot* before)
{
    auto bytes = s.tracks.bytesBeside (before != nullptr ? &before->tracks : nullptr)
                 + s.ccLanes.bytesBeside (before != nullptr ? &before->ccLanes : nullptr)
                 + documentBytes (s.serializedState, before != nullptr ? &before->serializedState : nullptr);
    if (s.automation != nullptr && (before == nullptr || before->automation != s.automation))
        bytes += automationBytes (*s.automation);
    if (s.sessionGraph != nullptr && (before == nullptr || before->sessionGraph != s.sessionGraph))
        bytes += sizeof (*s.sessionGraph);
    // The lists every entry holds whole: each a few dozen items at most.
    bytes += listBytes (s.noteLoops) + listBytes (s.customIntervals) + listBytes (s.customSubIntervals) + listBytes (s.tempo)
             + listBytes (s.timeSignatures) + listBytes (s.trackParameters)
             + s.auxPianoRollTrackIds.size() * 4 * sizeof (void*) + s.label.getNumBytesAsUTF8();
    return bytes;
}
} // namespace

std::size_t undoEntryBytes (const StateSnapshot& s, const StateSnapshot* before)
{
    return s.notes.bytesBeside (before != nullptr ? &before->notes : nullptr)
           + s.links.bytesBeside (before != nullptr ? &before->links : nullptr) + undoEntryBytesBesideRuns (s, before);
}

std::pair<std::size_t, std::size_t> undoEntryBytesBoth (const StateSnapshot& entry, const StateSnapshot& before)
{
    const auto notes = entry.notes.bytesBesideBoth (before.notes);
    const auto links = entry.links.bytesBesideBoth (before.links);
    return { notes.first + links.first + undoEntryBytesBesideRuns (entry, &before),
             notes.second + links.second + undoEntryBytesBesideRuns (before, &entry) };
}

std::size_t UndoHistory::ownBytesAt (std::size_t i)
{
    auto& entry = stacks->undoEntries[i];
    if (i == 0)
        return oldestBytes();
    const auto& before = stacks->undoEntries[i - 1];
    if (entry.ownBytesBeside != before.serial)
    {
        // And the other way round, for when the entry below is dropped: worked
        // out now, as a step that changed the whole project is large anyway,
        // not by whichever small save drops it many steps later.
        std::tie (entry.ownBytes, entry.belowOnlyBytes) = undoEntryBytesBoth (entry, before);
        entry.ownBytesBeside = before.serial;
    }
    return entry.ownBytes;
}

std::size_t UndoHistory::oldestBytes()
{
    auto& oldest = stacks->undoEntries.front();
    if (! oldest.heldBytesKnown)
    {
        oldest.heldBytes = undoEntryBytes (oldest, nullptr);
        oldest.heldBytesKnown = true;
    }
    return oldest.heldBytes;
}

void UndoHistory::recount (std::size_t i)
{
    auto& entry = stacks->undoEntries[i];
    const auto now = ownBytesAt (i);
    undoTotal = undoTotal - entry.countedBytes + now;
    entry.countedBytes = now;
}

void UndoHistory::pushUndo (StateSnapshot&& entry)
{
    entry.countedBytes = 0;
    stacks->undoEntries.push_back (std::move (entry));
    recount (stacks->undoEntries.size() - 1);
}

StateSnapshot UndoHistory::popUndo()
{
    auto gone = std::move (stacks->undoEntries.back());
    stacks->undoEntries.pop_back();
    undoTotal -= gone.countedBytes;
    return gone;
}

void UndoHistory::trimUndoSerialized()
{
    // A block dropped changes the bytes of its entry and the one above.
    dropOlderBlocks (stacks->undoEntries, maxSerializedEntries, [this] (std::size_t i)
    {
        recount (i);
        recount (i + 1);
    });
}

std::size_t UndoHistory::newestUndoEntryBytes()
{
    return stacks->undoEntries.empty() ? 0 : ownBytesAt (stacks->undoEntries.size() - 1);
}

StateSnapshot UndoHistory::dropOldest()
{
    // The next entry's bytes are the oldest's, less those only the oldest
    // holds, plus its own beside it: what the blocks they share cost is
    // carried, not counted again.
    if (stacks->undoEntries.size() > 1 && stacks->undoEntries.front().heldBytesKnown && stacks->undoEntries[1].ownBytesBeside == stacks->undoEntries.front().serial)
    {
        auto& next = stacks->undoEntries[1];
        const auto onlyOldest = next.belowOnlyBytes;
        next.heldBytes = stacks->undoEntries.front().heldBytes - std::min (onlyOldest, stacks->undoEntries.front().heldBytes) + next.ownBytes;
        next.heldBytesKnown = true;
    }
    auto gone = std::move (stacks->undoEntries.front());
    stacks->undoEntries.pop_front();
    undoTotal -= gone.countedBytes;
    if (! stacks->undoEntries.empty())
        recount (0);
    return gone;
}

std::uint64_t UndoHistory::save (UndoModel& model, bool standalone, bool serializedOnly, const juce::String& label)
{
    if (suppressed())
        return 0;
    // Serialized before the lock is taken, so the audio thread is not held off by it.
    zibro::state::DocumentPieces block;
    if (standalone || serializedOnly)
        model.serializeSession (block);

    // Dropped before still held: freed now, before the lock is taken.
    if (stacks->droppedEntries.size() > maxDroppedEntries)
        releaseDropped();
    auto& dropped = stacks->droppedEntries;
    ModelLock lock (model);
    auto entry = stacks->undoEntries.empty() ? model.captureState() : model.captureStateLike (stacks->undoEntries.back());
    entry.serializedState = std::move (block);
    entry.serializedOnly = serializedOnly;
    entry.serial = ++lastSerial;
    entry.label = label;
    const auto serial = entry.serial;
    pushUndo (std::move (entry));
    while (stacks->undoEntries.size() > maxEntries)
        dropped.push_back (dropOldest());
    trimUndoSerialized();
    // Then the memory bound, oldest first; the entry just taken stays.
    if (memoryLimit > 0)
        while (undoTotal > memoryLimit && stacks->undoEntries.size() > 1)
            dropped.push_back (dropOldest());
    dropped.insert (dropped.end(), std::make_move_iterator (stacks->redoEntries.begin()), std::make_move_iterator (stacks->redoEntries.end()));
    stacks->redoEntries.clear();
    lock.release();
    return serial;
}

bool UndoHistory::step (UndoModel& model, bool standalone, std::deque<StateSnapshot>& from, std::deque<StateSnapshot>& to)
{
    if (from.empty())
        return false;
    const bool serializedOnly = from.back().serializedOnly;
    const bool thenFields = from.back().thenFields;

    zibro::state::DocumentPieces block;
    if (serializedOnly || standalone)
        model.serializeSession (block);

    AudioPause pause (model);
    if (! pause.ok)
        return false;

    ModelLock lock (model);
    auto current = model.captureStateLike (from.back()); // one step from it
    current.serializedState = std::move (block);
    current.serializedOnly = serializedOnly;
    current.thenFields = thenFields;
    // The step keeps its identity as it moves between the stacks.
    current.serial = from.back().serial;
    current.label = from.back().label;
    // On the undo stack its bytes beside the entry below are counted now,
    // while they are what this step changed, not by the next save.
    const bool toUndo = &to == &stacks->undoEntries;
    if (toUndo)
    {
        pushUndo (std::move (current));
        trimUndoSerialized();
    }
    else
    {
        to.push_back (std::move (current));
        trimSerialized (to);
    }

    StateSnapshot target;
    if (toUndo)
    {
        target = std::move (from.back());
        from.pop_back();
    }
    else
        target = popUndo();

    restoreEntry (model, lock, target);
    return true;
}

bool UndoHistory::undo (UndoModel& model, bool standalone) { return step (model, standalone, stacks->undoEntries, stacks->redoEntries); }
bool UndoHistory::redo (UndoModel& model, bool standalone) { return step (model, standalone, stacks->redoEntries, stacks->undoEntries); }

bool UndoHistory::holdSessionInNewest (UndoModel& model, std::uint64_t serial)
{
    if (serial == 0 || stacks->undoEntries.empty() || stacks->undoEntries.back().serial != serial)
        return false;
    zibro::state::DocumentPieces block;
    model.serializeSession (block);
    ModelLock lock (model);
    if (stacks->undoEntries.empty() || stacks->undoEntries.back().serial != serial)
        return false;
    stacks->undoEntries.back().serializedState = std::move (block);
    stacks->undoEntries.back().serializedOnly = true;
    stacks->undoEntries.back().thenFields = true;
    stacks->undoEntries.back().ownBytesBeside = StateSnapshot::unknownNeighbour;
    stacks->undoEntries.back().heldBytesKnown = false;
    recount (stacks->undoEntries.size() - 1);
    return true;
}

StateSnapshot UndoHistory::eraseUndoAt (std::size_t index)
{
    undoTotal -= stacks->undoEntries[index].countedBytes;
    auto gone = std::move (stacks->undoEntries[index]);
    stacks->undoEntries.erase (stacks->undoEntries.begin() + (std::ptrdiff_t) index);
    if (index < stacks->undoEntries.size())
        recount (index);
    return gone;
}

bool UndoHistory::revert (UndoModel& model, std::uint64_t serial)
{
    const auto at = [this, serial] {
        return std::find_if (stacks->undoEntries.begin(), stacks->undoEntries.end(),
                             [serial] (const StateSnapshot& s) { return s.serial == serial; });
    };
    if (serial == 0 || at() == stacks->undoEntries.end())
        return false;
    AudioPause pause (model);
    if (! pause.ok)
        return false;
    ModelLock lock (model);
    auto target = eraseUndoAt ((std::size_t) (at() - stacks->undoEntries.begin()));
    restoreEntry (model, lock, target);
    return true;
}

void UndoHistory::discardAt (UndoModel& model, std::size_t index)
{
    StateSnapshot gone;
    ModelLock lock (model);
    if (index >= stacks->undoEntries.size())
        return;
    gone = eraseUndoAt (index);
}

bool UndoHistory::discardSerial (UndoModel& model, std::uint64_t serial)
{
    if (serial == 0)
        return false;
    StateSnapshot gone;
    ModelLock lock (model);
    const auto it = std::find_if (stacks->undoEntries.begin(), stacks->undoEntries.end(), [serial] (const StateSnapshot& s) { return s.serial == serial; });
    if (it == stacks->undoEntries.end())
        return false;
    gone = eraseUndoAt ((std::size_t) (it - stacks->undoEntries.begin()));
    return true;
}

void UndoHistory::clear()
{
    undoTotal = 0;
    stacks->undoEntries.clear();
    stacks->redoEntries.clear();
    releaseDropped();
}
