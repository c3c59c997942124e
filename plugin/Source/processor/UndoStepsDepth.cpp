// The undo history's depth, apart from the undo files so that its readers
// need only UndoSteps.h.

#include "processor/UndoSteps.h"

#include "state/UndoHistory.h"

std::size_t UndoSteps::undoDepth() const noexcept { return undoHistory.undoCount(); }

std::size_t UndoSteps::redoDepth() const noexcept { return undoHistory.redoCount(); }
