// The instrument assignment and instrument catalogue commands. None takes an
// undo step; the processor's instrument operations mark the state dirty. A
// node-graph patch sent as XML is outside input: it goes through the bounded
// graph reader, and hosted nodes in it load only plug-ins the scan found.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/MixCommandParts.h"
#include "commands/NoteCommandParts.h"

#include "graph/GraphXml.h"
#include "processor/NotePreviews.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7PresetManager.h"
#include "commands/CommandTracksAndTimeline.h"
#include "processor/VocalTracks.h"
#include "synth/fm/Dx7ModMatrix.h"
#include "synth/va/Wavetable.h"

namespace zibro::commands
{
namespace
{
using namespace mix;

// The reply of both matrix commands for a track id that is not in the track list.
const juce::String invalidTrackId ("\"invalid trackId\"");

// Returns a pointer into the track list, not a copy, or null for an unknown id. Do not keep it
// across a call that may change the tracks; applyFmGroups fetches it anew for each group.
const Sonvale::Track* findTrack (ProcessorFacets& p, int trackId)
{
    auto settings = CommandTracks (p);
    const int position = settings.trackIndexForId (trackId);
    return position < 0 ? nullptr : &settings.getTracks()[(std::size_t) position];
}

// Tests for presence, not value: a key sent as 0 or false counts as given.
bool anyOf (const juce::var& params, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (hasParam (params, key))
            return true;
    return false;
}

// The three optional FM groups: each applied when one of its keys is given,
// the others taking the track's current values.
void applyFmGroups (ProcessorFacets& p, int trackId, const juce::var& params)
{
    auto& instruments = p.getTrackInstruments();
    const auto* t = findTrack (p, trackId);
    // Without the track there are no current values to fill the gaps with, so no group is applied.
    if (t == nullptr)
        return;
    // The setter takes the whole group at once. A request with just dx7UnisonVoices 4 therefore
    // sends the track's own detune and spread back with it, and they stay as they were.
    if (anyOf (params, { "dx7UnisonVoices", "dx7UnisonDetune", "dx7StereoSpread" }))
        instruments.setTrackDx7Unison (trackId, getInt (params, "dx7UnisonVoices", t->dx7UnisonVoices),
                                       getFloat (params, "dx7UnisonDetune", (float) t->dx7UnisonDetune),
                                       getFloat (params, "dx7StereoSpread", (float) t->dx7StereoSpread));
    // The setter above may have changed the track, so the values for the next group are read
    // afresh.
    t = findTrack (p, trackId);
    if (anyOf (params, { "dx7VoiceMode", "dx7GlideMode", "dx7GlideTime" }))
        instruments.setTrackDx7VoiceMode (trackId, getInt (params, "dx7VoiceMode", t->dx7VoiceMode),
                                          getInt (params, "dx7GlideMode", t->dx7GlideMode),
                                          getFloat (params, "dx7GlideTime", t->dx7GlideTime));
    t = findTrack (p, trackId);
    // The groups do not depend on each other: a request with just a filter key leaves unison,
    // voice mode and glide alone.
    if (anyOf (params, { "dx7FilterEnabled", "dx7FilterType", "dx7FilterMode", "dx7FilterCutoff", "dx7FilterResonance",
                         "dx7FilterDrive" }))
        instruments.setTrackDx7Filter (trackId, getBool (params, "dx7FilterEnabled", t->dx7FilterEnabled),
                                       getInt (params, "dx7FilterType", t->dx7FilterType),
                                       getInt (params, "dx7FilterMode", t->dx7FilterMode),
                                       getFloat (params, "dx7FilterCutoff", t->dx7FilterCutoff),
                                       getFloat (params, "dx7FilterResonance", t->dx7FilterResonance),
                                       getFloat (params, "dx7FilterDrive", t->dx7FilterDrive));
}

// The bounded reader refuses text that does not parse or nests too deep:
// either way the track gets the default patch.
std::shared_ptr<Sonvale::grid::GraphDoc> patchFrom (const juce::String& graphXml)
{
    // Empty text means that no patch was sent, and goes straight to the default without calling
    // the reader.
    if (graphXml.isNotEmpty())
    {
        auto doc = std::make_shared<Sonvale::grid::GraphDoc>();
        juce::String error;
        // The reader fills a document made for this call alone. When it refuses the text, that
        // document is dropped together with its error message, so nothing half read reaches the
        // track.
        if (Sonvale::grid::graphFromXmlText (graphXml, *doc, error))
            return doc;
    }
    return SessionGraphs::makeDefaultGraphInstrumentDoc();
}

// Switches the track's instrument type first and then applies what belongs to that type. The
// details are optional: a request with just a synthType changes the type and leaves the voice,
// voicebank or plug-in choice alone.
juce::String setTrackInstrument (ProcessorFacets& p, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", CommandTracks (p).getSelectedTrackId());
    const auto soundfontName = getString (params, "soundfontName", {});
    const auto synthType = getString (params, "synthType", {});
    const int presetIndex = getInt (params, "presetIndex", 0);
    auto& instruments = p.getTrackInstruments();
    // Decided by the key being there, not by its value. With "external" set to false the request
    // also ends here, and a synthType sent along with it is not looked at.
    if (hasParam (params, "external"))
    {
        instruments.setTrackExternalInstrument (trackId, getBool (params, "external", false));
        return ok;
    }
    // Done before any branch changes the instrument, so that no preview note is left sounding on
    // the one being replaced.
    p.getNotePreviews().stopAllPreviews();
    using Type = Sonvale::SynthType;
    if (synthType == "dx7")
    {
        // The presets must be there before one is picked by its index, so the initialisation comes
        // first. The FM groups come last, on top of the chosen patch.
        instruments.initDx7IfNeeded();
        instruments.setTrackSynthType (trackId, Type::FM);
        instruments.setTrackDx7Patch (trackId, presetIndex);
        applyFmGroups (p, trackId, params);
    }
    else if (synthType == "diffsinger")
    {
        instruments.setTrackSynthType (trackId, Type::DiffSinger);
        if (const auto voice = getString (params, "voiceName", {}); voice.isNotEmpty())
            p.getVocalTracks().setTrackDiffSingerVoice (trackId, voice);
    }
    else if (synthType == "utau")
    {
        instruments.setTrackSynthType (trackId, Type::Utau);
        // The path decides: a voicebankName without a path has no effect, while a path without a
        // name passes an empty name on.
        if (const auto path = getString (params, "voicebankPath", {}); path.isNotEmpty())
            p.getVocalTracks().setTrackUtauVoicebank (trackId, path, getString (params, "voicebankName", {}));
    }
    else if (synthType == "va")
        instruments.setTrackSynthType (trackId, Type::VirtualAnalog);
    else if (synthType == "vst3")
    {
        instruments.setTrackSynthType (trackId, Type::HostedVST3);
        if (const auto id = getString (params, "vst3PluginId", {}); id.isNotEmpty())
            p.getPluginHosting().setTrackVST3Plugin (trackId, id);
    }
    else if (synthType == "nodegraph")
    {
        // The order matters: the type first, then the graph, then the backends, which are made
        // from the hosted nodes of the graph just installed.
        instruments.setTrackSynthType (trackId, Type::NodeGraph);
        p.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, patchFrom (getString (params, "graphXml", {})),
                                                         getString (params, "name", "Patch"));
        // Its hosted nodes start their plug-ins, each only when the scan knows it.
        p.getPluginHosting().syncTrackGraphInstrumentHostedBackends (trackId);
    }
    else if (synthType == "soundfont" || synthType.isEmpty())
    {
        // A request without a synthType counts as a soundfont request, so sending just a trackId
        // and a presetIndex also sets the track's type to SoundFont.
        instruments.setTrackSynthType (trackId, Type::SoundFont);
        if (soundfontName.isNotEmpty())
        {
            // Loaded before it is assigned, since the preset index refers to the content of this
            // soundfont. Without a name, the other overload gets the index alone.
            instruments.getSoundfontRegistry().ensureSoundfontLoaded (soundfontName);
            instruments.setTrackInstrument (trackId, soundfontName, presetIndex);
        }
        else
            instruments.setTrackInstrument (trackId, presetIndex);
    }
    return ok;
}

// The names are passed on as the registry gives them. The same strings serve as soundfontName in
// getPresets and setTrackInstrument.
juce::String getSoundfonts (ProcessorFacets& p, const juce::var&)
{
    juce::Array<juce::var> names;
    for (const auto& name : p.getTrackInstruments().getSoundfontRegistry().getAvailableSoundfonts())
        names.add (name);
    return arrayReply (names);
}

juce::String getPresets (ProcessorFacets& p, const juce::var& params)
{
    auto& instruments = p.getTrackInstruments();
    auto& registry = instruments.getSoundfontRegistry();
    const auto name = getString (params, "soundfontName", {});
    juce::Array<juce::var> presets;
    // A missing name is answered with an empty list and not with an error.
    if (name.isEmpty())
        return arrayReply (presets);
    // A query can cause a load here. The count below is read after it, because it comes from the
    // loaded soundfont.
    registry.ensureSoundfontLoaded (name);
    const int count = registry.getSoundfontPresetCount (name);
    for (int i = 0; i < count; ++i)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("index", i);
        o->setProperty ("name", registry.getSoundfontPresetName (name, i, true));
        int bank = 0, program = 0;
        // The two fields are left out when the synth cannot give them. Sending the initial zeros
        // would look like a real preset at bank 0, program 0.
        if (instruments.getSoundfontSynth().getPresetBankProgram (name.toStdString(), i, bank, program))
        {
            o->setProperty ("bank", bank);
            o->setProperty ("program", program);
        }
        // Sent when there is one, so a client must expect presets without this field.
        if (const auto category = registry.getSfzPresetCategory (name, i); category.isNotEmpty())
            o->setProperty ("category", category);
        presets.add (o.get());
    }
    return arrayReply (presets);
}

juce::String getDx7Presets (ProcessorFacets& p, const juce::var&)
{
    auto& instruments = p.getTrackInstruments();
    // Fills the preset manager on first use. Without it, a listing requested before any track uses
    // FM could find no presets.
    instruments.initDx7IfNeeded();
    const auto all = instruments.getDx7PresetManager().getAllPresets(); // copied under its lock
    juce::Array<juce::var> list;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("index", (int) i);
        o->setProperty ("name", juce::String (all[i].name));
        o->setProperty ("bank", juce::String (all[i].bank));
        list.add (o.get());
    }
    return arrayReply (list);
}

// Builds a wavetable bank of its own on each call and never touches the processor, so it neither
// depends on a track nor disturbs one.
juce::String getWavetables (ProcessorFacets&, const juce::var&)
{
    VA::WavetableBank bank;
    // The bank has to be initialised before it has names to give. The sample rate has no effect on
    // the reply, which holds just names and positions.
    bank.init (44100.0);
    juce::Array<juce::var> list;
    const auto names = bank.getTableNames();
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("index", (int) i);
        o->setProperty ("name", juce::String (names[i]));
        list.add (o.get());
    }
    return arrayReply (list);
}

// The matrix of the track's FM slot; made with the slot's engine when the
// track never had one and `create` is set.
Dx7Mod::Dx7ModMatrix* matrixOf (ProcessorFacets& p, int trackId, bool create)
{
    // The matrix is fetched by the track's position, but the engine is created by the track's id;
    // do not mix the two. For an unknown track the position is negative, so both callers check the
    // track first.
    auto& instruments = p.getTrackInstruments();
    const int position = CommandTracks (p).trackIndexForId (trackId);
    auto* matrix = instruments.getTrackFmModMatrix (position);
    // Creating the engine also brings its matrix, so the matrix is fetched a second time. It stays
    // null when the engine could not be made.
    if (matrix == nullptr && create && instruments.getOrCreateTrackDx7 (trackId) != nullptr)
        matrix = instruments.getTrackFmModMatrix (position);
    return matrix;
}

// Reads without creating anything: a track that never had an FM engine is reported with the values
// of a blank matrix and gets no engine from being asked.
juce::String getDx7ModMatrix (ProcessorFacets& p, const juce::var& params)
{
    // Both matrix commands take track 0 when no id is sent, not the selected track as
    // setTrackInstrument does.
    const int trackId = getInt (params, "trackId", 0);
    if (findTrack (p, trackId) == nullptr)
        return invalidTrackId;
    // Must stay in this scope, because the reference below may refer to it until the reply is
    // built.
    const Dx7Mod::Dx7ModMatrix blank;
    const auto* found = matrixOf (p, trackId, false);
    const auto& matrix = found != nullptr ? *found : blank;
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("trackId", trackId);
    juce::Array<juce::var> lfos, slots;
    for (int i = 0; i < Dx7Mod::kNumLfos; ++i)
    {
        const auto lfo = matrix.getLFOParams (i);
        juce::DynamicObject::Ptr l (new juce::DynamicObject());
        l->setProperty ("rate", lfo.rate);
        l->setProperty ("shape", juce::String (Dx7Mod::Dx7ModMatrix::lfoShapeToString (lfo.shape)));
        l->setProperty ("bpmSync", lfo.bpmSync);
        l->setProperty ("syncDivision", lfo.syncDivision);
        lfos.add (l.get());
    }
    // Every slot is sent, unused ones too, so a slot's place in the list equals its index and fits
    // slotIndex in the set command.
    for (int i = 0; i < Dx7Mod::kNumSlots; ++i)
    {
        const auto slot = matrix.getSlot (i);
        juce::DynamicObject::Ptr s (new juce::DynamicObject());
        s->setProperty ("index", i);
        s->setProperty ("source", juce::String (Dx7Mod::Dx7ModMatrix::sourceToString (slot.source)));
        s->setProperty ("dest", juce::String (Dx7Mod::Dx7ModMatrix::destToString (slot.dest)));
        s->setProperty ("amount", slot.amount);
        // Needs both ends, a source and a destination other than 0. The amount does not count: a
        // slot with both ends set and amount 0 is still active.
        s->setProperty ("active", slot.source != 0 && slot.dest != 0);
        slots.add (s.get());
    }
    o->setProperty ("lfos", lfos);
    o->setProperty ("slots", slots);
    return objectReply (o);
}

// The matrix publishes each edit to the audio thread as a whole; it is saved
// with the project, so an edit marks the state dirty (no undo step).
juce::String setDx7ModMatrix (ProcessorFacets& p, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", 0);
    if (findTrack (p, trackId) == nullptr)
        return invalidTrackId;
    // Passing true creates the engine when the track has none, unlike in the query. If there is
    // still no matrix, nothing is edited and the state is not marked dirty.
    auto* matrix = matrixOf (p, trackId, true);
    if (matrix != nullptr)
    {
        if (hasParam (params, "lfoIndex"))
        {
            const int index = getInt (params, "lfoIndex", 0);
            // The clamp makes the read valid for any index. An index of 5 reads LFO 1, but the
            // check before the write uses the unclamped number, so nothing is stored.
            auto lfo = matrix->getLFOParams (juce::jlimit (0, 1, index));
            // An LFO edit is partial: each key sent replaces one value, and the others keep what
            // was just read from the matrix.
            if (hasParam (params, "rate"))
                lfo.rate = getFloat (params, "rate", lfo.rate);
            if (hasParam (params, "shape"))
                lfo.shape = Dx7Mod::Dx7ModMatrix::stringToLFOShape (getString (params, "shape", "sine").toStdString());
            if (hasParam (params, "bpmSync"))
                lfo.bpmSync = getBool (params, "bpmSync", lfo.bpmSync);
            if (hasParam (params, "syncDivision"))
                lfo.syncDivision = getFloat (params, "syncDivision", lfo.syncDivision);
            if (index == 0 || index == 1)
                matrix->setLFOParams (index, lfo);
        }
        if (hasParam (params, "slotIndex"))
        {
            const int index = getInt (params, "slotIndex", 0);
            // A slot edit replaces the whole slot, unlike an LFO edit. A request with slotIndex 2
            // and just an amount stores source "none" and dest "none" there, so a client must send
            // all three values each time.
            Dx7Mod::Slot slot;
            slot.source = Dx7Mod::Dx7ModMatrix::stringToSource (getString (params, "source", "none").toStdString());
            slot.dest = Dx7Mod::Dx7ModMatrix::stringToDest (getString (params, "dest", "none").toStdString());
            slot.amount = getFloat (params, "amount", 0.0f);
            // An index outside the slots is ignored and the reply does not change.
            if (index >= 0 && index < Dx7Mod::kNumSlots)
                matrix->setSlot (index, slot);
        }
        // Runs after the slot edit, so a slot written by the same request is cleared as well.
        if (getBool (params, "clearAll", false))
            matrix->clearSlots();
        // One mark covers the LFO, slot and clear edits of the request.
        CommandEditSteps (p).markStateDirty();
    }
    // Put together as text by hand, which works because the one variable part is an integer and
    // needs no escaping.
    return "{\"ok\": true, \"trackId\": " + juce::String (trackId) + "}";
}
} // namespace

// The strings are what clients send. Four of the seven commands are catalogue queries that name no
// track; the other three act on one track.
void registerInstrumentCommands (CommandTable& table)
{
    table.add ("set_track_instrument", withSession (setTrackInstrument));
    table.add ("get_soundfonts", withSession (getSoundfonts));
    table.add ("get_presets", withSession (getPresets));
    table.add ("get_dx7_presets", withSession (getDx7Presets));
    table.add ("get_wavetables", withSession (getWavetables));
    table.add ("get_dx7_mod_matrix", withSession (getDx7ModMatrix));
    table.add ("set_dx7_mod_matrix", withSession (setDx7ModMatrix));
}
} // namespace zibro::commands
