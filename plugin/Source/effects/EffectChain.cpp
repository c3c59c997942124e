#include "effects/EffectChain.h"

namespace
{
void prepareEntry (AirwindowsEffectChain::Entry& e, float rate, int block)
{
    if (e.builtIn != nullptr)
        e.builtIn->setSampleRate (rate);
    if (e.hosted != nullptr)
        e.hosted->prepareToPlay (rate, block);
}
} // namespace

void AirwindowsEffectChain::setSampleRate (float rate, int block)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    sampleRate = rate;
    if (block > 0)
        blockSize = block;
    for (auto& e : effects)
        prepareEntry (e, sampleRate, blockSize);
}

int AirwindowsEffectChain::addEffect (Entry entry)
{
    prepareEntry (entry, sampleRate, blockSize);
    const juce::SpinLock::ScopedLockType guard (lock);
    entry.stableId = nextStableId++;
    effects.push_back (std::move (entry));
    return effects.back().stableId;
}

void AirwindowsEffectChain::clear()
{
    std::vector<Entry> gone;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        gone.swap (effects);
    }
}

bool AirwindowsEffectChain::hasEffects() const noexcept
{
    const juce::SpinLock::ScopedLockType guard (const_cast<juce::SpinLock&> (lock));
    for (const auto& e : effects)
        if (! e.bypassed && e.isLive())
            return true;
    return false;
}

void AirwindowsEffectChain::process (float* left, float* right, int numSamples, const SidechainProvider*) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;
    const juce::SpinLock::ScopedLockType guard (lock);
    float* channels[2] = { left, right };
    for (auto& e : effects)
    {
        if (e.bypassed)
            continue;
        if (e.builtIn != nullptr)
            e.builtIn->processReplacing (channels, channels, numSamples);
        else if (e.hosted != nullptr)
        {
            juce::AudioBuffer<float> view (channels, 2, numSamples);
            juce::MidiBuffer noMidi;
            e.hosted->processBlock (view, noMidi);
        }
    }
}

int AirwindowsEffectChain::getLatencySamples() const noexcept
{
    const juce::SpinLock::ScopedLockType guard (const_cast<juce::SpinLock&> (lock));
    int sum = 0;
    for (const auto& e : effects)
    {
        if (e.bypassed)
            continue;
        if (e.hosted != nullptr && e.hosted->getLatencySamples() > 0)
            sum += e.hosted->getLatencySamples();
        if (e.kind == Kind::nodeGraph && e.graphLatencySamples > 0)
            sum += e.graphLatencySamples;
    }
    return sum;
}
