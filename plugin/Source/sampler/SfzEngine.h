#pragma once

// The seam between the SoundFont front end (SoundfontSynth) and the SFZ player.
//
// SoundfontSynth routes every bank whose file ends in ".sfz" to one SfzEngine
// that it owns. The SFZ component implements this interface (SfizzSynth) and the
// processor hands an instance to SoundfontSynth's constructor; without one, SFZ
// loads simply fail. SoundfontSynth serialises every call but prepareSfzFile
// under its own spin lock, so an implementation needs no lock of its own.
//
// A load has two steps so the lock is held only for a swap: prepareSfzFile
// reads and parses the file into a new instrument object outside the lock,
// installSfzFile puts that object in place under it.
//
// Threads: prepareSfzFile / installSfzFile / unloadSfzFile / unloadAll run on
// the thread that loads banks (never the audio thread in steady state); every
// other noexcept member may be called from the audio thread and must not
// allocate or block there.

#include <memory>
#include <string>

class SfzEngine
{
public:
    virtual ~SfzEngine() = default;

    // An instrument read from its file, not reachable by the audio side until
    // installed. Only the engine that made it can install it.
    class PreparedInstrument
    {
    public:
        virtual ~PreparedInstrument() = default;
    };

    // Without the owner's lock, possibly while the audio side plays: reads the
    // instrument `name` from an .sfz file into a new object, touching nothing
    // the other members use. Null when the file does not load.
    virtual std::unique_ptr<PreparedInstrument> prepareSfzFile (const std::string& name, const std::string& path) = 0;
    // Under the owner's lock: makes a prepared instrument the one of its name,
    // replacing any loaded before, without reading files or freeing the old
    // one. Returns an object holding what it replaced, to be destroyed after
    // the lock is released.
    virtual std::unique_ptr<PreparedInstrument> installSfzFile (std::unique_ptr<PreparedInstrument> prepared) noexcept = 0;
    // Silences and removes one instrument; unknown names: nothing.
    virtual void unloadSfzFile (const std::string& name) = 0;
    // Silences and removes every instrument.
    virtual void unloadAll() = 0;

    virtual bool isLoaded (const std::string& name) const noexcept = 0;
    virtual bool hasAnyLoaded() const noexcept = 0;

    // The envelope the file itself defined (seconds, seconds, percent, seconds);
    // false, outputs untouched, when the name is not loaded.
    virtual bool getDefaults (const std::string& name, float& attack, float& decay,
                              float& sustain, float& release) const noexcept = 0;
    // Sounding voices of one instrument; 0 when it is not loaded.
    virtual int getNumActiveVoices (const std::string& name) const noexcept = 0;

    virtual void setSampleRate (float rate) noexcept = 0;
    virtual void setSamplesPerBlock (int samplesPerBlock) noexcept = 0;

    // What a track sets over a note's own envelope and level: each value below
    // 0 leaves the instrument's own, so only the stages set change.
    struct NoteShape
    {
        float attack = -1.0f, decay = -1.0f; // seconds
        float sustain = -1.0f;               // level 0..1
        float release = -1.0f;               // seconds
        float gain = -1.0f;                  // linear
    };

    // Note number may be fractional (pitch); the key it rounds to selects
    // regions and names the note for its release and retuning.
    virtual void noteOn (const std::string& name, int delay, float noteNumber, float velocity,
                         const NoteShape& shape) noexcept = 0;
    // Releases the voices started on the key the note number rounds to.
    virtual void noteOff (const std::string& name, int delay, float noteNumber, float velocity) noexcept = 0;
    // Controller value 0..1.
    virtual void sendCC (const std::string& name, int delay, int controller, float value) noexcept = 0;
    // Retunes every sounding voice started on that note number (semitones).
    virtual void setVoiceTuneOffset (const std::string& name, int noteNumber, float semitones) noexcept = 0;
    // Stops every voice of every instrument at once.
    virtual void allSoundOff() noexcept = 0;

    // Adds every instrument's next `frames` frames to an interleaved stereo buffer.
    virtual void renderBlock (float* interleavedStereo, int frames) noexcept = 0;
    // The same for one instrument; false when frames < 1 or the name is not loaded.
    virtual bool renderBlock (const std::string& name, float* interleavedStereo, int frames) noexcept = 0;
};
