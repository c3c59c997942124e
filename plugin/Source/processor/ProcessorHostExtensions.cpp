// The processor's answers to the VST3 tuning-mode queries and the ZODA undo
// hooks, and the diagnostics of the note snapshot (the tuning queue queries
// are in ProcessorTuningOutput.cpp). Until the undo history exists, host undo
// stays unsupported.

#include "processor/SonvaleProcessor.h"
#include "model/Track.h"
#include "processor/UndoSteps.h"

// Any thread: the raw "tuningOutputMode" value, truncated.
int SonvaleProcessor::getTuningOutputMode() const
{
    if (auto* mode = parameters.getRawParameterValue ("tuningOutputMode"))
        return (int) mode->load();
    return 3;
}

// The wrapper's audio thread or the message thread (the track list holds
// still for both): the first track on that 0-based channel decides; its own mode
// (clamped) unless it follows the processor's (-1).
int SonvaleProcessor::getTuningOutputModeForChannel (int channel) const
{
    for (const auto& t : tracks)
        if (t.midiChannel - 1 == channel)
            return t.tuningOutputMode == -1 ? getTuningOutputMode() : juce::jlimit (0, 6, (int) t.tuningOutputMode);
    return getTuningOutputMode();
}

// Message thread. A host must not take over undo while it would drive nothing.
bool SonvaleProcessor::canUseHostUndo() const { return isZodaInstance() && hostUndoSupported; }
// No wrapper reports host undo support yet, so there is no host to tell.
void SonvaleProcessor::notifyHostUndoStepCreated (std::string) { (void) canUseHostUndo(); }

// A host-driven step: the history does not announce it back as a new step.
void SonvaleProcessor::onHostUndoRequest()
{
    hostUndoInProgress = true;
    getUndoSteps().undoInternal();
    hostUndoInProgress = false;
}

void SonvaleProcessor::onHostRedoRequest()
{
    hostUndoInProgress = true;
    getUndoSteps().redoInternal();
    hostUndoInProgress = false;
}
