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
    // The entries leave the chain while they are prepared: the audio thread
    // never processes an entry mid-preparation, and never waits for one.
    std::vector<Entry> preparing;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        preparing.swap (effects);
    }
    sampleRate = rate;
    if (block > 0)
        blockSize = block;
    for (auto& e : preparing)
        prepareEntry (e, sampleRate, blockSize);
    const juce::SpinLock::ScopedLockType guard (lock);
    // Entries added meanwhile (none on the one message thread) go after.
    for (auto& e : effects)
        preparing.push_back (std::move (e));
    effects.swap (preparing);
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
    const juce::SpinLock::ScopedTryLockType guard (const_cast<juce::SpinLock&> (lock));
    if (! guard.isLocked())
        return lastHasEffects.load (std::memory_order_relaxed);
    bool any = false;
    for (const auto& e : effects)
        if (! e.bypassed && e.isLive())
            any = true;
    lastHasEffects.store (any, std::memory_order_relaxed);
    return any;
}

void AirwindowsEffectChain::process (float* left, float* right, int numSamples, const SidechainProvider*) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;
    const juce::SpinLock::ScopedTryLockType guard (lock);
    if (! guard.isLocked())
        return; // the message thread is changing the chain: this block passes dry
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
    const juce::SpinLock::ScopedTryLockType guard (const_cast<juce::SpinLock&> (lock));
    if (! guard.isLocked())
        return lastLatency.load (std::memory_order_relaxed);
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
    lastLatency.store (sum, std::memory_order_relaxed);
    return sum;
}
