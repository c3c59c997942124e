/*
 * Plans and makes a short audible excerpt of a rendered phrase. The plan turns seconds into a
 * sample range, clipped to the phrase, with a read rate and fade length; cutSnippet relies on that
 * range and applies only the fades, leaving the rate to its caller.
 */
#include "vocal/VocalSnippetCut.h"

#include <algorithm>
#include <cmath>

namespace zibro::vocal
{
namespace
{
// trunc into int range; NaN and negatives give 0.
int truncated (double v) noexcept
{
    if (! (v > 0.0))
        return 0;
    return v >= 2147483647.0 ? 2147483647 : (int) v;
}
} // namespace

std::optional<SnippetCut> planSnippetCut (int phraseSamples, double phraseStartSec, int phraseRate,
                                          double snippetStartSec, double snippetLengthSec, int targetMidi,
                                          int renderedMidi, double outputRate) noexcept
{
    SnippetCut cut;
    // A snippet that begins before the phrase starts at sample 0 with its length unchanged.
    cut.sourceStart = truncated (std::max (0.0, snippetStartSec - phraseStartSec) * phraseRate);
    if (cut.sourceStart >= phraseSamples)
        return std::nullopt;
    cut.count = truncated (snippetLengthSec * phraseRate);
    // Summed in 64 bits because both values can be near the int limit.
    if ((long long) cut.sourceStart + cut.count > phraseSamples)
        cut.count = phraseSamples - cut.sourceStart;
    else if (cut.count < 1)
        return std::nullopt;
    // An octave up from 44100 to 48000 Hz gives 2 x 0.91875 = 1.8375.
    cut.rate = std::pow (2.0, (targetMidi - renderedMidi) / 12.0) * phraseRate / outputRate;
    // Half the count at most, so the two fades never overlap; a single sample gets none.
    cut.fade = std::min (truncated (phraseRate * 0.005), cut.count / 2);
    return cut;
}

juce::AudioBuffer<float> cutSnippet (const juce::AudioBuffer<float>& phrase, const SnippetCut& cut)
{
    const int channels = phrase.getNumChannels();
    juce::AudioBuffer<float> out (channels, cut.count);
    // The new buffer's samples are uninitialised, so silence must be written explicitly.
    if (phrase.hasBeenCleared())
    {
        out.clear();
        return out;
    }
    for (int c = 0; c < channels; ++c)
    {
        out.copyFrom (c, 0, phrase, c, cut.sourceStart, cut.count);
        auto* s = out.getWritePointer (c);
        for (int j = 0; j < cut.fade; ++j)
        {
            const float g = (float) j / (float) cut.fade;
            s[j] *= g;
            s[cut.count - 1 - j] *= g;
        }
    }
    return out;
}

int nearestMidi (float pitch) noexcept
{
    const float r = std::round (pitch); // std::round rounds halves away from zero
    if (! std::isfinite (r))
        return 0;
    return (int) std::clamp (r, -1000.0f, 1000.0f);
}
} // namespace zibro::vocal
