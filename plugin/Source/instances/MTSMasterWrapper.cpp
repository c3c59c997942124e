#include "instances/MTSMasterWrapper.h"
#include "instances/TrustedLibrary.h"

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <filesystem>

namespace
{
template <typename Fn>
Fn lookup (void* handle, const char* name)
{
    return reinterpret_cast<Fn> (dlsym (handle, name));
}
} // namespace

std::vector<std::string> MTSMasterWrapper::defaultSearchPaths() { return zibro::instances::mtsLibraryPaths(); }

MTSMasterWrapper::MTSMasterWrapper (std::vector<std::string> searchPaths) : paths (std::move (searchPaths))
{
    lastSent.fill (0.0);
}

MTSMasterWrapper::~MTSMasterWrapper()
{
    if (registered.load() && deregisterMaster != nullptr)
        deregisterMaster();
    registered.store (false);
    if (library != nullptr)
        dlclose (library);
}

bool MTSMasterWrapper::load()
{
    if (library != nullptr)
        return true;
    for (const auto& candidate : paths)
    {
        void* handle = zibro::instances::openLibraryAtAbsolutePath (candidate);
        if (handle == nullptr)
            continue;
        registerMaster = lookup<VoidFn> (handle, "MTS_RegisterMaster");
        deregisterMaster = lookup<VoidFn> (handle, "MTS_DeregisterMaster");
        reinitialize = lookup<VoidFn> (handle, "MTS_Reinitialize");
        canRegisterMaster = lookup<BoolFn> (handle, "MTS_CanRegisterMaster");
        hasIpc = lookup<BoolFn> (handle, "MTS_HasIPC");
        numClients = lookup<IntFn> (handle, "MTS_GetNumClients");
        setNoteTunings = lookup<TuningsFn> (handle, "MTS_SetNoteTunings");
        setNoteTuning = lookup<NoteFn> (handle, "MTS_SetNoteTuning");
        setChannelNoteTuning = lookup<ChannelNoteFn> (handle, "MTS_SetMultiChannelNoteTuning");
        setChannelNoteTunings = lookup<ChannelTuningsFn> (handle, "MTS_SetMultiChannelNoteTunings");
        setMultiChannel = lookup<MultiChannelFn> (handle, "MTS_SetMultiChannel");
        if (registerMaster != nullptr && deregisterMaster != nullptr && canRegisterMaster != nullptr
            && setNoteTunings != nullptr)
        {
            library = handle;
            return true;
        }
        dlclose (handle);
    }
    registerMaster = deregisterMaster = reinitialize = nullptr;
    canRegisterMaster = hasIpc = nullptr;
    numClients = nullptr;
    setNoteTunings = nullptr;
    setNoteTuning = nullptr;
    setChannelNoteTuning = nullptr;
    setChannelNoteTunings = nullptr;
    setMultiChannel = nullptr;
    return false;
}

bool MTSMasterWrapper::isLibraryAvailable() { return load(); }

bool MTSMasterWrapper::setEnabled (bool enable, bool reinitializeStaleIPC)
{
    if (! enable)
    {
        if (registered.exchange (false) && deregisterMaster != nullptr)
        {
            std::lock_guard lock (sendLock);
            deregisterMaster();
        }
        return true;
    }
    if (registered.load())
        return true;
    if (! load())
        return false;
    if (! canRegisterMaster())
    {
        if (! reinitializeStaleIPC || reinitialize == nullptr || (hasIpc != nullptr && ! hasIpc()))
            return false;
        reinitialize();
        if (! canRegisterMaster())
            return false;
    }
    std::lock_guard lock (sendLock);
    registerMaster();
    std::array<double, 128> table {};
    for (int n = 0; n < 128; ++n)
        table[(size_t) n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    setNoteTunings (table.data());
    lastSent = table;
    channelLastSent.fill (table);
    channelTableOn.fill (false);
    if (setMultiChannel != nullptr)
        for (int c = 0; c < 16; ++c)
            setMultiChannel (false, (char) c);
    registered.store (true);
    return true;
}

void MTSMasterWrapper::publishNoteTuning (int note, int channel, double frequency) noexcept
{
    if (! registered.load() || ! std::isfinite (frequency) || ! (frequency > 0.0))
        return;
    note = std::clamp (note, 0, 127);
    std::unique_lock lock (sendLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;
    const auto moved = [frequency] (double& last) {
        if (last > 0.0 && std::abs (1200.0 * std::log2 (frequency / last)) < 0.01)
            return false;
        last = frequency;
        return true;
    };
    if (moved (lastSent[(size_t) note]) && setNoteTuning != nullptr)
        setNoteTuning (frequency, (char) note);
    if (channel < 0 || channel > 15 || setChannelNoteTuning == nullptr)
        return;
    auto& table = channelLastSent[(size_t) channel];
    if (! channelTableOn[(size_t) channel])
    {
        if (setChannelNoteTunings != nullptr)
            setChannelNoteTunings (table.data(), (char) channel);
        else
            for (int n = 0; n < 128; ++n)
                setChannelNoteTuning (table[(size_t) n], (char) n, (char) channel);
        if (setMultiChannel != nullptr)
            setMultiChannel (true, (char) channel);
        channelTableOn[(size_t) channel] = true;
    }
    if (moved (table[(size_t) note]))
        setChannelNoteTuning (frequency, (char) note, (char) channel);
}

int MTSMasterWrapper::getNumClients() const noexcept
{
    return registered.load() && numClients != nullptr ? numClients() : 0;
}
