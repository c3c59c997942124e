#pragma once

// Modulation of the virtual-analog synthesizer: the settings record, the
// envelope, the LFO, the 16-slot per-voice matrix and the per-voice state.
//
// Envelope 1 is the amplitude envelope and is advanced per sample by the voice
// manager; envelopes 2..4 and the voice LFOs run at control rate, one
// 32-sample step per ModMatrix::evaluate. LFOs marked global are shared by all
// voices and advanced once per block by the manager.
//
// Threads: everything here runs inside the voice manager's operations on the
// audio thread (or under the lock that serialises them with rendering). No
// locks, no atomics, no allocation.

#include <cstdint>

namespace VA
{
enum class LFOShape : std::int32_t
{
    Sine = 0,
    Triangle = 1,
    Saw = 2,
    Square = 3,
    SampleHold = 4,
    Custom = 5
};

struct EnvelopeParams
{
    float attack = 0.01f;
    float decay = 0.2f;
    float sustain = 0.5f;
    float release = 0.5f;
    float attackCurve = 0.0f;
    float decayCurve = -0.69f;
    float releaseCurve = -0.69f;
};

struct LFOParams
{
    static constexpr int MAX_POINTS = 16;

    float rate = 1.0f;
    LFOShape shape = LFOShape::Sine;
    bool bpmSync = false;
    float syncDiv = 1.0f;
    bool keyTrig = true;
    bool global = false;
    std::int32_t numPoints = 0;
    float pointX[MAX_POINTS] {};
    float pointY[MAX_POINTS] {};
};

namespace detail
{
inline LFOParams makeLfoParams (float rate, LFOShape shape, bool keyTrig, bool global) noexcept
{
    LFOParams p;
    p.rate = rate;
    p.shape = shape;
    p.keyTrig = keyTrig;
    p.global = global;
    return p;
}
} // namespace detail

// Settings record; field names are the keys of the saved state.
struct ModulationParams
{
    EnvelopeParams envelopes[4] {
        { 0.01f, 0.2f, 0.5f, 0.5f, 0.0f, -0.69f, -0.69f },
        { 0.01f, 0.3f, 0.0f, 0.3f, 0.0f, -0.69f, -0.69f },
        { 0.01f, 0.5f, 0.5f, 0.5f, 0.0f, -0.69f, -0.69f },
        { 0.01f, 0.5f, 0.5f, 0.5f, 0.0f, -0.69f, -0.69f },
    };
    LFOParams lfos[4] { detail::makeLfoParams (5.0f, LFOShape::Sine, true, false),
                        detail::makeLfoParams (1.0f, LFOShape::Triangle, true, false),
                        detail::makeLfoParams (0.5f, LFOShape::Sine, false, true),
                        detail::makeLfoParams (2.0f, LFOShape::Sine, false, true) };
    float filterEnvAmount = 0.5f;  // envelope 2 on filter 1, in units of 8000 Hz
    float filterEnvAmount2 = 0.5f; // the same on filter 2
};

enum class ModSource : std::int32_t
{
    None = 0,
    Env1 = 1,
    Env2 = 2,
    Env3 = 3,
    Env4 = 4,
    LFO1 = 5,
    LFO2 = 6,
    LFO3 = 7,
    LFO4 = 8,
    Velocity = 9,
    Note = 10,
    ModWheel = 11,
    Aftertouch = 12,
    Random = 13
};

enum class ModDest : std::int32_t
{
    None = 0,
    Osc1Pitch = 1,  // semitones x 24; transposes the whole voice
    Osc2Pitch = 2,
    OscMix = 3,
    PW1 = 4,
    PW2 = 5,
    UniDetune = 6,
    Filt1Cut = 7,   // Hz x 8000
    Filt1Res = 8,
    Filt2Cut = 9,   // Hz x 8000
    Filt2Res = 10,
    FiltEnv = 11,   // added to both filter-envelope amounts
    Amplitude = 12, // voice gain 1 + value, 0..2
    Pan = 13,       // -1 left .. +1 right
    LFO1Rate = 14,
    LFO2Rate = 15,
    LFO3Rate = 16,
    LFO4Rate = 17
};

const char* modSourceLabel (ModSource source) noexcept;
const char* modDestLabel (ModDest destination) noexcept;

class ADSREnvelope
{
public:
    enum class Stage : std::int32_t
    {
        Idle = 0,
        Attack = 1,
        Decay = 2,
        Sustain = 3,
        Release = 4,
        Done = 5
    };

    void setSampleRate (double rate) noexcept;
    // Times below 0.001 s become 0.001 s; sustain 0..1. The running stage is recomputed.
    void configure (float a, float d, float s, float r) noexcept;
    // Curves -1..1; 0 is linear.
    void setCurves (float attackCurve, float decayCurve, float releaseCurve) noexcept;
    // Starts the attack from the present level.
    void noteOn() noexcept { enterStage (Stage::Attack); }
    // Attack, decay or sustain go to release; idle and done stay.
    void noteOff() noexcept;

    // Audio thread, once per sample (amplitude) or per control sample.
    float process() noexcept
    {
        switch (stage)
        {
            case Stage::Attack:
                advanceSegment (1.0f);
                if (position >= 1.0f)
                {
                    output = 1.0f;
                    enterStage (Stage::Decay);
                }
                break;
            case Stage::Decay:
                advanceSegment (sustain);
                if (position >= 1.0f)
                {
                    stage = Stage::Sustain;
                    output = sustain;
                }
                break;
            case Stage::Sustain:
                output = sustain;
                break;
            case Stage::Release:
                advanceSegment (0.0f);
                if (position >= 1.0f)
                {
                    output = 0.0f;
                    stage = Stage::Done;
                }
                break;
            case Stage::Idle:
            case Stage::Done:
                output = 0.0f;
                break;
            default:
                break;
        }
        return output;
    }

    // n steps at once; the same result and state as n process() calls. A
    // steady stage (sustain, idle, done) takes one step whatever n is; inside
    // a segment the steps before the last only move the position and the
    // curve, since no one reads the level they would give.
    float processSteps (int n) noexcept
    {
        while (n > 0)
        {
            if (stage == Stage::Sustain)
                return output = sustain;
            if (stage == Stage::Idle || stage == Stage::Done)
                return output = 0.0f;
            if (stage == Stage::Attack || stage == Stage::Decay || stage == Stage::Release)
            {
                // Position and curve in registers through the segment.
                float pos = position, state = curveState;
                const float step = increment, factor = curveStep;
                if (linear)
                    for (; n > 1 && pos + step < 1.0f; --n)
                        pos += step;
                else
                    for (; n > 1 && pos + step < 1.0f; --n)
                    {
                        pos += step;
                        state *= factor;
                    }
                position = pos;
                curveState = state;
            }
            process();
            --n;
        }
        return output;
    }

    // Up to n process() calls, each level written to out; stops after the
    // call that reaches Done and returns how many levels it wrote. The same
    // levels and state as the single calls, with the state held in
    // registers through a segment.
    int processRun (float* out, int n) noexcept;

    float getLevel() const noexcept { return output; }
    Stage getStage() const noexcept { return stage; }
    bool isReleasingOrDone() const noexcept { return stage == Stage::Release || stage == Stage::Done; }
    bool isLinear() const noexcept { return linear; }
    float getSustain() const noexcept { return sustain; }
    float getAttack() const noexcept { return attack; }
    float getDecay() const noexcept { return decay; }
    float getRelease() const noexcept { return release; }

private:
    void enterStage (Stage s) noexcept;
    void recalcSegment() noexcept;

    void advanceSegment (float target) noexcept
    {
        position += increment;
        float p = position;
        if (! linear)
        {
            curveState *= curveStep;
            p = (1.0f - curveState) / curveNorm;
        }
        if (position < 1.0f)
            output = startLevel + p * (target - startLevel);
    }

    double sampleRate = 44100.0;
    float output = 0.0f;
    Stage stage = Stage::Idle;
    float attack = 0.01f, decay = 0.2f, sustain = 0.5f, release = 0.5f;
    float attackCurve = 0.0f, decayCurve = -0.69f, releaseCurve = -0.69f;
    float position = 0.0f;
    float increment = 0.0f;
    float startLevel = 0.0f;
    bool linear = true;
    float curveState = 1.0f;
    float curveStep = 1.0f;
    float curveNorm = 1.0f;
};

class LFO
{
public:
    static constexpr int TABLE_SIZE = 128;

    void setSampleRate (double rate) noexcept;
    void setRate (float hz) noexcept { settle(), rate = hz, refreshIncrement(); }
    void setShape (LFOShape s) noexcept { settle(), shape = s; }
    void setBPMSync (bool on) noexcept { settle(), bpmSync = on, refreshIncrement(); }
    void setSyncDivision (float beats) noexcept { settle(), syncDiv = beats, refreshIncrement(); }
    void setTempo (float bpm) noexcept { settle(), tempo = bpm, refreshIncrement(); }
    void setKeyTriggered (bool on) noexcept { keyTrig = on; }
    // Piecewise-linear shape through n points, sampled into 128 entries.
    void setCustomShape (const float* x, const float* y, int n) noexcept;
    // Key-triggered LFOs restart at phase 0.
    void noteOn() noexcept;
    // Phase, held value and random draws as a new LFO starts them, whatever its trigger.
    void restart() noexcept;

    // One sample: returns the value at the phase before the step.
    float process() noexcept;
    // n control samples at once; same result and state as n process() calls.
    float processSteps (int n) noexcept;
    // processSteps for a value no one reads: the same state, without
    // working out the last value (sample-and-hold still draws on its wraps).
    void skipSteps (int n) noexcept;
    // A global LFO's step over a whole block: at most one S&H draw.
    float advanceBy (int n) noexcept;
    float evalCustom (double phase) const noexcept;

    double getPhase() const noexcept;
    bool isKeyTriggered() const noexcept { return keyTrig; }

private:
    double currentIncrement() const noexcept { return sampleIncrement; }
    // The phase step per sample from the rate or tempo, kept by every setter
    // of its inputs.
    void refreshIncrement() noexcept;
    // Walks the steps skipSteps left for later (see pendingSteps).
    void settle() noexcept;
    // process() with the increment worked out by the caller.
    float processBy (double increment) noexcept;
    float valueAt (double phi) noexcept;
    void drawHeld() noexcept;

    double sampleRate = 44100.0;
    double phase = 0.0;
    double lastPhase = 0.0;
    float rate = 1.0f;
    LFOShape shape = LFOShape::Sine;
    bool bpmSync = false;
    float tempo = 120.0f;
    float syncDiv = 1.0f;
    bool keyTrig = true;
    float table[TABLE_SIZE] {};
    std::uint32_t rngState = 12345u;
    float heldValue = 0.0f;
    bool hasHeld = false;
    // Steps of an LFO no one reads, all at pendingIncrement, not yet taken:
    // the phase walks them only when something reads or changes it, in one
    // walk that lands where the steps one by one would.
    double sampleIncrement = 1.0 / 44100.0; // rate 1 Hz at 44100
    static constexpr std::int32_t maxPendingSteps = 4096;
    std::int32_t pendingSteps = 0;
    double pendingIncrement = 0.0;
};

struct ModOutputs
{
    static constexpr int NUM_DESTINATIONS = 17;

    float values[NUM_DESTINATIONS] {}; // destination 1..17 at index 0..16

    void clear() noexcept
    {
        for (float& v : values)
            v = 0.0f;
    }
    void accumulate (ModDest d, float v) noexcept
    {
        const int i = static_cast<int> (d);
        if (i >= 1 && i <= NUM_DESTINATIONS)
            values[i - 1] += v;
    }
    float get (ModDest d) const noexcept
    {
        const int i = static_cast<int> (d);
        return (i >= 1 && i <= NUM_DESTINATIONS) ? values[i - 1] : 0.0f;
    }
};

struct VoiceModState
{
    ADSREnvelope envelopes[4];
    LFO lfos[4];
    float random = 0.0f;
    float velocity = 0.0f;
    float note = 0.0f;
    float modWheel = 0.0f;
    float aftertouch = 0.0f;
    ModOutputs outputs;
    // LFO source values of the last evaluation that read them (an LFO no
    // active slot reads moves on without its value being worked out).
    float lfoValues[4] {};

    void init (double sampleRate) noexcept;
    // Per-note sources from key, velocity and a seed; envelopes start their
    // attack from their present level; key-triggered LFOs restart.
    void noteOn (int key, int vel, std::uint32_t seed) noexcept;
    void noteOff() noexcept;
    float getSourceValue (ModSource source) const noexcept;
};

struct ModSlot
{
    ModSource source = ModSource::None;
    ModDest destination = ModDest::None;
    float amount = 0.0f;

    bool isActive() const noexcept { return source != ModSource::None && destination != ModDest::None; }
};

// Values of the four manager-owned LFOs for the current block; only the
// entries whose `global` flag is set are read.
struct GlobalLfoValues
{
    float values[4] {};
    bool global[4] {};
};

// The slots of a matrix that add to a destination, in slot order, and the
// sources they read: found once for the many evaluations of a block.
struct ActiveSlots
{
    std::int32_t count = 0;
    std::uint8_t index[16] {};
    std::uint32_t read = 0; // bit s: some listed slot reads ModSource s
};

struct ModMatrix
{
    static constexpr int NUM_SLOTS = 16;
    static constexpr int CONTROL_STEP = 32;

    ModSlot slots[NUM_SLOTS];

    // One 32-sample control step for one voice: advances envelopes 2..4 and the
    // voice's own LFOs, then fills state.outputs from the active slots.
    void evaluate (VoiceModState& state, const GlobalLfoValues& globals) const noexcept;
    // evaluate with the slots found beforehand by findActive (the slots
    // must not have changed since).
    void evaluate (VoiceModState& state, const GlobalLfoValues& globals, const ActiveSlots& active) const noexcept;
    ActiveSlots findActive() const noexcept;
    // Clears the slots at and above count.
    void clearFrom (int count) noexcept;
};

// Loads a settings record into a voice: rate, envelope times and curves, LFO
// settings (phases and S&H state continue).
void configureVoiceModulation (VoiceModState& state, const ModulationParams& params, double sampleRate) noexcept;
// LFO settings from a record, as a voice or the manager's global LFOs take them.
void configureLfo (LFO& lfo, const LFOParams& params) noexcept;
} // namespace VA
