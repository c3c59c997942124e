// The output stage every rendered track passes: its insert chain with the
// chain's automation, meters, sidechain capture, pan and level, and the mix.

#include "playback/TrackOutputStage.h"

#include "playback/MidiGenerator.h"
#include "playback/RenderAutomation.h"
#include "playback/RenderMath.h"
#include "playback/TrackCCAccess.h"
#include "playback/RenderContext.h"
#include "effects/AirwindowsReverb.h"
#include "effects/EffectChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Playback
{
// A negative value from the lookup counts as no value: pan then keeps what the caller passed in,
// and the missing factor is 1. Volume 0.8 with expression 0.5 gives a gain of 0.4.
float controllerGainAndPan (Sonvale::TrackListView tracks, const MidiCC::TrackCCAutomation& automation,
                            int trackId, float beat, float& pan) noexcept
{
    auto value = [&] (int cc) {
        return AutomationEval::ccValueAtBeat (tracks, AutomationEval::findCCLane (automation, cc), trackId, cc, beat);
    };
    const float panValue = value (10);
    // Maps 0..1 to -1..1, with 0.5 as the centre: 0.75 becomes a pan of 0.5.
    if (panValue >= 0.0f)
        pan = (panValue - 0.5f) * 2.0f;
    const float volume = value (7);
    float gain = volume >= 0.0f ? volume : 1.0f;
    const float expression = value (11);
    if (expression >= 0.0f)
        gain *= expression;
    return gain;
}

void addTrackToOutput (const float* left, const float* right, float gainL, float gainR, float* outL, float* outR,
                       int numSamples) noexcept
{
    if (outL != nullptr)
        juce::FloatVectorOperations::addWithMultiply (outL, left, gainL, numSamples);
    if (outR != nullptr)
        juce::FloatVectorOperations::addWithMultiply (outR, right, gainR, numSamples);
}
} // namespace Playback

// Copies the track's signal for getSidechainSource(). The captured flag is raised only after both
// sides are copied, so a reader never gets one side without the other.
void MidiGenerator::captureSidechain (int, int trackIndex, const float* left, const float* right, int numSamples) noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks || left == nullptr || right == nullptr || numSamples <= 0)
        return;
    auto& l = sidechainLeft[(size_t) trackIndex];
    auto& r = sidechainRight[(size_t) trackIndex];
    // The buffers grow only when a block is longer than they are. The function is noexcept, so an
    // allocation failure that escaped would end the program; here the capture is skipped and the
    // flag stays as it was.
    try
    {
        if ((int) l.size() < numSamples)
            l.resize ((size_t) numSamples, 0.0f);
        if ((int) r.size() < numSamples)
            r.resize ((size_t) numSamples, 0.0f);
    }
    catch (...)
    {
        return;
    }
    std::memcpy (l.data(), left, sizeof (float) * (size_t) numSamples);
    std::memcpy (r.data(), right, sizeof (float) * (size_t) numSamples);
    sidechainCaptured[(size_t) trackIndex] = true;
}

// Prefers the signal captured under the current flags and falls back to the Prev buffers, for
// instance when the source track has not passed its output stage yet. The size checks guarantee
// that the caller can read sidechainSamples values from each side. On false, left and right are
// left untouched.
bool MidiGenerator::getSidechainSource (int trackId, const float*& left, const float*& right) const noexcept
{
    if (sidechainOwner == nullptr)
        return false;
    const int index = sidechainOwner->trackIndexForId (trackId);
    if (index < 0 || index >= maxTracks)
        return false;
    const auto i = (size_t) index;
    const auto n = (size_t) sidechainSamples;
    if (sidechainCaptured[i] && sidechainLeft[i].size() >= n && sidechainRight[i].size() >= n)
    {
        left = sidechainLeft[i].data();
        right = sidechainRight[i].data();
        return true;
    }
    if (sidechainCapturedPrev[i] && sidechainPrevLeft[i].size() >= n && sidechainPrevRight[i].size() >= n)
    {
        left = sidechainPrevLeft[i].data();
        right = sidechainPrevRight[i].data();
        return true;
    }
    return false;
}

// Works in place on trackLeft and trackRight, and the order of steps matters. Parameter automation
// is applied before the chain runs, the meters and the sidechain copy take the processed signal
// before pan and level, and the mix comes last. trackIndex selects the per-track state, while
// trackId selects the automation.
void MidiGenerator::runOutputStage (RenderBlock& block, OutputForm form, int trackId, int trackIndex) noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return;
    auto& processor = *block.processor;
    auto& store = processor.getRenderAutomation();
    auto& chain = processor.getTrackEffectChain (trackIndex);
    const int n = block.numSamples;
    float* left = trackLeft.data();
    float* right = trackRight.data();

    const bool effects = chain.hasEffects();
    if (form == OutputForm::instrument || effects)
    {
        bool automated = false;
        const auto adsr = AutomationEval::applySynthParamAutomation (processor, trackId, block.beat, store, automated);
        // The envelope is stored only when automation really supplied one; the bit tells which
        // entries of automatedEnvelopes were filled.
        if (automated)
        {
            automatedEnvelopes[(size_t) trackIndex] = adsr;
            envelopeAutomated.set ((size_t) trackIndex);
        }
    }
    if (effects)
    {
        AutomationEval::applyAirwindowsParamAutomation (chain, trackId, block.beat, store, processor);
        AutomationEval::applyVST3EffectChainAutomation (chain, trackId, block.beat, store, processor);
        AutomationEval::applyGridAudioParamModulation (chain, trackId, processor);
        // Set whenever there are effects, however quiet the block is, because a chain can still
        // ring after its input stops.
        chainTail.set ((size_t) trackIndex);
        chain.process (left, right, n, &sidechainProvider);
    }
    // The track's send reverb follows its chain while wet; its tail keeps the track rendering.
    if (auto* reverb = processor.getTrackReverb (trackIndex); reverb != nullptr && reverb->runsBeside (chain))
    {
        chainTail.set ((size_t) trackIndex);
        reverb->process (left, right, n);
    }

    const auto rangeL = juce::FloatVectorOperations::findMinAndMax (left, n);
    const auto rangeR = juce::FloatVectorOperations::findMinAndMax (right, n);
    // The peak is the larger magnitude of the two extremes: a range of -0.8 to 0.5 gives 0.8.
    const float peakL = std::max (std::abs (rangeL.getStart()), std::abs (rangeL.getEnd()));
    const float peakR = std::max (std::abs (rangeR.getStart()), std::abs (rangeR.getEnd()));
    // Ends a tail once nothing is left to hear: both peaks are under a millionth of full scale
    // (-120 dB) and no effect is present. The reset also undoes the bit a reverb set above in this
    // call. Such a block skips the meters, the sidechain copy and the mix.
    if (form == OutputForm::tail && ! effects && peakL < 1.0e-6f && peakR < 1.0e-6f)
    {
        chainTail.reset ((size_t) trackIndex);
        return;
    }

    int clipped = 0;
    // Counts samples, not frames: a frame over 1.0 on both sides adds 2, and a sample of exactly
    // 1.0 adds nothing.
    for (int s = 0; s < n; ++s)
        clipped += (std::abs (left[s]) > 1.0f ? 1 : 0) + (std::abs (right[s]) > 1.0f ? 1 : 0);
    processor.getOutputMeters().publishTrackPeak (processor.trackIndexForId (trackId), peakL, peakR, clipped);
    captureSidechain (trackId, trackIndex, left, right, n);

    const auto& track = processor.getRenderTracks()[(size_t) trackIndex];
    float pan = AutomationEval::getAutomatedTrackPan (trackId, block.beat, track.pan, store, processor);
    float controllerGain = 1.0f;
    {
        const auto access = Playback::trackCCAutomation (processor, trackIndex);
        // When the lock is held elsewhere, this block goes on without controllers, at gain 1 and
        // with the automated pan. The inner scope releases the lock before the mix.
        const juce::SpinLock::ScopedTryLockType held (access.lock);
        if (held.isLocked())
            controllerGain = Playback::controllerGainAndPan (processor.getRenderTracks(), access.automation, trackId,
                                                             block.beat, pan);
    }

    // The instrument form keeps 1.0, so neither track volume nor audibility is applied here. In
    // the other forms an inaudible track gets level 0 only at this point, after the meters and the
    // sidechain copy, so it still shows a peak and can still feed another track's effect.
    float level = 1.0f;
    if (form != OutputForm::instrument)
        level = processor.isRenderTrackAudible (trackId)
                    ? AutomationEval::getAutomatedTrackVolume (trackId, block.beat, track.volume, store, processor)
                    : 0.0f;

    float gainL = 0.0f, gainR = 0.0f;
    RenderMath::panGains (pan, controllerGain * level, gainL, gainR);
    // The processor's mix delays each track to the longest chain latency and
    // ramps its gains from the previous block; before prepareToPlay has sized
    // its scratch buffers the track is added as it is.
    if (processor.getTrackScratchSize() >= n)
    {
        std::copy (left, left + n, processor.getTrackScratchL());
        std::copy (right, right + n, processor.getTrackScratchR());
        processor.mixTrackAlignedInto (trackIndex, gainL, gainR, block.outL, block.outR, n);
    }
    else
        Playback::addTrackToOutput (left, right, gainL, gainR, block.outL, block.outR, n);
}
