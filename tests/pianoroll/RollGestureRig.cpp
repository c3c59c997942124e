#include "RollGestureRig.h"

#include "processor/UndoSteps.h"

size_t rolltest::undoCount (ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoStack().size(); }
