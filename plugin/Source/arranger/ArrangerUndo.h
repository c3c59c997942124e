#pragma once

// The timeline views' edits and their undo steps, defined in one file so that an edit of the
// processor's undo area recompiles that file rather than every view source.
// Message thread.

#include "processor/NoteEdit.h"

#include <juce_core/juce_core.h>

class ProcessorFacets;

class ArrangerUndo
{
public:
    explicit ArrangerUndo (ProcessorFacets& p) noexcept : processor (p) {}

    // The edit begun in the notes area: its one undo step taken now, kept
    // when the edit commits (or goes).
    [[nodiscard]] NoteEdit beginEdit (const juce::String& label);

private:
    ProcessorFacets& processor;
};
