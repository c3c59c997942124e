#pragma once

// The recorded sounds that play beside the notes: the reference audio track,
// the audio clips' players (in a cache behind its own lock), the file preview
// player, the sample auditions and the video helper the block feeds. Owns the
// audio format managers clips and reference audio are read with. Message
// thread unless said.

#include "processor/ProcessorLimits.h"
#include "video/VideoModRouting.h"
#include "video/VideoSidecar.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class ProcessorFacets;
// A caller that uses these includes their own headers
// (analysis/ReferenceAudioTrack.h, presets/FilePreviewPlayer.h, juce_audio_formats).
class ReferenceAudioTrack;
class FilePreviewPlayer;
class VideoThumbnailCache;
namespace juce
{
class AudioFormatManager;
template <typename Type>
class AudioBuffer;
} // namespace juce

class MediaPlayback
{
    ProcessorFacets& owner;

public:
    explicit MediaPlayback (ProcessorFacets& processor);
    ~MediaPlayback();
    MediaPlayback (const MediaPlayback&) = delete;
    MediaPlayback& operator= (const MediaPlayback&) = delete;

    ReferenceAudioTrack& getReferenceTrack() noexcept { return *referenceTrack; }
    FilePreviewPlayer& getFilePreviewPlayer() noexcept { return *filePreviewPlayer; }
    // The player of a clip's audio, held in the audio clip cache under its
    // lock; null removes the entry.
    void setAudioClipPlayer (int clipId, std::unique_ptr<ReferenceAudioTrack> player);
    // Swaps every clip's player out of the cache, under its lock, into `into`
    // (empty before): the caller frees them outside it.
    void takeAudioClipPlayers (std::map<int, std::unique_ptr<ReferenceAudioTrack>>& into);
    // Any thread; the audio block reads it while the message thread may create it.
    VideoSidecar* getVideoSidecar() noexcept { return publishedSidecar.load (std::memory_order_acquire); }
    void setVideoSidecar (std::unique_ptr<VideoSidecar> client)
    {
        videoSidecar = std::move (client);
        publishedSidecar.store (videoSidecar.get(), std::memory_order_release);
    }
    // Message thread: the video helper client, created on first use.
    VideoSidecar& getOrCreateVideoSidecar()
    {
        if (videoSidecar == nullptr)
            setVideoSidecar (std::make_unique<VideoSidecar>());
        return *videoSidecar;
    }
    // Message thread: the video browser's thumbnails, made on first use.
    VideoThumbnailCache& getOrCreateVideoThumbnailCache();
    // Message thread: whether a video the browser imports is matched to the beat.
    bool isVideoImportBeatMatched() const noexcept { return videoImportBeatMatch; }
    void setVideoImportBeatMatched (bool on) noexcept { videoImportBeatMatch = on; }

    // --- the video modulation routings (ProcessorVideoRoutings.cpp), message thread ---
    // In user order; routings derived from the session graph are marked and never saved.
    const std::vector<Sonvale::VideoModRouting>& getVideoModRoutings() const noexcept { return videoModRoutings; }
    // Stores the whole record and returns its id, or -1 with "routing
    // destination is empty". An id of 0 or less gets the next free id and is
    // appended; a positive id replaces the entry with that id in place, or is
    // appended when none has it.
    int videoSetModRouting (const Sonvale::VideoModRouting& routing, juce::String& error);
    // The session graph's recompile hook: drops the routings derived from the
    // graph and adds, with new ids, those its current plan expresses.
    void syncGridVideoRoutings();

    juce::AudioFormatManager& getAudioClipFormatManager() noexcept { return *audioClipFormats; }
    juce::AudioFormatManager& getReferenceAudioFormatManager() noexcept { return *referenceAudioFormats; }

    // --- the block's stages (ProcessorMediaPlayback.cpp); audio thread ---
    // From prepareToPlay: room for one block's mono mix.
    void prepare (std::size_t blockSize) { monoMixScratch.resize (blockSize, 0.0f); }
    // The sample-overlay auditions, playing or not.
    void mixAuditionSounds (float* left, float* right, int n) noexcept;
    // While playing. A busy cache skips the clips for this block.
    void mixAudioClips (float* left, float* right, int n, double playheadBeat) noexcept;
    // Only while the video viewport is open and no export runs.
    void publishVideoTransport (const juce::AudioBuffer<float>& buffer, double blockStartBeat) noexcept;

private:
    // Behind owners so includers need not see the audio format types; made with the area.
    std::unique_ptr<juce::AudioFormatManager> audioClipFormats, referenceAudioFormats;
    std::unique_ptr<ReferenceAudioTrack> referenceTrack;
    std::map<int, std::unique_ptr<ReferenceAudioTrack>> audioClipCache;
    juce::SpinLock audioClipCacheLock;
    std::unique_ptr<FilePreviewPlayer> filePreviewPlayer;
    std::unique_ptr<VideoSidecar> videoSidecar;
    std::atomic<VideoSidecar*> publishedSidecar { nullptr };
    std::unique_ptr<VideoThumbnailCache> videoThumbnails;
    bool videoImportBeatMatch = false;
    std::vector<float> monoMixScratch;
    std::vector<Sonvale::VideoModRouting> videoModRoutings;
    int nextVideoModRoutingId = 1;
    std::array<float, ProcessorLimits::maxTracks> auditionGains {}, auditionPans {};
};
