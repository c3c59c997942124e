#include "synth/va/Modulation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

namespace VA
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559005768;

float lcgToUnit (std::uint32_t state) noexcept
{
    return static_cast<float> (static_cast<double> (static_cast<std::int32_t> (state)) * (1.0 / 2147483648.0));
}

// Keeps a phase in 0..1 even when the rate exceeds the sample rate.
double wrapPhase (double p) noexcept
{
    if (p >= 1.0)
    {
        p -= 1.0;
        if (p >= 1.0)
            p -= std::floor (p);
    }
    return p;
}

double fromBits (std::uint64_t bits) noexcept { return std::bit_cast<double> (bits); }

// n steps of p = wrapPhase (p + increment), last the phase before the final
// one: the same numbers as the plain loop, in far fewer operations. Inside
// one binade [lo, hi) of the phase every sum rounds to the grid of its ulp u,
// so the step taken is the increment rounded to that grid, the same each time
// (where the increment ends exactly between two grid points, round-to-even
// settles on one choice once the phase is even, which one step on the grid
// makes it). So after three plain steps in the binade the following steps,
// while they end at least 2u below hi, are exactly p + k d at once; the final
// step is plain.
void walkPhase (double& phase, double& last, double increment, int n) noexcept
{
    double p = phase, l = last;
    while (n > 0)
    {
        if (n >= 5 && increment > 0.0 && increment < 0.25)
        {
            l = p;
            p = wrapPhase (p + increment);
            const double p0 = p;
            l = p;
            p = wrapPhase (p + increment);
            const double p1 = p;
            l = p;
            p = wrapPhase (p + increment);
            n -= 3;
            // p0, p1 and p in one binade, no wrap between them: the step
            // from p0 made p1 even if it was a tie, so p1 to p is the step
            // every later one in the binade takes.
            const std::uint64_t exponent = std::bit_cast<std::uint64_t> (p0) >> 52;
            const double hi = fromBits ((exponent + 1) << 52);
            const double ulp = fromBits ((exponent - 52) << 52);
            if (p0 >= 0x1p-900 && p0 < 1.0 && p1 >= p0 && p >= p1 && p < hi)
            {
                const double d = p - p1;
                const double limit = hi - 2.0 * ulp;
                long long k = n - 1;
                // Rounding keeps order and the limit is a double, so a
                // rounded sum below it means the exact one is too; only
                // near the binade's end does a divide find k.
                if (d > 0.0 && ! (p + static_cast<double> (n + 1) * d < limit))
                    k = std::min (k, static_cast<long long> (std::max (0.0, std::floor ((limit - p) / d) - 1.0)));
                if (k > 0)
                {
                    l = p + static_cast<double> (k - 1) * d;
                    p = p + static_cast<double> (k) * d;
                    n -= static_cast<int> (k);
                }
            }
            continue;
        }
        l = p;
        p = wrapPhase (p + increment);
        --n;
    }
    phase = p;
    last = l;
}
} // namespace

const char* modSourceLabel (ModSource source) noexcept
{
    static const char* const labels[] = { "None", "Env 1", "Env 2", "Env 3", "Env 4", "LFO 1", "LFO 2",
                                          "LFO 3", "LFO 4", "Velocity", "Note", "Mod Wheel", "Aftertouch", "Random" };
    const int i = static_cast<int> (source);
    return (i >= 0 && i < 14) ? labels[i] : "";
}

const char* modDestLabel (ModDest destination) noexcept
{
    static const char* const labels[] = { "None", "Osc1 Pitch", "Osc2 Pitch", "Osc Mix", "PW 1", "PW 2",
                                          "Uni Detune", "Filt1 Cut", "Filt1 Res", "Filt2 Cut", "Filt2 Res",
                                          "Filt Env", "Amplitude", "Pan", "LFO1 Rate", "LFO2 Rate", "LFO3 Rate",
                                          "LFO4 Rate" };
    const int i = static_cast<int> (destination);
    return (i >= 0 && i < 18) ? labels[i] : "";
}

//==============================================================================
void ADSREnvelope::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    recalcSegment();
}

void ADSREnvelope::configure (float a, float d, float s, float r) noexcept
{
    attack = std::max (0.001f, a);
    decay = std::max (0.001f, d);
    sustain = std::clamp (s, 0.0f, 1.0f);
    if (sustain != sustain)
        sustain = 0.0f;
    release = std::max (0.001f, r);
    recalcSegment();
}

void ADSREnvelope::setCurves (float ac, float dc, float rc) noexcept
{
    auto clampCurve = [] (float c) { return c == c ? std::clamp (c, -1.0f, 1.0f) : 0.0f; };
    attackCurve = clampCurve (ac);
    decayCurve = clampCurve (dc);
    releaseCurve = clampCurve (rc);
    recalcSegment();
}

void ADSREnvelope::noteOff() noexcept
{
    if (stage != Stage::Idle && stage != Stage::Done)
        enterStage (Stage::Release);
}

void ADSREnvelope::enterStage (Stage s) noexcept
{
    stage = s;
    position = 0.0f;
    startLevel = output;
    recalcSegment();
}

void ADSREnvelope::recalcSegment() noexcept
{
    float k = 0.0f;
    float time = 0.0f;
    switch (stage)
    {
        case Stage::Attack: k = 10.0f * attackCurve; time = attack; break;
        case Stage::Decay: k = -10.0f * decayCurve; time = decay; break;
        case Stage::Release: k = -10.0f * releaseCurve; time = release; break;
        case Stage::Idle:
        case Stage::Sustain:
        case Stage::Done:
        default: return;
    }

    increment = static_cast<float> (1.0 / (sampleRate * time));
    linear = std::abs (k) < 0.05f;
    if (! linear)
    {
        curveNorm = 1.0f - std::exp (-k);
        curveState = std::exp (-k * position);
        curveStep = std::exp (-k * increment);
    }
}

int ADSREnvelope::processRun (float* out, int n) noexcept
{
    int i = 0;
    while (i < n)
    {
        float target = 0.0f;
        switch (stage)
        {
            case Stage::Sustain:
                std::fill (out + i, out + n, output = sustain);
                return n;
            case Stage::Idle:
                std::fill (out + i, out + n, output = 0.0f);
                return n;
            case Stage::Done:
                out[i] = output = 0.0f;
                return i + 1;
            case Stage::Attack: target = 1.0f; break;
            case Stage::Decay: target = sustain; break;
            case Stage::Release: target = 0.0f; break;
            default:
                out[i++] = process();
                continue;
        }
        // advanceSegment on locals, for the steps that stay inside the
        // segment; the step that leaves it (or meets a NaN) goes through
        // process(), which changes the stage.
        float pos = position, level = output, state = curveState;
        const float from = startLevel, span = target - from, step = increment;
        if (linear)
        {
            for (float next; i < n && (next = pos + step) < 1.0f; ++i)
            {
                pos = next;
                out[i] = level = from + pos * span;
            }
        }
        else
        {
            const float factor = curveStep, norm = curveNorm;
            for (float next; i < n && (next = pos + step) < 1.0f; ++i)
            {
                pos = next;
                state *= factor;
                out[i] = level = from + ((1.0f - state) / norm) * span;
            }
        }
        position = pos;
        output = level;
        curveState = state;
        if (i == n)
            return n;
        out[i++] = process();
        if (stage == Stage::Done)
            return i;
    }
    return n;
}

//==============================================================================
void LFO::setSampleRate (double newRate) noexcept
{
    settle();
    if (newRate > 0.0 && std::isfinite (newRate))
        sampleRate = newRate;
    refreshIncrement();
}

void LFO::setCustomShape (const float* x, const float* y, int n) noexcept
{
    if (x == nullptr || y == nullptr || n < 1)
    {
        std::fill (std::begin (table), std::end (table), 0.0f);
        return;
    }
    for (int k = 0; k < TABLE_SIZE; ++k)
    {
        const float t = static_cast<float> (k) / 127.0f;
        float v = 0.0f;
        if (t <= x[0])
            v = y[0];
        else if (t >= x[n - 1])
            v = y[n - 1];
        else
        {
            v = y[n - 1];
            for (int l = 0; l <= n - 2; ++l)
            {
                if (t <= x[l + 1])
                {
                    const float span = x[l + 1] - x[l];
                    v = span <= 1e-6f ? y[l + 1] : y[l] + (y[l + 1] - y[l]) * (t - x[l]) / span;
                    break;
                }
            }
        }
        table[k] = v == v ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
    }
}

float LFO::evalCustom (double phi) const noexcept
{
    if (phi < 0.0)
        return table[0];
    if (phi > 1.0)
        return table[TABLE_SIZE - 1];
    const double x = 127.0 * phi;
    const int i = static_cast<int> (x);
    const float f = static_cast<float> (x - i);
    return (1.0f - f) * table[i] + f * table[std::min (i + 1, TABLE_SIZE - 1)];
}

void LFO::settle() noexcept
{
    if (pendingSteps > 0)
        walkPhase (phase, lastPhase, pendingIncrement, pendingSteps);
    pendingSteps = 0;
}

double LFO::getPhase() const noexcept
{
    double p = phase, l = lastPhase;
    if (pendingSteps > 0)
        walkPhase (p, l, pendingIncrement, pendingSteps);
    return p;
}

void LFO::noteOn() noexcept
{
    settle();
    if (keyTrig)
    {
        phase = 0.0;
        hasHeld = false;
    }
}

void LFO::restart() noexcept
{
    pendingSteps = 0;
    phase = lastPhase = 0.0;
    rngState = 12345u;
    heldValue = 0.0f;
    hasHeld = false;
}

void LFO::refreshIncrement() noexcept
{
    const float frequency = bpmSync ? tempo / (60.0f * syncDiv) : rate;
    sampleIncrement = static_cast<double> (frequency) / sampleRate;
}

void LFO::drawHeld() noexcept
{
    rngState = rngState * 1664525u + 1013904223u;
    heldValue = lcgToUnit (rngState);
    hasHeld = true;
}

float LFO::valueAt (double phi) noexcept
{
    switch (shape)
    {
        case LFOShape::Sine: return static_cast<float> (std::sin (twoPi * phi));
        case LFOShape::Triangle:
            if (phi < 0.25)
                return static_cast<float> (4.0 * phi);
            if (phi < 0.75)
                return static_cast<float> (2.0 - 4.0 * phi);
            return static_cast<float> (4.0 * phi - 4.0);
        case LFOShape::Saw: return static_cast<float> (1.0 - 2.0 * phi);
        case LFOShape::Square: return phi < 0.5 ? 1.0f : -1.0f;
        case LFOShape::SampleHold:
            if (! hasHeld || phi < lastPhase)
                drawHeld();
            return heldValue;
        case LFOShape::Custom: return evalCustom (phi);
        default: return 0.0f;
    }
}

float LFO::process() noexcept
{
    settle();
    return processBy (currentIncrement());
}

float LFO::processBy (double increment) noexcept
{
    const float value = valueAt (phase);
    lastPhase = phase;
    phase = wrapPhase (phase + increment);
    return value;
}

float LFO::processSteps (int n) noexcept
{
    settle();
    if (n <= 1)
        return process();
    // Only the last value is wanted; earlier steps just move the phase (and
    // let sample-and-hold draw on each wrap, as single steps would).
    const double increment = currentIncrement();
    if (shape == LFOShape::SampleHold)
    {
        for (int i = 0; i < n - 1; ++i)
        {
            if (! hasHeld || phase < lastPhase)
                drawHeld();
            lastPhase = phase;
            phase = wrapPhase (phase + increment);
        }
        return processBy (increment);
    }
    // No draws: only the phase moves.
    walkPhase (phase, lastPhase, increment, n - 1);
    return processBy (increment);
}

void LFO::skipSteps (int n) noexcept
{
    // Every shape but sample-and-hold reads its value without side effects,
    // so leaving the last one out changes no state.
    if (shape == LFOShape::SampleHold)
    {
        processSteps (n);
        return;
    }
    // As processSteps, a count below 1 takes one step. The walk jumps
    // through the steps at a rate below a quarter cycle, so they wait for
    // the next read (a bounded number of them); other rates step one by one.
    const double increment = currentIncrement();
    const int steps = std::max (n, 1);
    if (pendingSteps > 0 && (increment != pendingIncrement || pendingSteps > maxPendingSteps - steps))
        settle();
    if (increment > 0.0 && increment < 0.25 && steps <= maxPendingSteps)
    {
        pendingIncrement = increment;
        pendingSteps += steps;
        return;
    }
    walkPhase (phase, lastPhase, increment, steps);
}

float LFO::advanceBy (int n) noexcept
{
    settle();
    const double old = phase;
    phase += n * currentIncrement();
    if (shape == LFOShape::SampleHold && (! hasHeld || std::floor (phase) > std::floor (old)))
        drawHeld();
    if (phase >= 1.0)
        phase -= std::floor (phase);
    lastPhase = phase;
    return shape == LFOShape::SampleHold ? heldValue : valueAt (phase);
}

//==============================================================================
void VoiceModState::init (double sampleRate) noexcept
{
    for (auto& e : envelopes)
        e.setSampleRate (sampleRate);
    for (auto& l : lfos)
        l.setSampleRate (sampleRate);
}

void VoiceModState::noteOn (int key, int vel, std::uint32_t seed) noexcept
{
    random = lcgToUnit (seed * 1664525u + 1013904223u);
    velocity = static_cast<float> (vel) / 127.0f;
    note = static_cast<float> (key - 60) / 60.0f;
    for (auto& e : envelopes)
        e.noteOn();
    for (auto& l : lfos)
        l.noteOn();
    outputs.clear();
}

void VoiceModState::noteOff() noexcept
{
    for (auto& e : envelopes)
        e.noteOff();
}

float VoiceModState::getSourceValue (ModSource source) const noexcept
{
    switch (source)
    {
        case ModSource::Env1: return envelopes[0].getLevel();
        case ModSource::Env2: return envelopes[1].getLevel();
        case ModSource::Env3: return envelopes[2].getLevel();
        case ModSource::Env4: return envelopes[3].getLevel();
        case ModSource::LFO1: return lfoValues[0];
        case ModSource::LFO2: return lfoValues[1];
        case ModSource::LFO3: return lfoValues[2];
        case ModSource::LFO4: return lfoValues[3];
        case ModSource::Velocity: return velocity;
        case ModSource::Note: return note;
        case ModSource::ModWheel: return modWheel;
        case ModSource::Aftertouch: return aftertouch;
        case ModSource::Random: return random;
        case ModSource::None:
        default: return 0.0f;
    }
}

//==============================================================================
ActiveSlots ModMatrix::findActive() const noexcept
{
    static_assert (NUM_SLOTS <= 16);
    ActiveSlots active;
    for (int i = 0; i < NUM_SLOTS; ++i)
    {
        const ModSlot& slot = slots[i];
        const int d = static_cast<int> (slot.destination);
        if (! slot.isActive() || d < 1 || d > ModOutputs::NUM_DESTINATIONS)
            continue;
        active.index[active.count++] = static_cast<std::uint8_t> (i);
        const int source = static_cast<int> (slot.source);
        if (source >= 0 && source < 32)
            active.read |= 1u << source;
    }
    return active;
}

void ModMatrix::evaluate (VoiceModState& state, const GlobalLfoValues& globals) const noexcept
{
    evaluate (state, globals, findActive());
}

void ModMatrix::evaluate (VoiceModState& state, const GlobalLfoValues& globals, const ActiveSlots& active) const noexcept
{
    for (int e = 1; e < 4; ++e)
        state.envelopes[e].processSteps (CONTROL_STEP);

    // A voice LFO no active slot reads only moves on.
    for (int j = 0; j < 4; ++j)
    {
        if (globals.global[j])
            state.lfoValues[j] = globals.values[j];
        else if ((active.read >> (static_cast<int> (ModSource::LFO1) + j) & 1u) != 0)
            state.lfoValues[j] = state.lfos[j].processSteps (CONTROL_STEP);
        else
            state.lfos[j].skipSteps (CONTROL_STEP);
    }

    state.outputs.clear();
    for (int k = 0; k < active.count; ++k)
    {
        const ModSlot& slot = slots[active.index[k]];
        const int d = static_cast<int> (slot.destination);
        float v = state.getSourceValue (slot.source) * slot.amount;
        if (d == 1 || d == 2)
            v *= 24.0f;
        else if (d == 7 || d == 9)
            v *= 8000.0f;
        else if (d >= 14)
            v *= 10.0f;
        state.outputs.accumulate (slot.destination, v);
    }
}

void ModMatrix::clearFrom (int count) noexcept
{
    for (int i = std::max (0, count); i < NUM_SLOTS; ++i)
        slots[i] = ModSlot {};
}

void configureLfo (LFO& lfo, const LFOParams& p) noexcept
{
    lfo.setRate (std::max (0.01f, p.rate));
    lfo.setShape (p.shape);
    lfo.setBPMSync (p.bpmSync);
    lfo.setSyncDivision (std::max (0.0625f, p.syncDiv));
    lfo.setKeyTriggered (p.keyTrig);
    if (p.shape == LFOShape::Custom)
        lfo.setCustomShape (p.pointX, p.pointY, std::clamp (p.numPoints, 0, LFOParams::MAX_POINTS));
}

void configureVoiceModulation (VoiceModState& state, const ModulationParams& params, double sampleRate) noexcept
{
    state.init (sampleRate);
    for (int i = 0; i < 4; ++i)
    {
        const auto& e = params.envelopes[i];
        state.envelopes[i].configure (e.attack, e.decay, e.sustain, e.release);
        state.envelopes[i].setCurves (e.attackCurve, e.decayCurve, e.releaseCurve);
        configureLfo (state.lfos[i], params.lfos[i]);
    }
}
} // namespace VA
