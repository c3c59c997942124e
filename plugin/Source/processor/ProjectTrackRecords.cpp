/*
 * Hands out the project's own track vector by reference, so edits need no write-back.
 */
#include "processor/ProjectTrackRecords.h"

#include "editing/ProjectNotes.h"

namespace Sonvale::editing
{
std::vector<Sonvale::Track>& projectTracks (ProjectNotes& notes) noexcept
{
    return notes.tracks;
}

// Chosen for const notes, so the records stay read-only.
const std::vector<Sonvale::Track>& projectTracks (const ProjectNotes& notes) noexcept
{
    return notes.tracks;
}
} // namespace Sonvale::editing
