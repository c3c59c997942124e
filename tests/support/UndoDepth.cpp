#include "support/UndoDepth.h"

#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

namespace zibrotest
{
std::size_t undoDepth (const ProcessorFacets& p)
{
    return p.getUndoSteps().getUndoHistories().undoStack().size();
}
} // namespace zibrotest
