/*
 * Turns notes into JSON by two routes that have to agree. noteToJson builds a juce::var tree for
 * one note, while writeNote appends the same keys, in the same order and under the same
 * conditions, straight to a string as text. writeNotesJson wraps the notes in an array and hands
 * the text on in pieces, and notesToJsonText collects those pieces into one juce::String. The two
 * predicates at the top are shared by both routes, so a key added, moved or made conditional in
 * one has to change in the other too.
 */
#include "commands/NoteJson.h"
#include "commands/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace zibro::commands
{
namespace
{
// The thresholds compare in single precision, strictly.
constexpr float vocalEpsilon = 0.0001f;

// Float to double is exact, so the number that comes out is the stored single-precision value with
// no further rounding.
juce::var wide (float value) { return juce::var ((double) value); }

// True when the four strength and depth values are worth writing as a group. Correction strength
// and modulation depth are neutral at 1 and count in either direction; centre and drift strength
// are neutral at 0 and count only above it. A correction strength of 1.00005 is within the
// threshold and stays neutral, 0.9 is not. vocalMode alone is enough, even with all four at
// neutral.
bool hasVocalSettings (const Sonvale::Note& n)
{
    return n.vocalMode || std::abs (n.details().correctionStrength - 1.0f) > vocalEpsilon || n.details().pitchCenterStrength > vocalEpsilon
           || n.details().pitchDriftStrength > vocalEpsilon || std::abs (n.details().pitchModulationDepth - 1.0f) > vocalEpsilon;
}

bool isSingingValueSet (float value) { return std::abs (value - Sonvale::singingValueUnset) > 0.001f; }
} // namespace

juce::var noteToJson (const Sonvale::Note& n)
{
    auto* o = new juce::DynamicObject();
    // Takes a reference to the object at once, so it is owned from here on; o stays usable for as
    // long as result lives.
    juce::var result (o);
    // Properties are kept in the order they are set, and that order shows in the formatted text,
    // so it has to match writeNote.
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

    if (n.details().lyrics.isNotEmpty())
        o->setProperty ("lyrics", n.details().lyrics);
    if (n.details().phonemes.isNotEmpty())
        o->setProperty ("phonemes", n.details().phonemes);
    // One fade is enough to write both keys: a fade in of 0.25 with no fade out gives 0.25 and 0.
    if (n.fadeInBeats > 0.0f || n.fadeOutBeats > 0.0f)
    {
        o->setProperty ("fadeInBeats", wide (n.fadeInBeats));
        o->setProperty ("fadeOutBeats", wide (n.fadeOutBeats));
    }
    // The offset, rate and loop keys depend on the path: a note without one writes none of them,
    // even if sampleLoop is set.
    if (n.details().samplePath.isNotEmpty())
    {
        o->setProperty ("samplePath", n.details().samplePath);
        o->setProperty ("sampleOffsetSec", n.details().sampleOffsetSec);
        o->setProperty ("samplePlaybackRate", wide (n.details().samplePlaybackRate));
        if (n.sampleLoop)
        {
            o->setProperty ("sampleLoop", true);
            o->setProperty ("sampleLoopLengthBeats", wide (n.details().sampleLoopLengthBeats));
        }
    }
    if (n.blobKind != 0)
        o->setProperty ("blobKind", (int) n.blobKind);
    if (n.vocalMode)
        o->setProperty ("vocalMode", true);
    // Zero is a valid pitch here; a negative value means there is none to write.
    if (n.details().originalDetectedPitch >= 0)
        o->setProperty ("originalDetectedPitch", (int) n.details().originalDetectedPitch);
    // Mode 2 is the one value with a text form; for any other the key is absent.
    if (n.details().sampleMode == 2)
        o->setProperty ("sampleMode", "vocal_resynth");
    if (hasVocalSettings (n))
    {
        o->setProperty ("correctionStrength", wide (n.details().correctionStrength));
        o->setProperty ("pitchCenterStrength", wide (n.details().pitchCenterStrength));
        o->setProperty ("pitchDriftStrength", wide (n.details().pitchDriftStrength));
        o->setProperty ("pitchModulationDepth", wide (n.details().pitchModulationDepth));
    }
    // The absolute value keeps downward shifts as well as upward ones.
    if (std::abs (n.details().formantShiftCents) > vocalEpsilon)
        o->setProperty ("formantShiftCents", wide (n.details().formantShiftCents));
    // Length decides for the whole group: at zero length the other six values are dropped,
    // whatever they hold.
    if (n.details().vibrato.length > 0.0f)
    {
        auto* v = new juce::DynamicObject();
        v->setProperty ("length", wide (n.details().vibrato.length));
        v->setProperty ("period", wide (n.details().vibrato.period));
        v->setProperty ("depth", wide (n.details().vibrato.depth));
        v->setProperty ("fadeIn", wide (n.details().vibrato.fadeIn));
        v->setProperty ("fadeOut", wide (n.details().vibrato.fadeOut));
        v->setProperty ("shift", wide (n.details().vibrato.shift));
        v->setProperty ("drift", wide (n.details().vibrato.drift));
        o->setProperty ("vibrato", juce::var (v));
    }
    // Zero counts as a set value for both porta keys, so it is written; a negative one leaves the
    // key out. The two are tested separately.
    if (n.details().portaLengthMs >= 0.0f)
        o->setProperty ("portaLengthMs", wide (n.details().portaLengthMs));
    if (n.details().portaStartMs >= 0.0f)
        o->setProperty ("portaStartMs", wide (n.details().portaStartMs));
    if (isSingingValueSet (n.details().dsNoteGender))
        o->setProperty ("dsNoteGender", wide (n.details().dsNoteGender));
    if (isSingingValueSet (n.details().dsNoteVelocity))
        o->setProperty ("dsNoteVelocity", wide (n.details().dsNoteVelocity));
    // An empty list leaves the key out, but a list holding only false is still written, with its
    // full length.
    if (! n.details().blobMuted.empty())
    {
        juce::Array<juce::var> muted;
        for (const bool m : n.details().blobMuted)
            muted.add (m);
        o->setProperty ("blobMuted", muted);
    }
    if (! n.details().blobTimescales.empty())
    {
        juce::Array<juce::var> scales;
        for (const float s : n.details().blobTimescales)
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
    // Keeps a reference to the target and owns nothing, so the string must outlive the writer.
    // Several writers may append to the same string in turn.
    explicit NoteTextWriter (std::string& target) : out (target) {}

    // Resetting first lets one writer produce many objects one after another, as writeNotesJson
    // does for its notes.
    void open() { out += '{'; first = true; }
    void close() { out += '}'; }

    // Writes the separator, the name and the colon; the caller must append exactly one value next.
    // After open, the first key gives "id": and the second gives , "midiNote": with the comma in
    // front. The name is not escaped, so it has to be a literal that needs no escaping.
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
        // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion fits and
        // its error code need not be read. to_chars adds no terminator, hence the append by range.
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
        // escapeString adds no quotes, so they are written around it. The temporary it returns
        // lives until the end of this statement, which keeps the raw pointer valid for the append.
        out += juce::JSON::escapeString (value).toRawUTF8();
        out += '"';
    }

    // Separate from number so that array elements, which have no key, get the same number format.
    void appendNumber (double d) { appendJsonNumber (out, d); }

    std::string& out;
    bool first = true;
};

// Appends one complete object to the writer's string. The conditions below mirror those in
// noteToJson, line for line.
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

    if (n.details().lyrics.isNotEmpty())
        w.text ("lyrics", n.details().lyrics);
    if (n.details().phonemes.isNotEmpty())
        w.text ("phonemes", n.details().phonemes);
    if (n.fadeInBeats > 0.0f || n.fadeOutBeats > 0.0f)
    {
        w.number ("fadeInBeats", (double) n.fadeInBeats);
        w.number ("fadeOutBeats", (double) n.fadeOutBeats);
    }
    if (n.details().samplePath.isNotEmpty())
    {
        w.text ("samplePath", n.details().samplePath);
        w.number ("sampleOffsetSec", n.details().sampleOffsetSec);
        w.number ("samplePlaybackRate", (double) n.details().samplePlaybackRate);
        if (n.sampleLoop)
        {
            w.boolean ("sampleLoop", true);
            w.number ("sampleLoopLengthBeats", (double) n.details().sampleLoopLengthBeats);
        }
    }
    if (n.blobKind != 0)
        w.integer ("blobKind", (int) n.blobKind);
    if (n.vocalMode)
        w.boolean ("vocalMode", true);
    if (n.details().originalDetectedPitch >= 0)
        w.integer ("originalDetectedPitch", (int) n.details().originalDetectedPitch);
    if (n.details().sampleMode == 2)
    {
        // The value is a fixed literal with nothing to escape, so it is appended directly, quotes
        // included.
        w.key ("sampleMode");
        w.out += "\"vocal_resynth\"";
    }
    if (hasVocalSettings (n))
    {
        w.number ("correctionStrength", (double) n.details().correctionStrength);
        w.number ("pitchCenterStrength", (double) n.details().pitchCenterStrength);
        w.number ("pitchDriftStrength", (double) n.details().pitchDriftStrength);
        w.number ("pitchModulationDepth", (double) n.details().pitchModulationDepth);
    }
    if (std::abs (n.details().formantShiftCents) > vocalEpsilon)
        w.number ("formantShiftCents", (double) n.details().formantShiftCents);
    if (n.details().vibrato.length > 0.0f)
    {
        w.key ("vibrato");
        // The nested object gets its own writer on the same string. Its first flag starts afresh,
        // while w still remembers that it has written keys and puts a comma before whatever
        // follows the closing brace.
        NoteTextWriter v (w.out);
        v.open();
        v.number ("length", (double) n.details().vibrato.length);
        v.number ("period", (double) n.details().vibrato.period);
        v.number ("depth", (double) n.details().vibrato.depth);
        v.number ("fadeIn", (double) n.details().vibrato.fadeIn);
        v.number ("fadeOut", (double) n.details().vibrato.fadeOut);
        v.number ("shift", (double) n.details().vibrato.shift);
        v.number ("drift", (double) n.details().vibrato.drift);
        v.close();
    }
    if (n.details().portaLengthMs >= 0.0f)
        w.number ("portaLengthMs", (double) n.details().portaLengthMs);
    if (n.details().portaStartMs >= 0.0f)
        w.number ("portaStartMs", (double) n.details().portaStartMs);
    if (isSingingValueSet (n.details().dsNoteGender))
        w.number ("dsNoteGender", (double) n.details().dsNoteGender);
    if (isSingingValueSet (n.details().dsNoteVelocity))
        w.number ("dsNoteVelocity", (double) n.details().dsNoteVelocity);
    if (! n.details().blobMuted.empty())
    {
        w.key ("blobMuted");
        w.out += '[';
        // Arrays track their own separators, since first in the writer belongs to the object's
        // keys. Two flags, true and false, come out as [true, false].
        bool firstFlag = true;
        for (const bool m : n.details().blobMuted)
        {
            w.out += firstFlag ? "" : ", ";
            w.out += m ? "true" : "false";
            firstFlag = false;
        }
        w.out += ']';
    }
    if (! n.details().blobTimescales.empty())
    {
        w.key ("blobTimescales");
        w.out += '[';
        bool firstScale = true;
        for (const float s : n.details().blobTimescales)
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
            // A new writer for each point, so the comma between points comes from firstPoint and
            // the commas inside a point from the writer.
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
    // With the largest possible size as the limit, the threshold is never reached, so the whole
    // text arrives in a single call. An empty list gives [].
    writeNotesJson (notes, [&out] (const char* data, std::size_t size) {
        out.append (data, size);
        return true;
    }, std::numeric_limits<std::size_t>::max());
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

void writeNotesJson (const std::vector<Sonvale::Note>& notes, const std::function<bool (const char*, std::size_t)>& emit,
                     std::size_t pieceBytes)
{
    std::string out;
    // The size is checked only after a whole note, so a piece can run past pieceBytes; the extra
    // 1024 leaves room for that. For 10 notes and a limit of 65536 this reserves 4480 + 1024 =
    // 5504 bytes. Taking the minimum first also keeps the sum from overflowing when the limit is
    // the largest size_t.
    out.reserve (std::min (pieceBytes, notes.size() * 448) + 1024);
    out += '[';
    NoteTextWriter writer (out);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        // Written before the note rather than after it, so when a piece has just been sent, the
        // next one begins with the comma.
        if (i > 0)
            out += ", ";
        writeNote (writer, notes[i]);
        // Pieces end between notes, never inside one. A limit of 0 sends each note on its own.
        if (out.size() >= pieceBytes)
        {
            // A refusal ends the work at once: no later notes and no closing bracket are sent, so
            // the receiver is left with an incomplete array.
            if (! emit (out.data(), out.size()))
                return;
            // The same buffer is filled again for the next piece, so emit must use or copy the
            // bytes before it returns.
            out.clear();
        }
    }
    out += ']';
    // The last piece is sent whatever its size and holds at least the closing bracket. Its result
    // is ignored because nothing is left to stop.
    emit (out.data(), out.size());
}
} // namespace zibro::commands
