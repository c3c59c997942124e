#pragma once

// SfizzSynth: the named SFZ instruments of the sample front end.
//
// Each instrument is one sfz::Player loaded from its file as it is, so every
// region keeps its own envelopes. A note may carry a NoteShape: the stages it
// sets (attack, decay, sustain, release) replace only those stages of the
// regions it plays, and its gain scales the note once. The file's first
// line-start envelope values are kept as the instrument's defaults, which a
// track shows as its effective envelope.
//
// Threads: no lock of its own. The owner serialises every call but
// prepareSfzFile with rendering; prepareSfzFile reads only the sample rate and
// block size (atomics) and may run beside any other call. renderBlock and the note and controller calls run
// on the audio thread and do not allocate, except renderBlock growing its
// scratch buffers for a block longer than any before (and than 4096 frames).
//
// Lifecycle: instruments live from a successful loadSfzFile until unloaded,
// replaced by a load of the same name, or this object is destroyed.

#include "sampler/sfz/SfzPlayer.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SfizzSynth
{
public:
    struct SfizzInstance
    {
        std::unique_ptr<sfz::Player> synth;
        std::string path;
        // The file's own envelope as a track shows it.
        float attack = 0.0f;   // seconds
        float decay = 0.0f;    // seconds
        float sustain = 100.0f; // percent
        float release = 0.0f;  // seconds
    };

    SfizzSynth();
    ~SfizzSynth();
    SfizzSynth (const SfizzSynth&) = delete;
    SfizzSynth& operator= (const SfizzSynth&) = delete;

    // An instrument loaded but not yet playing (or, after an install, the one
    // it replaced, to be destroyed where no lock is held).
    struct Prepared
    {
        std::map<std::string, SfizzInstance>::node_type node;
        float sampleRate = 0.0f;
        int samplesPerBlock = 0;
    };

    // Loading thread, outside the owner's lock: reads and parses the file.
    // False (and `out` empty) when it does not load.
    bool prepareSfzFile (const std::string& name, const std::string& path, Prepared& out) const;
    // Under the owner's lock: swaps the prepared instrument in; `prepared`
    // then holds the one of that name it replaced, if any. Allocates nothing
    // unless the rate or block size changed since the preparation.
    void installSfzFile (Prepared& prepared) noexcept;

    // Both steps at once (under the owner's lock): loads or replaces the
    // instrument; false leaves no instrument under that name.
    bool loadSfzFile (const std::string& name, const std::string& path);
    void unloadSfzFile (const std::string& name);
    void unloadAll();

    bool isLoaded (const std::string& name) const;
    bool hasAnyLoaded() const noexcept { return ! instruments.empty(); }
    std::vector<std::string> getLoadedNames() const;
    bool getDefaults (const std::string& name, float& attack, float& decay, float& sustain, float& release) const;
    int getNumActiveVoices (const std::string& name) const;

    void setSampleRate (float rate);
    void setSamplesPerBlock (int maxFrames);

    // Audio thread.
    void noteOn (const std::string& name, int delay, float note, float velocity, const sfz::NoteShape& shape = {}) noexcept;
    void noteOff (const std::string& name, int delay, float note, float velocity) noexcept;
    void sendCC (const std::string& name, int delay, int controller, float value) noexcept;
    void sendPitchWheel (const std::string& name, int delay, float value) noexcept;
    void setVoiceTuneOffset (const std::string& name, int note, float semitones) noexcept;
    void setVolume (const std::string& name, float dB) noexcept;
    void allSoundOff (const std::string& name) noexcept;
    void allSoundOff() noexcept;

    // Adds every instrument, in name order, into an interleaved stereo buffer.
    void renderBlock (float* interleaved, int frames);
    bool renderBlock (const std::string& name, float* interleaved, int frames);

    // For tests: the current scratch length and the player behind a name.
    size_t scratchSize() const noexcept { return scratchLeft.size(); }
    sfz::Player* getPlayer (const std::string& name) noexcept;

private:
    std::map<std::string, SfizzInstance> instruments;
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<int> samplesPerBlock { 512 };
    std::vector<float> scratchLeft, scratchRight;

    SfizzInstance* find (const std::string& name) noexcept;
    const SfizzInstance* find (const std::string& name) const noexcept;
    void renderInstance (SfizzInstance& instance, float* interleaved, int frames) noexcept;
};
