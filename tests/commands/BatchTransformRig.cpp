/*
 * Reads the depth of the undo history, which tests compare before and after a command.
 */
#include "BatchTransformRig.h"

#include "processor/UndoSteps.h"

std::size_t batchtest::BatchTransforms::undoSteps() const
{
    return processor->getUndoSteps().undoDepth();
}
