/*
 * Each helper takes the processor, asks it for one facet and forwards a single call. No state is
 * kept here, so a result shows the processor as it is at the moment of the call.
 */
#include "LanesRig.h"

#include "processor/ProjectSession.h"
#include "processor/UndoSteps.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalCurveStores.h"

std::size_t lanestest::undoDepth (ProcessorFacets& p) { return p.getUndoSteps().undoDepth(); }

void lanestest::undo (ProcessorFacets& p) { p.getUndoSteps().undo(); }

bool lanestest::projectModified (ProcessorFacets& p) { return p.getProjectSession().isProjectModified(); }

void lanestest::setProjectModified (ProcessorFacets& p, bool modified) { p.getProjectSession().setProjectModified (modified); }

void lanestest::clearProjectModified (ProcessorFacets& p) { p.getProjectSession().clearProjectModified(); }

bool lanestest::autosavePending (ProcessorFacets& p) { return p.getProjectSession().isAutosavePending(); }

void lanestest::flushAutosaveIfPending (ProcessorFacets& p) { p.getProjectSession().flushAutosaveIfPending(); }

void lanestest::setEmptyExpressionPhrases (ProcessorFacets& p, int count)
{
    // The count must be zero or more: the cast would turn a negative one into a huge vector size.
    // Each phrase is default-constructed, which is what makes it empty.
    p.getVocalTracks().getExpressionCurveStore().setPhrases (
        std::vector<ExpressionCurves::ExpressionCurveStore::PhraseCurves> ((std::size_t) count));
}

std::size_t lanestest::expressionPhraseCount (ProcessorFacets& p)
{
    return p.getVocalTracks().getExpressionCurveStore().copyPhrases().size();
}
