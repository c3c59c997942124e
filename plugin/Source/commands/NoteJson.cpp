#include "commands/NoteJson.h"
#include "commands/JsonText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zibro::commands
{
namespace
{
// The thresholds compare in single precision, strictly.
constexpr float vocalEpsilon = 0.0001f;

juce::var wide (float value) { return juce::var ((double) value); }

bool hasVocalSettings (const Sonvale::Note& n)
{
    return n.vocalMode || std::abs (n.correctionStrength - 1.0f) > vocalEpsilon || n.pitchCenterStrength > vocalEpsilon
           || n.pitchDriftStrength > vocalEpsilon || std::abs (n.pitchModulationDepth - 1.0f) > vocalEpsilon;
}

bool isSingingValueSet (float value) { return std::abs (value - Sonvale::singingValueUnset) > 0.001f; }
} // namespace

juce::var noteToJson (const Sonvale::Note& n)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("id", (int) n.id);
    o->setProperty ("midiNote", (int) n.midiNote);
    o->setProperty ("startBeat", wide (n.startBeat));
    o->setProperty ("lengthBeats", wide (n.lengthBeats));
    o->setProperty ("velocity", (int) n.velocity);
    o->setProperty ("pan", (int) n.pan);
    o->setProperty ("expression", (int) n.expression);
    o->setProperty ("trackId", (int) n.trackId);
    o->setProperty ("centsOffset", wide (n.centsOffset));
    o->setProperty ("muted", n.muted);
    o->setProperty ("isRoot", n.isRoot);
    o->setProperty ("rootPathGeneratedAnchor", n.rootPathGeneratedAnchor);
    o->setProperty ("rootPathSplitGroupId", (int) n.rootPathSplitGroupId);
    o->setProperty ("sourceNoteId", (int) n.sourceNoteId);
    o->setProperty ("fromClipId", (int) n.fromClipId);
    o->setProperty ("fromClipRepeatIndex", (int) n.fromClipRepeatIndex);
    o->setProperty ("clipProjectionScratch", n.clipProjectionScratch);

    if (n.lyrics.isNotEmpty())
        o->setProperty ("lyrics", n.lyrics);
    if (n.phonemes.isNotEmpty())
        o->setProperty ("phonemes", n.phonemes);
    if (n.fadeInBeats > 0.0f || n.fadeOutBeats > 0.0f)
    {
        o->setProperty ("fadeInBeats", wide (n.fadeInBeats));
        o->setProperty ("fadeOutBeats", wide (n.fadeOutBeats));
    }
    if (n.samplePath.isNotEmpty())
    {
        o->setProperty ("samplePath", n.samplePath);
        o->setProperty ("sampleOffsetSec", n.sampleOffsetSec);
        o->setProperty ("samplePlaybackRate", wide (n.samplePlaybackRate));
        if (n.sampleLoop)
        {
            o->setProperty ("sampleLoop", true);
            o->setProperty ("sampleLoopLengthBeats", wide (n.sampleLoopLengthBeats));
        }
    }
    if (n.blobKind != 0)
        o->setProperty ("blobKind", (int) n.blobKind);
    if (n.vocalMode)
        o->setProperty ("vocalMode", true);
    if (n.originalDetectedPitch >= 0)
        o->setProperty ("originalDetectedPitch", (int) n.originalDetectedPitch);
    if (n.sampleMode == 2)
        o->setProperty ("sampleMode", "vocal_resynth");
    if (hasVocalSettings (n))
    {
        o->setProperty ("correctionStrength", wide (n.correctionStrength));
        o->setProperty ("pitchCenterStrength", wide (n.pitchCenterStrength));
        o->setProperty ("pitchDriftStrength", wide (n.pitchDriftStrength));
        o->setProperty ("pitchModulationDepth", wide (n.pitchModulationDepth));
    }
    if (std::abs (n.formantShiftCents) > vocalEpsilon)
        o->setProperty ("formantShiftCents", wide (n.formantShiftCents));
    if (n.vibrato.length > 0.0f)
    {
        auto* v = new juce::DynamicObject();
        v->setProperty ("length", wide (n.vibrato.length));
        v->setProperty ("period", wide (n.vibrato.period));
        v->setProperty ("depth", wide (n.vibrato.depth));
        v->setProperty ("fadeIn", wide (n.vibrato.fadeIn));
        v->setProperty ("fadeOut", wide (n.vibrato.fadeOut));
        v->setProperty ("shift", wide (n.vibrato.shift));
        v->setProperty ("drift", wide (n.vibrato.drift));
        o->setProperty ("vibrato", juce::var (v));
    }
    if (n.portaLengthMs >= 0.0f)
        o->setProperty ("portaLengthMs", wide (n.portaLengthMs));
    if (n.portaStartMs >= 0.0f)
        o->setProperty ("portaStartMs", wide (n.portaStartMs));
    if (isSingingValueSet (n.dsNoteGender))
        o->setProperty ("dsNoteGender", wide (n.dsNoteGender));
    if (isSingingValueSet (n.dsNoteVelocity))
        o->setProperty ("dsNoteVelocity", wide (n.dsNoteVelocity));
    if (! n.blobMuted.empty())
    {
        juce::Array<juce::var> muted;
        for (const bool m : n.blobMuted)
            muted.add (m);
        o->setProperty ("blobMuted", muted);
    }
    if (! n.blobTimescales.empty())
    {
        juce::Array<juce::var> scales;
        for (const float s : n.blobTimescales)
            scales.add (wide (s));
        o->setProperty ("blobTimescales", scales);
    }
    if (! n.pitchBendPoints.empty())
    {
        juce::Array<juce::var> points;
        for (const auto& p : n.pitchBendPoints)
        {
            auto* point = new juce::DynamicObject();
            point->setProperty ("position", wide (p.pos));
            point->setProperty ("semitones", wide (p.semi));
            points.add (juce::var (point));
        }
        o->setProperty ("pitchBendPoints", points);
    }
    return result;
}
} // namespace zibro::commands

namespace zibro::commands
{
namespace
{
// Writes what JSONFormatter writes for each value type, separators included.
class NoteTextWriter
{
public:
    explicit NoteTextWriter (std::string& target) : out (target) {}

    void open() { out += '{'; first = true; }
    void close() { out += '}'; }

    void key (const char* name)
    {
        if (! first)
            out += ", ";
        first = false;
        out += '"';
        out += name;
        out += "\": ";
    }
    void integer (const char* name, int value)
    {
        key (name);
        char buffer[16];
        const auto end = std::to_chars (buffer, buffer + sizeof buffer, value).ptr;
        out.append (buffer, end);
    }
    void boolean (const char* name, bool value)
    {
        key (name);
        out += value ? "true" : "false";
    }
    void number (const char* name, double value)
    {
        key (name);
        appendNumber (value);
    }
    void text (const char* name, const juce::String& value)
    {
        key (name);
        out += '"';
        out += juce::JSON::escapeString (value).toRawUTF8();
        out += '"';
    }

    void appendNumber (double d) { appendJsonNumber (out, d); }

    std::string& out;
    bool first = true;
};

void writeNote (NoteTextWriter& w, const Sonvale::Note& n)
{
    w.open();
    w.integer ("id", (int) n.id);
    w.integer ("midiNote", (int) n.midiNote);
    w.number ("startBeat", (double) n.startBeat);
    w.number ("lengthBeats", (double) n.lengthBeats);
    w.integer ("velocity", (int) n.velocity);
    w.integer ("pan", (int) n.pan);
    w.integer ("expression", (int) n.expression);
    w.integer ("trackId", (int) n.trackId);
    w.number ("centsOffset", (double) n.centsOffset);
    w.boolean ("muted", n.muted);
    w.boolean ("isRoot", n.isRoot);
    w.boolean ("rootPathGeneratedAnchor", n.rootPathGeneratedAnchor);
    w.integer ("rootPathSplitGroupId", (int) n.rootPathSplitGroupId);
    w.integer ("sourceNoteId", (int) n.sourceNoteId);
    w.integer ("fromClipId", (int) n.fromClipId);
    w.integer ("fromClipRepeatIndex", (int) n.fromClipRepeatIndex);
    w.boolean ("clipProjectionScratch", n.clipProjectionScratch);

    if (n.lyrics.isNotEmpty())
        w.text ("lyrics", n.lyrics);
    if (n.phonemes.isNotEmpty())
        w.text ("phonemes", n.phonemes);
    if (n.fadeInBeats > 0.0f || n.fadeOutBeats > 0.0f)
    {
        w.number ("fadeInBeats", (double) n.fadeInBeats);
        w.number ("fadeOutBeats", (double) n.fadeOutBeats);
    }
    if (n.samplePath.isNotEmpty())
    {
        w.text ("samplePath", n.samplePath);
        w.number ("sampleOffsetSec", n.sampleOffsetSec);
        w.number ("samplePlaybackRate", (double) n.samplePlaybackRate);
        if (n.sampleLoop)
        {
            w.boolean ("sampleLoop", true);
            w.number ("sampleLoopLengthBeats", (double) n.sampleLoopLengthBeats);
        }
    }
    if (n.blobKind != 0)
        w.integer ("blobKind", (int) n.blobKind);
    if (n.vocalMode)
        w.boolean ("vocalMode", true);
    if (n.originalDetectedPitch >= 0)
        w.integer ("originalDetectedPitch", (int) n.originalDetectedPitch);
    if (n.sampleMode == 2)
    {
        w.key ("sampleMode");
        w.out += "\"vocal_resynth\"";
    }
    if (hasVocalSettings (n))
    {
        w.number ("correctionStrength", (double) n.correctionStrength);
        w.number ("pitchCenterStrength", (double) n.pitchCenterStrength);
        w.number ("pitchDriftStrength", (double) n.pitchDriftStrength);
        w.number ("pitchModulationDepth", (double) n.pitchModulationDepth);
    }
    if (std::abs (n.formantShiftCents) > vocalEpsilon)
        w.number ("formantShiftCents", (double) n.formantShiftCents);
    if (n.vibrato.length > 0.0f)
    {
        w.key ("vibrato");
        NoteTextWriter v (w.out);
        v.open();
        v.number ("length", (double) n.vibrato.length);
        v.number ("period", (double) n.vibrato.period);
        v.number ("depth", (double) n.vibrato.depth);
        v.number ("fadeIn", (double) n.vibrato.fadeIn);
        v.number ("fadeOut", (double) n.vibrato.fadeOut);
        v.number ("shift", (double) n.vibrato.shift);
        v.number ("drift", (double) n.vibrato.drift);
        v.close();
    }
    if (n.portaLengthMs >= 0.0f)
        w.number ("portaLengthMs", (double) n.portaLengthMs);
    if (n.portaStartMs >= 0.0f)
        w.number ("portaStartMs", (double) n.portaStartMs);
    if (isSingingValueSet (n.dsNoteGender))
        w.number ("dsNoteGender", (double) n.dsNoteGender);
    if (isSingingValueSet (n.dsNoteVelocity))
        w.number ("dsNoteVelocity", (double) n.dsNoteVelocity);
    if (! n.blobMuted.empty())
    {
        w.key ("blobMuted");
        w.out += '[';
        bool firstFlag = true;
        for (const bool m : n.blobMuted)
        {
            w.out += firstFlag ? "" : ", ";
            w.out += m ? "true" : "false";
            firstFlag = false;
        }
        w.out += ']';
    }
    if (! n.blobTimescales.empty())
    {
        w.key ("blobTimescales");
        w.out += '[';
        bool firstScale = true;
        for (const float s : n.blobTimescales)
        {
            w.out += firstScale ? "" : ", ";
            w.appendNumber ((double) s);
            firstScale = false;
        }
        w.out += ']';
    }
    if (! n.pitchBendPoints.empty())
    {
        w.key ("pitchBendPoints");
        w.out += '[';
        bool firstPoint = true;
        for (const auto& p : n.pitchBendPoints)
        {
            w.out += firstPoint ? "" : ", ";
            firstPoint = false;
            NoteTextWriter point (w.out);
            point.open();
            point.number ("position", (double) p.pos);
            point.number ("semitones", (double) p.semi);
            point.close();
        }
        w.out += ']';
    }
    w.close();
}
} // namespace

juce::String notesToJsonText (const std::vector<Sonvale::Note>& notes)
{
    std::string out;
    // A plain note takes about 400 characters.
    out.reserve (notes.size() * 448 + 2);
    out += '[';
    NoteTextWriter writer (out);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        if (i > 0)
            out += ", ";
        writeNote (writer, notes[i]);
    }
    out += ']';
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace zibro::commands
