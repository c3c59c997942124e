#include "pianoroll/PianoRollUndo.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

NoteEdit PianoRollUndo::beginEdit (const juce::String& label, NoteEdit::Cancelling cancelling)
{
    return processor.getNotesAndLinks().beginEdit (label, cancelling);
}

NoteEdit PianoRollUndo::beginPreviewEdit()
{
    // The preview writes as an edit continuing the step before it: that step
    // is left as it stands, and the next preview's restore undoes the writes.
    return processor.getNotesAndLinks().continueLastStep();
}

TransformStateSnapshot PianoRollUndo::captureTransformState() const
{
    return processor.getUndoSteps().captureTransformState();
}

void PianoRollUndo::returnToSnapshot (const TransformStateSnapshot& snapshot)
{
    processor.getNotesAndLinks().returnToSnapshot (snapshot);
}

void PianoRollUndo::undo() { processor.getUndoSteps().undo(); }
void PianoRollUndo::redo() { processor.getUndoSteps().redo(); }

std::size_t PianoRollUndo::undoStackSize() const
{
    return processor.getUndoSteps().getUndoHistories().undoStack().size();
}
