// Engine preparation and release, the effect-chain latency bookkeeping and
// the per-track latency alignment the instrument render mixes through.

#include "processor/SonvaleProcessor.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "processor/Transport.h"

#include "commands/CommandServer.h"
#include "commands/ExampleScripts.h"
#include "log/DebugLog.h"
#include "sampler/SfzEngine.h"
#include "userdata/ZibroPaths.h"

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

int nextPowerOfTwoAbove (int value) noexcept
{
    int size = 2;
    while (size <= value)
        size <<= 1;
    return size;
}

void sizeBuffer (std::vector<float>& v, std::size_t n) { v.resize (n, 0.0f); }
} // namespace

int SonvaleProcessor::getPrepareCallCount() noexcept { return prepareCalls.load(); }

// Host, device holder or export thread; never while a block runs.
void SonvaleProcessor::prepareToPlay (double rate, int samplesPerBlock)
{
    const bool logs = prepareCalls.fetch_add (1) < loggedPrepareCalls;
    if (logs)
        appendStartupLog ("prepareToPlay begin sr=" + juce::String (rate) + " block=" + juce::String (samplesPerBlock));

    startCommandServerOnce();

    currentSampleRate = rate;
    refreshPlaybackTraceEnabledFlag();

    const auto block = (std::size_t) juce::jmax (1, samplesPerBlock);
    sizeBuffer (stereoScratch, 2 * block);
    // The generator's render buffers and per-track sidechain captures.
    midiGenerator.prepare (rate, samplesPerBlock);
    // Tracks render on worker threads in real time; an offline render (an
    // export, a host's bounce) keeps to its own thread.
    midiGenerator.setRenderWorkers (isNonRealtime() ? 0 : Playback::RenderWorkerPool::defaultWorkerCount());
    internalVoices.freeAll(); // takes the table's lock itself
    sizeBuffer (trackScratchL, block);
    sizeBuffer (trackScratchR, block);
    sizeBuffer (monoMixScratch, block);

    alignmentDelaySize = nextPowerOfTwoAbove (juce::jmax (0, samplesPerBlock) + alignmentHeadroom);
    alignmentRings.assign ((std::size_t) maxTracks * 2 * (std::size_t) alignmentDelaySize, 0.0f);
    alignmentWriteIndex.fill (0);
    lastTrackGainL.fill (0.0f);
    lastTrackGainR.fill (0.0f);
    trackGainApplied.fill (false);
    lastMasterGain = -1.0f;

    soundfontSynth.setSampleRate ((float) rate);
    sampleOverlayEngine.prepare (rate, samplesPerBlock);
    if (auto* sfz = soundfontSynth.getSfzEngine())
        sfz->setSamplesPerBlock (samplesPerBlock);

    const double reverbRate = rate > 22050.0 ? rate : 44100.0;
    for (size_t i = 0; i < tracks.size() && i < trackReverbs.size(); ++i)
    {
        trackReverbs[i].prepare (reverbRate, samplesPerBlock);
        trackReverbs[i].setRoomSize (juce::jlimit (0.0f, 1.0f, tracks[i].reverbSize));
        trackReverbs[i].setMix (juce::jlimit (0.0f, 1.0f, tracks[i].reverbMix));
    }

    const auto numTrackChains = juce::jmin ((int) tracks.size(), maxTracks);
    for (int i = 0; i < numTrackChains; ++i)
        trackChains[(size_t) i].setSampleRate ((float) rate, samplesPerBlock);
    busChainA.setSampleRate ((float) rate, samplesPerBlock);
    busChainB.setSampleRate ((float) rate, samplesPerBlock);
    sampleChains.setSampleRate ((float) rate, samplesPerBlock);

    recomputeEffectChainLatency();

    metronome.prepare (rate);
    // A start from the audio thread (machine control) plays before the
    // message thread can make this room.
    getTransport().reservePreviewLists();
    meters.prepare (rate);

    const double engineRate = rate > 0.0 ? rate : 44100.0;
    for (auto& fm : trackFmVoiceManagers)
        if (fm != nullptr)
            fm->init (engineRate);
    getTrackInstruments().reinitialiseVaEngines (engineRate);
    if (! dx7VoiceManager.isInitialised())
        dx7VoiceManager.init (engineRate);
    getSessionGraphs().prepareGraphInstruments (rate, samplesPerBlock);

    trackHandshake.setAudioRunning (true);
    choreTimer.startTimer (choreIntervalMs);
    // The first block finds the project's render copies ready.
    if (juce::MessageManager::existsAndIsCurrentThread())
        getRenderCopies().publishRenderState();
    renderStateUpdater.startTimer (renderStatePollMs);

    if (logs)
        appendStartupLog ("prepareToPlay end");
}

// Host or device holder, after the last block.
void SonvaleProcessor::releaseResources()
{
    trackHandshake.setAudioRunning (false);
    choreTimer.stopTimer();
    midiGenerator.setRenderWorkers (0);
    // Host parameter changes still reach the track records while no audio runs.
    renderStateUpdater.startTimer (idleRenderStatePollMs);
}

// Message or export thread, from prepareToPlay: the first call only.
void SonvaleProcessor::startCommandServerOnce()
{
    if (commandServer == nullptr || commandServerStarted.exchange (true))
        return;
    commandServer->setPort (commandPort);
    zibro::scripts::writeExampleScriptsIfFolderEmpty (ZibroPaths::getDataDirectory().getChildFile ("Scripts"));
    if (commandServer->startListening())
        appendDebugLog ("[MCP] Command server started on port " + juce::String (commandServer->getPort()));
    else
        appendDebugLog ("[MCP] Failed to start command server");
}

int SonvaleProcessor::getTrackChainLatency (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0;
    return trackChainLatency[(size_t) trackIndex].load (std::memory_order_relaxed);
}

// Message thread (or the thread that just changed a chain).
void SonvaleProcessor::recomputeEffectChainLatency()
{
    const int count = juce::jmin ((int) tracks.size(), maxTracks);
    int maxLatency = 0;
    for (int i = 0; i < maxTracks; ++i)
    {
        const int latency = i < count ? trackChains[(size_t) i].getLatencySamples() : 0;
        trackChainLatency[(size_t) i].store (latency, std::memory_order_relaxed);
        maxLatency = juce::jmax (maxLatency, latency);
    }
    maxTrackChainLatency.store (maxLatency, std::memory_order_relaxed);
    const int trackSide = maxLatency;
    setLatencySamples (trackSide + busChainB.getLatencySamples() + busChainA.getLatencySamples());
}

// Audio thread.
void SonvaleProcessor::mixTrackAlignedInto (int trackIndex, float gainL, float gainR, float* outL, float* outR,
                                            int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, (int) trackScratchL.size());
    if (n <= 0 || outL == nullptr)
        return;
    const bool tracked = trackIndex >= 0 && trackIndex < maxTracks;

    float startL = gainL, startR = gainR;
    if (tracked)
    {
        const auto t = (size_t) trackIndex;
        if (trackGainApplied[t])
        {
            startL = lastTrackGainL[t];
            startR = lastTrackGainR[t];
        }
        lastTrackGainL[t] = gainL;
        lastTrackGainR[t] = gainR;
        trackGainApplied[t] = true;
    }
    const float stepL = (gainL - startL) / (float) n;
    const float stepR = (gainR - startR) / (float) n;
    const float* inL = trackScratchL.data();
    const float* inR = trackScratchR.data();

    int delay = 0;
    if (tracked && alignmentDelaySize > 0)
        delay = juce::jlimit (0, alignmentDelaySize - 1,
                              maxTrackChainLatency.load (std::memory_order_relaxed)
                                  - trackChainLatency[(size_t) trackIndex].load (std::memory_order_relaxed));

    if (delay > 0)
    {
        const int mask = alignmentDelaySize - 1;
        float* ringL = alignmentRings.data() + (size_t) trackIndex * 2 * (size_t) alignmentDelaySize;
        float* ringR = ringL + alignmentDelaySize;
        int w = alignmentWriteIndex[(size_t) trackIndex];
        for (int k = 0; k < n; ++k)
        {
            const float gl = startL + stepL * (float) k;
            const float gr = startR + stepR * (float) k;
            ringL[w] = inL[k];
            ringR[w] = inR[k];
            const int r = (w - delay) & mask;
            outL[k] += ringL[r] * gl;
            if (outR != nullptr)
                outR[k] += ringR[r] * gr;
            w = (w + 1) & mask;
        }
        alignmentWriteIndex[(size_t) trackIndex] = w;
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        outL[k] += inL[k] * (startL + stepL * (float) k);
        if (outR != nullptr)
            outR[k] += inR[k] * (startR + stepR * (float) k);
    }
}
