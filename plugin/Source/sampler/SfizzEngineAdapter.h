/*
 * Holds one SfizzSynth and forwards the interface's calls to it. Loading goes through a private
 * subclass of PreparedInstrument: prepareSfzFile fills one, the caller holds it without knowing
 * its type, and installSfzFile hands its content to the player and returns the same object.
 */
#pragma once

// Puts the SFZ component's SfizzSynth behind the front end's SfzEngine seam.
// Header only, so the front end does not link the SFZ component; whoever
// builds SoundfontSynth with SFZ support includes this and links zibro_sfz:
//
//   SoundfontSynth synth { std::make_unique<SfizzEngineAdapter>() };
//
// Threads: as SfzEngine (the front end serialises every call).

#include "sampler/SfzEngine.h"
#include "sampler/sfz/SfizzSynth.h"

class SfizzEngineAdapter final : public SfzEngine
{
public:
    // Gives out the player itself, past the front end that serialises the interface's calls, so
    // whoever uses it must keep its calls from overlapping with those.
    SfizzSynth& synth() noexcept { return sfz; }

    std::unique_ptr<PreparedInstrument> prepareSfzFile (const std::string& name, const std::string& path) override
    {
        auto prepared = std::make_unique<Prepared>();
        // On failure the wrapper is freed on return and the caller gets null, so there is nothing
        // to install.
        if (! sfz.prepareSfzFile (name, path, prepared->instrument))
            return nullptr;
        return prepared;
    }
    // The cast yields null for an empty pointer and for another engine's object; nothing is
    // installed then and the argument comes back as it was. The caller destroys the result after
    // releasing its lock.
    std::unique_ptr<PreparedInstrument> installSfzFile (std::unique_ptr<PreparedInstrument> prepared) noexcept override
    {
        // The same object carries the replaced instrument back out.
        if (auto* mine = dynamic_cast<Prepared*> (prepared.get()))
            sfz.installSfzFile (mine->instrument);
        return prepared;
    }
    void unloadSfzFile (const std::string& name) override { sfz.unloadSfzFile (name); }
    void unloadAll() override { sfz.unloadAll(); }
    bool isLoaded (const std::string& name) const noexcept override { return sfz.isLoaded (name); }
    bool hasAnyLoaded() const noexcept override { return sfz.hasAnyLoaded(); }
    // Sustain comes out in percent, while NoteShape takes a level: 50 here corresponds to 0.5 in
    // noteOn.
    bool getDefaults (const std::string& name, float& a, float& d, float& s, float& r) const noexcept override
    {
        return sfz.getDefaults (name, a, d, s, r);
    }
    int getNumActiveVoices (const std::string& name) const noexcept override { return sfz.getNumActiveVoices (name); }
    void setSampleRate (float rate) noexcept override { sfz.setSampleRate (rate); }
    void setSamplesPerBlock (int n) noexcept override { sfz.setSamplesPerBlock (n); }
    void noteOn (const std::string& name, int delay, float note, float velocity, const NoteShape& shape) noexcept override
    {
        // The values are matched by position and are all floats, so a changed order would still
        // compile. Negative ones pass through unchanged, since they mean "keep the instrument's
        // own".
        sfz.noteOn (name, delay, note, velocity, { shape.attack, shape.decay, shape.sustain, shape.release, shape.gain });
    }
    void noteOff (const std::string& name, int delay, float note, float velocity) noexcept override
    {
        sfz.noteOff (name, delay, note, velocity);
    }
    void sendCC (const std::string& name, int delay, int cc, float value) noexcept override
    {
        sfz.sendCC (name, delay, cc, value);
    }
    void setVoiceTuneOffset (const std::string& name, int note, float semitones) noexcept override
    {
        sfz.setVoiceTuneOffset (name, note, semitones);
    }
    void allSoundOff() noexcept override { sfz.allSoundOff(); }
    void renderBlock (float* out, int frames) noexcept override { sfz.renderBlock (out, frames); }
    bool renderBlock (const std::string& name, float* out, int frames) noexcept override
    {
        return sfz.renderBlock (name, out, frames);
    }

private:
    // Holds the new instrument before installation and the replaced one after it. Its type is also
    // how installSfzFile recognises its own objects.
    struct Prepared final : PreparedInstrument
    {
        SfizzSynth::Prepared instrument;
    };

    SfizzSynth sfz;
};
