/*
 * Adds MIDI clips straight to the processor's notes and tracks through a shared helper, with no
 * command involved, and reads the undo depth the same way.
 */
#include "SessionCommandFixture.h"

#include "processor/UndoSteps.h"
#include "support/EditingFixtures.h"

#include <utility>

std::size_t commandstest::SessionCommandFixture::undoSteps() const
{
    return processor->getUndoSteps().undoDepth();
}

std::vector<int> commandstest::SessionCommandFixture::clip (int clipId, float start, float length, int loopCount,
                                                           float loopLength, std::vector<int> keys)
{
    std::vector<int> ids;
    // There must be at least one track, since front() on an empty vector is undefined.
    editingtest::addMidiClip (notes(), tracks().front(), clipId, start, length, loopCount, loopLength, keys, &ids);
    return ids;
}

void commandstest::SessionCommandFixture::clipOn (Sonvale::Track& track, int clipId, float start, float length,
                                                  int loopCount, float loopLength, std::vector<int> keys,
                                                  std::vector<int>* ids)
{
    // keys is this call's own copy, so moving it leaves the caller's vector alone.
    editingtest::addMidiClip (notes(), track, clipId, start, length, loopCount, loopLength, std::move (keys), ids);
}
