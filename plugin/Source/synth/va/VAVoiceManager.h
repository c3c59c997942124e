#pragma once

// Voice engine of the per-track virtual-analog synthesizer.
//
// Sixteen voices, each an oscillator section (two unison stacks, sub, noise),
// a two-slot filter section on the mid signal and a modulation state (four
// envelopes, four LFOs, the 16-slot matrix). Poly, Mono (held-note stack) and
// Unison (all 16 voices on one note) modes; glide Off, Legato or Always.
//
// Notes arrive as the nearest MIDI key plus the exact frequency in Hz: the key
// matches note-offs and drives key tracking, the voice sounds at the frequency,
// so just-intonation pitches are exact.
//
// Threads: no locks, no atomics. Every operation, the setters and direct field
// writes included, must be serialised with processBlock (the owner holds its
// synth lock around note events and rendering). processBlock, note events and
// setters run on the audio thread and never allocate; init allocates (the
// wavetable bank) and must not run while processBlock runs.
//
// Lifecycle: construct (large; keep it on the heap), init(sampleRate) before
// use and on every prepare. Before init, note-ons and rendering do nothing.
// init rebuilds the wavetable bank and re-resolves every voice's table
// pointers, so sounding voices never read released tables.

#include "synth/va/Modulation.h"
#include "synth/va/Oscillators.h"
#include "synth/va/VAFilters.h"
#include "synth/va/Wavetable.h"

#include <cstdint>

enum class VAVoiceMode : std::int32_t
{
    Poly = 0,
    Mono = 1,
    Unison = 2
};

enum class VAGlideMode : std::int32_t
{
    Off = 0,
    Legato = 1,
    Always = 2
};

class VAVoiceManager
{
public:
    static constexpr int NUM_VOICES = 16;
    static constexpr int SCOPE_SIZE = 2048;
    static constexpr int MAX_HELD_NOTES = 16;
    static constexpr int CONTROL_STEP = VA::ModMatrix::CONTROL_STEP;

    struct Voice
    {
        VA::OscillatorSection oscSection;
        VA::FilterSection filterSection;
        VA::VoiceModState modState;
        int key = 0;
        int velocity = 0;
        double noteFrequency = 440.0;
        double currentFrequency = 440.0;
        double targetFrequency = 440.0;
        double centsOffset = 0.0;
        float velocityGain = 0.0f;
        bool active = false;
        bool gliding = false;
        double glideCoefficient = 0.01;
        double smoothedFrequency = 440.0;
        double appliedFrequency = 440.0;
        std::uint64_t age = 0;
        float panLeft = 0.70710677f;
        float panRight = 0.70710677f;
        float panFrom = 0.0f; // the pan value panLeft/panRight were worked out from
        bool panKnown = false;
        float amplitudeGain = 1.0f;
        int startDelay = 0;
    };

    struct HeldNote
    {
        int key = 0;
        int velocity = 0;
        double frequency = 0.0;
    };

    VAVoiceManager();

    // Message thread (prepare), never during processBlock. Non-positive rates
    // fall back to 44100.
    void init (double sampleRate);

    // Audio thread. Starts a note by the voice mode at pendingStartOffset.
    void noteOnInternal (int key, int velocity, double frequencyHz) noexcept;
    // Audio thread. Releases the key (Mono: pops it and returns to the top held note).
    void noteOff (int key, int velocity = 0) noexcept;
    // Audio thread. (Re)starts one voice unconditionally; also the preview path.
    void triggerVoice (Voice& voice, int key, int velocity, double frequencyHz) noexcept;
    // Poly voice choice: free, else oldest releasing, else same key, else oldest.
    int findFreeVoice (int key) const noexcept;

    // Audio thread (or under the owner's lock). Store a record and update sounding voices.
    void setOscParams (const VA::OscParams& params) noexcept;
    void setFilterParams (const VA::FilterParams& params) noexcept;
    void setModulationParams (const VA::ModulationParams& params) noexcept;
    void setMasterADSR (float attack, float decay, float sustain, float release) noexcept;
    // Every voice back to idle at once (no release) and the held-note stack
    // emptied; serialised with processBlock like every other call.
    void resetAllVoices() noexcept;
    // resetAllVoices, and the note count, oscillator start phases and shared
    // LFOs as a new engine has them: a render from the top sounds the same
    // each time. Serialised with processBlock.
    void restart() noexcept;
    // Controller 1: clamped to at most 1, copied into every sounding voice.
    void setModWheel (float value) noexcept;

    // Audio thread. Adds all voices into left and right (never clears them).
    void processBlock (float* left, float* right, int numSamples) noexcept;

    int getActiveVoiceCount() const noexcept;
    const VA::OscParams& getOscParams() const noexcept { return oscParams; }
    const VA::FilterParams& getFilterParams() const noexcept { return filterParams; }
    const VA::ModulationParams& getModulationParams() const noexcept { return modParams; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getPitchSmoothing() const noexcept { return pitchSmoothing; }
    std::uint64_t getNoteCounter() const noexcept { return noteCounter; }

    // Fields that owners read or write directly (serialised with rendering).
    // The parameter records are the state of the editor and the serializer;
    // writing them directly affects only voices triggered afterwards.
    VA::OscParams oscParams;
    VA::FilterParams filterParams;
    VA::ModulationParams modParams;
    Voice voices[NUM_VOICES];
    VA::WavetableBank wavetableBank;
    VA::ModMatrix modMatrix;
    VA::LFO globalLfos[4];
    float scope[SCOPE_SIZE] {};
    std::uint32_t scopeWriteIndex = 0;
    bool prepared = false;
    std::int32_t pendingStartOffset = 0;
    float masterAdsr[4] { -1.0f, -1.0f, -1.0f, -1.0f };
    float modWheel = 0.0f;
    float aftertouch = 0.0f;
    float voiceGain = 1.0f; // gain reached at the end of the last block
    VAVoiceMode voiceMode = VAVoiceMode::Poly;
    VAGlideMode glideMode = VAGlideMode::Off;
    float glideTime = 0.1f;
    HeldNote heldNotes[MAX_HELD_NOTES];
    std::int32_t heldCount = 0;
    // Off renders each voice by itself, start to end of the block: the plain
    // path that rendering voices side by side must match bit for bit.
    bool renderSideBySide = true;

private:
    void noteOnPoly (int key, int velocity, double frequencyHz) noexcept;
    void noteOnMono (int key, int velocity, double frequencyHz) noexcept;
    void noteOnUnison (int key, int velocity, double frequencyHz) noexcept;
    void startGlide (Voice& voice, int key, int velocity, double frequencyHz) noexcept;
    void calculateGlideRate (Voice& voice) noexcept;
    // One control step of one voice, between its stages.
    struct Chunk
    {
        int start = 0;
        int count = 0;
        bool audible = false;
        bool done = false;
        float baseL = 0.0f;
        float baseR = 0.0f;
        // The envelope held one level through the step (sustain or idle):
        // each gain is level x the block's ramp.
        bool flat = false;
        float level = 0.0f;
        float gains[CONTROL_STEP];
        double mid[CONTROL_STEP];
        double side[CONTROL_STEP];
    };

    // Start delay and glide for the block; the first sample the voice
    // renders, or -1 when it renders nothing.
    int beginVoice (Voice& voice, int numSamples) noexcept;
    // Control, envelope and oscillators of samples start..end.
    void prepareChunk (Voice& voice, int start, int end, const VA::GlobalLfoValues& globals, float gainStart,
                       float gainStep, Chunk& chunk) noexcept;
    // prepareChunk without the oscillators.
    void prepareControl (Voice& voice, int start, int end, const VA::GlobalLfoValues& globals, float gainStart,
                         float gainStep, Chunk& chunk) noexcept;
    // The filtered chunk into the outputs; ends the voice at done.
    void finishChunk (Voice& voice, const Chunk& chunk, float* left, float* right) noexcept;
    // finishChunk after the outputs: ends the voice at done, flushes the filter.
    static void endChunk (Voice& voice, const Chunk& chunk) noexcept;
    void renderVoice (Voice& voice, int first, float* left, float* right, int numSamples, const VA::GlobalLfoValues& globals,
                      float gainStart, float gainStep) noexcept;
    // Voices that start at sample 0, their control steps in lockstep and
    // their filters side by side; outputs added in voice order.
    void renderGroup (Voice* const* group, int count, float* left, float* right, int numSamples,
                      const VA::GlobalLfoValues& globals, float gainStart, float gainStep) noexcept;
    void applyControl (Voice& voice, const VA::GlobalLfoValues& globals) noexcept;

    VA::ActiveSlots activeSlots; // of modMatrix, found at the start of each block
    double sampleRate = 44100.0;
    double pitchSmoothing = 0.38;
    std::uint64_t noteCounter = 0;
    int lastActiveCount = 0; // voices sounding in the previous block
};
