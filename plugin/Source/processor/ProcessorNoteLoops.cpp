// Note loops: a window of free notes repeated after itself and in octave
// layers. The repeats are stored notes regenerated from the sources after
// every change of the loop. Message thread; each operation holds noteLock
// for its changes and releases it before regenerating, which takes it again.

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinksHooks.h"

#include "editing/NoteLoopRegeneration.h"
#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "editing/KeptLoopNotes.h"
#include "editing/ProjectNotes.h"
#include "harmony/ClipNoteSources.h"
#include "harmony/KeptTreeSolve.h"
#include "editing/NoteStore.h"
#include "harmony/LinkRatios.h"
#include "harmony/StoredNoteStarts.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using Sonvale::editing::ScopedNoteLock;
namespace ed = Sonvale::editing;

namespace
{
// Creates, edits and removes note loops, and keeps their repeats in step with their source notes.
// An edit changes the loop's record or the tags on its notes; the edits that alter what is
// repeated then end in setLoopRepetitions, which erases the old repeats and makes new ones from
// the sources and the links between them. While the note index is in step, and where links matter
// their ids are unique, only the loop's own notes are visited, through the kept ids; otherwise the
// whole list is walked and indexes are rebuilt where notes or links were removed. The kept ids
// have to learn of each change in membership, by being told or by being made to forget.
float equalTempered (int key) noexcept { return 440.0f * std::pow (2.0f, static_cast<float> (key - 69) / 12.0f); }

// The kept loop ids shown every note the store recorded as written since
// the last showing, through the stored starts' refresh (the one taker of
// those records, which the link solves read too): asked first by each loop
// edit, before it takes a note to write.
void catchUp (const ed::NoteStore& store, Sonvale::harmony::StoredNoteStarts& starts, ed::KeptLoopNotes& kept)
{
    // Registered before the refresh, so that the changes taken in the next line reach the kept ids
    // as well as the starts.
    starts.alsoShow (&kept);
    starts.refresh (store.notes(), store.takeStartChanges());
}

// Positions (ascending) of the stored notes in the loop's window that are
// in no loop, through the starts in its span; false when a start's id names
// no stored note (then nothing is written).
bool qualifyingPositions (const ed::NoteStore& store, const Sonvale::harmony::StoredNoteStarts& starts, const Sonvale::NoteLoop& loop,
                          std::vector<std::size_t>& out)
{
    out.clear();
    std::vector<int32_t> ids;
    starts.idsIn (loop.startBeat, loop.endBeat, ids);
    const auto notes = store.notes();
    for (const auto id : ids)
    {
        const auto p = store.positionOf (id);
        // The starts and the id index are separate structures, so the position is checked against
        // the note found there. On a mismatch out may be partly filled; callers use it only when
        // the result is true.
        if (p >= notes.size() || notes[p].id != id)
            return false;
        if (ed::qualifiesForLoop (notes[p], loop))
            out.push_back (p);
    }
    // The ids come from a search by start, while the callers tag notes in list order.
    std::sort (out.begin(), out.end());
    return true;
}

// After a loop's bounds change: members that left them leave the loop, and
// every note now inside the bounds joins it (told to the kept ids, which
// drop the leaving ones when next asked). Through the starts in the loop's
// span when the index is in step, else through the whole list.
template <typename InBounds>
void refreshLoopMembership (ed::NoteStore& store, const Sonvale::harmony::StoredNoteStarts& starts, ed::KeptLoopNotes& kept,
                            Sonvale::NoteLoop& loop, InBounds&& inBounds)
{
    // Walks a copy of the set, because the loop body erases from the original.
    for (const int member : std::set<int> (loop.sourceNoteIds))
        if (auto* n = store.findNoteForEdit (member); n != nullptr && ! inBounds (*n))
        {
            loop.sourceNoteIds.erase (member);
            ed::untagLoopNote (*n);
        }
    std::vector<std::size_t> joining;
    // The leaving notes are already untagged here, and the loop must already carry its new bounds,
    // since the search and the qualifying test read them from it.
    if (store.indexInStep() && qualifyingPositions (store, starts, loop, joining))
    {
        for (const auto at : joining)
        {
            auto& n = store.noteForEdit (at);
            ed::tagAsLoopSource (n, loop);
            kept.toldJoined (loop.id, n.id);
        }
        return;
    }
    for (auto& n : store.notesForEdit())
        if (ed::qualifiesForLoop (n, loop))
            ed::tagAsLoopSource (n, loop);
    // The notes that joined in this pass were not reported one by one, so the kept ids are dropped
    // as a whole.
    kept.forget();
}
} // namespace

// The helpers that outlive a single edit. The type is completed here, so the constructor and
// destructor of NotesAndLinks, which handle the unique_ptr to it, have to come after it.
struct NotesAndLinks::Caches
{
    Sonvale::harmony::ClipNoteSources clipNoteSources;
    Sonvale::editing::KeptLoopNotes keptLoopNotes;
    Sonvale::harmony::KeptTreeSolve keptTrees;
};

// The three references bind to members of the object that caches owns. It therefore has to be made
// before they are bound, and must not be replaced during this object's life.
NotesAndLinks::NotesAndLinks (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& program)
    : NoteFrequencies (notes, program), caches (std::make_unique<Caches>()), clipNoteSources (caches->clipNoteSources),
      keptLoopNotes (caches->keptLoopNotes), keptTrees (caches->keptTrees)
{
}

std::uint64_t NoteStoreAccess::getNoteLinkGeneration() const noexcept { return model.noteLinkGeneration.load(); }

// The kept loop ids go before the stored starts that show them edits.
NotesAndLinks::~NotesAndLinks()
{
    model.storedNoteStarts.alsoShow (nullptr);
}

// The pointer leads into the loop vector, so adding or erasing a loop can leave it dangling. Look
// the loop up again by id after such a step, or after the lock has been released. An unknown id
// gives null.
Sonvale::NoteLoop* NotesAndLinks::findLoopById (int loopId) noexcept
{
    for (auto& loop : model.noteLoops)
        if (loop.id == loopId)
            return &loop;
    return nullptr;
}

// Returns a copy made under the lock, so later edits do not show in it.
std::vector<Sonvale::NoteLoop> NoteStoreAccess::getNoteLoops() const
{
    const ScopedNoteLock held (model.noteStore.lock());
    return model.noteLoops;
}

// Turns the free notes inside the window into the sources of a new loop and returns its id, or -1
// for a span that is empty, reversed or not finite. The negated comparison also catches NaN. No
// repeats are made here; that takes a later call of setLoopRepetitions.
int NotesAndLinks::createNoteLoop (float startBeat, float endBeat, float topPitch, float bottomPitch, int trackId)
{
    // A loop of no length would repeat its notes onto themselves.
    if (! (endBeat > startBeat) || ! std::isfinite (startBeat) || ! std::isfinite (endBeat))
        return -1;
    int id = -1;
    {
        ScopedNoteLock held (model.noteStore.lock());
        catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
        id = model.nextLoopId.fetch_add (1);
        const int wanted = trackId < 0 ? hooks.selectedTrackId() : trackId;
        // The first track stands in when the wanted one does not exist, and 0 when there are no
        // tracks. With tracks 3 and 5, a wanted 7 resolves to 3. A negative trackId asks for the
        // selected track.
        int resolved = model.tracks.empty() ? 0 : model.tracks.front().id;
        for (const auto& t : model.tracks)
            if (t.id == wanted)
                resolved = t.id;

        Sonvale::NoteLoop loop;
        loop.id = id;
        loop.trackId = resolved;
        loop.startBeat = startBeat;
        loop.endBeat = endBeat;
        loop.yTop = topPitch;
        loop.yBottom = bottomPitch;
        // The notes whose starts are in the window, not the whole list.
        std::vector<std::size_t> joining;
        if (model.noteStore.indexInStep() && qualifyingPositions (model.noteStore, model.storedNoteStarts, loop, joining))
        {
            for (const auto at : joining)
            {
                auto& n = model.noteStore.noteForEdit (at);
                ed::tagAsLoopSource (n, loop);
                keptLoopNotes.toldJoined (id, n.id); // beside any note that carried the id already
            }
        }
        else
        {
            for (auto& n : model.noteStore.notesForEdit())
                if (ed::qualifiesForLoop (n, loop))
                    ed::tagAsLoopSource (n, loop);
            // The whole-list pass reported no joining notes, so the kept ids must be built again
            // when next asked for.
            keptLoopNotes.forget();
        }
        // The loop is stored after the tagging, so what tagging records in it goes along. Pushing
        // may move the vector and ends the life of earlier loop pointers.
        model.noteLoops.push_back (std::move (loop));
        markNoteLinkDataChanged (true); // tags changed: caches and saves must see them
    }
    return id;
}

// Makes a free note a source of the loop and then regenerates the repeats. Free notes already
// lying where its repeats will go are erased first with their links, or the new repeats would
// double them. A note that is in a loop already is refused.
void NotesAndLinks::addNoteToLoop (int noteId, int loopId)
{
    int repetitions = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
        auto* loop = findLoopById (loopId);
        auto* note = model.noteStore.findNoteForEdit (noteId);
        if (loop == nullptr || note == nullptr || note->loopId >= 0)
            return;
        ed::tagAsLoopSource (*note, *loop);
        // Copied out because the loop pointer must not be used once the lock is released for the
        // regeneration below.
        repetitions = loop->repetitions;

        // The note's links through the store's indexes, not a pass over every link.
        std::set<int> partners;
        const auto& allLinks = model.linkStore.links();
        for (const auto at : model.linkStore.linksWithSlave (noteId))
            partners.insert (allLinks[at].masterNoteId);
        for (const auto at : model.linkStore.linksWithMaster (noteId))
            partners.insert (allLinks[at].slaveNoteId);
        const float L = loop->endBeat - loop->startBeat;
        // A copy, since the erasing below moves notes in the list and would leave the pointer on
        // another one.
        const auto added = *note;
        // Matches a free note of the same key and track, nearly the same length, and a start
        // within 0.01 beats of a repeat's place. With a loop from 0 to 4, 2 repetitions and the
        // added note at 1, the places are 5 and 9: a note at 5.005 matches, one at 5.02 does not.
        // Notes linked directly to the added one are spared.
        const auto occupiesRepeat = [&] (const Sonvale::Note& n) {
            if (n.midiNote != added.midiNote || n.trackId != added.trackId || n.loopId >= 0 || n.id == added.id
                || std::abs (n.lengthBeats - added.lengthBeats) >= 0.01f || partners.count (n.id) != 0)
                return false;
            for (int j = 1; j <= repetitions; ++j)
                if (std::abs (n.startBeat - (added.startBeat + static_cast<float> (j) * L)) < 0.01f)
                    return true;
            return false;
        };
        if (! model.noteStore.indexInStep() || ! model.linkStore.linkIdsUnique())
        {
            // Shared ids (loaded data): the store's erase by id could take a
            // note of the same id that stays.
            auto& notes = model.noteStore.notesForEdit();
            std::set<int> removed;
            for (const auto& n : notes)
                if (occupiesRepeat (n))
                    removed.insert (n.id);
            // The test depends only on copied values and the partner set, so it gives the same
            // answers here as in the collecting pass above, although remove_if moves notes about.
            notes.erase (std::remove_if (notes.begin(), notes.end(), occupiesRepeat), notes.end());
            if (! removed.empty())
            {
                // Their links would otherwise name notes that no longer exist;
                // the others keep their order.
                model.linkStore.eraseLinksOfNotes (removed, model.noteLinkGeneration);
            }
            // The notes were removed straight from the list, past the store's own calls, so the
            // index still holds the old positions.
            model.noteStore.rebuildNoteIdIndex();
        }
        else
        {
            // The notes in the repeats' places, through the starts near each
            // place (a margin past the test's own, which then picks them).
            std::set<int> removed;
            std::vector<std::size_t> removedAt;
            std::vector<int32_t> near;
            const auto notes = model.noteStore.notes();
            for (int j = 1; j <= repetitions; ++j)
            {
                const float place = added.startBeat + static_cast<float> (j) * L;
                // The relative part allows for float spacing, which grows with the beat: at place
                // 100 the margin is 0.0201, at 100000 it is 0.12. Too wide a search only costs
                // time, as occupiesRepeat decides.
                const float margin = 0.02f + 1.0e-6f * std::abs (place);
                model.storedNoteStarts.idsIn (place - margin, place + margin, near);
                for (const auto id : near)
                {
                    const auto at = model.noteStore.positionOf (id);
                    // The insert into the set doubles as a check for repeats: a note found near
                    // two places must enter removedAt once, or its position would be erased twice.
                    if (at < notes.size() && notes[at].id == id && occupiesRepeat (notes[at]) && removed.insert (id).second)
                        removedAt.push_back (at);
                }
            }
            // Positions were gathered place by place and can be in any order; erasePositions is
            // given them ascending, as in the other loop edits.
            std::sort (removedAt.begin(), removedAt.end());
            if (! removed.empty())
            {
                model.linkStore.eraseLinksOfNotes (removed, model.noteLinkGeneration);
                model.noteStore.erasePositions (removedAt);
            }
            // Reported by id, because the erasing above may have shifted the note's position.
            keptLoopNotes.toldJoined (loopId, noteId);
        }
    }
    setLoopRepetitions (loopId, repetitions);
}

// Frees a note from its loop. A repeat or octave copy leaves alone and the rest of the loop stays.
// A source takes its repeats and octave copies with it: they become free notes where they stand,
// and the loop drops the source's id. Nothing is regenerated.
void NotesAndLinks::detachNoteFromLoop (int noteId)
{
    ScopedNoteLock held (model.noteStore.lock());
    catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
    auto* note = model.noteStore.findNoteForEdit (noteId);
    if (note == nullptr || note->loopId < 0)
        return;
    if (note->loopIteration > 0 || note->loopVerticalOctave != 0)
    {
        ed::untagLoopNote (*note);
    }
    else if (! model.noteStore.indexInStep())
    {
        // Read before any untagging, since untagging takes the note out of the loop and this id is
        // still needed to find its repeats and the loop.
        const int loopId = note->loopId;
        for (auto& n : model.noteStore.notesForEdit())
            if (n.loopId == loopId && n.sourceNoteId == noteId)
                ed::untagLoopNote (n);
        ed::untagLoopNote (*model.noteStore.findNoteForEdit (noteId)); // the whole-list write may have moved it
        if (auto* loop = findLoopById (loopId))
            loop->sourceNoteIds.erase (noteId);
    }
    else
    {
        // The loop's notes alone: the source and its repeats leave it.
        const int loopId = note->loopId;
        std::vector<std::size_t> leaving;
        // The ids of the notes that remain, which become the loop's new kept list at the end.
        std::vector<int32_t> staying;
        {
            const auto& notes = model.noteStore.notes();
            for (const auto at : keptLoopNotes.positionsOf (model.noteStore, loopId))
            {
                if (notes[at].sourceNoteId == noteId || notes[at].id == noteId)
                    leaving.push_back (at);
                else
                    staying.push_back (notes[at].id);
            }
        }
        // Untagging neither adds nor erases notes, so the positions collected above still hold.
        for (const auto at : leaving)
            ed::untagLoopNote (model.noteStore.noteForEdit (at));
        if (auto* loop = findLoopById (loopId))
            loop->sourceNoteIds.erase (noteId);
        markNoteLinkDataChanged (true);
        keptLoopNotes.told (loopId, std::move (staying));
        return;
    }
    markNoteLinkDataChanged (true);
}

// Writes a source's values into its existing repeats without making or removing any. Does nothing
// for a note that is unknown, in no loop or not a source.
void NotesAndLinks::propagateSourceNoteChange (int noteId)
{
    ScopedNoteLock held (model.noteStore.lock());
    catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
    const auto* source = model.noteStore.findNoteById (noteId);
    if (source == nullptr || ! ed::isLoopSourceOf (*source, source->loopId) || source->loopId < 0)
        return;
    const auto* loop = findLoopById (source->loopId);
    if (loop == nullptr)
        return;
    const float L = loop->endBeat - loop->startBeat;
    // A copy, because asking the store for notes to write may move the list under the source
    // pointer.
    const auto s = *source;
    // Start and pitch are shifted by the repeat's own place in the loop. With a 4-beat loop and a
    // source at 1.5 on key 60, a copy in iteration 2, one octave down, gets start 9.5 and key 48.
    // The other values are taken over unchanged.
    const auto follow = [&] (Sonvale::Note& n) {
        n.startBeat = static_cast<float> (n.loopIteration) * L + s.startBeat;
        n.midiNote = s.midiNote + 12 * n.loopVerticalOctave;
        n.velocity = s.velocity;
        n.lengthBeats = s.lengthBeats;
        n.trackId = s.trackId;
        n.centsOffset = s.centsOffset;
        n.muted = s.muted;
    };
    // Matches iterations after the first; an octave copy within iteration 0 is left as it is here.
    const auto repeats = [&] (const Sonvale::Note& n) {
        return n.loopId == s.loopId && n.sourceNoteId == noteId && n.loopIteration > 0;
    };
    if (! model.noteStore.indexInStep())
    {
        for (auto& n : model.noteStore.notesForEdit())
            if (repeats (n))
                follow (n);
        markNoteLinkDataChanged (true);
        return;
    }
    // The loop's notes alone; no note joins or leaves a loop.
    std::vector<std::size_t> following;
    {
        const auto& notes = model.noteStore.notes();
        for (const auto at : keptLoopNotes.positionsOf (model.noteStore, s.loopId))
            if (repeats (notes[at]))
                following.push_back (at);
    }
    for (const auto at : following)
        follow (model.noteStore.noteForEdit (at));
    markNoteLinkDataChanged (true);
}

// Moves the loop's ends in time, lets notes leave and join accordingly, and regenerates. A span
// that is empty, reversed or not finite leaves the loop untouched.
void NotesAndLinks::resizeNoteLoop (int loopId, float startBeat, float endBeat)
{
    if (! (endBeat > startBeat) || ! std::isfinite (startBeat) || ! std::isfinite (endBeat))
        return;
    int repetitions = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
        auto* loop = findLoopById (loopId);
        if (loop == nullptr)
            return;
        loop->startBeat = startBeat;
        loop->endBeat = endBeat;
        repetitions = loop->repetitions;
        // The window is half open, so a note on the boundary belongs to one of two adjoining
        // spans: with bounds 0 and 4, a start of 0 stays and a start of 4 leaves. The new bounds
        // are already in the loop, as the joining test reads them there.
        refreshLoopMembership (model.noteStore, model.storedNoteStarts, keptLoopNotes, *loop, [&] (const Sonvale::Note& n) {
            return n.startBeat >= startBeat && n.startBeat < endBeat;
        });
    }
    setLoopRepetitions (loopId, repetitions);
}

void NotesAndLinks::resizeNoteLoopVertical (int loopId, float topPitch, float bottomPitch)
{
    int repetitions = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
        auto* loop = findLoopById (loopId);
        if (loop == nullptr)
            return;
        loop->yTop = topPitch;
        loop->yBottom = bottomPitch;
        repetitions = loop->repetitions;
        // Unlike the beats, both pitch limits count as inside: with 60 and 72, keys 60 and 72 stay
        // and 73 leaves.
        refreshLoopMembership (model.noteStore, model.storedNoteStarts, keptLoopNotes, *loop, [&] (const Sonvale::Note& n) {
            const auto pitch = static_cast<float> (n.midiNote);
            return pitch >= bottomPitch && pitch <= topPitch;
        });
    }
    setLoopRepetitions (loopId, repetitions);
}

// Stores the clamped numbers of octave layers and regenerates. No note is written here, so the
// kept ids are left for setLoopRepetitions to catch up.
void NotesAndLinks::setLoopVerticalReps (int loopId, int layersUp, int layersDown)
{
    int repetitions = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* loop = findLoopById (loopId);
        if (loop == nullptr)
            return;
        loop->verticalRepUp = ed::clampLoopLayers (layersUp);
        loop->verticalRepDown = ed::clampLoopLayers (layersDown);
        repetitions = loop->repetitions;
    }
    setLoopRepetitions (loopId, repetitions);
}

void NotesAndLinks::setLoopCrossfade (int loopId, float beats)
{
    int repetitions = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* loop = findLoopById (loopId);
        if (loop == nullptr)
            return;
        // Zero, negative, infinite and NaN lengths all become 0. The regeneration that follows
        // applies the value to the sources as well as to the new repeats.
        loop->crossfadeBeats = beats > 0.0f && std::isfinite (beats) ? beats : 0.0f;
        repetitions = loop->repetitions;
    }
    setLoopRepetitions (loopId, repetitions);
}

// Ends the loop but keeps its notes: sources and repeats alike turn into free notes, and their
// links stay. deleteNoteLoop is the variant that erases the repeats.
void NotesAndLinks::dissolveNoteLoop (int loopId)
{
    ScopedNoteLock held (model.noteStore.lock());
    catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
    // Decided once, so that the untagging and the final report to the kept ids take the same path.
    const bool byIndex = model.noteStore.indexInStep();
    if (byIndex)
        for (const auto at : keptLoopNotes.positionsOf (model.noteStore, loopId))
            ed::untagLoopNote (model.noteStore.noteForEdit (at));
    else
        for (auto& n : model.noteStore.notesForEdit())
            if (n.loopId == loopId)
                ed::untagLoopNote (n);
    model.noteLoops.erase (std::remove_if (model.noteLoops.begin(), model.noteLoops.end(), [&] (const Sonvale::NoteLoop& l) { return l.id == loopId; }),
                     model.noteLoops.end());
    markNoteLinkDataChanged (true);
    if (byIndex)
        keptLoopNotes.told (loopId, {});
}

// The step the other loop edits end in. Clamps and stores the count, erases the loop's present
// repeats with their links, and makes new ones from the sources. Repeats therefore get new ids on
// each call, even when the count is unchanged, and ids of repeats held across it no longer apply.
void NotesAndLinks::setLoopRepetitions (int loopId, int repetitions)
{
    ScopedNoteLock held (model.noteStore.lock());
    catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
    auto* loop = findLoopById (loopId);
    if (loop == nullptr)
        return;
    loop->repetitions = ed::clampLoopRepetitions (repetitions);
    const auto newNoteId = [this] { return model.noteStore.allocateNoteId(); };
    const auto newLinkId = [this] { return model.linkStore.allocateLinkId(); };
    if (! model.noteStore.indexInStep() || ! model.linkStore.linkIdsUnique())
    {
        // Shared ids (loaded data): only a rebuild knows which note or link each names.
        ed::regenerateLoopRepeats (model.noteStore.notesForEdit(), model.linkStore.mutableLinks(), *loop, newNoteId, newLinkId);
        // Both lists were changed behind their stores' backs, so both indexes are made again
        // before anything looks up an id.
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
        markNoteLinkDataChanged (true);
        return;
    }

    // Through the stores' own erase and append calls, so their indexes and
    // change records follow the loop's notes and links alone.
    ed::clampLoopCounts (*loop);
    std::set<int32_t> removed;
    std::vector<std::size_t> removedAt;
    std::vector<Sonvale::Note> sources;
    // Erasing the repeats shifts the notes behind them, so each kept position is lowered by the
    // repeats already passed. With loop notes at 3, 5 and 8, where 5 is a repeat, the kept ones
    // end up at 3 and 7. This relies on the positions coming in ascending order.
    std::vector<std::size_t> keptInLoop; // positions once the repeats are gone
    std::vector<int32_t> inLoop;         // ids of the loop's notes once regenerated
    {
        const int loopId = loop->id;
        std::size_t gone = 0;
        const auto& notes = model.noteStore.notes();
        for (const auto at : keptLoopNotes.positionsOf (model.noteStore, loopId))
        {
            const auto& n = notes[at];
            if (ed::isLoopRepeatOf (n, loopId))
            {
                removed.insert (n.id);
                removedAt.push_back (at);
                ++gone;
                continue;
            }
            keptInLoop.push_back (at - gone);
            inLoop.push_back (n.id);
            // Sources are copied, as the erasing below moves the notes. A loop note that is
            // neither repeat nor source stays in the loop without being repeated.
            if (ed::isLoopSourceOf (n, loopId))
                sources.push_back (n);
        }
    }
    if (! removed.empty())
    {
        // Links go together with the notes they name, so none is left pointing at an erased
        // repeat.
        model.linkStore.eraseLinksOfNotes (removed, model.noteLinkGeneration);
        model.noteStore.erasePositions (removedAt);
    }

    std::set<int32_t> sourceIds;
    for (const auto& s : sources)
        sourceIds.insert (s.id);
    std::vector<std::size_t> intraAt;
    // A link counts when both its ends are sources. Searching through the slave side alone finds
    // each such link once.
    for (const auto id : sourceIds)
        for (const auto at : model.linkStore.linksWithSlave (id))
            if (sourceIds.count (model.linkStore.links()[at].masterNoteId) != 0)
                intraAt.push_back (at);
    // Back into link order, so the copies are made in the order of the originals rather than by
    // source id.
    std::sort (intraAt.begin(), intraAt.end());
    // Copies, because appending the new links further down can move the stored ones.
    std::vector<Sonvale::HarmonicLink> intraLinks;
    intraLinks.reserve (intraAt.size());
    for (const auto at : intraAt)
        intraLinks.push_back (model.linkStore.links()[at]);

    // Works on the copied sources and links, and takes the ids for the new notes and links from
    // the stores' own counters.
    auto made = ed::makeLoopRepeats (sources, intraLinks, *loop, newNoteId, newLinkId);
    for (const auto at : keptInLoop)
    {
        auto faded = model.noteStore.notes()[at];
        // The fade is tried on a copy and written back only when loopCrossfade returns true, so
        // the other notes are not marked as edited.
        if (ed::loopCrossfade (faded, *loop))
            model.noteStore.noteForEdit (at) = faded;
    }
    for (auto& n : made.notes)
    {
        ed::loopCrossfade (n, *loop);
        // The id is read before the note is moved into the store on the next line.
        inLoop.push_back (n.id);
        model.noteStore.appendIndexed (std::move (n));
    }
    for (const auto& l : made.links)
        model.linkStore.appendLink (l);
    markNoteLinkDataChanged (true);
    // Hands over the full membership, kept notes and new repeats together, so the next edit need
    // not search the list for them.
    keptLoopNotes.told (loop->id, std::move (inLoop));
}

// Rebuilds the repeats with the count the loop already has; an unknown id does nothing.
void NotesAndLinks::regenerateLoopRepetitions (int loopId)
{
    if (const auto* loop = findLoopById (loopId))
        setLoopRepetitions (loopId, loop->repetitions);
}

// Erases the loop and its repeats along with their links. The loop's other notes stay behind as
// free notes, unlike dissolveNoteLoop, which keeps the repeats too.
void NotesAndLinks::deleteNoteLoop (int loopId)
{
    ScopedNoteLock held (model.noteStore.lock());
    catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
    const bool byStores = model.noteStore.indexInStep() && model.linkStore.linkIdsUnique();
    if (! byStores)
    {
        // Shared ids (loaded data): only a rebuild knows which note or link each names.
        auto& notes = model.noteStore.notesForEdit();
        ed::removeLoopRepeats (notes, model.linkStore.mutableLinks(), loopId);
        for (auto& n : notes)
            if (n.loopId == loopId)
                ed::untagLoopNote (n);
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }
    else
    {
        // The loop's notes alone, through the stores' erase calls.
        std::set<int32_t> removed;
        std::vector<std::size_t> removedAt;
        // Ids rather than positions, since erasing the repeats shifts the notes that stay.
        std::vector<int32_t> untagged;
        {
            const auto& notes = model.noteStore.notes();
            for (const auto at : keptLoopNotes.positionsOf (model.noteStore, loopId))
            {
                const auto& n = notes[at];
                if (ed::isLoopRepeatOf (n, loopId))
                {
                    removed.insert (n.id);
                    removedAt.push_back (at);
                }
                else
                    untagged.push_back (n.id);
            }
        }
        if (! removed.empty())
        {
            model.linkStore.eraseLinksOfNotes (removed, model.noteLinkGeneration);
            model.noteStore.erasePositions (removedAt);
        }
        for (const auto id : untagged)
            if (auto* n = model.noteStore.findNoteForEdit (id))
                ed::untagLoopNote (*n);
    }
    model.noteLoops.erase (std::remove_if (model.noteLoops.begin(), model.noteLoops.end(), [&] (const Sonvale::NoteLoop& l) { return l.id == loopId; }),
                     model.noteLoops.end());
    markNoteLinkDataChanged (true);
    if (byStores)
        keptLoopNotes.told (loopId, {});
}

// Turns links between notes of neighbouring iterations into patterns on the loop, expressed
// through the source notes, and regenerates so that the patterns apply along the whole loop. The
// old patterns are discarded first: what counts is the links present now.
void NotesAndLinks::replicateCrossIterationLinks (int loopId)
{
    int repetitions = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        catchUp (model.noteStore, model.storedNoteStarts, keptLoopNotes);
        auto* loop = findLoopById (loopId);
        if (loop == nullptr)
            return;
        loop->crossLinks.clear();
        // A repeat or octave copy stands for the source it was made from, and a source for itself,
        // so the pattern outlives the copies that regeneration replaces.
        const auto sourceOf = [] (const Sonvale::Note& n) {
            return n.loopIteration > 0 || n.loopVerticalOctave != 0 ? n.sourceNoteId : n.id;
        };
        const auto& links = model.linkStore.links();
        const auto consider = [&] (const Sonvale::HarmonicLink& l) {
            const auto* s = model.noteStore.findNoteById (l.slaveNoteId);
            const auto* m = model.noteStore.findNoteById (l.masterNoteId);
            if (s == nullptr || m == nullptr || s->loopId != loopId || m->loopId != loopId)
                return;
            // Only steps of exactly one iteration count. A slave in iteration 2 with its master in
            // iteration 1 gives 1; links within one iteration, or across two or more, are passed
            // over.
            const int diff = s->loopIteration - m->loopIteration;
            if (diff != 1 && diff != -1)
                return;
            Sonvale::NoteLoop::CrossIterationLinkPattern p;
            const bool slaveIsLater = diff == 1;
            p.prevNoteId = slaveIsLater ? sourceOf (*m) : sourceOf (*s);
            p.nextNoteId = slaveIsLater ? sourceOf (*s) : sourceOf (*m);
            // Regeneration makes the later copy the slave: a link made the
            // other way round is kept as its reciprocal.
            p.slaveH = slaveIsLater ? l.slaveHarmonic : l.masterHarmonic;
            p.masterH = slaveIsLater ? l.masterHarmonic : l.slaveHarmonic;
            // The octave changes sign with the swap: a slave in the earlier iteration with ratio
            // 3/2 and octave 1 is stored as 2/3 and octave -1.
            p.octave = slaveIsLater ? l.octaveTranspose : -l.octaveTranspose;
            // One pattern per pair of sources, and the first link in order wins. The same link
            // found between iterations 0 and 1 and again between 1 and 2 is stored once.
            const bool known = std::any_of (loop->crossLinks.begin(), loop->crossLinks.end(), [&] (const auto& c) {
                return c.prevNoteId == p.prevNoteId && c.nextNoteId == p.nextNoteId;
            });
            if (known)
                return;
            loop->crossLinks.push_back (p);
            appendDebugLog ("[CROSS-ITER PATTERN] stored: prev=" + juce::String (p.prevNoteId) + " next="
                            + juce::String (p.nextNoteId) + " ratio=" + juce::String (p.slaveH) + "/" + juce::String (p.masterH));
        };
        if (model.noteStore.indexInStep() && model.linkStore.linkIdsUnique())
        {
            // With unique ids each link with both ends in the loop is found
            // once through its slave: the loop's links alone, in link order.
            std::vector<std::size_t> inLoop;
            const auto& notes = model.noteStore.notes();
            for (const auto position : keptLoopNotes.positionsOf (model.noteStore, loopId))
                for (const auto at : model.linkStore.linksWithSlave (notes[position].id))
                    inLoop.push_back (at);
            std::sort (inLoop.begin(), inLoop.end());
            for (const auto at : inLoop)
                consider (links[at]);
        }
        else
            for (const auto& l : links)
                consider (l);
        // Read under the lock for the call after it, which erases the repeats' links and builds
        // them anew.
        repetitions = loop->repetitions;
        appendDebugLog ("[CROSS-ITER] patterns=" + juce::String ((int) loop->crossLinks.size()) + " reps="
                        + juce::String (repetitions));
    }
    setLoopRepetitions (loopId, repetitions);
}

// Searches the patterns' ratios again after their sources' keys have changed. The repeats keep
// their old links until the loop is regenerated.
void NotesAndLinks::updateCrossIterationPatternRatios (int loopId)
{
    const auto settings = getRatioSearchSettings();
    ScopedNoteLock held (model.noteStore.lock());
    auto* loop = findLoopById (loopId);
    if (loop == nullptr)
        return;
    for (auto& p : loop->crossLinks)
    {
        const auto* prev = model.noteStore.findNoteById (p.prevNoteId);
        const auto* next = model.noteStore.findNoteById (p.nextNoteId);
        // A pattern whose source has gone keeps the ratio it had.
        if (prev == nullptr || next == nullptr)
            continue;
        // The earlier note gives the reference frequency and the later one the key to reach, in
        // line with the later copy being the slave. Both come from the plain keys, 69 giving 440
        // Hz, so cents offsets play no part.
        const auto r = Sonvale::harmony::searchRatioForKey (settings, equalTempered (prev->midiNote), next->midiNote);
        p.slaveH = r.slaveHarmonic;
        p.masterH = r.masterHarmonic;
        p.octave = r.octaveTranspose;
    }
    markNoteLinkDataChanged (true); // the patterns are saved with the project
}

// Searches the ratio again for each link between this note and another source of the same loop.
// Links to free notes, repeats or other loops keep theirs. The change is marked only if a link was
// rewritten.
void NotesAndLinks::recalculateIntraLoopLinkRatios (int noteId)
{
    const auto settings = getRatioSearchSettings();
    ScopedNoteLock held (model.noteStore.lock());
    const auto* note = model.noteStore.findNoteById (noteId);
    if (note == nullptr || note->loopId < 0)
        return;
    const int loopId = note->loopId;
    bool changed = false;
    for (auto& l : model.linkStore.mutableLinks())
    {
        if (l.slaveNoteId != noteId && l.masterNoteId != noteId)
            continue;
        const auto* s = model.noteStore.findNoteById (l.slaveNoteId);
        const auto* m = model.noteStore.findNoteById (l.masterNoteId);
        if (s == nullptr || m == nullptr || ! ed::isLoopSourceOf (*s, loopId) || ! ed::isLoopSourceOf (*m, loopId))
            continue;
        const auto r = Sonvale::harmony::searchRatioForKey (settings, equalTempered (m->midiNote), s->midiNote);
        l.slaveHarmonic = r.slaveHarmonic;
        l.masterHarmonic = r.masterHarmonic;
        l.octaveTranspose = r.octaveTranspose;
        changed = true;
    }
    if (changed)
        markNoteLinkDataChanged (true);
}

AreaPtr<NotesAndLinks> ProcessorFacets::makeNotesAndLinks (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& hooks)
{
    return AreaPtr<NotesAndLinks> (new NotesAndLinks (notes, hooks));
}

void dropArea (NotesAndLinks* area) noexcept { delete area; }

// A copy gives its pitch, start, velocity, length, track, cents and mute
// to its source; then the loops' ratios and repetitions follow.
void NotesAndLinks::syncLoopCopiesOfEditedNotes (const std::set<int>& editedIds)
{
    // A set, so that a loop with several edited notes is regenerated once, after all of them have
    // been handled.
    std::set<int> loops;
    // Ids come in ascending order, and each round ends by writing the source's values to its later
    // repeats. When several of those repeats of one source were edited together, the lowest id
    // therefore decides.
    for (const int id : editedIds)
    {
        int sourceId = -1;
        {
            // Held for this block alone, since the two calls after it take the lock themselves.
            ScopedNoteLock held (model.noteStore.lock());
            const auto* note = model.noteStore.findNoteById (id);
            if (note == nullptr || note->loopId < 0)
                continue;
            if (note->loopIteration == 0 && note->loopVerticalOctave == 0)
                sourceId = id;
            else if (note->loopIteration < 0 && note->loopVerticalOctave == 0)
                continue;
            else
            {
                // Copied before the source is asked for, as findNoteForEdit may move the list and
                // leave note dangling.
                const Sonvale::Note copy = *note;
                const auto* loop = findLoopById (copy.loopId);
                auto* source = model.noteStore.findNoteForEdit (copy.sourceNoteId);
                if (source == nullptr || loop == nullptr)
                    continue;
                // The reverse of the shift in propagateSourceNoteChange: in a 4-beat loop, a copy
                // in iteration 2, one octave up, at 9.5 on key 72 puts its source at 1.5 on key
                // 60.
                source->midiNote = copy.midiNote - 12 * copy.loopVerticalOctave;
                source->startBeat = copy.startBeat - (float) copy.loopIteration * (loop->endBeat - loop->startBeat);
                source->velocity = copy.velocity;
                source->lengthBeats = copy.lengthBeats;
                source->trackId = copy.trackId;
                source->centsOffset = copy.centsOffset;
                source->muted = copy.muted;
                sourceId = source->id;
                loops.insert (copy.loopId);
                // The pointer may be stale by now, and the loop's id is already noted; null makes
                // the shared step below pass over it.
                note = nullptr;
            }
            if (note != nullptr)
                loops.insert (note->loopId);
        }
        // The links between sources get their new ratios before the loops are regenerated, because
        // the repeats' links are made from them.
        recalculateIntraLoopLinkRatios (sourceId);
        propagateSourceNoteChange (sourceId);
    }
    for (const int loopId : loops)
    {
        if (findLoopById (loopId) == nullptr)
            continue;
        // Comes before the regeneration, which makes the links between iterations from these
        // patterns.
        updateCrossIterationPatternRatios (loopId);
        // The loop may have moved in memory while its ratios were updated.
        if (const auto* loop = findLoopById (loopId))
            setLoopRepetitions (loopId, loop->repetitions);
    }
}
