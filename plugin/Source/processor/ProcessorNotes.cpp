// The processor's note store: queries over stored notes, clips and the
// projected timeline. Message thread.

#include "processor/SonvaleProcessor.h"

#include "editing/NoteQueries.h"

void SonvaleProcessor::markNoteLinkDataChanged (bool scheduleStateUpdate)
{
    if (scheduleStateUpdate)
        markNoteLinkDataChanged();
    else
    {
        noteLinkGeneration.fetch_add (1);
        renderStateUpdater.triggerAsyncUpdate(); // the render snapshot follows on the message thread
    }
}

Sonvale::ClipNote* SonvaleProcessor::findClipNoteById (int id) noexcept
{
    return Sonvale::editing::findClipNoteById (tracks, id);
}

const Sonvale::ClipNote* SonvaleProcessor::findClipNoteById (int id) const noexcept
{
    return Sonvale::editing::findClipNoteById (tracks, id);
}

std::shared_ptr<const std::vector<Sonvale::Note>> SonvaleProcessor::getTimelineNotesShared() const
{
    return noteStore.getTimelineShared (tracks);
}

void SonvaleProcessor::loadTimelineSamples()
{
    // Most projects name no sample at all: finding that out reads the notes
    // written since the last time, where the timeline's projection copies them all.
    bool named = false;
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        named = noteStore.anyNamesASample() || clipSampleNames.any (tracks);
    }
    if (named)
        sampleOverlayEngine.ensureSamplesLoaded (*getTimelineNotesShared());
    else
        sampleOverlayEngine.ensureSamplesLoaded ({});
}

void SonvaleProcessor::keepClipNoteTablesAfterLoad()
{
    // The load has just read every clip note; the first edit after it would
    // read them all again to learn their ids and places. Made here instead,
    // that edit reads no clip note.
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    clipNoteIdIndex.mayName (tracks, 0, noteLinkGeneration.load());
    clipNoteLocator.keepTablesFor (tracks);
    clipSampleNames.any (tracks);
    // The partial link solves' clip notes by source, from the ids just read.
    if (partialLinkSolves)
        clipNoteSources.refresh (tracks, clipNoteIdIndex.rebuildCount(), [this] (std::uint64_t revision, auto& ids, auto& sources) {
            return clipNoteIdIndex.readIds (revision, ids, sources);
        });
}

std::optional<Sonvale::Note> SonvaleProcessor::findTimelineNoteById (int id) const
{
    return Sonvale::editing::findTimelineNoteById (noteStore.notes(), tracks, id);
}

void SonvaleProcessor::appendStoredNote (Sonvale::Note note)
{
    const int trackId = note.trackId;
    {
        const juce::SpinLock::ScopedLockType held (noteStore.lock());
        noteStore.appendIndexed (std::move (note));
        markNoteLinkDataChanged (true);
    }
    if (! noteStore.suppressVocalNotify)
        notifyVocalTrackChanged (trackId);
}

std::vector<Sonvale::Note> SonvaleProcessor::getNotesForChannel (int channel) const
{
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    return Sonvale::editing::notesForChannel (noteStore.notes(), tracks, channel);
}

std::set<int> SonvaleProcessor::getChannelsWithNotes() const
{
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    return Sonvale::editing::channelsWithNotes (noteStore.notes(), tracks);
}

std::vector<Sonvale::ArrangerTimelineItem> SonvaleProcessor::getArrangerTimelineItems() const
{
    return Sonvale::buildArrangerTimelineItems (noteStore.copyNotes(), tracks);
}

int SonvaleProcessor::getArrangerContentBeats() const
{
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    return Sonvale::editing::arrangerContentBeats (noteStore.notes(), tracks);
}

bool SonvaleProcessor::getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const
{
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    return Sonvale::editing::trackFreeformMidiBounds (noteStore.notes(), tracks, trackId, minStart, maxEnd, count);
}
