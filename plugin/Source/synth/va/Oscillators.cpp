#include "synth/va/Oscillators.h"

#include "synth/va/Lanes.h"
#include "synth/va/VAMath.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace VA
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double twoPi = 2.0 * pi;
// Far above any musical pitch; keeps phase arithmetic finite for absurd input.
constexpr double maxFrequency = 1.0e6;
// Samples the block forms work on at a time (stack buffers).
constexpr int blockChunk = 32;

double sanitiseFrequency (double hz) noexcept
{
    if (! (hz >= 0.0))
        return 0.0;
    return std::min (hz, maxFrequency);
}

// ceil(log2 r) for r > 1, exactly, without a logarithm.
int ceilLog2 (double r) noexcept
{
    int e = 0;
    const double m = std::frexp (r, &e); // r = m 2^e, 0.5 <= m < 1
    return m == 0.5 ? e - 1 : e;
}
} // namespace

//==============================================================================
void MipReader::setIncrement (double increment, bool snapNow) noexcept
{
    const double next = increment > 0.0 ? std::log2 (increment * Wavetable::TABLE_SIZE) : -100.0;
    if (next == target && ! snapNow)
        return; // the pitch is held: nothing to glide
    target = next;
    if (snapNow || position <= -99.0 || target <= -99.0)
    {
        snap();
        return;
    }
    // Rising: never more than 1/16 octave behind.
    position = std::max (position, target - 0.0625);
    glideLeft = GLIDE_SAMPLES;
    step = (target - position) / GLIDE_SAMPLES;
    updateBlend();
}

void MipReader::snap() noexcept
{
    position = target;
    glideLeft = 0;
    step = 0.0;
    updateBlend();
}

void MipReader::updateBlend() noexcept
{
    if (! (position > -1.0))
    {
        low = 0;
        weight = 0.0;
        return;
    }
    const double l = std::ceil (position);
    low = static_cast<int> (std::min (l, 64.0));
    weight = std::clamp (4.0 * (position - (l - 1.0)) - 3.0, 0.0, 1.0);
}

//==============================================================================
void WavetableOscillator::switchTable (const Wavetable* t) noexcept
{
    if (t == table)
        return;
    // A switch during a switch fades from the table heard most.
    if (switchLeft < SWITCH_SAMPLES / 2)
        previous = table;
    table = t;
    switchLeft = SWITCH_SAMPLES;
}

double WavetableOscillator::crossfade (double current) noexcept
{
    const double old = previous != nullptr && previous->levelCount > 0 ? mip.read (previous->reads, phase) : 0.0;
    const double x = static_cast<double> (switchLeft) / SWITCH_SAMPLES; // 1 -> 0
    const double keep = 0.5 - 0.5 * std::cos (pi * x);
    if (--switchLeft == 0)
        previous = nullptr;
    return current + (old - current) * keep;
}

void WavetableOscillator::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    updateLevel();
    mip.setIncrement (frequency / sampleRate, true);
}

void WavetableOscillator::setFrequency (double hz) noexcept
{
    frequency = sanitiseFrequency (hz);
    phaseIncrement = frequency / sampleRate;
    updateLevel();
    mip.setIncrement (phaseIncrement, false);
}

void WavetableOscillator::updateLevel() noexcept
{
    level = 0;
    if (frequency > 0.0)
    {
        const double r = frequency * Wavetable::TABLE_SIZE / sampleRate;
        if (r > 1.0)
            level = std::clamp (ceilLog2 (r), 0, Wavetable::NUM_LEVELS - 1);
    }
}

//==============================================================================
void Oscillator::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    wavetable.setSampleRate (rate);
    leak = std::exp (-10.0 * pi / rate);
    mip.setIncrement (phaseIncrement, true);
}

void Oscillator::setFrequency (double hz) noexcept
{
    frequency = sanitiseFrequency (hz);
    phaseIncrement = frequency / sampleRate;
    wavetable.setFrequency (frequency);
    mip.setIncrement (phaseIncrement, false);
}

const ReadLevels& Oscillator::sawLevels()
{
    // 2t - 1 = -(2/pi) sum sin(2 pi n t) / n; as many harmonics as a
    // wavetable's first level.
    static const ReadLevels levels = []
    {
        std::vector<std::complex<double>> c (Wavetable::TABLE_SIZE / 2 + 1);
        for (std::size_t n = 1; n < c.size(); ++n)
            c[n] = std::complex<double> (0.0, 1.0 / (pi * static_cast<double> (n))); // -i a / 2, a = -2 / (pi n)
        return ReadLevels::fromHarmonics (c);
    }();
    return levels;
}

namespace
{
// Stands for every value outside 0..5: silent, the phase still moves.
constexpr auto unknownWaveform = static_cast<Waveform> (-1);

// The band-limited saw at phase t.
inline double sawAt (const ReadLevels& saw, const MipReader& mip, double t) noexcept
{
    return mip.read (saw, t);
}

// A pulse of width w is the difference of two saws w apart, plus its mean.
inline double pulseAt (const ReadLevels& saw, const MipReader& mip, double t, double width) noexcept
{
    double u = t - width;
    if (u < 0.0)
        u += 1.0;
    return sawAt (saw, mip, u) - sawAt (saw, mip, t) + 2.0 * width - 1.0;
}

// One sample of a computed waveform at phase t, then t moves on. The single
// and the block forms share it, so both give the same numbers.
template <Waveform W>
inline double nextValue (double& t, double dt, double pulseWidth, double& triangleState, double leak, const ReadLevels& saw,
                         MipReader& mip) noexcept
{
    double out = 0.0;
    if constexpr (W == Waveform::Saw)
        out = sawAt (saw, mip, t);
    else if constexpr (W == Waveform::Square)
        out = pulseAt (saw, mip, t, 0.5);
    else if constexpr (W == Waveform::Pulse)
        out = pulseAt (saw, mip, t, pulseWidth);
    else if constexpr (W == Waveform::Triangle)
    {
        // A leaky integral of the band-limited square.
        triangleState = (4.0 * dt * pulseAt (saw, mip, t, 0.5) + triangleState) * leak;
        out = triangleState;
    }
    else if constexpr (W == Waveform::Sine)
        out = std::sin (twoPi * t);

    if constexpr (W != Waveform::Sine)
        mip.advance();
    const double next = t + dt;
    t = next >= 1.0 ? WavetableOscillator::wrapHigh (next) : next;
    return out;
}
} // namespace

template <Waveform W>
double Oscillator::processAs() noexcept
{
    if constexpr (W == Waveform::Wavetable)
        return wavetable.process();
    else
        return nextValue<W> (phase, phaseIncrement, pulseWidth, triangleState, leak, *saw, mip);
}

double Oscillator::process() noexcept
{
    switch (waveform)
    {
        case Waveform::Saw: return processAs<Waveform::Saw>();
        case Waveform::Square: return processAs<Waveform::Square>();
        case Waveform::Pulse: return processAs<Waveform::Pulse>();
        case Waveform::Triangle: return processAs<Waveform::Triangle>();
        case Waveform::Sine: return processAs<Waveform::Sine>();
        case Waveform::Wavetable: return processAs<Waveform::Wavetable>();
        default: return processAs<unknownWaveform>();
    }
}

void Oscillator::processBlock (double* out, int n) noexcept
{
    const auto run = [this, out, n] (auto tag) {
        constexpr Waveform w = decltype (tag)::value;
        if constexpr (w == Waveform::Wavetable)
        {
            for (int i = 0; i < n; ++i)
                out[i] = processAs<w>();
        }
        else
        {
            // Phase and integrator in registers over the run.
            double t = phase, triangle = triangleState;
            const double dt = phaseIncrement, width = pulseWidth, k = leak;
            for (int i = 0; i < n; ++i)
                out[i] = nextValue<w> (t, dt, width, triangle, k, *saw, mip);
            phase = t;
            triangleState = triangle;
        }
    };
    switch (waveform)
    {
        case Waveform::Saw: run (std::integral_constant<Waveform, Waveform::Saw> {}); break;
        case Waveform::Square: run (std::integral_constant<Waveform, Waveform::Square> {}); break;
        case Waveform::Pulse: run (std::integral_constant<Waveform, Waveform::Pulse> {}); break;
        case Waveform::Triangle: run (std::integral_constant<Waveform, Waveform::Triangle> {}); break;
        case Waveform::Sine: run (std::integral_constant<Waveform, Waveform::Sine> {}); break;
        case Waveform::Wavetable: run (std::integral_constant<Waveform, Waveform::Wavetable> {}); break;
        default: run (std::integral_constant<Waveform, unknownWaveform> {}); break;
    }
}

//==============================================================================
double UnisonStack::detuneAmount (int k, int n) noexcept
{
    if (n <= 1)
        return 0.0;
    const double x = 2.0 * k / (n - 1) - 1.0;
    const double m = std::pow (std::abs (x), 1.5);
    return x >= 0.0 ? m : -m;
}

double UnisonStack::panPosition (int k, int n, double spread) noexcept
{
    if (n <= 1)
        return 0.0;
    return (2.0 * k / (n - 1) - 1.0) * spread;
}

void UnisonStack::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    for (auto& osc : oscillators)
        osc.setSampleRate (rate);
}

void UnisonStack::setVoiceCount (int count) noexcept
{
    voiceCount = std::clamp (count, 1, MAX_UNISON_VOICES);
    voiceGain = 1.0 / std::sqrt (static_cast<double> (voiceCount));
    updateRatios();
    updatePans();
}

void UnisonStack::setDetune (double amount) noexcept
{
    detune = std::clamp (amount, 0.0, 1.0);
    updateRatios();
}

void UnisonStack::setStereoSpread (double amount) noexcept
{
    stereoSpread = std::clamp (amount, 0.0, 1.0);
    updatePans();
}

void UnisonStack::setWaveform (Waveform w) noexcept
{
    waveform = w;
    for (auto& osc : oscillators)
        osc.setWaveform (w);
}

void UnisonStack::setWavetable (const Wavetable* t) noexcept
{
    for (auto& osc : oscillators)
        osc.setWavetable (t);
}

void UnisonStack::switchWavetable (const Wavetable* t) noexcept
{
    for (auto& osc : oscillators)
        osc.switchWavetable (t);
}

void UnisonStack::setPulseWidth (double width) noexcept
{
    for (auto& osc : oscillators)
        osc.setPulseWidth (width);
}

void UnisonStack::setFrequency (double hz) noexcept
{
    baseFrequency = hz;
    updateVoiceFrequencies();
}

void UnisonStack::updateRatios() noexcept
{
    for (int k = 0; k < voiceCount; ++k)
        ratios[k] = centsToRatio (detuneAmount (k, voiceCount) * detune * detuneRangeCents);
}

void UnisonStack::updatePans() noexcept
{
    if (voiceCount == 1)
    {
        panLeft[0] = std::cos (pi / 4.0);
        panRight[0] = std::sin (pi / 4.0);
        return;
    }
    for (int k = 0; k < voiceCount; ++k)
    {
        const double theta = (panPosition (k, voiceCount, stereoSpread) + 1.0) * pi / 4.0;
        panLeft[k] = std::cos (theta);
        panRight[k] = std::sin (theta);
    }
}

void UnisonStack::updateVoiceFrequencies() noexcept
{
    for (int k = 0; k < voiceCount; ++k)
        oscillators[k].setFrequency (baseFrequency * ratios[k]);
}

void UnisonStack::reset() noexcept
{
    for (auto& osc : oscillators)
    {
        phaseSeed = phaseSeed * 1664525u + 1013904223u;
        osc.resetToPhase (static_cast<double> (phaseSeed >> 8) * (1.0 / 16777216.0));
    }
}

void UnisonStack::process (double& left, double& right) noexcept
{
    double l = 0.0, r = 0.0;
    for (int k = 0; k < voiceCount; ++k)
    {
        const double s = voiceGain * oscillators[k].process();
        l += s * panLeft[k];
        r += s * panRight[k];
    }
    left = l;
    right = r;
}

void UnisonStack::processBlock (double* left, double* right, int n) noexcept
{
    // Each sample sums the voices in order from 0, as process() does.
    std::fill (left, left + n, 0.0);
    std::fill (right, right + n, 0.0);
    double s[blockChunk];
    for (int at = 0; at < n; at += blockChunk)
    {
        const int m = std::min (blockChunk, n - at);
        for (int k = 0; k < voiceCount; ++k)
        {
            oscillators[k].processBlock (s, m);
            const double gain = voiceGain, pl = panLeft[k], pr = panRight[k];
            for (int i = 0; i < m; ++i)
            {
                const double v = gain * s[i];
                left[at + i] += v * pl;
                right[at + i] += v * pr;
            }
        }
    }
}

//==============================================================================
void SubOscillator::setFrequency (double hz) noexcept
{
    baseFrequency = hz;
    updateOscFreq();
}

void SubOscillator::updateOscFreq() noexcept
{
    switch (mode)
    {
        case Mode::SquareOneOctave: osc.setWaveform (Waveform::Square); osc.setFrequency (baseFrequency * 0.5); break;
        case Mode::SineOneOctave: osc.setWaveform (Waveform::Sine); osc.setFrequency (baseFrequency * 0.5); break;
        case Mode::SquareTwoOctaves: osc.setWaveform (Waveform::Square); osc.setFrequency (baseFrequency * 0.25); break;
        case Mode::SineTwoOctaves: osc.setWaveform (Waveform::Sine); osc.setFrequency (baseFrequency * 0.25); break;
        case Mode::Off:
        default: break;
    }
}

//==============================================================================
void NoiseGenerator::reset() noexcept
{
    std::fill (std::begin (pinkState), std::end (pinkState), 0.0);
    seed = 12345u;
}

double NoiseGenerator::process() noexcept
{
    if (type == Type::Off)
        return 0.0;
    seed = seed * 1664525u + 1013904223u;
    const double w = static_cast<double> (static_cast<std::int32_t> (seed)) / 2147483648.0;
    if (type == Type::White)
        return w * level;

    // Pink: a sum of leaky integrators approximating -3 dB per octave.
    double* b = pinkState;
    b[0] = 0.99886 * b[0] + 0.0555179 * w;
    b[1] = 0.99332 * b[1] + 0.0750759 * w;
    b[2] = 0.969 * b[2] + 0.153852 * w;
    b[3] = 0.8665 * b[3] + 0.3104856 * w;
    b[4] = 0.55 * b[4] + 0.5329522 * w;
    b[5] = -0.7616 * b[5] - 0.016898 * w;
    const double pink = 0.11 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362 * w);
    b[6] = 0.115926 * w;
    return pink * level;
}

//==============================================================================
void OscillatorSection::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    stack1.setSampleRate (rate);
    stack2.setSampleRate (rate);
    sub.setSampleRate (rate);
}

void OscillatorSection::setParams (const OscParams& p) noexcept
{
    params = p;

    const int voices = std::clamp (p.unisonVoices, 1, UnisonStack::MAX_UNISON_VOICES);
    auto configure = [&] (UnisonStack& stack, Waveform w, double pulseWidth)
    {
        stack.setWaveform (w);
        stack.setPulseWidth (std::clamp (pulseWidth, 0.01, 0.99));
        stack.setVoiceCount (voices);
        stack.setDetune (p.unisonDetune);
        stack.setStereoSpread (p.stereoSpread);
    };
    configure (stack1, p.waveform1, p.pulseWidth1);
    configure (stack2, p.waveform2, p.pulseWidth2);

    if (bank != nullptr)
    {
        // A sounding oscillator crossfades to its new table.
        if (p.waveform1 == Waveform::Wavetable)
            stack1.switchWavetable (bank->getTable (p.wavetableIndex1));
        if (p.waveform2 == Waveform::Wavetable)
            stack2.switchWavetable (bank->getTable (p.wavetableIndex2));
    }

    sub.setMode (static_cast<SubOscillator::Mode> (p.subOscMode));
    sub.setLevel (std::clamp (p.subOscLevel, 0.0, 1.0));
    noise.setType (static_cast<NoiseGenerator::Type> (p.noiseType));
    noise.setLevel (std::clamp (p.noiseLevel, 0.0, 1.0));
}

void OscillatorSection::rebindWavetables() noexcept
{
    const bool wt1 = bank != nullptr && params.waveform1 == Waveform::Wavetable;
    const bool wt2 = bank != nullptr && params.waveform2 == Waveform::Wavetable;
    stack1.setWavetable (wt1 ? bank->getTable (params.wavetableIndex1) : nullptr);
    stack2.setWavetable (wt2 ? bank->getTable (params.wavetableIndex2) : nullptr);
}

void OscillatorSection::setFrequency (double hz) noexcept
{
    frequency = hz;
    const double r1 = centsToRatio (100.0 * params.coarseTune1 + params.fineTune1);
    const double r2 = centsToRatio (100.0 * params.coarseTune2 + params.fineTune2);
    stack1.setFrequency (hz * r1);
    stack2.setFrequency (hz * r2);
    sub.setFrequency (hz);
}

void OscillatorSection::reset() noexcept
{
    stack1.reset();
    stack2.reset();
    sub.reset();
    noise.reset();
}

void OscillatorSection::restart() noexcept
{
    reset();
    stack1.restartSeed();
    stack2.restartSeed();
}

void OscillatorSection::process (double& left, double& right) noexcept
{
    double l1 = 0.0, r1 = 0.0;
    stack1.process (l1, r1);

    const double mix = params.oscMix;
    double l = l1, r = r1;
    if (mix > 0.001)
    {
        double l2 = 0.0, r2 = 0.0;
        stack2.process (l2, r2);
        l = l1 * (1.0 - mix) + l2 * mix;
        r = r1 * (1.0 - mix) + r2 * mix;
    }
    else
    {
        l = l1 * (1.0 - mix);
        r = r1 * (1.0 - mix);
    }

    const double u = sub.isOn() ? sub.process() : 0.0;
    const double n = noise.process();

    // Keep the sum near unity as extra sources join.
    double gain = 1.0;
    if (u != 0.0 && n != 0.0)
        gain = 0.5;
    else if (u != 0.0 || n != 0.0)
        gain = 2.0 / 3.0;

    left = (l + u + n) * gain;
    right = (r + u + n) * gain;
}

void OscillatorSection::processBlock (double* left, double* right, int n) noexcept
{
    for (int at = 0; at < n; at += blockChunk)
    {
        const int m = std::min (blockChunk, n - at);
        double* l = left + at;
        double* r = right + at;
        stack1.processBlock (l, r, m);

        const double mix = params.oscMix;
        if (mix > 0.001)
        {
            double l2[blockChunk], r2[blockChunk];
            stack2.processBlock (l2, r2, m);
            for (int i = 0; i < m; ++i)
            {
                l[i] = l[i] * (1.0 - mix) + l2[i] * mix;
                r[i] = r[i] * (1.0 - mix) + r2[i] * mix;
            }
        }
        else
        {
            for (int i = 0; i < m; ++i)
            {
                l[i] = l[i] * (1.0 - mix);
                r[i] = r[i] * (1.0 - mix);
            }
        }

        if (! sub.isOn() && ! noise.isOn())
        {
            // (x + 0 + 0) x 1 below is x + 0.
            for (int i = 0; i < m; ++i)
            {
                l[i] += 0.0;
                r[i] += 0.0;
            }
            continue;
        }

        double u[blockChunk];
        if (sub.isOn())
            for (int i = 0; i < m; ++i)
                u[i] = sub.process();
        else
            std::fill (u, u + m, 0.0);

        for (int i = 0; i < m; ++i)
        {
            const double nz = noise.process();
            // Keep the sum near unity as extra sources join.
            double gain = 1.0;
            if (u[i] != 0.0 && nz != 0.0)
                gain = 0.5;
            else if (u[i] != 0.0 || nz != 0.0)
                gain = 2.0 / 3.0;
            l[i] = (l[i] + u[i] + nz) * gain;
            r[i] = (r[i] + u[i] + nz) * gain;
        }
    }
}

void OscillatorSection::processMidSide (double* mid, double* side, int n) noexcept
{
    const double mix = params.oscMix;
    if (playsOneOscillator())
    {
        // The passes of the stack, the mix, the source sum and the split
        // in one loop: per sample the same operations in the same order.
        Oscillator& osc = stack1.oscillators[0];
        const double gain = stack1.voiceGain, pl = stack1.panLeft[0], pr = stack1.panRight[0], keep = 1.0 - mix;
        double s[blockChunk];
        for (int at = 0; at < n; at += blockChunk)
        {
            const int m = std::min (blockChunk, n - at);
            osc.processBlock (s, m);
            for (int i = 0; i < m; ++i)
            {
                const double v = gain * s[i];
                double l = 0.0 + v * pl;
                double r = 0.0 + v * pr;
                l = l * keep + 0.0;
                r = r * keep + 0.0;
                mid[at + i] = (l + r) * 0.5;
                side[at + i] = (l - r) * 0.5;
            }
        }
        return;
    }
    processBlock (mid, side, n);
    for (int i = 0; i < n; ++i)
    {
        const double l = mid[i], r = side[i];
        mid[i] = (l + r) * 0.5;
        side[i] = (l - r) * 0.5;
    }
}

void OscillatorSection::processMidSideGroup (OscillatorSection* const* sections, double* const* mids, double* const* sides,
                                             int count, int n) noexcept
{
    for (int k = 0; k < count; ++k)
        sections[k]->processMidSide (mids[k], sides[k], n);
}
} // namespace VA
