// The DAWproject writer: the document is built as an element tree, written
// on one line and zipped with the plug-in states beside it.

#include "formats/DawProject.h"

#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"
#include "model/XmlNumber.h"
#include "safeio/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace
{
// Builds the project document from notes and tracks, zips it with the stored plug-in states and
// hands the bytes to an atomic file write. Control runs from exportToDawProjectFile through
// buildDawProjectArchive to buildProjectDocument, which calls the write helpers for devices, clips
// and notes. Element ids and zip entry names come from positions in the track, effect and clip
// lists, so the pass that writes the document and the pass that adds the states must see the same
// lists in the same order. Clamped keys and split clips are told in reportLines, which may be
// null.
juce::String idOf (const char* prefix, std::size_t t)
{
    return juce::String (prefix) + juce::String ((int) t);
}

// The underscore keeps pairs apart that would otherwise run together: track 1, effect 11 gives
// "1_11" and track 11, effect 1 gives "11_1".
juce::String fxSuffix (std::size_t t, std::size_t e)
{
    return juce::String ((int) t) + "_" + juce::String ((int) e);
}

// Both the device element and the zipped state hang on this test, so a state path and its entry
// appear together. A hosted track without a plug-in id counts as having no instrument, since there
// would be no deviceID to write.
bool writesHostedInstrument (const Sonvale::Track& track)
{
    return track.synthType == Sonvale::SynthType::HostedVST3 && track.vst3PluginId.isNotEmpty();
}

// Tests the type alone; both callers also require a pluginId before they write anything for the
// effect.
bool isHostedEffect (const Sonvale::Track::SerializedEffect& fx)
{
    return fx.type == Sonvale::Track::SerializedEffect::typeVST3;
}

// Used as the path attribute and as the zip entry's name, which must match to the letter for the
// state to be found. Track 3 gives "plugins/track3_vst3.vstpreset".
juce::String instrumentStatePath (std::size_t t)
{
    return "plugins/track" + juce::String ((int) t) + "_vst3.vstpreset";
}

// `e` is the place in the whole effect chain: a hosted effect behind one built-in effect is _fx1,
// not _fx0.
juce::String effectStatePath (std::size_t t, std::size_t e)
{
    return "plugins/track" + juce::String ((int) t) + "_fx" + juce::String ((int) e) + ".vstpreset";
}

// "#RRGGBB": the format's colour form; the alpha does not travel.
juce::String colourText (Sonvale::ArgbColour c)
{
    // The mask leaves at most six hex digits and a non-negative int; the padding restores leading
    // zeros. 0xff00ff10 becomes "ff10", then "#00FF10".
    return "#" + juce::String::toHexString ((int) (c.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}

// Halves go away from zero, so 60.5 gives 61. The cast needs a finite value that fits an int.
int roundHalfAway (float v)
{
    return (int) std::round (v);
}

// Adds the instrument first and then the effects in chain order. Ids and state paths use the same
// positions as buildDawProjectArchive.
void writeDevices (juce::XmlElement& channel, const Sonvale::Track& track, std::size_t t)
{
    const bool instrument = writesHostedInstrument (track);
    // Without an instrument or an effect the channel gets no Devices element at all.
    if (! instrument && track.effectChain.empty())
        return;
    auto* devices = channel.createNewChildElement ("Devices");
    if (instrument)
    {
        auto* d = devices->createNewChildElement ("Vst3Plugin");
        d->setAttribute ("deviceID", track.vst3PluginId);
        d->setAttribute ("deviceName", track.vst3PluginName.isNotEmpty() ? track.vst3PluginName : juce::String ("VST3 Instrument"));
        d->setAttribute ("deviceRole", "instrument");
        d->setAttribute ("loaded", "true");
        d->setAttribute ("id", idOf ("vst3inst", t));
        // The archive step adds an entry under this same condition, so an empty state gets neither
        // a path nor a file.
        if (track.vst3State.getSize() > 0)
            d->createNewChildElement ("State")->setAttribute ("path", instrumentStatePath (t));
    }
    // Skipped effects still use up their index, so the names of the later ones match those made in
    // the archive step.
    for (std::size_t e = 0; e < track.effectChain.size(); ++e)
    {
        const auto& fx = track.effectChain[e];
        if (isHostedEffect (fx))
        {
            // Nothing could identify the plug-in to a reader. The archive step leaves out its
            // state as well.
            if (fx.pluginId.isEmpty())
                continue;
            auto* d = devices->createNewChildElement ("Vst3Plugin");
            d->setAttribute ("deviceID", fx.pluginId);
            d->setAttribute ("deviceName", fx.name.isNotEmpty() ? fx.name : juce::String ("VST3 Effect"));
            if (fx.manufacturer.isNotEmpty())
                d->setAttribute ("deviceVendor", fx.manufacturer);
            d->setAttribute ("deviceRole", "audioFX");
            // Bypass has no attribute of its own here; it travels as a device that is not loaded.
            d->setAttribute ("loaded", fx.bypassed ? "false" : "true");
            d->setAttribute ("id", "vst3fx" + fxSuffix (t, e));
            if (fx.state.getSize() > 0)
                d->createNewChildElement ("State")->setAttribute ("path", effectStatePath (t, e));
        }
        else if (fx.type == Sonvale::Track::SerializedEffect::typeBuiltIn)
        {
            // A built-in effect carries its name and bypass, with no state file. An effect of
            // neither type writes nothing.
            auto* d = devices->createNewChildElement ("BuiltinDevice");
            d->setAttribute ("deviceName", fx.name.isNotEmpty() ? fx.name : juce::String ("Airwindows Effect"));
            d->setAttribute ("deviceRole", "audioFX");
            d->setAttribute ("loaded", fx.bypassed ? "false" : "true");
            d->setAttribute ("id", "awfx" + fxSuffix (t, e));
        }
    }
}

// The sounding frequency of the note named `id`, or 0 when it is not known.
float frequencyFor (const DawProjectExporter::FrequencyOf& frequencyOf, int32_t id)
{
    // An empty function means that no tuning is supplied; calling it would throw.
    if (! frequencyOf)
        return 0.0f;
    const float f = frequencyOf (id);
    // Zero, negative, infinite and NaN answers all become 0, so a caller needs one test for "not
    // known".
    return f > 0.0f && std::isfinite (f) ? f : 0.0f;
}

// `frequencyId` names the note whose sounding frequency is written: a clip
// note's own id in the first loop pass, its pass id in a later one.
template <typename AnyNote>
void writeNote (juce::XmlElement& parent, const AnyNote& note, int32_t frequencyId,
                const DawProjectExporter::FrequencyOf& frequencyOf, juce::StringArray* reportLines)
{
    // Starts from the stored key and cents; a usable frequency replaces both below.
    int key = note.midiNote;
    float cents = note.centsOffset;
    bool fromFrequency = false;
    if (frequencyOf)
    {
        const float f = frequencyOf (frequencyId);
        if (f > 0.0f && std::isfinite (f))
        {
            // Equal-tempered key number with 440 Hz at key 69. For 445 Hz, m is about 69.196,
            // which gives key 69 and about 19.6 cents.
            const float m = 12.0f * std::log2 (f / 440.0f) + 69.0f;
            key = std::clamp (roundHalfAway (m), 0, 127);
            // Measured from the clamped key, so a pitch beyond the range is carried in the detune:
            // m = 130 gives key 127 and 300 cents.
            cents = (m - (float) key) * 100.0f;
            fromFrequency = true;
        }
    }
    // The format holds keys 0..127 only.
    if (! fromFrequency && (key < 0 || key > 127))
    {
        // Just stored keys get here, since the frequency branch has clamped its own. The excess is
        // lost and reported: key 130 is written as 127, with the stored cents unchanged.
        const int clamped = std::clamp (key, 0, 127);
        if (reportLines != nullptr)
            reportLines->add ("note " + juce::String (note.id) + ": key " + juce::String (key) + " clamped to "
                              + juce::String (clamped));
        key = clamped;
    }
    // Maps 0..127 to 0..1. Velocity 100 is written as 0.787402, which the importer's rounding
    // turns back into 100.
    const double velocity = (double) note.velocity / 127.0;

    auto* n = parent.createNewChildElement ("Note");
    n->setAttribute ("time", DawProjectExporter::fmtFloat (note.startBeat, 6));
    n->setAttribute ("duration", DawProjectExporter::fmtFloat (note.lengthBeats, 6));
    n->setAttribute ("channel", 0);
    n->setAttribute ("key", key);
    n->setAttribute ("vel", DawProjectExporter::fmtFloat (velocity, 6));
    // The model's one velocity also serves as the release velocity.
    n->setAttribute ("rel", DawProjectExporter::fmtFloat (velocity, 6));

    // Between keys 64 and 127 one float step of `m` is about 0.0008 cents. The threshold lies
    // above that, so such a rounding step does not give an in-tune note a Points element.
    const bool detuned = std::abs (cents) > 0.001f;
    if (! detuned && note.pitchBendPoints.empty())
        return;
    auto* points = n->createNewChildElement ("Points");
    points->setAttribute ("unit", "semitones");
    points->createNewChildElement ("Target")->setAttribute ("expression", "pitchBend");
    if (note.pitchBendPoints.empty())
    {
        // A plain detune is one held point at time 0: 50 cents become 0.5 semitones.
        // applyPitchExpression in the importer recognises this form and folds it back into key and
        // cents.
        auto* p = points->createNewChildElement ("RealPoint");
        p->setAttribute ("time", "0.0");
        p->setAttribute ("value", DawProjectExporter::fmtFloat (cents / 100.0f, 6));
        p->setAttribute ("interpolation", "hold");
        return;
    }
    // The static detune rides on every point, so the whole curve keeps the pitch.
    const double offset = detuned ? (double) cents / 100.0 : 0.0;
    for (const auto& bp : note.pitchBendPoints)
    {
        auto* p = points->createNewChildElement ("RealPoint");
        // `pos` is a fraction of the note, while the written time is in beats from the note's
        // start: 0.5 of a 3-beat note is 1.5.
        p->setAttribute ("time", DawProjectExporter::fmtFloat ((double) bp.pos * (double) note.lengthBeats, 6));
        p->setAttribute ("value", DawProjectExporter::fmtFloat ((double) bp.semi + offset, 6));
    }
}
// A later loop pass tuned apart from the first (links into the pass, say)
// cannot ride on one looped clip.
bool passesTunedApart (const Sonvale::Clip& clip, const std::vector<Sonvale::ClipLoopPass>& passes,
                       const DawProjectExporter::FrequencyOf& frequencyOf)
{
    // Without a lookup every pass sounds the stored pitches, so the passes cannot differ.
    if (! frequencyOf)
        return false;
    for (const auto& pass : passes)
    {
        // The first pass is the reference the others are measured against.
        if (pass.firstPass)
            continue;
        for (const auto& note : clip.notes)
        {
            Sonvale::ClipLoopPassNoteRange range;
            // Muted notes are not written, and a note outside this pass's part of the clip does
            // not sound in it. The yes or no counts here; the range itself is not used.
            if (note.muted || ! Sonvale::clipNoteRangeInPass (clip, pass, note.startBeat, note.lengthBeats, range))
                continue;
            // A pass without a known frequency sounds the note as stored.
            const double stored = 440.0 * std::pow (2.0, (note.midiNote + note.centsOffset / 100.0 - 69.0) / 12.0);
            // The stored pitch stands in for an unknown frequency, so a tuned pass is still
            // compared with an untuned one as two pitches.
            auto sounding = [&] (int32_t id) {
                const float f = frequencyFor (frequencyOf, id);
                return f > 0.0f ? (double) f : stored;
            };
            const double first = sounding (note.id);
            // The same id is rebuilt in writeMidiClip when this pass is written, so the test and
            // the output look up the same frequency.
            const double later = sounding (Sonvale::projectedClipNoteId (clip.id, note.id, pass.repeatIndex));
            // The difference is in cents: 440 Hz against 440.01 Hz is about 0.039 and counts as
            // apart. One such note is enough to split the clip.
            if (std::abs (1200.0 * std::log2 (later / first)) > 0.01)
                return true;
        }
    }
    return false;
}

// One MIDI clip of the project: a clip with its loop window, or, when its
// passes are tuned apart, one clip per pass.
void writeMidiClip (juce::XmlElement& clips, const Sonvale::Clip& clip, std::size_t t, std::size_t c,
                    const DawProjectExporter::FrequencyOf& frequencyOf, juce::StringArray* reportLines)
{
    // Chooses between three forms: a plain clip for one pass, one clip with a loop window, or one
    // clip per pass. A clip without passes writes nothing.
    const auto passes = Sonvale::getClipLoopPasses (clip);
    if (passes.empty())
        return;
    const auto suffix = juce::String ((int) t) + "_" + juce::String ((int) c);
    // Writes one Clip with all unmuted notes at their stored times. Start, length and playStart
    // select the part that sounds, so the notes need not be cut or shifted for a later pass.
    auto writeOne = [&] (float start, float length, float playStart, const Sonvale::EffectiveLoopWindow* loop,
                         int32_t repeatIndex, const juce::String& notesId) {
        auto* e = clips.createNewChildElement ("Clip");
        e->setAttribute ("time", DawProjectExporter::fmtFloat (start, 6));
        e->setAttribute ("duration", DawProjectExporter::fmtFloat (length, 6));
        e->setAttribute ("playStart", DawProjectExporter::fmtFloat (playStart, 6));
        // A null loop leaves both attributes out, which marks a clip that plays through once.
        if (loop != nullptr)
        {
            e->setAttribute ("loopStart", DawProjectExporter::fmtFloat (loop->loopStart, 6));
            e->setAttribute ("loopEnd", DawProjectExporter::fmtFloat (loop->loopEnd, 6));
        }
        if (clip.name.isNotEmpty())
            e->setAttribute ("name", clip.name);
        auto* list = e->createNewChildElement ("Notes");
        list->setAttribute ("id", notesId);
        for (const auto& note : clip.notes)
        {
            if (note.muted)
                continue;
            // Repeat 0 sounds under the note's own id. Later repeats have projected ids, under
            // which their frequencies are looked up.
            const int32_t id = repeatIndex == 0 ? note.id : Sonvale::projectedClipNoteId (clip.id, note.id, repeatIndex);
            writeNote (*list, note, id, frequencyOf, reportLines);
        }
    };

    // The length comes from the pass's span on the timeline, not from clip.lengthBeats.
    if (passes.size() == 1)
    {
        writeOne (clip.startBeat, passes.front().timelineEndBeat - passes.front().timelineStartBeat, 0.0f, nullptr, 0,
                  "notes" + suffix);
        return;
    }
    if (! passesTunedApart (clip, passes, frequencyOf))
    {
        // The notes take their first-pass tuning. That holds for the repeats because
        // passesTunedApart has just found none further off than 0.01 cents.
        const auto window = Sonvale::computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats);
        writeOne (clip.startBeat, clip.lengthBeats, 0.0f, &window, 0, "notes" + suffix);
        return;
    }
    // Each pass gets its own place, source start and Notes id. The repeat index at the end keeps
    // the ids apart, as in "notes0_2_1" for track 0, clip 2, repeat 1.
    for (const auto& pass : passes)
        writeOne (pass.timelineStartBeat, pass.timelineEndBeat - pass.timelineStartBeat, pass.sourceStartBeat, nullptr,
                  pass.repeatIndex, "notes" + suffix + "_" + juce::String (pass.repeatIndex));
    if (reportLines != nullptr)
        reportLines->add ("clip \"" + clip.name + "\": its loop passes are tuned apart; written as "
                          + juce::String ((int) passes.size()) + " clips");
}

// Decides both whether a track needs lanes and whether a clip is written, so a lane is not opened
// for a clip that is then skipped. Audio clips, clips without length and clips whose notes are all
// muted fail the test.
bool writesMidiClip (const Sonvale::Clip& clip)
{
    return clip.kind == Sonvale::Clip::kindMidi && clip.lengthBeats > 0.0f
           && std::any_of (clip.notes.begin(), clip.notes.end(), [] (const Sonvale::ClipNote& n) { return ! n.muted; });
}

// Tempo automation: the project's map as points with linear ramps in beats
// (two points at one beat are a step), times and tempos exact.
void writeTempoAutomation (juce::XmlElement& arrangement, const std::vector<TempoPoint>& tempo, double bpm)
{
    // A single point at beat 0 with the transport's tempo would add nothing to the Tempo element.
    // The comparison is exact, so a point that differs by the least amount is still written.
    if (tempo.empty() || (tempo.size() == 1 && tempo.front().beat == 0.0 && tempo.front().bpm == bpm))
        return;
    auto* automation = arrangement.createNewChildElement ("TempoAutomation");
    automation->setAttribute ("timeUnit", "beats");
    automation->setAttribute ("unit", "bpm");
    automation->setAttribute ("id", "tempoAutomation");
    automation->createNewChildElement ("Target")->setAttribute ("parameter", "tempo");
    for (const auto& p : tempo)
    {
        auto* point = automation->createNewChildElement ("RealPoint");
        point->setAttribute ("time", Sonvale::exactDecimal (p.beat));
        point->setAttribute ("value", Sonvale::exactDecimal (p.bpm));
        point->setAttribute ("interpolation", "linear");
    }
}
} // namespace

// Fixed notation through std::to_chars does not depend on the locale, so the decimal separator is
// a point on every system, as a reader of the document needs.
juce::String DawProjectExporter::fmtFloat (double value, int decimals)
{
    // NaN and the infinities have no form in the document and are written as zero.
    if (! std::isfinite (value))
        value = 0.0;
    if (value == 0.0)
        value = 0.0; // no "-0.0"
    // The largest double has 309 digits before the point; with a sign, the point and 30 decimals
    // that makes 341 characters, which fit.
    char buffer[400];
    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed,
                                  std::clamp (decimals, 0, 30));
    if (r.ec != std::errc())
        return "0";
    // std::to_chars writes no terminator, so the length has to be passed.
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

// Sorts the unmuted notes by track first, then writes application, transport, structure and
// arrangement. The lanes refer back to the structure by the ids made there.
juce::String DawProjectExporter::buildProjectDocument (const std::vector<Sonvale::Note>& notes,
                                                       const std::vector<Sonvale::Track>& tracks, double bpm,
                                                       const std::vector<TimeSignatureMarker>& timeSignatures,
                                                       const FrequencyOf& frequencyOf, juce::StringArray* reportLines,
                                                       const std::vector<TempoPoint>& tempoMap)
{
    // Notes name their track by id, elements by position. If two tracks share an id, the later one
    // gets the notes.
    std::unordered_map<int32_t, std::size_t> positionOfTrack;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        positionOfTrack[tracks[t].id] = t;
    std::vector<std::vector<std::size_t>> notesOfTrack (tracks.size());
    // The shared length of the free-note clips: the latest end of an unmuted note, but at least 4
    // beats. A last note at beat 6 lasting 3 beats gives 9.
    double arrangementLength = 4.0;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        if (note.muted)
            continue;
        arrangementLength = std::max (arrangementLength, (double) note.startBeat + (double) note.lengthBeats);
        // A note whose track id is unknown is left out here, though it has already counted towards
        // the length.
        if (const auto it = positionOfTrack.find (note.trackId); it != positionOfTrack.end())
            notesOfTrack[it->second].push_back (i);
    }

    // The root owns the whole tree. The pointers returned for its children point into it and must
    // not be deleted.
    juce::XmlElement project ("Project");
    project.setAttribute ("version", "1.0");
    auto* app = project.createNewChildElement ("Application");
    // The importer searches this attribute for the same name to recognise documents written here.
    app->setAttribute ("name", "Zibro");
    app->setAttribute ("version", "0.5.2");

    auto* transport = project.createNewChildElement ("Transport");
    auto* tempo = transport->createNewChildElement ("Tempo");
    tempo->setAttribute ("value", fmtFloat (bpm, 6));
    tempo->setAttribute ("unit", "bpm");
    tempo->setAttribute ("id", "tempo");
    auto* tsig = transport->createNewChildElement ("TimeSignature");
    // The first marker alone is written; without markers the signature is 4/4.
    tsig->setAttribute ("numerator", timeSignatures.empty() ? 4 : timeSignatures.front().numerator);
    tsig->setAttribute ("denominator", timeSignatures.empty() ? 4 : timeSignatures.front().denominator);
    tsig->setAttribute ("id", "tsig");

    auto* structure = project.createNewChildElement ("Structure");
    // Tracks without notes or clips are written too, so their mixer settings and devices are kept.
    for (std::size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& track = tracks[t];
        auto* tr = structure->createNewChildElement ("Track");
        tr->setAttribute ("contentType", "notes");
        tr->setAttribute ("loaded", "true");
        tr->setAttribute ("id", idOf ("track", t));
        if (track.name.isNotEmpty())
            tr->setAttribute ("name", track.name);
        tr->setAttribute ("color", colourText (track.color));

        auto* channel = tr->createNewChildElement ("Channel");
        channel->setAttribute ("audioChannels", 2);
        channel->setAttribute ("role", "regular");
        channel->setAttribute ("solo", track.soloed ? "true" : "false");
        channel->setAttribute ("id", idOf ("channel", t));
        // The format's order of channel children: devices, mute, pan, volume.
        writeDevices (*channel, track, t);
        auto* mute = channel->createNewChildElement ("Mute");
        mute->setAttribute ("value", track.muted ? "true" : "false");
        mute->setAttribute ("id", idOf ("mute", t));
        auto* pan = channel->createNewChildElement ("Pan");
        // Maps -1..1 to the normalized 0..1, so the centre becomes 0.5. The importer undoes it
        // with pan * 2 - 1.
        pan->setAttribute ("value", fmtFloat (std::clamp ((track.pan + 1.0f) * 0.5f, 0.0f, 1.0f), 6));
        pan->setAttribute ("unit", "normalized");
        pan->setAttribute ("id", idOf ("pan", t));
        auto* volume = channel->createNewChildElement ("Volume");
        volume->setAttribute ("value", fmtFloat (track.volume, 6));
        volume->setAttribute ("unit", "linear");
        volume->setAttribute ("id", idOf ("vol", t));
    }

    auto* arrangement = project.createNewChildElement ("Arrangement");
    arrangement->setAttribute ("id", "arrangement");
    writeTempoAutomation (*arrangement, tempoMap, bpm);
    auto* root = arrangement->createNewChildElement ("Lanes");
    root->setAttribute ("timeUnit", "beats");
    root->setAttribute ("id", "lanesRoot");
    for (std::size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& trackClips = tracks[t].clips;
        // A track with nothing to play gets no lanes, though it stays in the structure.
        const bool anyClip = std::any_of (trackClips.begin(), trackClips.end(), writesMidiClip);
        if (notesOfTrack[t].empty() && ! anyClip)
            continue;
        auto* lanes = root->createNewChildElement ("Lanes");
        // Must be the id given to the Track element above, as this is what ties the content to its
        // track.
        lanes->setAttribute ("track", idOf ("track", t));
        lanes->setAttribute ("id", idOf ("lanes", t));
        auto* clips = lanes->createNewChildElement ("Clips");
        clips->setAttribute ("id", idOf ("clips", t));
        if (! notesOfTrack[t].empty())
        {
            // Notes outside clips share one clip that starts at beat 0, so their arrangement times
            // can be written unchanged as times in the clip.
            auto* clip = clips->createNewChildElement ("Clip");
            clip->setAttribute ("time", "0.0");
            clip->setAttribute ("duration", fmtFloat (arrangementLength, 6));
            clip->setAttribute ("playStart", "0.0");
            auto* noteList = clip->createNewChildElement ("Notes");
            noteList->setAttribute ("id", idOf ("notes", t));
            for (const auto i : notesOfTrack[t])
                writeNote (*noteList, notes[i], notes[i].id, frequencyOf, reportLines);
        }
        // `c` counts all clips of the track, the unwritten ones too, and becomes part of the Notes
        // id.
        for (std::size_t c = 0; c < trackClips.size(); ++c)
            if (writesMidiClip (trackClips[c]))
                writeMidiClip (*clips, trackClips[c], t, c, frequencyOf, reportLines);
    }

    return project.toString (juce::XmlElement::TextFormat().singleLine());
}

// Puts the document and the plug-in states into one zip in memory. An empty block means failure.
juce::MemoryBlock DawProjectExporter::buildDawProjectArchive (const std::vector<Sonvale::Note>& notes,
                                                              const std::vector<Sonvale::Track>& tracks, double bpm,
                                                              const std::vector<TimeSignatureMarker>& timeSignatures,
                                                              const FrequencyOf& frequencyOf,
                                                              juce::StringArray* reportLines,
                                                              const std::vector<TempoPoint>& tempoMap)
{
    const auto text = buildProjectDocument (notes, tracks, bpm, timeSignatures, frequencyOf, reportLines, tempoMap);
    const auto now = juce::Time::getCurrentTime();
    juce::ZipFile::Builder builder;
    auto add = [&] (const void* data, std::size_t size, const juce::String& name) {
        // The builder takes ownership of the stream. The `true` makes the stream copy its bytes,
        // so `data` need not outlive this call.
        builder.addEntry (new juce::MemoryInputStream (data, size, true), 9, name, now);
    };
    // The entry's size is counted in UTF-8 bytes, which can be more than the string's length in
    // characters.
    const auto utf8 = text.toRawUTF8();
    add (utf8, std::strlen (utf8), "project.xml");
    for (std::size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& track = tracks[t];
        // This must stay the condition under which writeDevices writes the State path, or a path
        // would point at a missing entry.
        if (writesHostedInstrument (track) && track.vst3State.getSize() > 0)
            add (track.vst3State.getData(), track.vst3State.getSize(), instrumentStatePath (t));
        for (std::size_t e = 0; e < track.effectChain.size(); ++e)
        {
            const auto& fx = track.effectChain[e];
            // Matches writeDevices in the same way: hosted, with an id, and with state bytes.
            if (isHostedEffect (fx) && fx.pluginId.isNotEmpty() && fx.state.getSize() > 0)
                add (fx.state.getData(), fx.state.getSize(), effectStatePath (t, e));
        }
    }
    juce::MemoryOutputStream out;
    if (! builder.writeToStream (out, nullptr))
        return {};
    return out.getMemoryBlock();
}

// The harmonic links are accepted but not read; tuning reaches the document through frequencyOf.
bool DawProjectExporter::exportToDawProjectFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                                 const std::vector<Sonvale::HarmonicLink>&,
                                                 const std::vector<Sonvale::Track>& tracks, double bpm,
                                                 const std::vector<TimeSignatureMarker>& timeSignatures,
                                                 const FrequencyOf& frequencyOf, juce::StringArray* reportLines,
                                                 const std::vector<TempoPoint>& tempoMap)
{
    const auto bytes = buildDawProjectArchive (notes, tracks, bpm, timeSignatures, frequencyOf, reportLines, tempoMap);
    // The target file is not touched until the whole archive exists in memory.
    if (bytes.getSize() == 0)
        return false;
    return zibro::safeio::writeFileAtomically (file, bytes);
}
