/*
 * Looks up, writes, inserts and erases the stored notes, and records each change for several
 * separate readers. An id leads to a key in noteIdToIndex and the key to a position through keys,
 * so a note that moves keeps its index entry. Each write is noted in the undo runs, the change
 * marks and, unless only a key changed, the start marks and three kept questions; each of these is
 * used up by its own reader. Splices are recorded in the positions before the change, so
 * appendIndexed and erasePositions record first and alter the list afterwards. Rebuilding,
 * patching or erasing advances generation, which makes getTimelineShared build anew.
 */
#include "editing/NoteStore.h"

#include <algorithm>
#include <iterator>

#include <cmath>

#include "model/NoteRelocation.h"
#include "model/ParallelChunks.h"
#include "model/Track.h"
#include "model/TimelineProjection.h"

namespace Sonvale::editing
{

const Note* NoteStore::findNoteById (int id) const noexcept
{
    const auto p = positionOf (id);
    return p == SIZE_MAX ? nullptr : &storedNotes[p];
}

Note* NoteStore::findNoteForEdit (int id) noexcept
{
    const auto p = positionOf (id);
    if (p == SIZE_MAX)
        return nullptr;
    // Marked before the pointer leaves, with heldOn at its default, because the caller may still
    // write through it after the next markUnchanged.
    markChanged (p);
    return &storedNotes[p];
}

Note* NoteStore::findNoteForEditNow (int id) noexcept
{
    const auto p = positionOf (id);
    if (p == SIZE_MAX)
        return nullptr;
    markChanged (p, false);
    return &storedNotes[p];
}

void NoteStore::inChunks (std::size_t chunks, void (*work) (void*, std::size_t), void* context)
{
    // Only the two raw pointers are captured. Callers pass the address of a local as context, so
    // it has to stay alive until runChunks has finished every chunk.
    runChunks (chunks, [work, context] (std::size_t chunk) { work (context, chunk); });
}

void NoteStore::recordPitchWrites (const std::vector<NoteChangeHint::PitchWrite>& writes)
{
    // Writes in one run after another mark it once: the same marks.
    auto run = SIZE_MAX;
    // Writes at 3, 10, 70 and 5 lie in runs 0, 0, 1 and 0, so markUndoRun is called three times.
    // The last call sets a bit already set, so unordered writes cost time but give the same marks.
    for (const auto& w : writes)
        if (w.at / changeRunLength != run)
        {
            run = w.at / changeRunLength;
            markUndoRun (w.at, false);
        }
    changeMarks.markPitches (writes);
}

// The one place a single-note write reaches every record. Position must be a current one, since
// later splices move the marks from there.
void NoteStore::markChanged (std::size_t position, bool heldOn, bool keyOnly)
{
    markUndoRun (position, heldOn);
    changeMarks.mark (position, heldOn);
    // What follows answers questions about samples, scratch notes, clip fields and starts, which a
    // key write cannot alter, so those answers stay valid without a new read.
    if (keyOnly)
        return;
    namingSample.marks.mark (position, heldOn);
    scratch.marks.mark (position, heldOn);
    fromClip.marks.mark (position, heldOn);
    startMarks.mark (position, heldOn);
}

bool NoteStore::mayHaveChanged (std::size_t begin, std::size_t end) const noexcept
{
    // Every position from the splice onwards may hold a different note than before, so a range
    // counts as changed as soon as it reaches past splice.at.
    if (everyNote || (splice.any() && end > splice.at))
        return true;
    // Runs are tested whole: for [60, 130) these are runs 0, 1 and 2. runMarks grows only as far
    // as the highest run marked, so a run beyond its end is unmarked.
    for (auto k = begin / changeRunLength; k * changeRunLength < end; ++k)
        if (k < runMarks.size() && runMarks[k] != 0)
            return true;
    return false;
}

void NoteStore::recordSpliceFrom (const NoteSplice& next, std::size_t countBefore)
{
    const auto countAfter = countBefore - next.removed + next.inserted;
    // The marks are in current positions and have to move with the notes behind the stretch;
    // splice itself stays in the positions of the last markUnchanged, which is why it is merged by
    // then() instead.
    moveRunMarks (runMarks, markedRuns, next, changeRunLength, countAfter);
    splice = splice.then (next);
    changeMarks.splice (next, countAfter);
    namingSample.splice (next, countAfter);
    scratch.splice (next, countAfter);
    fromClip.splice (next, countAfter);
    startMarks.splice (next, countAfter);
}

bool NoteStore::recordTold (std::size_t countBefore, const std::vector<std::size_t>& written, const NoteSplice& moved)
{
    const auto countAfter = storedNotes.size();
    // With 100 notes before and a splice at 10 taking 2 out and putting 5 in, 103 notes must be
    // stored now. The range is tested first, so the unsigned subtraction cannot wrap.
    const bool fits = moved.any() ? moved.at + moved.removed <= countBefore && countBefore - moved.removed + moved.inserted == countAfter
                                  : countBefore == countAfter;
    // All checks come before the first mark, so on false nothing is half recorded and editTelling
    // can fall back to marking every note.
    if (! fits || std::any_of (written.begin(), written.end(), [countBefore] (std::size_t p) { return p >= countBefore; }))
        return false;
    // In place first, at the positions before the splice, which then moves the marks along.
    for (const auto p : written)
    {
        changeMarks.mark (p);
        namingSample.marks.mark (p);
        scratch.marks.mark (p);
        fromClip.marks.mark (p);
        startMarks.mark (p);
    }
    if (moved.any())
        recordSpliceFrom (moved, countBefore);
    // The undo capture's record as editAllNotes leaves it: its one writer (a
    // restore) makes the notes its reference right after.
    everyNote = true;
    return true;
}

NoteStore::ChangeRecord NoteStore::changeRecord() const
{
    ChangeRecord record;
    record.everyNote = everyNote;
    record.splice = splice;
    record.runs = markedRuns;
    // markedRuns is in the order the runs were first marked; mayDiffer searches the copy by halves
    // and needs it ascending.
    std::sort (record.runs.begin(), record.runs.end());
    return record;
}

bool NoteStore::ChangeRecord::mayDiffer (std::size_t begin, std::size_t end) const noexcept
{
    // An empty range is answered here, which also keeps end - 1 below from wrapping at zero.
    if (everyNote || begin >= end)
        return everyNote;
    // For a pure erasure inserted is 0, so only a range with notes on both sides of the gap is
    // caught: its notes were not neighbours before.
    if (splice.any() && begin < splice.at + splice.inserted && end > splice.at)
        return true;
    // Finds the first marked run not before the range's first run, then tests that it is not past
    // the last one. With runs 1 and 5 marked, [130, 200) covers runs 2 to 3; the search gives 5,
    // so nothing differs.
    const auto it = std::lower_bound (runs.begin(), runs.end(), (std::uint32_t) (begin / changeRunLength));
    return it != runs.end() && *it <= (end - 1) / changeRunLength;
}

void NoteStore::markUnchanged()
{
    // A list handed out by notesForEdit may still be written, so every note stays changed for one
    // more period; clearing wholeListOut below lets the following call end it.
    everyNote = wholeListOut;
    splice = {};
    wholeListOut = false;
    std::size_t kept = 0;
    for (const auto k : markedRuns)
    {
        // Bit 0 turns into bit 1 and all else is dropped. A run both handed out and written holds
        // 5, becomes 2 here and 0 at the next call, while one only written goes from 4 to 0 at
        // once.
        runMarks[k] = (runMarks[k] & 1) != 0 ? 2 : 0;
        // Compacts the list while walking it: kept never passes the entry being read, so no unread
        // entry is overwritten.
        if (runMarks[k] != 0)
            markedRuns[kept++] = k;
    }
    markedRuns.resize (kept);
}

std::size_t NoteStore::positionOf (int id) const noexcept
{
    const auto it = noteIdToIndex.find (id);
    if (it == noteIdToIndex.end())
        return SIZE_MAX;
    const auto p = keys.positionOf (it->second);
    // The index can be behind the notes after a whole-list write, so a position past the end is
    // reported as not found rather than used.
    return p < storedNotes.size() ? p : SIZE_MAX;
}

void NoteStore::appendIndexed (Note note)
{
    keys.follow (storedNotes.size()); // an edit left without its rebuild
    // Has to precede pushBack, as recordSplice takes the present size as the count before the
    // change.
    recordSplice ({ storedNotes.size(), 0, 1 });
    listHandedOut = false;
    storedNotes.chunked();
    storedNotes.pushBack (std::move (note));
    // If the id is already in use, its entry now names this later note and idsUnique turns false.
    // The generation is left alone, so the cached timeline stays until something advances it.
    noteIdToIndex[storedNotes.back().id] = keys.append();
}

void NoteStore::rebuildNoteIdIndex()
{
    // The writer of a handed-out list is done with it: cut into chunks
    // again, the gathered vector let go.
    listHandedOut = false;
    storedNotes.chunked();
    // All keys are given out anew, so keys remembered from before are void and the index is filled
    // from scratch.
    keys.renumber (storedNotes.size(), keySpacingShift);
    noteIdToIndex.clear();
    noteIdToIndex.reserve (storedNotes.size());
    storedNotes.view().forEachSpan ([this] (const Note* first, const Note* last, std::size_t at) {
        for (auto* n = first; n != last; ++n, ++at)
            noteIdToIndex[n->id] = keys.keyAt (at);
    });
    // Skipped while all three kept answers are in step, since their marks already say which notes
    // to read again.
    if (! answersInStep())
        readAnswers();
    generation.fetch_add (1);
}

// Patches keys and index only; what changed is recorded elsewhere, as by editTelling. The notes
// must already be in their new state while keys still has the old count.
void NoteStore::reindexStretch (const NoteSplice& stretch, const std::vector<std::int32_t>& goneIds)
{
    listHandedOut = false;
    storedNotes.chunked();
    const auto count = storedNotes.size();
    const bool fits = stretch.any() && goneIds.size() == stretch.removed && stretch.at + stretch.inserted <= count
                      && count - stretch.inserted + stretch.removed == keys.size();
    // Shared ids before the change: only a rebuild knows which note each names.
    if (! fits || noteIdToIndex.size() != keys.size())
    {
        rebuildNoteIdIndex();
        return;
    }
    const auto kept = std::min (stretch.removed, stretch.inserted);
    // Every place in the stretch is indexed anew, so the keys it gains may go
    // wherever its old keys leave room (where a deleted note's key was, for
    // one put back): gap by gap from its front.
    const auto gained = stretch.inserted - kept;
    // With 2 notes replaced by 5 at 10, three keys are needed. The gap before position 10 is tried
    // first; if it takes one, q lands on the old key pushed to 11 and steps to 12, the next gap.
    // The last gap tried is the one before the key following the stretch.
    for (auto extra = gained, q = stretch.at; extra > 0; ++q)
    {
        if (q > stretch.at + stretch.removed + (gained - extra))
        {
            rebuildNoteIdIndex();
            return;
        }
        const std::uint64_t low = q == 0 ? 0 : keys.keyAt (q - 1) + 1;
        // Behind the last key there is no upper neighbour, so the room there is taken to be as
        // much as is needed.
        const auto room = q < keys.size() ? keys.keyAt (q) - low : extra;
        const auto n = std::min<std::uint64_t> (room, extra);
        if (n > 0 && keys.insert (q, (std::size_t) n))
        {
            extra -= (std::size_t) n;
            q += (std::size_t) n;
        }
    }
    // Unique ids: each gone id is indexed to its own place's key.
    for (std::size_t i = 0; i < stretch.removed; ++i)
        noteIdToIndex.erase (goneIds[i]);
    if (stretch.removed > stretch.inserted)
    {
        // The first kept places reuse their keys and only the surplus goes: 5 notes replaced by 2
        // at 10 cut the keys at 12, 13 and 14.
        std::vector<std::size_t> cut (stretch.removed - kept);
        for (std::size_t i = 0; i < cut.size(); ++i)
            cut[i] = stretch.at + kept + i;
        keys.erase (cut);
    }
    for (std::size_t p = stretch.at; p < stretch.at + stretch.inserted; ++p)
        noteIdToIndex[storedNotes[p].id] = keys.keyAt (p);
    // An id put in that another note holds too: the rebuild's later-wins answer.
    if (noteIdToIndex.size() != count)
    {
        rebuildNoteIdIndex();
        return;
    }
    generation.fetch_add (1);
}

std::size_t NoteStore::erasePositions (const std::vector<std::size_t>& ascending)
{
    if (! ascending.empty())
    {
        const auto span = ascending.back() - ascending.front() + 1;
        // One stretch covers all the erased places and the survivors between them. Erasing 5, 9
        // and 12 spans 8 positions, recorded as 8 notes at 5 becoming 5.
        recordSplice ({ ascending.front(), span, span - ascending.size() });
        const bool sharedIds = ! idsUnique();
        std::vector<std::int32_t> orphaned;
        // An entry is dropped only if it names this very note; with a shared id it may name
        // another that stays. The keys are compared before keys.erase shifts them.
        for (const auto p : ascending)
            if (const auto it = noteIdToIndex.find (storedNotes[p].id); it != noteIdToIndex.end() && it->second == keys.keyAt (p))
            {
                orphaned.push_back (storedNotes[p].id);
                noteIdToIndex.erase (storedNotes[p].id);
            }
        listHandedOut = false;
        storedNotes.chunked();
        storedNotes.erase (ascending);
        keys.erase (ascending);
        // A shared id whose indexed note went names the last note left with it, as a rebuild gives.
        if (sharedIds && ! orphaned.empty())
            storedNotes.view().forEachSpan ([&] (const Note* first, const Note* last, std::size_t at) {
                for (auto* n = first; n != last; ++n, ++at)
                    if (std::find (orphaned.begin(), orphaned.end(), n->id) != orphaned.end())
                        noteIdToIndex[n->id] = keys.keyAt (at);
            });
    }
    generation.fetch_add (1);
    return ascending.size();
}

std::size_t NoteStore::eraseNotesWhere (const std::function<bool (const Note&)>& pick)
{
    // erasePositions compares keys by position, so keys is first brought to the size of the list.
    keys.follow (storedNotes.size());
    std::vector<std::size_t> picked;
    storedNotes.view().forEachSpan ([&] (const Note* first, const Note* last, std::size_t at) {
        for (auto* n = first; n != last; ++n, ++at)
            if (pick (*n))
                picked.push_back (at);
    });
    return erasePositions (picked);
}

std::size_t NoteStore::eraseNotesWithId (int id)
{
    keys.follow (storedNotes.size());
    const auto p = positionOf (id);
    // The single-note way needs unique ids and an entry whose note still bears the id. Otherwise
    // all notes are scanned, which also removes every duplicate.
    if (! idsUnique() || p == SIZE_MAX || storedNotes[p].id != id)
        return eraseNotesWhere ([id] (const Note& n) { return n.id == id; });
    return erasePositions ({ p });
}

void NoteStore::NotesWith::splice (const NoteSplice& next, std::size_t countAfter)
{
    // Done even when out of step, so the marks keep matching the note positions.
    marks.splice (next, countAfter);
    if (! inStep)
        return;
    if (next.at + next.removed > has.size() || has.size() - next.removed + next.inserted != countAfter)
    {
        inStep = false;
        return;
    }
    // Takes the leaving answers out of the count before they are overwritten: with 7 holding,
    // leaving answers 1, 0 and 1 make it 5.
    has.readRange (next.at, next.at + next.removed, [this] (const std::uint8_t* answers, std::size_t n, std::size_t) {
        for (std::size_t i = 0; i < n; ++i)
            holding -= answers[i];
    });
    // What came in reads as not having it until it is read.
    static constexpr std::uint8_t fewUnread[64] = {};
    if (next.inserted <= std::size (fewUnread))
        has.replace (next.at, next.at + next.removed, fewUnread, next.inserted);
    else
        has.replace (next.at, next.at + next.removed, std::vector<std::uint8_t> (next.inserted, 0));
    // What came in is read at the next asking, as a written note is.
    for (auto p = next.at; p < next.at + next.inserted; ++p)
        marks.mark (p);
}

bool NoteStore::NotesWith::any (const NoteStore& store, bool (*hasIt) (const Note&))
{
    const auto& storedNotes = store.storedNotes;
    const auto count = storedNotes.size();
    if (! inStep || has.size() != count)
    {
        // This object is one of the store's three questions, so readAnswers has refreshed its own
        // holding too.
        store.readAnswers();
        return holding != 0;
    }
    const auto hint = marks.take();
    const auto names = [&] (std::size_t p) -> std::uint8_t { return hasIt (storedNotes[p]) ? 1 : 0; };
    // The hint's splice is in `has` already (splice above).
    if (! hint.everyNote)
    {
        const auto again = [&] (std::size_t p) {
            if (p >= count)
                return;
            const auto now = names (p);
            auto& was = has.writable (p);
            // Swaps the note's old answer for the new one in the count. As was is updated as well,
            // visiting a position twice counts it once.
            holding = holding - was + now;
            was = now;
        };
        if (hint.positionsExact)
            for (const auto p : hint.positions)
                again (p);
        else
            for (const auto run : hint.runs)
                for (auto p = (std::size_t) run * NoteChangeHint::runLength; p < ((std::size_t) run + 1) * NoteChangeHint::runLength && p < count; ++p)
                    again (p);
    }
    else
    {
        // The whole list was handed out in the period before: read again.
        holding = 0;
        has.writeRange (0, count, [&] (std::uint8_t* answers, std::size_t n, std::size_t first) {
            for (std::size_t i = 0; i < n; ++i)
                holding += (answers[i] = names (first + i));
        });
    }
    return holding != 0;
}

namespace
{
bool namesASample (const Note& n) { return n.details().samplePath.isNotEmpty(); }
bool isScratch (const Note& n) { return n.clipProjectionScratch; }
// Zero is a valid clip id here; only negative values mean the note has none.
bool isFromClip (const Note& n) { return n.fromClipId >= 0; }
} // namespace

void NoteStore::readAnswers() const
{
    const auto count = storedNotes.size();
    for (auto* q : { &namingSample, &scratch, &fromClip })
    {
        // What was marked before is in what is read now; a list still handed
        // out stays marked for the next period (take).
        q->marks.take();
        q->holding = 0;
        q->inStep = true;
    }
    // Read into plain lists first, in one pass over the notes, then cut into chunks.
    std::vector<std::uint8_t> sample (count), scratchNote (count), clip (count);
    std::size_t samples = 0, scratches = 0, clips = 0;
    storedNotes.view().forEachSpan ([&] (const Note* first, const Note* last, std::size_t p) {
        for (auto* n = first; n != last; ++n, ++p)
        {
            samples += (sample[p] = namesASample (*n) ? 1 : 0);
            scratches += (scratchNote[p] = isScratch (*n) ? 1 : 0);
            clips += (clip[p] = isFromClip (*n) ? 1 : 0);
        }
    });
    namingSample.has.assign (sample.begin(), sample.end());
    scratch.has.assign (scratchNote.begin(), scratchNote.end());
    fromClip.has.assign (clip.begin(), clip.end());
    namingSample.holding = samples;
    scratch.holding = scratches;
    fromClip.holding = clips;
}

bool NoteStore::anyNamesASample()
{
    return namingSample.any (*this, namesASample);
}

bool NoteStore::anyScratchNote()
{
    return scratch.any (*this, isScratch);
}

bool NoteStore::anyFromClip() const
{
    return fromClip.any (*this, isFromClip);
}

std::vector<Note> NoteStore::copyNotes() const
{
    // The lock is not recursive, so a caller already holding it would wait forever.
    const juce::SpinLock::ScopedLockType held (noteLock);
    return storedNotes.view().toVector();
}

std::shared_ptr<const std::vector<Note>> NoteStore::getTimelineShared (const std::vector<Track>& tracks) const
{
    const juce::SpinLock::ScopedLockType held (noteLock);
    // Read before building: an advance during the build makes the next call build again.
    const auto g = generation.load();
    // The generation alone decides: tracks is read only during a build, so a change in the tracks
    // shows once the generation has advanced. Readers holding the earlier list keep it alive
    // through their own pointer.
    if (timelineCache == nullptr || timelineCacheGeneration != g)
    {
        timelineCache = std::make_shared<const std::vector<Note>> (buildTimelineNotesWithClips (storedNotes.view(), tracks));
        timelineCacheGeneration = g;
    }
    return timelineCache;
}

} // namespace Sonvale::editing
