/*
 * Turns a processor's project into an ordered list of named text fields, and its saved state into
 * XML or masked bytes, so that tests can compare two projects and say where they part. The field
 * list is built in a fixed order from tempo to session graph, with numbers printed exactly enough
 * that unequal values give unequal text. Note ids are written either as they are or as the place
 * the note has in the project, which lets projects with renumbered notes compare equal. The
 * comparing functions walk two lists or two XML trees side by side and report differences as
 * readable lines.
 */
#include "support/ProjectFields.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorStateSession.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackEffectCapture.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "processor/ProjectSession.h"

#include "graph/GraphXml.h"
#include "state/StatePacking.h"
#include "state/SynthSettingsElements.h"
#include "effects/EffectChain.h"
#include "model/CompactVector.h"
#include "model/Note.h"
#include "model/NoteFields.h"
#include "model/PitchBendPoint.h"
#include "model/Track.h"
#include "processor/ProcessorLimits.h"
#include "state/StateSaveContext.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <map>

namespace zibrotest
{
namespace
{
// Nine significant digits are enough to tell any two floats apart, so equal text means an equal
// value: 0.1f prints as 0.100000001. Fewer digits could hide a change in the last bits.
std::string text (float v)
{
    char b[32];
    std::snprintf (b, sizeof (b), "%.9g", (double) v);
    return b;
}
// A double needs seventeen digits for the same guarantee, so 0.1 prints as 0.10000000000000001.
std::string text (double v)
{
    char b[40];
    std::snprintf (b, sizeof (b), "%.17g", v);
    return b;
}
std::string text (int32_t v) { return std::to_string (v); }
std::string text (bool v) { return v ? "true" : "false"; }
std::string text (const juce::String& v) { return "\"" + v.toStdString() + "\""; }
std::string text (const Sonvale::Note::VibratoParams& v)
{
    return text (v.length) + " " + text (v.period) + " " + text (v.depth) + " " + text (v.fadeIn) + " " + text (v.fadeOut)
           + " " + text (v.shift) + " " + text (v.drift);
}
std::string text (const Sonvale::PitchBendPoint& b)
{
    return text (b.pos) + " " + text (b.semi) + " " + text (b.tension) + " " + text (b.sCurve) + " " + text (b.vibDepth)
           + " " + text (b.vibRate) + " " + text (b.vibWave) + " " + text (b.vibFade) + " " + text (b.vibFadeOut);
}
std::string text (const Sonvale::PitchOverridePoint& o) { return text (o.p) + " " + text (o.hz) + " " + text (o.frozen); }
std::string text (const Sonvale::WarpMarker& w) { return text (w.sampleTime) + " " + text (w.beatPos); }
std::string text (const Sonvale::BlobGainEnvelope& e)
{
    std::string out;
    for (const auto& [t, g] : e)
        out += "(" + text (t) + " " + text (g) + ")";
    return out;
}
// The count comes first, so an empty list reads "[0]" and two points read "[2] {...} {...}". The
// overload for the element type has to be declared above this template: the Sonvale types don't
// bring this namespace into the lookup, so a later one wouldn't be found.
template <typename T>
std::string text (const Sonvale::CompactVector<T>& list)
{
    std::string out = "[" + std::to_string (list.size()) + "]";
    for (const auto& v : list)
        out += " {" + text (v) + "}";
    return out;
}

// Hands the float back unchanged. The bit pattern in the frequency fields comes from the memcpy
// copies made there.
float bitsOf (float f) { return f; }

// Decides how a note id is written. With `stored` set it is the number itself; otherwise it is the
// place recorded in `notes`, such as "free 0" or "track 2 clip 0 note 3", which stays the same
// when ids are renumbered.
struct Namer
{
    bool stored = true;
    std::map<int, std::string> notes; // id -> place
    std::string note (int id) const
    {
        // A negative id is written as its number in both modes and is never looked up.
        if (stored || id < 0)
            return std::to_string (id);
        const auto it = notes.find (id);
        // An id that belongs to no listed note still gives a text, so a dangling reference shows
        // up as a difference against a project where the note exists.
        return it != notes.end() ? it->second : "unknown note";
    }
};

// Takes the fields of types other than int32_t; the plain overload below is preferred for an exact
// int32_t. The text overload for a field's type must be declared above this point.
template <typename T>
void addNoteField (Fields& f, const std::string& at, const std::string& name, const T& value, const Namer&)
{
    f.add (at + "." + name, text (value));
}
// Integer fields are sorted out by name: only "id" and "sourceNoteId" hold note ids and go through
// `names`. Another integer field that holds a note id has to be added to this test, or it would be
// compared by raw number.
void addNoteField (Fields& f, const std::string& at, const std::string& name, int32_t value, const Namer& names)
{
    f.add (at + "." + name, name == "id" || name == "sourceNoteId" ? names.note (value) : text (value));
}

// Must stay a template: `if constexpr` then drops the branch that doesn't fit the record, so a
// record type lacking the third group of fields still compiles. The macros use the parameter names
// f, at, n and names directly, so renaming one means changing them too.
template <typename NoteRecord>
void addNote (Fields& f, const std::string& at, const NoteRecord& n, const Namer& names)
{
    // Every field of the record, from the one field list; ids by place.
#define ZIBRO_NOTE_FIELD(type, field, ...) addNoteField (f, at, #field, n.field, names);
// Fields of the fourth group are reached through details() instead of the record itself.
#define ZIBRO_NOTE_DETAIL(type, field, ...) addNoteField (f, at, #field, n.details().field, names);
    if constexpr (std::is_same_v<NoteRecord, Sonvale::Note>)
    {
        SONVALE_NOTE_FIELDS (ZIBRO_NOTE_FIELD, ZIBRO_NOTE_FIELD, ZIBRO_NOTE_FIELD, ZIBRO_NOTE_DETAIL)
    }
    else
    {
        // A record type other than Sonvale::Note has the third group skipped; the other groups are
        // written the same way.
        SONVALE_NOTE_FIELDS (ZIBRO_NOTE_FIELD, ZIBRO_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, ZIBRO_NOTE_DETAIL)
    }
#undef ZIBRO_NOTE_FIELD
#undef ZIBRO_NOTE_DETAIL
}

// Captures the live chain into a scratch track record and reads the fields from there, so the
// chain is compared in the form a track record holds it. The scratch track's id 0 isn't written.
void addChain (Fields& f, const std::string& at, const AirwindowsEffectChain& chain)
{
    Sonvale::Track record (0);
    captureTrackEffectChain (chain, record);
    f.add (at + ".size", std::to_string (record.effectChain.size()));
    for (std::size_t k = 0; k < record.effectChain.size(); ++k)
    {
        const auto& e = record.effectChain[k];
        const auto fx = at + "[" + std::to_string (k) + "]";
        f.add (fx + ".type", text (e.type));
        f.add (fx + ".name", text (e.name));
        f.add (fx + ".pluginId", text (e.pluginId));
        f.add (fx + ".bypassed", text (e.bypassed));
        f.add (fx + ".dryWet", text (e.dryWet));
        f.add (fx + ".nParams", text (e.nParams));
        // Runs over the whole stored parameter list rather than up to nParams, which is a field of
        // its own above.
        for (std::size_t q = 0; q < e.params.size(); ++q)
            f.add (fx + ".p" + std::to_string (q), text (e.params[q]));
    }
}

// The built-in synthesizers' settings of the track at position i, as the state document writes them.
std::string synthSettings (ProcessorFacets& p, std::size_t i)
{
    // Uses the state document's own writers, so a setting they write is compared without being
    // listed here.
    ProcessorStateSession session (p);
    zibro::state::WriteContext w { session, StateSaveContext::Project, false };
    zibro::state::ChildSink sink;
    zibro::state::writeVaParams (sink, i, w);
    zibro::state::writeFmSettings (sink, i, p.getTrackSettings().getTracks()[i], w);
    std::string out;
    // Each element is put on one line without an XML header, so all the settings make one field
    // value. A single changed setting therefore shows both whole strings.
    for (auto& child : sink.take())
        out += child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    return out;
}

// `i` is the track's position in the list, not its id; labels, synth settings and the effect chain
// all go by position.
void addTrack (Fields& f, ProcessorFacets& p, std::size_t i, const Namer& names, const FieldOptions& o)
{
    const auto& t = p.getTrackSettings().getTracks()[i];
    const auto at = "track[" + std::to_string (i) + "]";
// Makes the label from the member's name and the value from the member, so the two can't drift
// apart: ZIBRO_TRACK (pan) adds "track[0].pan" for the first track.
#define ZIBRO_TRACK(field) f.add (at + "." #field, text (t.field))
    ZIBRO_TRACK (id);
    ZIBRO_TRACK (name);
    ZIBRO_TRACK (soundfontName);
    ZIBRO_TRACK (soundfontPreset);
    ZIBRO_TRACK (soundfontBank);
    ZIBRO_TRACK (midiChannel);
    ZIBRO_TRACK (useExternalInstrument);
    f.add (at + ".color", std::to_string (t.color.argb));
    ZIBRO_TRACK (adsrAttack);
    ZIBRO_TRACK (adsrDecay);
    ZIBRO_TRACK (adsrSustain);
    ZIBRO_TRACK (adsrRelease);
    ZIBRO_TRACK (volume);
    ZIBRO_TRACK (muted);
    ZIBRO_TRACK (soloed);
    ZIBRO_TRACK (pan);
    ZIBRO_TRACK (reverbSize);
    ZIBRO_TRACK (reverbMix);
    // Enum members are cast to int by hand, here and for the clips' loopEventMode, and so stay
    // outside the macro.
    f.add (at + ".synthType", std::to_string ((int) t.synthType));
    ZIBRO_TRACK (dx7PatchIndex);
    ZIBRO_TRACK (dx7UnisonVoices);
    ZIBRO_TRACK (dx7UnisonDetune);
    ZIBRO_TRACK (dx7StereoSpread);
    ZIBRO_TRACK (dx7VoiceMode);
    ZIBRO_TRACK (dx7GlideMode);
    ZIBRO_TRACK (dx7GlideTime);
    ZIBRO_TRACK (dx7FilterEnabled);
    ZIBRO_TRACK (dx7FilterType);
    ZIBRO_TRACK (dx7FilterMode);
    ZIBRO_TRACK (dx7FilterCutoff);
    ZIBRO_TRACK (dx7FilterResonance);
    ZIBRO_TRACK (dx7FilterDrive);
    ZIBRO_TRACK (diffSingerVoice);
    ZIBRO_TRACK (dsSpeaker);
    ZIBRO_TRACK (dsLanguage);
    ZIBRO_TRACK (utauVoicebankPath);
    ZIBRO_TRACK (utauVoicebankName);
    ZIBRO_TRACK (utauFlags);
    ZIBRO_TRACK (utauResamplerPath);
    ZIBRO_TRACK (vst3PluginId);
    ZIBRO_TRACK (vst3PluginName);
    ZIBRO_TRACK (vst3LegacyTuning);
    ZIBRO_TRACK (vst3LegacyInstanceCount);
    ZIBRO_TRACK (hostedVST3TuningMode);
    ZIBRO_TRACK (tuningOutputMode);
    ZIBRO_TRACK (dsExprGender);
    ZIBRO_TRACK (dsExprBreathiness);
    ZIBRO_TRACK (dsExprTension);
    ZIBRO_TRACK (dsExprEnergy);
    ZIBRO_TRACK (dsExprExpressiveness);
    ZIBRO_TRACK (dsExprVelocity);
    ZIBRO_TRACK (dsExprToneShift);
#undef ZIBRO_TRACK
    f.add (at + ".synthSettings", synthSettings (p, i));
    // Chains are asked for only below maxTracks; a track past that limit gets no chain fields at
    // all.
    if (i < (std::size_t) ProcessorLimits::maxTracks)
        addChain (f, at + ".chain", p.getTrackEffectChains().getTrackEffectChain ((int) i));
    // Counts go in before the items they count. With one clip more, the report starts with "clips:
    // 2 became 3" instead of a puzzling mismatch of field names further on.
    f.add (at + ".clips", std::to_string (t.clips.size()));
    for (std::size_t c = 0; c < t.clips.size(); ++c)
    {
        const auto& clip = t.clips[c];
        const auto ca = at + ".clip[" + std::to_string (c) + "]";
#define ZIBRO_CLIP(field) f.add (ca + "." #field, text (clip.field))
        ZIBRO_CLIP (id);
        ZIBRO_CLIP (trackId);
        ZIBRO_CLIP (kind);
        ZIBRO_CLIP (name);
        ZIBRO_CLIP (startBeat);
        ZIBRO_CLIP (lengthBeats);
        ZIBRO_CLIP (loopCount);
        ZIBRO_CLIP (loopStartBeat);
        ZIBRO_CLIP (loopLengthBeats);
        f.add (ca + ".loopEventMode", std::to_string ((int) clip.loopEventMode));
#undef ZIBRO_CLIP
        f.add (ca + ".notes", std::to_string (clip.notes.size()));
        for (std::size_t k = 0; k < clip.notes.size(); ++k)
            addNote (f, ca + ".note[" + std::to_string (k) + "]", clip.notes[k], names);
        f.add (ca + ".crossLinks", std::to_string (clip.crossLinks.size()));
        for (std::size_t k = 0; k < clip.crossLinks.size(); ++k)
        {
            // Reads as "previous>next slave/master octave", for example "track 0 clip 1 note
            // 0>track 0 clip 1 note 1 3/2 0" when ids are written by place.
            const auto& l = clip.crossLinks[k];
            f.add (ca + ".crossLink[" + std::to_string (k) + "]",
                   names.note (l.prevNoteId) + ">" + names.note (l.nextNoteId) + " " + text (l.slaveH) + "/"
                       + text (l.masterH) + " " + text (l.octave));
        }
    }
    juce::ignoreUnused (o);
}
} // namespace

// Asks for one difference at most, so the walk stops at the first; equal lists give an empty
// string.
std::string firstDifference (const Fields& expected, const Fields& actual)
{
    const auto all = differences (expected, actual, 1);
    return all.empty() ? std::string() : all.front();
}

// Compares entries by position, not by looking names up, so both lists must have been built in the
// same order with the same options. At most `most` lines come back; with 0 the result is empty
// even for unequal lists.
std::vector<std::string> differences (const Fields& expected, const Fields& actual, std::size_t most)
{
    std::vector<std::string> found;
    const auto& a = expected.entries;
    const auto& b = actual.entries;
    for (std::size_t k = 0; k < std::min (a.size(), b.size()) && found.size() < most; ++k)
    {
        // Once the names differ the lists are out of step, and every later pair would compare
        // unrelated fields. This line is the last one reported.
        if (a[k].first != b[k].first)
        {
            found.push_back ("field " + a[k].first + " expected, " + b[k].first + " found");
            return found;
        }
        if (a[k].second != b[k].second)
            found.push_back (a[k].first + ": " + a[k].second + " became " + b[k].second);
    }
    // Reached with all shared positions agreeing in name, so one list is a longer version of the
    // other. With 10 entries expected and 8 found, this names entry 8 and says 2 fields.
    if (found.size() < most && a.size() > b.size())
        found.push_back ("missing from " + a[b.size()].first + " on (" + std::to_string (a.size() - b.size()) + " fields)");
    if (found.size() < most && b.size() > a.size())
        found.push_back ("extra from " + b[a.size()].first + " on (" + std::to_string (b.size() - a.size()) + " fields)");
    return found;
}

namespace
{
// Depth first, and ends at the first difference: tag, then attributes, then text, then children.
// An empty string means the two trees match. `path` grows on the way down and tells where the
// difference sits.
std::string xmlDifference (const juce::XmlElement& a, const juce::XmlElement& b, const std::string& path)
{
    if (a.getTagName() != b.getTagName())
        return path + ": element " + a.getTagName().toStdString() + " became " + b.getTagName().toStdString();
    for (int k = 0; k < a.getNumAttributes(); ++k)
    {
        // Attributes are matched by name, so their order doesn't matter. Values are compared as
        // text, so "1" and "1.0" count as different.
        const auto name = a.getAttributeName (k);
        if (! b.hasAttribute (name))
            return path + "@" + name.toStdString() + ": \"" + a.getAttributeValue (k).toStdString() + "\" is gone";
        if (b.getStringAttribute (name) != a.getAttributeValue (k))
            return path + "@" + name.toStdString() + ": \"" + a.getAttributeValue (k).toStdString() + "\" became \""
                   + b.getStringAttribute (name).toStdString() + "\"";
    }
    // Shared attributes have been compared by now, so only names that `a` lacks are left to find.
    for (int k = 0; k < b.getNumAttributes(); ++k)
        if (! a.hasAttribute (b.getAttributeName (k)))
            return path + "@" + b.getAttributeName (k).toStdString() + ": new, \"" + b.getAttributeValue (k).toStdString() + "\"";
    if (a.isTextElement() && a.getText() != b.getText())
        return path + ": text differs";
    // Counts children per tag, so the index in a path is the place among siblings of the same tag:
    // children A, B, A become A[0], B[0], A[1].
    std::map<juce::String, int> seen;
    auto* x = a.getFirstChildElement();
    auto* y = b.getFirstChildElement();
    // Children are paired by position. One inserted in the middle is therefore reported as a
    // change in the child it displaced, not as a new child.
    for (; x != nullptr && y != nullptr; x = x->getNextElement(), y = y->getNextElement())
    {
        // A text element has an empty tag name, which would leave a gap in the path.
        const auto tag = x->isTextElement() ? juce::String ("#text") : x->getTagName();
        auto at = path + "/" + tag.toStdString() + "[" + std::to_string (seen[tag]++) + "]";
        if (x->hasAttribute ("id"))
            at += "{id=" + x->getStringAttribute ("id").toStdString() + "}";
        if (auto d = xmlDifference (*x, *y, at); ! d.empty())
            return d;
    }
    // At most one of the two pointers is still set here, because the loop ends when either side
    // runs out.
    if (x != nullptr)
        return path + ": child " + x->getTagName().toStdString() + " (and any after it) is gone";
    if (y != nullptr)
        return path + ": new child " + y->getTagName().toStdString();
    return {};
}
} // namespace

std::string firstDifference (const juce::XmlElement& expected, const juce::XmlElement& actual)
{
    return xmlDifference (expected, actual, expected.getTagName().toStdString());
}

// Refreshes the processor's render snapshot on the way, so it isn't a pure read. Both projects of
// a comparison need the same options, since these decide which fields exist.
Fields projectFields (ProcessorFacets& p, FieldOptions o)
{
    Fields f;
    auto& notes = p.getNotesAndLinks();
    const auto& tracks = p.getTrackSettings().getTracks();
    Namer names;
    names.stored = o.storedIds;
    const auto stored = notes.getNotes();
    for (std::size_t k = 0; k < stored.size(); ++k)
        names.notes[stored[k].id] = "free " + std::to_string (k);
    // Runs after the free notes, so an id found in both is named by its place in the clip. Places
    // use the track's id, while the field labels use its position.
    for (const auto& t : tracks)
        for (std::size_t c = 0; c < t.clips.size(); ++c)
            for (std::size_t k = 0; k < t.clips[c].notes.size(); ++k)
                names.notes[t.clips[c].notes[k].id] = "track " + std::to_string (t.id) + " clip " + std::to_string (c)
                                                      + " note " + std::to_string (k);

    // Tempo and time signatures.
    const auto tempo = p.getTransport().getTempoMap().getPoints();
    for (std::size_t k = 0; k < tempo.size(); ++k)
        f.add ("tempo[" + std::to_string (k) + "]", text (tempo[k].beat) + " " + text (tempo[k].bpm));
    const auto markers = p.getTransport().getTimeSignatureMap().getMarkers();
    for (std::size_t k = 0; k < markers.size(); ++k)
        f.add ("timeSignature[" + std::to_string (k) + "]",
               text (markers[k].beat) + " " + std::to_string (markers[k].numerator) + "/" + std::to_string (markers[k].denominator));

    // Tracks, their chains and clips; the master and bus chains.
    f.add ("tracks", std::to_string (tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i)
        addTrack (f, p, i, names, o);
    addChain (f, "masterChain", p.getTrackEffectChains().getMasterChain());
    // `nativeFileOnly` leaves out the bus chain here and the controller lanes further down.
    if (! o.nativeFileOnly)
        addChain (f, "busChain", p.getTrackEffectChains().getBusChainForMix());

    // Stored notes, links and note loops.
    f.add ("notes", std::to_string (stored.size()));
    for (std::size_t k = 0; k < stored.size(); ++k)
        addNote (f, "note[" + std::to_string (k) + "]", stored[k], names);
    const auto links = notes.getLinks();
    f.add ("links", std::to_string (links.size()));
    for (std::size_t k = 0; k < links.size(); ++k)
    {
        // The link's own id is written only with stored ids, while its two ends go through `names`
        // in both modes. By place, a link may read "free 1 <- free 0 3/2 oct 0".
        const auto& l = links[k];
        f.add ("link[" + std::to_string (k) + "]", (o.storedIds ? text (l.id) + ": " : std::string())
                                                       + names.note (l.slaveNoteId) + " <- " + names.note (l.masterNoteId)
                                                       + " " + text (l.slaveHarmonic) + "/" + text (l.masterHarmonic) + " oct "
                                                       + text (l.octaveTranspose));
    }
    const auto loops = notes.getNoteLoops();
    f.add ("noteLoops", std::to_string (loops.size()));
    for (std::size_t k = 0; k < loops.size(); ++k)
    {
        // The loop's id is written in both modes; only the ids of the notes it refers to go
        // through `names`.
        const auto& l = loops[k];
        std::string v = text (l.id) + " track " + text (l.trackId) + " " + text (l.startBeat) + ".." + text (l.endBeat) + " keys "
                        + text (l.yBottom) + ".." + text (l.yTop) + " reps " + text (l.repetitions) + " up "
                        + text (l.verticalRepUp) + " down " + text (l.verticalRepDown) + " fade " + text (l.crossfadeBeats);
        for (const int id : l.sourceNoteIds)
            v += " src " + names.note (id);
        for (const auto& c : l.crossLinks)
            v += " link " + names.note (c.prevNoteId) + ">" + names.note (c.nextNoteId) + " " + text (c.slaveH) + "/"
                 + text (c.masterH) + " " + text (c.octave);
        f.add ("noteLoop[" + std::to_string (k) + "]", v);
    }

    // What plays: every timeline note, its solved frequency to the last bit,
    // exactly and as the render snapshot holds it.
    p.getRenderCopies().refreshRenderSnapshot();
    // A copy of the list, so the sorting below leaves the notes area's own order alone.
    auto timeline = notes.getTimelineNotes();
    if (! o.storedIds)
        // A file renumbers the notes, and the timeline follows their ids.
        std::stable_sort (timeline.begin(), timeline.end(), [] (const Sonvale::Note& x, const Sonvale::Note& y) {
            // Orders by what a note is and where it plays, without its id. Notes equal in all six
            // keys keep the order they came in, which is why the sort is stable.
            return std::tie (x.trackId, x.startBeat, x.midiNote, x.fromClipId, x.fromClipRepeatIndex, x.loopIteration)
                   < std::tie (y.trackId, y.startBeat, y.midiNote, y.fromClipId, y.fromClipRepeatIndex, y.loopIteration);
        });
    f.add ("timeline", std::to_string (timeline.size()));
    for (std::size_t k = 0; k < timeline.size(); ++k)
    {
        const auto& n = timeline[k];
        const auto at = "timeline[" + std::to_string (k) + "]";
        f.add (at + ".place", "track " + text (n.trackId) + " at " + text (n.startBeat) + " key " + text (n.midiNote)
                                  + " clip " + text (n.fromClipId) + " pass " + text (n.fromClipRepeatIndex) + " loop "
                                  + text (n.loopId) + " iteration " + text (n.loopIteration));
        // Without stored ids only the place and the two frequencies are compared for a timeline
        // note, not its whole record.
        if (o.storedIds)
            addNote (f, at, n, names);
        // The first value comes from the notes area, the second from the snapshot refreshed above.
        // They are separate fields, so a change in just one of them tells which side moved.
        const float exact = notes.getActualNoteFrequency (n.id);
        const float rendered = p.getRenderCopies().getActualNoteFrequencySafe (n.id);
        std::uint32_t bits = 0, renderedBits = 0;
        std::memcpy (&bits, &exact, sizeof bits);
        std::memcpy (&renderedBits, &rendered, sizeof renderedBits);
        // Decimal for reading, bits for exactness: 440 Hz gives "440 (43dc0000)".
        f.add (at + ".frequency", text (bitsOf (exact)) + " (" + juce::String::toHexString ((int) bits).toStdString() + ")");
        f.add (at + ".renderedFrequency",
               text (bitsOf (rendered)) + " (" + juce::String::toHexString ((int) renderedBits).toStdString() + ")");
    }

    // Automation lanes, controller lanes, the session graph.
    const auto& lanes = p.getRecording().getAutomationStore().lanes;
    f.add ("lanes", std::to_string (lanes.size()));
    for (std::size_t k = 0; k < lanes.size(); ++k)
    {
        const auto& l = lanes[k];
        const auto& id = l.laneId;
        const auto at = "lane[" + std::to_string (k) + "]";
        // The lane's note id goes through `names` too, so a lane on a renumbered note still
        // matches; a negative id is written as it is.
        f.add (at + ".id", "type " + text (id.type) + " sub " + text (id.subParam) + " track " + text (id.trackId) + " effect "
                               + text (id.effectIndex) + " node " + text (id.nodeId) + " port " + text (id.portIndex)
                               + " note " + names.note (id.noteId) + " name " + text (id.vst3Name));
        f.add (at + ".default", text (l.defaultValue));
        for (std::size_t q = 0; q < l.points.size(); ++q)
        {
            const auto& pt = l.points[q];
            f.add (at + ".point[" + std::to_string (q) + "]",
                   text (pt.beat) + " " + text (pt.value) + " " + text (pt.tension) + " " + text (pt.sCurve));
        }
    }
    if (! o.nativeFileOnly)
        for (const auto& t : tracks)
        {
            const auto& cc = p.getRecording().getCCAutomation (t.id);
            // `cc` is a reference to the live lanes, so their lock is held while they are read. It
            // is taken and released anew for each track.
            const juce::SpinLock::ScopedLockType held (cc.lock);
            for (const auto& lane : cc.lanes)
            {
                std::string v;
                for (const auto& pt : lane.points)
                    v += " " + text (pt.beat) + ":" + text (pt.value);
                f.add ("track " + std::to_string (t.id) + " cc " + std::to_string (lane.cc), v);
            }
        }
    // The whole graph is one field, as single-line XML.
    f.add ("sessionGraph", Sonvale::grid::toXml (p.getSessionGraphs().getSessionGraph().doc)
                               ->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               .toStdString());
    return f;
}

// Returns null when the saved bytes can't be unpacked. `bytes`, if given, gets them even then, and
// exactly as saved, with the two attributes that are removed from the XML still in place.
std::unique_ptr<juce::XmlElement> hostStateXml (ProcessorFacets& p, juce::MemoryBlock* bytes)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    juce::String error;
    auto xml = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (bytes != nullptr)
        *bytes = block;
    if (xml != nullptr)
    {
        xml->removeAttribute ("saveTimestamp");
        xml->removeAttribute ("instanceUUID");
    }
    return xml;
}

// For comparing saved states byte by byte: the two attribute values are overwritten rather than
// cut out, so every other byte keeps its offset. A value "1234" becomes "0000"; values of
// different lengths still give different results.
std::string maskedHostState (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    for (const char* attribute : { " saveTimestamp=\"", " instanceUUID=\"" })
    {
        // The leading space in the search text keeps it from matching the tail of a longer
        // attribute name. Only the first occurrence is masked, and an attribute that isn't there
        // is passed over.
        const auto at = bytes.find (attribute);
        if (at == std::string::npos)
            continue;
        for (auto i = at + std::char_traits<char>::length (attribute); i < bytes.size() && bytes[i] != '"'; ++i)
            bytes[i] = '0';
    }
    return bytes;
}

// Saves through the project session as a duplicate instead of through the host's call. Unlike the
// host state XML, the result keeps instanceUUID. Null means the block couldn't be unpacked.
std::unique_ptr<juce::XmlElement> sessionXml (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    juce::String error;
    auto xml = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (xml == nullptr)
        return xml;
    xml->removeAttribute ("saveTimestamp");
    // Drops the "stateDirty" parameter so that it takes no part in a comparison. It is looked for
    // in the first child of the APVTS element, and a missing level just leaves the XML as it is.
    if (auto* tree = xml->getChildByName ("APVTS"))
        if (auto* params = tree->getFirstChildElement())
            if (auto* dirty = params->getChildByAttribute ("id", "stateDirty"))
                params->removeChildElement (dirty, true);
    return xml;
}
} // namespace zibrotest
