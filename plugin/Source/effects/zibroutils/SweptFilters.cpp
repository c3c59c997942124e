/*
 * Passes stereo audio through a resonant low-, band- or high-pass filter whose cutoff is
 * recomputed for each sample. Both effects take the same path: run turns the parameters into
 * coefficients once per block, then an LFO or envelope value shifts a normalised cutoff position,
 * gFor converts that to a filter gain, and filterTap applies it to left and right. Filter states,
 * LFO phase and envelope live in the effect object and carry over between blocks, and the float
 * and double entry points share them.
 */
#include "effects/zibroutils/SweptFilters.h"

#include "effects/zibroutils/ZibroUtils.h"

#include <algorithm>
#include <cmath>

namespace zibroutils
{
namespace
{
constexpr float pi = 3.14159265358979f;
const char* const typeTexts[3] = { "LP", "BP", "HP" };

// Rounds to the nearest of three steps: below 0.25 is LP, from 0.25 to just under 0.75 BP, from
// 0.75 up HP.
int filterType (float v) noexcept { return std::clamp ((int) (2.0f * v + 0.5f), 0, 2); }

// Solves the feedback loop in closed form, so no unit delay is needed and g may change on each
// call. The divisor stays above 1 for positive g and k. The 1e-20f keeps decaying states out of
// the slow denormal range.
float filterTap (SvfState& s, float x, float g, float k, int type) noexcept
{
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float u = x - s.s2;
    const float band = a1 * s.s1 + a2 * u;
    const float low = s.s2 + a2 * s.s1 + a3 * u;
    s.s1 = 2.0f * band - s.s1 + 1e-20f;
    s.s2 = 2.0f * low - s.s2 + 1e-20f;
    return type == 0 ? low : (type == 1 ? band : x - k * band - low);
}

float gFor (float x, float rate) noexcept { return std::tan (pi * sweptCutoffHz (x, rate) / rate); }

float displayCutoff (float v) noexcept { return 20.0f * std::pow (900.0f, clamp01 (v)); }
} // namespace

// Returns Hz on an exponential scale, so equal steps of x are equal musical intervals: 0 gives 20
// Hz, 0.5 gives 600 Hz, 1 gives 18000 Hz. The cap at 0.45 of the rate keeps the tangent in gFor
// finite, at most about 6.3.
float sweptCutoffHz (float x, float rate) noexcept
{
    const float fc = 20.0f * std::pow (900.0f, std::clamp (x, 0.0f, 1.0f));
    return std::clamp (fc, 20.0f, 0.45f * rate);
}

// ---- FennoWobble

FennoWobble::FennoWobble() noexcept
    : NormalisedEffect ({ 0.5f, 1.0f, 0.7f, 0.35f, 0.22f, 0.0f }, { "Rate", "Sync", "Depth", "Cutoff", "Resonance", "Type" },
                        { "Hz", "", "%", "Hz", "%", "" })
{
}

bool FennoWobble::getEffectName (char* name) const
{
    text::put (name, "Fenno Wobble");
    return true;
}

template <typename T>
void FennoWobble::run (T** in, T** out, int frames) noexcept
{
    const float r = effectiveRate (sampleRate);
    // Beats per second divided by beats per cycle. At 120 BPM a rate of 0.5 picks index 5, half a
    // beat, so 2 / 0.5 = 4 Hz; unsynced it gives 6.025 Hz.
    const double lfoHz = values[sync] > 0.5f ? (hostBpm() / 60.0) / kSyncBeats[syncIndex (values[rate])]
                                             : 11.95 * values[rate] + 0.05;
    const double increment = lfoHz / r;
    // Damping is 1/Q, with Q running from 0.5 to 10.
    const float k = 1.0f / (9.5f * values[resonance] + 0.5f);
    const int t = filterType (values[type]);
    const float swing = values[depth] * 0.5f, centre = values[cutoff];
    for (int i = 0; i < frames; ++i)
    {
        // Both inputs are read before either output is written, so the buffers may be the same.
        const float l = (float) in[0][i], rr = (float) in[1][i];
        const float g = gFor (swing * std::sin ((float) (twoPi * phase)) + centre, r);
        out[0][i] = (T) filterTap (left, l, g, k, t);
        out[1][i] = (T) filterTap (right, rr, g, k, t);
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    }
}

void FennoWobble::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoWobble::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoWobble::getParameterLabel (int index, char* t) const
{
    if (index == rate)
        text::put (t, values[sync] > 0.5f ? "" : "Hz");
    else
        NormalisedEffect::getParameterLabel (index, t);
}

void FennoWobble::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case rate:
            if (values[sync] > 0.5f)
                text::put (t, kSyncLabels[syncIndex (v)]);
            else
                text::format (t, "%.2f", 11.95f * v + 0.05f);
            break;
        case sync: text::put (t, v > 0.5f ? "Sync" : "Free"); break;
        case depth:
        case resonance: text::format (t, "%.0f", 100.0f * v); break;
        case cutoff: text::format (t, "%.0f", displayCutoff (v)); break;
        case type: text::put (t, typeTexts[filterType (v)]); break;
        default: text::clear (t); break;
    }
}

// ---- FennoEnvFilter

FennoEnvFilter::FennoEnvFilter() noexcept
    : NormalisedEffect ({ 0.75f, 0.1f, 0.35f, 0.25f, 0.3f, 0.5f }, { "Sense", "Attack", "Release", "Cutoff", "Resonance", "Type" },
                        { "%", "ms", "ms", "Hz", "Q", "" })
{
}

bool FennoEnvFilter::getEffectName (char* name) const
{
    text::put (name, "Fenno Env Filter");
    return true;
}

template <typename T>
void FennoEnvFilter::run (T** in, T** out, int frames) noexcept
{
    const float r = effectiveRate (sampleRate);
    // One-pole coefficient for a time constant of 1 to 100 ms: after that time the envelope has
    // covered about 63% of a step.
    const float a = std::exp (-1.0f / ((99.0f * values[attack] + 1.0f) * 0.001f * r));
    const float rel = std::exp (-1.0f / ((1490.0f * values[release] + 10.0f) * 0.001f * r));
    const float s = (values[sense] - 0.5f) * 2.0f;
    const float k = 1.0f / (9.5f * values[resonance] + 0.5f);
    const int t = filterType (values[type]);
    const float centre = values[cutoff];
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], rr = (float) in[1][i];
        const float level = std::max (std::abs (l), std::abs (rr));
        // A rising level uses the attack coefficient, a falling one the release.
        const float c = envelope < level ? a : rel;
        envelope = (1.0f - c) * level + c * envelope + 1e-20f;
        // With the default sense and cutoff, an envelope of 1.0 gives 1.0 * 0.5 * 1.5 + 0.25 =
        // 1.0, the top of the range. Negative sense moves the cutoff down instead.
        const float g = gFor (envelope * s * 1.5f + centre, r);
        out[0][i] = (T) filterTap (left, l, g, k, t);
        out[1][i] = (T) filterTap (right, rr, g, k, t);
    }
}

void FennoEnvFilter::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoEnvFilter::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoEnvFilter::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case sense: text::format (t, "%+.0f", (v - 0.5f) * 200.0f); break;
        case attack: text::format (t, "%.1f", 99.0f * v + 1.0f); break;
        case release: text::format (t, "%.0f", 1490.0f * v + 10.0f); break;
        case cutoff: text::format (t, "%.0f", displayCutoff (v)); break;
        case resonance: text::format (t, "%.2f", 9.5f * v + 0.5f); break;
        case type: text::put (t, typeTexts[filterType (v)]); break;
        default: text::clear (t); break;
    }
}
} // namespace zibroutils
