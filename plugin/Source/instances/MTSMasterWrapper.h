#pragma once

// Publishes this program's tuning as the MTS-ESP master, through the optional
// MTS-ESP library (libMTS.so in /usr/local/lib, then /usr/lib, loaded at
// construction and again by an enable that finds it missing). Without the
// library every call fails softly.
//
// Threads: setEnabled and the destructor off the audio thread (message
// thread, state restore), waiting for the lock; publishNoteTuning on the
// audio thread, which only tries the lock: a busy wrapper drops that update.
// The function table is published once, with release ordering, and read
// without the lock (the queries, the audio thread's first test).
// Lifecycle: one per processor; destruction deregisters a registered master.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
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

    // True at once when loaded; else the first path that opens and exports
    // the four required names.
    bool loadLibrary();

    // Enabling registers as master (re-initialising a stale master first
    // when asked and the library can) and publishes 12-TET at A4 = 440 Hz;
    // false when the library is missing or another master holds the role.
    // Enabling again while registered republishes the default. Disabling
    // deregisters and returns true.
    bool setEnabled (bool enable, bool reinitializeStaleIPC);
    bool isRegistered() const noexcept { return registered.load(); }
    bool isEnabled() const noexcept { return enabled.load(); }

    // Sends a note's frequency when it moved by 0.01 cent or more since the
    // last one sent; channels 0..15 also get the per-channel tuning, compared
    // with what that channel last got. A channel's table is switched on,
    // from its cache, the first time a note is published on it.
    void publishNoteTuning (int note, int channel, double frequencyHz) noexcept;

    bool isLibraryAvailable() const noexcept;
    bool canRegister() const;
    bool hasIPC() const;
    int getNumClients() const noexcept;
    bool shouldUpdateLibrary() const;
    // All caches back to 12-TET, every channel table off; the library is not told.
    void resetCachedTunings() noexcept;

    static double equalTemperamentFrequency (int note) noexcept;
    static bool isMeaningfullyDifferent (double oldHz, double newHz) noexcept;

    struct Functions;

private:
    const Functions* functions() const noexcept { return table.load (std::memory_order_acquire); }
    void publishDefaultTuningLocked();
    void ensureChannelTableEnabledLocked (int channel);

    std::vector<std::string> paths;
    void* library = nullptr;
    std::unique_ptr<Functions> ownedTable;
    std::atomic<const Functions*> table { nullptr };

    std::array<double, 128> globalTuningCache {};
    std::array<std::array<double, 128>, 16> channelTuningCache {};
    std::array<bool, 16> channelTableEnabled {};
    juce::SpinLock lock;
    std::atomic<bool> enabled { false };
    std::atomic<bool> registered { false };
};
