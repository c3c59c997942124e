#pragma once

// Oscillator section of one virtual-analog voice: two unison stacks of up to
// 16 oscillators (band-limited saw/square/pulse, leaky-integrated triangle, sine,
// or a wavetable at a mip level chosen by pitch), a sub oscillator one or two
// octaves down and white or pink noise, mixed to one stereo sample per call.
//
// Threads: one thread at a time per section (the voice manager serialises
// parameter changes with rendering). process() runs per sample on the audio
// thread and never allocates; setters are cheap and allocation-free too.
// Lifecycle: setSampleRate and setWavetableBank when the owner is prepared,
// then per note setParams, setFrequency, reset; setFrequency again whenever the
// pitch moves; after the bank is rebuilt, rebindWavetables.

#include "synth/va/Wavetable.h"

#include <cmath>
#include <cstdint>

namespace VA
{
enum class Waveform : std::int32_t
{
    Saw = 0,
    Square = 1,
    Pulse = 2,
    Triangle = 3,
    Sine = 4,
    Wavetable = 5
};

// Oscillator settings; field names are the keys of the saved state.
struct OscParams
{
    Waveform waveform1 = Waveform::Saw;
    Waveform waveform2 = Waveform::Saw;
    double pulseWidth1 = 0.5;
    double pulseWidth2 = 0.5;
    std::int32_t unisonVoices = 1;
    double unisonDetune = 0.5;
    double stereoSpread = 0.5;
    std::int32_t coarseTune1 = 0;
    std::int32_t coarseTune2 = 0;
    double fineTune1 = 0.0;
    double fineTune2 = 0.0;
    double oscMix = 0.0;
    std::int32_t subOscMode = 0; // 0 off, 1/2 square/sine -1 oct, 3/4 square/sine -2 oct
    double subOscLevel = 0.5;
    std::int32_t noiseType = 0; // 0 off, 1 white, other pink
    double noiseLevel = 0.3;
    std::int32_t wavetableIndex1 = 0;
    std::int32_t wavetableIndex2 = 0;
};

// Oscillator phases are fixed point: the cycle is 2^64 steps, so a phase
// wraps by itself and moving on is one exact integer add a sample.
using Phase = std::uint64_t;

// The phase at x cycles (its fraction, to 2^-52 of a cycle).
inline Phase phaseOf (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    const double f = std::ldexp (x - std::floor (x), 52);
    return f < 4503599627370496.0 ? static_cast<Phase> (f) << 12 : 0;
}

// A phase as cycles, 0 <= x < 1 (exact).
inline double cyclesOf (Phase p) noexcept { return std::ldexp (static_cast<double> (p >> 12), -52); }

// Where a band-limited oscillator reads its mip levels. The position is
// log2 of table samples per output sample (2048 x increment); at a position
// in (L - 1, L] level L keeps every harmonic below half the rate, and over
// the top quarter of that span the reading fades into level L + 1, so a
// moving pitch never switches the harmonics in a step. Pitch changes glide
// the position over a few samples; rising ones at once to within 1/16 of an
// octave, as harmonics above half the rate would fold back.
class MipReader
{
public:
    static constexpr int GLIDE_SAMPLES = 32;
    // Samples one plan covers at most.
    static constexpr int PLAN_SAMPLES = 32;

    // The levels of a run of samples: when `steady`, every sample reads
    // level `low` (and `weight` of the next); otherwise each its own.
    struct Plan
    {
        int count = 0;
        bool steady = true;
        int low = 0;
        double weight = 0.0;
        int lows[PLAN_SAMPLES];
        double weights[PLAN_SAMPLES];
    };

    // A new increment; `snap` moves there at once (a trigger).
    void setIncrement (double increment, bool snap) noexcept;
    void snap() noexcept;

    // The levels of the next n samples (1 .. PLAN_SAMPLES); the reader
    // moves n samples on.
    void plan (Plan& p, int n) noexcept
    {
        p.count = n;
        p.low = low;
        p.weight = weight;
        p.steady = glideLeft == 0;
        if (p.steady)
            return;
        for (int i = 0; i < n; ++i)
        {
            p.lows[i] = low;
            p.weights[i] = weight;
            advance();
        }
    }

    // Audio thread: the first n samples of a plan (n <= p.count) at phases
    // t; silent for levels never built. Each sample reads its lower level,
    // blending in the next over the top quarter of the octave; interpolated
    // in floats, several samples at once, or `precise`ly in doubles.
    static void read (const ReadLevels& levels, const Plan& p, const Phase* t, double* out, int n, bool precise = false) noexcept;

    // One sample on: the position's glide.
    void advance() noexcept
    {
        if (glideLeft > 0)
        {
            --glideLeft;
            position = glideLeft == 0 ? target : position + step;
            updateBlend();
        }
    }

    int getLowLevel() const noexcept { return low; }
    double getWeight() const noexcept { return weight; }

private:
    void updateBlend() noexcept;

    double position = -100.0; // log2 of table samples per output sample
    double target = -100.0;
    double step = 0.0;
    int glideLeft = 0;
    int low = 0;
    double weight = 0.0; // share of level low + 1
};

// Reads one table at the mip levels whose harmonics stay below half the
// rate. A table change while sounding crossfades from the old table over
// SWITCH_SAMPLES (raised cosine), so switching frames adds no step.
class WavetableOscillator
{
public:
    static constexpr int SWITCH_SAMPLES = 2048;

    void setSampleRate (double rate) noexcept;
    void setFrequency (double hz) noexcept;
    // Takes the table at once.
    void setTable (const Wavetable* t) noexcept
    {
        table = t;
        previous = nullptr;
        switchLeft = 0;
    }
    // Takes the table, crossfading from the one playing.
    void switchTable (const Wavetable* t) noexcept;
    void setPhase (double p) noexcept
    {
        phase = phaseOf (p);
        previous = nullptr;
        switchLeft = 0;
        mip.snap();
    }
    const Wavetable* getTable() const noexcept { return table; }
    double getPhase() const noexcept { return cyclesOf (phase); }
    // Mip level before limiting to the table's level count.
    int getLevel() const noexcept { return level; }

    // Audio thread: the next sample; silent without a built table.
    double process() noexcept
    {
        double out = 0.0;
        processBlock (&out, 1);
        return out;
    }
    // Audio thread: the next n samples, as n process() calls give them.
    void processBlock (double* out, int n) noexcept;

private:
    void updateLevel() noexcept;

    const Wavetable* table = nullptr;
    const Wavetable* previous = nullptr; // faded out while switchLeft > 0
    int switchLeft = 0;
    double sampleRate = 44100.0;
    double frequency = 440.0;
    Phase phase = 0;
    Phase step = phaseOf (440.0 / 44100.0);
    double phaseIncrement = 440.0 / 44100.0;
    int level = 0;
    MipReader mip;
};

class Oscillator
{
public:
    void setSampleRate (double rate) noexcept;
    // Negative or NaN frequencies are treated as 0.
    void setFrequency (double hz) noexcept;
    void setPulseWidth (double width) noexcept { pulseWidth = width; }
    void setWaveform (Waveform w) noexcept { waveform = w; }
    void setWavetable (const Wavetable* t) noexcept { wavetable.setTable (t); }
    void switchWavetable (const Wavetable* t) noexcept { wavetable.switchTable (t); }
    void resetToPhase (double p) noexcept
    {
        phase = phaseOf (p);
        wavetable.setPhase (p);
        triangleState = 0.0;
        mip.snap();
    }
    void reset() noexcept { resetToPhase (0.0); }

    double getFrequency() const noexcept { return frequency; }
    double getPhase() const noexcept { return cyclesOf (phase); }
    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    double getLeak() const noexcept { return leak; }
    Waveform getWaveform() const noexcept { return waveform; }
    const WavetableOscillator& getWavetableReader() const noexcept { return wavetable; }

    // Audio thread: the next sample (waveforms outside 0..5 give 0).
    double process() noexcept;
    // Audio thread: the next n samples, as n process() calls give them.
    void processBlock (double* out, int n) noexcept;

    // The band-limited rising saw 2t - 1 (at Nyquist-safe mip levels) that
    // the saw, square, pulse and triangle are made of; read with four
    // points, its levels twice as long as a table's.
    static const ReadLevels& sawLevels();

private:
    double sampleRate = 44100.0;
    double frequency = 440.0;
    Phase phase = 0;
    Phase step = phaseOf (440.0 / 44100.0);
    double phaseIncrement = 440.0 / 44100.0;
    double pulseWidth = 0.5;
    double triangleState = 0.0;
    double leak = 0.99928764;
    Waveform waveform = Waveform::Saw;
    WavetableOscillator wavetable;
    const ReadLevels* saw = &sawLevels();
    MipReader mip;
};

class UnisonStack
{
public:
    static constexpr int MAX_UNISON_VOICES = 16;

    void setSampleRate (double rate) noexcept;
    void setVoiceCount (int count) noexcept;
    void setDetune (double amount) noexcept;
    void setStereoSpread (double amount) noexcept;
    void setWaveform (Waveform w) noexcept;
    void setWavetable (const Wavetable* t) noexcept;
    void switchWavetable (const Wavetable* t) noexcept;
    void setPulseWidth (double width) noexcept;
    void setFrequency (double hz) noexcept;
    void updateVoiceFrequencies() noexcept;
    // Draws new start phases for all 16 oscillators from the stack's seed.
    void reset() noexcept;
    // The seed back to its first value: the next resets draw the phases a new stack draws.
    void restartSeed() noexcept { phaseSeed = firstPhaseSeed; }
    // Audio thread: the sounding voices, 1/sqrt(n) each, placed across the stereo field.
    void process (double& left, double& right) noexcept;
    // Audio thread: the next n stereo samples, as n process() calls give them.
    void processBlock (double* left, double* right, int n) noexcept;

    int getVoiceCount() const noexcept { return voiceCount; }
    const Oscillator& getOscillator (int index) const noexcept { return oscillators[index & (MAX_UNISON_VOICES - 1)]; }
    Waveform getWaveform() const noexcept { return waveform; }

    // Detune position of voice k of n: sign(x) |x|^1.5 for x = 2k/(n-1) - 1.
    static double detuneAmount (int k, int n) noexcept;
    // Pan position of voice k of n for a spread, -1 left .. +1 right.
    static double panPosition (int k, int n, double spread) noexcept;

private:
    void updateRatios() noexcept;
    void updatePans() noexcept;

    double sampleRate = 44100.0;
    double baseFrequency = 440.0;
    double detune = 0.5;
    double detuneRangeCents = 50.0;
    double stereoSpread = 0.5;
    int voiceCount = 1;
    static constexpr std::uint32_t firstPhaseSeed = 0x9E3779B9u;
    std::uint32_t phaseSeed = firstPhaseSeed;
    Waveform waveform = Waveform::Saw;
    Oscillator oscillators[MAX_UNISON_VOICES];

    // Derived from voiceCount, detune and spread; recomputed when they change.
    double ratios[MAX_UNISON_VOICES] {};
    double panLeft[MAX_UNISON_VOICES] {};
    double panRight[MAX_UNISON_VOICES] {};
    double voiceGain = 1.0;

    friend class OscillatorSection;
};

class SubOscillator
{
public:
    enum class Mode : std::int32_t
    {
        Off = 0,
        SquareOneOctave = 1,
        SineOneOctave = 2,
        SquareTwoOctaves = 3,
        SineTwoOctaves = 4
    };

    void setSampleRate (double rate) noexcept { osc.setSampleRate (rate); }
    void setMode (Mode m) noexcept { mode = m; }
    void setLevel (double l) noexcept { level = l; }
    void setFrequency (double hz) noexcept;
    void updateOscFreq() noexcept;
    void reset() noexcept { osc.reset(); }
    // Modes other than 1..4 are silent.
    bool isOn() const noexcept { return mode >= Mode::SquareOneOctave && mode <= Mode::SineTwoOctaves; }
    double process() noexcept { return level * osc.process(); }
    // Audio thread: the next n samples, as n process() calls give them.
    void processBlock (double* out, int n) noexcept
    {
        osc.processBlock (out, n);
        for (int i = 0; i < n; ++i)
            out[i] = level * out[i];
    }
    const Oscillator& getOscillator() const noexcept { return osc; }

private:
    Oscillator osc;
    Mode mode = Mode::Off;
    double baseFrequency = 440.0;
    double level = 0.5;
};

class NoiseGenerator
{
public:
    enum class Type : std::int32_t
    {
        Off = 0,
        White = 1,
        Pink = 2 // any value other than 0 and 1
    };

    void setType (Type t) noexcept { type = t; }
    void setLevel (double l) noexcept { level = l; }
    void reset() noexcept;
    bool isOn() const noexcept { return type != Type::Off; }
    double process() noexcept;

private:
    Type type = Type::Off;
    double level = 0.3;
    std::uint32_t seed = 12345u;
    double pinkState[7] {};
};

class OscillatorSection
{
public:
    void setSampleRate (double rate) noexcept;
    void setWavetableBank (const WavetableBank* b) noexcept { bank = b; }
    void setParams (const OscParams& p) noexcept;
    void setFrequency (double hz) noexcept;
    // Re-resolves the table pointers from the bank by the stored table
    // indices (null for stacks that do not play a wavetable). Call after the
    // bank was rebuilt, so no oscillator keeps a pointer into released tables.
    void rebindWavetables() noexcept;
    void reset() noexcept;
    // reset, then both stacks' seeds as a new section has them.
    void restart() noexcept;
    // Audio thread: the next stereo sample.
    void process (double& left, double& right) noexcept;
    // Audio thread: the next n stereo samples, as n process() calls give
    // them; each source runs over the block in turn, so no per-sample
    // dispatch on waveform or source.
    void processBlock (double* left, double* right, int n) noexcept;
    // Audio thread: processBlock, then each sample split into mid (l + r) / 2
    // and side (l - r) / 2; one pass when a single oscillator sounds alone.
    void processMidSide (double* mid, double* side, int n) noexcept;
    // Audio thread: processMidSide on each section over its own run, all
    // runs n long. Distinct sections.
    static void processMidSideGroup (OscillatorSection* const* sections, double* const* mids, double* const* sides,
                                     int count, int n) noexcept;

    double getFrequency() const noexcept { return frequency; }
    const OscParams& getParams() const noexcept { return params; }
    const UnisonStack& getStack (int index) const noexcept { return index == 0 ? stack1 : stack2; }
    const SubOscillator& getSub() const noexcept { return sub; }

private:
    // One oscillator sounds, nothing mixed in: the one-pass form applies.
    bool playsOneOscillator() const noexcept
    {
        return stack1.voiceCount == 1 && ! (params.oscMix > 0.001) && ! sub.isOn() && ! noise.isOn();
    }

    double sampleRate = 44100.0;
    double frequency = 440.0;
    OscParams params;
    const WavetableBank* bank = nullptr;
    UnisonStack stack1;
    UnisonStack stack2;
    SubOscillator sub;
    NoiseGenerator noise;
};
} // namespace VA
