#pragma once

// What the editor's wiring asks of the processor around an edit: the undo
// step before and the dirty mark after. Defined in one file so that an edit
// of the undo or dirty-mark areas recompiles that file rather than every
// editor source. Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>

class ProcessorFacets;

class EditorEditSteps
{
public:
    explicit EditorEditSteps (ProcessorFacets& p) noexcept : processor (p) {}

    // One undo step before an edit; its serial (0 while capture is suspended).
    std::uint64_t saveUndoState (const juce::String& label = {});
    // Around a batch whose one step was taken before it.
    void suspendUndoCapture() noexcept;
    void resumeUndoCapture() noexcept;
    // After an edit of tracks or automation.
    void markStateDirty();

private:
    ProcessorFacets& processor;
};
