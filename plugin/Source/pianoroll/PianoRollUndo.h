#pragma once

// The roll's undo steps: what its gestures, commands and transforms ask of
// the processor's undo area, defined in one file so that an edit of the
// area's header recompiles that file rather than every roll source.
// Message thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

class ProcessorFacets;
struct TransformStateSnapshot;

class PianoRollUndo
{
public:
    explicit PianoRollUndo (ProcessorFacets& p) noexcept : processor (p) {}

    // One undo step before an edit; its serial (0 while capture is suspended).
    std::uint64_t saveUndoState (const juce::String& label = {});
    // A cancelled gesture's step, by its serial.
    bool discardUndoStep (std::uint64_t serial);
    TransformStateSnapshot captureTransformState() const;
    void restoreTransformState (const TransformStateSnapshot& snapshot);
    void undo();
    void redo();
    std::size_t undoStackSize() const;

private:
    ProcessorFacets& processor;
};
