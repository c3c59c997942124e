/*
 * Reads the current undo depth from the processor's undo steps.
 */
#include "LatticeRig.h"

#include "processor/UndoSteps.h"

size_t latticetest::LatticeRig::undoDepth() const { return p.getUndoSteps().undoDepth(); }
