/*
 * Loads an optional tuning library at run time and passes tuning queries on to it. The constructor
 * opens the first candidate that loads, looks up its entry points by name and registers a client.
 * Each query needs both that client and its own entry point, and otherwise gives a fallback. The
 * destructor deregisters and then closes the library.
 */
#include "harmony/mts/MtsEspClient.h"
#include "instances/TrustedLibrary.h"

#include <cmath>
#include <dlfcn.h>
#include <filesystem>

namespace mts
{
namespace
{
// Key 69 is 440 Hz and 12 keys double it, so key 81 gives 880.
double equalTemperedFrequency (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

template <typename Fn>
Fn lookup (void* handle, const char* name)
{
    // dlsym gives null for a missing name, so each pointer is checked before it is called.
    return reinterpret_cast<Fn> (dlsym (handle, name));
}
} // namespace

std::vector<std::string> MtsEspClient::defaultSearchPaths() { return zibro::instances::mtsLibraryPaths(); }

MtsEspClient::MtsEspClient (const std::vector<std::string>& searchPaths)
{
    for (const auto& candidate : searchPaths)
    {
        library = zibro::instances::openLibraryAtAbsolutePath (candidate);
        if (library != nullptr)
        {
            path = candidate;
            break;
        }
    }
    if (library == nullptr)
        return;

    registerFn = lookup<RegisterFn> (library, "MTS_RegisterClient");
    deregisterFn = lookup<DeregisterFn> (library, "MTS_DeregisterClient");
    hasMasterFn = lookup<HasMasterFn> (library, "MTS_HasMaster");
    noteToFrequencyFn = lookup<NoteToFrequencyFn> (library, "MTS_NoteToFrequency");
    retuningFn = lookup<RetuningFn> (library, "MTS_RetuningInSemitones");
    shouldFilterFn = lookup<ShouldFilterFn> (library, "MTS_ShouldFilterNote");
    scaleNameFn = lookup<ScaleNameFn> (library, "MTS_GetScaleName");

    // These two are required as a pair, since the destructor has to undo the registration; any
    // other entry point may be missing by itself.
    if (registerFn == nullptr || deregisterFn == nullptr)
    {
        dlclose (library);
        library = nullptr;
        path.clear();
        return;
    }
    client = registerFn();
}

MtsEspClient::~MtsEspClient()
{
    // deregisterFn points into the library, so it must be called before dlclose.
    if (client != nullptr && deregisterFn != nullptr)
        deregisterFn (client);
    client = nullptr;
    if (library != nullptr)
        dlclose (library);
}

bool MtsEspClient::hasMaster() const noexcept
{
    return client != nullptr && hasMasterFn != nullptr && hasMasterFn (client);
}

double MtsEspClient::noteToFrequency (int key, int channel) const noexcept
{
    // Clamped before the cast to char, which cannot hold 128 where char is signed.
    key = key < 0 ? 0 : (key > 127 ? 127 : key);
    if (client != nullptr && noteToFrequencyFn != nullptr)
        return noteToFrequencyFn (client, static_cast<char> (key), static_cast<char> (channel));
    return equalTemperedFrequency (key);
}

double MtsEspClient::retuningInSemitones (int key, int channel) const noexcept
{
    key = key < 0 ? 0 : (key > 127 ? 127 : key);
    if (client != nullptr && retuningFn != nullptr)
        return retuningFn (client, static_cast<char> (key), static_cast<char> (channel));
    return 0.0;
}

bool MtsEspClient::shouldFilterNote (int key, int channel) const noexcept
{
    key = key < 0 ? 0 : (key > 127 ? 127 : key);
    return client != nullptr && shouldFilterFn != nullptr
           && shouldFilterFn (client, static_cast<char> (key), static_cast<char> (channel));
}
const char* MtsEspClient::scaleName() const noexcept
{
    const char* name = (client != nullptr && scaleNameFn != nullptr) ? scaleNameFn (client) : nullptr;
    // Also covers a null name from the library itself, so the caller gets a readable string either
    // way.
    return name != nullptr ? name : "";
}
} // namespace mts
