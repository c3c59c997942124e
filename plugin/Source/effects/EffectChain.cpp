#include "effects/EffectChain.h"

void AirwindowsEffectChain::setSampleRate (float rate, int block)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    sampleRate = rate;
    if (rate > 0.0f)
        blockSize = block;
}

bool AirwindowsEffectChain::hasEffects() const noexcept
{
    const juce::SpinLock::ScopedLockType guard (const_cast<juce::SpinLock&> (lock));
    return ! effects.empty();
}

void AirwindowsEffectChain::process (float*, float*, int, const SidechainProvider*) noexcept {}
