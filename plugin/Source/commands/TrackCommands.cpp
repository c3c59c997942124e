// The track listing and track setting commands. A track is named by its id,
// never by its position. The setters take their undo step before they look
// the track up (an unknown id leaves only the step); mute and solo look first.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/MixCommandParts.h"
#include "commands/NoteCommandParts.h"

#include "effects/EffectChain.h"
#include "processor/BlockRenderContext.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "synth/fm/Dx7ModMatrix.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibro::commands
{
namespace
{
using namespace mix;

// Carries its own quotes so that the reply parses as a JSON string.
const juce::String invalidTrackId ("\"invalid trackId\"");

// A request without a trackId means the selected track. Removing a track and the editor window
// commands do not use this and have fallbacks of their own.
int selectedOrGiven (ProcessorFacets& p, const juce::var& params)
{
    return getInt (params, "trackId", p.getTrackSettings().getSelectedTrackId());
}

const char* synthTypeName (Sonvale::SynthType type)
{
    // Goes by the enum's numeric values, so renumbering the enum would change these names without
    // a compile error. Every value not listed, 0 included, answers soundfont.
    switch ((int) type)
    {
        case 1: return "dx7";
        case 2: return "diffsinger";
        case 3: return "utau";
        case 4: return "va";
        case 5: return "vst3";
        case 6: return "nodegraph";
        default: return "soundfont";
    }
}

juce::var envelope (float attack, float decay, float sustain, float release)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("attack", attack);
    o->setProperty ("decay", decay);
    o->setProperty ("sustain", sustain);
    o->setProperty ("release", release);
    // Becomes a var that takes its own reference before the local pointer lets go, so the object
    // survives the return.
    return o.get();
}

// The short form get_tracks lists; get_effect_chain gives the full one.
juce::var effectEntry (const ChainEffect& entry)
{
    // An entry that fits none of the three cases below, such as a built-in with neither object
    // present, is listed with its bypassed flag alone.
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("bypassed", entry.isBypassed());
    if (entry.kind == ChainEffect::Type::builtIn && entry.airwindows != nullptr)
    {
        const auto& fx = *entry.airwindows;
        o->setProperty ("type", "airwindows");
        o->setProperty ("name", juce::String (fx.name));
        o->setProperty ("category", juce::String (fx.category));
        o->setProperty ("nParams", fx.nParams);
        // Keyed by parameter name, so the values have to be looked up by name and not by index.
        juce::DynamicObject::Ptr values (new juce::DynamicObject());
        for (int i = 0; i < fx.nParams; ++i)
            values->setProperty (juce::String (fx.getParameterName (i)), fx.getParameter (i));
        o->setProperty ("params", values.get());
    }
    else if (entry.kind == ChainEffect::Type::builtIn && entry.builtIn != nullptr)
    {
        // A built-in handed in as an object: the same form, from the object.
        const auto& fx = *entry.builtIn;
        // Carries the same type name as the case above, so a reader of the list need not tell the
        // two apart. The category is sent empty to keep the set of keys the same.
        o->setProperty ("type", "airwindows");
        o->setProperty ("name", entry.builtInRegistryName());
        o->setProperty ("category", juce::String());
        o->setProperty ("nParams", fx.getNumParameters());
        juce::DynamicObject::Ptr values (new juce::DynamicObject());
        for (int i = 0; i < fx.getNumParameters(); ++i)
        {
            // Cleared on every pass, so the text starts out terminated and holds nothing of the
            // previous parameter's name.
            char text[AirwinConsolidatedBase::textCapacity] {};
            fx.getParameterName (i, text);
            values->setProperty (juce::String (text), fx.getParameter (i));
        }
        o->setProperty ("params", values.get());
    }
    else if (entry.kind == ChainEffect::Type::hostedPlugin)
    {
        o->setProperty ("type", "vst3");
        o->setProperty ("name", entry.pluginName);
        o->setProperty ("manufacturer", entry.manufacturer);
        o->setProperty ("pluginId", entry.pluginId);
        // The names come from the entry itself and are listed even when no plugin object is held.
        // This flag tells the two situations apart.
        o->setProperty ("hasInstance", entry.hosted != nullptr);
    }
    return o.get();
}

// Takes the track's position in the list, not its id. One slot with both a source and a
// destination is enough: source 3 with destination 0 does not count.
bool modMatrixActive (ProcessorFacets& p, int position)
{
    auto* matrix = p.getTrackInstruments().getTrackFmModMatrix (position);
    if (matrix == nullptr)
        return false;
    for (int i = 0; i < Dx7Mod::kNumSlots; ++i)
    {
        const auto slot = matrix->getSlot (i);
        if (slot.source != 0 && slot.dest != 0)
            return true;
    }
    return false;
}

// Adds keys to the caller's object, and which keys depends on the synth type. Position must be the
// index of t in the track list, because the modulation matrix is looked up by it while all else is
// read from t. Empty names are left out, so a reader has to expect missing keys.
void writeSynthKeys (ProcessorFacets& p, const Sonvale::Track& t, int position, juce::DynamicObject& o)
{
    o.setProperty ("synthType", synthTypeName (t.synthType));
    switch (t.synthType)
    {
        case Sonvale::SynthType::HostedVST3:
            if (t.vst3PluginId.isNotEmpty())
                o.setProperty ("vst3PluginId", t.vst3PluginId);
            break;
        case Sonvale::SynthType::DiffSinger:
            if (t.diffSingerVoice.isNotEmpty())
                o.setProperty ("diffSingerVoice", t.diffSingerVoice);
            if (t.dsSpeaker.isNotEmpty())
                o.setProperty ("dsSpeaker", t.dsSpeaker);
            break;
        case Sonvale::SynthType::Utau:
            if (t.utauVoicebankName.isNotEmpty())
                o.setProperty ("utauVoicebank", t.utauVoicebankName);
            break;
        case Sonvale::SynthType::FM:
        {
            o.setProperty ("dx7PatchIndex", t.dx7PatchIndex);
            // Groups the FM settings in one nested object, with the filter as a further object
            // inside it.
            juce::DynamicObject::Ptr fm (new juce::DynamicObject());
            fm->setProperty ("unisonVoices", t.dx7UnisonVoices);
            fm->setProperty ("unisonDetune", t.dx7UnisonDetune);
            fm->setProperty ("stereoSpread", t.dx7StereoSpread);
            fm->setProperty ("voiceMode", t.dx7VoiceMode);
            fm->setProperty ("glideMode", t.dx7GlideMode);
            fm->setProperty ("glideTime", t.dx7GlideTime);
            juce::DynamicObject::Ptr filter (new juce::DynamicObject());
            filter->setProperty ("enabled", t.dx7FilterEnabled);
            filter->setProperty ("type", t.dx7FilterType);
            filter->setProperty ("mode", t.dx7FilterMode);
            filter->setProperty ("cutoff", t.dx7FilterCutoff);
            filter->setProperty ("resonance", t.dx7FilterResonance);
            filter->setProperty ("drive", t.dx7FilterDrive);
            fm->setProperty ("filter", filter.get());
            fm->setProperty ("modMatrixActive", modMatrixActive (p, position));
            o.setProperty ("dx7Enhanced", fm.get());
            // The same six values as in the nested object, repeated flat under prefixed names.
            // Both sets are filled from the same fields, so a change to one set has to be made in
            // the other for them to agree.
            o.setProperty ("dx7UnisonVoices", t.dx7UnisonVoices);
            o.setProperty ("dx7UnisonDetune", t.dx7UnisonDetune);
            o.setProperty ("dx7StereoSpread", t.dx7StereoSpread);
            o.setProperty ("dx7VoiceMode", t.dx7VoiceMode);
            o.setProperty ("dx7GlideMode", t.dx7GlideMode);
            o.setProperty ("dx7GlideTime", t.dx7GlideTime);
            break;
        }
        // The remaining types add nothing beyond the synthType key.
        default:
            break;
    }
}

// The chain's lock is held only to read its count and one entry's address,
// never while an entry is written out.
juce::Array<juce::var> chainEntries (AirwindowsEffectChain& chain)
{
    juce::Array<juce::var> entries;
    // No bound in the loop head: the count is read anew on each pass, and the break inside the
    // locked block is the way out. The scoped lock is released on that path too.
    for (int i = 0;; ++i)
    {
        const ChainEffect* entry = nullptr;
        {
            const juce::SpinLock::ScopedLockType hold (chain.lock);
            if (i >= (int) chain.effects.size())
                break;
            entry = &chain.effects[(std::size_t) i];
        }
        entries.add (effectEntry (*entry));
    }
    return entries;
}

// Builds one object per track, in list order. The track record supplies names, preset and channel,
// the settings are asked by id for the mix values, and the synth keys need the position as well.
// Nothing is changed, so no undo step is taken.
juce::String getTracks (ProcessorFacets& p, const juce::var&)
{
    auto& settings = p.getTrackSettings();
    const auto& tracks = settings.getTracks();
    const int selected = settings.getSelectedTrackId();
    const auto& aux = settings.getAuxTrackIds();
    juce::Array<juce::var> list;
    for (std::size_t position = 0; position < tracks.size(); ++position)
    {
        const auto& t = tracks[position];
        const int id = t.id;
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("trackId", id);
        o->setProperty ("name", t.name);
        o->setProperty ("soundfontName", t.soundfontName);
        o->setProperty ("presetIndex", t.soundfontPreset);
        o->setProperty ("volume", settings.getTrackVolume (id));
        o->setProperty ("pan", settings.getTrackPan (id));
        o->setProperty ("midiChannel", t.midiChannel);
        o->setProperty ("external", t.useExternalInstrument);
        writeSynthKeys (p, t, (int) position, *o);
        o->setProperty ("muted", settings.getTrackMuted (id));
        o->setProperty ("soloed", settings.getTrackSoloed (id));
        o->setProperty ("selected", id == selected);
        o->setProperty ("inAux", aux.count (id) > 0);
        // The values stored for the track, in the order attack, decay, sustain, release.
        // setTrackAdsr relies on the same order.
        const auto stored = settings.getTrackADSR (id);
        o->setProperty ("adsr", envelope (stored[0], stored[1], stored[2], stored[3]));
        // Filled in by reference by the call below. The effective envelope is sent beside the
        // stored one, so a reader can see where the two differ.
        float a = 0, d = 0, s = 0, r = 0;
        settings.getEffectiveTrackADSR (id, a, d, s, r);
        o->setProperty ("effectiveAdsr", envelope (a, d, s, r));
        juce::DynamicObject::Ptr reverb (new juce::DynamicObject());
        reverb->setProperty ("size", settings.getTrackReverbSize (id));
        reverb->setProperty ("mix", settings.getTrackReverbMix (id));
        o->setProperty ("reverb", reverb.get());
        // A track with no chain, or with an empty one, gets no effects key at all, rather than an
        // empty list.
        if (auto* chain = p.getTrackEffectChains().getEffectChain (id); chain != nullptr && chain->size() > 0)
            o->setProperty ("effects", chainEntries (*chain));
        list.add (o.get());
    }
    return arrayReply (list);
}

// Common frame of the simple setters: open the undo step, run the change, answer ok. The change
// runs before this returns, so the callers' lambdas may capture their locals by reference. The
// reply does not depend on what the change did, so ok is no proof that the track exists.
template <typename Set>
juce::String snapshotThen (ProcessorFacets& p, Set&& set)
{
    auto edit = CommandEditSteps (p).beginEdit ("Track settings");
    set (p.getTrackSettings());
    return ok;
}

juce::String setTrackVolume (ProcessorFacets& p, const juce::var& params)
{
    const int id = selectedOrGiven (p, params);
    // A request without a volume sets 0.8; it does not keep the current level. The value is passed
    // on without a clamp here.
    const float volume = getFloat (params, "volume", 0.8f);
    return snapshotThen (p, [&] (TrackSettings& s) { s.setTrackVolume (id, volume); });
}

juce::String setTrackPan (ProcessorFacets& p, const juce::var& params)
{
    const int id = selectedOrGiven (p, params);
    // A missing pan centres the track.
    const float pan = getFloat (params, "pan", 0.0f);
    return snapshotThen (p, [&] (TrackSettings& s) { s.setTrackPan (id, pan); });
}

juce::String setTrackName (ProcessorFacets& p, const juce::var& params)
{
    const int id = selectedOrGiven (p, params);
    // A missing name is passed on as an empty string.
    const auto name = getString (params, "name", {});
    return snapshotThen (p, [&] (TrackSettings& s) { s.setTrackName (id, name); });
}

// Writes the track record directly and takes no undo step, unlike the setters built on
// snapshotThen. An unknown id changes nothing and still answers ok.
juce::String setTrackLaneHeight (ProcessorFacets& p, const juce::var& params)
{
    auto& settings = p.getTrackSettings();
    const int position = settings.trackIndexForId (selectedOrGiven (p, params));
    if (position >= 0)
    {
        // Held between 1 and 5: a scale of 0.2 becomes 1 and 9 becomes 5.
        settings.getTracksForEdit()[(std::size_t) position].laneHeightScale =
            juce::jlimit (1.0f, 5.0f, getFloat (params, "scale", 1.0f));
        // The editor has no lane relayout hook: a repaint, and the arranger's refresh
        // lays its lanes out again when their total height changes.
        if (auto* editor = p.getAudioProcessor().getActiveEditor())
            editor->repaint();
    }
    return ok;
}

// Negative means not given, while 0 is a real value and is used. The comparison is false for a
// NaN, which therefore falls back to the stored value.
float componentOrStored (float given, float stored) { return given >= 0.0f ? given : stored; }

juce::String setTrackAdsr (ProcessorFacets& p, const juce::var& params)
{
    const int id = selectedOrGiven (p, params);
    // The fallback of -1 marks a missing part, since a real one is 0 or more.
    const float a = getFloat (params, "attack", -1.0f), d = getFloat (params, "decay", -1.0f),
                s = getFloat (params, "sustain", -1.0f), r = getFloat (params, "release", -1.0f);
    // With no usable part at all the envelope is reset; otherwise the missing parts are filled
    // from the stored ones. If the track holds 0.01, 0.1, 0.7, 0.3 and only an attack of 0.05 is
    // sent, the result is 0.05, 0.1, 0.7, 0.3.
    return snapshotThen (p,
                         [&] (TrackSettings& settings)
                         {
                             // A NaN is not "0 or more", so it keeps the stored value too.
                             if (! (a >= 0) && ! (d >= 0) && ! (s >= 0) && ! (r >= 0))
                                 return settings.resetTrackADSR (id);
                             const auto stored = settings.getTrackADSR (id);
                             settings.setTrackADSR (id, componentOrStored (a, stored[0]), componentOrStored (d, stored[1]),
                                                    componentOrStored (s, stored[2]), componentOrStored (r, stored[3]));
                         });
}

juce::String setTrackReverb (ProcessorFacets& p, const juce::var& params)
{
    const int id = selectedOrGiven (p, params);
    // Size and mix are independent, and an absent one keeps its value. With neither present only
    // the undo step remains.
    return snapshotThen (p,
                         [&] (TrackSettings& s)
                         {
                             if (hasParam (params, "size"))
                                 s.setTrackReverbSize (id, getFloat (params, "size", 0.0f));
                             if (hasParam (params, "mix"))
                                 s.setTrackReverbMix (id, getFloat (params, "mix", 0.0f));
                         });
}

// Mute and solo: absent flag toggles the track's current one.
juce::String setFlag (ProcessorFacets& p, const juce::var& params, const char* key,
                      bool (TrackSettings::*get) (int) const, void (TrackSettings::*set) (int, bool))
{
    auto& settings = p.getTrackSettings();
    const int id = selectedOrGiven (p, params);
    // An unknown id ends here, before the undo step is opened.
    if (settings.trackIndexForId (id) < 0)
        return invalidTrackId;
    // The fallback is the opposite of the current state, so a request without the flag flips it
    // each time, while one that names the flag can be repeated with the same result.
    const bool flag = getBool (params, key, ! (settings.*get) (id));
    auto edit = CommandEditSteps (p).beginEdit ("Track settings");
    (settings.*set) (id, flag);
    // Reports the flag that was asked for, without reading it back. The key comes from the two
    // callers below as a plain literal, so it needs no escaping. Muting track 3 answers ok true,
    // trackId 3, muted true.
    return "{\"ok\": true, \"trackId\": " + juce::String (id) + ", \"" + key + "\": " + (flag ? "true" : "false") + "}";
}

// The key serves both to read the request and to name the flag in the reply. It has to match the
// getter and setter passed with it: a mixed pair would still compile, as mute and solo share their
// signatures.
juce::String setTrackMuted (ProcessorFacets& p, const juce::var& params)
{
    return setFlag (p, params, "muted", &TrackSettings::getTrackMuted, &TrackSettings::setTrackMuted);
}

juce::String setTrackSoloed (ProcessorFacets& p, const juce::var& params)
{
    return setFlag (p, params, "soloed", &TrackSettings::getTrackSoloed, &TrackSettings::setTrackSoloed);
}

juce::String addTrack (ProcessorFacets& p, const juce::var&)
{
    auto& settings = p.getTrackSettings();
    // Turned away before anything is added. A negative id from addTrack below means that no track
    // was made, and gets the same reply.
    if (settings.getNumTracks() >= ProcessorLimits::maxTracks)
        return "\"max tracks reached\"";
    const int id = settings.addTrack (true);
    if (id < 0)
        return "\"max tracks reached\"";
    // The count is taken after the addition, so it includes the new track.
    return "{\"ok\": true, \"trackId\": " + juce::String (id) + ", \"trackCount\": "
         + juce::String ((int) settings.getTracks().size()) + "}";
}

juce::String removeTrack (ProcessorFacets& p, const juce::var& params)
{
    auto& settings = p.getTrackSettings();
    // Falls back to -1 and not to the selected track, so a request that forgets the id cannot
    // remove whatever happens to be selected.
    const int id = getInt (params, "trackId", -1);
    if (settings.trackIndexForId (id) < 0)
        return invalidTrackId;
    // The reply gives the real drop in the number of tracks: four before and three after answers
    // 1, and a removal that changed nothing answers 0.
    const int before = (int) settings.getTracks().size();
    settings.removeTrack (id);
    return "{\"ok\": true, \"removed\": " + juce::String (before - (int) settings.getTracks().size()) + "}";
}

// Plain decimal form: six places at most, no exponent, no trailing zeros.
juce::String masterVolumeReply (float volume)
{
    // 0.8 is first written as 0.800000 and trimmed to 0.8; 1 goes from 1.000000 to "1." and then
    // to 1. The zeros must go before the point, and the test for a point keeps a whole number such
    // as 10 from losing its own zero.
    auto text = juce::String (volume, 6);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return "{\"volume\": " + text + "}";
}

juce::String setMasterVolume (ProcessorFacets& p, const juce::var& params)
{
    const float volume = getFloat (params, "volume", 0.8f);
    auto edit = CommandEditSteps (p).beginEdit ("Track settings");
    p.getRenderContext().setMasterVolume (volume);
    // Answers with the target read back from the render context, not with the number in the
    // request, so the caller sees the level actually held. getMasterVolume reads the same value.
    return masterVolumeReply (p.getRenderContext().getMasterVolumeTarget());
}

juce::String getMasterVolume (ProcessorFacets& p, const juce::var&)
{
    return masterVolumeReply (p.getRenderContext().getMasterVolumeTarget());
}

// The editor windows open or close on a later turn of the message loop.
template <void (PluginHosting::*Call) (int)>
juce::String postEditorCall (ProcessorFacets& p, const juce::var& params)
{
    // Falls back to id 0, not to the selected track.
    const int id = getInt (params, "trackId", 0);
    // Everything is captured by value, because the locals here are gone when the call runs. The
    // hosting pointer does not keep its object alive, so the shared flag has to be tested first
    // and the pointer used only if it is still set.
    juce::MessageManager::callAsync (
        [alive = p.getAliveFlag(), hosting = &p.getPluginHosting(), id]
        {
            if (alive->load())
                (hosting->*Call) (id);
        });
    // Means that the call was posted. Whether a window opened or closed is not known yet, so no
    // failure can be reported here.
    return ok;
}
} // namespace

// Ties each command name to its handler, which cannot be reached from outside by any other route.
// The open and close entries are two instances of one template, with the hosting method fixed at
// compile time.
void registerTrackCommands (CommandTable& table)
{
    table.add ("get_tracks", withSession (getTracks));
    table.add ("set_track_volume", withSession (setTrackVolume));
    table.add ("set_track_pan", withSession (setTrackPan));
    table.add ("set_track_lane_height", withSession (setTrackLaneHeight));
    table.add ("set_track_name", withSession (setTrackName));
    table.add ("open_instrument_editor", withSession (postEditorCall<&PluginHosting::openVST3InstrumentEditor>));
    table.add ("close_instrument_editor", withSession (postEditorCall<&PluginHosting::closeVST3InstrumentEditor>));
    table.add ("set_track_adsr", withSession (setTrackAdsr));
    table.add ("set_track_reverb", withSession (setTrackReverb));
    table.add ("set_track_muted", withSession (setTrackMuted));
    table.add ("set_track_soloed", withSession (setTrackSoloed));
    table.add ("set_master_volume", withSession (setMasterVolume));
    table.add ("get_master_volume", withSession (getMasterVolume));
    table.add ("add_track", withSession (addTrack));
    table.add ("remove_track", withSession (removeTrack));
}
} // namespace zibro::commands
