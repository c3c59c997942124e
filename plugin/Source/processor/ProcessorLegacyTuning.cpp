// Legacy multi-instance tuning of hosted instruments: a track with the legacy
// flag plays its in-process instrument on copies, each bent as a whole to
// the detune of the notes it sounds. The copies are made from the loaded
// instrument and its state, go with it (unload, a new load, track removal,
// a new project), take the editor's edits when it closes, and sit in a slot
// the audio thread only try-locks: while the message thread swaps them the
// track is silent on this route for that block. This file is the audio
// thread's half; the copies are made in ProcessorLegacyTuningCopies.cpp.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/PluginHosting.h"

#include "playback/RenderAutomation.h"
#include "playback/output/LegacyInstances.h"
#include "processor/ProcessorTunedOutput.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"
#include "hosting/LegacyTuningManager.h"

#include <algorithm>

namespace
{
bool validPosition (int position) noexcept { return position >= 0 && position < ProcessorLimits::maxTracks; }
bool validCopy (int instance) noexcept { return instance >= 0 && instance < LegacyTuningManager::maxInstances; }
} // namespace

bool PluginHosting::legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset,
                                     bool withBendRange, int& instance) noexcept
{
    instance = -1;
    auto& generator = owner.getRenderContext().getMidiGenerator();
    auto* streams = validPosition (trackIndex) ? generator.getLegacyInstanceMidi (trackIndex) : nullptr;
    if (streams == nullptr)
        return false;
    const juce::SpinLock::ScopedTryLockType held (legacyTuningLocks[(size_t) trackIndex]);
    if (! held.isLocked())
        return true; // the copies are being replaced: dropped on this route
    auto* copies = legacyTuningManagers[(size_t) trackIndex].get();
    if (copies == nullptr || ! copies->isLoaded())
        return false;
    const auto allocation = copies->allocateInstance (cents, sampleOffset);
    if (validCopy (allocation.instance))
        zibro::output::writeLegacyNoteStart ((*streams)[(size_t) allocation.instance], allocation, cents, key, velocity,
                                             sampleOffset, withBendRange);
    instance = validCopy (allocation.instance) ? allocation.instance : -1;
    return true;
}

void PluginHosting::legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept
{
    auto& generator = owner.getRenderContext().getMidiGenerator();
    auto* streams = validPosition (trackIndex) ? generator.getLegacyInstanceMidi (trackIndex) : nullptr;
    if (streams == nullptr || ! validCopy (instance))
        return;
    auto& stream = (*streams)[(size_t) instance];
    const int at = std::max (0, sampleOffset);
    stream.addEvent (juce::MidiMessage::noteOff (1, std::clamp (key, 0, 127)), at);
    // The wheel bends the whole copy: it is centred only once the copy's
    // last note ended, so a note still sounding there keeps its pitch.
    bool lastNote = true;
    const juce::SpinLock::ScopedTryLockType held (legacyTuningLocks[(size_t) trackIndex]);
    if (held.isLocked())
        if (auto* copies = legacyTuningManagers[(size_t) trackIndex].get())
        {
            copies->noteEnded (instance);
            lastNote = copies->getAllocator().noteCountOf (instance) == 0;
        }
    if (lastNote)
        stream.addEvent (juce::MidiMessage::pitchWheel (1, 8192), at);
}

void PluginHosting::legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept
{
    auto& generator = owner.getRenderContext().getMidiGenerator();
    auto* streams = validPosition (trackIndex) ? generator.getLegacyInstanceMidi (trackIndex) : nullptr;
    if (streams == nullptr || ! validCopy (instance))
        return;
    (*streams)[(size_t) instance].addEvent (
        juce::MidiMessage::pitchWheel (1, zibro::output::legacyPitchWheelValue (cents)), std::max (0, sampleOffset));
}

void PluginHosting::legacyAllNotesOff (int trackIndex) noexcept
{
    auto& generator = owner.getRenderContext().getMidiGenerator();
    auto* streams = validPosition (trackIndex) ? generator.getLegacyInstanceMidi (trackIndex) : nullptr;
    if (streams == nullptr)
        return;
    for (auto& stream : *streams)
        stream.addEvent (juce::MidiMessage::allNotesOff (1), 0);
}

bool PluginHosting::renderLegacyInstrumentCopies (int trackIndex, float* left, float* right,
                                                  std::array<juce::MidiBuffer, 8>& streams, int numSamples) noexcept
{
    if (! validPosition (trackIndex))
        return false;
    const juce::SpinLock::ScopedTryLockType held (legacyTuningLocks[(size_t) trackIndex]);
    if (! held.isLocked())
    {
        for (auto& stream : streams)
            stream.clear();
        return true; // silent for the block while the copies change
    }
    auto* copies = legacyTuningManagers[(size_t) trackIndex].get();
    if (copies == nullptr || ! copies->isLoaded())
        return false;
    if (hostedInstrumentNonFinite[(size_t) trackIndex].load())
    {
        // Muted after a non-finite block, until the slot restarts.
        for (auto& stream : streams)
            stream.clear();
        return true;
    }
    // Every copy follows the track's instrument lanes: a note may sound on any of them.
    const auto render = owner.getRenderCopies().getRenderTracks();
    const auto blockBeat = (float) owner.getRenderContext().getMidiGenerator().getBlockBeat();
    if ((std::size_t) trackIndex < render.size())
        for (int c = 0; c < LegacyTuningManager::maxInstances; ++c)
            if (auto* copy = copies->getInstance (c); copy != nullptr && copies->isAlive (c))
                AutomationEval::applyHostedInstrumentAutomation (*copy, render[(std::size_t) trackIndex].id, blockBeat,
                                                                 owner.getRenderCopies().getRenderAutomation(), owner.getRenderContext());
    copies->processBlock (left, right, streams, numSamples);
    return true;
}

bool ProcessorOutputHost::legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset,
                                           bool withBendRange, int& instance) noexcept
{
    return processor.getPluginHosting().legacyNoteStart (trackIndex, cents, key, velocity, sampleOffset, withBendRange, instance);
}

void ProcessorOutputHost::legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept
{
    processor.getPluginHosting().legacyNoteEnd (trackIndex, instance, key, sampleOffset);
}

void ProcessorOutputHost::legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept
{
    processor.getPluginHosting().legacyRetune (trackIndex, instance, cents, sampleOffset);
}

void ProcessorOutputHost::legacyAllNotesOff (int trackIndex) noexcept { processor.getPluginHosting().legacyAllNotesOff (trackIndex); }
