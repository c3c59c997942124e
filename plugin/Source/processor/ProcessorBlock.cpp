// The audio block: one pass of fixed stages over the buffer the host hands
// in, from the playback generator to the master gain, then the measurements.

#include "processor/SonvaleProcessor.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/MediaPlayback.h"
#include "processor/DirtyMarks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"

#include "effects/HostTempo.h"
#include "model/ClipLoopPasses.h"
#include "video/VideoBeatMath.h"
#include "editing/TrackChangeHandshake.h"
#include "effects/EffectChain.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "playback/RenderProject.h"

#include <chrono>
#include <cmath>

namespace
{
bool validTempo (double bpm) noexcept { return bpm > 0.0 && ! std::isnan (bpm); }

float absPeak (const float* x, int n) noexcept
{
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
        peak = std::max (peak, std::abs (x[k]));
    return peak;
}

// Audio thread: the voice table held for the block, so the block's voice
// calls take no lock (InternalVoiceTable).
struct VoiceTableBlock
{
    VoiceTableBlock (zibro::output::InternalVoiceTable& t, zibro::output::VoiceEngines& engines) noexcept : table (t)
    {
        table.beginBlock (engines);
    }
    ~VoiceTableBlock() { table.endBlock(); }
    zibro::output::InternalVoiceTable& table;
};

} // namespace

// Audio thread: holds the render copy of the project for one block.
struct SonvaleProcessor::RenderBlockScope
{
    explicit RenderBlockScope (SonvaleProcessor& p) noexcept : owner (p), current (p.getRenderCopies().beginRenderBlock()) {}
    ~RenderBlockScope() { owner.getRenderCopies().endRenderBlock(); }
    SonvaleProcessor& owner;
    const bool current;
};

double BlockRenderContext::chooseBlockTempo (double mapTempo, double previewBpm) noexcept
{
    if (validTempo (mapTempo))
        return mapTempo;
    return validTempo (previewBpm) ? previewBpm : 120.0;
}

// Audio thread (or the export thread during an export).
void SonvaleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Marked before anything is read: a track change waits for this block to end.
    const Sonvale::editing::BlockInProgress inProgress (getTrackSettings().trackHandshake);

    auto& transport = getTransport();
    const bool otherThreadExports = transport.isExportingOnOtherThread();
    if (otherThreadExports || ! inProgress.mayTouchTracks)
    {
        buffer.clear();
        midi.clear();
        return;
    }
    // After the early return: a block on this thread while another exports
    // never touches the table.
    const VoiceTableBlock voiceTable (getTunedOutput().getInternalVoices(), getTunedOutput().getVoiceEngines());
    const RenderBlockScope renderScope (*this);
    if (! renderScope.current)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    const auto startNs = (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    const int n = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() >= 2;
    getTrackInstruments().applyPendingTrackParameterPushes();
    // The input, before anything is rendered into the buffer.
    if (! transport.isExportInProgress())
        getRecording().captureAudioInputForRecording (buffer);

    // Block tempo: the tempo map, else the preview tempo, else 120.
    const double blockStartBeat = transport.getPreviewPlayheadBeat();
    const double bpm = BlockRenderContext::chooseBlockTempo (transport.getTempoMap().getTempoAtBeat (blockStartBeat), (double) transport.getPreviewBpm());
    // This processor's tempo is the one its effects read during the block.
    const zibroutils::ScopedBlockTempo tempoScope (hostTempo);
    hostTempo.set ((float) bpm);
    blockContext.blockTempo.store (bpm, std::memory_order_relaxed);

    midiGenerator.generate (blockContext, buffer, midi);

    mixBlockAudio (buffer, n, stereo, blockStartBeat);

    if (transport.getShuttleRate() < 0.0)
        buffer.clear();

    meters.measureCpuLoad (startNs, n, currentSampleRate);
    if (n > 0 && buffer.getNumChannels() > 0)
        meters.measureOutput (buffer, (int) getSampleRate());
    auto& media = getMediaPlayback();
    if (auto* video = media.getVideoSidecar(); video != nullptr && video->isViewportOpen() && ! transport.isExportInProgress())
        media.publishVideoTransport (buffer, blockStartBeat);

    // The editor is woken by a timer on the message thread that polls this
    // flag and asks there whether an editor is open (JUCE guards the editor
    // pointer with a mutex).
    getRenderCopies().requestEditorWake();
}

namespace
{
// Audio thread. A chain with effects runs while there is signal and on
// silence until its own output has decayed below the tail threshold.
void runChainWithTail (AirwindowsEffectChain& chain, bool& tailActive, float* left, float* right, int n,
                       const AirwindowsEffectChain::SidechainProvider* provider) noexcept
{
    constexpr float chainSignalThreshold = BlockRenderContext::chainSignalThreshold;
    constexpr float chainTailThreshold = BlockRenderContext::chainTailThreshold;
    if (! chain.hasEffects())
        return;
    const bool signal = absPeak (left, n) > chainSignalThreshold || absPeak (right, n) > chainSignalThreshold;
    if (signal)
    {
        tailActive = true;
        chain.process (left, right, n, provider);
        return;
    }
    if (! tailActive)
        return;
    chain.process (left, right, n, provider);
    if (std::max (absPeak (left, n), absPeak (right, n)) < chainTailThreshold)
        tailActive = false;
}
} // namespace

void BlockRenderContext::runBusChain (float* left, float* right, int n,
                                      const AirwindowsEffectChain::SidechainProvider* provider) noexcept
{
    runChainWithTail (owner.getTrackEffectChains().busChainB, busChainTailActive, left, right, n, provider);
}

void BlockRenderContext::runMasterChain (float* left, float* right, int n,
                                         const AirwindowsEffectChain::SidechainProvider* provider) noexcept
{
    runChainWithTail (owner.getTrackEffectChains().busChainA, masterChainTailActive, left, right, n, provider);
}

// Audio thread.
bool BlockRenderContext::getSidechainAudio (int trackId, int numSamples, const float*& left, const float*& right) const noexcept
{
    const int index = owner.getTrackSettings().trackIndexForId (trackId);
    if (index < 0 || index >= ProcessorLimits::maxTracks || numSamples < 0)
        return false;
    return processorParts.midiGenerator->getSidechainSource (trackId, left, right);
}

// Audio thread, standalone stereo blocks (exports included).
void BlockRenderContext::applyMasterGainAndClip (float* left, float* right, int n) noexcept
{
    auto& meters = *processorParts.meters;
    const float target = masterVolumeTarget.load (std::memory_order_relaxed);
    const float start = lastMasterGain < 0.0f ? target : lastMasterGain;
    lastMasterGain = target;
    if (n <= 0 || left == nullptr || right == nullptr)
    {
        meters.clearPreClip();
        return;
    }
    const float step = (target - start) / (float) n;
    float peakL = 0.0f, peakR = 0.0f;
    int clipped = 0;
    for (int k = 0; k < n; ++k)
    {
        const float g = start + step * (float) k;
        float l = left[k] * g, r = right[k] * g;
        peakL = std::max (peakL, std::abs (l));
        peakR = std::max (peakR, std::abs (r));
        clipped += (std::abs (l) > 1.0f ? 1 : 0) + (std::abs (r) > 1.0f ? 1 : 0);
        left[k] = juce::jlimit (-1.0f, 1.0f, l);
        right[k] = juce::jlimit (-1.0f, 1.0f, r);
    }
    meters.recordPreClip (peakL, peakR, clipped);
}

// Message thread (or a command marshalled to it).
void BlockRenderContext::setMasterVolume (float volume)
{
    const float v = juce::jlimit (0.0f, 1.0f, std::isnan (volume) ? 0.0f : volume);
    if (std::abs (v - masterVolumeTarget.load()) < 1.0e-6f)
        return;
    masterVolumeTarget.store (v);
    if (auto* p = owner.getParameters().getParameter ("masterVolume"))
    {
        auto& processor = SonvaleProcessor::of (owner);
        const bool wasSuppressed = processor.suppressParameterCallbacks.exchange (true);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
        processor.suppressParameterCallbacks.store (wasSuppressed);
    }
    owner.getDirtyMarks().markStateDirty();
    SonvaleProcessor::of (owner).updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
