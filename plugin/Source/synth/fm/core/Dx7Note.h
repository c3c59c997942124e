#pragma once

// FM core: one six-operator note played from a 156-byte voice record
// (layout in VoiceLayout.h).
//
// Design: the note renders in chunks of 64 samples. Pitches, envelopes and
// modulation are evaluated once per chunk; operator gains ramp linearly
// across the chunk. Operators are sine oscillators with a 32-bit phase,
// evaluated from operator 6 down to 1 so that every modulator is ready before
// the operator it drives. Internally an operator's output is a float whose
// peak is its gain (1 at full level); a modulator at full level deviates the
// phase it drives by kModulationCycles cycles, and feedback 7 by
// kFeedbackCycles cycles (the steps below follow dx7::feedbackCycles).
//
// Output scaling, the one place it is fixed: compute() adds the carriers'
// sum divided by the algorithm's number of carriers to the buffer as
// integers, where carriers at full level (output level 99, neutral velocity,
// envelope at level 99) peak at kCarrierFullScale = 2^26. The voice manager
// multiplies by 2^-28, so a note peaks at 0.25 (-12 dBFS) whatever its
// algorithm. Additions into the buffer saturate, so many notes summed into
// one buffer never wrap.
//
// Threads: init/update/keyup/setPitchOffset/compute/isPlaying are all called
// by the one owner that holds the engine's lock (the audio thread or a
// message-thread caller holding that lock). compute() allocates nothing.

#include "synth/fm/core/FmAlgorithms.h"
#include "synth/fm/core/FmControllers.h"
#include "synth/fm/core/FmEnvelope.h"
#include "synth/fm/core/FmTables.h"
#include "synth/fm/core/VoiceLayout.h"

#include <cstdint>
#include <memory>

namespace fmcore
{
class Dx7Note
{
public:
    static constexpr int kChunk = 64;
    static constexpr std::int32_t kCarrierFullScale = 1 << 26;
    static constexpr float kModulationCycles = 2.065f;
    static constexpr float kFeedbackCycles = 0.25f;

    explicit Dx7Note (std::shared_ptr<const TuningState> tuning) noexcept;

    // Restarts the note from the voice record (156 bytes) on key 0..127 with
    // velocity 0..127; zeroes the pitch offset.
    void init (const std::uint8_t* patch, int key, int velocity, const Controllers& controllers) noexcept;

    // Takes new voice parameters while the note keeps sounding (no restart).
    void update (const std::uint8_t* patch, int key, int velocity) noexcept;

    // Adds 64 samples to buffer. lfoValue: the voice LFO, 0..1; lfoDelay: its
    // delay fade-in, 0..1.
    void compute (std::int32_t* buffer, float lfoValue, float lfoDelay, const Controllers& controllers) noexcept;

    // compute() for up to kMaxGroup notes, each adding to its own buffer
    // (buffers may be the same one: the notes add in order), every sample as
    // compute() on each note in turn gives.
    static constexpr int kMaxGroup = 4;
    static void computeGroup (Dx7Note* const* notes, std::int32_t* const* buffers, int count, float lfoValue, float lfoDelay,
                              const Controllers& controllers) noexcept;

    void keyup() noexcept;

    // Whether any heard operator may still sound.
    bool isPlaying() const noexcept;

    // Added to every operator's pitch, in log-frequency units (2^24 per octave).
    void setPitchOffset (std::int32_t units) noexcept { pitchOffset = units; }
    std::int32_t getPitchOffset() const noexcept { return pitchOffset; }

    // Renders every algorithm one sample at a time and finds the operators'
    // frequencies on every chunk: the plain form the fast paths are checked
    // against.
    bool plainRender = false;

    // Frequency in Hz the operator op (1..6) would have at the last chunk.
    double operatorFrequency (int op) const noexcept { return ops[op - 1].hz; }

private:
    struct Operator
    {
        // Where a (key-synced or new) operator starts: the top of its wave,
        // so every operator begins as a cosine. With modulators at other
        // ratios than 1 this decides how their sidebands add up.
        static constexpr std::uint32_t kKeyOnPhase = 0x40000000u;
        OperatorEnvelope envelope;
        bool fixed = false;
        bool silentLevel = true;
        double ratio = 1.0;
        double fixedHz = 1.0;
        int detune = 7;
        double detuneHz = 0.0; // added to the key's frequency under the ratio
        float staticDb = 0.0f;
        float ampModShare = 0.0f; // of the full-sensitivity tremolo depth
        float egBiasShare = 0.0f;
        std::uint32_t phase = kKeyOnPhase;
        std::uint32_t increment = 0;
        float gain = 0.0f; // at the end of the last chunk
        double hz = 0.0;
    };

    std::shared_ptr<const TuningState> tuning;
    Operator ops[kNumOperators]; // index 0 = operator 1
    PitchEnvelope pitchEnvelope;
    int algorithmIndex = 0;
    float feedbackCycles = 0.0f;
    float feedbackHistory[2] {};
    bool oscKeySync = true;
    std::uint8_t patchMask = voice::allOperators;
    std::uint8_t activeMask = voice::allOperators; // patch mask and controller switches
    double keyLogFreq = 0.0;
    float pitchModDepth = 0.0f;
    float ampModDepth = 0.0f;
    float pitchModSemitones = 0.0f;
    float carrierGain = 1.0f;
    std::int32_t pitchOffset = 0;
    // Inputs of the operators' frequencies at the last chunk.
    bool pitchesValid = false;
    double lastModOctaves = 0.0, lastKeyOctaves = 0.0, lastInverseRate = 0.0;

    // Operator gains at the start and end of a chunk.
    struct Gains
    {
        float start[kNumOperators], end[kNumOperators];
    };
    // A loop across operators rendered beside other notes' loops: the loop
    // operators' outputs, what they add to the mix, which of them sound.
    struct ChainOutput
    {
        alignas (16) float outputs[kNumOperators][kChunk];
        alignas (16) float mix[kChunk];
        unsigned sounding = 0;
    };
    void prepareChunk (float lfoValue, float lfoDelay, const Controllers& controllers, Gains& gains) noexcept;
    void finishChunk (std::int32_t* buffer, const Gains& gains, const float* feedbackOutput, const ChainOutput* chain = nullptr) noexcept;
    bool feedbackRunsAlone (const Gains& gains) const noexcept;
    static void renderFeedbackSideBySide (Dx7Note* const* notes, const Gains* const* gains, float* const* outputs, int count) noexcept;
    bool chainRunsSideBySide() const noexcept;
    static void renderChainsSideBySide (Dx7Note* const* notes, const Gains* const* gains, ChainOutput* const* outputs, int count) noexcept;
    // feedbackOutput: the fed-back operator's samples, already rendered, or
    // null; chain: the loop across operators, already rendered, or null.
    void renderBlock (const float (&gainStart)[kNumOperators], const float (&gainEnd)[kNumOperators], float* mix,
                      const float* feedbackOutput = nullptr, const ChainOutput* chain = nullptr) noexcept;
    static bool isChainLoop (const Algorithm& alg) noexcept;
    unsigned renderChainLoop (const float (&gainStart)[kNumOperators], const float (&gainEnd)[kNumOperators],
                              float (&outputs)[kNumOperators][kChunk], float* mix) noexcept;
    void renderPerSample (const float (&gainStart)[kNumOperators], const float (&gainEnd)[kNumOperators], float* mix) noexcept;
};
} // namespace fmcore
