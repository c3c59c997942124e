/*
 * Loads the tuning library, takes the master role in it and sends it note frequencies, leaving out
 * changes too small to matter. The constructor tries the load, and setEnabled repeats it if
 * needed, registers and sends the default tuning; publishNoteTuning sends nothing until that has
 * happened. New frequencies are compared with the cached ones, so a cache entry must change
 * together with the call that sends it. The lock keeps registering, publishing and deregistering
 * from overlapping.
 */
#include "instances/MTSMasterWrapper.h"
#include "instances/TrustedLibrary.h"

#include <algorithm>
#include <cmath>
#include <dlfcn.h>

// The library's functions, resolved once; null where a name is missing.
struct MTSMasterWrapper::Functions
{
    void (*registerMaster) (void*) = nullptr;
    void (*deregisterMaster)() = nullptr;
    void (*reinitialize)() = nullptr;
    bool (*hasMaster)() = nullptr;
    bool (*hasIpc)() = nullptr;
    int (*versionNumber)() = nullptr;
    int (*numClients)() = nullptr;
    void (*setNoteTunings) (const double*) = nullptr;
    // Frequency comes first, then the note, then the channel in the per-channel form. Swapped
    // arguments would still compile, because double and char convert silently.
    void (*setNoteTuning) (double, char) = nullptr;
    void (*setScaleName) (const char*) = nullptr;
    void (*setPeriodRatio) (double) = nullptr;
    void (*setMapSize) (int) = nullptr;
    void (*setMapStartKey) (int) = nullptr;
    void (*setRefKey) (int) = nullptr;
    void (*clearNoteFilter)() = nullptr;
    void (*setMultiChannel) (bool, char) = nullptr;
    void (*setMultiChannelNoteTunings) (const double*, char) = nullptr;
    void (*setMultiChannelNoteTuning) (double, char, char) = nullptr;

    // These four are called without a null test once a table is published; the other pointers must
    // be tested before each call.
    bool hasRequired() const noexcept
    {
        return registerMaster != nullptr && deregisterMaster != nullptr && hasMaster != nullptr && setNoteTuning != nullptr;
    }
};

namespace
{
// The pointer type comes from the field passed in, and dlsym cannot check it, so a wrong signature
// in Functions would compile and fail only when called.
template <typename Fn>
void resolve (void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn> (dlsym (handle, name));
}
} // namespace

std::vector<std::string> MTSMasterWrapper::defaultSearchPaths() { return zibro::instances::mtsLibraryPaths(); }

double MTSMasterWrapper::equalTemperamentFrequency (int note) noexcept
{
    // The divisor 12.0 keeps the fraction: note 60 gives 440 * 2^(-9/12), about 261.63 Hz, while
    // an integer division would turn -9/12 into 0.
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

bool MTSMasterWrapper::isMeaningfullyDifferent (double oldHz, double newHz) noexcept
{
    // No usable old value counts as a change. The new value is not tested here; publishNoteTuning
    // has already rejected anything not finite and positive.
    if (! std::isfinite (oldHz) || ! (oldHz > 0.0))
        return true;
    // The distance is in cents: 440 to 440.001 Hz is about 0.004 and is held back, 440 to 440.01
    // Hz is about 0.04 and passes. As the old value is the last one sent, slow drift adds up and
    // passes in the end.
    return std::abs (1200.0 * std::log2 (newHz / oldHz)) >= 0.01;
}

MTSMasterWrapper::MTSMasterWrapper (std::vector<std::string> searchPaths) : paths (std::move (searchPaths))
{
    // A failed load is ignored here because setEnabled tries again.
    resetCachedTunings();
    (void) loadLibrary();
}

MTSMasterWrapper::~MTSMasterWrapper()
{
    {
        const juce::SpinLock::ScopedLockType held (lock);
        enabled.store (false);
        // The exchange lets only one caller see true, so the role is given up once. The flag is
        // set only after a load, so functions() is not null here. This must come before dlclose,
        // which may unmap the function being called.
        if (registered.exchange (false))
            functions()->deregisterMaster();
    }
    if (library != nullptr)
        dlclose (library);
}

void MTSMasterWrapper::resetCachedTunings() noexcept
{
    for (int n = 0; n < 128; ++n)
        globalTuningCache[(size_t) n] = equalTemperamentFrequency (n);
    channelTuningCache.fill (globalTuningCache);
    channelTableEnabled.fill (false);
}

// Under the lock from setEnabled, or in the constructor before anyone else
// sees the wrapper.
bool MTSMasterWrapper::loadLibrary()
{
    if (table.load (std::memory_order_acquire) != nullptr)
        return true;
    for (const auto& candidate : paths)
    {
        void* handle = zibro::instances::openLibraryAtAbsolutePath (candidate);
        if (handle == nullptr)
            continue;
        auto f = std::make_unique<Functions>();
        resolve (handle, "MTS_RegisterMaster", f->registerMaster);
        resolve (handle, "MTS_DeregisterMaster", f->deregisterMaster);
        resolve (handle, "MTS_Reinitialize", f->reinitialize);
        resolve (handle, "MTS_HasMaster", f->hasMaster);
        resolve (handle, "MTS_HasIPC", f->hasIpc);
        resolve (handle, "MTS_GetVersionNumber", f->versionNumber);
        resolve (handle, "MTS_GetNumClients", f->numClients);
        resolve (handle, "MTS_SetNoteTunings", f->setNoteTunings);
        resolve (handle, "MTS_SetNoteTuning", f->setNoteTuning);
        resolve (handle, "MTS_SetScaleName", f->setScaleName);
        resolve (handle, "MTS_SetPeriodRatio", f->setPeriodRatio);
        resolve (handle, "MTS_SetMapSize", f->setMapSize);
        resolve (handle, "MTS_SetMapStartKey", f->setMapStartKey);
        resolve (handle, "MTS_SetRefKey", f->setRefKey);
        resolve (handle, "MTS_ClearNoteFilter", f->clearNoteFilter);
        resolve (handle, "MTS_SetMultiChannel", f->setMultiChannel);
        resolve (handle, "MTS_SetMultiChannelNoteTunings", f->setMultiChannelNoteTunings);
        resolve (handle, "MTS_SetMultiChannelNoteTuning", f->setMultiChannelNoteTuning);
        if (! f->hasRequired())
        {
            // A library without a required name is no library: nothing of it is kept.
            dlclose (handle);
            return false;
        }
        library = handle;
        ownedTable = std::move (f);
        // Once, and never cleared: readers without the lock see a whole table.
        table.store (ownedTable.get(), std::memory_order_release);
        return true;
    }
    return false;
}

bool MTSMasterWrapper::isLibraryAvailable() const noexcept
{
    const auto* f = functions();
    return f != nullptr && f->hasRequired();
}

bool MTSMasterWrapper::canRegister() const
{
    // A registered wrapper answers true without asking hasMaster, which would otherwise count its
    // own registration against it. The availability test must stay first, since it guards the
    // functions() dereference.
    return isLibraryAvailable() && (registered.load() || ! functions()->hasMaster());
}

bool MTSMasterWrapper::hasIPC() const
{
    const auto* f = functions();
    return f != nullptr && f->hasIpc != nullptr && f->hasIpc();
}

int MTSMasterWrapper::getNumClients() const noexcept
{
    const auto* f = functions();
    return f != nullptr && f->numClients != nullptr ? f->numClients() : 0;
}

bool MTSMasterWrapper::shouldUpdateLibrary() const
{
    const auto* f = functions();
    return f != nullptr && f->versionNumber != nullptr && f->versionNumber() <= 0x10002;
}

bool MTSMasterWrapper::setEnabled (bool enable, bool reinitializeStaleIPC)
{
    const juce::SpinLock::ScopedLockType held (lock);
    if (! enable)
    {
        enabled.store (false);
        if (registered.exchange (false))
            functions()->deregisterMaster();
        return true;
    }
    if (! loadLibrary() || ! isLibraryAvailable())
    {
        enabled.store (false);
        return false;
    }
    const auto& f = *functions();
    if (! registered.load())
    {
        if (f.hasMaster())
        {
            // Taking over an existing master needs all three: the caller's consent, a library
            // reporting IPC, and an exported reinitialize. Otherwise the role stays with its
            // holder.
            const bool stale = reinitializeStaleIPC && f.hasIpc != nullptr && f.hasIpc() && f.reinitialize != nullptr;
            if (! stale)
            {
                enabled.store (false);
                return false;
            }
            f.reinitialize();
        }
        f.registerMaster (nullptr);
        registered.store (true);
    }
    // The flag goes up before the default tuning is sent, but the lock is still held, so a
    // publishNoteTuning arriving in between drops its update.
    enabled.store (true);
    publishDefaultTuningLocked();
    return true;
}

void MTSMasterWrapper::publishDefaultTuningLocked()
{
    const auto& f = *functions();
    // The reset comes first because globalTuningCache is also the data sent below. It clears the
    // channel flags too, matching the switch-off of all 16 channels at the end.
    resetCachedTunings();
    if (f.setScaleName != nullptr)
        f.setScaleName ("Zibro");
    if (f.setPeriodRatio != nullptr)
        f.setPeriodRatio (2.0);
    if (f.setMapSize != nullptr)
        f.setMapSize (-1);
    if (f.setMapStartKey != nullptr)
        f.setMapStartKey (-1);
    if (f.setRefKey != nullptr)
        f.setRefKey (-1);
    if (f.clearNoteFilter != nullptr)
        f.clearNoteFilter();
    // One call carries all 128 notes where the library offers it; the fallback needs no null test
    // because setNoteTuning is a required name.
    if (f.setNoteTunings != nullptr)
        f.setNoteTunings (globalTuningCache.data());
    else
        for (int n = 0; n < 128; ++n)
            f.setNoteTuning (globalTuningCache[(size_t) n], (char) n);
    if (f.setMultiChannel != nullptr)
        for (int c = 0; c < 16; ++c)
            f.setMultiChannel (false, (char) c);
}

void MTSMasterWrapper::ensureChannelTableEnabledLocked (int channel)
{
    if (channel < 0 || channel > 15 || channelTableEnabled[(size_t) channel])
        return;
    const auto& f = *functions();
    const auto& cached = channelTuningCache[(size_t) channel];
    // The table is filled before the channel is switched on, so the channel does not start with
    // notes that were not sent. Notes never published on this channel go out at their 12-TET
    // values.
    if (f.setMultiChannelNoteTunings != nullptr)
        f.setMultiChannelNoteTunings (cached.data(), (char) channel);
    else if (f.setMultiChannelNoteTuning != nullptr)
        for (int n = 0; n < 128; ++n)
            f.setMultiChannelNoteTuning (cached[(size_t) n], (char) n, (char) channel);
    if (f.setMultiChannel != nullptr)
        f.setMultiChannel (true, (char) channel);
    channelTableEnabled[(size_t) channel] = true;
}

void MTSMasterWrapper::publishNoteTuning (int note, int channel, double frequencyHz) noexcept
{
    // Besides the state, this keeps NaN, infinity, zero and negative values away from the
    // logarithm and the caches.
    if (! enabled.load() || ! registered.load() || ! std::isfinite (frequencyHz) || ! (frequencyHz > 0.0))
        return;
    const auto* f = functions();
    if (f == nullptr || f->setNoteTuning == nullptr)
        return;
    // Out-of-range notes are folded onto the ends, so 130 is published as 127 and the cache index
    // stays valid.
    note = std::clamp (note, 0, 127);
    // A dropped update leaves the caches untouched, so the same frequency still counts as new at
    // the next call.
    const juce::SpinLock::ScopedTryLockType held (lock);
    if (! held.isLocked())
        return;
    auto& global = globalTuningCache[(size_t) note];
    if (isMeaningfullyDifferent (global, frequencyHz))
    {
        f->setNoteTuning (frequencyHz, (char) note);
        global = frequencyHz;
    }
    if (channel < 0 || channel > 15 || f->setMultiChannelNoteTuning == nullptr)
        return;
    // With every function present after a fresh enable, note 69 on channel 3 at 442 Hz is 7.85
    // cents from 440: it goes out globally, channel 3 gets its 12-TET table and is switched on,
    // then the note is sent on the channel. Repeating the call sends nothing.
    ensureChannelTableEnabledLocked (channel);
    auto& cached = channelTuningCache[(size_t) channel][(size_t) note];
    if (isMeaningfullyDifferent (cached, frequencyHz))
    {
        f->setMultiChannelNoteTuning (frequencyHz, (char) note, (char) channel);
        cached = frequencyHz;
    }
}
