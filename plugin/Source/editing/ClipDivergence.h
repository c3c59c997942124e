#pragma once

// Id bookkeeping for clips that come out of a diverged loop pass: every
// resulting clip gets fresh clip note ids, and the links that named the
// source clip's notes (in any pass) are rewritten to the new notes. Pure
// functions on values; the caller holds the note lock.

#include "model/Clip.h"
#include "model/HarmonicLink.h"

#include <map>
#include <vector>

namespace Sonvale::editing
{
struct DivergedClipNoteIdRemap
{
    int clipId = -1;
    std::map<int, int> clipNoteIdMap; // old clip note id -> new id (or the scratch note standing for it)
    std::map<int, int> timelineIdMap; // projected id in a source pass -> projected id in the resulting clip's pass
};

// Gives `result` (covering `passCount` passes of `source` from `firstSourcePass`)
// fresh note ids from `nextNoteId`, maps its notes' source ids, keeps the loop
// patterns whose two notes it holds, and records the id maps.
DivergedClipNoteIdRemap reassignDivergedClipNoteIds (Clip& result, const Clip& source, int firstSourcePass,
                                                     int passCount, int& nextNoteId);

// Replaces every link that names a note of `source` (its clip note ids and
// their copies in every pass) by one copy per remap that can name both ends,
// new ids from `nextLinkId`; a (slave, master) pair is made once. Nothing
// changes without remaps.
void remapLinksForDivergedClipNotes (const Clip& source, const std::vector<DivergedClipNoteIdRemap>& remaps,
                                     std::vector<HarmonicLink>& links, int& nextLinkId);
} // namespace Sonvale::editing
