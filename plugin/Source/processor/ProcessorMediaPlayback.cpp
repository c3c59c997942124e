// The recorded sounds of the audio block: sample auditions, audio clips
// (with their fades and cross-fades) and, at the end of the block, the video
// transport publication (the transport position and the block's mono mix go
// to the video helper).

#include "processor/MediaPlayback.h"
#include "analysis/ReferenceAudioTrack.h"
#include "presets/FilePreviewPlayer.h"
#include "video/VideoViews.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"
#include "playback/RenderProject.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "processor/TimelineState.h"
#include "model/Clip.h"

#include "model/ClipLoopPasses.h"
#include "video/VideoBeatMath.h"

#include <algorithm>

namespace
{
// Adds recorded sounds to the audio block's two channel buffers and hands the transport position
// and a mono mix to the video sidecar. Clip players sit in one map keyed by clip id behind a spin
// lock: the setters wait for it, while the mix only tries it and leaves the clips out of a block
// when it is taken. For each clip under the playhead the mix works out a file time and one gain,
// then lets the clip's player add its samples. Track volume and audibility come from the render
// copies.
constexpr float clipEpsilon = 0.0001f;

float smoothStep (float t) noexcept
{
    // Outside 0..1 the cubic runs away (t = 2 would give -4), so the input is clamped first.
    t = juce::jlimit (0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}

using Playback::hasAudioPayload;
} // namespace

MediaPlayback::MediaPlayback (ProcessorFacets& processor)
    : owner (processor), audioClipFormats (std::make_unique<juce::AudioFormatManager>()),
      referenceAudioFormats (std::make_unique<juce::AudioFormatManager>()),
      referenceTrack (std::make_unique<ReferenceAudioTrack>()), filePreviewPlayer (std::make_unique<FilePreviewPlayer>())
{
    // A new AudioFormatManager knows no formats and could open no file until they are registered;
    // each manager keeps its own list.
    audioClipFormats->registerBasicFormats();
    referenceAudioFormats->registerBasicFormats();
}

MediaPlayback::~MediaPlayback() = default;

VideoThumbnailCache& MediaPlayback::getOrCreateVideoThumbnailCache()
{
    // Built on first use without a lock, so two threads must not make the first call at once.
    if (videoThumbnails == nullptr)
        videoThumbnails = std::make_unique<VideoThumbnailCache>();
    return *videoThumbnails;
}


void MediaPlayback::publishVideoTransport (const juce::AudioBuffer<float>& buffer, double blockStartBeat) noexcept
{
    const double hostRate = owner.getSampleRate();
    videoSidecar->writeTransport (owner.getTimelineState().isPreviewPlaying(), blockStartBeat, (double) owner.getTimelineState().getPreviewBpm(), hostRate,
                                  (double) owner.getTimelineState().getBeatsPerBar());
    // The scratch size caps the audio sent, since nothing is allocated here: with room for 512, a
    // block of 1024 sends its first 512 samples. The transport above goes out even when the block
    // is empty.
    const int n = std::min (buffer.getNumSamples(), (int) monoMixScratch.size());
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;
    const float* left = buffer.getReadPointer (0);
    if (buffer.getNumChannels() >= 2)
    {
        const float* right = buffer.getReadPointer (1);
        for (int k = 0; k < n; ++k)
            monoMixScratch[(size_t) k] = (left[k] + right[k]) * 0.5f;
        videoSidecar->writeAudio (monoMixScratch.data(), n, hostRate);
    }
    else
        videoSidecar->writeAudio (left, n, hostRate);
}

void MediaPlayback::mixAuditionSounds (float* left, float* right, int n) noexcept
{
    auto& overlay = owner.getTrackInstruments().getSampleOverlayEngine();
    if (! overlay.hasActivePreviews())
        return;
    // Slots past the last track must read as silence, not as gains left over from an earlier,
    // longer track list.
    auditionGains.fill (0.0f);
    auditionPans.fill (0.0f);
    const auto& tracks = owner.getRenderCopies().getRenderTracks();
    const int count = std::min ((int) tracks.size(), (int) ProcessorLimits::maxTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& t = tracks[(size_t) i];
        // Slots follow the track's position in the list, not its id. An inaudible track gets gain
        // 0.
        auditionGains[(size_t) i] = owner.getRenderCopies().isRenderTrackAudible (t.id) ? t.volume : 0.0f;
        auditionPans[(size_t) i] = juce::jlimit (-1.0f, 1.0f, t.pan);
    }
    overlay.mixPreviewSamples (left, right, n, auditionGains.data(), auditionPans.data());
}

void MediaPlayback::setAudioClipPlayer (int clipId, std::unique_ptr<ReferenceAudioTrack> player)
{
    // Declared outside the locked scope so that the old player is destroyed after the lock is
    // released; the audio thread then misses the lock for as short a time as possible.
    std::unique_ptr<ReferenceAudioTrack> previous;
    {
        const juce::SpinLock::ScopedLockType guard (audioClipCacheLock);
        // The lookup creates an empty slot for a new id, so a null player has to erase it again;
        // passing null is how a clip's player is removed.
        auto& slot = audioClipCache[clipId];
        previous = std::move (slot);
        slot = std::move (player);
        if (slot == nullptr)
            audioClipCache.erase (clipId);
    }
}

void MediaPlayback::takeAudioClipPlayers (std::map<int, std::unique_ptr<ReferenceAudioTrack>>& into)
{
    // A swap keeps the locked time short and leaves destruction to the caller. Whatever the map
    // passed in held becomes the new cache, so pass an empty one to clear it.
    const juce::SpinLock::ScopedLockType guard (audioClipCacheLock);
    into.swap (audioClipCache);
}

void MediaPlayback::mixAudioClips (float* left, float* right, int n, double playheadBeat) noexcept
{
    // The audio thread must not wait for an editor. Once taken, the lock is held until return, so
    // no player can be replaced while it is being mixed.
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
        // After a clip's path changes, its old player stays silent until one for the new file is
        // in place.
        if (! player.isLoaded() || ! player.hasFilePath (clip.audioFilePath))
            return;

        float sourceBeat = playhead - clip.startBeat;
        for (const auto& pass : passes)
            if (pass.timelineStartBeat <= playhead && playhead < pass.timelineEndBeat)
            {
                // Looped clips jump back in the source: with a pass over beats 12..16 that starts
                // at source beat 0, playhead 13 reads source beat 1. Without a matching pass the
                // clip reads straight on from its start.
                sourceBeat = playhead - pass.timelineStartBeat + pass.sourceStartBeat;
                break;
            }
        const auto& tempoMap = owner.getTimelineState().getTempoMap();
        // At a steady 120 BPM, a clip at beat 8 with offset 1 s and source beat 3 reads 1 + 5.5 -
        // 4 = 2.5 s into the file.
        const double fileSeconds = clip.audioOffsetSeconds + tempoMap.beatToSeconds (clip.startBeat + sourceBeat)
                                   - tempoMap.beatToSeconds (clip.startBeat);

        const auto& vp = clip.videoParams;
        const float elapsed = playhead - clip.startBeat;
        double g = 1.0;
        if (vp.fadeInBeats > 1.0e-6f)
            g = VideoBeatMath::fadeCurveGain (vp.fadeInCurve, elapsed / vp.fadeInBeats);
        // A 16-beat clip with a 4-beat fade-out is at 0.5 of its curve 14 beats in. Overlapping
        // fades multiply; the length test also avoids a division by zero.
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
            // True when the other clip started earlier and ends inside this one. With this clip at
            // 4..12 and the other at 0..6, this one rises over 4..6. A clip lying strictly inside
            // another gets no cross-fade.
            const bool overlapsStart = oStart + clipEpsilon < cStart && cStart < oEnd - clipEpsilon
                                       && oEnd - clipEpsilon <= cEnd && oEnd - cStart > clipEpsilon;
            if (overlapsStart && cStart <= playhead && playhead < oEnd)
                c *= smoothStep ((playhead - cStart) / (oEnd - cStart));
            // The mirror of the test above with the clips swapped, so the earlier clip falls
            // exactly while the later one rises.
            const bool overlapsEnd = cStart + clipEpsilon < oStart && oStart < cEnd - clipEpsilon
                                     && cEnd - clipEpsilon <= oEnd && cEnd - oStart > clipEpsilon;
            if (overlapsEnd && oStart <= playhead && playhead < cEnd)
                c *= 1.0f - smoothStep ((playhead - oStart) / (cEnd - oStart));
        });
        c = juce::jlimit (0.0f, 1.0f, c);

        // The clip's own gain stands in for the player's volume (the reference track's, 0.5 when new).
        const float gain = juce::jlimit (0.0f, 1.0f, track.volume * (float) g * c);
        player.mixIntoBufferWithGain (left, right, n, fileSeconds, owner.getPreparedSampleRate(), gain);
    };

    // The block's copy lists the audio clips by time: only those under the
    // playhead are touched, and each cross-fades only with its listed neighbours.
    if (const auto* project = owner.getRenderCopies().getBlockRenderProject())
    {
        project->forEachAudioClipAt (playhead, [&] (const Playback::AudioClipSpan& span) {
            if (span.trackIndex >= ProcessorLimits::maxTracks || ! project->isAudible (span.trackIndex))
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
        // The live walk below is the alternative to this copy; running both would mix each clip
        // twice.
        return;
    }

    // A block run on the message thread (offline, reading the live records)
    // walks them and lists the loop passes itself.
    const auto& tracks = owner.getRenderCopies().getRenderTracks();
    const int count = std::min ((int) tracks.size(), (int) ProcessorLimits::maxTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        if (! owner.getRenderCopies().isRenderTrackAudible (track.id) || ! (track.volume > 0.0001f))
            continue;
        for (const auto& clip : track.clips)
        {
            if (! hasAudioPayload (clip) || ! (clip.lengthBeats > 0.0f))
                continue;
            // The end is exclusive, so of two clips that meet at beat 8 only the second sounds
            // there.
            if (! (clip.startBeat <= playhead && playhead < clip.startBeat + clip.lengthBeats))
                continue;
            std::vector<Sonvale::ClipLoopPass> passes;
            try
            {
                // An exception leaving this noexcept function would end the program. When caught,
                // the passes stay empty and the clip plays without looping.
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

AreaPtr<MediaPlayback> ProcessorFacets::makeMediaPlayback (ProcessorFacets& facets)
{
    return AreaPtr<MediaPlayback> (new MediaPlayback (facets));
}

void dropArea (MediaPlayback* area) noexcept { delete area; }
