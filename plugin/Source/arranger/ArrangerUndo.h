#pragma once

// The timeline views' undo steps, defined in one file so that an edit of the
// processor's undo area recompiles that file rather than every view source.
// Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>

class ProcessorFacets;

class ArrangerUndo
{
public:
    explicit ArrangerUndo (ProcessorFacets& p) noexcept : processor (p) {}

    // One undo step before an edit; its serial (0 while capture is suspended).
    std::uint64_t saveUndoState (const juce::String& label = {});

private:
    ProcessorFacets& processor;
};
