#include "playback/preview/PreviewQueues.h"

#include <algorithm>

namespace Sonvale::preview
{
// A list that must grow is grown outside the lock and swapped in.
void PreviewQueues::queueNoteOffs (const PreviewGeneratedNote* offs, size_t count)
{
    if (count == 0)
        return;
    std::vector<PreviewGeneratedNote> bigger;
    for (;;)
    {
        size_t needed = 0;
        {
            const juce::SpinLock::ScopedLockType held (noteOffLock);
            if (noteOffs.size() + count <= noteOffs.capacity())
            {
                noteOffs.insert (noteOffs.end(), offs, offs + count);
                return;
            }
            needed = noteOffs.size() + count;
            if (bigger.capacity() >= needed)
            {
                bigger.assign (noteOffs.begin(), noteOffs.end());
                bigger.insert (bigger.end(), offs, offs + count);
                noteOffs.swap (bigger);
                break;
            }
        }
        bigger.reserve (std::max<size_t> (needed * 2, 64));
    }
    // `bigger` now holds the old list and is freed here, outside the lock.
}

void PreviewQueues::reserve (size_t transportNoteRoom, size_t activeRoom)
{
    {
        // The room is made outside the spin lock the audio thread takes.
        std::vector<PreviewGeneratedNote> room;
        room.reserve (transportNoteRoom);
        const juce::SpinLock::ScopedLockType held (noteOffLock);
        if (transportNotes.capacity() < transportNoteRoom && transportNotes.size() <= room.capacity())
        {
            room.assign (transportNotes.begin(), transportNotes.end());
            transportNotes.swap (room);
        }
    } // the old list is freed here, after the lock
    const juce::ScopedLock held (requestLock);
    if (active.capacity() < activeRoom)
        active.reserve (activeRoom);
}

void PreviewQueues::swapGhostNotes (std::vector<GhostNote>& notes) noexcept
{
    {
        const juce::SpinLock::ScopedLockType held (ghostNoteLock);
        ghostNotes.swap (notes);
    }
    ghostsChanged.store (true);
}

std::vector<GhostNote> PreviewQueues::copyGhostNotes() const
{
    // The copy's room is made outside the lock the audio thread takes.
    std::vector<GhostNote> copy;
    for (;;)
    {
        size_t needed = 0;
        {
            const juce::SpinLock::ScopedLockType held (ghostNoteLock);
            if (ghostNotes.size() <= copy.capacity())
            {
                copy.assign (ghostNotes.begin(), ghostNotes.end());
                return copy;
            }
            needed = ghostNotes.size();
        }
        copy.reserve (needed);
    }
}
} // namespace Sonvale::preview
