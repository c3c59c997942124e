// The render context's effect chains, graph instruments, hosted
// instruments, controller lanes, latencies and meters as the block reaches them.

#include "processor/BlockRenderContext.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackListReads.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "effects/EffectChain.h"
#include "graph/engine/AudioModulation.h"
#include "graph/engine/EvalState.h"
#include "model/MidiCCAutomation.h"
#include "playback/OutputMeters.h"
#include "playback/SampleChainTable.h"
#include "processor/ProcessorLimits.h"

namespace
{
// Most methods here pass a call straight to one of the owner's areas, so block code needs only the
// context. The rest is the track mix, which keeps its own state. prepare sizes the scratch buffers
// and delay rings, and updateTrackChainLatencies publishes the chain latencies through relaxed
// atomics. mixTrackAlignedInto reads those to hold back tracks with shorter chains until they line
// up with the longest, ramping gains as it adds. prepare has to come first: with empty scratch
// buffers the mix adds nothing.
constexpr int maxTracks = ProcessorLimits::maxTracks;

// Strictly above, so a value that is already a power of two doubles: 511 gives 512, but 512 gives
// 1024. Zero and below give 2.
int nextPowerOfTwoAbove (int value) noexcept
{
    int size = 2;
    while (size <= value)
        size <<= 1;
    return size;
}
} // namespace

Playback::SampleChainTable& BlockRenderContext::getSampleChains() noexcept { return owner.getTrackEffectChains().sampleChains; }
MidiGenerator& BlockRenderContext::getMidiGenerator() noexcept { return *processorParts.midiGenerator; }
bool BlockRenderContext::beginGraphInstrumentBlock() noexcept { return owner.getSessionGraphs().beginGraphInstrumentBlock(); }
void BlockRenderContext::endGraphInstrumentBlock() noexcept { owner.getSessionGraphs().endGraphInstrumentBlock(); }
bool BlockRenderContext::renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat,
                                                double bpm) noexcept
{
    return owner.getSessionGraphs().renderGraphInstrument (trackId, left, right, numSamples, beat, bpm);
}
// The bool comes back unchanged from the plugin hosting area, so a caller has to check it rather
// than assume that fn ran.
bool BlockRenderContext::tryWithHostedInstrument (int trackIndex,
                                                  Playback::CallbackRef<void (juce::AudioPluginInstance&)> fn) noexcept
{
    return owner.getPluginHosting().tryWithHostedInstrument (trackIndex, fn);
}
bool BlockRenderContext::runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept
{
    return owner.getPluginHosting().runNoteEffectsAt (trackIndex, scratch, midi);
}
void BlockRenderContext::disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                                      zibro::output::HostedRouteState& hosted) noexcept
{
    owner.getPluginHosting().disableFailedVST3Instrument (trackIndex, out, hosted);
}
void BlockRenderContext::muteNonFiniteVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                                      zibro::output::HostedRouteState& hosted) noexcept
{
    owner.getPluginHosting().muteNonFiniteVST3Instrument (trackIndex, out, hosted);
}
bool BlockRenderContext::renderLegacyInstrumentCopies (int trackIndex, float* left, float* right,
                                                       std::array<juce::MidiBuffer, 8>& streams, int numSamples) noexcept
{
    return owner.getPluginHosting().renderLegacyInstrumentCopies (trackIndex, left, right, streams, numSamples);
}
// instance is passed by reference, while legacyNoteEnd and legacyRetune take one by value, so the
// caller keeps the number that goes with its note.
bool BlockRenderContext::legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset,
                                          bool withBendRange, int& instance) noexcept
{
    return owner.getPluginHosting().legacyNoteStart (trackIndex, cents, key, velocity, sampleOffset, withBendRange, instance);
}
void BlockRenderContext::legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept
{
    owner.getPluginHosting().legacyNoteEnd (trackIndex, instance, key, sampleOffset);
}
void BlockRenderContext::legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept
{
    owner.getPluginHosting().legacyRetune (trackIndex, instance, cents, sampleOffset);
}
void BlockRenderContext::legacyAllNotesOff (int trackIndex) noexcept { owner.getPluginHosting().legacyAllNotesOff (trackIndex); }

// ---- graph modulation ----
void BlockRenderContext::evaluateGridAudioModulation (double beat) noexcept { owner.getSessionGraphs().evaluateGridAudioModulation (beat); }
// A pointer rather than a reference, passed on as the session graphs give it; callers have to
// allow for null.
const std::vector<Sonvale::grid::AudioModulation::Entry>* BlockRenderContext::getGridModulations() const noexcept
{
    return owner.getSessionGraphs().getGridModulations();
}
const Sonvale::grid::EvalState* BlockRenderContext::getGridEvalState() const noexcept
{
    return owner.getSessionGraphs().getGridEvalState();
}
MidiCC::TrackCCAutomation* BlockRenderContext::peekTrackCCAutomation (int trackIndex) noexcept
{
    return owner.getRecording().peekTrackCCAutomation (trackIndex);
}

// ---- track output ----
AirwindowsEffectChain& BlockRenderContext::getTrackEffectChain (int trackIndex)
{
    return owner.getTrackEffectChains().getTrackEffectChain (trackIndex);
}
AirwindowsReverb* BlockRenderContext::getTrackReverb (int trackIndex) noexcept { return owner.getTrackEffectChains().getTrackReverb (trackIndex); }
Playback::OutputMeters& BlockRenderContext::getOutputMeters() noexcept { return *processorParts.meters; }

// ---- the track mix ----
// Where prepareToPlay runs; never while a block runs.
void BlockRenderContext::prepare (int samplesPerBlock)
{
    // At least one sample, so the scratch buffers are never left empty, which mixTrackAlignedInto
    // takes as nothing to mix.
    const auto block = (std::size_t) juce::jmax (1, samplesPerBlock);
    trackScratchL.resize (block, 0.0f);
    trackScratchR.resize (block, 0.0f);
    // The size must be a power of two because the mix wraps ring positions with size - 1 as a bit
    // mask. A block plus headroom of 1000 samples gives 1024.
    alignmentDelaySize = nextPowerOfTwoAbove (juce::jmax (0, samplesPerBlock) + alignmentHeadroom);
    // One block of memory for all rings, left then right for each track: track 3's left ring
    // starts at 6 * alignmentDelaySize and its right ring at 7 * alignmentDelaySize. assign also
    // silences audio kept from before.
    alignmentRings.assign ((std::size_t) maxTracks * 2 * (std::size_t) alignmentDelaySize, 0.0f);
    // Back to 0 because an index kept from a larger ring could lie outside the new one.
    alignmentWriteIndex.fill (0);
    lastTrackGainL.fill (0.0f);
    lastTrackGainR.fill (0.0f);
    // With no gain applied yet, a track's first mix starts at its target gain instead of ramping
    // up from the zeros above.
    trackGainApplied.fill (false);
    lastMasterGain = -1.0f;
}

// An index outside the track range reads as no latency instead of reaching past the array.
int BlockRenderContext::getTrackChainLatency (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0;
    return trackChainLatency[(size_t) trackIndex].load (std::memory_order_relaxed);
}

bool BlockRenderContext::isTrackLatencyBeyondAlignment (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return false;
    return trackLatencyBeyondAlignment[(size_t) trackIndex].load (std::memory_order_relaxed);
}

// Message thread (or the thread that just changed a chain).
int BlockRenderContext::updateTrackChainLatencies() noexcept
{
    // Capped at the array size; slots past the last track are still visited below, so a removed
    // track's latency goes back to 0 and its flag is cleared.
    const int count = juce::jmin (TrackListReads::recordCount (owner), maxTracks);
    int maxLatency = 0, minLatency = 0;
    for (int i = 0; i < maxTracks; ++i)
    {
        const int latency = i < count ? owner.getTrackEffectChains().trackChains[(size_t) i].getLatencySamples() : 0;
        trackChainLatency[(size_t) i].store (latency, std::memory_order_relaxed);
        maxLatency = juce::jmax (maxLatency, latency);
        // Only existing tracks count towards the minimum; the zeros of the unused slots would
        // otherwise pull it down to 0.
        if (i < count)
            minLatency = i == 0 ? latency : juce::jmin (minLatency, latency);
    }
    // A second pass, since the minimum is known only after every latency has been read. The track
    // with the lowest latency needs the longest delay: with latencies 100 and 5000 it needs 4900,
    // and the second track is flagged if that exceeds getMaxAlignmentDelay().
    for (int i = 0; i < maxTracks; ++i)
    {
        const int beyond = trackChainLatency[(size_t) i].load (std::memory_order_relaxed) - minLatency;
        trackLatencyBeyondAlignment[(size_t) i].store (i < count && alignmentDelaySize > 0 && beyond > getMaxAlignmentDelay(),
                                                       std::memory_order_relaxed);
    }
    maxTrackChainLatency.store (maxLatency, std::memory_order_relaxed);
    return maxLatency;
}

// Audio thread.
void BlockRenderContext::mixTrackAlignedInto (int trackIndex, float gainL, float gainR, float* outL, float* outR,
                                              int numSamples) noexcept
{
    // Never more than the scratch buffers hold, even if the caller asks for a longer block.
    const int n = juce::jmin (numSamples, (int) trackScratchL.size());
    if (n <= 0 || outL == nullptr)
        return;
    const bool tracked = trackIndex >= 0 && trackIndex < ProcessorLimits::maxTracks;

    // An index outside the track range keeps start equal to target, so its gain is constant, and
    // it gets no delay either.
    float startL = gainL, startR = gainR;
    if (tracked)
    {
        const auto t = (size_t) trackIndex;
        if (trackGainApplied[t])
        {
            startL = lastTrackGainL[t];
            startR = lastTrackGainR[t];
        }
        // Stored before mixing as the next block's starting point, so consecutive blocks join
        // without a gain jump.
        lastTrackGainL[t] = gainL;
        lastTrackGainR[t] = gainR;
        trackGainApplied[t] = true;
    }
    // The target itself falls on the next block's first sample: from 0.5 to 1.0 over 4 samples the
    // gains are 0.5, 0.625, 0.75 and 0.875.
    const float stepL = (gainL - startL) / (float) n;
    const float stepR = (gainR - startR) / (float) n;
    const float* inL = trackScratchL.data();
    const float* inR = trackScratchR.data();

    int delay = 0;
    // Longest latency minus the track's own: with 512 the longest, a track at 64 waits 448
    // samples. The lower limit matters while latencies are being updated, when a track's new value
    // can exceed the old maximum; the upper one keeps the read position from wrapping onto the
    // sample just written.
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
            // The ring holds samples before gain; the gain is applied on reading, so a gain change
            // is heard at once and not after the delay.
            ringL[w] = inL[k];
            ringR[w] = inR[k];
            // The mask also wraps negative positions: with size 1024, w = 3 and delay = 10, -7
            // becomes 1017.
            const int r = (w - delay) & mask;
            outL[k] += ringL[r] * gl;
            if (outR != nullptr)
                outR[k] += ringR[r] * gr;
            w = (w + 1) & mask;
        }
        // Kept per track, so the next block carries on where this one stopped and the delayed tail
        // comes out unbroken.
        alignmentWriteIndex[(size_t) trackIndex] = w;
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        // Adds to what the output already holds, so tracks sum up; clearing the buffers beforehand
        // is up to the caller.
        outL[k] += inL[k] * (startL + stepL * (float) k);
        if (outR != nullptr)
            outR[k] += inR[k] * (startR + stepR * (float) k);
    }
}

