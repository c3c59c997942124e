#include "effects/EffectChain.h"

#include <algorithm>

void AirwindowsEffect::setParameter (int index, float value)
{
    if (index < 0 || index >= nParams || instance == nullptr)
        return;
    instance->setParameter (index, std::clamp (value, 0.0f, 1.0f));
}

float AirwindowsEffect::getParameter (int index) const
{
    if (index < 0 || index >= nParams || instance == nullptr)
        return 0.0f;
    return instance->getParameter (index);
}

void AirwindowsEffectChain::setSampleRate (float rate, int block)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    sampleRate = rate;
    if (rate > 0.0f)
        blockSize = block;
}

ChainEffect* AirwindowsEffectChain::getChainEffect (int index) noexcept
{
    return index >= 0 && index < (int) effects.size() ? effects[(size_t) index].get() : nullptr;
}

AirwindowsEffect* AirwindowsEffectChain::getEffect (int index) noexcept
{
    auto* entry = getChainEffect (index);
    return entry != nullptr && entry->type == ChainEffect::Airwindows ? entry->airwindows.get() : nullptr;
}

void AirwindowsEffectChain::clear()
{
    std::vector<std::unique_ptr<ChainEffect>> gone;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        gone.swap (effects);
    }
}

bool AirwindowsEffectChain::hasEffects() const noexcept
{
    const juce::SpinLock::ScopedLockType guard (const_cast<juce::SpinLock&> (lock));
    return std::any_of (effects.begin(), effects.end(), [] (const auto& e) { return e != nullptr && e->hasEffects(); });
}

void AirwindowsEffectChain::process (float*, float*, int, const SidechainProvider*) noexcept {}
