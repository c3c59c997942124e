#include "SessionCommandFixture.h"

#include "processor/UndoSteps.h"

std::size_t commandstest::SessionCommandFixture::undoSteps() const
{
    return processor->getUndoSteps().getUndoHistories().undoStack().size();
}
