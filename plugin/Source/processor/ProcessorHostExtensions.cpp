// The processor's answers to the VST3 tuning-mode and tuning queue queries
// and the ZODA undo hooks, the diagnostics of the note snapshot, and the
// tuned output's reads of what the processor itself keeps. Until the undo
// history exists, host undo stays unsupported.

#include "processor/SonvaleProcessor.h"
#include "model/Track.h"
#include "processor/UndoSteps.h"
#include "processor/ProcessorTunedOutput.h"
#include "processor/RenderCopies.h"
#include "processor/TunedOutput.h"
#include "playback/output/OutputModes.h"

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

// Any wrapper thread: the tuning queue the note emitters fill.
bool SonvaleProcessor::hasPendingTunings() const { return getTunedOutput().tuningQueue.hasPending(); }
double SonvaleProcessor::getTuningForNote (int note) const { return getTunedOutput().tuningQueue.tuningForNote (note); }
double SonvaleProcessor::getTuningForNote (int note, int channel) const { return getTunedOutput().tuningQueue.tuningForNote (note, channel); }
void SonvaleProcessor::clearPendingTunings() { getTunedOutput().tuningQueue.clear(); }

std::vector<ContinuousTuningEvent> SonvaleProcessor::getAndClearContinuousTunings()
{
    const auto taken = getTunedOutput().tuningQueue.takeContinuous();
    std::vector<ContinuousTuningEvent> result;
    result.reserve (taken.size());
    for (const auto& t : taken)
        result.push_back ({ t.key, t.channel, t.semitones, t.sampleOffset });
    return result;
}

// The tuned output's reads of what the processor itself keeps.
int TunedOutput::getPitchBendRange() const noexcept
{
    const auto* range = SonvaleProcessor::of (owner).pitchBendRangeValue;
    return static_cast<int> (range != nullptr ? range->load (std::memory_order_relaxed) : 48.0f);
}

bool TunedOutput::getUseMPE() const noexcept
{
    return zibro::output::isMpeOutputActive (owner.getRenderCopies().getRenderTracks(),
                                             SonvaleProcessor::of (owner).getTuningOutputMode(), owner.isZodaInstance());
}

// Only while this instance publishes as MTS-ESP master; a busy publisher drops the update.
void ProcessorOutputHost::publishMtsNoteTuning (int key, int channel0, double hz) noexcept
{
    SonvaleProcessor::of (processor).publishMTSESPNoteTuning (key, channel0, hz);
}
