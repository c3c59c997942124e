#pragma once

// What the lane panels ask of the processor when they edit: the undo step
// before and the dirty mark after. Defined in one file so that an edit of
// the undo or dirty-mark areas recompiles that file rather than every lane
// source. Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>

class ProcessorFacets;

class LaneEditSteps
{
public:
    explicit LaneEditSteps (ProcessorFacets& p) noexcept : processor (p) {}

    // One undo step before an edit; its serial (0 while capture is suspended).
    std::uint64_t saveUndoState (const juce::String& label = {});
    // After an edit of tracks or automation.
    void markStateDirty();
    // After an edit of one track's own settings.
    void markTrackStateDirty (int trackId);

private:
    ProcessorFacets& processor;
};
