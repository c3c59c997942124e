#pragma once

// Resonant filters of the virtual-analog synthesizer, also used as the FM
// engine's post filter.
//
// Three models share the `VA::Filter` interface: a state-variable filter
// (`SvfFilter`, LP/HP/BP/notch), a four-pole ladder (`LadderFilter`, always
// low-pass, 2x oversampled above resonance 0.7) and a Sallen-Key filter
// (`SallenKeyFilter`, like the SVF but with asymmetric state saturation).
// All run in double precision, one sample per call, with trapezoidal
// zero-delay-feedback integrators whose states pass through a saturation
// that is exactly linear up to 0.9 and bends smoothly toward +-1 beyond it:
// no state ever leaves -1..1, whatever the input or settings, while signals
// at ordinary levels pass without distortion (a saturator acting on every
// sample at the base rate would fold its harmonics back as aliasing). The
// states are kept in units of their headroom at the cutoff, sqrt(1 + g^2)
// (a trapezoidal state swings up to that many times the signal just below
// the cutoff: almost 4 at 20 kHz and 48 kHz): the input is divided by it
// after the drive and the output multiplied back, so a full-level signal
// stays in the linear range at any cutoff.
//
// `FilterSection` holds two slots with one object of every model each and runs
// the models that a `FilterParams` record selects, alone, in series or in
// parallel. Typical use (e.g. a post filter):
//
//     VA::FilterSection section;
//     section.setSampleRate (48000.0);          // before rendering, and on rate changes
//     VA::FilterParams p;  p.cutoff1 = 800.0;  p.resonance1 = 0.4;
//     section.setParams (p);                    // selects models, sets cutoff/resonance/mode/drive
//     section.processBlock (buffer, numSamples);// or section.process (x) per sample
//
// Threads: no locking. Each object is driven by one thread at a time; setters
// compute coefficients (one tan per call) and may run on the audio thread.
// `process` never allocates. Lifecycle: usable right after construction;
// settings and states are independent (`reset` clears states only, setters
// never clear states).

#include <cstdint>

namespace VA
{
enum class FilterMode : std::int32_t
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Notch = 3 // low-pass plus high-pass
};

// Rational soft clip: close to tanh for small v, exactly +-1 beyond +-3.
// NaN maps to -1 so that a bad sample can never poison a filter state.
inline double softSaturate (double v) noexcept
{
    if (v > 3.0)
        return 1.0;
    if (v >= -3.0)
        return v * (27.0 + v * v) / (27.0 + 9.0 * v * v);
    return -1.0;
}

// Identity for |v| <= knee; beyond it the value bends toward ceiling with
// unit slope at the knee (continuous value and slope). NaN maps to -ceiling.
inline double kneeSaturate (double v, double knee, double ceiling) noexcept
{
    if (v >= -knee && v <= knee)
        return v;
    const double range = ceiling - knee;
    if (v > knee)
    {
        const double w = (v - knee) / range;
        return knee + range * w / (1.0 + w);
    }
    if (v < -knee)
    {
        const double w = (-knee - v) / range;
        return -knee - range * w / (1.0 + w);
    }
    return -ceiling;
}

// The state saturation of every model: linear up to 0.9, never beyond +-1.
inline double stateSaturate (double v) noexcept { return kneeSaturate (v, 0.9, 1.0); }
// The Sallen-Key model's: positive states bend from 0.85 and stop at 0.9.
double asymmetricSaturate (double v) noexcept;

inline double flushTiny (double v) noexcept
{
    return (v > -1e-20 && v < 1e-20) ? 0.0 : v;
}

class Filter
{
public:
    virtual ~Filter() = default;

    // Stores the rate and recomputes coefficients; states are untouched.
    // Non-positive or non-finite rates are ignored.
    virtual void setSampleRate (double sampleRate) noexcept = 0;
    // Cutoff is kept within 20..20000 Hz; the coefficients additionally keep
    // it below 0.45 x the sample rate so that low rates stay stable.
    virtual void setCutoff (double hz) noexcept = 0;
    // Resonance 0..1.
    virtual void setResonance (double amount) noexcept = 0;
    virtual void setMode (FilterMode mode) noexcept = 0;
    // Input drive 0..1; at 0.001 or less the input is not shaped.
    virtual void setDrive (double amount) noexcept = 0;
    virtual void reset() noexcept = 0;
    virtual double process (double x) noexcept = 0;
    // 0 state-variable, 1 ladder, 2 Sallen-Key (the model numbers of FilterParams).
    virtual int getType() const noexcept = 0;

    static constexpr double minCutoff = 20.0;
    static constexpr double maxCutoff = 20000.0;
    // Highest cutoff the coefficients use, as a fraction of the sample rate.
    static constexpr double maxCutoffRatio = 0.45;
};

// Shared body of the two two-pole models; only the state saturation differs.
class TwoPoleFilterBase : public Filter
{
public:
    void setSampleRate (double sampleRate) noexcept override;
    void setCutoff (double hz) noexcept override;
    void setResonance (double amount) noexcept override;
    void setMode (FilterMode newMode) noexcept override { mode = newMode; }
    void setDrive (double amount) noexcept override;
    void reset() noexcept override { state1 = state2 = 0.0; }
    // Zeroes states too small to hear, before they decay into slow denormals.
    void flushDenormals() noexcept
    {
        state1 = flushTiny (state1);
        state2 = flushTiny (state2);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    double getCutoff() const noexcept { return cutoff; }
    double getResonance() const noexcept { return resonance; }
    double getDrive() const noexcept { return drive; }
    FilterMode getMode() const noexcept { return mode; }
    double getG() const noexcept { return g; }
    double getDamping() const noexcept { return damping; }
    // The states, in units of the headroom (getHeadroom() signal units).
    double getState1() const noexcept { return state1; }
    double getState2() const noexcept { return state2; }
    double getHeadroom() const noexcept { return headroom; }

protected:
    explicit TwoPoleFilterBase (double qPerResonance) noexcept : qScale (qPerResonance) {}
    void updateCoefficients() noexcept;
    void rescaleStates (double newHeadroom) noexcept;

    // One step; Saturate maps a new state value to its stored value.
    template <typename Saturate>
    double step (double x, Saturate saturate) noexcept
    {
        if (drive > 0.001)
            x = softSaturate (driveGain * x) / driveGain;
        x *= headroomInverse;

        const double hp = (x - (2.0 * damping + g) * state1 - state2) * denominatorInverse;
        const double bp = g * hp + state1;
        const double lp = g * bp + state2;
        state1 = saturate (g * hp + bp);
        state2 = saturate (g * bp + lp);

        switch (mode)
        {
            case FilterMode::HighPass: return hp * headroom;
            case FilterMode::BandPass: return bp * headroom;
            case FilterMode::Notch: return (lp + hp) * headroom;
            case FilterMode::LowPass:
            default: return lp * headroom;
        }
    }

    // step over a run in place, the states in registers throughout.
    template <typename Saturate>
    void stepBlock (double* samples, int numSamples, Saturate saturate) noexcept;
    // stepBlock on count filters side by side, one run each of the same
    // length: each filter's arithmetic is its own stepBlock's, the filters'
    // chains interleave so they overlap in time.
    template <typename Saturate>
    static void stepGroup (TwoPoleFilterBase* const* filters, double* const* samples, int count, int numSamples,
                           Saturate saturate) noexcept;

    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    double resonance = 0.0;
    double drive = 0.0;
    FilterMode mode = FilterMode::LowPass;
    double g = 0.0;
    double damping = 1.0;
    double state1 = 0.0;
    double state2 = 0.0;
    double headroom = 1.0;        // sqrt (1 + g^2)
    double headroomInverse = 1.0;

private:
    double qScale;
    double denominatorInverse = 1.0; // 1 / (1 + 2 d g + g^2)
    double driveGain = 1.0;          // 1 + 4 drive
};

// State-variable filter: Q = 0.5 + 24.5 x resonance.
class SvfFilter final : public TwoPoleFilterBase
{
public:
    SvfFilter() noexcept : TwoPoleFilterBase (24.5) {}
    double process (double x) noexcept override;
    // In place; the same as process on each sample in turn.
    void processBlock (double* samples, int numSamples) noexcept;
    // processBlock on each filter over its own run, all runs numSamples long.
    static void processGroup (SvfFilter* const* filters, double* const* samples, int count, int numSamples) noexcept;
    int getType() const noexcept override { return 0; }
};

// Sallen-Key flavour: Q = 0.5 + 30 x resonance; positive states bend
// earlier (from 0.85) and stop lower (0.9) than negative ones.
class SallenKeyFilter final : public TwoPoleFilterBase
{
public:
    SallenKeyFilter() noexcept : TwoPoleFilterBase (30.0) {}
    double process (double x) noexcept override;
    // In place; the same as process on each sample in turn.
    void processBlock (double* samples, int numSamples) noexcept;
    // processBlock on each filter over its own run, all runs numSamples long.
    static void processGroup (SallenKeyFilter* const* filters, double* const* samples, int count, int numSamples) noexcept;
    int getType() const noexcept override { return 2; }
};

// Four cascaded one-pole stages with saturated global feedback (gain
// 4 x resonance, one sample of delay). Above resonance 0.7 it runs two steps
// per sample at twice the rate. Always low-pass; setMode is ignored.
class LadderFilter final : public Filter
{
public:
    void setSampleRate (double sampleRate) noexcept override;
    void setCutoff (double hz) noexcept override;
    void setResonance (double amount) noexcept override;
    void setMode (FilterMode) noexcept override {}
    void setDrive (double amount) noexcept override;
    void reset() noexcept override;
    double process (double x) noexcept override;
    int getType() const noexcept override { return 1; }
    void flushDenormals() noexcept
    {
        for (double& s : stages)
            s = flushTiny (s);
        lastOutput = flushTiny (lastOutput);
        previousInput = flushTiny (previousInput);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    double getCutoff() const noexcept { return cutoff; }
    double getResonance() const noexcept { return resonance; }
    double getDrive() const noexcept { return drive; }
    double getG() const noexcept { return g; }
    double getFeedbackGain() const noexcept { return feedbackGain; }
    bool isOversampling() const noexcept { return oversampling; }
    double getStage (int index) const noexcept { return stages[index & 3]; }
    double getLastOutput() const noexcept { return lastOutput; }

private:
    void updateCoefficients() noexcept;
    double step (double u) noexcept;

    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    double resonance = 0.0;
    double drive = 0.0;
    double g = 0.0;
    double feedbackGain = 0.0;
    double stages[4] {};
    double lastOutput = 0.0;
    bool oversampling = false;
    double previousInput = 0.0;
    double stageGainInverse = 1.0; // 1 / (1 + g)
    double headroom = 1.0;         // sqrt (1 + g^2), as the two-pole models'
    double headroomInverse = 1.0;
    double driveGain = 1.0;
};

// Settings of a filter section; field names are the keys of the saved state.
struct FilterParams
{
    std::int32_t filterType1 = 0; // 0 state-variable, 1 ladder, 2 Sallen-Key
    FilterMode filterMode1 = FilterMode::LowPass;
    double cutoff1 = 1000.0;
    double resonance1 = 0.0;
    double drive1 = 0.0;
    std::int32_t filterType2 = 0;
    FilterMode filterMode2 = FilterMode::LowPass;
    double cutoff2 = 2000.0;
    double resonance2 = 0.0;
    double drive2 = 0.0;
    std::int32_t filterRouting = 0; // 0 Single, 1 Serial, 2 Parallel
    double keytrack1 = 0.0;
    double keytrack2 = 0.0;
    double velToCutoff1 = 0.0;
    double velToCutoff2 = 0.0;
};

enum class FilterRouting : std::int32_t
{
    Single = 0,
    Serial = 1,
    Parallel = 2
};

// Two filter slots. The active model of each slot is kept as a model number
// rather than a pointer, so sections can be copied freely and the per-sample
// path calls the concrete model without a virtual dispatch.
class FilterSection
{
public:
    // Any thread that owns the section. Passes the rate to all six objects.
    void setSampleRate (double sampleRate) noexcept;
    // Copies the record, selects the models (unknown types select the
    // state-variable object), stores the base cutoffs and applies cutoff,
    // resonance, mode and drive to both active filters. States are kept.
    void setParams (const FilterParams& params) noexcept;
    // Key tracking and velocity on the base cutoffs (for synth voices):
    // cutoff x (key ratio)^keytrack, then x (1 + velToCutoff x velocity/127).
    void applyModulation (int key, int velocity) noexcept;
    // Clears the states of all six objects; settings stay.
    void reset() noexcept;

    // Audio thread. One sample through the active filters by the routing;
    // passes the input unchanged until the first setParams.
    double process (double x) noexcept
    {
        if (active1 < 0)
            return x;
        switch (static_cast<FilterRouting> (params.filterRouting))
        {
            case FilterRouting::Serial:
                return runSlot (slot2, active2, runSlot (slot1, active1, x));
            case FilterRouting::Parallel:
                return 0.5 * (runSlot (slot1, active1, x) + (active2 >= 0 ? runSlot (slot2, active2, x) : 0.0));
            case FilterRouting::Single:
            default:
                return runSlot (slot1, active1, x);
        }
    }

    // Audio thread. In-place block version of process (flushes tiny states at the end).
    void processBlock (float* samples, int numSamples) noexcept;
    // Audio thread. In place, the same as process on each sample in turn;
    // each filter runs over the block once, and states are not flushed.
    void processBlock (double* samples, int numSamples) noexcept;
    // Audio thread. processBlock (double) on each section over its own run,
    // all runs numSamples long; sections with the same routing and models
    // run their filters side by side. Any count; the sections are distinct.
    static void processGroup (FilterSection* const* sections, double* const* samples, int count, int numSamples) noexcept;
    // Audio thread, once per block or so: zeroes inaudible states of the
    // active filters so a decaying tail never runs on denormal numbers.
    void flushDenormals() noexcept;

    // The active object of a slot (0 or 1); null before the first setParams.
    Filter* getActiveFilter (int slot) noexcept;
    const FilterParams& getParams() const noexcept { return params; }
    double getBaseCutoff (int slot) const noexcept { return slot == 0 ? baseCutoff1 : baseCutoff2; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Slot
    {
        SvfFilter svf;
        LadderFilter ladder;
        SallenKeyFilter sallenKey;

        Filter& byType (int type) noexcept
        {
            if (type == 1)
                return ladder;
            if (type == 2)
                return sallenKey;
            return svf;
        }
    };

    static double runSlot (Slot& slot, int type, double x) noexcept
    {
        switch (type)
        {
            case 0: return slot.svf.process (x);
            case 1: return slot.ladder.process (x);
            case 2: return slot.sallenKey.process (x);
            default: return x; // no filter in this slot
        }
    }

    static void runSlotBlock (Slot& slot, int type, double* samples, int numSamples) noexcept;
    // runSlotBlock on slot `which` (0 or 1) of each section, all of one model.
    static void runSlotGroup (FilterSection* const* sections, int which, int type, double* const* samples, int count,
                              int numSamples) noexcept;

    static int modelFor (std::int32_t filterType) noexcept { return (filterType == 1 || filterType == 2) ? filterType : 0; }

    double sampleRate = 44100.0;
    FilterParams params;
    double baseCutoff1 = 1000.0;
    double baseCutoff2 = 2000.0;
    Slot slot1;
    Slot slot2;
    int active1 = -1;
    int active2 = -1;
};
} // namespace VA
