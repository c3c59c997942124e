#include "pianoroll/PianoRollUndo.h"

#include "processor/ProcessorFacets.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

std::uint64_t PianoRollUndo::saveUndoState (const juce::String& label)
{
    return processor.getUndoSteps().saveUndoState (label);
}

bool PianoRollUndo::discardUndoStep (std::uint64_t serial) { return processor.getUndoSteps().discardUndoStep (serial); }

TransformStateSnapshot PianoRollUndo::captureTransformState() const
{
    return processor.getUndoSteps().captureTransformState();
}

void PianoRollUndo::restoreTransformState (const TransformStateSnapshot& snapshot)
{
    processor.getUndoSteps().restoreTransformState (snapshot);
}

void PianoRollUndo::undo() { processor.getUndoSteps().undo(); }
void PianoRollUndo::redo() { processor.getUndoSteps().redo(); }

std::size_t PianoRollUndo::undoStackSize() const
{
    return processor.getUndoSteps().getUndoHistories().undoStack().size();
}
