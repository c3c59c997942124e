// Engine preparation and release (the effect chains and instrument engines
// in ProcessorPrepareEffects.cpp and ProcessorPrepareEngines.cpp).

#include "processor/SonvaleProcessor.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/MediaPlayback.h"
#include "processor/ProgramServices.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "log/DebugLog.h"
#include "sampler/SfzEngine.h"
#include "userdata/ZibroPaths.h"
#include "playback/RenderWorkerPool.h"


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

    prepareEffectChains (rate, samplesPerBlock);

    getTransport().getMetronome().prepare (rate);
    // A start from the audio thread (machine control) plays before the
    // message thread can make this room.
    getTransport().reservePreviewLists();
    meters.prepare (rate);

    prepareInstrumentEngines (rate, samplesPerBlock);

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
