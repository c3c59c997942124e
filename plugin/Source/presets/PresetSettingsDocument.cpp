// The older settings document ("ZibroPreset"): each known child element is
// read with the document's defaults into plain values and handed to the
// session, in document order. Numbers come through the guarded readers, as
// the file is outside input.

#include "presets/PresetManager.h"

#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cfloat>

namespace zibro::presets
{
namespace
{
int intOf (const juce::XmlElement& e, const char* name, int fallback)
{
    return safeio::untrustedIntAttribute (e, name, fallback);
}

// Narrowed without leaving float's range: the setters clamp what they keep.
float floatOf (const juce::XmlElement& e, const char* name, float fallback)
{
    // The clamp is done while the value is still a double, because converting one beyond float's
    // range is undefined in C++. A file's 1e300 therefore arrives as FLT_MAX.
    return (float) std::clamp (safeio::untrustedDoubleAttribute (e, name, fallback), -(double) FLT_MAX, (double) FLT_MAX);
}

// An empty optional means the document says nothing on the matter, which a plain int could not
// tell from a stated 0.
std::optional<int> presentInt (const juce::XmlElement& e, const char* name)
{
    if (! e.hasAttribute (name))
        return std::nullopt;
    // The 0 is passed on only for an attribute that is there, so it never stands for a missing
    // one.
    return intOf (e, name, 0);
}

std::optional<bool> presentBool (const juce::XmlElement& e, const char* name)
{
    if (! e.hasAttribute (name))
        return std::nullopt;
    // JUCE takes a text starting with 1, t, T, y or Y as true and other texts as false, so "off"
    // is a stated false, not an empty optional.
    return e.getBoolAttribute (name);
}

// Plain members get a value even when their attribute is missing, so an element with no attributes
// still carries a full set of defaults. The optional ones stay empty then, leaving the choice to
// the session.
InternalSynthValues readInternalSynth (const juce::XmlElement& e)
{
    InternalSynthValues v;
    v.enabled = e.getBoolAttribute ("enabled", false);
    v.muteMidi = e.getBoolAttribute ("muteMidi", false);
    v.useMPE = e.getBoolAttribute ("useMPE", true);
    v.pitchBendRange = intOf (e, "pitchBendRange", 48);
    v.showOnlyActiveChannels = e.getBoolAttribute ("showOnlyActiveChannels", false);
    v.ratioSourceMode = presentInt (e, "ratioSourceMode");
    v.useIntervalSnapping = e.getBoolAttribute ("useIntervalSnapping", true);
    v.harmonicWindowStart = presentInt (e, "harmonicWindowStart");
    v.harmonicWindowDirection = presentInt (e, "harmonicWindowDirection");
    v.harmonicWindowUtonal = presentBool (e, "harmonicWindowUtonal");
    v.useAutoSubIntervals = e.getBoolAttribute ("useAutoSubIntervals", true);
    v.naturalIntervalsOnly = e.getBoolAttribute ("naturalIntervalsOnly", false);
    return v;
}

ContextMenuValues readContextMenu (const juce::XmlElement& e)
{
    // Filled by position: the order must follow the members of ContextMenuValues. All five are
    // bool, so the compiler would accept a swapped pair.
    return { e.getBoolAttribute ("intervals", true), e.getBoolAttribute ("chordsFromRoot", true),
             e.getBoolAttribute ("chordsStacked", true), e.getBoolAttribute ("harmonicSeries", true),
             e.getBoolAttribute ("consecutive", true) };
}

TrackListValues readTrackList (const juce::XmlElement& e)
{
    TrackListValues v;
    v.selectedTrackId = intOf (e, "selectedTrackId", 0);
    v.multiTrackEditMode = e.getBoolAttribute ("multiTrackEditMode", false);
    v.viewShowLinks = presentBool (e, "viewShowLinks");
    v.viewShowWaveformOverlay = presentBool (e, "viewShowWaveformOverlay");
    v.viewShowGhostNotes = presentBool (e, "viewShowGhostNotes");
    v.viewShowNoteLabels = presentBool (e, "viewShowNoteLabels");
    v.viewClipLaneVisible = presentBool (e, "viewClipLaneVisible");
    v.viewPianoRollPreferUndocked = presentBool (e, "viewPianoRollPreferUndocked");
    v.viewArrangerPreferUndocked = presentBool (e, "viewArrangerPreferUndocked");
    v.viewArrangerVisible = presentBool (e, "viewArrangerVisible");
    v.videoEditorPreferDocked = presentBool (e, "videoEditorPreferDocked");
    v.viewNoteColorMode = presentInt (e, "viewNoteColorMode");
    return v;
}

// The id comes from the caller, which has already matched it to an existing track. Two defaults
// derive from it: id 2 gives the name "Track 3" and MIDI channel 3.
TrackValues readTrack (const juce::XmlElement& e, int id)
{
    TrackValues v;
    v.id = id;
    v.name = e.getStringAttribute ("name", "Track " + juce::String (id + 1)); // id is a track position here
    v.soundfontName = e.getStringAttribute ("soundfontName");
    v.soundfontPreset = intOf (e, "soundfontPreset", 0);
    v.soundfontBank = intOf (e, "soundfontBank", -1);
    v.midiChannel = intOf (e, "midiChannel", id + 1);
    v.useExternalInstrument = e.getBoolAttribute ("useExternalInstrument", false);
    // Filled by position too: attack, decay, sustain, release.
    v.adsr = { floatOf (e, "adsrAttack", -1.0f), floatOf (e, "adsrDecay", -1.0f), floatOf (e, "adsrSustain", -1.0f),
               floatOf (e, "adsrRelease", -1.0f) };
    v.volume = floatOf (e, "volume", 0.5011872f);
    v.pan = floatOf (e, "pan", 0.0f);
    v.reverbSize = floatOf (e, "reverbSize", 0.3f);
    v.reverbMix = floatOf (e, "reverbMix", 0.0f);
    return v;
}

void applyTracks (const juce::XmlElement& e, PresetSession& session)
{
    // The list-wide values go first, then the tracks one by one. Two Track elements with the same
    // id are both applied, the later one last.
    session.applyTrackList (readTrackList (e));
    for (const auto* track : e.getChildWithTagNameIterator ("Track"))
    {
        // Settings documents change the tracks there are; they never add one.
        const int id = intOf (*track, "id", 0);
        // With three tracks, ids 0 to 2 are applied and 3 or -1 is skipped. A Track without an id
        // was read as 0 and so addresses the first track.
        if (id >= 0 && id < session.numTracks())
            session.applyTrack (readTrack (*track, id));
    }
}
} // namespace

// The wanted id is limited to 0 up to the count less one, then looked up. For ids 0, 1, 2 a wanted
// 9 gives 2; for ids 4, 5, 6 it also becomes 2, which is not there, so the first id, 4, is
// returned.
int selectedTrackFor (int wanted, const std::vector<int>& trackIds)
{
    // This must come first: with no tracks the upper limit would be -1, below the lower one, which
    // std::clamp does not allow, and front() needs an element.
    if (trackIds.empty())
        return -1;
    const int clamped = std::clamp (wanted, 0, (int) trackIds.size() - 1);
    return std::find (trackIds.begin(), trackIds.end(), clamped) != trackIds.end() ? clamped : trackIds.front();
}
} // namespace zibro::presets

// The root's tag is checked before the session is touched, so a false return means nothing was
// changed. Children with other tags are passed over, and a repeated one is applied again.
bool PresetManager::applySettingsXml (const juce::XmlElement& xml)
{
    using namespace zibro::presets;
    if (! xml.hasTagName ("ZibroPreset") && ! xml.hasTagName ("SonvaleState"))
        return false;

    // Nothing between this call and settingsApplied() returns early, so the two stay paired; keep
    // that when adding a branch.
    session.settingsWillApply();
    for (const auto* child : xml.getChildIterator())
    {
        if (child->hasTagName ("APVTS"))
        {
            // The parameter state is the element inside the APVTS wrapper. An empty wrapper leaves
            // the parameters as they are.
            if (const auto* tree = child->getFirstChildElement())
                session.replaceParameterState (*tree);
        }
        else if (child->hasTagName ("MidiCC"))
        {
            session.applyMidiCC ({ zibro::safeio::untrustedIntAttribute (*child, "bpmCC", -1),
                                   zibro::safeio::untrustedIntAttribute (*child, "harmonicsCC", -1) });
        }
        else if (child->hasTagName ("InternalSynth"))
        {
            session.applyInternalSynth (readInternalSynth (*child));
        }
        else if (child->hasTagName ("ContextMenu"))
        {
            session.applyContextMenu (readContextMenu (*child));
        }
        else if (child->hasTagName ("Tracks"))
        {
            applyTracks (*child, session);
        }
        else if (child->hasTagName ("Shortcuts"))
        {
            session.applyShortcuts (*child);
        }
    }
    session.settingsApplied();
    return true;
}
