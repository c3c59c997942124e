#pragma once

// Stand-in for the sample catalogue: empty until initialise runs, which only
// marks it ready (no library is read yet). The sample library replaces it.
//
// Threads: initialise runs on the processor's catalogue thread; isReady may
// be asked from any thread.

#include <atomic>

class SampleCatalog
{
public:
    void initialise() { ready.store (true); }
    bool isReady() const noexcept { return ready.load(); }
    int getNumSamples() const noexcept { return 0; }

private:
    std::atomic<bool> ready { false };
};
