// Tuning shared between instances and with MTS-ESP: the processor's thin side
// of harmony/mts/SharedTuning.

#include "processor/SonvaleProcessor.h"

#include "log/DebugLog.h"

bool SonvaleProcessor::setPublishMTSESPMaster (bool enable, bool reinitializeStaleIPC)
{
    const auto outcome = mts::switchMasterPublisher (mtsMaster, publishMTSESPMaster, enable, reinitializeStaleIPC);
    if (outcome.flagChanged)
        markStateDirty();
    appendDebugLog (juce::String (outcome.logLine));
    return outcome.result;
}

void SonvaleProcessor::publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept
{
    if (publishMTSESPMaster)
        mtsMaster.publishNoteTuning (note, channel, frequency);
}

void SonvaleProcessor::updateSharedTuningFromMTSESP() noexcept
{
    sharedTuningMirror.update (this, useMTSESP, &mtsClient);
}

void SonvaleProcessor::updateNoteSnapshotIfNeeded (const mts::SoundingNote* slots, size_t count) noexcept
{
    noteSnapshotPublisher.publish (this, slots, count, juce::Time::getMillisecondCounterHiRes() / 1000.0);
}
