#pragma once

// Six-operator FM synthesizer of one track: sixteen FM-core notes with voice
// stealing, poly / mono / mono-unison modes with a held-note stack and glide,
// unison detune and stereo spread, a per-note pitch offset in cents (through
// which exact just-intonation frequencies reach the operators), a master
// amplitude envelope after the operators, and rendering in 64-sample chunks
// with a carry-over so callers may ask for any number of samples.
//
// Notes arrive as a MIDI key plus cents: noteOn(key, velocity), then
// setPitchBend(key, cents). The key identifies the note for note-off and bend.
//
// Threads and locking: the manager takes no lock and owns no thread; every
// call assumes a single caller at a time. The caller must hold the processor's
// internal-synth lock around every call (note events, setters, setPatch and
// both render forms) - the audio thread's note handling and rendering, and the
// instrument browser's preview notes from the message thread alike. Within
// that lock, noteOn/noteOff/setPitchBend/render functions are real-time safe
// (no allocation, no blocking); init() and the constructor are not.
//
// Lifecycle: construct; init(sampleRate); setPatch(...); settings, master
// envelope and matrix pointer; then note events and render calls interleave.
// setPatch while voices sound updates them without restarting. The output is
// added to the caller's buffers; one FM-core carrier at full level becomes
// 0.25 here (the core's integers times 2^-28, see core/Dx7Note.h).

#include "synth/fm/Dx7ModMatrix.h"
#include "synth/fm/core/FmCore.h"

#include <array>
#include <cstdint>
#include <memory>

class Dx7VoiceManager
{
public:
    static constexpr int kNumVoices = 16;
    static constexpr int kChunk = fmcore::Dx7Note::kChunk;
    static constexpr int kMaxHeld = 16;
    static constexpr float kOutputScale = 1.0f / 268435456.0f; // 2^-28
    static constexpr double kUnitsPerCent = 13981.014;          // 2^24 per octave

    struct MasterAdsr
    {
        enum Stage : std::int32_t { idle = 0, attack, decay, sustainStage, release, finished };

        std::int32_t stage = idle;
        float level = 0.0f;
        float attackStep = 1.0f;
        float decayCoefficient = 0.0f;
        float sustain = 1.0f;
        float releaseCoefficient = 0.0f;
        bool bypassed = true;

        // All four negative: bypass. Otherwise negative values take the
        // defaults (attack 0.004 s, decay 0, sustain 1, release 0.4 s).
        void configure (float attack, float decay, float sustain, float release, double sampleRate) noexcept;
        // One sample; returns the gain.
        float step() noexcept;
        // Whether every step from here returns one gain (bypassed, or in
        // the sustain stage): then sets the state those steps would leave
        // and gives the gain, so a run of samples takes it at once.
        bool steadyGain (float& gain) noexcept;
    };

    struct Voice
    {
        explicit Voice (std::shared_ptr<const fmcore::TuningState> tuning) noexcept : note (std::move (tuning)) {}
        fmcore::Dx7Note note;
        std::int32_t key = 0;
        std::int32_t velocity = 0;
        bool active = false;
        std::uint64_t age = 0;
        MasterAdsr envelope;
        std::int32_t unisonIndex = 0;
        std::int32_t unisonCount = 1;
        float detune = 0.0f;
        float bend = 0.0f;
        float pan = 0.0f;
        float glideOffset = 0.0f;
        float glideTarget = 0.0f;
        bool gliding = false;
        // The last half-sample-rate check and what it was made for.
        double nyquistCents = 0.0;
        double nyquistRate = 0.0;
        std::int32_t nyquistKey = -1;
        bool nyquistAbove = false;
    };

    Dx7VoiceManager();
    ~Dx7VoiceManager();
    Dx7VoiceManager (const Dx7VoiceManager&) = delete;
    Dx7VoiceManager& operator= (const Dx7VoiceManager&) = delete;

    // Not while rendering: stores the rate, prepares the core's rate-dependent
    // state and resets the voice LFO from the current patch.
    void init (double sampleRate) noexcept;
    bool isInitialised() const noexcept { return initialised; }

    // Copies a 156-byte voice in, with its LFO bytes; resets the voice LFO;
    // marks the patch loaded; active voices take the new voice without restart.
    void setPatch (const std::uint8_t* voiceData) noexcept;
    const std::array<std::uint8_t, 156>& getPatch() const noexcept { return patch; }
    bool isPatchLoaded() const noexcept { return patchLoaded; }

    // The third / second argument is accepted for callers that pass a channel; it has no effect.
    void noteOn (int key, int velocity, int unused = 0) noexcept;
    void noteOff (int key, int unused = 0) noexcept;
    void setPitchBend (int key, float cents) noexcept;
    void setMasterADSR (float attack, float decay, float sustain, float release) noexcept;
    void allNotesOff() noexcept;
    // Silences every voice at once, no release phase: each voice inactive with
    // its master envelope finished, the held-note stack and the carry-over
    // emptied. Used when a track stops playing this engine.
    void stopAllVoicesImmediately() noexcept;
    // The same, for a preview that must end at once (a page going, a new patch).
    void panic() noexcept { stopAllVoicesImmediately(); }
    // Releases one voice the way note-off does (preview stop).
    void releaseVoice (int index) noexcept;

    // Adds the mono sum of the voices to out; with evaluateModulation the
    // matrix is evaluated first. Clears out when no patch is loaded.
    void processBlock (float* out, int numSamples, bool evaluateModulation) noexcept;
    // Adds the voices panned and unison-normalised; never evaluates the matrix.
    void processBlockStereo (float* left, float* right, int numSamples) noexcept;

    // Not while rendering. The matrix must outlive every render of this manager.
    void setModMatrix (Dx7Mod::Dx7ModMatrix* matrix) noexcept { modMatrix = matrix; }
    const Dx7Mod::ModOutputs& getModulationOutputs() const noexcept { return modOutputs; }

    fmcore::Controllers& getControllers() noexcept { return controllers; }
    const Voice& getVoice (int index) const noexcept { return *voices[static_cast<std::size_t> (index & 15)]; }
    int getCarryOverCount() const noexcept { return carryCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getHeldCount() const noexcept { return heldCount; }
    int getCurrentKey() const noexcept { return currentKey; }
    int getLastKey() const noexcept { return lastKey; }

    // Settings the processor sets directly.
    std::int32_t unisonVoices = 1;      // 1..16
    double unisonDetune = 0.0;          // 0..1
    double maxUnisonDetune = 50.0;      // cents at unisonDetune 1
    double stereoSpread = 0.0;          // 0..1
    std::int32_t voiceMode = 0;         // 0 poly, 1 mono, 2 mono unison
    std::int32_t glideMode = 0;         // 0 off, 1 legato, 2 always
    float glideTime = 0.1f;             // seconds

private:
    void startVoice (Voice& v, int key, int velocity, int unisonIndex, int unisonCount, float glideOffset, bool gliding) noexcept;
    void releaseOne (Voice& v) noexcept;
    void writePitchOffset (Voice& v) noexcept;
    int chooseVoice() const noexcept;
    void unisonPlacement (int k, int n, float& detune, float& pan) const noexcept;
    void stepChunkControls() noexcept;
    bool aboveNyquist (Voice& v) const noexcept;
    // Computes the active voices' notes; target(voice, k) gives the buffer of
    // the k-th voice in its group, after(voice, buffer) runs on each in order.
    template <typename Target, typename After>
    void computeVoices (Target target, After after) noexcept;
    void renderMonoChunk (float* chunk, bool sharedBuffer) noexcept;
    void renderStereoChunk (float* left, float* right) noexcept;

    std::shared_ptr<fmcore::TuningState> tuning;
    std::array<std::unique_ptr<Voice>, kNumVoices> voices;
    fmcore::Lfo lfo;
    fmcore::Controllers controllers;
    std::array<std::uint8_t, 156> patch {};
    std::array<std::uint8_t, 6> lfoParams {};
    double sampleRate = 44100.0;
    bool patchLoaded = false;
    bool initialised = false;
    std::uint64_t ageCounter = 0;
    float masterAttack = -1.0f, masterDecay = -1.0f, masterSustain = -1.0f, masterRelease = -1.0f;
    std::int32_t lastKey = -1;
    std::int32_t currentKey = -1;
    std::array<std::int32_t, kMaxHeld> heldKeys {};
    std::array<std::int32_t, kMaxHeld> heldVelocities {};
    std::int32_t heldCount = 0;
    std::array<float, kChunk> carryLeft {};
    std::array<float, kChunk> carryRight {};
    std::int32_t carryCount = 0;
    std::int32_t carryPosition = 0;
    Dx7Mod::Dx7ModMatrix* modMatrix = nullptr;
    Dx7Mod::ModOutputs modOutputs;
    float lfoValue = 0.0f;
    float lfoDelay = 0.0f;
};
