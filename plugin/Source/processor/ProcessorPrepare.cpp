// Engine preparation and release and the effect-chain latency bookkeeping.

#include "processor/SonvaleProcessor.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/MediaPlayback.h"
#include "processor/PluginHosting.h"
#include "processor/ProgramServices.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "log/DebugLog.h"
#include "sampler/SfzEngine.h"
#include "userdata/ZibroPaths.h"
#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "playback/RenderWorkerPool.h"
#include "synth/va/VAVoiceManager.h"

#include <typeinfo>

namespace
{
// Render-state poll while no audio runs: host parameter changes still reach
// the track records quickly (a host may automate a suspended plug-in).
constexpr int idleRenderStatePollMs = 16;
} // namespace

namespace
{
// Counts prepareToPlay calls of the whole process: only the first few log.
std::atomic<int> prepareCalls { 0 };
constexpr int loggedPrepareCalls = 4;

void sizeBuffer (std::vector<float>& v, std::size_t n) { v.resize (n, 0.0f); }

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
void SonvaleProcessor::prepareToPlay (double rate, int samplesPerBlock)
{
    const bool logs = prepareCalls.fetch_add (1) < loggedPrepareCalls;
    if (logs)
        appendStartupLog ("prepareToPlay begin sr=" + juce::String (rate) + " block=" + juce::String (samplesPerBlock));

    getProgramServices().startCommandServerOnce();

    currentSampleRate = rate;
    refreshPlaybackTraceEnabledFlag();

    const auto block = (std::size_t) juce::jmax (1, samplesPerBlock);
    sizeBuffer (blockContext.stereoScratch, 2 * block);
    // The generator's render buffers and per-track sidechain captures.
    midiGenerator.prepare (rate, samplesPerBlock);
    // Tracks render on worker threads in real time; an offline render (an
    // export, a host's bounce) keeps to its own thread.
    midiGenerator.setRenderWorkers (isNonRealtime() ? 0 : Playback::RenderWorkerPool::defaultWorkerCount());
    getTunedOutput().getInternalVoices().freeAll(); // takes the table's lock itself
    getMediaPlayback().prepare (block);
    blockContext.prepare (samplesPerBlock);

    auto& instruments = getTrackInstruments();
    instruments.getSoundfontSynth().setSampleRate ((float) rate);
    instruments.getSampleOverlayEngine().prepare (rate, samplesPerBlock);
    if (auto* sfz = instruments.getSoundfontSynth().getSfzEngine())
        sfz->setSamplesPerBlock (samplesPerBlock);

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

    getTransport().getMetronome().prepare (rate);
    // A start from the audio thread (machine control) plays before the
    // message thread can make this room.
    getTransport().reservePreviewLists();
    meters.prepare (rate);

    const double engineRate = rate > 0.0 ? rate : 44100.0;
    for (size_t i = 0; i < instruments.getTrackEngineSlotCount (true); ++i)
        if (auto* fm = instruments.peekTrackFmVoiceManager ((int) i))
            fm->init (engineRate);
    instruments.reinitialiseVaEngines (engineRate);
    if (! instruments.getDx7VoiceManager().isInitialised())
        instruments.getDx7VoiceManager().init (engineRate);
    getSessionGraphs().prepareGraphInstruments (rate, samplesPerBlock);
    // The voice table was emptied above, so no note owns what the engines
    // still sound: they start again as new ones do. A render from the top
    // (an export, each of its stems) then sounds the same every time.
    for (size_t i = 0; i < instruments.getTrackEngineSlotCount (false); ++i)
        if (auto* va = instruments.peekTrackVaVoiceManager ((int) i))
            va->restart();
    getTunedOutput().withInternalVoices ([this] (zibro::output::InternalVoiceTable&) { getSessionGraphs().getGraphInstrumentNotes().clear(); });
    getSessionGraphs().restartGraphInstruments();
    instruments.getSoundfontSynth().silenceAll();

    getTrackSettings().trackHandshake.setAudioRunning (true);
    choreTimer.startTimer (choreIntervalMs);
    // The first block finds the project's render copies ready.
    if (juce::MessageManager::existsAndIsCurrentThread())
        getRenderCopies().publishRenderState();
    getRenderCopies().renderStateUpdater.startTimer (RenderCopies::renderStatePollMs);

    if (logs)
        appendStartupLog ("prepareToPlay end");
}

// Host or device holder, after the last block.
void SonvaleProcessor::releaseResources()
{
    getTrackSettings().trackHandshake.setAudioRunning (false);
    choreTimer.stopTimer();
    midiGenerator.setRenderWorkers (0);
    // Host parameter changes still reach the track records while no audio runs.
    getRenderCopies().renderStateUpdater.startTimer (idleRenderStatePollMs);
}
