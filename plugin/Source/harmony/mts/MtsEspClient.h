#pragma once

// Client of the MTS-ESP tuning library. The library is optional: it is
// looked up as libMTS.so in /usr/local/lib, then /usr/lib, and when it is
// absent (or lacks the entry points) every query answers as if no tuning
// master were present: equal temperament, no retuning, nothing filtered.
//
// Threads: construct and destroy on the message thread; the queries are
// called from the audio thread and only call into the loaded library.
// Lifecycle: one client per processor; registers on construction and
// deregisters on destruction, then the library handle is closed.

#include <string>
#include <vector>

namespace mts
{
class MtsEspClient
{
public:
    static std::vector<std::string> defaultSearchPaths();

    // Loads the first library that exists in searchPaths and registers with it.
    explicit MtsEspClient (const std::vector<std::string>& searchPaths = defaultSearchPaths());
    ~MtsEspClient();

    MtsEspClient (const MtsEspClient&) = delete;
    MtsEspClient& operator= (const MtsEspClient&) = delete;

    bool isLibraryLoaded() const noexcept { return library != nullptr; }
    bool isRegistered() const noexcept { return client != nullptr; }
    // The path that was loaded, empty when none.
    const std::string& loadedPath() const noexcept { return path; }

    bool hasMaster() const noexcept;
    // Frequency of a MIDI key on a channel (0..15, or -1 for any) in Hz.
    double noteToFrequency (int key, int channel) const noexcept;
    double retuningInSemitones (int key, int channel) const noexcept;
    bool shouldFilterNote (int key, int channel) const noexcept;
    // The master's scale name; empty when there is none.
    const char* scaleName() const noexcept;

private:
    struct Client;
    using RegisterFn = Client* (*) ();
    using DeregisterFn = void (*) (Client*);
    using HasMasterFn = bool (*) (const Client*);
    using NoteToFrequencyFn = double (*) (const Client*, char, char);
    using RetuningFn = double (*) (const Client*, char, char);
    using ShouldFilterFn = bool (*) (const Client*, char, char);
    using ScaleNameFn = const char* (*) (const Client*);

    void* library = nullptr;
    Client* client = nullptr;
    std::string path;
    RegisterFn registerFn = nullptr;
    DeregisterFn deregisterFn = nullptr;
    HasMasterFn hasMasterFn = nullptr;
    NoteToFrequencyFn noteToFrequencyFn = nullptr;
    RetuningFn retuningFn = nullptr;
    ShouldFilterFn shouldFilterFn = nullptr;
    ScaleNameFn scaleNameFn = nullptr;
};
} // namespace mts
