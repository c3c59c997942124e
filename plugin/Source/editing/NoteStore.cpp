#include "editing/NoteStore.h"

#include <cmath>

#include "model/TimelineProjection.h"

namespace Sonvale::editing
{

Note* NoteStore::findNoteById (int id) noexcept
{
    const auto it = noteIdToIndex.find (id);
    if (it == noteIdToIndex.end() || it->second >= storedNotes.size())
        return nullptr;
    return &storedNotes[it->second];
}

const Note* NoteStore::findNoteById (int id) const noexcept
{
    return const_cast<NoteStore*> (this)->findNoteById (id);
}

void NoteStore::appendIndexed (Note note)
{
    storedNotes.push_back (std::move (note));
    noteIdToIndex[storedNotes.back().id] = storedNotes.size() - 1;
}

void NoteStore::rebuildNoteIdIndex()
{
    noteIdToIndex.clear();
    noteIdToIndex.reserve (storedNotes.size());
    for (std::size_t i = 0; i < storedNotes.size(); ++i)
        noteIdToIndex[storedNotes[i].id] = i;
    generation.fetch_add (1);
}

std::vector<Note> NoteStore::copyNotes() const
{
    const juce::SpinLock::ScopedLockType held (noteLock);
    return storedNotes;
}

std::shared_ptr<const std::vector<Note>> NoteStore::getTimelineShared (const std::vector<Track>& tracks) const
{
    const juce::SpinLock::ScopedLockType held (noteLock);
    // Read before building: an advance during the build makes the next call build again.
    const auto g = generation.load();
    if (timelineCache == nullptr || timelineCacheGeneration != g)
    {
        timelineCache = std::make_shared<const std::vector<Note>> (buildTimelineNotesWithClips (storedNotes, tracks));
        timelineCacheGeneration = g;
    }
    return timelineCache;
}

} // namespace Sonvale::editing
