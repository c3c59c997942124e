#include "ServedSession.h"

#include "processor/UndoSteps.h"
#include "state/UndoSnapshot.h"

std::size_t commandstest::ServedSession::undoSteps() const
{
    return processor->getUndoSteps().getUndoHistories().undoStack().size();
}

std::size_t commandstest::ServedSession::redoSteps() const
{
    return processor->getUndoSteps().getUndoHistories().redoStack().size();
}
