#include "commands/CommandEditSteps.h"

#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"

std::uint64_t CommandEditSteps::saveUndoState (const juce::String& label)
{
    return processor.getUndoSteps().saveUndoState (label);
}

std::uint64_t CommandEditSteps::saveUndoStateSerialized()
{
    return processor.getUndoSteps().saveUndoStateSerialized();
}

void CommandEditSteps::markStateDirty() { processor.getDirtyMarks().markStateDirty(); }
