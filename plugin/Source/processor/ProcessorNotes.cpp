// The processor's note store: queries over stored notes, clips and the
// projected timeline, the note lock and the change marks. Message thread.

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinksHooks.h"
#include "harmony/ClipNoteSources.h"
#include "harmony/KeptTreeSolve.h"
#include "editing/ProjectNotes.h"

#include "editing/NoteQueries.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/ClipConversions.h"
#include "model/ClipNote.h"
#include "model/Note.h"

// Marks a change to notes or links in one of two ways. With true, the hook does the whole marking;
// with false, only the generation steps by one and a new render state is asked for, so the
// noteLinkDataChanged hook is not called.
void NoteStoreAccess::markNoteLinkDataChanged (bool scheduleStateUpdate)
{
    if (scheduleStateUpdate)
        hooks.noteLinkDataChanged();
    else
    {
        model.noteLinkGeneration.fetch_add (1);
        hooks.renderStateFollows(); // the render snapshot follows on the message thread
    }
}

// Takes no lock and returns a pointer into the project's own clips, so it must not be kept across
// an edit that adds or removes clips or notes.
Sonvale::ClipNote* NoteStoreAccess::findClipNoteById (int id) noexcept
{
    return Sonvale::editing::findClipNoteById (model.tracks, id);
}

const Sonvale::ClipNote* NoteStoreAccess::findClipNoteById (int id) const noexcept
{
    return Sonvale::editing::findClipNoteById (model.tracks, id);
}

std::shared_ptr<const std::vector<Sonvale::Note>> NoteStoreAccess::getTimelineNotesShared() const
{
    return model.noteStore.getTimelineShared (model.tracks);
}

void NoteStoreAccess::loadTimelineSamples()
{
    // Most projects name no sample at all: finding that out reads the notes
    // written since the last time, where the timeline's projection copies them all.
    bool named = false;
    {
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        named = model.noteStore.anyNamesASample() || model.clipSampleNames.any (model.tracks);
    }
    if (named)
        hooks.loadSamplesNamedBy (*getTimelineNotesShared());
    else
        hooks.loadSamplesNamedBy ({});
}

void NotesAndLinks::keepClipNoteTablesAfterLoad()
{
    // The load has just read every clip note; the first edit after it would
    // read them all again to learn their ids and places. Made here instead,
    // that edit reads no clip note.
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    // The answer for id 0 is dropped: the call is made for the table it builds, at the current
    // generation. clipNoteSources below reads its ids from that index, so this has to come first.
    model.clipNoteIdIndex.mayName (model.tracks, 0, model.noteLinkGeneration.load());
    model.clipNoteLocator.keepTablesFor (model.tracks);
    model.clipSampleNames.any (model.tracks);
    // The partial link solves' clip notes by source, from the ids just read.
    if (partialLinkSolves)
        clipNoteSources.refresh (model.tracks, model.clipNoteIdIndex.rebuildCount(), [this] (std::uint64_t revision, auto& ids, auto& sources) {
            return model.clipNoteIdIndex.readIds (revision, ids, sources);
        });
}

// Copies under the lock, so the result stays usable after a later edit moves or removes the stored
// note; an unknown id gives nullopt.
std::optional<Sonvale::Note> NoteStoreAccess::copyStoredNote (int id) const
{
    const auto held = lockNotes();
    if (const auto* n = findNoteById (id))
        return *n;
    return std::nullopt;
}

std::optional<Sonvale::Note> NoteStoreAccess::findTimelineNoteById (int id) const
{
    return Sonvale::editing::findTimelineNoteById (model.noteStore.notes(), model.tracks, id);
}

// Adds the note and, where it can, keeps the solved link sums valid instead of letting the new
// generation outdate them. Whether they are current is settled before the append; afterwards they
// are restamped only if no link names the note, it has no slot in the kept trees and ids are
// unique. Say the sums stand at generation 40 and the append moves it to 41: an unlinked note
// carries them to 41, a linked one leaves them at 40.
void NotesAndLinks::appendStoredNote (Sonvale::Note note)
{
    // Read now, since the note has been moved from by the time the vocal hook needs its track.
    const int trackId = note.trackId;
    {
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        const auto generation = model.noteLinkGeneration.load();
        const auto keptAt = keptTrees.keptGeneration();
        bool kept = keptTrees.answersAt (generation);
        // Stale only by edits no solve reads: they answer still.
        if (! kept && partialLinkSolves && keptTrees.answersAt (keptAt) && hooks.solvesAsPublished (keptAt, generation))
        {
            keptTrees.restamp (generation);
            kept = true;
        }
        const int id = note.id;
        model.noteStore.appendIndexed (std::move (note));
        // Has to run before the generation is loaded again below, or the restamp would carry the
        // number from before this append.
        markNoteLinkDataChanged (true);
        // A note no link names changes no group's sums.
        if (kept && keptTrees.slotOf (id) == Sonvale::harmony::KeptTreeSolve::none && model.noteStore.idsUnique()
            && model.linkStore.linksWithSlave (id).empty() && model.linkStore.linksWithMaster (id).empty())
            keptTrees.restamp (model.noteLinkGeneration.load());
    }
    // Called after the lock is released, so the hook does not run inside it.
    if (! model.noteStore.suppressVocalNotify)
        hooks.vocalTrackChanged (trackId);
}

std::vector<Sonvale::Note> NoteStoreAccess::getNotesForChannel (int channel) const
{
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    return Sonvale::editing::notesForChannel (model.noteStore.notes(), model.tracks, channel);
}

std::set<int> NoteStoreAccess::getChannelsWithNotes() const
{
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    return Sonvale::editing::channelsWithNotes (model.noteStore.notes(), model.tracks);
}

std::vector<Sonvale::ArrangerTimelineItem> NoteStoreAccess::getArrangerTimelineItems() const
{
    return Sonvale::buildArrangerTimelineItems (model.noteStore.copyNotes(), model.tracks);
}

int NoteStoreAccess::getArrangerContentBeats() const
{
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    return Sonvale::editing::arrangerContentBeats (model.noteStore.notes(), model.tracks);
}

bool NoteStoreAccess::getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const
{
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    return Sonvale::editing::trackFreeformMidiBounds (model.noteStore.notes(), model.tracks, trackId, minStart, maxEnd, count);
}

// Does not lock; a caller that needs the note to hold still takes lockNotes first, as
// copyStoredNote does.
const Sonvale::Note* NoteStoreAccess::findNoteById (int id) const noexcept
{
    return model.noteStore.findNoteById (id);
}

Sonvale::Note* NoteStoreAccess::findNoteForEdit (int id) noexcept
{
    return model.noteStore.findNoteForEdit (id);
}

std::vector<Sonvale::Note> NoteStoreAccess::getNotes() const
{
    return model.noteStore.copyNotes();
}

// A plain flag, not a count: after two calls with true, a single false turns the vocal hook in
// appendStoredNote back on.
void NoteStoreAccess::setSuppressVocalRender (bool suppress) noexcept
{
    model.noteStore.suppressVocalNotify = suppress;
}

bool NoteStoreAccess::isVocalRenderSuppressed() const noexcept
{
    return model.noteStore.suppressVocalNotify;
}

void NoteStoreAccess::rebuildNoteIdIndex()
{
    model.noteStore.rebuildNoteIdIndex();
}

// The lock lasts as long as the returned object, so bind it to a named local; an unnamed result
// would let go at once.
Sonvale::editing::ScopedNoteLock NoteStoreAccess::lockNotes() const
{
    return Sonvale::editing::ScopedNoteLock (model.noteStore.lock());
}

Sonvale::editing::ScopedNoteLock NoteStoreAccess::tryLockNotes() const noexcept
{
    return Sonvale::editing::ScopedNoteLock::tryToHold (model.noteStore.lock());
}

Sonvale::editing::NoteStore& NoteStoreAccess::getNoteStore() noexcept
{
    return model.noteStore;
}

const Sonvale::editing::NoteStore& NoteStoreAccess::getNoteStore() const noexcept
{
    return model.noteStore;
}

Sonvale::harmony::LinkStore& NoteStoreAccess::getLinkStore() noexcept
{
    return model.linkStore;
}

const Sonvale::harmony::LinkStore& NoteStoreAccess::getLinkStore() const noexcept
{
    return model.linkStore;
}

int NoteStoreAccess::getNextLoopId() const noexcept
{
    return model.nextLoopId.load();
}

// These four getters dereference the same notesAndLinks, so the store and frequency views share
// one state, and the area must exist before one of them is called.
NoteStoreAccess& ProcessorFacets::getNoteStoreAccess() noexcept { return *notesAndLinks; }
const NoteStoreAccess& ProcessorFacets::getNoteStoreAccess() const noexcept { return *notesAndLinks; }
NoteFrequencies& ProcessorFacets::getNoteFrequencies() noexcept { return *notesAndLinks; }
const NoteFrequencies& ProcessorFacets::getNoteFrequencies() const noexcept { return *notesAndLinks; }
