#include "BatchTransformRig.h"

#include "processor/UndoSteps.h"
#include "state/UndoSnapshot.h"

std::size_t batchtest::BatchTransforms::undoSteps() const
{
    return processor->getUndoSteps().getUndoHistories().undoStack().size();
}
