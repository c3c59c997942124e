#include "lanes/LaneEditSteps.h"

#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"

std::uint64_t LaneEditSteps::saveUndoState (const juce::String& label)
{
    return processor.getUndoSteps().saveUndoState (label);
}

void LaneEditSteps::markStateDirty() { processor.getDirtyMarks().markStateDirty(); }
void LaneEditSteps::markTrackStateDirty (int trackId) { processor.getDirtyMarks().markTrackStateDirty (trackId); }
