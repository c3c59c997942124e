#include "state/UndoHistory.h"

void UndoHistories::clear()
{
    undo.clear();
    redo.clear();
}
