/*
 * Reads the depth afresh from the processor's undo steps, storing nothing here.
 */
#include "support/UndoDepth.h"

#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

namespace zibrotest
{
std::size_t undoDepth (const ProcessorFacets& p)
{
    return p.getUndoSteps().undoDepth();
}
} // namespace zibrotest
