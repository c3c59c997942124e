#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/ReachAlongLinks.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
bool sameLink (const HarmonicLink& x, const HarmonicLink& y) noexcept
{
    return x.id == y.id && x.slaveNoteId == y.slaveNoteId && x.masterNoteId == y.masterNoteId && x.slaveHarmonic == y.slaveHarmonic
           && x.masterHarmonic == y.masterHarmonic && x.octaveTranspose == y.octaveTranspose;
}
} // namespace

bool snapshotbuilder::sameLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b) noexcept
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), sameLink);
}

bool snapshotbuilder::sameLinksWithin (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b, bool known,
                                       size_t front, size_t back) noexcept
{
    if (! known || a.size() != b.size() || front + back > a.size())
        return sameLinks (a, b);
    const auto first = static_cast<std::ptrdiff_t> (front), last = static_cast<std::ptrdiff_t> (a.size() - back);
    return std::equal (a.begin() + first, a.begin() + last, b.begin() + first, sameLink);
}

namespace
{
// The graph links for `links` when they differ from the stored links the
// graph links were carried from only in harmonics and octaves (the same ids
// and ends in the same order): carrying does not read those, so every graph
// link stays where it is with its ids and ends, and takes the fields of the
// stored link it was carried from. The first copy of a stored link keeps its
// id, later copies take ids above every stored one, so each stored link's
// copies are the run from its id up to the next stored id, the runs in the
// stored links' order (a stored link carried nowhere has none). Else a carry.
template <typename Carry>
std::vector<HarmonicLink> carriedLinks (const std::vector<HarmonicLink>& graphLinks, const std::vector<HarmonicLink>& stored,
                                        const std::vector<HarmonicLink>& links, Carry carry)
{
    if (links.size() != stored.size())
        return carry (links);
    int64_t largest = 0;
    bool ascending = true; // stored ids, strictly: the usual order, as the store hands out ids
    std::vector<uint32_t> changed;
    for (size_t i = 0; i < links.size(); ++i)
    {
        const auto& a = links[i];
        const auto& b = stored[i];
        if (a.id != b.id || a.slaveNoteId != b.slaveNoteId || a.masterNoteId != b.masterNoteId)
            return carry (links);
        if (a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic
            || a.octaveTranspose != b.octaveTranspose)
            changed.push_back (static_cast<uint32_t> (i));
        ascending = ascending && (i == 0 || links[i - 1].id < a.id);
        largest = std::max<int64_t> (largest, a.id);
    }
    // Fresh ids count up from above every stored id; they must not wrap.
    if (largest + static_cast<int64_t> (graphLinks.size()) >= INT32_MAX)
        return carry (links);
    auto result = graphLinks;
    const auto takeFields = [] (HarmonicLink& link, const HarmonicLink& from) {
        link.slaveHarmonic = from.slaveHarmonic;
        link.masterHarmonic = from.masterHarmonic;
        link.octaveTranspose = from.octaveTranspose;
    };
    if (ascending)
    {
        // Each run's stored link is found by walking the stored links on
        // from the last run's: no table of every id.
        size_t next = 0, nextChanged = 0;
        const HarmonicLink* from = nullptr; // the stored link of the run, when changed
        for (auto& link : result)
        {
            if (link.id <= largest)
            {
                while (next < links.size() && links[next].id < link.id)
                    ++next;
                if (next == links.size() || links[next].id != link.id)
                    return carry (links);
                while (nextChanged < changed.size() && changed[nextChanged] < next)
                    ++nextChanged;
                from = nextChanged < changed.size() && changed[nextChanged] == next ? &links[next] : nullptr;
                ++next;
            }
            if (from != nullptr)
                takeFields (link, *from);
        }
        return result;
    }
    IdHashMap<int32_t, uint32_t> storedAt; // stored id -> index (ids distinct)
    storedAt.reserve (links.size());
    for (uint32_t i = 0; i < links.size(); ++i)
        if (! storedAt.try_emplace (links[i].id, i).second)
            return carry (links);
    std::vector<uint8_t> isChanged (links.size(), 0);
    for (const auto i : changed)
        isChanged[i] = 1;
    const HarmonicLink* from = nullptr; // the stored link of the run
    for (auto& link : result)
    {
        if (link.id <= largest)
        {
            const auto it = storedAt.find (link.id);
            if (it == storedAt.end())
                return carry (links);
            from = isChanged[it->second] != 0 ? &links[it->second] : nullptr;
        }
        if (from != nullptr)
            takeFields (link, *from);
    }
    return result;
}

// carriedLinks where the store's hint says only links [front, size - back)
// may differ and the graph's links are the stored links that pass, each as
// it is (nodes with no clip notes), with ids strictly ascending: only those
// links are compared, and each changed one is found among the graph's by its
// id. None when the lists differ in more than harmonics and octaves there.
std::optional<std::vector<HarmonicLink>> fieldsTakenInWindow (const std::vector<HarmonicLink>& graphLinks,
                                                              const std::vector<HarmonicLink>& stored,
                                                              const std::vector<HarmonicLink>& links, size_t front, size_t back)
{
    if (links.size() != stored.size() || front + back > links.size())
        return std::nullopt;
    std::vector<size_t> changed;
    for (auto i = front; i + back < links.size(); ++i)
    {
        const auto& a = links[i];
        const auto& b = stored[i];
        if (a.id != b.id || a.slaveNoteId != b.slaveNoteId || a.masterNoteId != b.masterNoteId)
            return std::nullopt;
        if (a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic || a.octaveTranspose != b.octaveTranspose)
            changed.push_back (i);
    }
    auto result = graphLinks;
    for (const auto i : changed)
    {
        const auto& from = links[i];
        const auto it = std::lower_bound (result.begin(), result.end(), from.id,
                                          [] (const HarmonicLink& link, int32_t id) { return link.id < id; });
        if (it == result.end() || it->id != from.id)
            continue; // not carried (an end is no free note, or an earlier link joins its pair)
        if (it->slaveNoteId != from.slaveNoteId || it->masterNoteId != from.masterNoteId)
            return std::nullopt;
        it->slaveHarmonic = from.slaveHarmonic;
        it->masterHarmonic = from.masterHarmonic;
        it->octaveTranspose = from.octaveTranspose;
    }
    return result;
}
} // namespace

// On nodes with no clip-note instances a carry keeps each link that joins
// two free notes as it is, in order, and drops the rest (and repeats): as
// many graph links as stored ones are the stored ones.
void RenderSnapshotBuilder::Kept::keepStoredLinks (std::vector<HarmonicLink>&& taken)
{
    if (nodes != nullptr && nodes->instanceRuns() == 0 && links.size() == taken.size())
        storedLinks = links;
    else
        storedLinks = std::move (taken);
}

void RenderSnapshotBuilder::take (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                  const std::vector<HarmonicLink>& links, const NoteChangeHint* hint)
{
    takeFrom (freeNotes, tracks, links, hint, nullptr, nullptr);
}

void RenderSnapshotBuilder::take (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks, const LinkStore& links,
                                  const NoteChangeHint* hint, const LinkChangeHint& linkHint)
{
    takeFrom (freeNotes, tracks, links.links(), hint, &links, &linkHint);
}

void RenderSnapshotBuilder::takeFrom (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                      const std::vector<HarmonicLink>& links, const NoteChangeHint* hint,
                                      const LinkStore* store, const LinkChangeHint* linkHint)
{
    taken = {};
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
        // Every field, as sameLinks compares them.
        const auto first = links.begin() + static_cast<std::ptrdiff_t> (linkHint->sameFront);
        const auto last = links.end() - static_cast<std::ptrdiff_t> (linkHint->sameBack);
        taken.linksAsKept = std::equal (first, last, kept->storedLinks.begin() + static_cast<std::ptrdiff_t> (linkHint->sameFront),
                                        [] (const HarmonicLink& x, const HarmonicLink& y) {
                                            return x.id == y.id && x.slaveNoteId == y.slaveNoteId && x.masterNoteId == y.masterNoteId
                                                   && x.slaveHarmonic == y.slaveHarmonic && x.masterHarmonic == y.masterHarmonic
                                                   && x.octaveTranspose == y.octaveTranspose;
                                        });
        if (taken.linksAsKept)
        {
            linkStoreOfTake = store;
            if (! kept->largestLinkedKnown)
            {
                int64_t largest = INT64_MIN;
                for (const auto& link : kept->storedLinks)
                    largest = std::max<int64_t> ({ largest, link.slaveNoteId, link.masterNoteId });
                kept->largestLinked = largest;
                kept->largestLinkedKnown = true;
            }
        }
    }
    if (! taken.linksAsKept)
        taken.links = links;
    if (hintFits)
    {
        hintedStoreOfTake = store;
        taken.linksWindowKnown = true;
        taken.linksFront = taken.linksAsKept ? links.size() : linkHint->sameFront;
        taken.linksBack = taken.linksAsKept ? 0 : linkHint->sameBack;
    }
    // Links the hint calls changed: the largest note id they name follows
    // from the kept one and the changed links alone, unless one of the links
    // gone named it and none come names as large a one.
    if (hintFits && ! taken.linksAsKept && kept->largestLinkedKnown)
    {
        const auto largestOf = [] (auto first, auto last) {
            int64_t largest = INT64_MIN;
            for (auto it = first; it != last; ++it)
                largest = std::max<int64_t> ({ largest, it->slaveNoteId, it->masterNoteId });
            return largest;
        };
        const auto front = static_cast<std::ptrdiff_t> (linkHint->sameFront);
        const auto back = static_cast<std::ptrdiff_t> (linkHint->sameBack);
        const auto gone = largestOf (kept->storedLinks.begin() + front, kept->storedLinks.end() - back);
        const auto come = largestOf (links.begin() + front, links.end() - back);
        if (gone < kept->largestLinked || come >= gone)
        {
            taken.largestLinkedNow = std::max (kept->largestLinked, come);
            if (gone >= kept->largestLinked)
                taken.largestLinkedNow = come; // the kept largest was among those gone
            taken.largestLinkedNowKnown = true;
        }
    }
    // With the kept links standing for them, the largest id they name is the
    // kept one (or the one the hint's changed links give): one link naming it
    // answers as they all do.
    std::vector<HarmonicLink> largestLinkOnly;
    const bool largestNamedKnown = taken.linksAsKept || taken.largestLinkedNowKnown;
    const auto largestNamed = taken.linksAsKept ? kept->largestLinked : taken.largestLinkedNow;
    if (largestNamedKnown && largestNamed != INT64_MIN)
    {
        HarmonicLink named;
        named.slaveNoteId = named.masterNoteId = static_cast<int32_t> (largestNamed);
        largestLinkOnly.push_back (named);
    }
    const auto& linksToFit = largestNamedKnown ? largestLinkOnly : links;
    // One pass over the notes (those the hint names) finds what changed; only that is read again.
    std::optional<TimelineInputs::Moves> moves;
    if (kept != nullptr && kept->nodes->fits (linksToFit))
        moves = kept->inputs.movedNotes (freeNotes, tracks, kept->projected->notes.records(), hintOfTake);
    // Edits in place read the links taken; moves only need to know they are
    // the kept ones, so a move with the links as they were copies none.
    if (moves && taken.linksAsKept && kept->inputs.inPlaceEdits (*moves, freeNotes, tracks, kept->projected->notes.records()))
    {
        taken.linksAsKept = false;
        linkStoreOfTake = nullptr;
        taken.links = links;
        taken.linksFront = links.size(); // every one as kept
        taken.linksBack = 0;
    }
    if (moves)
    {
        if (auto edits = kept->inputs.inPlaceEdits (*moves, freeNotes, tracks, kept->projected->notes.records()))
            taken.reuse = takeInPlaceEdits (freeNotes, tracks, std::move (*edits));
        else
        {
            taken.moved = takeMoves (freeNotes, tracks, *moves);
            taken.reuse = taken.moved;
        }
    }
    else if (kept != nullptr)
    {
        taken.freeNotesChanged = takeFreeNoteChanges (freeNotes, tracks);
        taken.reuse = taken.freeNotesChanged;
    }
    if (! taken.reuse && kept != nullptr)
    {
        taken = {};
        taken.links = links;
        taken.clipsChanged = takeClipChanges (freeNotes, tracks);
        taken.reuse = taken.clipsChanged;
    }
    if (! taken.reuse)
    {
        taken = {};
        taken.links = links;
        // The inputs' copy of the clips is made beside the projection; the
        // free notes' positions are filled in after.
        size_t notes = freeNotes.size();
        for (const auto& track : tracks)
            for (const auto& clip : track.clips)
                notes += clip.notes.size() * static_cast<size_t> (std::max (clip.loopCount, 1));
        const bool atOnce = notes >= 16384;
        // The note keys and starts the full build reads (ids still timeline
        // ids) are made with the records, in the same chunks, into the spare
        // tables; with a start not finite they are left to the build.
        struct KeysAlongside
        {
            ChunkedTable<Kept::NoteKeys>& keys;
            ChunkedTable<float>& starts;
            std::vector<uint8_t> finiteInChunk;
            TimelineRecordFacts& facts;
        } keysAlongside { spare.keys, spare.starts, {}, taken.timelineFacts };
        spare.keys.clear();
        spare.starts.clear();
        TimelineRecordsAlongside alongside;
        alongside.context = &keysAlongside;
        alongside.sized = [] (void* context, size_t count, size_t chunks) {
            auto& k = *static_cast<KeysAlongside*> (context);
            k.keys.resize (count);
            k.starts.resize (count);
            k.finiteInChunk.assign (chunks, 1);
            k.facts = { count, std::vector<TimelineRecordFacts::OfChunk> (chunks) };
        };
        alongside.made = [] (void* context, size_t chunk, size_t first, size_t last, const RenderNoteRecords& records) {
            auto& k = *static_cast<KeysAlongside*> (context);
            bool finite = true;
            auto& facts = k.facts.chunks[chunk];
            // Fresh tables of one layout: each piece of keys is one of starts.
            k.keys.writeRange (first, last, [&] (Kept::NoteKeys* keys, size_t n, size_t from) {
                k.starts.writeRange (from, from + n, [&] (float* starts, size_t m, size_t at0) {
                    for (size_t i = 0, j = at0 - from; i < m; ++i, ++j)
                    {
                        const auto& note = records[at0 + i];
                        keys[j] = { 0, note.id, note.fromClipId < 0 || note.sourceNoteId < 0 ? note.id : note.sourceNoteId };
                        starts[i] = note.startBeat;
                        finite = finite && std::isfinite (note.startBeat);
                        facts.take (note);
                    }
                });
            });
            k.finiteInChunk[chunk] = finite ? 1 : 0;
            facts.read = true;
        };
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
            for (size_t i = 0; i < freeNotes.size(); ++i)
                taken.inputs.setFreePosition (i, taken.freePositions[i]);
        else
            taken.inputs = TimelineInputs (tracks, taken.freePositions);
    }
    taken.notesStamp = hint != nullptr ? hint->to : 0;
    taken.linksStamp = store != nullptr && linkHint != nullptr ? linkHint->to : 0;
    taken.valid = true;
}

// The new timeline notes of what changed in place, made as the projection
// makes them, carrying the graph ids the kept nodes gave them.
bool RenderSnapshotBuilder::takeInPlaceEdits (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                              TimelineInputs::InPlaceEdits edits)
{
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    if (edits.empty())
    {
        taken.edits = std::move (edits); // the clips' revisions
        return true;
    }
    // Repeated ids: the index knows one note per id, and the solve answers one.
    if (k.projected->indexes->noteIndex.size() != records.size() || k.linkEnds.size() != k.links.size())
        return false;
    auto& changed = taken.changedNotes;
    for (const auto at : edits.freeNotes)
        changed.emplace_back (k.inputs.freePosition (at), freeNotes[at]);
    if (! edits.clipNotes.empty())
    {
        const auto clips = TimelineInputs::projectedClips (tracks);
        uint32_t passesOf = UINT32_MAX;
        std::vector<ClipLoopPass> passes;
        for (const auto& [c, n] : edits.clipNotes)
        {
            const auto& clip = *clips[c];
            const auto& clipNote = clip.notes[n];
            if (c != passesOf)
            {
                passes = getClipLoopPasses (clip);
                passesOf = c;
            }
            const auto flat = k.clipBase[c] + n;
            for (auto i = k.instanceStart[flat]; i < k.instanceStart[flat + 1]; ++i)
            {
                const auto [at, pass] = k.instances[i];
                ClipLoopPassNoteRange range;
                if (pass >= passes.size()
                    || ! clipNoteRangeInPass (clip, passes[pass], clipNote.startBeat, clipNote.lengthBeats, range))
                    return false;
                auto note = makeTimelineNoteFromClipLoopPassRange (clip, clipNote, passes[pass], range);
                note.id = records[at].id;
                changed.emplace_back (at, std::move (note));
            }
        }
    }
    std::sort (changed.begin(), changed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i].first >= records.size() || (i > 0 && changed[i].first == changed[i - 1].first))
            return false;
    taken.editedClipNotes = k.inputs.editedClipNotes (tracks, edits);
    taken.edits = std::move (edits);
    return true;
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::build (uint64_t generation)
{
    if (! taken.valid)
        return nullptr;
    movedSolved = movedCarried = 0;
    linksPatchedLast = false;
    // Every path but the free notes' and the moves' reads the kept link ends
    // as they are now; the link rows made for them before the moves held go
    // with it. A move reads them through the moves while the rows stand for
    // them, until the moves have grown.
    const bool freeNotesPath = taken.reuse && taken.freeNotesChanged && ! taken.moved && ! taken.clipsChanged;
    const bool movesPath = taken.reuse && ! taken.clipsChanged && taken.moved;
    if (kept != nullptr && ! freeNotesPath
        && ! (movesPath && ! kept->linkRows.rowStart.empty() && ! kept->linkEndMoves.grown()) && ! kept->linkEndMoves.identity())
    {
        kept->linkEndMoves.applyTo (kept->linkEnds);
        kept->linkRows = {};
    }
    // An edit in place keeps every position: the rows hold while its links'
    // ends are the kept ones (told by notesToSolve, checked after the build).
    const bool inPlace = taken.reuse && ! taken.clipsChanged && ! taken.moved && ! taken.freeNotesChanged;
    // Free notes drawn or erased keep them: their moves are held beside the
    // link ends, which the rows are read by.
    if (kept != nullptr && ! movesPath && ! inPlace && ! freeNotesPath)
        kept->linkRows = {}; // positions or links change: made again when a move needs them
    struct Release
    {
        Taken& t;
        ~Release() { t = {}; }
    } release { taken };
    // Once built, the kept state stands for the notes of that take (a throw
    // leaves it unknown or reset).
    struct Stamp
    {
        RenderSnapshotBuilder& builder;
        uint64_t stamp;
        uint64_t linksStamp;
        bool linksAsKept; // the kept links stay, and what is known of them
        bool largestKnown; // else the largest id the links taken name, when known
        int64_t largest;
        int exceptions = std::uncaught_exceptions();
        ~Stamp()
        {
            if (builder.kept != nullptr)
            {
                const bool built = std::uncaught_exceptions() == exceptions;
                builder.kept->notesStamp = built ? stamp : 0;
                builder.kept->linksStamp = built ? linksStamp : 0;
                if (built && ! linksAsKept && largestKnown)
                {
                    builder.kept->largestLinked = largest;
                    builder.kept->largestLinkedKnown = true;
                }
                else if (! (built && linksAsKept))
                    builder.kept->largestLinkedKnown = false;
            }
        }
    } stamped { *this, taken.notesStamp, taken.linksStamp, taken.linksAsKept, taken.largestLinkedNowKnown, taken.largestLinkedNow };
    if (taken.reuse && kept != nullptr && taken.clipsChanged)
    {
        try
        {
            return buildClipChanges (taken, generation);
        }
        catch (...)
        {
            kept.reset(); // it may be half brought along
            throw;
        }
    }
    if (taken.reuse && kept != nullptr && (taken.moved || taken.freeNotesChanged))
    {
        try
        {
            if (taken.moved)
                return buildMoved (taken, generation);
            auto s = buildFreeNoteChanges (taken, generation);
            // The rows stand for the link ends while the edit's move is held
            // beside them; ends applied, made anew or dropped leave them behind.
            if (kept->linkEndMoves.identity())
                kept->linkRows = {};
            return s;
        }
        catch (...)
        {
            kept.reset(); // it may be half brought along
            throw;
        }
    }
    if (taken.reuse && kept != nullptr)
    {
        endsAsKeptLast = false;
        linkRunLast = {};
        auto s = buildOnKept (taken, generation);
        if (kept != nullptr)
        {
            // Links made, erased or rejoined: the rows take the edit in
            // while the stretch of links it touched stays short (a move
            // reads those links by their ends); else they are made again
            // when a move needs them.
            auto& rows = kept->linkRows;
            const auto& run = linkRunLast;
            constexpr size_t linksReadByEnds = 32;
            if (! endsAsKeptLast
                && ! (run.valid && kept->linkEndMoves.identity() && rows.rowStart.size() == s->notes.size() + 1
                      && rows.linkCount == run.before && kept->linkEnds.size() == run.after
                      && rows.changes.then (run.prefix, run.suffix, run.before, run.after, linksReadByEnds)))
                rows = {};
            else if (! endsAsKeptLast)
                rows.linkCount = static_cast<uint32_t> (run.after);
        }
        return s;
    }
    // A throw below leaves nothing half kept. The last build's state is
    // freed on another thread, beside this build.
    releaseBeside (std::move (kept));
    return buildFull (taken, generation);
}

void RenderSnapshotBuilder::reset() noexcept
{
    releaseBeside (std::move (kept)); // large: freed on another thread
    taken = {};
}

// Which notes to solve again. The old and new graph links differ only in a
// middle run (the same prefix and suffix). A linked group that no link of
// that run touches has the same members, the same links in the same order
// and the same note fields as before, so its solve is unchanged; the notes to
// solve again are the groups, in the new links, of every note the run names.
// They keep their timeline order, so each group is walked from the same first
// note as in the whole solve.
std::vector<uint32_t> RenderSnapshotBuilder::notesToSolve (const FrequencySnapshot& s,
                                                          std::vector<std::pair<uint32_t, uint32_t>>& ends,
                                                          const std::vector<uint32_t>& seeds,
                                                          Kept::Adjacency& adjacency) const
{
    const auto& k = *kept;
    const auto& notes = s.notes;
    const auto& before = k.links.vector();
    const auto& after = s.links.vector();
    std::vector<uint8_t> isReached (notes.size(), 0);
    std::vector<uint32_t> reached;

    ends.clear();
    endsAsKeptLast = false;
    linkRunLast = {};
    if (s.noteIndex.size() != notes.size() || k.linkEnds.size() != before.size())
    {
        // Repeated free-note ids: every note any old or new link names.
        IdHashSet<int32_t> named;
        named.reserve ((before.size() + after.size()) * 2);
        for (const auto* links : { &before, &after })
            for (const auto& link : *links)
            {
                named.try_emplace (link.slaveNoteId);
                named.try_emplace (link.masterNoteId);
            }
        for (size_t i = 0; i < notes.size(); ++i)
            if (named.count (k.keys[i].id) != 0)
                reached.push_back (static_cast<uint32_t> (i));
        return reached;
    }

    // The ends of the unchanged links are where they were.
    const auto [prefix, suffix] = changedLinkRun (s, before, k.linkEnds, ends);
    linkRunLast = { true, prefix, suffix, before.size(), after.size() };
    // Every link joins the notes it joined (a ratio or octave edit): the
    // kept link rows stand for the new links.
    endsAsKeptLast = before.size() == after.size()
                     && std::equal (ends.begin() + static_cast<std::ptrdiff_t> (prefix),
                                    ends.end() - static_cast<std::ptrdiff_t> (suffix),
                                    k.linkEnds.begin() + static_cast<std::ptrdiff_t> (prefix));

    const auto reach = [&] (uint32_t at) {
        if (at != none && isReached[at] == 0)
        {
            isReached[at] = 1;
            reached.push_back (at);
        }
    };
    for (size_t i = prefix; i + suffix < before.size(); ++i)
    {
        reach (k.linkEnds[i].first);
        reach (k.linkEnds[i].second);
    }
    for (size_t i = prefix; i + suffix < after.size(); ++i)
    {
        reach (ends[i].first);
        reach (ends[i].second);
    }
    for (const auto at : seeds)
        reach (at);
    if (reached.empty())
        return reached;

    // The groups of those notes in the new links (the links the solve uses).
    // The kept neighbours hold while every link joins the same ends and is
    // as usable as before (a ratio edit): they are made from nothing else.
    const auto usable = [] (const HarmonicLink& link) { return link.slaveHarmonic > 0 && link.masterHarmonic > 0; };
    bool linksAsKept = before.size() == after.size();
    for (size_t i = prefix; linksAsKept && i + suffix < after.size(); ++i)
        linksAsKept = ends[i] == k.linkEnds[i] && usable (before[i]) == usable (after[i]);
    const bool keptHolds = linksAsKept && k.adjacency.rowStart.size() == notes.size() + 1;
    if (! keptHolds)
    {
        auto& rowStart = adjacency.rowStart;
        rowStart.assign (notes.size() + 1, 0);
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        edges.reserve (after.size());
        for (size_t i = 0; i < after.size(); ++i)
        {
            if (! usable (after[i]))
                continue;
            const auto [slave, master] = ends[i];
            if (slave == none || master == none)
                continue;
            edges.emplace_back (slave, master);
            ++rowStart[slave + 1];
            ++rowStart[master + 1];
        }
        for (size_t i = 0; i < notes.size(); ++i)
            rowStart[i + 1] += rowStart[i];
        adjacency.neighbours.resize (edges.size() * 2);
        std::vector<uint32_t> cursor (rowStart.begin(), rowStart.end() - 1);
        for (const auto& [a, b] : edges)
        {
            adjacency.neighbours[cursor[a]++] = b;
            adjacency.neighbours[cursor[b]++] = a;
        }
    }
    const auto& rowStart = keptHolds ? k.adjacency.rowStart : adjacency.rowStart;
    const auto& neighbours = keptHolds ? k.adjacency.neighbours : adjacency.neighbours;
    for (size_t next = 0; next < reached.size(); ++next)
    {
        const auto at = reached[next];
        for (auto e = rowStart[at]; e < rowStart[at + 1]; ++e)
            reach (neighbours[e]);
    }
    std::sort (reached.begin(), reached.end());
    return reached;
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildOnKept (Taken& t, uint64_t generation)
{
    const auto& k = *kept;
    // Notes changed in place: new records at the same positions; a change of
    // what the solve reads seeds the groups to solve again.
    std::shared_ptr<const ProjectedNotes> projected = k.projected;
    std::vector<uint32_t> seeds;
    if (! t.changedNotes.empty())
    {
        const auto& before = k.projected->notes.records();
        for (const auto& [at, note] : t.changedNotes)
        {
            const auto& old = before[at];
            if (! (old.id == note.id && old.midiNote == note.midiNote
                   && std::bit_cast<uint32_t> (old.startBeat) == std::bit_cast<uint32_t> (note.startBeat)
                   && std::bit_cast<uint32_t> (old.centsOffset) == std::bit_cast<uint32_t> (note.centsOffset)
                   && old.isRoot == note.isRoot))
                seeds.push_back (at);
        }
        auto edited = std::make_shared<ProjectedNotes>();
        edited->notes = k.projected->notes.withChanges (t.changedNotes);
        edited->indexes = k.projected->indexes; // same places, same ids
        indexSampleNotes (*edited);
        projected = std::move (edited);
    }
    auto s = std::make_unique<FrequencySnapshot> (projected);
    const bool linksAsStored = sameLinksWithin (t.links, k.storedLinks, t.linksWindowKnown, t.linksFront, t.linksBack);
    // A ratio or octave edit read through the store's hint on nodes with no
    // clip notes: the graph's links found by id, the rest not compared.
    std::optional<std::vector<HarmonicLink>> windowed;
    if (! linksAsStored && t.linksWindowKnown && k.nodes->instanceRuns() == 0 && k.clipInstances == 0 && k.currentOfOriginal.empty()
        && k.storedIdsAscending())
        windowed = fieldsTakenInWindow (k.links.vector(), k.storedLinks.vector(), t.links, t.linksFront, t.linksBack);
    if (linksAsStored)
        s->links = k.links;
    else if (windowed)
        s->links = std::move (*windowed);
    else
        s->links = carriedLinks (k.links.vector(), k.storedLinks.vector(), t.links, [this] (const auto& links) { return carry (links); });

    const auto& notes = s->notes;
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    const auto reachedAt = notesToSolve (*s, linkEnds, seeds, adjacency);
    // Only the links between the notes reached, by their ends: the solve
    // then looks no link up that it would drop.
    std::vector<HarmonicLink> linksOfReached;
    const auto solved = solveProjectedNotes (recordsAt (notes, reachedAt), linksAmong (reachedAt, linkEnds, s->links, linksOfReached));
    s->frequencies = k.frequencies;
    // A group's answer changes only when one of its members' frequencies
    // does (bit for bit): those groups are the ones worked out again.
    GroupsToResolve groups;
    std::vector<std::pair<int32_t, float>> changed;
    // A changed note's groups may answer with its own pitch (when their
    // instances disagree), whatever it solves to.
    for (const auto& change : t.changedNotes)
    {
        groups.addNote (k.keys[change.first]);
    }
    takeChangedAnswers (*s, k.frequencies, solved, k.keys, reachedAt, groups,
                        [&changed] (int32_t id, float hz) { changed.emplace_back (id, hz); });
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    // Bring the kept answers along in place; should that fail, the next
    // build starts over, and this snapshot is right either way.
    try
    {
        kept->projected = projected;
        kept->inputs.takeEdits (t.edits, t.editedClipNotes);
        // The kept stored links stand for equal ones taken; taken is cleared after the build.
        kept->links = s->links;
        if (! linksAsStored)
        {
            kept->keepStoredLinks (std::move (t.links));
            if (windowed)
                kept->knowStoredIdsAscending (true); // the same ids as before
        }
        kept->linkEnds = std::move (linkEnds);
        // The adjacency follows the link ends: new ones, or none while ids repeat.
        if (! adjacency.rowStart.empty() || kept->linkEnds.empty())
            kept->adjacency = std::move (adjacency);
        for (const auto& [id, hz] : changed)
            kept->frequencies.insert_or_assign (id, hz);
        keepGroupAnswers (kept->groupFrequencies, *s, groups.keys);
    }
    catch (...)
    {
        kept.reset();
    }
    reusedLast = true;
    return s;
}
} // namespace Sonvale::harmony
