#include "editor/EditorEditSteps.h"

#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"

std::uint64_t EditorEditSteps::saveUndoState (const juce::String& label)
{
    return processor.getUndoSteps().saveUndoState (label);
}

void EditorEditSteps::suspendUndoCapture() noexcept { processor.getUndoSteps().suspendUndoCapture(); }
void EditorEditSteps::resumeUndoCapture() noexcept { processor.getUndoSteps().resumeUndoCapture(); }
void EditorEditSteps::markStateDirty() { processor.getDirtyMarks().markStateDirty(); }
