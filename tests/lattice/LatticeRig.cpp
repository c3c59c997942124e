#include "LatticeRig.h"

#include "processor/UndoSteps.h"
#include "state/UndoSnapshot.h"

size_t latticetest::LatticeRig::undoDepth() const { return p.getUndoSteps().getUndoHistories().undoStack().size(); }
