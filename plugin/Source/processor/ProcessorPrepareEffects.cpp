// The effect chains and send reverbs prepared for a playback (from
// prepareToPlay): sized to the rate and block, started silent.

#include "processor/SonvaleProcessor.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "playback/SampleChainTable.h"

#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "model/Track.h"

#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
// A chain's entries start silent, as newly made ones do: a built-in is made
// again by its registry name with its parameters (one the registry does not
// make is left as it is), hosted plug-ins and graph effects are reset. The
// new instances are made outside the lock and the old ones freed after it.
void startChainAfresh (AirwindowsEffectChain& chain)
{
    std::vector<std::pair<std::size_t, std::unique_ptr<zibro::fx::BuiltInEffect>>> fresh;
    for (std::size_t i = 0; i < chain.effects.size(); ++i)
    {
        auto& e = chain.effects[i];
        if (e.hosted != nullptr)
            e.hosted->reset();
        if (e.graphEngine != nullptr)
            e.graphEngine->restart();
        const auto* current = e.builtInEffect();
        if (current == nullptr)
            continue;
        auto made = AirwindowsEffect::create (e.builtInRegistryName().toStdString(), chain.getSampleRate());
        if (made == nullptr || made->instance == nullptr || typeid (*made->instance) != typeid (*current))
            continue;
        for (int k = 0; k < current->getNumParameters(); ++k)
            made->instance->setParameter (k, current->getParameter (k));
        fresh.emplace_back (i, std::move (made->instance));
    }
    const juce::SpinLock::ScopedLockType held (chain.lock);
    for (auto& [i, instance] : fresh)
    {
        auto& e = chain.effects[i];
        std::swap (e.airwindows != nullptr ? e.airwindows->instance : e.builtIn, instance);
    }
}
} // namespace

// Host, device holder or export thread; never while a block runs.
void SonvaleProcessor::prepareEffectChains (double rate, int samplesPerBlock)
{
    const double reverbRate = rate > 22050.0 ? rate : 44100.0;
    for (size_t i = 0; i < tracks.size() && i < getTrackEffectChains().trackReverbs.size(); ++i)
    {
        getTrackEffectChains().trackReverbs[i].prepare (reverbRate, samplesPerBlock);
        getTrackEffectChains().trackReverbs[i].setRoomSize (juce::jlimit (0.0f, 1.0f, tracks[i].reverbSize));
        getTrackEffectChains().trackReverbs[i].setMix (juce::jlimit (0.0f, 1.0f, tracks[i].reverbMix));
    }

    const auto numTrackChains = juce::jmin ((int) tracks.size(), maxTracks);
    for (int i = 0; i < numTrackChains; ++i)
        getTrackEffectChains().trackChains[(size_t) i].setSampleRate ((float) rate, samplesPerBlock);
    getTrackEffectChains().busChainA.setSampleRate ((float) rate, samplesPerBlock);
    getTrackEffectChains().busChainB.setSampleRate ((float) rate, samplesPerBlock);
    getTrackEffectChains().sampleChains.setSampleRate ((float) rate, samplesPerBlock);
    // An earlier playback's tails do not reach into this one (an export, each
    // of its stems): the chains and send reverbs start silent, as the
    // instruments do below.
    for (int i = 0; i < numTrackChains; ++i)
        startChainAfresh (getTrackEffectChains().trackChains[(size_t) i]);
    startChainAfresh (getTrackEffectChains().busChainA);
    startChainAfresh (getTrackEffectChains().busChainB);
    getTrackEffectChains().sampleChains.forEach ([] (const juce::String&, AirwindowsEffectChain& chain) { startChainAfresh (chain); });
    for (auto& reverb : getTrackEffectChains().trackReverbs)
        reverb.reset();

    getPluginHosting().recomputeEffectChainLatency();
}
