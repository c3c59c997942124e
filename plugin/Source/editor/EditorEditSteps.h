#pragma once

// What the editor's wiring asks of the processor around an edit: the edit
// with its undo step and the dirty mark after. Defined in one file so that an edit
// of the undo or dirty-mark areas recompiles that file rather than every
// editor source. Message thread.

#include "processor/NoteEdit.h"

#include <juce_core/juce_core.h>

class ProcessorFacets;

class EditorEditSteps
{
public:
    explicit EditorEditSteps (ProcessorFacets& p) noexcept : processor (p) {}

    // The edit begun in the notes area: its one undo step taken now, kept
    // when the edit commits (or goes).
    [[nodiscard]] NoteEdit beginEdit (const juce::String& label);
    // Around a batch whose one step was taken before it.
    void suspendUndoCapture() noexcept;
    void resumeUndoCapture() noexcept;
    // After an edit of tracks or automation.
    void markStateDirty();

private:
    ProcessorFacets& processor;
};
