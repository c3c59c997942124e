#include "synth/va/VAFilters.h"

#include "synth/va/VAMath.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace VA
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

bool isUsableRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate); }

// tan(pi fc / rate) with fc kept below 0.45 x the sample rate, far from the pole.
double prewarp (double cutoff, double sampleRate, double rate) noexcept
{
    const double fc = std::min (cutoff, Filter::maxCutoffRatio * sampleRate);
    return std::tan (pi * fc / rate);
}

double clampCutoff (double hz, double previous) noexcept
{
    if (hz != hz)
        return previous;
    return std::clamp (hz, Filter::minCutoff, Filter::maxCutoff);
}

double clampUnit (double amount, double previous) noexcept
{
    if (amount != amount)
        return previous;
    return std::clamp (amount, 0.0, 1.0);
}

// Positive states bend earlier (and stop at 0.9) than negative ones, which
// adds even harmonics once the filter is driven. Both halves are the
// identity for small values: a small-signal gain above 1 inside the
// integrator loop latches the filter at a large DC level that no input can
// move, and any bend inside the ordinary signal range aliases.
double asymmetricSaturate (double v) noexcept
{
    return v > 0.0 ? kneeSaturate (v, 0.85, 0.9) : stateSaturate (v);
}
} // namespace

//==============================================================================
void TwoPoleFilterBase::setSampleRate (double newRate) noexcept
{
    if (! isUsableRate (newRate))
        return;
    sampleRate = newRate;
    updateCoefficients();
}

void TwoPoleFilterBase::setCutoff (double hz) noexcept
{
    cutoff = clampCutoff (hz, cutoff);
    updateCoefficients();
}

void TwoPoleFilterBase::setResonance (double amount) noexcept
{
    resonance = clampUnit (amount, resonance);
    updateCoefficients();
}

void TwoPoleFilterBase::setDrive (double amount) noexcept
{
    drive = clampUnit (amount, drive);
    driveGain = 1.0 + 4.0 * drive;
}

void TwoPoleFilterBase::updateCoefficients() noexcept
{
    g = prewarp (cutoff, sampleRate, sampleRate);
    const double q = 0.5 + qScale * resonance;
    damping = 1.0 / (2.0 * q);
    denominatorInverse = 1.0 / (1.0 + 2.0 * damping * g + g * g);
}

template <typename Saturate>
void TwoPoleFilterBase::stepBlock (double* samples, int numSamples, Saturate saturate) noexcept
{
    // The arithmetic of step, in the same order.
    const auto run = [&] (auto modeTag, auto drivenTag) {
        constexpr FilterMode m = decltype (modeTag)::value;
        constexpr bool driven = decltype (drivenTag)::value;
        const double gain = driveGain, gg = g, feedback = 2.0 * damping + g, scale = denominatorInverse;
        double s1 = state1, s2 = state2;
        for (int i = 0; i < numSamples; ++i)
        {
            double x = samples[i];
            if constexpr (driven)
                x = softSaturate (gain * x) / gain;
            const double hp = (x - feedback * s1 - s2) * scale;
            const double bp = gg * hp + s1;
            const double lp = gg * bp + s2;
            s1 = saturate (gg * hp + bp);
            s2 = saturate (gg * bp + lp);
            if constexpr (m == FilterMode::HighPass)
                samples[i] = hp;
            else if constexpr (m == FilterMode::BandPass)
                samples[i] = bp;
            else if constexpr (m == FilterMode::Notch)
                samples[i] = lp + hp;
            else
                samples[i] = lp;
        }
        state1 = s1;
        state2 = s2;
    };
    const auto withMode = [&] (auto drivenTag) {
        switch (mode)
        {
            case FilterMode::HighPass: run (std::integral_constant<FilterMode, FilterMode::HighPass> {}, drivenTag); break;
            case FilterMode::BandPass: run (std::integral_constant<FilterMode, FilterMode::BandPass> {}, drivenTag); break;
            case FilterMode::Notch: run (std::integral_constant<FilterMode, FilterMode::Notch> {}, drivenTag); break;
            case FilterMode::LowPass:
            default: run (std::integral_constant<FilterMode, FilterMode::LowPass> {}, drivenTag); break;
        }
    };
    if (drive > 0.001)
        withMode (std::true_type {});
    else
        withMode (std::false_type {});
}

double SvfFilter::process (double x) noexcept
{
    return step (x, stateSaturate);
}

void SvfFilter::processBlock (double* samples, int numSamples) noexcept
{
    stepBlock (samples, numSamples, [] (double v) { return stateSaturate (v); });
}

double SallenKeyFilter::process (double x) noexcept
{
    return step (x, asymmetricSaturate);
}

void SallenKeyFilter::processBlock (double* samples, int numSamples) noexcept
{
    stepBlock (samples, numSamples, [] (double v) { return asymmetricSaturate (v); });
}

//==============================================================================
void LadderFilter::setSampleRate (double newRate) noexcept
{
    if (! isUsableRate (newRate))
        return;
    sampleRate = newRate;
    updateCoefficients();
}

void LadderFilter::setCutoff (double hz) noexcept
{
    cutoff = clampCutoff (hz, cutoff);
    updateCoefficients();
}

void LadderFilter::setResonance (double amount) noexcept
{
    resonance = clampUnit (amount, resonance);
    oversampling = resonance > 0.7;
    updateCoefficients();
}

void LadderFilter::setDrive (double amount) noexcept
{
    drive = clampUnit (amount, drive);
    driveGain = 1.0 + 4.0 * drive;
}

void LadderFilter::reset() noexcept
{
    stages[0] = stages[1] = stages[2] = stages[3] = 0.0;
    lastOutput = 0.0;
    previousInput = 0.0;
}

void LadderFilter::updateCoefficients() noexcept
{
    const double rate = oversampling ? 2.0 * sampleRate : sampleRate;
    g = prewarp (cutoff, sampleRate, rate);
    stageGainInverse = 1.0 / (1.0 + g);
    feedbackGain = 4.0 * resonance;
}

double LadderFilter::step (double u) noexcept
{
    if (drive > 0.001)
        u = softSaturate (driveGain * u) / driveGain;

    double in = stateSaturate (u - stateSaturate (feedbackGain * lastOutput));
    for (double& s : stages)
    {
        const double out = (g * in + s) * stageGainInverse;
        s = stateSaturate ((in - out) * g + out);
        in = out;
    }
    lastOutput = in;
    return in;
}

double LadderFilter::process (double x) noexcept
{
    if (! oversampling)
    {
        previousInput = x;
        return step (x);
    }
    step (0.5 * (previousInput + x));
    previousInput = x;
    return step (x);
}

//==============================================================================
void FilterSection::setSampleRate (double newRate) noexcept
{
    if (! isUsableRate (newRate))
        return;
    sampleRate = newRate;
    for (Slot* slot : { &slot1, &slot2 })
    {
        slot->svf.setSampleRate (newRate);
        slot->ladder.setSampleRate (newRate);
        slot->sallenKey.setSampleRate (newRate);
    }
}

void FilterSection::setParams (const FilterParams& newParams) noexcept
{
    params = newParams;
    active1 = modelFor (params.filterType1);
    active2 = modelFor (params.filterType2);
    baseCutoff1 = params.cutoff1;
    baseCutoff2 = params.cutoff2;

    Filter& f1 = slot1.byType (active1);
    f1.setCutoff (params.cutoff1);
    f1.setResonance (params.resonance1);
    f1.setMode (params.filterMode1);
    f1.setDrive (params.drive1);

    Filter& f2 = slot2.byType (active2);
    f2.setCutoff (params.cutoff2);
    f2.setResonance (params.resonance2);
    f2.setMode (params.filterMode2);
    f2.setDrive (params.drive2);
}

void FilterSection::applyModulation (int key, int velocity) noexcept
{
    const double ratio = semitonesToRatio (static_cast<double> (key - 60));
    const double v = static_cast<double> (velocity) / 127.0;

    auto modulated = [ratio, v] (double c, double keytrack, double velToCutoff)
    {
        if (keytrack > 0.001)
            c += (c * ratio - c) * keytrack;
        if (velToCutoff > 0.001)
            c *= 1.0 + velToCutoff * v;
        return std::clamp (c, Filter::minCutoff, Filter::maxCutoff);
    };

    if (active1 >= 0)
        slot1.byType (active1).setCutoff (modulated (baseCutoff1, params.keytrack1, params.velToCutoff1));
    if (active2 >= 0)
        slot2.byType (active2).setCutoff (modulated (baseCutoff2, params.keytrack2, params.velToCutoff2));
}

void FilterSection::reset() noexcept
{
    for (Slot* slot : { &slot1, &slot2 })
    {
        slot->svf.reset();
        slot->ladder.reset();
        slot->sallenKey.reset();
    }
}

void FilterSection::processBlock (float* samples, int numSamples) noexcept
{
    if (samples == nullptr || active1 < 0)
        return;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = static_cast<float> (process (static_cast<double> (samples[i])));
    flushDenormals();
}

void FilterSection::runSlotBlock (Slot& slot, int type, double* samples, int numSamples) noexcept
{
    const auto run = [samples, numSamples] (auto& filter) {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = filter.process (samples[i]);
    };
    switch (type)
    {
        case 0: slot.svf.processBlock (samples, numSamples); break;
        case 1: run (slot.ladder); break;
        case 2: slot.sallenKey.processBlock (samples, numSamples); break;
        default: break; // no filter in this slot
    }
}

void FilterSection::processBlock (double* samples, int numSamples) noexcept
{
    if (samples == nullptr || active1 < 0)
        return;
    switch (static_cast<FilterRouting> (params.filterRouting))
    {
        case FilterRouting::Serial:
            runSlotBlock (slot1, active1, samples, numSamples);
            runSlotBlock (slot2, active2, samples, numSamples);
            break;
        case FilterRouting::Parallel:
        {
            constexpr int chunk = 64;
            double second[chunk];
            for (int at = 0; at < numSamples; at += chunk)
            {
                const int m = std::min (chunk, numSamples - at);
                double* first = samples + at;
                std::copy (first, first + m, second);
                runSlotBlock (slot1, active1, first, m);
                if (active2 >= 0)
                    runSlotBlock (slot2, active2, second, m);
                else
                    std::fill (second, second + m, 0.0);
                for (int i = 0; i < m; ++i)
                    first[i] = 0.5 * (first[i] + second[i]);
            }
            break;
        }
        case FilterRouting::Single:
        default:
            runSlotBlock (slot1, active1, samples, numSamples);
            break;
    }
}

void FilterSection::flushDenormals() noexcept
{
    auto flush = [] (Slot& slot, int type)
    {
        if (type == 0)
            slot.svf.flushDenormals();
        else if (type == 1)
            slot.ladder.flushDenormals();
        else if (type == 2)
            slot.sallenKey.flushDenormals();
    };
    flush (slot1, active1);
    flush (slot2, active2);
}

Filter* FilterSection::getActiveFilter (int slot) noexcept
{
    const int type = slot == 0 ? active1 : active2;
    if (type < 0)
        return nullptr;
    return &(slot == 0 ? slot1 : slot2).byType (type);
}
} // namespace VA
