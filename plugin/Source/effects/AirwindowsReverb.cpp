/*
 * Runs one stereo reverb in place over a track's block and answers whether it should run beside
 * the chain at all. The setters store limited values in atomics, and process hands both to the
 * engine before it renders, so a change is heard from the next block on. Each record builds its
 * own engine; a copy carries the rate and settings but no tail. process raises the fault mute, and
 * reset or an assignment lifts it.
 */
#include "effects/AirwindowsReverb.h"

#include "effects/EffectChain.h"
#include "effects/FiniteBlock.h"

#include <algorithm>

namespace
{
double limit01 (float v) noexcept
{
    // NaN compares false both ways and lands on 0.
    return v > 0.0f ? (v < 1.0f ? (double) v : 1.0) : 0.0;
}
} // namespace

AirwindowsReverb::AirwindowsReverb() : engine (std::make_unique<zibro::fx::Reverb>()) {}

AirwindowsReverb::AirwindowsReverb (const AirwindowsReverb& other) : engine (std::make_unique<zibro::fx::Reverb>())
{
    copySettings (other);
}

AirwindowsReverb& AirwindowsReverb::operator= (const AirwindowsReverb& other)
{
    if (this != &other)
    {
        copySettings (other);
        engine->clear();
        // The count of non-finite blocks stays as it was: it belongs to this record and is neither
        // copied nor cleared.
        faultMuted.store (false, std::memory_order_relaxed);
    }
    return *this;
}

AirwindowsReverb::~AirwindowsReverb() = default;

void AirwindowsReverb::copySettings (const AirwindowsReverb& other) noexcept
{
    sampleRate = other.sampleRate;
    engine->setSampleRate (sampleRate);
    big.store (other.big.load (std::memory_order_relaxed), std::memory_order_relaxed);
    wet.store (other.wet.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

void AirwindowsReverb::prepare (double newSampleRate, int)
{
    // Zero, a negative rate or NaN fails this test and the previous rate stays in force.
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
    engine->setSampleRate (sampleRate);
}

void AirwindowsReverb::reset() noexcept
{
    engine->clear();
    faultMuted.store (false, std::memory_order_relaxed);
}

void AirwindowsReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0 || faultMuted.load (std::memory_order_relaxed))
        return;
    engine->setParameter (zibro::fx::Reverb::size, getRoomSize());
    engine->setParameter (zibro::fx::Reverb::mix, getMix());
    engine->process (left, right, numSamples);
    if (zibro::fx::allFinite (left, right, numSamples))
        return;
    // Its tail holds the NaN now and would give it to every later block.
    std::fill_n (left, numSamples, 0.0f);
    std::fill_n (right, numSamples, 0.0f);
    faultMuted.store (true, std::memory_order_relaxed);
    nonFiniteBlocks.fetch_add (1, std::memory_order_relaxed);
}

bool AirwindowsReverb::runsBeside (const AirwindowsEffectChain& chain) noexcept
{
    if (wet.load (std::memory_order_relaxed) <= 0.0)
        return false;
    // Only tried, so the audio thread does not wait. While the chain is being changed the previous
    // answer stands, which keeps the reverb from dropping in or out for a block.
    const juce::SpinLock::ScopedTryLockType held (const_cast<juce::SpinLock&> (chain.lock));
    if (held.isLocked())
    {
        chainHoldsReverb = false;
        for (const auto& e : chain.effects)
            if (! e.bypassed && dynamic_cast<const zibro::fx::Reverb*> (e.builtInEffect()) != nullptr)
                chainHoldsReverb = true;
    }
    return ! chainHoldsReverb;
}

void AirwindowsReverb::setRoomSize (float size) noexcept { big.store (limit01 (size), std::memory_order_relaxed); }

void AirwindowsReverb::setMix (float mix) noexcept { wet.store (limit01 (mix), std::memory_order_relaxed); }
