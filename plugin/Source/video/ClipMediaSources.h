#pragma once

// What the timeline views draw inside audio and video clips but do not own:
// video thumbnails, the clips' decoded audio (and a video's extracted
// soundtrack) and the state of the video render cache. The thumbnail cache,
// the audio-clip players and the render-cache manager answer through this
// seam once they exist; until then every answer is "nothing", and tests
// inject fakes. Message thread.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace Sonvale
{
struct Clip;

class ClipMediaSources
{
public:
    virtual ~ClipMediaSources() = default;

    // A thumbnail of the video at `sourceTimeSec`; an invalid image while it
    // is still being made (`onThumbnailsArrived` fires when some arrive).
    virtual juce::Image getThumbnail (const juce::String& videoPath, double sourceDurationSec, double sourceTimeSec)
    {
        return {};
    }
    std::function<void()> onThumbnailsArrived;

    // The clip's audio, source seconds [startSec, endSec) drawn into `area`.
    // False when there is no audio for the clip (nothing drawn).
    virtual bool drawClipAudio (juce::Graphics& g, const Clip& clip, juce::Rectangle<float> area, double startSec,
                                double endSec)
    {
        return false;
    }

    // A video clip's extracted soundtrack, each pixel column of `area` mapped
    // through the clip's display-beat-to-source-time warp at `bpm`. False
    // when the soundtrack is not there.
    virtual bool drawVideoSoundtrackWarped (juce::Graphics& g, const Clip& clip, juce::Rectangle<float> area,
                                            double bpm)
    {
        return false;
    }

    // Render cache: whether it is switched on, and a clip's state
    // (0 none, 1 pending or building, 2 baked file present).
    virtual bool isRenderCacheEnabled() const { return false; }
    virtual int renderCacheState (int clipId) const { return 0; }
};
} // namespace Sonvale
