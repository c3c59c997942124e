#include "sampler/samples/AudioStretchEngine.h"

#include "sampler/samples/StretchPriming.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zibro::samples
{
juce::AudioBuffer<float> AudioStretchEngine::processOffline (Stretcher& stretcher, const juce::AudioBuffer<float>& input,
                                                             int targetLength)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, std::max (targetLength, 0));
    output.clear();
    const int inFrames = input.getNumSamples();
    if (targetLength <= 0 || channels < 1)
        return output;
    if (stretcher.blockSamples() <= 0 || stretcher.channels() != channels)
        return output;

    const double playbackRate = static_cast<double> (inFrames) / static_cast<double> (targetLength);
    // Primed an analysis block long before the first frame: the opening
    // reflected where that is clean, else silence (StretchPriming).
    const int historyFrames = std::min (inFrames - 1, stretcher.blockSamples() + stretcher.intervalSamples());
    std::vector<std::vector<float>> history (static_cast<size_t> (channels),
                                             std::vector<float> (static_cast<size_t> (std::max (historyFrames, 0)), 0.0f));
    std::vector<const float*> historyPtrs (static_cast<size_t> (channels));
    for (int c = 0; c < channels; ++c)
    {
        const float* x = input.getReadPointer (c);
        auto& h = history[static_cast<size_t> (c)];
        if (historyFrames > 0 && reflectsCleanly (x, inFrames, historyFrames))
            for (int i = 0; i < historyFrames; ++i)
                h[static_cast<size_t> (i)] = reflectedBefore (x[0], x[historyFrames - i]);
        historyPtrs[static_cast<size_t> (c)] = h.data();
    }
    stretcher.seek (historyPtrs.data(), std::max (historyFrames, 0), playbackRate);

    // The stream lags by the stretcher's latency: render that much more and
    // drop it from the front.
    const int latency = std::max (stretcher.outputLatency(), 0);
    const long long totalOut = static_cast<long long> (targetLength) + latency;
    const int blockLen = stretcher.blockSamples();

    std::vector<std::vector<float>> chunk (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (blockLen)));
    std::vector<float*> outPtrs (static_cast<size_t> (channels));
    std::vector<const float*> inPtrs (static_cast<size_t> (channels));
    for (int c = 0; c < channels; ++c)
        outPtrs[static_cast<size_t> (c)] = chunk[static_cast<size_t> (c)].data();

    long long outPos = 0;
    int inPos = 0;
    while (outPos < totalOut)
    {
        const int outChunk = static_cast<int> (std::min<long long> (blockLen, totalOut - outPos));
        // Input owed so far, from the running total so that small ratios
        // still feed the stretcher instead of truncating to nothing; the
        // small allowance keeps rounding from holding back the last frame.
        const double owed = static_cast<double> (outPos + outChunk) * playbackRate;
        const int inChunk = static_cast<int> (std::min<double> (inFrames - inPos, std::floor (owed + 1.0e-6) - inPos));
        if (inChunk < 1)
            stretcher.flush (outPtrs.data(), outChunk);
        else
        {
            for (int c = 0; c < channels; ++c)
                inPtrs[static_cast<size_t> (c)] = input.getReadPointer (c, inPos);
            stretcher.process (inPtrs.data(), inChunk, outPtrs.data(), outChunk);
            inPos += inChunk;
        }

        // Copy the part of this chunk that lies past the latency.
        const long long first = std::max<long long> (outPos, latency);
        const long long last = outPos + outChunk;
        for (long long i = first; i < last; ++i)
            for (int c = 0; c < channels; ++c)
                output.setSample (c, static_cast<int> (i - latency), chunk[static_cast<size_t> (c)][static_cast<size_t> (i - outPos)]);
        outPos += outChunk;
    }
    return output;
}
} // namespace zibro::samples
