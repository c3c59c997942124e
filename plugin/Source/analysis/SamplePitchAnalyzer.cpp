/*
 * Estimates one fundamental for a whole sample, and separately turns a ready-made fundamental
 * track into bend points. analyzePitch cuts a stretch near the start into overlapping frames,
 * reduces each to spectral peaks with framePeaks, lets estimateFrameF0 pick the fundamental whose
 * harmonics fit them, and takes the median of the voiced frames. contourFromF0 converts
 * frequencies to semitones and thins them with rdpSimplify. The functions share no state, and
 * unusable input gives an empty or default result.
 */
#include "analysis/SamplePitchAnalyzer.h"

#include "dsp/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace SamplePitchAnalyzer::detail
{
namespace
{
// Position and semitones are treated as plain x and y. With a at (0, 0), b at (1, 0) and p at
// (0.5, 2) the distance is 2. When a and b coincide there is no line, so the distance to a is
// used.
float distanceToLine (const ContourPoint& p, const ContourPoint& a, const ContourPoint& b) noexcept
{
    const float dx = b.position - a.position, dy = b.semitones - a.semitones;
    const float length = std::sqrt (dx * dx + dy * dy);
    if (length <= 0.0f)
        return std::hypot (p.position - a.position, p.semitones - a.semitones);
    return std::abs (dy * p.position - dx * p.semitones + b.position * a.semitones - b.semitones * a.position) / length;
}
} // namespace

std::vector<ContourPoint> rdpSimplify (const std::vector<ContourPoint>& points, float tolerance)
{
    if (points.size() < 3)
        return points;
    std::vector<bool> keep (points.size(), false);
    keep.front() = keep.back() = true;
    // An explicit stack: a long contour must not recurse deeply.
    std::vector<std::pair<size_t, size_t>> spans { { 0, points.size() - 1 } };
    while (! spans.empty())
    {
        // Taken by value, because pop_back destroys the element on the next line.
        const auto [first, last] = spans.back();
        spans.pop_back();
        // Starting below zero lets even a point lying exactly on the line set `index`; `index`
        // stays at `first` only when the span has no usable inner point.
        float farthest = -1.0f;
        size_t index = first;
        for (size_t i = first + 1; i < last; ++i)
        {
            const float d = distanceToLine (points[i], points[first], points[last]);
            if (d > farthest)
            {
                farthest = d;
                index = i;
            }
        }
        // Splitting at the farthest point gives two strictly shorter spans, so the loop ends. The
        // comparison is strict: at tolerance 0, points exactly on the line are still dropped.
        if (index != first && farthest > tolerance)
        {
            keep[index] = true;
            spans.push_back ({ first, index });
            spans.push_back ({ index, last });
        }
    }
    std::vector<ContourPoint> out;
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            out.push_back (points[i]);
    return out;
}
} // namespace SamplePitchAnalyzer::detail

namespace SamplePitchAnalyzer::detail
{
namespace
{
std::vector<float> blackmanHarris (int n)
{
    std::vector<float> w ((size_t) n, 1.0f);
    // A size of 1 would divide by zero in the step below, so it keeps the weight 1.
    if (n < 2)
        return w;
    const double step = 2.0 * std::numbers::pi / (double) (n - 1);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = (float) (0.35875 - 0.48829 * std::cos (step * i) + 0.14128 * std::cos (2.0 * step * i)
                                 - 0.01168 * std::cos (3.0 * step * i));
    return w;
}

// The floor is close to ln(1e-20). The logarithm of zero would be minus infinity and spoil the
// peak interpolation.
float logMagnitude (float m) noexcept { return m <= 1.0e-20f ? -46.0f : std::log (m); }
} // namespace

std::vector<Peak> framePeaks (const float* frame, int size, float sampleRate, int maxPeaks, float thresholdDb)
{
    std::vector<Peak> peaks;
    // A power of two shares no bit with the number below it, as in 4096 & 4095 == 0. Size 8 is the
    // smallest that gives a bin with two neighbours on both sides: five bins, of which only bin 2
    // is examined.
    if (frame == nullptr || size < 8 || (size & (size - 1)) != 0 || ! (sampleRate > 0.0f))
        return peaks;
    const auto window = blackmanHarris (size);
    std::vector<std::complex<float>> bins ((size_t) size);
    for (int i = 0; i < size; ++i)
        bins[(size_t) i] = { frame[i] * window[(size_t) i], 0.0f };
    zibro::dsp::radix2Fft (bins);
    // The input is real, so the upper half of the spectrum mirrors the lower and the bins from 0
    // to size / 2 are enough.
    const int count = size / 2 + 1;
    std::vector<float> magnitude ((size_t) count);
    for (int k = 0; k < count; ++k)
        magnitude[(size_t) k] = std::abs (bins[(size_t) k]);

    // The absolute floor, raised to 70 dB under the loudest bin: the window's
    // side lobes (92 dB down) of a loud pure tone are no peaks.
    const float loudest = *std::max_element (magnitude.begin(), magnitude.end());
    // With -60 dB the absolute floor is 0.001. A loudest bin of 100 raises the threshold to about
    // 0.032.
    const float threshold = std::max (std::pow (10.0f, thresholdDb / 20.0f), loudest * std::pow (10.0f, -70.0f / 20.0f));
    const float hzPerBin = sampleRate / (float) size;
    for (int k = 2; k <= count - 3; ++k)
    {
        const float m = magnitude[(size_t) k];
        // The comparisons are strict, so two equal neighbouring bins yield no peak.
        if (m < threshold || m <= magnitude[(size_t) k - 1] || m <= magnitude[(size_t) k - 2]
            || m <= magnitude[(size_t) k + 1] || m <= magnitude[(size_t) k + 2])
            continue;
        const float a = logMagnitude (magnitude[(size_t) k - 1]), b = logMagnitude (m),
                    c = logMagnitude (magnitude[(size_t) k + 1]);
        // Fits a parabola through three log magnitudes to find the peak between bins. For 1, 2 and
        // 1.5, d is -1.5 and the offset 0.17 of a bin, about 1.8 Hz at 44100 Hz and size 4096. A
        // nearly flat curve keeps the bin centre.
        const float d = a - 2.0f * b + c;
        const float offset = std::abs (d) <= 1.0e-10f ? 0.0f : std::clamp (0.5f * (a - c) / d, -0.5f, 0.5f);
        peaks.push_back ({ ((float) k + offset) * hzPerBin, m });
    }
    // Sorted by strength only to cut the weakest peaks; the second sort restores frequency order
    // for the caller.
    std::sort (peaks.begin(), peaks.end(), [] (const Peak& x, const Peak& y) { return x.magnitude > y.magnitude; });
    if ((int) peaks.size() > maxPeaks)
        peaks.resize ((size_t) std::max (0, maxPeaks));
    std::sort (peaks.begin(), peaks.end(), [] (const Peak& x, const Peak& y) { return x.frequency < y.frequency; });
    return peaks;
}

float estimateFrameF0 (const std::vector<Peak>& peaks, float lowest, float highest, int harmonics, float tolerance)
{
    struct Candidate
    {
        float f0 = 0.0f, score = 0.0f;
    };
    std::vector<Candidate> candidates;
    for (const auto& p : peaks)
        for (int h = 1; h <= harmonics; ++h)
        {
            // A peak may be any harmonic, so 440 Hz proposes 440, 220, 146.7 and so on. A
            // fundamental that has no peak of its own can thus still be found.
            const float f0 = p.frequency / (float) h;
            if (f0 < lowest || f0 > highest)
                continue;
            float score = 0.0f;
            int matches = 0;
            for (const auto& q : peaks)
            {
                const int n = (int) std::lround (q.frequency / f0);
                // A peak below half of f0 rounds to 0, which would be a zero divisor in the next
                // test.
                if (n < 1 || n > harmonics)
                    continue;
                if (std::abs (q.frequency - (float) n * f0) / ((float) n * f0) < tolerance)
                {
                    // Dividing by the harmonic number keeps the octave below from winning. Equal
                    // peaks at 200, 400 and 600 Hz score 1.83 for 200 Hz but only 0.92 for 100 Hz.
                    score += q.magnitude / (float) n;
                    ++matches;
                }
            }
            // A candidate matches the peak it came from, so one match proves nothing; a second
            // peak has to agree.
            if (matches >= 2)
                candidates.push_back ({ f0, score });
        }
    // A lone peak is a pure tone (a whistle, a test tone): its own fundamental.
    if (candidates.empty())
        return peaks.size() == 1 && peaks[0].frequency >= lowest && peaks[0].frequency <= highest ? peaks[0].frequency : 0.0f;
    std::sort (candidates.begin(), candidates.end(), [] (const Candidate& x, const Candidate& y) { return x.f0 < y.f0; });
    std::vector<Candidate> kept;
    for (const auto& c : candidates)
    {
        bool joined = false;
        // Different peaks propose nearly the same fundamental, and the strongest of such a group
        // stands for it. The first candidate is kept unconditionally, so `kept` is not empty
        // below.
        for (auto& m : kept)
            if (std::abs (c.f0 - m.f0) / m.f0 < tolerance)
            {
                if (c.score > m.score)
                    m = c;
                joined = true;
                break;
            }
        if (! joined)
            kept.push_back (c);
    }
    const Candidate* best = &kept.front();
    for (const auto& m : kept)
        if (m.score > best->score)
            best = &m;

    // Noise has peaks too, and some always line up with a fundamental: a
    // frame counts as voiced only when its harmonics carry nearly all of the
    // peaks' magnitude.
    float harmonic = 0.0f, total = 0.0f;
    for (const auto& q : peaks)
    {
        total += q.magnitude;
        const int n = (int) std::lround (q.frequency / best->f0);
        if (n >= 1 && n <= harmonics && std::abs (q.frequency - (float) n * best->f0) / ((float) n * best->f0) < tolerance)
            harmonic += q.magnitude;
    }
    // These sums are not divided by the harmonic number. Harmonics holding 9 of 10 units of
    // magnitude pass; 7 of 10 give 0, unvoiced.
    return harmonic >= 0.8f * total ? best->f0 : 0.0f;
}
} // namespace SamplePitchAnalyzer::detail

namespace SamplePitchAnalyzer
{
PitchResult analyzePitch (const float* mono, int numSamples, float sampleRate)
{
    constexpr int fftSize = 4096, hopSize = 2048;
    PitchResult none;
    if (mono == nullptr || numSamples < fftSize || ! (sampleRate > 0.0f))
        return none;
    // At 44100 Hz this skips 2205 samples and looks at up to 66150, which makes 31 frames. The
    // skip is at most a quarter of a short sample.
    int start = std::min ((int) (0.05f * sampleRate), numSamples / 4);
    int length = std::min ((int) (1.5f * sampleRate), numSamples - start);
    // Too little is left after the skip for one frame, so the whole sample is used; the check at
    // the top ensured that it holds at least one.
    if (length < fftSize)
    {
        start = 0;
        length = numSamples;
    }
    const int frames = (length - fftSize) / hopSize + 1;
    if (frames <= 0)
        return none;

    std::vector<float> frame ((size_t) fftSize);
    std::vector<float> voiced;
    for (int f = 0; f < frames; ++f)
    {
        const int from = start + f * hopSize;
        for (int i = 0; i < fftSize; ++i)
            frame[(size_t) i] = from + i < start + length ? mono[from + i] : 0.0f;
        const auto peaks = detail::framePeaks (frame.data(), fftSize, sampleRate, 30, -60.0f);
        if (const float f0 = detail::estimateFrameF0 (peaks, 50.0f, 2000.0f, 12, 0.04f); f0 > 0.0f)
            voiced.push_back (f0);
    }
    if (voiced.empty())
        return none;
    auto sorted = voiced;
    std::sort (sorted.begin(), sorted.end());
    // The median keeps a few frames with a wrong octave from shifting the result, as an average
    // would. With an even count it is the upper of the two middle values.
    const float median = sorted[sorted.size() / 2];
    int near = 0;
    // 100 cents is one semitone, so vibrato narrower than that on either side still counts as
    // agreement.
    for (const float f0 : voiced)
        if (std::abs (1200.0f * std::log2 (f0 / median)) < 100.0f)
            ++near;
    PitchResult result;
    result.frequency = median;
    // Divided by all frames, so unvoiced ones lower the confidence: 20 agreeing frames of 31 give
    // about 0.65.
    result.confidence = (float) near / (float) frames;
    // 440 Hz gives 69 and 261.6 Hz gives 60; the clamp keeps extreme values within the MIDI range.
    result.midiNote = std::clamp ((int) std::lround (69.0 + 12.0 * std::log2 (median / 440.0)), 0, 127);
    return result;
}

std::vector<detail::ContourPoint> contourFromF0 (const std::vector<double>& f0, double framePeriodMs, double durationSec,
                                                 int referenceMidiNote, float tolerance)
{
    if (! (durationSec > 0.0))
        return {};
    const double reference = 440.0 * std::pow (2.0, (referenceMidiNote - 69) / 12.0);
    std::vector<detail::ContourPoint> points;
    // Unvoiced frames are left out, but the position comes from the frame index, so gaps keep
    // their length. Frame 100 at 5 ms in a 2 s slice lies at 0.25, and 440 Hz against reference
    // note 57 (220 Hz) is +12 semitones.
    for (size_t i = 0; i < f0.size(); ++i)
        if (f0[i] > 0.0)
            points.push_back ({ (float) std::clamp ((double) i * framePeriodMs / 1000.0 / durationSec, 0.0, 1.0),
                                (float) (12.0 * std::log2 (f0[i] / reference)) });
    if (points.size() < 2)
        return {};
    // A negative tolerance would keep points that lie exactly on a line, so it is raised to 0.
    return detail::rdpSimplify (points, std::max (0.0f, tolerance));
}

PitchContourResult analyzePitchContour (const float*, int, int, int, float) { return {}; }
} // namespace SamplePitchAnalyzer
