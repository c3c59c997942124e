// Legacy multi-instance tuning of hosted instruments, message thread: the
// copies are made from the loaded instrument and its state, swapped into the
// slot the audio thread try-locks, and take the editor's edits. The audio
// thread's half is in ProcessorLegacyTuning.cpp.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorLimits.h"

#include "processor/ProjectTrackRecords.h"
#include "hosting/HostedPluginState.h"
#include "hosting/LegacyTuningManager.h"

using Sonvale::editing::projectTracks;

namespace
{
bool validPosition (int position) noexcept { return position >= 0 && position < ProcessorLimits::maxTracks; }
} // namespace

const LegacyTuningManager* PluginHosting::getLegacyTuningManager (int trackId) const noexcept
{
    const int index = trackPosition (trackId);
    return validPosition (index) ? legacyTuningManagers[(size_t) index].get() : nullptr;
}

void PluginHosting::replaceLegacyTuningManager (int position, std::unique_ptr<LegacyTuningManager> manager)
{
    if (! validPosition (position))
        return;
    {
        const juce::SpinLock::ScopedLockType held (legacyTuningLocks[(size_t) position]);
        std::swap (legacyTuningManagers[(size_t) position], manager);
    }
    manager.reset(); // the old copies are released here, outside the lock
}

void PluginHosting::loadLegacyTuningCopies (int position, const juce::PluginDescription& description)
{
    const auto& tracks = projectTracks (model);
    if (! validPosition (position) || position >= (int) tracks.size() || ! tracks[(size_t) position].vst3LegacyTuning)
    {
        replaceLegacyTuningManager (position, nullptr);
        return;
    }
    juce::AudioPluginInstance* loaded = nullptr;
    {
        const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) position]);
        loaded = hostedInstruments[(size_t) position].get();
    }
    // Only this thread replaces the slot, so the instance outlives the read.
    juce::MemoryBlock state;
    if (loaded != nullptr)
        loaded->getStateInformation (state);
    auto copies = std::make_unique<LegacyTuningManager>();
    const double rate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 44100.0;
    const int block = owner.getBlockSize() >= 1 ? owner.getBlockSize() : 512;
    copies->loadInstances (description, tracks[(size_t) position].vst3LegacyInstanceCount, rate, block, state,
                           getPluginFormatManager());
    replaceLegacyTuningManager (position, std::move (copies));
}

// The editor shows the track's instrument; its state goes to the first copy
// and from there to the others.
void PluginHosting::syncLegacyTuningCopies (int trackId)
{
    const int index = trackPosition (trackId);
    if (! validPosition (index))
        return;
    auto* copies = legacyTuningManagers[(size_t) index].get();
    if (copies == nullptr)
        return;
    juce::AudioPluginInstance* edited = nullptr;
    {
        const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) index]);
        edited = hostedInstruments[(size_t) index].get();
    }
    if (edited != nullptr)
        if (auto* primary = copies->getInstance (0))
        {
            juce::MemoryBlock state;
            edited->getStateInformation (state);
            if (state.getSize() > 0)
                applyHostedPluginState (*primary, state);
        }
    copies->syncStateFromPrimary();
}

// The copies of a multi-instance instrument start from the first copy's state.
void PluginHosting::syncLegacyCopiesFromPrimaries()
{
    for (auto& copies : legacyTuningManagers)
        if (copies != nullptr)
            copies->syncStateFromPrimary();
}
