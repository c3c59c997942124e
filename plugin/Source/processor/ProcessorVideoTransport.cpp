// The video transport publication at the end of the audio block: the
// transport position and the block's mono mix go to the video helper.

#include "processor/SonvaleProcessor.h"
#include "processor/Transport.h"

#include <algorithm>

// Audio thread; only while the video viewport is open and no export runs.
void SonvaleProcessor::publishVideoTransport (const juce::AudioBuffer<float>& buffer, double blockStartBeat) noexcept
{
    const double hostRate = getSampleRate();
    videoSidecar->writeTransport (getTransport().isPreviewPlaying(), blockStartBeat, (double) getTransport().getPreviewBpm(), hostRate,
                                  (double) getTransport().getBeatsPerBar());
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
