#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "model/TimelineScratch.h"

#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <new>
#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <span>
#include <utility>

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

void RenderSnapshotBuilder::take (NoteListView freeNotes, const std::vector<Track>& tracks,
                                  const std::vector<HarmonicLink>& links, const NoteChangeHint* hint)
{
    takeFrom (freeNotes, tracks, links, hint, nullptr, nullptr);
}

void RenderSnapshotBuilder::take (NoteListView freeNotes, const std::vector<Track>& tracks, const LinkStore& links,
                                  const NoteChangeHint* hint, const LinkChangeHint& linkHint)
{
    takeFrom (freeNotes, tracks, links.links(), hint, &links, &linkHint);
}

namespace
{
// The largest note id the links from first to last name (INT64_MIN: none).
template <typename It>
int64_t largestNamedIn (It first, It last)
{
    int64_t largest = INT64_MIN;
    for (auto it = first; it != last; ++it)
        largest = std::max<int64_t> ({ largest, it->slaveNoteId, it->masterNoteId });
    return largest;
}

int64_t largestNamedInRuns (LinkListView links)
{
    int64_t largest = INT64_MIN;
    links.forEachRun ([&] (std::span<const HarmonicLink> run) { largest = std::max (largest, largestNamedIn (run.begin(), run.end())); });
    return largest;
}

// A link naming only this note: for a fit of the nodes, it answers as the
// links whose largest named id it is.
HarmonicLink linkNaming (int64_t id)
{
    HarmonicLink named;
    named.slaveNoteId = named.masterNoteId = static_cast<int32_t> (id);
    return named;
}

// The links of a take, read once: from the store, its chunks shared rather
// than copied.
class LinksOfTake
{
public:
    LinksOfTake (LinkListView links, const LinkStore* store) : links (links), store (store) {}

    SharedLinkList shared()
    {
        if (! once)
            once = store != nullptr ? store->sharedLinks() : SharedLinkList (links.toVector());
        return *once;
    }
    // Clip changes and a full build read the links as one vector (carries),
    // gathered here, on the calling thread, rather than in a build task.
    SharedLinkList asOneList() const
    {
        if (once && ! once->chunked())
            return *once;
        return links.toVector();
    }

private:
    LinkListView links;
    const LinkStore* store;
    std::optional<SharedLinkList> once;
};

// The timeline notes a projection of these makes (every loop pass).
size_t timelineNoteCount (NoteListView freeNotes, const std::vector<Track>& tracks)
{
    size_t notes = freeNotes.size();
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            notes += clip.notes.size() * static_cast<size_t> (std::max (clip.loopCount, 1));
    return notes;
}
} // namespace

namespace
{
// Templated on the builder's private state types (given where it calls
// them), so its steps stay in this file and out of its header.
template <typename Kept, typename Taken, typename Spare>
struct TakeSteps
{
    // The largest note id the kept stored links name, found once for them,
    // so each take after it knows it from the changed links alone rather
    // than a pass over every link taken.
    static void knowKeptLargestLinked (Kept& k)
    {
        if (k.largestLinkedKnown)
            return;
        k.largestLinked = largestNamedIn (k.storedLinks.begin(), k.storedLinks.end());
        k.largestLinkedKnown = true;
    }

    // Links the hint calls changed: the largest note id they name follows
    // from the kept one and the changed links alone, unless one of the links
    // gone named it and none come names as large a one.
    static void largestLinkedAfterEdit (Taken& taken, const Kept& k, LinkListView links, const LinkChangeHint& hint,
                                        const LinkStore* store)
    {
        const auto front = static_cast<std::ptrdiff_t> (hint.sameFront);
        const auto back = static_cast<std::ptrdiff_t> (hint.sameBack);
        int64_t gone = INT64_MIN, come = INT64_MIN;
        if (hint.fitsExact (k.storedLinks.size(), links.size()))
        {
            // The links each splice took out and put in.
            for (size_t i = 0; i < hint.exact.count; ++i)
            {
                const auto& s = hint.exact.splices[i];
                const auto b = static_cast<std::ptrdiff_t> (s.beforeAt), n = static_cast<std::ptrdiff_t> (s.nowAt);
                gone = std::max (gone, largestNamedIn (k.storedLinks.begin() + b, k.storedLinks.begin() + b + static_cast<std::ptrdiff_t> (s.removed)));
                come = std::max (come, largestNamedIn (links.begin() + n, links.begin() + n + static_cast<std::ptrdiff_t> (s.inserted)));
            }
        }
        else if (hint.fitsAroundAppended (k.storedLinks.size(), links.size()))
        {
            // The stretch between and the links appended after it.
            const auto& a = hint.aroundAppended;
            const auto f = static_cast<std::ptrdiff_t> (a.sameFront), b = static_cast<std::ptrdiff_t> (a.sameBack);
            const auto tail = static_cast<std::ptrdiff_t> (a.appended);
            gone = largestNamedIn (k.storedLinks.begin() + f, k.storedLinks.end() - b);
            come = std::max (largestNamedIn (links.begin() + f, links.end() - tail - b), largestNamedIn (links.end() - tail, links.end()));
        }
        else
        {
            gone = largestNamedIn (k.storedLinks.begin() + front, k.storedLinks.end() - back);
            come = largestNamedIn (links.begin() + front, links.end() - back);
        }
        if (gone < k.largestLinked || come >= gone)
        {
            taken.largestLinkedNow = std::max (k.largestLinked, come);
            if (gone >= k.largestLinked)
                taken.largestLinkedNow = come; // the kept largest was among those gone
            taken.largestLinkedNowKnown = true;
            return;
        }
        // The link naming the largest id gone (a newest note deleted): the
        // store's indexes name the largest left, from that id down, while it
        // lies near.
        if (store == nullptr || store->links().size() != links.size() || gone > INT32_MAX || gone <= INT32_MIN)
            return;
        // Each id asked costs a look-up where a pass costs a read of each link.
        const auto idsAsked = std::max<int64_t> (64, static_cast<int64_t> (links.size() / 32));
        for (auto id = gone; id > come && id > gone - idsAsked && id > INT32_MIN; --id)
            if (! store->linksWithSlave (static_cast<int32_t> (id)).empty() || ! store->linksWithMaster (static_cast<int32_t> (id)).empty())
            {
                taken.largestLinkedNow = id;
                taken.largestLinkedNowKnown = true;
                return;
            }
        if (come >= gone - idsAsked)
        {
            taken.largestLinkedNow = come; // no id above it named
            taken.largestLinkedNowKnown = true;
        }
    }

    // A carry onto the kept nodes drops each pair it made already, by the
    // nodes' own graph ids; clip notes moved since are renamed only after
    // (currentOfOriginal). A free note whose id is one of those old ids pairs
    // as that clip note's copy did, and one of the two links would be lost.
    static bool carryLosesALink (const Taken& taken, const Kept& k)
    {
        const bool carried = taken.freeNotesChanged
                                 ? ! taken.linksAsKept || taken.linksNameChanged
                                 : ! taken.linksAsKept
                                       && ! sameLinksWithin (taken.links, k.storedLinks, taken.linksWindowKnown, taken.linksFront,
                                                             taken.linksBack);
        if (! carried)
            return false;
        const auto base = static_cast<int64_t> (k.graphBase) - k.graphShift; // as carry() renames
        const auto width = static_cast<int64_t> (k.currentOfOriginal.size());
        const auto freeAmongOld = [&] (int32_t id) {
            if (id - base < 0 || id - base >= width)
                return false;
            if (k.nodes->carriesAsFreeNote (id))
                return true;
            return std::any_of (taken.arrivals.begin(), taken.arrivals.end(),
                                [id] (const typename Taken::Arrival& a) { return a.note.id == id; });
        };
        const SharedLinkList& carriedLinks = taken.linksAsKept ? k.storedLinks : taken.links;
        return std::any_of (carriedLinks.begin(), carriedLinks.end(), [&] (const HarmonicLink& link) {
            return freeAmongOld (link.slaveNoteId) || freeAmongOld (link.masterNoteId);
        });
    }

    // The note keys and starts the full build reads (ids still timeline
    // ids), made with the records, in the same chunks, into the spare
    // tables; with a start not finite they are left to the build.
    struct KeysAlongside
    {
        ChunkedTable<typename Kept::NoteKeys>& keys;
        ChunkedTable<float>& starts;
        std::vector<uint8_t> finiteInChunk;
        TimelineRecordFacts& facts;

        static void sized (void* context, size_t count, size_t chunks)
        {
            auto& k = *static_cast<KeysAlongside*> (context);
            k.keys.resize (count);
            k.starts.resize (count);
            k.finiteInChunk.assign (chunks, 1);
            k.facts = { count, std::vector<TimelineRecordFacts::OfChunk> (chunks) };
        }
        static void made (void* context, size_t chunk, size_t first, size_t last, const RenderNoteRecords& records)
        {
            auto& k = *static_cast<KeysAlongside*> (context);
            auto& facts = k.facts.chunks[chunk];
            const bool finite = writeKeysAndStarts (k.keys, k.starts, first, last, records,
                                                    [&facts] (const auto& note) { facts.take (note); });
            k.finiteInChunk[chunk] = finite ? 1 : 0;
            facts.read = true;
        }
    };

    // A full build's take: the projection, with the inputs' copy of the
    // clips made beside it and the free notes' positions filled in after.
    static void takeWhole (Taken& taken, Spare& spare, TimelineScratch& scratch, NoteListView freeNotes,
                           const std::vector<Track>& tracks)
    {
        const bool atOnce = timelineNoteCount (freeNotes, tracks) >= 16384;
        KeysAlongside keysAlongside { spare.keys, spare.starts, {}, taken.timelineFacts };
        spare.keys.clear();
        spare.starts.clear();
        TimelineRecordsAlongside alongside;
        alongside.context = &keysAlongside;
        alongside.sized = &KeysAlongside::sized;
        alongside.made = &KeysAlongside::made;
        runChunks (atOnce ? 2 : 1, [&] (size_t task) {
            if (task == 0)
                taken.timeline = buildTimelineRecordsWithClips (freeNotes, tracks, taken.freePositions, &taken.origins, scratch,
                                                                alongside);
            if (task == 1)
                taken.inputs = TimelineInputs (tracks, std::vector<uint32_t> (freeNotes.size(), 0));
        });
        const auto& finite = keysAlongside.finiteInChunk;
        if (std::find (finite.begin(), finite.end(), 0) != finite.end())
            spare.keys.clear();
        if (atOnce && taken.freePositions.size() == freeNotes.size())
            taken.inputs.setFreePositions (taken.freePositions);
        else
            taken.inputs = TimelineInputs (tracks, taken.freePositions);
    }
};

// A take's record writes split in parts on a few threads: each part's
// count, whether one was refused and the positions written, put together
// in part order after, as one pass in turn would have made them.
struct TakeInParts
{
    struct alignas (64) Part // each on lines of its own, written by its own thread
    {
        std::vector<uint32_t> changedAhead;
        size_t made = 0;
        bool refused = false;
    };
    std::vector<Part> parts;

    bool split() const noexcept { return ! parts.empty(); }
    // The writer made and split at the parts' first chunks, before any write.
    void start (std::optional<RenderNoteList::ChangeWriter>& writer, const RenderNoteList& list,
                const std::vector<size_t>& firstChunks, size_t most)
    {
        writer.emplace (list);
        writer->split (firstChunks, most);
        parts.resize (firstChunks.size());
        for (auto& part : parts)
            part.changedAhead.reserve (most / firstChunks.size() + 1);
    }
    bool refused (size_t p) const noexcept { return parts[p].refused; }
    // Part p's write of the record at `at`, on its own thread.
    void wrote (size_t p, bool written, uint32_t at)
    {
        auto& part = parts[p];
        ++part.made;
        if (part.refused || ! written)
            part.refused = true;
        else
            part.changedAhead.push_back (at);
    }
    // Every part's writes joined onto these; whether one was refused.
    bool join (std::vector<uint32_t>& changedAhead, size_t& made) const
    {
        bool refusedAny = false;
        for (const auto& part : parts)
        {
            made += part.made;
            refusedAny = refusedAny || part.refused;
        }
        appendChunkLists (changedAhead, parts, [] (const Part& part) -> const auto& { return part.changedAhead; });
        return refusedAny;
    }
};
} // namespace

void RenderSnapshotBuilder::takeFrom (NoteListView freeNotes, const std::vector<Track>& tracks,
                                      LinkListView links, const NoteChangeHint* hint,
                                      const LinkStore* store, const LinkChangeHint* linkHint)
{
    using Steps = TakeSteps<Kept, Taken, Spare>;
    taken = {};
    editsFirst = {};
    // A hint from another reading than the kept notes' says nothing of them.
    struct HintOfTake
    {
        const NoteChangeHint*& during;
        const LinkStore*& storeDuring;
        const LinkStore*& hintedDuring;
        ~HintOfTake()
        {
            during = nullptr;
            storeDuring = nullptr;
            hintedDuring = nullptr;
        }
    } hintOfThisTake { hintOfTake, linkStoreOfTake, hintedStoreOfTake };
    hintOfTake = hint != nullptr && kept != nullptr && hint->from != 0 && hint->from == kept->notesStamp ? hint : nullptr;
    // The links the store's hint calls unchanged since the kept ones' reading
    // are not compared; when every link is the kept one, the kept copy
    // stands for them and none is copied.
    const bool hintFits = store != nullptr && linkHint != nullptr && kept != nullptr && kept->linksStamp != 0
                          && linkHint->from == kept->linksStamp && linkHint->fits (kept->storedLinks.size(), links.size());
    if (hintFits && links.size() == kept->storedLinks.size())
    {
        taken.linksAsKept = sameLinksWithin (links, kept->storedLinks, true, linkHint->sameFront, linkHint->sameBack);
        if (taken.linksAsKept)
            linkStoreOfTake = store;
    }
    LinksOfTake linksOfTake (links, store);
    // A new leaf's link: its slave looked up in the store's indexes, not among every kept link.
    if (store != nullptr && kept != nullptr && links.size() == kept->storedLinks.size() + 1)
        if (const auto slave = links[links.size() - 1].slaveNoteId;
            store->linksWithSlave (slave).size() == 1 && store->linksWithMaster (slave).empty())
            taken.lastLinkSlaveAlone = slave;
    // A link taken out: whether its slave still hangs below a master, from the store's indexes.
    if (hintFits && links.size() + 1 == kept->storedLinks.size() && linkHint->sameFront + linkHint->sameBack == links.size())
    {
        const auto slave = kept->storedLinks.view()[linkHint->sameFront].slaveNoteId;
        const auto found = store->linksWithSlave (slave);
        if (std::none_of (found.begin(), found.end(), [&] (size_t p) {
                return p >= links.size() || linkSolves (links[p]);
            }))
            taken.takenOutSlaveFree = slave;
    }
    if (! taken.linksAsKept)
        taken.links = linksOfTake.shared();
    if (hintFits)
    {
        hintedStoreOfTake = store;
        taken.linksWindowKnown = true;
        taken.linksFront = taken.linksAsKept ? links.size() : linkHint->sameFront;
        taken.linksBack = taken.linksAsKept ? 0 : linkHint->sameBack;
        if (! taken.linksAsKept && linkHint->fitsAroundAppended (kept->storedLinks.size(), links.size()))
        {
            taken.linksAroundKnown = true;
            taken.linksAroundFront = linkHint->aroundAppended.sameFront;
            taken.linksAroundBack = linkHint->aroundAppended.sameBack;
            taken.linksAppended = linkHint->aroundAppended.appended;
        }
        if (! taken.linksAsKept && linkHint->fitsExact (kept->storedLinks.size(), links.size()))
        {
            taken.linksSplicesKnown = true;
            taken.linkSplices.assign (linkHint->exact.splices.begin(),
                                      linkHint->exact.splices.begin() + static_cast<std::ptrdiff_t> (linkHint->exact.count));
        }
        Steps::knowKeptLargestLinked (*kept);
        if (! taken.linksAsKept)
            Steps::largestLinkedAfterEdit (taken, *kept, links, *linkHint, store);
    }
    // With the kept links standing for them, the largest id they name is the
    // kept one (or the one the hint's changed links give): one link naming it
    // answers as they all do. Else one pass finds it.
    const bool largestNamedKnown = taken.linksAsKept || taken.largestLinkedNowKnown;
    const auto largestNamed = taken.linksAsKept ? kept->largestLinked : taken.largestLinkedNow;
    std::vector<HarmonicLink> largestLinkOnly;
    if (const auto largest = largestNamedKnown ? largestNamed : largestNamedInRuns (links); largest != INT64_MIN)
        largestLinkOnly.push_back (linkNaming (largest));
    // One pass over the notes (those the hint names) finds what changed; only that is read again.
    // The records of notes edited in place are made as that pass meets
    // them, while each note is at hand (a cascade edits a whole tree).
    // They are written straight into the new list of records, each once,
    // unless one cannot be so (then the edits read the notes again below).
    std::optional<TimelineInputs::Moves> moves;
    size_t recordsMadeInPass = 0;
    std::optional<RenderNoteList::ChangeWriter> writer;
    bool writerRefused = false;
    if (kept != nullptr && kept->nodes->fits (largestLinkOnly))
    {
        // Many notes to compare (a retune of a tree) are compared and
        // written in parts on a few threads; each part's records and
        // positions are put together after, in order.
        TakeInParts inParts;
        const auto& inputs = kept->inputs;
        TimelineInputs::InPlaceParts parts;
        parts.chunkOf = [this] (uint32_t at) { return kept->projected->notes.chunkOf (at); };
        parts.start = [&] (const std::vector<size_t>& firstChunks, size_t most) {
            inParts.start (writer, kept->projected->notes, firstChunks, most);
        };
        parts.visit = [&] (size_t p, uint32_t i, const Note& note, size_t most) {
            if (! inParts.split())
            {
                // One part, made on its first note.
                if (recordsMadeInPass++ == 0)
                {
                    taken.changedAhead.reserve (most);
                    writer.emplace (kept->projected->notes);
                    writer->solveRead.reserve (most);
                }
                const auto at = inputs.freePosition (i);
                if (writerRefused || ! writer->write (at, note))
                    writerRefused = true;
                else
                    taken.changedAhead.push_back (at);
                return;
            }
            const auto at = inputs.freePosition (i);
            inParts.wrote (p, ! inParts.refused (p) && writer->write (p, at, note), at);
        };
        moves = inputs.movedNotesInParts (freeNotes, tracks, kept->projected->notes.records(), hintOfTake, parts);
        if (inParts.split())
        {
            writerRefused = inParts.join (taken.changedAhead, recordsMadeInPass) || writerRefused;
            if (recordsMadeInPass == 0)
                writer.reset(); // as one part makes none with no note met
        }
    }
    // Edits in place read the links taken; moves only need to know they are
    // the kept ones, so a move with the links as they were copies none.
    // Found once: the links play no part in which notes were edited in place.
    std::optional<TimelineInputs::InPlaceEdits> inPlace;
    if (moves)
        inPlace = kept->inputs.inPlaceEdits (*moves, freeNotes, tracks, kept->projected->notes.records());
    if (inPlace && taken.linksAsKept)
    {
        taken.linksAsKept = false;
        linkStoreOfTake = nullptr;
        taken.links = linksOfTake.shared();
        taken.linksFront = links.size(); // every one as kept
        taken.linksBack = 0;
        taken.largestLinkedNowKnown = true; // the kept links' largest stays known
        taken.largestLinkedNow = kept->largestLinked;
    }
    // Every note listed met in place, and none since: the records made stand for the edits.
    // With clip notes edited too, all of them are taken below.
    const bool recordsTaken = inPlace && recordsMadeInPass == moves->freeNotes.size() && ! writerRefused && inPlace->clipNotes.empty();
    if (recordsTaken && writer)
    {
        taken.writtenAhead = writer->finish(); // first: it puts the parts' changes together
        taken.solveReadAhead = std::move (writer->solveRead);
        taken.lengthsKeptAhead = writer->lengthsKept;
    }
    writer.reset();
    if (! recordsTaken)
    {
        taken.changedNotes.clear();
        taken.changedWholes.clear();
        taken.changedAscending = true;
        taken.changedAhead.clear();
    }
    if (moves)
    {
        if (inPlace)
        {
            taken.reuse = takeInPlaceEdits (freeNotes, tracks, std::move (*inPlace), recordsTaken);
            if (taken.reuse)
                takeLinksAffectedByLinkEdit();
        }
        else
        {
            writeHeldIdShifts(); // a move reads the keys' ids
            taken.moved = takeMoves (freeNotes, tracks, *moves);
            taken.reuse = taken.moved;
        }
    }
    else if (kept != nullptr)
    {
        taken.freeNotesChanged = takeEditsBesideRemoval (freeNotes, tracks) || takeFreeNoteChanges (freeNotes, tracks);
        taken.reuse = taken.freeNotesChanged;
    }
    // A carry that would lose a link: a fresh take.
    if (taken.reuse && ! taken.moved && ! kept->currentOfOriginal.empty() && Steps::carryLosesALink (taken, *kept))
        taken.reuse = false;
    if (! taken.reuse && kept != nullptr)
    {
        taken = {};
        taken.links = linksOfTake.asOneList();
        taken.largestLinkedNowKnown = largestNamedKnown; // so a clip take and its build keep it
        taken.largestLinkedNow = largestNamed;
        taken.clipsChanged = takeClipChanges (freeNotes, tracks);
        taken.reuse = taken.clipsChanged;
    }
    if (! taken.reuse || ! taken.freeNotesChanged)
        editsFirst = {};
    if (! taken.reuse)
    {
        taken = {};
        taken.links = linksOfTake.asOneList();
        Steps::takeWhole (taken, spare, scratch, freeNotes, tracks);
    }
    taken.notesStamp = hint != nullptr ? hint->to : 0;
    taken.linksStamp = store != nullptr && linkHint != nullptr ? linkHint->to : 0;
    taken.valid = true;
}

bool RenderSnapshotBuilder::takeEditsBesideRemoval (NoteListView freeNotes, const std::vector<Track>& tracks)
{
    auto& k = *kept;
    const auto& records = k.projected->notes.records();
    if (hintOfTake == nullptr || k.projected->indexes->noteIndex.size() != records.size() || k.linkEnds.size() != k.links.size())
        return false;
    // The edits, at their kept positions (ascending: free notes lie in store
    // order, mostly), each record written straight into the new list as the
    // pass meets the note (a deletion after a retune writes a whole tree's
    // pitches), as a take of edits in place writes them.
    auto& first = editsFirst;
    first = {};
    std::optional<RenderNoteList::ChangeWriter> writer;
    bool writerRefused = false;
    const auto start = [&] (size_t most) {
        if (writer)
            return;
        first.changedAhead.reserve (most);
        writer.emplace (k.projected->notes);
        writer->solveRead.reserve (most);
    };
    // In parts (many notes): each part's positions, put together in order after.
    TakeInParts inParts;
    const auto wrote = [&] (size_t p, bool written, uint32_t at) {
        if (inParts.split())
            inParts.wrote (p, written, at);
        else if (writerRefused || ! written)
            writerRefused = true;
        else
            first.changedAhead.push_back (at);
    };
    const auto refused = [&] (size_t p) { return inParts.split() ? inParts.refused (p) : writerRefused; };
    TimelineInputs::EditParts parts;
    parts.chunkOf = [&k] (uint32_t at) { return k.projected->notes.chunkOf (at); };
    parts.start = [&] (const std::vector<size_t>& firstChunks, size_t most) {
        inParts.start (writer, k.projected->notes, firstChunks, most);
    };
    parts.edited = [&] (size_t p, uint32_t keptAt, const Note& note, size_t most) {
        const auto at = k.inputs.freePosition (keptAt);
        if (! inParts.split())
            start (most);
        wrote (p, ! refused (p) && writer->write (p, at, note), at);
    };
    // A note whose pitch alone the store tells (a deletion writes a whole
    // tree's): its record from the kept one, the note not read.
    parts.pitchEdited = [&] (size_t p, uint32_t keptAt, int32_t key, float cents, size_t most) {
        const auto at = k.inputs.freePosition (keptAt);
        if (! inParts.split())
            start (most);
        wrote (p, ! refused (p) && writer->writePitch (p, at, key, cents), at);
    };
    const auto found = k.inputs.editsBesideRemovalInParts (freeNotes, tracks, records, hintOfTake, parts);
    if (inParts.split())
    {
        size_t made = 0;
        writerRefused = inParts.join (first.changedAhead, made) || writerRefused;
    }
    if (! found)
    {
        first = {};
        return false;
    }
    if (writer && ! writerRefused)
    {
        first.writtenAhead = writer->finish(); // first: it puts the parts' changes together
        first.solveReadAhead = std::move (writer->solveRead);
        first.lengthsKeptAhead = writer->lengthsKept;
    }
    else
    {
        // A note the writer cannot take (out of order, or not held whole by
        // its record): every edit's record made apart, then placed.
        writer.reset();
        first.changedAhead.clear();
        first.changedNotes.reserve (found->edited.size());
        for (const auto& [keptAt, i] : found->edited)
            first.addChanged (k.inputs.freePosition (keptAt), freeNotes[i]);
        const auto byPosition = [] (const auto& a, const auto& b) { return a.first < b.first; };
        if (! std::is_sorted (first.changedNotes.begin(), first.changedNotes.end(), byPosition))
            std::sort (first.changedNotes.begin(), first.changedNotes.end(), byPosition);
        for (size_t i = 0; i < first.changedNotes.size(); ++i)
            if (first.changedNotes[i].first >= records.size() || (i > 0 && first.changedNotes[i].first == first.changedNotes[i - 1].first))
            {
                first = {};
                return false;
            }
    }
    // Then the removal, from the notes as the edits leave them: those only
    // change fields the removal's take does not read.
    if (! takeFreeNoteChanges (freeNotes, tracks, &found->removal))
    {
        first = {};
        taken.departed.clear();
        taken.arrivals.clear();
        taken.topTimelineIdsAcross = {};
        return false;
    }
    // The edits read the links as kept; the removal's build takes the links taken.
    TakeSteps<Kept, Taken, Spare>::knowKeptLargestLinked (k);
    first.links = k.storedLinks;
    first.linksWindowKnown = true;
    first.linksFront = k.storedLinks.size();
    first.linksBack = 0;
    first.largestLinkedNowKnown = true;
    first.largestLinkedNow = k.largestLinked;
    first.notesStamp = k.notesStamp;
    first.linksStamp = k.linksStamp;
    first.reuse = true;
    first.valid = true;
    return true;
}
} // namespace Sonvale::harmony
