#include "analysis/BpmDetector.h"

#include "dsp/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zibro::bpm
{
bool simpleFft (ComplexBins& bins)
{
    return zibro::dsp::radix2Fft (bins);
}

namespace
{
float medianOf (std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    const size_t mid = values.size() / 2;
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (mid), values.end());
    float m = values[mid];
    if (values.size() % 2 == 0)
    {
        const float lower = *std::max_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (mid));
        m = 0.5f * (m + lower);
    }
    return m;
}
} // namespace

OnsetResult computeOnsets (const std::vector<float>& samples, int sampleRate, const Fft& fft,
                           int maxOnsets, int frameSize, int hopSize)
{
    OnsetResult result;
    if (frameSize < 2 || hopSize < 1 || sampleRate <= 0 || maxOnsets <= 0 || ! fft
        || samples.size() < static_cast<size_t> (frameSize))
        return result;

    const int total = static_cast<int> (samples.size());
    const int half = frameSize / 2;
    const int numFrames = total / hopSize + 1;
    const int numBins = frameSize / 2 + 1;

    std::vector<float> window (static_cast<size_t> (frameSize));
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t> (i)] =
            static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / frameSize));

    std::vector<float> previous (static_cast<size_t> (numBins), 0.0f);
    std::vector<float> current (static_cast<size_t> (numBins), 0.0f);
    std::vector<float> flux (static_cast<size_t> (numFrames), 0.0f);
    ComplexBins bins (static_cast<size_t> (frameSize));

    for (int f = 0; f < numFrames; ++f)
    {
        // Frame f is centred on sample f * hop.
        const int first = f * hopSize - half;
        bins.assign (static_cast<size_t> (frameSize), {});
        for (int i = 0; i < frameSize; ++i)
        {
            const int s = first + i;
            if (s >= 0 && s < total)
                bins[static_cast<size_t> (i)] = { samples[static_cast<size_t> (s)] * window[static_cast<size_t> (i)], 0.0f };
        }
        fft (bins);
        if (bins.size() < static_cast<size_t> (numBins))
            return result;

        float sum = 0.0f;
        for (int b = 0; b < numBins; ++b)
        {
            current[static_cast<size_t> (b)] = std::abs (bins[static_cast<size_t> (b)]);
            const float rise = current[static_cast<size_t> (b)] - previous[static_cast<size_t> (b)];
            if (rise > 0.0f)
                sum += rise;
        }
        flux[static_cast<size_t> (f)] = sum;
        std::swap (previous, current);
    }

    const float median = medianOf (flux);
    double squares = 0.0;
    for (float v : flux)
        squares += static_cast<double> (v - median) * static_cast<double> (v - median);
    const float deviation = static_cast<float> (std::sqrt (squares / static_cast<double> (flux.size())));
    const float threshold = median + 0.5f * deviation;

    struct Peak { float time; float strength; };
    std::vector<Peak> peaks;
    for (int f = 0; f < numFrames; ++f)
    {
        const float v = flux[static_cast<size_t> (f)];
        const float before = f > 0 ? flux[static_cast<size_t> (f - 1)] : 0.0f;
        const float after = f + 1 < numFrames ? flux[static_cast<size_t> (f + 1)] : 0.0f;
        if (v > threshold && v > before && v >= after)
            peaks.push_back ({ static_cast<float> (static_cast<double> (f) * hopSize / sampleRate), v });
    }

    // Strongest first; a weaker peak within 0.05 s of a kept one is dropped.
    std::stable_sort (peaks.begin(), peaks.end(), [] (const Peak& a, const Peak& b) { return a.strength > b.strength; });
    std::vector<Peak> kept;
    for (const auto& p : peaks)
    {
        if (static_cast<int> (kept.size()) >= maxOnsets)
            break;
        const bool nearKept = std::any_of (kept.begin(), kept.end(),
                                           [&] (const Peak& k) { return std::abs (k.time - p.time) < 0.05f; });
        if (! nearKept)
            kept.push_back (p);
    }
    std::sort (kept.begin(), kept.end(), [] (const Peak& a, const Peak& b) { return a.time < b.time; });

    for (const auto& k : kept)
    {
        result.onsetTimes.push_back (k.time);
        result.strengths.push_back (k.strength);
    }
    return result;
}
} // namespace zibro::bpm
