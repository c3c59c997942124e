#pragma once

// What the command families ask of the processor around an edit: the undo
// step before and the dirty mark after. Defined in one file so that an edit
// of the undo or dirty-mark areas recompiles that file rather than every
// family. Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>

class ProcessorFacets;

class CommandEditSteps
{
public:
    explicit CommandEditSteps (ProcessorFacets& p) noexcept : processor (p) {}

    // One undo step before an edit; its serial (0 while capture is suspended).
    std::uint64_t saveUndoState (const juce::String& label = {});
    // A step restored from the serialized session (effect chains, hosted plug-ins).
    std::uint64_t saveUndoStateSerialized();
    // After an edit of tracks or automation.
    void markStateDirty();

private:
    ProcessorFacets& processor;
};
