#pragma once

// The processor's one-time set-up of the built-in effect catalogue: the
// library's registry is completed, the utility effects are appended and the
// indexes rebuilt so every effect is found by name and category. The
// catalogue itself is AirwinRegistry (process-wide); a second processor in
// the same process finds it built and reuses it.
//
// Threads: message thread only, during processor construction.

#include <juce_core/juce_core.h>

class EffectRegistry
{
public:
    // Builds the catalogue once per process and logs its size; later calls
    // (from any processor) do nothing.
    void initialise();
    bool isInitialised() const noexcept { return initialised; }
    int getNumEffects() const noexcept;

    // The set-up itself: the log line it wrote, empty when the catalogue was
    // already built.
    static juce::String initAirwindowsRegistry();

private:
    bool initialised = false;
};
