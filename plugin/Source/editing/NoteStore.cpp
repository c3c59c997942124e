#include "editing/NoteStore.h"

#include <algorithm>

#include <cmath>

#include "model/TimelineProjection.h"

namespace Sonvale::editing
{

Note* NoteStore::findNoteById (int id) noexcept
{
    const auto p = positionOf (id);
    return p == SIZE_MAX ? nullptr : &storedNotes[p];
}

const Note* NoteStore::findNoteById (int id) const noexcept
{
    return const_cast<NoteStore*> (this)->findNoteById (id);
}

std::size_t NoteStore::positionOf (int id) const noexcept
{
    const auto it = noteIdToIndex.find (id);
    if (it == noteIdToIndex.end())
        return SIZE_MAX;
    const auto p = keys.positionOf (it->second);
    return p < storedNotes.size() ? p : SIZE_MAX;
}

void NoteStore::appendIndexed (Note note)
{
    keys.follow (storedNotes.size()); // an edit left without its rebuild
    storedNotes.push_back (std::move (note));
    noteIdToIndex[storedNotes.back().id] = keys.append();
}

void NoteStore::rebuildNoteIdIndex()
{
    keys.renumber (storedNotes.size());
    noteIdToIndex.clear();
    noteIdToIndex.reserve (storedNotes.size());
    for (std::size_t i = 0; i < storedNotes.size(); ++i)
        noteIdToIndex[storedNotes[i].id] = i;
    generation.fetch_add (1);
}

std::size_t NoteStore::erasePositions (const std::vector<std::size_t>& ascending)
{
    if (! ascending.empty())
    {
        const bool sharedIds = ! idsUnique();
        std::vector<std::int32_t> orphaned;
        for (const auto p : ascending)
            if (const auto it = noteIdToIndex.find (storedNotes[p].id); it != noteIdToIndex.end() && it->second == keys.keyAt (p))
            {
                orphaned.push_back (storedNotes[p].id);
                noteIdToIndex.erase (storedNotes[p].id);
            }
        eraseAscendingPositions (storedNotes, ascending);
        keys.erase (ascending);
        // A shared id whose indexed note went names the last note left with it, as a rebuild gives.
        if (sharedIds && ! orphaned.empty())
            for (std::size_t i = 0; i < storedNotes.size(); ++i)
                if (std::find (orphaned.begin(), orphaned.end(), storedNotes[i].id) != orphaned.end())
                    noteIdToIndex[storedNotes[i].id] = keys.keyAt (i);
    }
    generation.fetch_add (1);
    return ascending.size();
}

std::size_t NoteStore::eraseNotesWhere (const std::function<bool (const Note&)>& pick)
{
    keys.follow (storedNotes.size());
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < storedNotes.size(); ++i)
        if (pick (storedNotes[i]))
            picked.push_back (i);
    return erasePositions (picked);
}

std::size_t NoteStore::eraseNotesWithId (int id)
{
    keys.follow (storedNotes.size());
    const auto p = positionOf (id);
    if (! idsUnique() || p == SIZE_MAX || storedNotes[p].id != id)
        return eraseNotesWhere ([id] (const Note& n) { return n.id == id; });
    return erasePositions ({ p });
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
