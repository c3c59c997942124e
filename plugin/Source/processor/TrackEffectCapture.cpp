#include "processor/TrackEffectCapture.h"

#include "effects/library/AirwinRegistry.h"
#include "processor/SonvaleProcessor.h"

void captureTrackEffectChain (const AirwindowsEffectChain& chain, Sonvale::Track& track)
{
    auto& lock = const_cast<juce::SpinLock&> (chain.lock);
    track.effectChain.clear();
    {
        const juce::SpinLock::ScopedLockType held (lock);
        track.effectChain.reserve (chain.effects.size());
    }
    for (std::size_t i = 0;; ++i)
    {
        {
            // Only the count is read under the lock: entries change on this thread alone.
            const juce::SpinLock::ScopedLockType held (lock);
            if (i >= chain.effects.size())
                break;
        }
        const auto& entry = chain.effects[i];
        Sonvale::Track::SerializedEffect r;
        r.type = Sonvale::Track::SerializedEffect::typeBuiltIn;
        r.bypassed = entry.bypassed;
        r.dryWet = 1.0f;
        if (entry.kind == AirwindowsEffectChain::Kind::builtIn)
        {
            if (entry.builtIn != nullptr)
            {
                r.name = entry.builtIn->getName();
                r.nParams = entry.builtIn->getNumParameters();
                for (int k = 0; k < r.nParams; ++k)
                    r.params.push_back (entry.builtIn->getParameter (k));
            }
        }
        else
        {
            r.type = Sonvale::Track::SerializedEffect::typeVST3;
            if (entry.kind == AirwindowsEffectChain::Kind::hostedPlugin && entry.hosted != nullptr)
            {
                const auto d = entry.hosted->getPluginDescription();
                r.name = d.name;
                r.pluginId = d.createIdentifierString();
                r.manufacturer = d.manufacturerName;
                juce::MemoryBlock state;
                entry.hosted->getStateInformation (state);
                r.state.replaceAll (state.getData(), state.getSize());
            }
        }
        track.effectChain.push_back (std::move (r));
    }
}

void restoreTrackEffectChain (SonvaleProcessor& processor, int trackId,
                              const std::vector<Sonvale::Track::SerializedEffect>& records)
{
    const int position = trackId == -1 ? -1 : processor.trackIndexForId (trackId);
    if (trackId != -1 && position < 0)
        return;
    auto& chain = trackId == -1 ? processor.getMasterChain() : processor.getTrackEffectChain (position);

    std::vector<AirwindowsEffectChain::Entry> gone;
    {
        const juce::SpinLock::ScopedLockType held (chain.lock);
        gone.swap (chain.effects);
    }
    gone.clear();

    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 44100.0;
    const int block = processor.getBlockSize() >= 1 ? processor.getBlockSize() : 512;
    chain.setSampleRate ((float) rate, block);

    for (const auto& r : records)
    {
        if (r.type != Sonvale::Track::SerializedEffect::typeBuiltIn)
            continue; // hosted records wait for the plug-in hosting client
        if (r.name.isEmpty() || AirwinRegistry::nameToIndex.count (r.name.toStdString()) == 0)
            continue;
        auto effect = AirwinRegistry::create (r.name.toStdString());
        if (effect == nullptr)
            continue;
        const int count = r.nParams > 0 ? r.nParams : (int) r.params.size();
        for (int k = 0; k < count && k < effect->getNumParameters(); ++k)
        {
            const float value = k < (int) r.params.size() ? r.params[(size_t) k] : effect->getParameter (k);
            effect->setParameter (k, juce::jlimit (0.0f, 1.0f, std::isfinite (value) ? value : 0.0f));
        }
        AirwindowsEffectChain::Entry entry;
        entry.kind = AirwindowsEffectChain::Kind::builtIn;
        entry.bypassed = r.bypassed;
        entry.builtIn = std::move (effect);
        chain.addEffect (std::move (entry));
    }

    if (trackId == -1)
        return;
    for (std::size_t i = 0;; ++i)
    {
        {
            const juce::SpinLock::ScopedLockType held (chain.lock);
            if (i >= chain.effects.size())
                return;
        }
        const auto& entry = chain.effects[i];
        if (entry.kind != AirwindowsEffectChain::Kind::builtIn || entry.builtIn == nullptr
            || entry.builtIn->getName() != "Reverb")
            continue;
        const int n = entry.builtIn->getNumParameters();
        if (n >= 1)
            processor.setTrackReverbSize (trackId, entry.builtIn->getParameter (0));
        if (n >= 2)
            processor.setTrackReverbMix (trackId, entry.builtIn->getParameter (1));
        return;
    }
}
