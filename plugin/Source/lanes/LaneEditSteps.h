#pragma once

// What the lane panels ask of the processor when they edit: the edit
// with its undo step and the dirty mark after. Defined in one file so that an edit of
// the undo or dirty-mark areas recompiles that file rather than every lane
// source. Message thread.

#include "processor/NoteEdit.h"

#include <juce_core/juce_core.h>

class ProcessorFacets;

class LaneEditSteps
{
public:
    explicit LaneEditSteps (ProcessorFacets& p) noexcept : processor (p) {}

    // The edit begun in the notes area: its one undo step taken now, kept
    // when the edit commits (or goes).
    [[nodiscard]] NoteEdit beginEdit (const juce::String& label);
    // After an edit of tracks or automation.
    void markStateDirty();
    // After an edit of one track's own settings.
    void markTrackStateDirty (int trackId);

private:
    ProcessorFacets& processor;
};
