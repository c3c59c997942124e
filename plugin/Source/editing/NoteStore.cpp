#include "editing/NoteStore.h"

#include <algorithm>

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

std::size_t NoteStore::eraseNotesWhere (const std::function<bool (const Note&)>& pick)
{
    constexpr auto gone = SIZE_MAX;
    const bool sharedIds = ! idsUnique();
    std::vector<std::size_t> newPosition (storedNotes.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < storedNotes.size(); ++i)
    {
        if (pick (storedNotes[i]))
        {
            newPosition[i] = gone;
            continue;
        }
        if (kept != i)
            storedNotes[kept] = std::move (storedNotes[i]);
        newPosition[i] = kept++;
    }
    const auto erased = storedNotes.size() - kept;
    if (erased != 0)
    {
        storedNotes.erase (storedNotes.begin() + static_cast<std::ptrdiff_t> (kept), storedNotes.end());
        std::vector<std::int32_t> orphaned;
        for (auto it = noteIdToIndex.begin(); it != noteIdToIndex.end();)
        {
            if (it->second < newPosition.size() && newPosition[it->second] != gone)
            {
                it->second = newPosition[it->second];
                ++it;
            }
            else
            {
                orphaned.push_back (it->first);
                it = noteIdToIndex.erase (it);
            }
        }
        // A shared id whose indexed note went names the last note left with it, as a rebuild gives.
        if (sharedIds && ! orphaned.empty())
            for (std::size_t i = 0; i < storedNotes.size(); ++i)
                if (std::find (orphaned.begin(), orphaned.end(), storedNotes[i].id) != orphaned.end())
                    noteIdToIndex[storedNotes[i].id] = i;
    }
    generation.fetch_add (1);
    return erased;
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
