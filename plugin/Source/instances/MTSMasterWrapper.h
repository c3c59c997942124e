#pragma once

// Publishes this program's tuning as the MTS-ESP master, through the optional
// MTS-ESP library (libMTS.so in /usr/local/lib, then /usr/lib, loaded on the
// first enable). Without the library every call fails softly.
//
// Threads: setEnabled on the message thread; publishNoteTuning on the audio
// thread (a try-lock: a busy wrapper drops that update, never waits).
// Lifecycle: one per processor; destruction deregisters a registered master.

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class MTSMasterWrapper
{
public:
    static std::vector<std::string> defaultSearchPaths();

    explicit MTSMasterWrapper (std::vector<std::string> searchPaths = defaultSearchPaths());
    ~MTSMasterWrapper();
    MTSMasterWrapper (const MTSMasterWrapper&) = delete;
    MTSMasterWrapper& operator= (const MTSMasterWrapper&) = delete;

    // Enabling registers as master (after re-initialising a stale master when
    // asked and possible) and publishes 12-TET at A4 = 440 Hz; false when the
    // library is missing or another master holds the role. Disabling
    // deregisters and returns true.
    bool setEnabled (bool enable, bool reinitializeStaleIPC);
    bool isRegistered() const noexcept { return registered.load(); }

    // Sends a note's frequency when it moved by at least 0.01 cent since the
    // last one sent; channels 0..15 also get the per-channel tuning, compared
    // with what that channel last got (two notes on one key on two channels
    // keep their own tunings). A channel's table is switched on, starting
    // from 12-TET, the first time a note is published on it.
    void publishNoteTuning (int note, int channel, double frequency) noexcept;

    int getNumClients() const noexcept;
    // Loads the library when it is not loaded yet.
    bool isLibraryAvailable();

private:
    bool load();

    using VoidFn = void (*)();
    using BoolFn = bool (*)();
    using IntFn = int (*)();
    using TuningsFn = void (*) (const double*);
    using NoteFn = void (*) (double, char);
    using ChannelNoteFn = void (*) (double, char, char);
    using ChannelTuningsFn = void (*) (const double*, char);
    using MultiChannelFn = void (*) (bool, char);

    std::vector<std::string> paths;
    void* library = nullptr;
    VoidFn registerMaster = nullptr, deregisterMaster = nullptr, reinitialize = nullptr;
    BoolFn canRegisterMaster = nullptr, hasIpc = nullptr;
    IntFn numClients = nullptr;
    TuningsFn setNoteTunings = nullptr;
    NoteFn setNoteTuning = nullptr;
    ChannelNoteFn setChannelNoteTuning = nullptr;
    ChannelTuningsFn setChannelNoteTunings = nullptr;
    MultiChannelFn setMultiChannel = nullptr;

    std::atomic<bool> registered { false };
    std::mutex sendLock;
    std::array<double, 128> lastSent {};
    std::array<std::array<double, 128>, 16> channelLastSent {};
    std::array<bool, 16> channelTableOn {};
};
