#pragma once

// The project's track records, reached without parsing the project notes'
// stores: the hosting files read and write a track's plug-in fields only.

#include "model/Track.h"

#include <vector>

namespace Sonvale::editing
{
struct ProjectNotes;

std::vector<Sonvale::Track>& projectTracks (ProjectNotes& notes) noexcept;
const std::vector<Sonvale::Track>& projectTracks (const ProjectNotes& notes) noexcept;
} // namespace Sonvale::editing
