#pragma once

// Stand-in for the registry of built-in effects: it records that it was
// built and holds no effects; the effect library replaces it.
//
// Threads: message thread only.

class EffectRegistry
{
public:
    void initialise();
    bool isInitialised() const noexcept { return initialised; }
    int getNumEffects() const noexcept { return 0; }

private:
    bool initialised = false;
};
