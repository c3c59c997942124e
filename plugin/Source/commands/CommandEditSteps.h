#pragma once

// What the command families ask of the processor around an edit: the edit
// (with its undo step) and the dirty mark after. Defined in one file so that an edit
// of the undo or dirty-mark areas recompiles that file rather than every
// family. Message thread.

#include "processor/NoteEdit.h"

#include <juce_core/juce_core.h>

class ProcessorFacets;

class CommandEditSteps
{
public:
    explicit CommandEditSteps (ProcessorFacets& p) noexcept : processor (p) {}

    // The edit a command makes, begun in the notes area: its one undo step
    // taken now, kept when the edit commits (or goes).
    [[nodiscard]] NoteEdit beginEdit (const juce::String& label);
    // The same for an edit restored from the serialized session (effect chains, hosted plug-ins).
    [[nodiscard]] NoteEdit beginSessionEdit (const juce::String& label);
    // After an edit of tracks or automation.
    void markStateDirty();

private:
    ProcessorFacets& processor;
};
