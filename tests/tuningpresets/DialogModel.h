#pragma once

// The notes, links, loops and id counters the tuning dialogs' undo snapshot
// holds, captured from the processor and compared as a whole. The bodies are
// compiled once (DialogModel.cpp): a dialog test copies no snapshot itself.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

class ProcessorFacets;
struct TransformStateSnapshot;

namespace dialogtest
{
class ModelState
{
public:
    explicit ModelState (std::shared_ptr<const TransformStateSnapshot> s) : state (std::move (s)) {}
    const TransformStateSnapshot& get() const { return *state; }

private:
    std::shared_ptr<const TransformStateSnapshot> state;
};

ModelState modelOf (ProcessorFacets& p);
// Notes and links field by field, loops, and the id counters.
::testing::AssertionResult sameModel (const ModelState& a, const ModelState& b);
// The dialog's opening snapshot, as the piano roll takes it.
void captureSnapshotInto (TransformStateSnapshot& snapshot, ProcessorFacets& p);
std::size_t undoDepthOf (ProcessorFacets& p);
void undoOnce (ProcessorFacets& p);
} // namespace dialogtest
