// The audio block: one pass of fixed stages over the buffer the host hands
// in, from the playback generator to the master gain, then the measurements.

#include "processor/SonvaleProcessor.h"
#include "processor/Recording.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"

#include "effects/HostTempo.h"
#include "model/ClipLoopPasses.h"
#include "video/VideoBeatMath.h"
#include "analysis/ReferenceAudioTrack.h"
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

// Acknowledges the track-change handshake on every way out of the block.
struct AudioThreadAck
{
    Sonvale::editing::TrackChangeHandshake& handshake;
    ~AudioThreadAck() { handshake.acknowledgeBlockEnd(); }
};

constexpr float clipEpsilon = 0.0001f;

float smoothStep (float t) noexcept
{
    t = juce::jlimit (0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}

using Playback::hasAudioPayload;
} // namespace

// Audio thread: holds the render copy of the project for one block.
struct SonvaleProcessor::RenderBlockScope
{
    explicit RenderBlockScope (SonvaleProcessor& p) noexcept : owner (p), current (p.getRenderCopies().beginRenderBlock()) {}
    ~RenderBlockScope() { owner.getRenderCopies().endRenderBlock(); }
    SonvaleProcessor& owner;
    const bool current;
};

double SonvaleProcessor::chooseBlockTempo (double mapTempo, double previewBpm) noexcept
{
    if (validTempo (mapTempo))
        return mapTempo;
    return validTempo (previewBpm) ? previewBpm : 120.0;
}

// Audio thread (or the export thread during an export).
void SonvaleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    AudioThreadAck ack { getTrackSettings().trackHandshake };

    auto& transport = getTransport();
    const bool otherThreadExports = transport.isExportingOnOtherThread();
    if (otherThreadExports || getTrackSettings().trackHandshake.isChanging())
    {
        buffer.clear();
        midi.clear();
        return;
    }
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
    const double bpm = chooseBlockTempo (transport.getTempoMap().getTempoAtBeat (blockStartBeat), (double) transport.getPreviewBpm());
    // This processor's tempo is the one its effects read during the block.
    const zibroutils::ScopedBlockTempo tempoScope (hostTempo);
    hostTempo.set ((float) bpm);
    blockTempo = bpm;

    midiGenerator.generate (blockContext, buffer, midi);

    // Captures only the processor, so it fits std::function's own storage.
    const AirwindowsEffectChain::SidechainProvider sidechainProvider =
        [this] (int trackId, const float*& l, const float*& r) { return getSidechainAudio (trackId, blockSamples, l, r); };
    blockSamples = n;

    const bool playing = transport.isPreviewPlaying();
    if (stereo && n > 0)
    {
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        const double seconds = transport.getTempoMap().beatToSeconds (blockStartBeat);

        if (playing)
            mixVocalTracks (left, right, n, seconds);
        mixAuditionSounds (left, right, n);
        getVocalTracks().mixVocalSnippets (left, right, n);
        blockContext.runBusChain (left, right, n, &sidechainProvider);
        if (playing)
        {
            if (referenceTrack.isLoaded())
                referenceTrack.mixIntoBuffer (left, right, n, seconds, currentSampleRate);
            mixAudioClips (left, right, n, blockStartBeat);
        }
        if (filePreviewPlayer.isPlaying())
            filePreviewPlayer.mixIntoBuffer (left, right, n, currentSampleRate);
        blockContext.runMasterChain (left, right, n, &sidechainProvider);

        if (flavour.standalone)
        {
            if (! transport.isExportInProgress() && playing)
                runMetronomeStep (left, right, n, blockStartBeat);
            blockContext.applyMasterGainAndClip (left, right, n);
        }
    }
    else if (stereo && flavour.standalone)
        blockContext.applyMasterGainAndClip (nullptr, nullptr, 0);

    if (transport.getShuttleRate() < 0.0)
        buffer.clear();

    meters.measureCpuLoad (startNs, n, currentSampleRate);
    if (n > 0 && buffer.getNumChannels() > 0)
        meters.measureOutput (buffer, (int) getSampleRate());
    if (videoSidecar != nullptr && videoSidecar->isViewportOpen() && ! transport.isExportInProgress())
        publishVideoTransport (buffer, blockStartBeat);

    // The editor is woken by a timer on the message thread that polls this flag.
    if (getActiveEditor() != nullptr)
        editorWakePending.store (true, std::memory_order_release);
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
    runChainWithTail (owner.getTrackSettings().busChainB, busChainTailActive, left, right, n, provider);
}

void BlockRenderContext::runMasterChain (float* left, float* right, int n,
                                         const AirwindowsEffectChain::SidechainProvider* provider) noexcept
{
    runChainWithTail (owner.getTrackSettings().busChainA, masterChainTailActive, left, right, n, provider);
}

// Audio thread.
bool SonvaleProcessor::getSidechainAudio (int trackId, int numSamples, const float*& left, const float*& right) const noexcept
{
    const int index = getTrackSettings().trackIndexForId (trackId);
    if (index < 0 || index >= maxTracks || numSamples < 0)
        return false;
    return midiGenerator.getSidechainSource (trackId, left, right);
}

// Audio thread, while the timeline plays. Busy vocal state skips the track
// for this block: the audio thread never waits on a vocal mutex.
void SonvaleProcessor::mixVocalTracks (float* left, float* right, int n, double seconds) noexcept
{
    auto& vocal = getVocalTracks();
    auto* resynth = vocal.peekVocalResynthEngine();
    const bool resynthActive = resynth != nullptr && resynth->hasAnyResynthState();
    const auto& tracks = getRenderCopies().getRenderTracks();
    const int count = std::min ((int) tracks.size(), maxTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        const auto type = track.synthType;
        if (type != Sonvale::SynthType::DiffSinger && type != Sonvale::SynthType::Utau && ! resynthActive)
            continue;
        const float gain = getRenderCopies().isRenderTrackAudible (track.id) ? track.volume : 0.0f;

        if (type == Sonvale::SynthType::DiffSinger)
        {
            bool rendered = false;
            if (auto* state = vocal.getDiffSingerPipelineForEdit().trackStateAt (i); state != nullptr && state->mutex.try_lock())
            {
                rendered = state->renderedPhrases > 0;
                state->mutex.unlock();
            }
            if (! rendered)
                continue;
            // Fall-back voices of the track are released by the internal voice owner.
            const bool mixed = resynthActive && resynth->mixResynthAudio (track.id, left, right, n, seconds, currentSampleRate, gain);
            if (! mixed)
                vocal.getDiffSingerPipelineForEdit().mixRenderedAudio (i, left, right, n, seconds, currentSampleRate, gain);
        }
        else if (type == Sonvale::SynthType::Utau)
        {
            auto* state = vocal.getUtauPipelineForEdit().trackStateAt (i);
            if (state == nullptr || ! state->mutex.try_lock())
                continue;
            if (state->renderedPhrases > 0)
                vocal.getUtauPipelineForEdit().mixRenderedAudio (i, left, right, n, seconds, currentSampleRate, gain);
            state->mutex.unlock();
        }
        else
            resynth->mixResynthAudio (track.id, left, right, n, seconds, currentSampleRate, gain);
    }
}

// Audio thread: the sample-overlay auditions, playing or not.
void SonvaleProcessor::mixAuditionSounds (float* left, float* right, int n) noexcept
{
    auto& overlay = getTrackInstruments().getSampleOverlayEngine();
    if (! overlay.hasActivePreviews())
        return;
    auditionGains.fill (0.0f);
    auditionPans.fill (0.0f);
    const auto& tracks = getRenderCopies().getRenderTracks();
    const int count = std::min ((int) tracks.size(), maxTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& t = tracks[(size_t) i];
        auditionGains[(size_t) i] = getRenderCopies().isRenderTrackAudible (t.id) ? t.volume : 0.0f;
        auditionPans[(size_t) i] = juce::jlimit (-1.0f, 1.0f, t.pan);
    }
    overlay.mixPreviewSamples (left, right, n, auditionGains.data(), auditionPans.data());
}

// Message thread.
void SonvaleProcessor::setAudioClipPlayer (int clipId, std::unique_ptr<ReferenceAudioTrack> player)
{
    std::unique_ptr<ReferenceAudioTrack> previous;
    {
        const juce::SpinLock::ScopedLockType guard (audioClipCacheLock);
        auto& slot = audioClipCache[clipId];
        previous = std::move (slot);
        slot = std::move (player);
        if (slot == nullptr)
            audioClipCache.erase (clipId);
    }
}

// Audio thread, while playing. A busy cache skips the clips for this block.
void SonvaleProcessor::mixAudioClips (float* left, float* right, int n, double playheadBeat) noexcept
{
    const juce::SpinLock::ScopedTryLockType cacheGuard (audioClipCacheLock);
    if (! cacheGuard.isLocked() || audioClipCache.empty())
        return;
    const auto playhead = (float) playheadBeat;

    // One clip under the playhead; forEachOther (f) calls f with every clip of
    // its track that may cross-fade with it.
    auto mixClip = [&] (const Sonvale::Track& track, const Sonvale::Clip& clip,
                        const std::vector<Sonvale::ClipLoopPass>& passes, auto&& forEachOther) {
        const auto found = audioClipCache.find (clip.id);
        if (found == audioClipCache.end() || found->second == nullptr)
            return;
        const auto& player = *found->second;
        if (! player.isLoaded() || ! player.hasFilePath (clip.audioFilePath))
            return;

        float sourceBeat = playhead - clip.startBeat;
        for (const auto& pass : passes)
            if (pass.timelineStartBeat <= playhead && playhead < pass.timelineEndBeat)
            {
                sourceBeat = playhead - pass.timelineStartBeat + pass.sourceStartBeat;
                break;
            }
        const auto& tempoMap = getTransport().getTempoMap();
        const double fileSeconds = clip.audioOffsetSeconds + tempoMap.beatToSeconds (clip.startBeat + sourceBeat)
                                   - tempoMap.beatToSeconds (clip.startBeat);

        const auto& vp = clip.videoParams;
        const float elapsed = playhead - clip.startBeat;
        double g = 1.0;
        if (vp.fadeInBeats > 1.0e-6f)
            g = VideoBeatMath::fadeCurveGain (vp.fadeInCurve, elapsed / vp.fadeInBeats);
        if (vp.fadeOutBeats > 1.0e-6f)
            g *= VideoBeatMath::fadeCurveGain (vp.fadeOutCurve, (clip.lengthBeats - elapsed) / vp.fadeOutBeats);

        float c = 1.0f;
        const float cStart = clip.startBeat, cEnd = clip.startBeat + std::max (0.0f, clip.lengthBeats);
        forEachOther ([&] (const Sonvale::Clip& other) {
            if (other.id == clip.id || other.trackId != clip.trackId || ! hasAudioPayload (other))
                return;
            const float oStart = other.startBeat, oEnd = other.startBeat + std::max (0.0f, other.lengthBeats);
            if (! (oStart + clipEpsilon < oEnd) || ! (cStart + clipEpsilon < cEnd))
                return;
            const bool overlapsStart = oStart + clipEpsilon < cStart && cStart < oEnd - clipEpsilon
                                       && oEnd - clipEpsilon <= cEnd && oEnd - cStart > clipEpsilon;
            if (overlapsStart && cStart <= playhead && playhead < oEnd)
                c *= smoothStep ((playhead - cStart) / (oEnd - cStart));
            const bool overlapsEnd = cStart + clipEpsilon < oStart && oStart < cEnd - clipEpsilon
                                     && cEnd - clipEpsilon <= oEnd && cEnd - oStart > clipEpsilon;
            if (overlapsEnd && oStart <= playhead && playhead < cEnd)
                c *= 1.0f - smoothStep ((playhead - oStart) / (cEnd - oStart));
        });
        c = juce::jlimit (0.0f, 1.0f, c);

        const float gain = juce::jlimit (0.0f, 1.0f, track.volume * player.getVolume() * (float) g * c);
        player.mixIntoBufferWithGain (left, right, n, fileSeconds, currentSampleRate, gain);
    };

    // The block's copy lists the audio clips by time: only those under the
    // playhead are touched, and each cross-fades only with its listed neighbours.
    if (const auto* project = getRenderCopies().getBlockRenderProject())
    {
        project->forEachAudioClipAt (playhead, [&] (const Playback::AudioClipSpan& span) {
            if (span.trackIndex >= maxTracks || ! project->isAudible (span.trackIndex))
                return;
            const auto& track = *project->trackPointers[(size_t) span.trackIndex];
            if (! (track.volume > 0.0001f))
                return;
            mixClip (track, track.clips[(size_t) span.clipIndex], project->passesOf (span.trackIndex, span.clipIndex),
                     [&] (auto&& f) {
                         for (int k = span.neighbourBegin; k < span.neighbourEnd; ++k)
                             f (track.clips[(size_t) project->audioClipNeighbours[(size_t) k]]);
                     });
        });
        return;
    }

    // A block run on the message thread (offline, reading the live records)
    // walks them and lists the loop passes itself.
    const auto& tracks = getRenderCopies().getRenderTracks();
    const int count = std::min ((int) tracks.size(), maxTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        if (! getRenderCopies().isRenderTrackAudible (track.id) || ! (track.volume > 0.0001f))
            continue;
        for (const auto& clip : track.clips)
        {
            if (! hasAudioPayload (clip) || ! (clip.lengthBeats > 0.0f))
                continue;
            if (! (clip.startBeat <= playhead && playhead < clip.startBeat + clip.lengthBeats))
                continue;
            std::vector<Sonvale::ClipLoopPass> passes;
            try
            {
                passes = Sonvale::getClipLoopPasses (clip);
            }
            catch (...)
            {
            }
            mixClip (track, clip, passes, [&] (auto&& f) {
                for (const auto& other : track.clips)
                    f (other);
            });
        }
    }
}

// Audio thread, standalone stereo blocks (exports included).
void BlockRenderContext::applyMasterGainAndClip (float* left, float* right, int n) noexcept
{
    auto& meters = owner.meters;
    const float target = owner.masterVolumeTarget.load (std::memory_order_relaxed);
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
void SonvaleProcessor::setMasterVolume (float volume)
{
    const float v = juce::jlimit (0.0f, 1.0f, std::isnan (volume) ? 0.0f : volume);
    if (std::abs (v - masterVolumeTarget.load()) < 1.0e-6f)
        return;
    masterVolumeTarget.store (v);
    if (auto* p = parameters.getParameter ("masterVolume"))
    {
        const bool wasSuppressed = suppressParameterCallbacks.exchange (true);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
        suppressParameterCallbacks.store (wasSuppressed);
    }
    markStateDirty();
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
