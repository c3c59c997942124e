/*
 * Computes phrase keys, note windows, pitch shaping and time maps on the 5 ms analysis grid.
 * Shaping turns a note's voiced frames into cents around its MIDI pitch, centres them, splits them
 * into slow and fast movement with the low-pass, and writes Hz back in place. The time map works
 * the other way round, finding for each output frame the analysis frame to read.
 */
#include "vocal/VocalPhrases.h"

#include <cmath>
#include <cstring>

namespace zibro::vocal
{
namespace
{
std::uint64_t signExtended (int id) noexcept { return (std::uint64_t) (std::int64_t) id; }

// Takes the exact bit pattern, so any change of value changes the hash input; 0.0 and -0.0 count
// as different.
std::uint64_t bitsOf (double value) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// Coefficients of the 4 Hz Butterworth low-pass at 200 Hz.
constexpr double b0 = 0.0036216815149286413, b1 = 0.0072433630298572825, b2 = 0.0036216815149286413;
// Both are subtracted in the recursion. The b terms sum to 1 + a1 + a2, so a constant input
// settles at its own value.
constexpr double a1 = -1.822694925196308, a2 = 0.8371816512560225;

void filterInPlace (std::vector<double>& x)
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (auto& v : x)
    {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older sample must be saved before x1 is overwritten, and v is replaced last because
        // x1 still needs the input.
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}
} // namespace

std::uint64_t phraseHash (int firstNoteId, const juce::String& samplePath) noexcept
{
    return (signExtended (firstNoteId) * fnvPrime) ^ (std::uint64_t) samplePath.hashCode64();
}

std::uint64_t samplePhraseHash (int noteId, const juce::String& samplePath, double sampleOffsetSec,
                                float lengthBeats) noexcept
{
    // Each step mixes in a whole 64-bit word, and the order of the fields is part of the key.
    std::uint64_t h = fnvOffset;
    h = (h ^ signExtended (noteId)) * fnvPrime;
    h = (h ^ (std::uint64_t) samplePath.hashCode64()) * fnvPrime;
    h = (h ^ bitsOf (sampleOffsetSec)) * fnvPrime;
    h = (h ^ bitsOf ((double) lengthBeats)) * fnvPrime;
    return h;
}

FrameWindow noteFrameWindow (double offsetSec, double lengthSec, int frames) noexcept
{
    // Truncation through a clamped double keeps huge or NaN values in int range.
    auto frameOf = [frames] (double seconds) {
        const double f = seconds / analysisFrameSeconds;
        // Negated so that NaN lands on frame 0 along with negatives.
        if (! (f > 0.0))
            return 0;
        return f >= (double) frames ? frames : (int) f;
    };
    FrameWindow w;
    w.k0 = frameOf (offsetSec);
    // The end is truncated from the summed time, not from a frame count added to k0. Offset 0.012
    // s and length 0.05 s give 2.4 and 12.4, so the window is [2, 12), or [2, 10) when there are
    // 10 frames.
    w.k1 = std::min (frames, frameOf (lengthSec + offsetSec));
    return w;
}

std::vector<float> lowPass4HzZeroPhase (const std::vector<float>& x)
{
    // The second pass over the reversed signal cancels the delay of the first and applies the
    // attenuation twice, which halves the amplitude at 4 Hz.
    std::vector<double> v (x.begin(), x.end());
    filterInPlace (v);
    std::reverse (v.begin(), v.end());
    filterInPlace (v);
    std::reverse (v.begin(), v.end());
    return { v.begin(), v.end() };
}

bool wantsPitchShaping (float centre, float drift, float depth) noexcept
{
    // These thresholds match the ones in shapeNotePitch and must change together with them.
    // Negative centre or drift counts as off.
    return centre > 0.0001f || drift > 0.0001f || std::abs (depth - 1.0f) > 0.0001f;
}

void shapeNotePitch (std::vector<float>& f0, FrameWindow window, int midiNote, float centre, float drift, float depth)
{
    const int count = window.k1 - window.k0;
    // A window that does not lie fully inside the track leaves it untouched.
    if (count <= 0 || window.k0 < 0 || window.k1 > (int) f0.size())
        return;
    const double ref = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    // Unvoiced frames enter the filter as 0 cents, on the note itself, plus any centring shift.
    std::vector<float> cents ((size_t) count, 0.0f);
    double voicedSum = 0.0;
    int voiced = 0;
    for (int j = 0; j < count; ++j)
    {
        const float f = f0[(size_t) (window.k0 + j)];
        if (f > 0.0f)
        {
            cents[(size_t) j] = (float) (1200.0 * std::log2 (f / ref));
            voicedSum += cents[(size_t) j];
            ++voiced;
        }
    }
    if (centre > 0.0001f && voiced > 0)
    {
        // A mean of +30 cents with centre 0.5 shifts everything by -15.
        const float shift = (float) (-(voicedSum / voiced) * centre);
        for (auto& c : cents)
            c += shift;
    }
    if (drift > 0.0001f || std::abs (depth - 1.0f) > 0.0001f)
    {
        const auto low = lowPass4HzZeroPhase (cents);
        for (size_t j = 0; j < cents.size(); ++j)
        {
            const float high = cents[j] - low[j];
            // With 50 cents, a low part of 40, drift 0.5 and depth 2, this gives 10 x 2 + 40 x 0.5
            // = 40.
            cents[j] = high * depth + low[j] * (1.0f - drift);
        }
    }
    for (int j = 0; j < count; ++j)
    {
        auto& f = f0[(size_t) (window.k0 + j)];
        if (f > 0.0f)
            f = (float) (ref * std::pow (2.0, cents[(size_t) j] / 1200.0));
    }
}

std::vector<float> buildTimeMap (const std::vector<TimeMapNote>& notes, double phraseStart, double phraseDuration,
                                 int frames)
{
    const double analysisSeconds = frames * analysisFrameSeconds;
    if (! (std::abs (phraseDuration - analysisSeconds) > 0.01 && analysisSeconds > 0.0))
        return {};

    struct Segment
    {
        double start, length, offset, sourceLength;
    };
    std::vector<Segment> segments;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        // The source length is the recorded slice if known, else the distance to the next note's
        // offset, else for the last note what remains of the analysis; the timeline length,
        // meaning no stretch, is the fallback.
        double sourceLength = n.timelineLength;
        if (n.sliceDuration > 0.0)
            sourceLength = n.sliceDuration;
        else if (i + 1 < notes.size() && notes[i + 1].sourceOffset - n.sourceOffset > 0.0)
            sourceLength = notes[i + 1].sourceOffset - n.sourceOffset;
        else if (i + 1 == notes.size() && analysisSeconds - n.sourceOffset > 0.0)
            sourceLength = analysisSeconds - n.sourceOffset;
        segments.push_back ({ n.timelineStart, n.timelineLength, n.sourceOffset, sourceLength });
    }

    const double outFrames = std::floor (phraseDuration / analysisFrameSeconds);
    const int m = std::max (1, outFrames >= 1.0e8 ? 100000000 : (int) outFrames);
    std::vector<float> map ((size_t) m, 0.0f);
    const float last = (float) (frames - 1);
    for (int j = 0; j < m; ++j)
    {
        const double t = phraseStart + j * analysisFrameSeconds;
        bool covered = false;
        for (const auto& s : segments)
        {
            // The end is exclusive, and where notes overlap the first in list order wins.
            if (s.start <= t && t < s.start + s.length)
            {
                const double u = s.length > 0.0 ? (t - s.start) / s.length : 0.0;
                // Halfway through a note whose source lasts 0.5 s from offset 0.2 s, this is 0.45
                // s, or frame 90. Fractions are kept.
                const float frame = (float) ((s.sourceLength * u + s.offset) / analysisFrameSeconds);
                map[(size_t) j] = frame < 0.0f ? 0.0f : std::min (last, frame);
                covered = true;
                break;
            }
        }
        // Output frames outside all notes hold the first analysis frame during the first half of
        // the analysis length, and the last frame after that.
        if (! covered)
            map[(size_t) j] = j * analysisFrameSeconds < analysisSeconds / 2.0 ? 0.0f : last;
    }
    return map;
}
} // namespace zibro::vocal
