// "Tracks": the list-wide track settings and one "Track" per track record,
// in track order, with the track's instrument settings as attributes and its
// patch, speakers, clips, automation clips, synth settings and effect chains
// as children. A restore rebuilds each track's record from defaults and
// prepares the engine of its instrument through the session.

#include "state/DocumentElements.h"
#include "state/KeptElements.h"
#include "state/SynthSettingsElements.h"
#include "state/TrackChildren.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zibro::state
{
namespace
{
namespace ids
{
// The strings in this namespace are the document format: writer and reader share each constant, so
// renaming one makes the value in existing documents read as missing.
const juce::Identifier Tracks ("Tracks"), Track ("Track"), selectedTrackId ("selectedTrackId"),
    multiTrackEditMode ("multiTrackEditMode"), viewShowLinks ("viewShowLinks"),
    viewShowWaveformOverlay ("viewShowWaveformOverlay"), viewShowGhostNotes ("viewShowGhostNotes"),
    viewShowNoteLabels ("viewShowNoteLabels"), viewClipLaneVisible ("viewClipLaneVisible"),
    viewNoteColorMode ("viewNoteColorMode"), viewPianoRollPreferUndocked ("viewPianoRollPreferUndocked"),
    viewArrangerPreferUndocked ("viewArrangerPreferUndocked"), viewArrangerVisible ("viewArrangerVisible"),
    videoEditorPreferDocked ("videoEditorPreferDocked"), trackCount ("trackCount"), nextTrackId ("nextTrackId");
const juce::Identifier id ("id"), name ("name"), soundfontName ("soundfontName"), soundfontPreset ("soundfontPreset"),
    soundfontBank ("soundfontBank"), color ("color"), midiChannel ("midiChannel"),
    hostedVST3TuningMode ("hostedVST3TuningMode"), tuningOutputMode ("tuningOutputMode"),
    useExternalInstrument ("useExternalInstrument"), adsrAttack ("adsrAttack"), adsrDecay ("adsrDecay"),
    adsrSustain ("adsrSustain"), adsrRelease ("adsrRelease"), volume ("volume"), muted ("muted"), soloed ("soloed"),
    pan ("pan"), reverbSize ("reverbSize"), reverbMix ("reverbMix"), synthType ("synthType"),
    dx7PatchIndex ("dx7PatchIndex"), dx7UnisonVoices ("dx7UnisonVoices"), dx7UnisonDetune ("dx7UnisonDetune"),
    dx7StereoSpread ("dx7StereoSpread"), dx7VoiceMode ("dx7VoiceMode"), dx7GlideMode ("dx7GlideMode"),
    dx7GlideTime ("dx7GlideTime"), diffSingerVoice ("diffSingerVoice"), dsSpeaker ("dsSpeaker"),
    dsLanguage ("dsLanguage"), utauVoicebankPath ("utauVoicebankPath"), utauVoicebankName ("utauVoicebankName"),
    utauFlags ("utauFlags"), utauResamplerPath ("utauResamplerPath"), vst3PluginId ("vst3PluginId"),
    vst3PluginName ("vst3PluginName"), vst3LegacyTuning ("vst3LegacyTuning"),
    vst3LegacyInstanceCount ("vst3LegacyInstanceCount"), vst3SidechainSourceTrackId ("vst3SidechainSourceTrackId"),
    vst3State ("vst3State"), dsExprGender ("dsExprGender"), dsExprBreathiness ("dsExprBreathiness"),
    dsExprTension ("dsExprTension"), dsExprEnergy ("dsExprEnergy"), dsExprExpressiveness ("dsExprExpressiveness"),
    dsExprVelocity ("dsExprVelocity"), dsExprToneShift ("dsExprToneShift");
// The name attribute is used on Track, GraphInstrument and Speaker elements alike, so changing its
// text touches all three.
const juce::Identifier GraphInstrument ("GraphInstrument"), Graph ("Graph"), SpeakerBlend ("SpeakerBlend"),
    Speaker ("Speaker"), weight ("weight");
} // namespace ids

// Compared as int because a track's synthType is cast from whatever number the document held,
// which need not be a named enumerator.
constexpr int nodeGraph = (int) Sonvale::SynthType::NodeGraph;
constexpr int hosted = (int) Sonvale::SynthType::HostedVST3;

// Looks at direct children and returns the first match, so a second element with the same tag is
// ignored. The result still belongs to the parent.
const juce::XmlElement* childNamed (const juce::XmlElement& parent, const juce::Identifier& tag)
{
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName() == tag.toString())
            return child;
    return nullptr;
}

// Tells a missing flag from a stored false, which readFlag alone cannot do for settings that
// default to true, such as useExternalInstrument.
bool readBool (const AttributeView& a, const juce::Identifier& name, bool absent)
{
    return a.has (name) ? readFlag (a, name) : absent;
}

// An attribute that is present but empty gives empty text, not the fallback: name="" clears the
// track's name, while no name attribute keeps the record's.
juce::String readText (const AttributeView& a, const juce::Identifier& name, const juce::String& absent)
{
    const auto* t = a.find (name);
    return t != nullptr ? *t : absent;
}

// Leaving out empty text loses nothing, because readTrackAttributes reads these attributes as
// empty when they are missing.
void writeIfNotEmpty (juce::XmlElement& e, const juce::Identifier& name, const juce::String& value)
{
    if (value.isNotEmpty())
        e.setAttribute (name, value);
}

// --- writing ---

void writeTrackAttributes (juce::XmlElement& e, std::size_t position, const Sonvale::Track& t, WriteContext& w)
{
    // Several attributes below are skipped at their default value. Each skip relies on
    // readTrackAttributes giving that same default for a missing attribute, so a default must be
    // changed in both places, and doing so changes what existing documents mean.
    e.setAttribute (ids::id, (int) t.id);
    e.setAttribute (ids::name, t.name);
    e.setAttribute (ids::soundfontName, t.soundfontName);
    e.setAttribute (ids::soundfontPreset, (int) t.soundfontPreset);
    e.setAttribute (ids::soundfontBank, (int) t.soundfontBank);
    // Padding keeps eight digits when the alpha is small: ARGB 0x00ff8000 would print as "ff8000"
    // and is stored as "00ff8000".
    e.setAttribute (ids::color, juce::String::toHexString ((int) t.color.getARGB()).paddedLeft ('0', 8));
    e.setAttribute (ids::midiChannel, (int) t.midiChannel);
    e.setAttribute (ids::hostedVST3TuningMode, (int) t.hostedVST3TuningMode);
    e.setAttribute (ids::tuningOutputMode, (int) t.tuningOutputMode);
    writeBool (e, ids::useExternalInstrument, t.useExternalInstrument);
    writeFloat (e, ids::adsrAttack, t.adsrAttack);
    writeFloat (e, ids::adsrDecay, t.adsrDecay);
    writeFloat (e, ids::adsrSustain, t.adsrSustain);
    writeFloat (e, ids::adsrRelease, t.adsrRelease);
    writeFloat (e, ids::volume, t.volume);
    if (t.muted)
        e.setAttribute (ids::muted, 1);
    if (t.soloed)
        e.setAttribute (ids::soloed, 1);
    // A pan this close to the centre is dropped and comes back as exactly 0: 0.0005 is not
    // written, -0.25 is.
    if (std::abs (t.pan) > 0.001f)
        writeFloat (e, ids::pan, t.pan);
    writeFloat (e, ids::reverbSize, t.reverbSize);
    writeFloat (e, ids::reverbMix, t.reverbMix);
    e.setAttribute (ids::synthType, (int) t.synthType);
    e.setAttribute (ids::dx7PatchIndex, (int) t.dx7PatchIndex);
    // One voice is what the reader assumes, so 1 or less is not written and comes back as 1.
    if (t.dx7UnisonVoices > 1)
        e.setAttribute (ids::dx7UnisonVoices, (int) t.dx7UnisonVoices);
    if (t.dx7UnisonDetune > 0.001)
        writeDouble (e, ids::dx7UnisonDetune, t.dx7UnisonDetune);
    if (t.dx7StereoSpread > 0.001)
        writeDouble (e, ids::dx7StereoSpread, t.dx7StereoSpread);
    if (t.dx7VoiceMode != 0)
        e.setAttribute (ids::dx7VoiceMode, (int) t.dx7VoiceMode);
    if (t.dx7GlideMode != 0)
        e.setAttribute (ids::dx7GlideMode, (int) t.dx7GlideMode);
    // The reader's default here is 0.1, not 0, so the distance from 0.1 is tested: 0.1005 is left
    // out and returns as 0.1, while a glide time of 0 is written.
    if (std::abs (t.dx7GlideTime - 0.1f) > 0.001f)
        writeFloat (e, ids::dx7GlideTime, t.dx7GlideTime);
    writeIfNotEmpty (e, ids::diffSingerVoice, t.diffSingerVoice);
    writeIfNotEmpty (e, ids::dsSpeaker, t.dsSpeaker);
    writeIfNotEmpty (e, ids::dsLanguage, t.dsLanguage);
    writeIfNotEmpty (e, ids::utauVoicebankPath, t.utauVoicebankPath);
    writeIfNotEmpty (e, ids::utauVoicebankName, t.utauVoicebankName);
    writeIfNotEmpty (e, ids::utauFlags, t.utauFlags);
    writeIfNotEmpty (e, ids::utauResamplerPath, t.utauResamplerPath);
    // The plugin id gates the whole group: without one, the name, tuning, instance count,
    // sidechain source and state are not saved and return as defaults.
    if (t.vst3PluginId.isNotEmpty())
    {
        e.setAttribute (ids::vst3PluginId, t.vst3PluginId);
        writeIfNotEmpty (e, ids::vst3PluginName, t.vst3PluginName);
        if (t.vst3LegacyTuning)
            e.setAttribute (ids::vst3LegacyTuning, 1);
        // 4 is the count the reader gives a missing attribute; any other value, 0 included, has to
        // be written.
        if (t.vst3LegacyInstanceCount != 4)
            e.setAttribute (ids::vst3LegacyInstanceCount, (int) t.vst3LegacyInstanceCount);
        // Track id 0 is valid, so the test is for negative values; a missing attribute reads back
        // as -1.
        if (t.vst3SidechainSourceTrackId >= 0)
            e.setAttribute (ids::vst3SidechainSourceTrackId, (int) t.vst3SidechainSourceTrackId);
        // The state comes from the session's answer for this position, not straight from the
        // record's vst3State. When it is empty no attribute is written.
        const auto state = w.session.hostedInstrumentState (position, t);
        // This is JUCE's own text form of a MemoryBlock, which differs from standard Base64, so it
        // has to be read back with fromBase64Encoding.
        if (state.getSize() > 0)
            e.setAttribute (ids::vst3State, state.toBase64Encoding());
    }
}

void writeExpression (juce::XmlElement& e, const Sonvale::Track& t)
{
    // Written even at their defaults, unlike many of the attributes above. They are kept apart
    // from writeTrackAttributes but must follow it, so that the attribute order stays the same on
    // both paths that write a track.
    writeFloat (e, ids::dsExprGender, t.dsExprGender);
    writeFloat (e, ids::dsExprBreathiness, t.dsExprBreathiness);
    writeFloat (e, ids::dsExprTension, t.dsExprTension);
    writeFloat (e, ids::dsExprEnergy, t.dsExprEnergy);
    writeFloat (e, ids::dsExprExpressiveness, t.dsExprExpressiveness);
    writeFloat (e, ids::dsExprVelocity, t.dsExprVelocity);
    writeFloat (e, ids::dsExprToneShift, t.dsExprToneShift);
}

std::unique_ptr<juce::XmlElement> trackElement (std::size_t position, const Sonvale::Track& t, WriteContext& w)
{
    auto e = std::make_unique<juce::XmlElement> (ids::Track);
    if (w.trackStandIns != nullptr)
        w.trackStandIns->push_back ({ e.get(), &t, position });
    else
        writeTrackAttributes (*e, position, t, w);
    // The children are gathered here and moved into the element at the end, so the order of the
    // calls below is the order of the child elements.
    ChildSink children;
    if ((int) t.synthType == nodeGraph)
    {
        juce::String patchName;
        // A node-graph track for which the session returns no patch gets no GraphInstrument
        // element; restoreGraphInstrument then passes a null graph on restore.
        if (auto graph = w.session.graphInstrumentPatch (t.id, patchName))
        {
            auto* g = children.add (ids::GraphInstrument);
            g->setAttribute (ids::name, patchName);
            // The parent element takes ownership of the patch, hence the release. The patch keeps
            // its own tag, and the reader finds it only if that tag is "Graph".
            g->addChildElement (graph.release());
        }
    }
    if (! t.speakers.empty())
    {
        auto* blend = children.add (ids::SpeakerBlend);
        for (const auto& speaker : t.speakers)
        {
            auto* s = blend->createNewChildElement (ids::Speaker);
            s->setAttribute (ids::name, speaker.name);
            writeFloat (*s, ids::weight, speaker.weight);
        }
    }
    if (w.trackStandIns == nullptr)
        writeExpression (*e, t);
    // readOneTrack makes the same preset test, so clips in a preset are neither written nor read.
    if (! w.preset())
    {
        writeTrackClips (children, position, t, w);
        writeTrackAutomationClips (children, position, t, w);
    }
    writeVaParams (children, position, w);
    writeFmSettings (children, position, t, w);
    writeTrackEffectChains (children, position, t, w);
    children.moveInto (*e);
    return e;
}

// --- reading ---

void readTrackAttributes (const AttributeView& a, Sonvale::Track& t)
{
    // Expects a freshly built record: name, colour, MIDI channel and plugin state keep the value
    // already there when their attribute is missing, so a used record would leak old values. The
    // other fields are set either way. The id is not read here; readTracks needs it first to build
    // the record.
    t.name = readText (a, ids::name, t.name);
    t.soundfontName = readText (a, ids::soundfontName, {});
    t.soundfontPreset = readInt (a, ids::soundfontPreset, 0);
    t.soundfontBank = readInt (a, ids::soundfontBank, -1);
    // A colour with high alpha does not fit a positive int: "ff336699" parses to a negative
    // number, and the cast to unsigned restores 0xff336699.
    if (const auto colour = a.text (ids::color); colour.isNotEmpty())
        t.color = Sonvale::ArgbColour ((std::uint32_t) colour.getHexValue32());
    t.midiChannel = readInt (a, ids::midiChannel, t.midiChannel);
    t.hostedVST3TuningMode = readInt (a, ids::hostedVST3TuningMode, -1);
    t.tuningOutputMode = readInt (a, ids::tuningOutputMode, -1);
    t.useExternalInstrument = readBool (a, ids::useExternalInstrument, true);
    // A missing envelope value becomes -1, which keeps it distinct from a stored 0.
    t.adsrAttack = readFloat (a, ids::adsrAttack, -1.0f);
    t.adsrDecay = readFloat (a, ids::adsrDecay, -1.0f);
    t.adsrSustain = readFloat (a, ids::adsrSustain, -1.0f);
    t.adsrRelease = readFloat (a, ids::adsrRelease, -1.0f);
    t.volume = readFloat (a, ids::volume, Sonvale::Track::defaultVolume);
    t.muted = readFlag (a, ids::muted);
    t.soloed = readFlag (a, ids::soloed);
    t.pan = readFloat (a, ids::pan, 0.0f);
    t.reverbSize = readFloat (a, ids::reverbSize, 0.3f);
    t.reverbMix = readFloat (a, ids::reverbMix, 0.0f);
    t.synthType = (Sonvale::SynthType) readInt (a, ids::synthType, 0);
    t.dx7PatchIndex = readInt (a, ids::dx7PatchIndex, 0);
    t.dx7UnisonVoices = readInt (a, ids::dx7UnisonVoices, 1);
    t.dx7UnisonDetune = readDouble (a, ids::dx7UnisonDetune, 0.0);
    t.dx7StereoSpread = readDouble (a, ids::dx7StereoSpread, 0.0);
    t.dx7VoiceMode = readInt (a, ids::dx7VoiceMode, 0);
    t.dx7GlideMode = readInt (a, ids::dx7GlideMode, 0);
    t.dx7GlideTime = readFloat (a, ids::dx7GlideTime, 0.1f);
    t.diffSingerVoice = readText (a, ids::diffSingerVoice, {});
    t.dsSpeaker = readText (a, ids::dsSpeaker, {});
    t.dsLanguage = readText (a, ids::dsLanguage, {});
    t.utauVoicebankPath = readText (a, ids::utauVoicebankPath, {});
    t.utauVoicebankName = readText (a, ids::utauVoicebankName, {});
    t.utauFlags = readText (a, ids::utauFlags, {});
    t.utauResamplerPath = readText (a, ids::utauResamplerPath, {});
    t.vst3PluginId = readText (a, ids::vst3PluginId, {});
    t.vst3PluginName = readText (a, ids::vst3PluginName, {});
    t.vst3LegacyTuning = readFlag (a, ids::vst3LegacyTuning);
    t.vst3LegacyInstanceCount = readInt (a, ids::vst3LegacyInstanceCount, 4);
    t.vst3SidechainSourceTrackId = readInt (a, ids::vst3SidechainSourceTrackId, -1);
    if (const auto state = a.text (ids::vst3State); state.isNotEmpty())
    {
        // Decoding goes into a local block, so text that fails to decode or decodes to nothing
        // leaves the record's state as it was.
        juce::MemoryBlock block;
        if (block.fromBase64Encoding (state) && block.getSize() > 0)
            t.vst3State = std::move (block);
    }
    t.dsExprGender = readFloat (a, ids::dsExprGender, 0.0f);
    t.dsExprBreathiness = readFloat (a, ids::dsExprBreathiness, 0.5f);
    t.dsExprTension = readFloat (a, ids::dsExprTension, 0.5f);
    t.dsExprEnergy = readFloat (a, ids::dsExprEnergy, 0.5f);
    t.dsExprExpressiveness = readFloat (a, ids::dsExprExpressiveness, 1.0f);
    t.dsExprVelocity = readFloat (a, ids::dsExprVelocity, 1.0f);
    t.dsExprToneShift = readFloat (a, ids::dsExprToneShift, 0.0f);
}

void readSpeakers (const juce::XmlElement& e, Sonvale::Track& t)
{
    // Cleared before the lookup, so a track without a SpeakerBlend element ends with no speakers.
    t.speakers.clear();
    const auto* blend = childNamed (e, ids::SpeakerBlend);
    if (blend == nullptr)
        return;
    for (const auto* child : blend->getChildIterator())
    {
        if (child->getTagName() != ids::Speaker.toString())
            continue;
        const AttributeView s (*child);
        Sonvale::Track::SpeakerWeight speaker;
        speaker.name = s.text (ids::name);
        speaker.weight = readFloat (s, ids::weight, 1.0f);
        // A speaker without a name is dropped and the others keep their stored weights: "A" at 0.7
        // beside a nameless 0.3 leaves just "A" at 0.7.
        if (speaker.name.isNotEmpty())
            t.speakers.push_back (std::move (speaker));
    }
}

void restoreGraphInstrument (const juce::XmlElement& e, const Sonvale::Track& t, ReadContext& r)
{
    // The session is called in every case: a missing GraphInstrument or a missing Graph inside it
    // gives a null graph, and a missing name gives "Patch".
    const auto* element = childNamed (e, ids::GraphInstrument);
    const auto patchName = element != nullptr ? element->getStringAttribute (ids::name, "Patch") : juce::String ("Patch");
    const auto* graph = element != nullptr ? childNamed (*element, ids::Graph) : nullptr;
    r.session.restoreGraphInstrument (t.id, graph, patchName);
}

void readOneTrack (const juce::XmlElement& e, std::size_t position, std::int32_t trackId, Sonvale::Track& t, ReadContext& r)
{
    // Replaces the whole record, so nothing of the track that stood at this position survives. The
    // steps below depend on this and on their order: the attributes come first because later steps
    // use synthType and vst3PluginId.
    t = Sonvale::Track (trackId);
    readTrackAttributes (AttributeView (e), t);
    readSpeakers (e, t);
    if (! r.preset())
    {
        // Removes any clips the new record starts with, so that the track ends up with those
        // readTrackClips gives it.
        t.clips.clear();
        readTrackClips (e, position, t, r);
        readTrackAutomationClips (e, position, t, r);
    }
    // The FM settings and the insert chain are read into the record before prepareTrackEngine
    // receives it, so the engine is prepared from a record that already holds them.
    readFmSettings (e, position, t, r);
    readTrackInsertChain (e, position, t, r);
    // Three cases: a node graph is restored from its patch, a hosted plugin track without a plugin
    // id has nothing to prepare, and any other type goes to prepareTrackEngine.
    const int type = (int) t.synthType;
    if (type == nodeGraph)
        restoreGraphInstrument (e, t, r);
    else if (type != hosted || t.vst3PluginId.isNotEmpty())
        r.session.prepareTrackEngine (position, t);
    // These two steps have to stay after the branch above, because they work on an engine and not
    // just on the record.
    readTrackNoteEffects (e, position, t, r);
    readVaParams (e, position, t, r);
}

void readListSettings (const AttributeView& a, StateSession::TrackListSettings& s)
{
    // Without its attribute, multi-track editing is switched off, while the settings below keep
    // their current value, so a document that lacks them leaves the views as they are.
    s.multiTrackEditMode = readFlag (a, ids::multiTrackEditMode);
    s.viewShowLinks = readBool (a, ids::viewShowLinks, s.viewShowLinks);
    s.viewShowWaveformOverlay = readBool (a, ids::viewShowWaveformOverlay, s.viewShowWaveformOverlay);
    s.viewShowGhostNotes = readBool (a, ids::viewShowGhostNotes, s.viewShowGhostNotes);
    s.viewShowNoteLabels = readBool (a, ids::viewShowNoteLabels, s.viewShowNoteLabels);
    s.viewClipLaneVisible = readBool (a, ids::viewClipLaneVisible, s.viewClipLaneVisible);
    s.viewNoteColorMode = readInt (a, ids::viewNoteColorMode, s.viewNoteColorMode);
    s.viewPianoRollPreferUndocked = readBool (a, ids::viewPianoRollPreferUndocked, s.viewPianoRollPreferUndocked);
    s.viewArrangerPreferUndocked = readBool (a, ids::viewArrangerPreferUndocked, s.viewArrangerPreferUndocked);
    s.viewArrangerVisible = readBool (a, ids::viewArrangerVisible, s.viewArrangerVisible);
    s.videoEditorPreferDocked = readBool (a, ids::videoEditorPreferDocked, s.videoEditorPreferDocked);
}

void writeListSettings (juce::XmlElement& e, const StateSession::TrackListSettings& s)
{
    // Flags are written when false too; if left out, readListSettings would keep the session's
    // current value instead of turning them off.
    writeBool (e, ids::multiTrackEditMode, s.multiTrackEditMode);
    writeBool (e, ids::viewShowLinks, s.viewShowLinks);
    writeBool (e, ids::viewShowWaveformOverlay, s.viewShowWaveformOverlay);
    writeBool (e, ids::viewShowGhostNotes, s.viewShowGhostNotes);
    writeBool (e, ids::viewShowNoteLabels, s.viewShowNoteLabels);
    writeBool (e, ids::viewClipLaneVisible, s.viewClipLaneVisible);
    e.setAttribute (ids::viewNoteColorMode, s.viewNoteColorMode);
    writeBool (e, ids::viewPianoRollPreferUndocked, s.viewPianoRollPreferUndocked);
    writeBool (e, ids::viewArrangerPreferUndocked, s.viewArrangerPreferUndocked);
    writeBool (e, ids::viewArrangerVisible, s.viewArrangerVisible);
    writeBool (e, ids::videoEditorPreferDocked, s.videoEditorPreferDocked);
}
} // namespace

void writeTrackElementAttributes (juce::XmlElement& e, std::size_t position, const Sonvale::Track& record, WriteContext& w)
{
    // Same order as in trackElement, so attributes filled in later come out in the same sequence
    // as those written at once.
    writeTrackAttributes (e, position, record, w);
    writeExpression (e, record);
}

void writeTracks (ChildSink& root, WriteContext& w)
{
    const auto* list = w.session.tracksForEdit();
    if (list == nullptr)
    {
        // A session without a track list passes on the elements that readTracks kept, so loading
        // and saving does not lose the tracks. They are copied because the kept ones stay with the
        // session for the next save.
        if (const auto* kept = w.session.keptElements().find (ids::Tracks.toString()))
            for (const auto& e : *kept)
                root.add (std::make_unique<juce::XmlElement> (*e));
        return;
    }
    auto* e = root.add (ids::Tracks);
    e->setAttribute (ids::selectedTrackId, (int) w.session.selectedTrackId());
    const auto* settings = w.session.trackListSettings();
    writeListSettings (*e, settings != nullptr ? *settings : StateSession::TrackListSettings {});
    // readTracks uses this count only when the element has no Track children; otherwise the number
    // of children decides.
    e->setAttribute (ids::trackCount, (int) list->size());
    e->setAttribute (ids::nextTrackId, (int) w.session.nextTrackId());
    ChildSink tracks;
    for (std::size_t position = 0; position < list->size(); ++position)
        tracks.add (trackElement (position, (*list)[position], w));
    tracks.moveInto (*e);
}

void readTracks (const juce::XmlElement& e, ReadContext& r)
{
    if (r.session.tracksForEdit() == nullptr)
    {
        r.session.keptElements().keep (e, false);
        return;
    }
    // Collected before anything is restored, because initializeTracks needs the count. The
    // pointers refer into the element being read and own nothing.
    std::vector<const juce::XmlElement*> elements;
    for (const auto* child : e.getChildIterator())
        if (child->getTagName() == ids::Track.toString())
            elements.push_back (child);
    const AttributeView a (e);
    // With three Track children and trackCount="8" the list is set up for three; with no children
    // it is set up for 8, or for 16 when trackCount is missing too. The min keeps the size within
    // int before the cast.
    r.session.initializeTracks (elements.empty() ? readInt (a, ids::trackCount, 16) : (int) std::min<std::size_t> (elements.size(), (std::size_t) std::numeric_limits<int>::max()));
    // Fetched again after initializeTracks, so that the loop works on the list as it stands once
    // set up.
    auto* list = r.session.tracksForEdit();

    // Takes the values when the session has no list settings; they are then dropped.
    StateSession::TrackListSettings discarded;
    auto* settings = r.session.trackListSettings();
    readListSettings (a, settings != nullptr ? *settings : discarded);

    // Bounded by both sizes, since the session decides how long its list really is.
    for (std::size_t position = 0; position < elements.size() && position < list->size(); ++position)
    {
        const auto& element = *elements[position];
        // A track without an id takes its position: the third Track element gets id 2.
        const auto trackId = readInt (AttributeView (element), ids::id, (std::int32_t) position);
        // A skipped element still uses up its position: the record there stays as initializeTracks
        // left it, and the following tracks do not move up.
        if (trackId < 0)
            continue;
        readOneTrack (element, position, trackId, (*list)[position], r);
    }

    // Scans the list and not the elements, so records that were not restored count as well.
    // Starting at -1 makes the next id 0 for an empty list.
    std::int64_t largest = -1;
    for (const auto& t : *list)
        largest = std::max<std::int64_t> (largest, t.id);
    // The sum is made in 64 bits so it cannot overflow: a largest id of 2147483647 gives
    // 2147483648, which is clamped back to 2147483647.
    const auto past = (std::int32_t) std::min<std::int64_t> (largest + 1, std::numeric_limits<std::int32_t>::max());
    // The stored next id counts only when it is higher. With a largest id of 4, a stored 3 becomes
    // 5, so that a new track does not reuse an id, and a stored 9 stays 9.
    r.session.setNextTrackId (std::max (readInt (a, ids::nextTrackId, past), past));

    const std::int32_t first = list->empty() ? 0 : list->front().id;
    const auto selected = readInt (a, ids::selectedTrackId, first);
    // A selection naming no track in the list falls back to the first track's id, or to 0 when the
    // list is empty.
    const bool exists = std::any_of (list->begin(), list->end(), [selected] (const Sonvale::Track& t) { return t.id == selected; });
    r.session.setSelectedTrackId (exists ? selected : first);
    // Called last, when the records, the next id and the selection are all in place.
    r.session.tracksRestored();
}
} // namespace zibro::state
