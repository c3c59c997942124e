// Per-track name, envelope, volume, pan, mute, solo, MIDI channel and reverb.
// Setters keep the track record, the track's synth engines, a "Reverb" effect
// in the track's chain and (first 16 positions) the host parameters in step.
// Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "effects/BuiltInEffect.h"
#include "model/Track.h"
#include "sampler/SoundfontSynth.h"
#include "synth/va/VAVoiceManager.h"
#include "processor/DirtyMarks.h"
#include "processor/BlockRenderContext.h"

#include <algorithm>
#include <cmath>

namespace
{
// A difference below this counts as no change, so a setter that gets practically the same value
// again returns before it touches an engine, the host or the dirty marks.
constexpr float changeEpsilon = 0.000001f;
// These two are what resetTrackReverb writes and what the reverb getters answer for an id that
// names no track.
constexpr float defaultReverbSize = 0.3f;
constexpr float defaultReverbMix = 0.0f;

// A difference of exactly the epsilon is a change. A NaN on either side makes the comparison
// false, so it counts as unchanged.
bool differs (float a, float b) noexcept { return std::abs (a - b) >= changeEpsilon; }

// Returns the index in the vector, not the id, and the two need not match. Engines, parameter
// mirrors and the track slot's reverb are addressed by this position, while dirty marks and the
// effect chain lookup take the id. The first match wins.
int positionOf (const std::vector<Sonvale::Track>& tracks, int trackId) noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return (int) i;
    return -1;
}

// Getters answer for the first track when the id names none.
const Sonvale::Track* trackOrFirst (const std::vector<Sonvale::Track>& tracks, int trackId) noexcept
{
    // The pointer goes into the vector, so it holds only until the track list is resized. It is
    // null only when there are no tracks at all.
    const int j = positionOf (tracks, trackId);
    if (j >= 0)
        return &tracks[(size_t) j];
    return tracks.empty() ? nullptr : &tracks.front();
}
} // namespace

// Tracks from numParameterTracks on have no host parameters. The call does nothing for them, so
// setters can pass every position without checking it first.
void TrackSettings::sendTrackParameter (int position, const char* suffix, float value)
{
    if (position < 0 || position >= ProcessorLimits::numParameterTracks)
        return;
    owner.getTrackInstruments().refreshTrackMirror (position, suffix, value);
    // The listener would otherwise write the echo back into the record.
    const ProcessorFacets::ParameterCallbackPause pause (owner);
    // The pause object has to be alive during this call; it ends with the function, after the host
    // has been told.
    owner.setRawParameterNotifyingHost (ProcessorFacets::trackParamId (position, suffix), value);
}

// An unknown id or an unchanged name returns early, so neither marks the track dirty.
void TrackSettings::setTrackName (int trackId, const juce::String& name)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0 || model.tracks[(size_t) j].name == name)
        return;
    model.tracks[(size_t) j].name = name;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// Touches the record only. Loading the font, counting the change and telling the host are left to
// the caller, as setTrackInstrument does. The external flag is cleared because choosing a
// SoundFont replaces a hosted instrument.
void TrackSettings::assignSoundFontInstrument (Sonvale::Track& t, const juce::String& soundFontName, int preset)
{
    t.soundfontName = soundFontName;
    t.soundfontPreset = preset;
    t.useExternalInstrument = false;
}

// Prefers the synth's current bank, then the first loaded font, and gives an empty string when
// neither exists.
juce::String TrackSettings::currentSoundFontName() const
{
    const auto current = owner.getTrackInstruments().getSoundfontSynth().getCurrentBankName();
    if (! current.empty())
        return juce::String (current);
    const auto loaded = owner.getTrackInstruments().getSoundfontSynth().getLoadedSoundfontNames();
    return loaded.empty() ? juce::String() : juce::String (loaded.front());
}

void TrackInstruments::setTrackInstrument (int trackId, const juce::String& soundFontName, int preset)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    // The record is written whether or not the font can be loaded below, so the track keeps the
    // chosen name and preset either way.
    TrackSettings::assignSoundFontInstrument (model.tracks[(size_t) j], soundFontName, preset);
    // A library member starts loading in the background; a registered font
    // that is not loaded yet loads now.
    if (soundFontName.isNotEmpty() && soundfontRegistry.resolveSfzPreset (soundFontName, preset, trackId) == soundFontName)
        soundfontRegistry.ensureSoundfontLoaded (soundFontName);
    // There is no comparison with the old instrument, so assigning the same font and preset again
    // still counts as a change and still tells the host.
    instrumentChangeCounter.fetch_add (1);
    owner.getDirtyMarks().markStateDirty();
    owner.tellHostStateChanged();
}

// Chooses a font for a caller that knows only the preset: the registry's default, else the first
// loaded one. With neither, an empty name is stored, which getEffectiveTrackADSR reads as the
// synth's current bank.
void TrackInstruments::setTrackInstrument (int trackId, int preset)
{
    if (positionOf (model.tracks, trackId) < 0)
        return;
    auto name = soundfontRegistry.getDefaultSoundfontName();
    if (name.isEmpty())
    {
        const auto loaded = soundfontRegistry.getLoadedSoundfontNames();
        name = loaded.isEmpty() ? juce::String() : loaded[0];
    }
    setTrackInstrument (trackId, name, preset);
}

// The values are stored as given, without clamping; a negative stage stands for the instrument's
// own default. Stages are compared and sent as a group: if only the attack moves from 0.01 to
// 0.02, all four parameters still go out.
void TrackSettings::setTrackADSR (int trackId, float a, float d, float s, float r)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    if (! differs (t.adsrAttack, a) && ! differs (t.adsrDecay, d) && ! differs (t.adsrSustain, s) && ! differs (t.adsrRelease, r))
        return;
    t.adsrAttack = a;
    t.adsrDecay = d;
    t.adsrSustain = s;
    t.adsrRelease = r;
    // Engines get the values first and by position, so a sounding instrument follows even on
    // tracks beyond those with host parameters.
    applyTrackEngineADSR (j, a, d, s, r);
    sendTrackParameter (j, "atk", a);
    sendTrackParameter (j, "dec", d);
    sendTrackParameter (j, "sus", s);
    sendTrackParameter (j, "rel", r);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// Returns all four stages to the instrument's default by writing -1 to each.
void TrackSettings::resetTrackADSR (int trackId)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    // Exact comparison works here because -1 is stored as a literal and is represented exactly in
    // a float.
    if (t.adsrAttack == -1.0f && t.adsrDecay == -1.0f && t.adsrSustain == -1.0f && t.adsrRelease == -1.0f)
        return;
    t.adsrAttack = t.adsrDecay = t.adsrSustain = t.adsrRelease = -1.0f;
    applyTrackEngineADSR (j, -1.0f, -1.0f, -1.0f, -1.0f);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// Zero is a real setting and only negative values fall back. With attack 0.2 and the rest -1, the
// virtual-analog engine takes 0.2 and keeps its own decay, sustain and release, while the FM
// engine receives the -1 values unchanged.
void TrackSettings::applyTrackEngineADSR (int position, float a, float d, float s, float r) noexcept
{
    // Only engines the track already has; none is created for this.
    if (auto* fm = owner.getTrackInstruments().peekTrackFmVoiceManager (position))
        fm->setMasterADSR (a, d, s, r); // it reads -1 as its own default
    if (auto* engine = owner.getTrackInstruments().peekTrackVaVoiceManager (position))
    {
        // -1 means "the instrument's default": the engine keeps its own value
        // rather than taking -1 as a zero-length stage or zero sustain.
        auto& va = *engine;
        const auto& amp = va.modParams.envelopes[0];
        va.setMasterADSR (a >= 0.0f ? a : amp.attack, d >= 0.0f ? d : amp.decay, s >= 0.0f ? s : amp.sustain,
                          r >= 0.0f ? r : amp.release);
    }
}

// Gives the raw record in the order attack, decay, sustain, release, so a stage may be -1. Use
// getEffectiveTrackADSR for the values that a default stands for.
std::array<float, 4> TrackSettings::getTrackADSR (int trackId) const
{
    const auto* t = trackOrFirst (model.tracks, trackId);
    if (t == nullptr)
        return { -1.0f, -1.0f, -1.0f, -1.0f };
    return { t->adsrAttack, t->adsrDecay, t->adsrSustain, t->adsrRelease };
}

void TrackSettings::setTrackVolume (int trackId, float volume)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    // Clamping comes before the comparison: 1.5 on a track already at 1.0 becomes 1.0 and ends as
    // no change.
    volume = juce::jlimit (0.0f, 1.0f, volume);
    if (! differs (model.tracks[(size_t) j].volume, volume))
        return;
    model.tracks[(size_t) j].volume = volume;
    sendTrackParameter (j, "vol", volume);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// Runs from -1 to 1 with 0 in the middle, and goes into the record alone.
void TrackSettings::setTrackPan (int trackId, float pan)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    pan = juce::jlimit (-1.0f, 1.0f, pan);
    if (! differs (model.tracks[(size_t) j].pan, pan))
        return;
    model.tracks[(size_t) j].pan = pan;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// Mute and solo are independent flags, and setting one leaves the other as it was. isTrackAudible
// combines them.
void TrackSettings::setTrackMuted (int trackId, bool muted)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0 || model.tracks[(size_t) j].muted == muted)
        return;
    model.tracks[(size_t) j].muted = muted;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

void TrackSettings::setTrackSoloed (int trackId, bool soloed)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0 || model.tracks[(size_t) j].soloed == soloed)
        return;
    model.tracks[(size_t) j].soloed = soloed;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

void TrackSettings::setTrackMidiChannel (int trackId, int channel)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    // Channels count from 1, so 0 becomes 1 and 17 becomes 16.
    channel = juce::jlimit (1, 16, channel);
    if (model.tracks[(size_t) j].midiChannel == channel)
        return;
    model.tracks[(size_t) j].midiChannel = channel;
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// The default volume is returned only for an empty track list; an unknown id gets the first
// track's volume.
float TrackSettings::getTrackVolume (int trackId) const
{
    const auto* t = trackOrFirst (model.tracks, trackId);
    return t != nullptr ? t->volume : Sonvale::Track::defaultVolume;
}

float TrackSettings::getTrackPan (int trackId) const
{
    const auto* t = trackOrFirst (model.tracks, trackId);
    return t != nullptr ? t->pan : 0.0f;
}

bool TrackSettings::getTrackMuted (int trackId) const
{
    const auto* t = trackOrFirst (model.tracks, trackId);
    return t != nullptr && t->muted;
}

bool TrackSettings::getTrackSoloed (int trackId) const
{
    const auto* t = trackOrFirst (model.tracks, trackId);
    return t != nullptr && t->soloed;
}

// Looks at the solo flag alone, so a track that is both soloed and muted still counts.
bool TrackSettings::isAnySoloed() const
{
    return std::any_of (model.tracks.begin(), model.tracks.end(), [] (const Sonvale::Track& t) { return t.soloed; });
}

// Mute beats solo. If A is soloed and B is not, only A is heard; if A is then muted as well, both
// are silent, because A's solo still holds B back. An unknown id is not audible: the first-track
// fallback of the getters does not apply here.
bool TrackSettings::isTrackAudible (int trackId) const
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0 || model.tracks[(size_t) j].muted)
        return false;
    return ! isAnySoloed() || model.tracks[(size_t) j].soloed;
}

// The render context works by position, so the id is translated first; an unknown id answers
// false.
bool TrackSettings::isTrackLatencyBeyondAlignment (int trackId) const
{
    const int j = positionOf (model.tracks, trackId);
    return j >= 0 && owner.getRenderContext().isTrackLatencyBeyondAlignment (j);
}

// Resolves the record's negative stages into usable numbers, with sustain as 0..1. An unknown id
// gets an envelope that leaves the sound as it is: no attack, decay or release, and full sustain.
void TrackSettings::getEffectiveTrackADSR (int trackId, float& attack, float& decay, float& sustain, float& release) const
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
    {
        attack = 0.0f;
        decay = 0.0f;
        sustain = 1.0f;
        release = 0.0f;
        return;
    }
    const auto& t = model.tracks[(size_t) j];
    attack = t.adsrAttack;
    decay = t.adsrDecay;
    sustain = t.adsrSustain;
    release = t.adsrRelease;
    // With every stage set there is nothing to look up, so the synth is not asked.
    if (attack >= 0.0f && decay >= 0.0f && sustain >= 0.0f && release >= 0.0f)
        return;

    // The instrument's own envelope (sustain in percent): SFZ first, then SoundFont 2.
    float a = 0.0f, d = 0.0f, s = 100.0f, r = 0.0f;
    // No name plays the current bank, as at note-on.
    const auto name = t.soundfontName.isEmpty() ? owner.getTrackInstruments().getSoundfontSynth().getCurrentBankName() : t.soundfontName.toStdString();
    // The engine accessor is not const; asking for defaults changes nothing.
    auto* sfz = const_cast<SoundfontSynth&> (owner.getTrackInstruments().getSoundfontSynth()).getSfzEngine();
    // The SFZ engine is asked only when it exists and the bank is of that type. Any other bank, or
    // an SFZ lookup that fails, goes to the SoundFont 2 defaults, which also depend on the preset.
    bool found = false;
    if (sfz != nullptr && owner.getTrackInstruments().getSoundfontSynth().getEngineType (name) == SynthEngineType::Sfz)
        found = sfz->getDefaults (name, a, d, s, r);
    if (! found)
        owner.getTrackInstruments().getSoundfontSynth().getSf2Defaults (name, t.soundfontPreset, a, d, s, r);

    // Only unset stages are filled, so a mixed envelope keeps the user's part. The floor of 0.005
    // applies to an attack taken from the instrument; an attack the user set to 0 stays 0.
    if (attack < 0.0f)
        attack = std::max (0.005f, a);
    if (decay < 0.0f)
        decay = d;
    // The instrument gives percent and the record uses a fraction: 70 becomes 0.7.
    if (sustain < 0.0f)
        sustain = s / 100.0f;
    if (release < 0.0f)
        release = r;
}

namespace
{
// Parameter `index` of a chain's "Reverb", clamped to 0..1; skipped when it has too few.
void writeReverbParameter (zibro::fx::BuiltInEffect* reverb, int index, float value)
{
    // The count must exceed the index, so index 1 needs at least two parameters. A null effect
    // means that the chain has no reverb to update, which is a normal case.
    if (reverb != nullptr && reverb->getNumParameters() > index)
        reverb->setParameter (index, juce::jlimit (0.0f, 1.0f, value));
}
} // namespace

// Size is parameter 0 of the chain effect and mix is parameter 1; the getters below read them back
// by the same indexes.
void TrackSettings::setTrackReverbSize (int trackId, float size)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    size = juce::jlimit (0.0f, 1.0f, size);
    if (! differs (model.tracks[(size_t) j].reverbSize, size))
        return;
    // The record, the track slot's reverb and a "Reverb" chain entry stay in step.
    model.tracks[(size_t) j].reverbSize = size;
    // The slot's reverb is found by position and may be absent, while the chain entry is found by
    // track id. Passing one where the other belongs would reach the wrong track once ids and
    // positions differ.
    if (auto* trackReverb = owner.getTrackEffectChains().getTrackReverb (j))
        trackReverb->setRoomSize (size);
    writeReverbParameter (owner.getTrackEffectChains().findTrackReverbEffect (trackId), 0, size);
    sendTrackParameter (j, "rvb_size", size);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

void TrackSettings::setTrackReverbMix (int trackId, float mix)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    // The clamped value is the one stored and passed on, so the record, both reverbs and the
    // parameter get the same number.
    mix = juce::jlimit (0.0f, 1.0f, mix);
    if (! differs (model.tracks[(size_t) j].reverbMix, mix))
        return;
    model.tracks[(size_t) j].reverbMix = mix;
    if (auto* trackReverb = owner.getTrackEffectChains().getTrackReverb (j))
        trackReverb->setMix (mix);
    writeReverbParameter (owner.getTrackEffectChains().findTrackReverbEffect (trackId), 1, mix);
    sendTrackParameter (j, "rvb_mix", mix);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

void TrackSettings::resetTrackReverb (int trackId)
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return;
    auto& t = model.tracks[(size_t) j];
    // Returns only when both values are already at their defaults; if one has moved, both are
    // written again.
    if (! differs (t.reverbSize, defaultReverbSize) && ! differs (t.reverbMix, defaultReverbMix))
        return;
    t.reverbSize = defaultReverbSize;
    t.reverbMix = defaultReverbMix;
    if (auto* trackReverb = owner.getTrackEffectChains().getTrackReverb (j))
    {
        trackReverb->setRoomSize (t.reverbSize);
        trackReverb->setMix (t.reverbMix);
    }
    owner.getTrackInstruments().refreshTrackMirror (j, "rvb_size", t.reverbSize);
    owner.getTrackInstruments().refreshTrackMirror (j, "rvb_mix", t.reverbMix);
    // One lookup serves both writes, and writeReverbParameter accepts the null that a chain
    // without a reverb gives.
    auto* reverb = owner.getTrackEffectChains().findTrackReverbEffect (trackId);
    writeReverbParameter (reverb, 0, t.reverbSize);
    writeReverbParameter (reverb, 1, t.reverbMix);
    owner.getDirtyMarks().markTrackStateDirty (trackId);
}

// The chain effect's own parameter wins over the record, so a size changed in the effect itself is
// what gets reported. The record answers when there is no such effect. An unknown id gives the
// default, not the first track's value.
float TrackSettings::getTrackReverbSize (int trackId) const
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return defaultReverbSize;
    if (const auto* reverb = owner.getTrackEffectChains().findTrackReverbEffect (trackId); reverb != nullptr && reverb->getNumParameters() >= 1)
        return reverb->getParameter (0);
    return model.tracks[(size_t) j].reverbSize;
}

float TrackSettings::getTrackReverbMix (int trackId) const
{
    const int j = positionOf (model.tracks, trackId);
    if (j < 0)
        return defaultReverbMix;
    // Mix is the second parameter, so an effect with only one falls back to the record.
    if (const auto* reverb = owner.getTrackEffectChains().findTrackReverbEffect (trackId); reverb != nullptr && reverb->getNumParameters() >= 2)
        return reverb->getParameter (1);
    return model.tracks[(size_t) j].reverbMix;
}
