/*
 * Implements five stereo effects on top of one shared parameter store. Parameters are held as 0..1
 * and mapped to physical units in processReplacing and again in getParameterDisplay, so a changed
 * range must be changed in both unless a shared helper does the mapping. Each processReplacing
 * reads its parameters once, before the sample loop, so a new value is heard from the next block.
 * The equalizer and the compressor carry state from block to block; the other three depend only on
 * the current sample.
 */
#include "effects/library/GeneralEffects.h"

#include "effects/library/EffectText.h"

#include <algorithm>
#include <cmath>

namespace zibro::fx
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

double dbToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }
} // namespace

// Defaults are stored without clamping, so the tables passed in must already lie in 0..1. Only the
// name and label pointers are kept, so the texts must outlive the effect, as string literals do.
template <int N>
LibraryEffect<N>::LibraryEffect (const std::array<float, N>& defaults, const std::array<const char*, N>& n,
                                 const std::array<const char*, N>& l) noexcept
    : AirwinConsolidatedBase (N), names (n), labels (l)
{
    for (std::size_t i = 0; i < defaults.size(); ++i)
        values[i] = defaults[i];
}

template <int N>
float LibraryEffect<N>::getParameter (int index) const
{
    // A bad index reads as 0, which lets the display methods fetch the value before they check the
    // index.
    return index >= 0 && index < N ? values[(size_t) index].load() : 0.0f;
}

template <int N>
void LibraryEffect<N>::setParameter (int index, float value)
{
    // Clamping here is what the mappings rely on: it keeps the compressor ratio at 1 or more and
    // the filter Q above zero, for instance.
    if (index >= 0 && index < N)
        values[(size_t) index] = text::clamp01 (value);
}

// The target needs 33 bytes however short the name is: text::put pads to 32 and then writes a
// terminator at index 32.
template <int N>
void LibraryEffect<N>::getParameterName (int index, char* t) const
{
    index >= 0 && index < N ? text::put (t, names[(size_t) index]) : text::clear (t);
}

template <int N>
void LibraryEffect<N>::getParameterLabel (int index, char* t) const
{
    index >= 0 && index < N ? text::put (t, labels[(size_t) index]) : text::clear (t);
}

// ---- GainTrim: Gain -24..+24 dB, Balance -100..+100 (constant-power law off centre).

GainTrim::GainTrim() noexcept : LibraryEffect ({ 0.5f, 0.5f }, { "Gain", "Balance" }, { "dB", "" }) {}

bool GainTrim::getEffectName (char* name) const
{
    text::put (name, "Gain");
    return true;
}

void GainTrim::processReplacing (float** in, float** out, int frames)
{
    // The centre value 0.5 gives 0 dB, a factor of 1.
    const float g = (float) dbToGain (48.0 * values[gain] - 24.0);
    const float b = 2.0f * values[balance] - 1.0f;
    // Balance only lowers the opposite channel, linearly, and never boosts. A value of 0.75 gives
    // b = 0.5, so left is halved and right keeps the full gain; at either end the opposite channel
    // is silent.
    const float gl = g * (b > 0.0f ? 1.0f - b : 1.0f), gr = g * (b < 0.0f ? 1.0f + b : 1.0f);
    for (int i = 0; i < frames; ++i)
    {
        // Both inputs are read before either output is written, so the effect can run in place.
        const float l = in[0][i], r = in[1][i];
        out[0][i] = l * gl;
        out[1][i] = r * gr;
    }
}

void GainTrim::getParameterDisplay (int index, char* t) const
{
    if (index == gain)
        text::format (t, "%+.1f", 48.0f * values[gain] - 24.0f);
    else if (index == balance)
    {
        // Rounding comes before the sign test, so a value of 0.501 (0.2) shows as C rather than
        // R0. A value of 0.25 gives -50 and shows as L50.
        const int b = (int) std::lround (200.0f * values[balance] - 100.0f);
        b == 0 ? text::put (t, "C") : text::format (t, "%c%d", b < 0 ? 'L' : 'R', std::abs (b));
    }
    else
        text::clear (t);
}

// ---- Biquad (RBJ audio EQ cookbook)

void Biquad::design (Shape shape, double rate, double hz, double gainDb, double q) noexcept
{
    // Staying below half the rate keeps sin(w0), and with it alpha, positive. At a rate of 32000
    // Hz, a request for 18000 Hz becomes 15680 Hz. The rate must be high enough for the upper
    // bound to exceed 10 Hz.
    hz = std::clamp (hz, 10.0, 0.49 * rate);
    // This is the square root of the linear gain, hence 40 and not 20: the peak shape reaches a *
    // a at its centre. For +12 dB, a is about 2 and the centre gain about 4. At 0 dB, a is 1 and
    // numerator and denominator coincide in all three shapes, so the section passes the signal
    // unchanged.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * hz / rate;
    const double cw = std::cos (w0), sw = std::sin (w0);
    // q must not be zero; qOf starts at 0.2.
    const double alpha = sw / (2.0 * q);
    double nb0, nb1, nb2, na0, na1, na2;
    if (shape == Shape::peak)
    {
        nb0 = 1 + alpha * a;
        nb1 = -2 * cw;
        nb2 = 1 - alpha * a;
        na0 = 1 + alpha / a;
        na1 = -2 * cw;
        na2 = 1 - alpha / a;
    }
    else
    {
        const double s = 2.0 * std::sqrt (a) * alpha;
        if (shape == Shape::lowShelf)
        {
            nb0 = a * ((a + 1) - (a - 1) * cw + s);
            nb1 = 2 * a * ((a - 1) - (a + 1) * cw);
            nb2 = a * ((a + 1) - (a - 1) * cw - s);
            na0 = (a + 1) + (a - 1) * cw + s;
            na1 = -2 * ((a - 1) + (a + 1) * cw);
            na2 = (a + 1) + (a - 1) * cw - s;
        }
        else
        {
            nb0 = a * ((a + 1) + (a - 1) * cw + s);
            nb1 = -2 * a * ((a - 1) + (a + 1) * cw);
            nb2 = a * ((a + 1) + (a - 1) * cw - s);
            na0 = (a + 1) - (a - 1) * cw + s;
            na1 = 2 * ((a - 1) - (a + 1) * cw);
            na2 = (a + 1) - (a - 1) * cw - s;
        }
    }
    // run and magnitude both assume a leading denominator coefficient of 1. The delay state is
    // left alone, so a section can be redesigned while it is running.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

// Evaluates the transfer function on the unit circle, as numerator length over denominator length.
// Only the coefficients are read, so the result does not depend on audio already processed.
double Biquad::magnitude (double rate, double hz) const noexcept
{
    const double w = 2.0 * pi * hz / rate;
    const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2 * w), s2 = std::sin (2 * w);
    const double nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
    const double dr = 1 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    return std::sqrt ((nr * nr + ni * ni) / (dr * dr + di * di));
}

// ---- ParametricEq

ParametricEq::ParametricEq() noexcept
    : LibraryEffect ({ 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 0.5f, 0.5f },
                     { "Low Freq", "Low Gain", "Mid Freq", "Mid Gain", "Mid Q", "High Freq", "High Gain" },
                     { "Hz", "dB", "Hz", "dB", "", "Hz", "dB" })
{
}

bool ParametricEq::getEffectName (char* name) const
{
    text::put (name, "Parametric EQ");
    return true;
}

// The frequency and Q mappings are exponential, so equal knob steps give equal ratios: 0.5 lands
// on the geometric mean, here about 134 Hz.
double ParametricEq::lowHz (float v) noexcept { return 30.0 * std::pow (20.0, (double) v); }    // 30..600 Hz
double ParametricEq::midHz (float v) noexcept { return 100.0 * std::pow (80.0, (double) v); }   // 100 Hz..8 kHz
double ParametricEq::highHz (float v) noexcept { return 1500.0 * std::pow (12.0, (double) v); } // 1.5..18 kHz
double ParametricEq::bandDb (float v) noexcept { return 36.0 * v - 18.0; }                      // -18..+18 dB
// The default of 0.3 gives a Q of about 0.65.
double ParametricEq::qOf (float v) noexcept { return 0.2 * std::pow (50.0, (double) v); }       // 0.2..10

// The returned sections have zeroed delay state, so they serve as a source of coefficients or for
// magnitude, not as a continuation of the running filters.
std::array<Biquad, 3> ParametricEq::designedSections() const noexcept
{
    const double rate = text::effectiveRate (sampleRate);
    std::array<Biquad, 3> s;
    s[0].design (Biquad::Shape::lowShelf, rate, lowHz (values[lowFreq]), bandDb (values[lowGain]), 0.7071);
    s[1].design (Biquad::Shape::peak, rate, midHz (values[midFreq]), bandDb (values[midGain]), qOf (values[midQ]));
    s[2].design (Biquad::Shape::highShelf, rate, highHz (values[highFreq]), bandDb (values[highGain]), 0.7071);
    return s;
}

void ParametricEq::processReplacing (float** in, float** out, int frames)
{
    const auto designed = designedSections();
    // Only the coefficients are copied. Assigning whole sections would also reset z1 and z2 and
    // break the filters' continuity at every block start.
    for (size_t k = 0; k < sections.size(); ++k)
    {
        auto& s = sections[k];
        s.b0 = designed[k].b0;
        s.b1 = designed[k].b1;
        s.b2 = designed[k].b2;
        s.a1 = designed[k].a1;
        s.a2 = designed[k].a2;
    }
    for (int i = 0; i < frames; ++i)
    {
        float l = in[0][i], r = in[1][i];
        // The sections run in series, and each keeps separate state for channels 0 and 1, so run
        // must be called once per channel and frame.
        for (auto& s : sections)
        {
            l = s.run (0, l);
            r = s.run (1, r);
        }
        out[0][i] = l;
        out[1][i] = r;
    }
}

void ParametricEq::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case lowFreq: text::format (t, "%.0f", lowHz (v)); break;
        case midFreq: text::format (t, "%.0f", midHz (v)); break;
        case highFreq: text::format (t, "%.0f", highHz (v)); break;
        case lowGain:
        case midGain:
        case highGain: text::format (t, "%+.1f", bandDb (v)); break;
        case midQ: text::format (t, "%.2f", qOf (v)); break;
        default: text::clear (t); break;
    }
}

// ---- Compressor: log-domain gain computer with a quadratic soft knee; the
// gain reduction follows attack and release one-poles.

Compressor::Compressor() noexcept
    : LibraryEffect ({ 0.6f, 0.16f, 0.1f, 0.2f, 0.5f, 0.0f }, { "Threshold", "Ratio", "Attack", "Release", "Knee", "Makeup" },
                     { "dB", ":1", "ms", "ms", "dB", "dB" })
{
}

bool Compressor::getEffectName (char* name) const
{
    text::put (name, "Compressor");
    return true;
}

// Above the knee the reduction is slope times the overshoot: 10 dB over at ratio 4 gives 7.5 dB.
// Inside the knee a parabola starts at 0 and meets that line at the upper edge. With a 6 dB knee
// and ratio 4, an overshoot of 3 dB gives 0.75 * 36 / 12 = 2.25 dB, the same as 0.75 * 3.
float Compressor::reductionDb (float x, float t, float ratio, float kneeDb) noexcept
{
    const float slope = 1.0f - 1.0f / ratio;
    const float over = x - t;
    // The test for a positive width also keeps the division below from dividing by zero when the
    // knee is off.
    if (kneeDb > 0.0f && std::abs (over) <= kneeDb * 0.5f)
    {
        const float inKnee = over + kneeDb * 0.5f;
        return slope * inKnee * inKnee / (2.0f * kneeDb);
    }
    return over > 0.0f ? slope * over : 0.0f;
}

void Compressor::processReplacing (float** in, float** out, int frames)
{
    const float rate = text::effectiveRate (sampleRate);
    const float thresholdDb = 60.0f * values[threshold] - 60.0f;
    const float ratioValue = 1.0f + 19.0f * values[ratio];
    // One-pole coefficient for a time constant in milliseconds: after that time about 63 % of a
    // step is covered. The 0.1 ms offset keeps the divisor above zero; at 48 kHz it amounts to 4.8
    // samples and a coefficient of about 0.81.
    const float a = std::exp (-1.0f / ((0.1f + 99.9f * values[attack]) * 0.001f * rate));
    const float r = std::exp (-1.0f / ((5.0f + 995.0f * values[release]) * 0.001f * rate));
    const float kneeDb = 12.0f * values[knee];
    const float makeupGain = (float) dbToGain (24.0 * values[makeup]);
    // Smoothing resumes from the previous block's value, so the gain does not jump at block
    // boundaries.
    float smoothed = reduction;
    for (int i = 0; i < frames; ++i)
    {
        const float l = in[0][i], rr = in[1][i];
        // The louder channel sets one gain for both, so compression does not shift the stereo
        // image.
        const float peak = std::max (std::abs (l), std::abs (rr));
        // The floor avoids the logarithm of zero and joins smoothly, because 1e-9 is exactly -180
        // dB.
        const float levelDb = peak > 1e-9f ? 20.0f * std::log10 (peak) : -180.0f;
        const float target = reductionDb (levelDb, thresholdDb, ratioValue, kneeDb);
        // A rising target means more reduction is needed, so attack applies; otherwise release
        // does. From 0 towards 10 dB with c = 0.9, the first step reaches 1 dB.
        const float c = target > smoothed ? a : r;
        smoothed = target + c * (smoothed - target);
        const float g = std::pow (10.0f, -smoothed / 20.0f) * makeupGain;
        out[0][i] = l * g;
        out[1][i] = rr * g;
    }
    // Drops the vanishing remainder of a release, which would otherwise keep decaying towards
    // denormal numbers through silence.
    reduction = smoothed < 1e-12f ? 0.0f : smoothed;
}

void Compressor::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case threshold: text::format (t, "%.1f", 60.0f * v - 60.0f); break;
        case ratio: text::format (t, "%.1f", 1.0f + 19.0f * v); break;
        case attack: text::format (t, "%.1f", 0.1f + 99.9f * v); break;
        case release: text::format (t, "%.0f", 5.0f + 995.0f * v); break;
        case knee: text::format (t, "%.1f", 12.0f * v); break;
        case makeup: text::format (t, "%.1f", 24.0f * v); break;
        default: text::clear (t); break;
    }
}

// ---- Saturation: y = tanh(drive x) / tanh(drive), so full scale stays full scale.

Saturation::Saturation() noexcept : LibraryEffect ({ 0.25f, 0.5f, 1.0f }, { "Drive", "Output", "Mix" }, { "dB", "dB", "%" }) {}

bool Saturation::getEffectName (char* name) const
{
    text::put (name, "Saturation");
    return true;
}

void Saturation::processReplacing (float** in, float** out, int frames)
{
    // Drive starts at 0 dB, so k is at least 1 and the division by tanh(k) stays bounded, with
    // norm at most about 1.31. Quiet signals are raised by k * norm: the default 6 dB drive gives
    // about 2.07.
    const float k = (float) dbToGain (24.0 * values[drive]);
    const float norm = 1.0f / std::tanh (k);
    const float outGain = (float) dbToGain (24.0 * values[output] - 12.0);
    const float wet = values[mix], dry = 1.0f - wet;
    // Output gain scales the dry part as well, so at Mix 0 the effect is a plain gain stage.
    auto shape = [&] (float x) noexcept { return (x * dry + std::tanh (k * x) * norm * wet) * outGain; };
    for (int i = 0; i < frames; ++i)
    {
        const float l = in[0][i], r = in[1][i];
        out[0][i] = shape (l);
        out[1][i] = shape (r);
    }
}

void Saturation::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    if (index == drive)
        text::format (t, "%.1f", 24.0f * v);
    else if (index == output)
        text::format (t, "%+.1f", 24.0f * v - 12.0f);
    else if (index == mix)
        text::format (t, "%.0f", 100.0f * v);
    else
        text::clear (t);
}

// ---- StereoWidth: side scaled by Width (0 mono, 100 % unchanged, 200 % double).

StereoWidth::StereoWidth() noexcept : LibraryEffect ({ 0.5f, 0.5f }, { "Width", "Output" }, { "%", "dB" }) {}

bool StereoWidth::getEffectName (char* name) const
{
    text::put (name, "Stereo Width");
    return true;
}

void StereoWidth::processReplacing (float** in, float** out, int frames)
{
    const float w = 2.0f * values[width];
    const float g = (float) dbToGain (24.0 * values[output] - 12.0);
    for (int i = 0; i < frames; ++i)
    {
        const float l = in[0][i], r = in[1][i];
        // With w = 1 the sum and difference restore l and r exactly. With w = 0 both outputs are
        // their average. With w = 2, an input of 1 and 0 becomes 1.5 and -0.5, so widening can
        // raise peaks above the input's.
        const float mid = 0.5f * (l + r), side = 0.5f * (l - r) * w;
        out[0][i] = (mid + side) * g;
        out[1][i] = (mid - side) * g;
    }
}

void StereoWidth::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    if (index == width)
        text::format (t, "%.0f", 200.0f * v);
    else if (index == output)
        text::format (t, "%+.1f", 24.0f * v - 12.0f);
    else
        text::clear (t);
}

// The template's members are defined in this source file, so each parameter count in use must be
// instantiated here. An effect with a new count fails to link until its line is added; 2 serves
// both GainTrim and StereoWidth.
template class LibraryEffect<2>;
template class LibraryEffect<3>;
template class LibraryEffect<6>;
template class LibraryEffect<7>;
} // namespace zibro::fx
