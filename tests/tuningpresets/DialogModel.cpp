// The dialog tests' model captures and comparison, compiled once.

#include "DialogModel.h"

#include "model/TimelineInputs.h"
#include "processor/ProcessorFacets.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"

namespace dialogtest
{
ModelState modelOf (ProcessorFacets& p)
{
    // The snapshot is captured once and held as const behind a shared pointer. Copies of a
    // ModelState share it, and later edits to the processor do not change it.
    return ModelState (std::make_shared<const TransformStateSnapshot> (p.getUndoSteps().captureTransformState()));
}

::testing::AssertionResult sameModel (const ModelState& ma, const ModelState& mb)
{
    const auto& a = ma.get();
    const auto& b = mb.get();
    // Sizes are compared first because the loops below index b with a's range.
    if (a.notes.size() != b.notes.size() || a.links.size() != b.links.size() || a.noteLoops.size() != b.noteLoops.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < a.notes.size(); ++i)
        if (! Sonvale::sameNote (a.notes[i], b.notes[i]))
            return ::testing::AssertionFailure() << "note " << i;
    for (size_t i = 0; i < a.links.size(); ++i)
    {
        const auto &x = a.links[i], &y = b.links[i];
        if (x.id != y.id || x.slaveNoteId != y.slaveNoteId || x.masterNoteId != y.masterNoteId
            || x.slaveHarmonic != y.slaveHarmonic || x.masterHarmonic != y.masterHarmonic
            || x.octaveTranspose != y.octaveTranspose)
            return ::testing::AssertionFailure() << "link " << i;
    }
    // Equal notes are not enough: a restore that left the counters advanced would give later notes
    // and links different ids.
    if (a.nextNoteId != b.nextNoteId || a.nextLinkId != b.nextLinkId || a.nextLoopId != b.nextLoopId)
        return ::testing::AssertionFailure() << "counters";
    return ::testing::AssertionSuccess();
}

// Fills a snapshot the caller already owns, such as the dialog's member, instead of returning a
// new one.
void captureSnapshotInto (TransformStateSnapshot& snapshot, ProcessorFacets& p) { snapshot = p.getUndoSteps().captureTransformState(); }

std::size_t undoDepthOf (ProcessorFacets& p) { return p.getUndoSteps().undoDepth(); }

void undoOnce (ProcessorFacets& p) { p.getUndoSteps().undo(); }
} // namespace dialogtest
