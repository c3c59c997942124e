/*
 * Forwards a clip request to the editing fixtures, moving the key list along and handing the ids
 * pointer on unchanged.
 */
#include "RollClipCalls.h"

#include "support/EditingFixtures.h"

namespace rolltest
{
void addMidiClip (NotesAndLinks& notes, Sonvale::Track& track, int clipId, float start, float length, int loopCount,
                  float loopLength, std::vector<int> keys, std::vector<int>* ids)
{
    editingtest::addMidiClip (notes, track, clipId, start, length, loopCount, loopLength, std::move (keys), ids);
}
} // namespace rolltest
