#pragma once

// What the effect chain tests share: a built-in gain entry, the chain's
// display names and the effect catalogue set up as the processor has it.
// Compiled once (EffectChainRig.cpp).

#include "effects/EffectChain.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace effectchaintest
{
AirwindowsEffectChain::Entry gainEntry (float g);

std::vector<juce::String> names (AirwindowsEffectChain& chain);

// The catalogue as the processor builds it, without taking its one-time
// set-up (and log line) away from the catalogue's own tests.
struct Registry
{
    Registry();
};
} // namespace effectchaintest
