#include "arranger/ArrangerUndo.h"

#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

std::uint64_t ArrangerUndo::saveUndoState (const juce::String& label)
{
    return processor.getUndoSteps().saveUndoState (label);
}

