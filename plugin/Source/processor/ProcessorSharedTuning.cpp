// Tuning shared between instances and with MTS-ESP: the processor's thin side
// of harmony/mts/SharedTuning.

#include "processor/SonvaleProcessor.h"
#include "processor/TuningSharing.h"
#include "processor/ProcessorFacets.h"
#include "processor/TunedOutput.h"
#include "playback/output/DawPlayback.h"
#include "processor/DirtyMarks.h"

#include "log/DebugLog.h"
#include "harmony/mts/SharedTuning.h"
#include "instances/GlobalInstanceRegistry.h"

bool TuningSharing::setPublishMTSESPMaster (bool enable, bool reinitializeStaleIPC)
{
    bool flag = publishMTSESPMaster.load();
    const auto outcome = mts::switchMasterPublisher (mtsMaster, flag, enable, reinitializeStaleIPC);
    publishMTSESPMaster.store (flag);
    if (outcome.flagChanged)
        owner.getDirtyMarks().markStateDirty();
    appendDebugLog (juce::String (outcome.logLine));
    return outcome.result;
}

void TuningSharing::applyRestoredMtsPublication()
{
    const auto restored = std::exchange (restoredMtsPublication, std::nullopt);
    // A restore that does not change the switch leaves the publisher (and the log) alone.
    if (restored.has_value() && *restored != publishMTSESPMaster.load())
        setPublishMTSESPMaster (*restored, false);
}

void SonvaleProcessor::publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept
{
    getTuningSharing().publishMTSESPNoteTuning (note, channel, frequency);
}

void TuningSharing::publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept
{
    if (publishMTSESPMaster.load (std::memory_order_relaxed))
        mtsMaster.publishNoteTuning (note, channel, frequency);
}

void TuningSharing::updateSharedTuningFromMTSESP() noexcept
{
    sharedTuningMirror.update (&owner, useMTSESP.load (std::memory_order_relaxed), &mtsClient);
}

void TuningSharing::updateNoteSnapshotIfNeeded (const mts::SoundingNote* slots, size_t count) noexcept
{
    noteSnapshotPublisher.publish (&owner, slots, count, juce::Time::getMillisecondCounterHiRes() / 1000.0);
}

void TuningSharing::updateSharedTuningForBlock() noexcept
{
    // The audio thread is the only writer of the DAW note list, so it reads
    // the list here without the lock other threads take to copy it.
    const auto& generated = owner.getTunedOutput().getDawPlayback().notes();
    size_t count = 0;
    for (const auto& g : generated)
    {
        if (count == soundingNoteScratch.size())
            break;
        // The offset it sounds at now: a ratio edit while it sounds moves it
        // from the one it started with.
        if (g.active)
            soundingNoteScratch[count++] = { g.midiNote, true, g.lastOffsetSemitones };
    }
    updateNoteSnapshotIfNeeded (soundingNoteScratch.data(), count);
    updateSharedTuningFromMTSESP();
}

bool TuningSharing::isPublishingMTSESPMaster() const noexcept
{
    return publishMTSESPMaster;
}

bool TuningSharing::isUsingMTSESP() const noexcept
{
    return useMTSESP;
}

void TuningSharing::setUseMTSESP (bool use) noexcept
{
    useMTSESP = use;
}

bool TuningSharing::isMasterInstance() const noexcept
{
    return GlobalInstanceRegistry::isMasterInstance (&owner);
}

AreaPtr<TuningSharing> ProcessorFacets::makeTuningSharing (ProcessorFacets& facets)
{
    return AreaPtr<TuningSharing> (new TuningSharing (facets));
}

void dropArea (TuningSharing* area) noexcept { delete area; }
