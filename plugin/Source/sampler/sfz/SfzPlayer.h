#pragma once

// sfz::Player: our SFZ instrument player.
//
// One player plays one SFZ instrument: it parses the text (SfzParser), decodes
// every sample whole into memory (SfzSample) and renders voices with the
// region's pitch, envelopes, filter and crossfades.
//
// Threads: loading (loadSfzFile/loadSfzString, setSampleRate) runs on a loading
// or message thread while nothing renders; the note, controller and render
// calls run on the audio thread and never allocate. The owner serialises the
// two (the player has no lock of its own).
//
// Events carry a delay in samples into the next rendered block; they are queued
// and applied sample-accurately by renderBlock. Controller-driven opcodes
// ("_oncc") are read when a voice starts; controllers 7 (volume), 10 (pan),
// 11 (expression) and the crossfade controllers act on sounding voices, and
// controller 64 holds released notes.

#include "sampler/sfz/SfzRegion.h"
#include "sampler/sfz/SfzSample.h"
#include "sampler/sfz/SfzVoiceParts.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sfz
{
// What a caller sets over one note's own envelope and level: each value
// below 0 leaves the region's own.
struct NoteShape
{
    float attack = -1.0f, decay = -1.0f; // seconds
    float sustain = -1.0f;               // level 0..1
    float release = -1.0f;               // seconds
    float gain = -1.0f;                  // linear
};

class Player
{
public:
    static constexpr int maxVoices = 256;      // sounding voices; beyond, the oldest is stolen
    static constexpr int spareVoices = 64;     // room for stolen voices to fade out
    static constexpr int eventCapacity = 4096; // queued events per block
    static constexpr float fastReleaseSeconds = 0.006f;

    Player();
    ~Player();
    Player (const Player&) = delete;
    Player& operator= (const Player&) = delete;

    // Loading thread.
    void setSampleRate (float rate);
    void setSamplesPerBlock (int maxFrames);
    void setSampleMemoryLimit (size_t bytes) { memoryLimit = bytes; }
    bool loadSfzFile (const std::string& path);
    // Parses `text` as if read from `path`: samples and includes resolve against its folder.
    bool loadSfzString (const std::string& path, const std::string& text);
    int getNumRegions() const noexcept { return (int) regions.size(); }
    const std::string& getLastError() const noexcept { return lastError; }
    const std::vector<std::string>& getWarnings() const noexcept { return warnings; }
    const Region* getRegion (int index) const noexcept;

    // Audio thread. `delay` is in samples into the next block.
    void hdcc (int delay, int cc, float value) noexcept;
    // Channel 1..16 selects the regions whose lochan/hichan range holds it;
    // anyChannel plays the regions of every channel (a caller without MIDI
    // channels, such as a track playing a drum kit).
    static constexpr int anyChannel = 0;
    // A fractional note sounds at its pitch and is keyed (regions, release,
    // retuning) by the key it rounds to.
    void hdNoteOn (int delay, float note, float velocity, int channel = 1, const NoteShape& shape = {}) noexcept;
    void hdNoteOff (int delay, int note, float velocity) noexcept;
    void hdPitchWheel (int delay, float value) noexcept;
    // Every voice started on `note` (sounding or queued) now sounds `semitones` above it.
    void hdSetVoiceTuneOffset (int note, float semitones) noexcept;
    void setVolume (float dB) noexcept { volumeDb = dB; }
    float getVolume() const noexcept { return volumeDb; }
    void allSoundOff() noexcept;
    int getNumActiveVoices() const noexcept;
    float getControllerValue (int cc) const noexcept { return cc >= 0 && cc < 128 ? ccValues[(size_t) cc] : 0.0f; }

    // Adds the next `frames` frames to out[0] (left) and out[1] (right).
    void renderBlock (float* const* out, int frames) noexcept;

private:
    enum class EventType { noteOn, noteOff, cc, pitchWheel };
    struct Event
    {
        int delay = 0;
        EventType type = EventType::cc;
        int number = 0;   // note or controller
        float value = 0;  // velocity or controller value
        float pitch = 0;  // fractional note of a note-on
        int channel = 1;
        NoteShape shape;  // of a note-on
    };

    struct Voice
    {
        bool active = false;
        const Region* region = nullptr;
        const SampleData* sample = nullptr;
        int key = 0;          // note number it started on
        float pitchNote = 0;  // the note it sounds at
        float velocity127 = 0;
        uint64_t age = 0;
        uint64_t eventId = 0;
        bool releaseTriggered = false, pedalHeld = false, fading = false, noteReleased = false;
        double pos = 0, rateRatio = 1;
        int64_t endFrame = 0, loopStart = 0, loopEnd = 0;
        LoopMode loopMode = LoopMode::noLoop;
        float baseGain = 1, basePan = 0;
        float gainL = 0, gainR = 0;
        bool gainsSet = false;
        float cutoff = 0, filegDepth = 0;
        int filterCountdown = 0;
        float pitchegDepth = 0; // cents at full pitch-envelope level
        float pitchSemis = 0;   // pitch-envelope offset now applied, semitones
        int pitchCountdown = 0;
        Envelope amp, fil, pit;
        Filter filter;
    };

    float sampleRate = 44100.0f;
    int samplesPerBlock = 512;
    size_t memoryLimit = SampleCache::defaultMemoryLimit;
    std::unique_ptr<SampleCache> samples;
    std::vector<Region> regions;
    std::vector<int> seqCounters;
    std::string lastError;
    std::vector<std::string> warnings;

    std::array<Voice, maxVoices + spareVoices> voices {};
    std::array<Event, eventCapacity> events {};
    int numEvents = 0;

    std::array<float, 128> ccValues {};
    std::array<bool, 128> keyHeld {};
    std::array<float, 128> keyVelocity {};
    std::array<uint64_t, 128> keyOnClock {};
    std::array<int, 128> keyChannel {};  // channel of the key's last note-on, for its release regions
    std::array<bool, 128> releasePending {};
    std::array<float, 128> keyGain {};   // the caller's gain of the key's last note-on, for its release regions
    int heldKeys = 0;
    bool sustainDown = false;
    float pitchWheel = 0.0f;
    float volumeDb = 0.0f;
    uint64_t clock = 0, ageCounter = 0, eventCounter = 0;
    uint32_t randomState = 0x9e3779b9u;

    bool finishLoad (const std::string& path, const std::string& text);
    void resetState() noexcept;
    void push (const Event& e) noexcept;
    void apply (const Event& e) noexcept;
    void noteOn (int key, float pitch, float velocity, int channel, const NoteShape& shape) noexcept;
    void noteOff (int key) noexcept;
    void releaseKey (int key) noexcept;
    void fireReleaseRegions (int key) noexcept;
    void setController (int cc, float value) noexcept;
    bool regionMatches (const Region& r, int shiftedKey, int vel, int channel, float random) const noexcept;
    void startVoice (const Region& r, int key, float pitch, float velocity127, bool releaseTrigger, float extraGain,
                     const NoteShape& shape) noexcept;
    Voice* allocateVoice() noexcept;
    void turnOff (Voice& v, OffMode mode) noexcept;
    static void releaseEnvelopes (Voice& v) noexcept;
    float nextRandom() noexcept;
    void renderVoice (Voice& v, float* left, float* right, int frames) noexcept;
    void updateFilter (Voice& v, float egValue) noexcept;
};
} // namespace sfz
