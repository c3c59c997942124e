// The processor's note store: queries over stored notes, clips and the
// projected timeline. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/NotesAndLinks.h"
#include "processor/VocalTracks.h"

#include "editing/NoteQueries.h"

void NotesAndLinks::markNoteLinkDataChanged (bool scheduleStateUpdate)
{
    if (scheduleStateUpdate)
        owner.markNoteLinkDataChanged();
    else
    {
        owner.noteLinkGeneration.fetch_add (1);
        owner.renderStateUpdater.triggerAsyncUpdate(); // the render snapshot follows on the message thread
    }
}

Sonvale::ClipNote* NotesAndLinks::findClipNoteById (int id) noexcept
{
    return Sonvale::editing::findClipNoteById (owner.tracks, id);
}

const Sonvale::ClipNote* NotesAndLinks::findClipNoteById (int id) const noexcept
{
    return Sonvale::editing::findClipNoteById (owner.tracks, id);
}

std::shared_ptr<const std::vector<Sonvale::Note>> NotesAndLinks::getTimelineNotesShared() const
{
    return owner.noteStore.getTimelineShared (owner.tracks);
}

void NotesAndLinks::loadTimelineSamples()
{
    // Most projects name no sample at all: finding that out reads the notes
    // written since the last time, where the timeline's projection copies them all.
    bool named = false;
    {
        const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
        named = owner.noteStore.anyNamesASample() || owner.clipSampleNames.any (owner.tracks);
    }
    if (named)
        owner.sampleOverlayEngine.ensureSamplesLoaded (*getTimelineNotesShared());
    else
        owner.sampleOverlayEngine.ensureSamplesLoaded ({});
}

void NotesAndLinks::keepClipNoteTablesAfterLoad()
{
    // The load has just read every clip note; the first edit after it would
    // read them all again to learn their ids and places. Made here instead,
    // that edit reads no clip note.
    const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
    owner.clipNoteIdIndex.mayName (owner.tracks, 0, owner.noteLinkGeneration.load());
    owner.clipNoteLocator.keepTablesFor (owner.tracks);
    owner.clipSampleNames.any (owner.tracks);
    // The partial link solves' clip notes by source, from the ids just read.
    if (partialLinkSolves)
        clipNoteSources.refresh (owner.tracks, owner.clipNoteIdIndex.rebuildCount(), [this] (std::uint64_t revision, auto& ids, auto& sources) {
            return owner.clipNoteIdIndex.readIds (revision, ids, sources);
        });
}

std::optional<Sonvale::Note> NotesAndLinks::findTimelineNoteById (int id) const
{
    return Sonvale::editing::findTimelineNoteById (owner.noteStore.notes(), owner.tracks, id);
}

void NotesAndLinks::appendStoredNote (Sonvale::Note note)
{
    const int trackId = note.trackId;
    {
        const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
        owner.noteStore.appendIndexed (std::move (note));
        markNoteLinkDataChanged (true);
    }
    if (! owner.noteStore.suppressVocalNotify)
        owner.getVocalTracks().notifyVocalTrackChanged (trackId);
}

std::vector<Sonvale::Note> NotesAndLinks::getNotesForChannel (int channel) const
{
    const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
    return Sonvale::editing::notesForChannel (owner.noteStore.notes(), owner.tracks, channel);
}

std::set<int> NotesAndLinks::getChannelsWithNotes() const
{
    const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
    return Sonvale::editing::channelsWithNotes (owner.noteStore.notes(), owner.tracks);
}

std::vector<Sonvale::ArrangerTimelineItem> NotesAndLinks::getArrangerTimelineItems() const
{
    return Sonvale::buildArrangerTimelineItems (owner.noteStore.copyNotes(), owner.tracks);
}

int NotesAndLinks::getArrangerContentBeats() const
{
    const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
    return Sonvale::editing::arrangerContentBeats (owner.noteStore.notes(), owner.tracks);
}

bool NotesAndLinks::getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const
{
    const juce::SpinLock::ScopedLockType held (owner.noteStore.lock());
    return Sonvale::editing::trackFreeformMidiBounds (owner.noteStore.notes(), owner.tracks, trackId, minStart, maxEnd, count);
}

const Sonvale::Note* NotesAndLinks::findNoteById (int id) const noexcept
{
    return owner.noteStore.findNoteById (id);
}

Sonvale::Note* NotesAndLinks::findNoteForEdit (int id) noexcept
{
    return owner.noteStore.findNoteForEdit (id);
}

std::vector<Sonvale::Note> NotesAndLinks::getNotes() const
{
    return owner.noteStore.copyNotes();
}

void NotesAndLinks::rebuildNoteIdIndex()
{
    owner.noteStore.rebuildNoteIdIndex();
}

Sonvale::editing::ScopedNoteLock NotesAndLinks::lockNotes() const
{
    return Sonvale::editing::ScopedNoteLock (owner.noteStore.lock());
}

Sonvale::editing::ScopedNoteLock NotesAndLinks::tryLockNotes() const noexcept
{
    return Sonvale::editing::ScopedNoteLock::tryToHold (owner.noteStore.lock());
}

Sonvale::editing::NoteStore& NotesAndLinks::getNoteStore() noexcept
{
    return owner.noteStore;
}

const Sonvale::editing::NoteStore& NotesAndLinks::getNoteStore() const noexcept
{
    return owner.noteStore;
}

Sonvale::harmony::LinkStore& NotesAndLinks::getLinkStore() noexcept
{
    return owner.linkStore;
}

const Sonvale::harmony::LinkStore& NotesAndLinks::getLinkStore() const noexcept
{
    return owner.linkStore;
}

int NotesAndLinks::getNextLoopId() const noexcept
{
    return owner.nextLoopId.load();
}
