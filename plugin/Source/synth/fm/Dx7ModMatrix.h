#pragma once

// Modulation matrix of the FM synthesizer: eight slots routing one of five
// sources (velocity, mod wheel, aftertouch, two LFOs of its own) to one of
// eleven destinations, with keyword vocabularies for sources, destinations
// and LFO shapes.
//
// Threads: slots and LFO settings are written from outside the audio thread
// (state reader, command server, editor) while the audio thread evaluates.
// Writers go through setSlot/clearSlots/setLFOParams, which serialise among
// themselves with a mutex and publish a complete copy of the settings through
// a lock-free triple buffer; evaluate() picks up the newest published copy
// without blocking. setTempo runs on the audio thread (playback generator);
// setSampleRate runs while the engine is prepared, not while it renders.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Dx7Mod
{
static constexpr int kNumSlots = 8;
static constexpr int kNumLfos = 2;
static constexpr int kLfoTableSize = 128;

enum Source : std::int32_t { srcNone = 0, srcVelocity, srcModWheel, srcAftertouch, srcLfo1, srcLfo2 };
enum Dest : std::int32_t
{
    dstNone = 0, dstFilterCutoff, dstFilterRes, dstOp1Level, dstOp2Level, dstOp3Level, dstOp4Level, dstOp5Level,
    dstOp6Level, dstFeedback, dstPan, dstVolume
};
enum Shape : std::int32_t { shapeSine = 0, shapeTriangle, shapeSaw, shapeSquare, shapeSampleHold, shapeTable };

struct Slot
{
    std::int32_t source = 0;
    std::int32_t dest = 0;
    float amount = 0.0f;
};

struct LFOParams
{
    float rate = 1.0f;
    std::int32_t shape = 0;
    bool bpmSync = true;
    float syncDivision = 1.0f;
};

// Result of one evaluation, in destination order.
struct ModOutputs
{
    float cutoff = 0.0f;    // Hz
    float resonance = 0.0f;
    float opLevel[6] {};    // DX7 level steps, operator 1..6
    float feedback = 0.0f;  // DX7 feedback steps
    float pan = 0.0f;
    float volume = 0.0f;
};

// How the playback generator applies a result to the FM output: the gain
// factor multiplied into the track volume (clamped to 0..2), and the pan gains.
float outputGain (const ModOutputs& m) noexcept;
void panGains (const ModOutputs& m, float& left, float& right) noexcept;

// One LFO of the matrix; lives on the audio thread.
struct LfoState
{
    double sampleRate = 44100.0;
    double phase = 0.0;
    double previousPhase = 0.0;
    float rate = 1.0f;
    std::int32_t shape = 0;
    bool tempoSynced = true;
    float tempo = 120.0f;
    float syncDivision = 1.0f;
    std::array<float, kLfoTableSize> table {};
    std::uint32_t randomState = 12345u;
    float heldValue = 0.0f;
    bool heldValid = false;
    float value = 0.0f;

    // One sample step; returns the value at the phase before advancing.
    float step() noexcept;
};

class Dx7ModMatrix
{
public:
    Dx7ModMatrix() = default;
    Dx7ModMatrix (const Dx7ModMatrix&) = delete;
    Dx7ModMatrix& operator= (const Dx7ModMatrix&) = delete;

    // Exact, case-sensitive keywords; any other word gives 0.
    static int stringToSource (const std::string& word);
    static int stringToDest (const std::string& word);
    static int stringToLFOShape (const std::string& word);
    // The keywords back; "none" (or "sine") for values without one.
    static std::string sourceToString (int source);
    static std::string destToString (int dest);
    static std::string lfoShapeToString (int shape);

    // Any thread but the audio thread.
    void setSlot (int index, const Slot& slot);
    Slot getSlot (int index) const;
    void clearSlots();
    void setLFOParams (int index, const LFOParams& params);
    LFOParams getLFOParams (int index) const; // the record as last set, unclamped

    // Engine preparation (not while rendering): matrix and both LFOs.
    void setSampleRate (double rate) noexcept;
    // Audio thread: tempo of the synced LFOs, BPM.
    void setTempo (float bpm) noexcept;

    // Audio thread: whether some slot has both a source and a destination.
    bool hasActiveSlot() noexcept;
    // Audio thread: advances the LFOs in use by 64 samples; returns the result.
    ModOutputs evaluate() noexcept;
    // Audio thread: the result of the last evaluation.
    const ModOutputs& lastResult() const noexcept { return result; }

    // Audio-thread view of an LFO (phase, value), for inspection.
    const LfoState& lfoState (int index) const noexcept { return lfos[index & 1]; }

    double getSampleRate() const noexcept { return sampleRate; }
    float getTempo() const noexcept { return tempo; }

    // Source values; nothing writes them yet, they stay 0.
    float velocity = 0.0f;
    float modWheel = 0.0f;
    float aftertouch = 0.0f;

private:
    struct LfoSettings
    {
        float rate = 1.0f;
        std::int32_t shape = 0;
        bool tempoSynced = true;
        float syncDivision = 1.0f;
    };
    struct Settings
    {
        std::array<Slot, kNumSlots> slots {};
        std::array<LfoSettings, kNumLfos> lfos {};
    };

    void publishLocked();
    void acquire() noexcept;

    // Writer side, under writerLock.
    mutable std::mutex writerLock;
    Settings pending;
    std::array<LFOParams, kNumLfos> lastSetParams {};

    // Triple buffer: the writer fills buffers[back] and swaps it with the
    // middle index (setting the fresh bit); the reader swaps front with the
    // middle when the fresh bit is set.
    static constexpr std::uint8_t kFresh = 4;
    Settings buffers[3];
    std::uint8_t back = 2;                   // writer-owned
    std::atomic<std::uint8_t> middle { 1 };  // shared
    std::uint8_t front = 0;                  // reader-owned

    // Audio side.
    std::array<LfoState, kNumLfos> lfos {};
    double sampleRate = 44100.0;
    float tempo = 120.0f;
    ModOutputs result;
};
} // namespace Dx7Mod
