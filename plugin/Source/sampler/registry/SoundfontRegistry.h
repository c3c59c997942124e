#pragma once

// Stand-in for the sound-font registry with its cache: counts cache reads
// and knows no bank. The sound-font library replaces it.
//
// Threads: message thread; the lock is only tried by callers that must not wait.

#include <mutex>

class SoundfontRegistry
{
public:
    // Reads the registry cache (a corrupt cache would be deleted and rescanned).
    void loadCache();
    int getCacheLoads() const noexcept { return cacheLoads; }
    int getNumBanks() const noexcept { return 0; }
    std::mutex& mutex() noexcept { return lock; }

private:
    std::mutex lock;
    int cacheLoads = 0;
};
