// Writer of the native project text file. The whole document is built in one
// string and handed to the atomic writer, so a save either replaces the file
// completely or leaves the old one.
//
// Text values are written as they are, between double quotes. When any text
// value holds a line break, the document is written a second time with
// "textEscapes: 1" in its header and every text value escaped, so no value
// can break a line and inject keys or sections.

#include "formats/ProjectFile.h"
#include "formats/TextSyntax.h"

#include "graph/GraphXml.h"
#include "safeio/AtomicFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace Sonvale::formats
{
namespace
{
using namespace text;

// The words returned here are the values of the "generatorType" key, so they belong to the file
// format. A number outside the listed cases falls to "none" instead of failing the save.
const char* generatorTypeName (int32_t type)
{
    switch (type)
    {
        case GeneratorSpec::typeSolid: return "solid";
        case GeneratorSpec::typeGradient: return "gradient";
        case GeneratorSpec::typeText: return "text";
        case GeneratorSpec::typeImage: return "image";
        case GeneratorSpec::typeShader: return "shader";
        case GeneratorSpec::typeParticles: return "particles";
        case GeneratorSpec::typeRaymarch: return "raymarch";
        default: return "none";
    }
}

// Single-precision fields are widened first; doubles that the format keeps at
// single precision are rounded through float.
double viaFloat (double v) { return (double) (float) v; }

// One object makes one pass over the input in one escape mode, with every emitter appending to the
// same string. The mode is fixed at construction because the header must announce it before the
// first text value is written.
class Writer
{
public:
    Writer (const ProjectTextInput& in, bool escapesIn)
        : input (in), escapes (escapesIn)
    {
    }

    // Set by q() and raw() in the plain pass only; writeProjectText() reads it after run() to
    // decide whether that pass can be kept.
    bool sawLineBreak = false; // some text value needs escapes

    // Produces the complete document and gives the buffer away, so a Writer is good for a single
    // call. The order of the calls below is the order of the sections in the file.
    std::string run()
    {
        out.reserve (estimateSize());
        // Must come before writeHeader(): the note loops among the header keys already look up
        // reference numbers, as do clips, lanes and links later. With an empty table each lookup
        // would give -1.
        buildNoteRefs();
        writeHeader();
        writeTimeSignatures();
        writeNotes();
        writeClips();
        writeAutomationClips();
        writeLanes();
        writeLinks();
        writeTracks();
        // A member is not moved by a plain return, so the move is spelled out to avoid copying the
        // whole document.
        return std::move (out);
    }

private:
    // Held by reference, so the input must outlive the writer. Its list pointers may be null,
    // which is why each section tests its own before walking it.
    const ProjectTextInput& input;
    const bool escapes;
    std::string out;
    // Maps a note's id in memory to the number that stands for it in the file. Filled once by
    // buildNoteRefs() and only read afterwards through refOf().
    std::unordered_map<int32_t, int32_t> noteRefs;

    // A rough size to spare the string repeated growth; too low a guess only costs reallocations.
    // Ten project notes, two links and one clip of four notes give 4096 + 1800 + 160 + 300 + 360 =
    // 6716 bytes.
    std::size_t estimateSize() const
    {
        std::size_t n = 4096;
        if (input.notes != nullptr)
            n += input.notes->size() * 180;
        if (input.links != nullptr)
            n += input.links->size() * 80;
        if (input.tracks != nullptr)
            for (const auto& t : *input.tracks)
                for (const auto& c : t.clips)
                    n += 300 + c.notes.size() * 90;
        return n;
    }

    // -- small emitters
    void s (const char* text) { out.append (text); }
    void i (int64_t v) { appendInt (out, v); }
    void f (double v, int decimals) { appendFixed (out, v, decimals); }
    void nl() { out.push_back ('\n'); }
    // Text values should go through here or raw(), because these two are where a line break is
    // noticed. The plain pass does not stop at the first one: it finishes, and its text is then
    // dropped by writeProjectText().
    void q (const juce::String& text)
    {
        if (! escapes && needsEscape (text))
            sawLineBreak = true;
        appendQuoted (out, text, escapes);
    }
    // The same check as in q(), for values handed to appendText() instead of appendQuoted(): the
    // shader language and the generator parameter names.
    void raw (const juce::String& text)
    {
        if (! escapes && needsEscape (text))
            sawLineBreak = true;
        appendText (out, text, escapes);
    }
    // The overload is picked by the number of arguments. A floating-point value passed without a
    // decimals argument would land here and lose its fraction through the conversion to int64_t.
    void line (const char* key, int64_t v) { s (key); i (v); nl(); }
    void line (const char* key, double v, int decimals) { s (key); f (v, decimals); nl(); }
    void lineQ (const char* key, const juce::String& v) { s (key); q (v); nl(); }

    // Gives -1 for a note that is not in the table. Callers treat that differently: writeClip()
    // leaves such a cross link out, while links, lanes and note loops write the -1.
    int32_t refOf (int32_t noteId) const
    {
        const auto it = noteRefs.find (noteId);
        return it == noteRefs.end() ? -1 : it->second;
    }

    // Numbers the notes in the order the file lists them, project notes first and then the notes
    // of the clips, track by track. With project notes 7 and 9 and clip notes 9 and 12, the
    // numbers are 7 to 0, 9 to 1 and 12 to 3.
    void buildNoteRefs()
    {
        int32_t next = 0;
        if (input.notes != nullptr)
        {
            noteRefs.reserve (input.notes->size() * 2);
            // The number given here equals the position that writeNotes() writes as the note's id,
            // so both loops must walk the same list in the same order. If an id occurs twice in
            // this list, the later position replaces the earlier.
            for (const auto& n : *input.notes)
                noteRefs[n.id] = next++;
        }
        if (input.tracks != nullptr)
            for (const auto& t : *input.tracks)
                for (const auto& c : t.clips)
                    for (const auto& cn : c.notes)
                    {
                        // Does not overwrite, so an id already numbered as a project note or in an
                        // earlier clip keeps that number.
                        noteRefs.try_emplace (cn.id, next);
                        // Counts even when the id was already known, so that a number stays the
                        // note's place among all notes and not the count of distinct ids.
                        ++next;
                    }
    }

    // Turns an XML tree into a value that fits on one line. The named string has to stay alive
    // until the end, since the UTF-8 pointer points into it, and strlen gives the length in bytes,
    // not in characters.
    static std::string xmlToBase64 (const juce::XmlElement& element)
    {
        const auto xmlText = element.toString (juce::XmlElement::TextFormat().singleLine());
        const auto* utf8 = xmlText.toRawUTF8();
        return encodeBase64 (utf8, std::strlen (utf8));
    }

    // -- header
    void writeHeader()
    {
        s ("# Zibro MIDI Editor\n");
        s ("version: 1\n");
        // Stands ahead of every text value, so a reader knows the escape mode before it meets the
        // first one.
        if (escapes)
            s ("textEscapes: 1\n");
        if (input.videoUseRenderCache)
            s ("videoUseRenderCache: 1\n");
        const int w = input.canvasWidth, h = input.canvasHeight;
        // Both sides must be positive, and 1920 by 1080 is implied by leaving the keys out. The
        // two keys go together: 1920 by 1200 writes the width as well, though it is the usual one.
        if (w > 0 && h > 0 && ! (w == 1920 && h == 1080))
        {
            line ("videoCanvasWidth: ", w);
            line ("videoCanvasHeight: ", h);
        }
        // A rate of 30 is implied by the missing key. 29.97 differs by 0.03 and is written as
        // 29.970000; zero or a negative rate is never written.
        if (input.canvasFps > 0.0 && std::abs (input.canvasFps - 30.0) > 0.000001)
            line ("videoCanvasFps: ", input.canvasFps, 6);
        // The four literals are the background implied when the keys are missing. One channel off
        // by more than 0.0001 brings out all four, so the colour is not pieced together from file
        // and defaults.
        const bool bgChanged = std::abs (input.backgroundR - 0.04f) > 0.0001f
                               || std::abs (input.backgroundG - 0.04f) > 0.0001f
                               || std::abs (input.backgroundB - 0.05f) > 0.0001f
                               || std::abs (input.backgroundA - 1.0f) > 0.0001f;
        if (bgChanged)
        {
            line ("videoCanvasBgR: ", (double) input.backgroundR, 4);
            line ("videoCanvasBgG: ", (double) input.backgroundG, 4);
            line ("videoCanvasBgB: ", (double) input.backgroundB, 4);
            line ("videoCanvasBgA: ", (double) input.backgroundA, 4);
        }
        if (input.routings != nullptr)
        {
            juce::XmlElement root ("VideoModRoutings");
            bool any = false;
            for (const auto& r : *input.routings)
            {
                // Routings that come from the graph are left out, as the graph has its own key
                // below. The flag is raised only for a routing that is written, so a list of
                // derived ones alone yields no key.
                if (r.derivedFromGraph)
                    continue;
                r.writeXml (*root.createNewChildElement ("Routing"));
                any = true;
            }
            if (any)
            {
                s ("videoModRoutingsB64: ");
                out.append (xmlToBase64 (root));
                nl();
            }
        }
        if (input.graph != nullptr && (! input.graph->nodes.empty() || ! input.graph->edges.empty()))
        {
            // No XML from the graph means no key at all, not an empty value.
            if (auto xml = grid::toXml (*input.graph))
            {
                s ("graphB64: ");
                out.append (xmlToBase64 (*xml));
                nl();
            }
        }
        if (input.videoScript.isNotEmpty())
        {
            // The language key has two values: anything other than "lua" is written as js.
            s (input.videoScriptLanguage == "lua" ? "videoScriptLang: lua\n" : "videoScriptLang: js\n");
            // A script normally has many lines. Encoded like this it takes one line and bypasses
            // q(), so it does not force the second, escaped pass.
            s ("videoScriptB64: ");
            const char* utf8 = input.videoScript.toRawUTF8();
            out.append (encodeBase64 (utf8, std::strlen (utf8)));
            nl();
        }
        // These keys have to come before the blank line that closes the header.
        writeSessionKeys();
        nl();
    }

    // The tempo and the master chain: read by this program, skipped as
    // unknown keys and stray items by readers that do not know them.
    void writeSessionKeys()
    {
        if (input.tempo != nullptr && ! input.tempo->empty())
        {
            s ("tempoMap:");
            // Six decimals, or in full where they would lose the value (a
            // tempo from the tempo lane is rarely a round number).
            for (const auto& p : *input.tempo)
            {
                // The entries are beat:bpm pairs with a blank before each, such as "
                // 0.000000:120.000000", in the order of the input list.
                out.push_back (' ');
                sixDecimalsOrFull (p.beat);
                out.push_back (':');
                sixDecimalsOrFull (p.bpm);
            }
            nl();
        }
        if (input.noteLoops != nullptr)
            for (const auto& loop : *input.noteLoops)
                writeNoteLoop (loop);
        if (input.masterChain != nullptr)
        {
            s ("masterEffectChain:\n");
            // The same emitter as for a track's chain, so the items keep the track indentation
            // although the key above them starts in the first column.
            for (const auto& e : *input.masterChain)
                writeEffect (e);
        }
    }

    // The section holds at least one entry: a missing or empty list is written as 4/4 at beat 0.
    void writeTimeSignatures()
    {
        s ("timeSignatures:\n");
        if (input.timeSignatures == nullptr || input.timeSignatures->empty())
            s ("  - beat: 0.000\n    numerator: 4\n    denominator: 4\n");
        else
            for (const auto& m : *input.timeSignatures)
            {
                // The beat is rounded through float before it is printed, so the digits are those
                // a single-precision beat would give.
                line ("  - beat: ", viaFloat (m.beat), 3);
                line ("    numerator: ", m.numerator);
                line ("    denominator: ", m.denominator);
            }
        nl();
    }

    // -- notes
    template <typename List>
    void floatList (const List& values, int decimals)
    {
        for (std::size_t k = 0; k < values.size(); ++k)
        {
            if (k > 0)
                out.push_back (',');
            f ((double) values[k], decimals);
        }
    }

    // A list key at the given indent and one "- " line per entry, two deeper;
    // nothing when the list is empty.
    template <typename List, typename WriteItem>
    void itemList (std::size_t indent, const char* key, const List& items, WriteItem writeItem)
    {
        if (items.empty())
            return;
        out.append (indent, ' ');
        s (key);
        s (":\n");
        for (const auto& item : items)
        {
            out.append (indent + 2, ' ');
            s ("- ");
            // The callback writes the rest of the line and must not end it, since the newline
            // follows here.
            writeItem (item);
            nl();
        }
    }

    template <typename Events>
    void ccAutomationList (const Events& events)
    {
        itemList (4, "ccAutomation", events, [this] (const auto& e) {
            s ("cc: "); i (e.cc);
            s (" beat: "); f (e.beat, 3);
            s (" value: "); i (e.value);
        });
    }

    // Position and pitch are written for each point; tension and sCurve only when they are further
    // than 0.001 from zero.
    void bendPoint (const PitchBendPoint& p)
    {
        s ("pos: "); f (p.pos, 6);
        s (" semi: "); f (p.semi, 4);
        if (std::abs (p.tension) > 0.001f) { s (" tension: "); f (p.tension, 4); }
        if (std::abs (p.sCurve) > 0.001f) { s (" sCurve: "); f (p.sCurve, 4); }
        // The vibrato keys stand or fall together. A depth of 0.5 with a rate of 0 writes none of
        // them, and a waveform or fade set on such a point is dropped as well.
        if (p.vibDepth > 0.01f && p.vibRate > 0.01f)
        {
            s (" vibDepth: "); f (p.vibDepth, 2);
            s (" vibRate: "); f (p.vibRate, 2);
            if (p.vibWave != 0) { s (" vibWave: "); i (p.vibWave); }
            if (p.vibFade > 0.001f) { s (" vibFade: "); f (p.vibFade, 4); }
            if (p.vibFadeOut > 0.001f) { s (" vibFadeOut: "); f (p.vibFadeOut, 4); }
        }
    }

    template <typename Override>
    void overrideItem (const Override& o)
    {
        s ("p: "); f (o.p, 6);
        if (o.hz > 0.0f) { s (" hz: "); f (o.hz, 2); }
        if (o.frozen) s (" frozen: true");
    }

    template <typename Warp>
    void warpItem (const Warp& w)
    {
        s ("t: "); f (w.sampleTime, 4);
        s (" b: "); f (w.beatPos, 4);
    }

    // One envelope becomes one line of first:second pairs separated by blanks: (0, 1) and (0.5,
    // 0.8) give "0.0000:1.0000 0.5000:0.8000".
    void envelopeItem (const std::vector<std::pair<float, float>>& env)
    {
        for (std::size_t k = 0; k < env.size(); ++k)
        {
            if (k > 0)
                out.push_back (' ');
            f (env[k].first, 4);
            out.push_back (':');
            f (env[k].second, 4);
        }
    }

    // Written as digits separated by commas, so true, false, true becomes "1,0,1". An empty list
    // would leave the key without a value, which vocalScalars() prevents by testing first.
    void blobMutedList (const CompactVector<bool>& flags)
    {
        for (std::size_t k = 0; k < flags.size(); ++k)
        {
            if (k > 0)
                out.push_back (',');
            out.push_back (flags[k] ? '1' : '0');
        }
    }

    void writeNotes()
    {
        s ("notes:\n");
        if (input.notes != nullptr)
        {
            int32_t position = 0;
            // The running position is written as the id, matching the numbers from
            // buildNoteRefs(). Skipping a note here would shift all later ids away from the
            // references to them.
            for (const auto& n : *input.notes)
                blockNote (n, position++);
        }
        nl();
    }

    // Scalar keys in the block form, as " key: value" lines at four blanks.
    void blockNote (const Note& n, int32_t position)
    {
        line ("  - id: ", position);
        line ("    midi: ", n.midiNote);
        line ("    velocity: ", n.velocity);
        line ("    track: ", n.trackId);
        line ("    start: ", (double) n.startBeat, 3);
        line ("    length: ", (double) n.lengthBeats, 3);
        line ("    cents: ", (double) n.centsOffset, 3);
        // The step has a marker value of its own for "unset", so zero remains a real step. The
        // fine offset is relative to a step and is dropped when there is none.
        if (n.edoStep != edoStepUnset)
        {
            line ("    edoStep: ", n.edoStep);
            if (n.edoMicroCents != 0.0f)
                line ("    edoMicroCents: ", (double) n.edoMicroCents, 3);
        }
        if (n.muted) s ("    muted: true\n");
        if (n.rootPathGeneratedAnchor) s ("    rootPathGeneratedAnchor: true\n");
        if (n.details().lyrics.isNotEmpty()) lineQ ("    lyrics: ", n.details().lyrics);
        if (n.details().phonemes.isNotEmpty()) lineQ ("    phonemes: ", n.details().phonemes);
        // 64 for pan and 127 for expression are the values implied by a missing key, so a note
        // left at both writes neither.
        if (n.pan != 64) line ("    pan: ", n.pan);
        if (n.expression != 127) line ("    expression: ", n.expression);
        if (n.isRoot) s ("    isRoot: true\n");
        // Group 0 is a valid group; only negative numbers mean no group.
        if (n.rootPathSplitGroupId >= 0) line ("    rootPathSplitGroupId: ", n.rootPathSplitGroupId);
        if (n.details().language.isNotEmpty()) lineQ ("    language: ", n.details().language);
        if (! n.details().phonemeDurations.empty()) { s ("    phonemeDurations: "); floatList (n.details().phonemeDurations, 6); nl(); }
        commonScalars (n, "\n    ", true);
        // The list names differ between the two note forms: "pitchOverrides" and "pitchBend" here
        // are "userPitchOverrides" and "pitchBendPoints" in inlineNote(). Each form has to keep
        // its own names.
        itemList (4, "pitchOverrides", n.details().userPitchOverrides, [this] (const auto& x) { overrideItem (x); });
        itemList (4, "warpMarkers", n.details().warpMarkers, [this] (const auto& x) { warpItem (x); });
        vocalScalars (n, "\n    ", true);
        itemList (4, "blobGainEnvelopes", n.details().blobGainEnvelopes, [this] (const auto& x) { envelopeItem (x); });
        itemList (4, "pitchBend", n.pitchBendPoints, [this] (const auto& x) { bendPoint (x); });
    }

    // A note scalar's key: indented on its own line in the block form, after a blank inline.
    void scalarKey (const char* k, bool block)
    {
        s (block ? "    " : " ");
        s (k);
        s (": ");
    }

    // Keys after "phonemeDurations" up to "bounced", shared by both forms.
    // In the block form each key stands on its own line (sep "\n    " before
    // the key, newline after); inline they follow one another with a blank.
    template <typename N>
    void commonScalars (const N& n, const char* sep, bool block)
    {
        const auto key = [&] (const char* k) { scalarKey (k, block); };
        // Ends the line in the block form only; inline, the next key starts with its own blank and
        // inlineNote() ends the line.
        const auto end = [&] { if (block) nl(); };
        if (n.fadeInBeats > 0.0f) { key ("fadeInBeats"); f (n.fadeInBeats, 6); end(); }
        if (n.fadeOutBeats > 0.0f) { key ("fadeOutBeats"); f (n.fadeOutBeats, 6); end(); }
        // The length switches the whole group on. Once it is above zero all seven keys are
        // written, including those that are zero.
        if (n.details().vibrato.length > 0.0f)
        {
            key ("vibratoLength"); f (n.details().vibrato.length, 4); end();
            key ("vibratoPeriod"); f (n.details().vibrato.period, 4); end();
            key ("vibratoDepth"); f (n.details().vibrato.depth, 4); end();
            key ("vibratoFadeIn"); f (n.details().vibrato.fadeIn, 4); end();
            key ("vibratoFadeOut"); f (n.details().vibrato.fadeOut, 4); end();
            key ("vibratoShift"); f (n.details().vibrato.shift, 4); end();
            key ("vibratoDrift"); f (n.details().vibrato.drift, 4); end();
        }
        // Zero is a real setting for the two portamento times, so only a negative value means
        // unset. Testing for greater than zero would lose a portamento set to start at 0 ms.
        if (n.details().portaLengthMs >= 0.0f) { key ("portaLengthMs"); f (n.details().portaLengthMs, 4); end(); }
        if (n.details().portaStartMs >= 0.0f) { key ("portaStartMs"); f (n.details().portaStartMs, 4); end(); }
        // Compared with the unset marker and not with zero, so a gender or velocity of 0 is kept
        // provided it is not the marker itself.
        if (std::abs (n.details().dsNoteGender - singingValueUnset) > 0.0001f) { key ("dsNoteGender"); f (n.details().dsNoteGender, 4); end(); }
        if (std::abs (n.details().dsNoteVelocity - singingValueUnset) > 0.0001f) { key ("dsNoteVelocity"); f (n.details().dsNoteVelocity, 4); end(); }
        if (n.details().utauFlags.isNotEmpty()) { key ("utauFlags"); q (n.details().utauFlags); end(); }
        if (std::abs (n.details().utauPreutterDeltaMs) > 0.001f) { key ("utauPreutterDeltaMs"); f (n.details().utauPreutterDeltaMs, 4); end(); }
        if (std::abs (n.details().utauOverlapDeltaMs) > 0.001f) { key ("utauOverlapDeltaMs"); f (n.details().utauOverlapDeltaMs, 4); end(); }
        if (n.details().utauVoiceColor.isNotEmpty()) { key ("utauVoiceColor"); q (n.details().utauVoiceColor); end(); }
        if (n.details().samplePath.isNotEmpty()) { key ("samplePath"); q (n.details().samplePath); end(); }
        if (n.details().sampleOffsetSec > 0.0) { key ("sampleOffsetSec"); f (viaFloat (n.details().sampleOffsetSec), 6); end(); }
        if (std::abs (n.details().samplePlaybackRate - 1.0f) > 0.001f) { key ("samplePlaybackRate"); f (n.details().samplePlaybackRate, 6); end(); }
        // Pitch 0 is a valid reference pitch and is written; negative means none.
        if (n.details().sampleReferencePitch >= 0) { key ("sampleReferencePitch"); i (n.details().sampleReferencePitch); end(); }
        if (n.details().sampleMode != 0) { key ("sampleMode"); i (n.details().sampleMode); end(); }
        if (n.details().sampleSyncBeats > 0.0f) { key ("sampleSyncBeats"); f (n.details().sampleSyncBeats, 6); end(); }
        if (n.sampleLoop) { key ("sampleLoop"); s ("true"); end(); }
        if (n.details().sampleLoopLengthBeats > 0.0f) { key ("sampleLoopLengthBeats"); f (n.details().sampleLoopLengthBeats, 6); end(); }
        if (n.details().sampleLoopCrossfadeBeats > 0.0f) { key ("sampleLoopCrossfadeBeats"); f (n.details().sampleLoopCrossfadeBeats, 6); end(); }
        if (n.bounced) { key ("bounced"); s ("true"); end(); }
        juce::ignoreUnused (sep);
    }

    // "vocalMode" .. "blobTimescales"; the inline form puts
    // "originalDetectedPitch" and "originalSliceDurationSec" after vocalMode.
    template <typename N>
    void vocalScalars (const N& n, const char* sep, bool block)
    {
        const auto key = [&] (const char* k) { scalarKey (k, block); };
        const auto end = [&] { if (block) nl(); };
        if (n.vocalMode) { key ("vocalMode"); s ("true"); end(); }
        // No newline handling is needed inside this branch, since it runs for the inline form
        // only.
        if (! block)
        {
            if (n.details().originalDetectedPitch >= 0) { key ("originalDetectedPitch"); i (n.details().originalDetectedPitch); }
            if (n.details().originalSliceDurationSec > 0.0) { key ("originalSliceDurationSec"); f (viaFloat (n.details().originalSliceDurationSec), 6); }
        }
        if (n.blobKind != 0) { key ("blobKind"); i (n.blobKind); end(); }
        // Strength and modulation depth are neutral at 1, while the centre, drift and formant
        // values are neutral at 0. That is why some tests subtract 1 and others do not.
        if (std::abs (n.details().correctionStrength - 1.0f) > 0.0001f) { key ("correctionStrength"); f (n.details().correctionStrength, 4); end(); }
        if (n.details().pitchCenterStrength > 0.0001f) { key ("pitchCenterStrength"); f (n.details().pitchCenterStrength, 4); end(); }
        if (n.details().pitchDriftStrength > 0.0001f) { key ("pitchDriftStrength"); f (n.details().pitchDriftStrength, 4); end(); }
        if (std::abs (n.details().pitchModulationDepth - 1.0f) > 0.0001f) { key ("pitchModulationDepth"); f (n.details().pitchModulationDepth, 4); end(); }
        if (std::abs (n.details().formantShiftCents) > 0.0001f) { key ("formantShiftCents"); f (n.details().formantShiftCents, 4); end(); }
        if (! n.details().blobMuted.empty()) { key ("blobMuted"); blobMutedList (n.details().blobMuted); end(); }
        if (! n.details().blobTimescales.empty()) { key ("blobTimescales"); floatList (n.details().blobTimescales, 4); end(); }
        juce::ignoreUnused (sep);
    }

    // Writes a clip note: all scalars on one line, then its lists on lines of their own, indented
    // deeper. Unlike in blockNote(), the id is the note's own and not its reference number, and so
    // is sourceNoteId.
    void inlineNote (const ClipNote& n)
    {
        s ("      - id: "); i (n.id);
        s (" midi: "); i (n.midiNote);
        s (" velocity: "); i (n.velocity);
        s (" start: "); f (n.startBeat, 3);
        s (" length: "); f (n.lengthBeats, 3);
        s (" cents: "); f (n.centsOffset, 3);
        if (n.pan != 64) { s (" pan: "); i (n.pan); }
        if (n.expression != 127) { s (" expression: "); i (n.expression); }
        if (n.muted) s (" muted: true");
        if (n.isRoot) s (" isRoot: true");
        if (n.rootPathGeneratedAnchor) s (" rootPathGeneratedAnchor: true");
        if (n.rootPathSplitGroupId >= 0) { s (" rootPathSplitGroupId: "); i (n.rootPathSplitGroupId); }
        if (n.details().lyrics.isNotEmpty()) { s (" lyrics: "); q (n.details().lyrics); }
        if (n.details().phonemes.isNotEmpty()) { s (" phonemes: "); q (n.details().phonemes); }
        if (n.details().language.isNotEmpty()) { s (" language: "); q (n.details().language); }
        if (! n.details().phonemeDurations.empty()) { s (" phonemeDurations: "); floatList (n.details().phonemeDurations, 6); }
        commonScalars (n, " ", false);
        vocalScalars (n, " ", false);
        // The loop keys make sense only for a note that belongs to a loop, and loop 0 is a valid
        // one. The iteration is written even when zero; octave and source only when set.
        if (n.loopId >= 0)
        {
            s (" loopId: "); i (n.loopId);
            s (" loopIteration: "); i (n.loopIteration);
            if (n.loopVerticalOctave != 0) { s (" loopVerticalOctave: "); i (n.loopVerticalOctave); }
            if (n.sourceNoteId >= 0) { s (" sourceNoteId: "); i (n.sourceNoteId); }
        }
        // The scalar line must be closed before the lists, because itemList() starts each key on a
        // fresh line.
        nl();
        itemList (8, "pitchBendPoints", n.pitchBendPoints, [this] (const auto& p) { bendPoint (p); });
        itemList (8, "originalPitchBendPoints", n.details().originalPitchBendPoints, [this] (const auto& p) { bendPoint (p); });
        itemList (8, "userPitchOverrides", n.details().userPitchOverrides, [this] (const auto& o) { overrideItem (o); });
        itemList (8, "warpMarkers", n.details().warpMarkers, [this] (const auto& w) { warpItem (w); });
        itemList (8, "blobGainEnvelopes", n.details().blobGainEnvelopes, [this] (const auto& e) { envelopeItem (e); });
    }

    // -- clips
    void markers (const std::vector<VideoBeatMarker>& list)
    {
        for (std::size_t k = 0; k < list.size(); ++k)
        {
            if (k > 0)
                out.push_back (',');
            f (viaFloat (list[k].s), 6);
            out.push_back (':');
            f (viaFloat (list[k].b), 6);
        }
    }

    // Compares exactly, so the smallest change counts as an edit and the transform is written. A
    // field added to the transform must be tested here too, or a clip that differs only in that
    // field would be saved without it.
    static bool transformIsDefault (const VideoClipParams& v)
    {
        return v.scale == 1.0f && v.translateX == 0.0f && v.translateY == 0.0f && v.rotation == 0.0f
               && v.cropLeft == 0.0f && v.cropRight == 0.0f && v.cropTop == 0.0f && v.cropBottom == 0.0f
               && v.opacity == 1.0f && v.visible && v.zOrder == 0 && v.blendMode == 0;
    }

    // These numbers are what a missing "videoMask" key stands for. A mask of type 0 whose geometry
    // was changed is still written, so its shape is kept while it is of that type.
    static bool maskIsDefault (const VideoClipMask& m)
    {
        return m.type == 0 && m.cx == 0.5f && m.cy == 0.5f && m.w == 0.8f && m.h == 0.8f && m.feather == 0.05f
               && ! m.invert;
    }

    // Eight digits and the terminator fit the buffer for any 32-bit value. 0xFF8800 becomes
    // "00FF8800" padded in upper case, as for track colours, and "ff8800" in the form used for
    // generator colours.
    void hex (uint32_t v, bool upper, bool pad)
    {
        char buf[16];
        std::snprintf (buf, sizeof (buf), pad ? (upper ? "%08X" : "%08x") : (upper ? "%X" : "%x"), (unsigned) v);
        s (buf);
    }

    // Called by writeVideo() only for a clip with a generator. Colours and shader language depend
    // on the generator type; shader source, image path and parameters are written whenever they
    // are present, whatever the type.
    void generatorLines (const GeneratorSpec& g)
    {
        s ("    generatorType: "); s (generatorTypeName (g.type)); nl();
        if (g.shaderSource.isNotEmpty())
        {
            s ("    generatorShaderB64: ");
            const char* utf8 = g.shaderSource.toRawUTF8();
            out.append (encodeBase64 (utf8, std::strlen (utf8)));
            nl();
        }
        // "glsl" is the language implied by a missing key, so only another one is named.
        if ((g.type == GeneratorSpec::typeShader || g.type == GeneratorSpec::typeRaymarch) && g.shaderLang.isNotEmpty()
            && g.shaderLang != "glsl")
        {
            s ("    generatorShaderLang: "); raw (g.shaderLang); nl();
        }
        if (g.type == GeneratorSpec::typeSolid || g.type == GeneratorSpec::typeGradient)
        {
            s ("    generatorColourA: "); hex (g.colourA, false, false); nl();
            s ("    generatorColourB: "); hex (g.colourB, false, false); nl();
            line ("    generatorAngle: ", (double) g.gradientAngle, 4);
        }
        if (g.imagePath.isNotEmpty())
            lineQ ("    generatorImagePath: ", g.imagePath);
        if (! g.params.empty())
        {
            s ("    generatorParams: ");
            bool first = true;
            // The parameters share one line as name:value pairs. The names go through raw(), so a
            // line break in a name also triggers the escaped pass.
            for (const auto& [name, value] : g.params)
            {
                if (! first)
                    out.push_back (',');
                first = false;
                raw (name);
                out.push_back (':');
                f (viaFloat (value), 6);
            }
            nl();
        }
    }

    // "name" .. "loopLength", alike in note and automation clips.
    template <typename C>
    void clipTiming (const C& c)
    {
        if (c.name.isNotEmpty()) lineQ ("    name: ", c.name);
        line ("    start: ", (double) c.startBeat, 3);
        line ("    length: ", (double) c.lengthBeats, 3);
        // A count of zero or less is written as 1, so the file never holds a clip that plays no
        // times.
        line ("    loopCount: ", std::max (1, c.loopCount));
        if (c.loopStartBeat > 0.0f) line ("    loopStart: ", (double) c.loopStartBeat, 6);
        if (c.loopLengthBeats > 0.0f) line ("    loopLength: ", (double) c.loopLengthBeats, 6);
    }

    // Writes the keys all clips share, then those of its kind, then its notes, controller events
    // and cross links. The kind decides what is saved: audio values left over in a MIDI clip are
    // not written.
    void writeClip (const Clip& c)
    {
        line ("  - id: ", c.id);
        line ("    track: ", c.trackId);
        line ("    kind: ", c.kind);
        clipTiming (c);
        // Stored as the enumerator's number, so reordering LoopEventMode would change the meaning
        // of files already saved.
        if (c.loopEventMode != Clip::LoopEventMode::StartsOnly) line ("    loopEventMode: ", (int) c.loopEventMode);
        // Covers video clips too, as they have a sound file, offset and volume of their own. The
        // keys below that are for audio clips alone.
        if (c.kind != Clip::kindMidi)
        {
            if (c.audioFilePath.isNotEmpty()) lineQ ("    audioFile: ", c.audioFilePath);
            if (std::abs (c.audioOffsetSeconds) > 0.0001f) line ("    audioOffset: ", (double) c.audioOffsetSeconds, 6);
            if (std::abs (c.audioVolume - 1.0f) > 0.0001f) line ("    audioVolume: ", (double) c.audioVolume, 4);
        }
        if (c.kind == Clip::kindAudio)
        {
            if (c.audioStretchMode != 0) line ("    audioStretchMode: ", c.audioStretchMode);
            if (c.audioSourceFilePath.isNotEmpty()) lineQ ("    audioSourceFile: ", c.audioSourceFilePath);
            if (c.audioDetectedBpm > 0.0f) line ("    audioDetectedBpm: ", (double) c.audioDetectedBpm, 4);
            if (c.audioManualBpm > 0.0f) line ("    audioManualBpm: ", (double) c.audioManualBpm, 4);
            if (c.audioSourceDurationSec > 0.0f) line ("    audioSourceDuration: ", (double) c.audioSourceDurationSec, 6);
            if (! c.audioMarkers.empty()) { s ("    audioMarkers: "); markers (c.audioMarkers); nl(); }
        }
        if (c.kind == Clip::kindVideo)
            writeVideo (c);
        if (! c.notes.empty())
        {
            s ("    notes:\n");
            for (const auto& n : c.notes)
                inlineNote (n);
        }
        ccAutomationList (c.ccAutomation);
        bool anyLink = false;
        for (const auto& p : c.crossLinks)
        {
            // A link needs both ends. If either note has no reference number the link is skipped,
            // and since the heading waits for the first link that passes, no empty "crossLinks"
            // list appears.
            const auto prev = refOf (p.prevNoteId), next = refOf (p.nextNoteId);
            if (prev < 0 || next < 0)
                continue;
            if (! anyLink)
                s ("    crossLinks:\n");
            anyLink = true;
            s ("      - prev: "); i (prev);
            s (" next: "); i (next);
            s (" ratio: "); i (p.slaveH); out.push_back ('/'); i (p.masterH);
            s (" octave: "); i (p.octave); nl();
        }
    }

    // Writes the keys of a video clip, most of them only when they differ from a neutral value.
    // The compound keys hold their fields by position, separated by colons, so fields must not be
    // reordered or left out.
    void writeVideo (const Clip& c)
    {
        const auto& v = c.videoParams;
        // Written even when the path is empty, as for a clip that has only a generator.
        lineQ ("    videoFile: ", c.videoFilePath);
        if (c.generator.type != GeneratorSpec::typeNone)
            generatorLines (c.generator);
        if (std::abs (c.videoInPointSec) > 0.0001f) line ("    videoInPoint: ", (double) c.videoInPointSec, 6);
        if (c.videoSourceDurationSec > 0.0f) line ("    videoSourceDuration: ", (double) c.videoSourceDurationSec, 6);
        if (c.videoFps > 0.0f) line ("    videoFps: ", (double) c.videoFps, 4);
        if (c.videoWidth > 0) line ("    videoWidth: ", c.videoWidth);
        if (c.videoHeight > 0) line ("    videoHeight: ", c.videoHeight);
        if (c.videoIsImageSequence)
        {
            s ("    videoIsImageSequence: 1\n");
            line ("    videoSeqStartNumber: ", c.videoSeqStartNumber);
        }
        if (c.videoStretchMode != 0) line ("    videoStretchMode: ", c.videoStretchMode);
        if (c.videoDetectedBpm > 0.0f) line ("    videoDetectedBpm: ", (double) c.videoDetectedBpm, 4);
        if (c.videoManualBpm > 0.0f) line ("    videoManualBpm: ", (double) c.videoManualBpm, 4);
        if (! c.videoMarkers.empty()) { s ("    videoMarkers: "); markers (c.videoMarkers); nl(); }
        // One changed value brings out all twelve. An opacity of 0.5 on an otherwise untouched
        // clip gives 1.0000, seven times 0.0000, then 0.5000:1:0:0 for visible, order and blend
        // mode.
        if (! transformIsDefault (v))
        {
            s ("    videoTransform: ");
            for (const float x : { v.scale, v.translateX, v.translateY, v.rotation, v.cropLeft, v.cropRight,
                                   v.cropTop, v.cropBottom, v.opacity })
            {
                // Each of the nine numbers is followed by its colon, so the integers below
                // continue the list without another separator.
                f (x, 4);
                out.push_back (':');
            }
            i (v.visible ? 1 : 0); out.push_back (':');
            i (v.zOrder); out.push_back (':');
            i (v.blendMode); nl();
        }
        if (v.retimeQuality != 0) line ("    videoRetimeQuality: ", v.retimeQuality);
        if (v.isAdjustment) s ("    videoAdjustment: 1\n");
        bool anyEffect = false;
        // A negative type marks an empty slot. The key needs at least one filled slot, or it would
        // be written without a value.
        for (const auto& e : v.effects)
            anyEffect = anyEffect || e.type >= 0;
        if (anyEffect)
        {
            s ("    videoEffects: ");
            bool first = true;
            for (int slot = 0; slot < VideoClipParams::numEffectSlots; ++slot)
            {
                const auto& e = v.effects[(std::size_t) slot];
                if (e.type < 0)
                    continue;
                if (! first)
                    out.push_back (',');
                first = false;
                // The slot number is stored with each effect so that gaps survive: effects in
                // slots 0 and 2 are written as "0:..." and "2:...", and the second does not move
                // up to slot 1. A disabled effect is kept, with 0 as its third field.
                i (slot); out.push_back (':');
                i (e.type); out.push_back (':');
                i (e.enabled ? 1 : 0);
                for (const float p : e.params)
                {
                    out.push_back (':');
                    f (p, 4);
                }
            }
            nl();
        }
        if (! maskIsDefault (v.mask))
        {
            const auto& m = v.mask;
            s ("    videoMask: "); i (m.type);
            for (const float x : { m.cx, m.cy, m.w, m.h, m.feather })
            {
                out.push_back (':');
                f (x, 4);
            }
            out.push_back (':'); i (m.invert ? 1 : 0); nl();
        }
        if (v.lutPath.isNotEmpty()) lineQ ("    videoLut: ", v.lutPath);
        // A strength other than 0.5 is saved even while stabilizing is off, so the setting is
        // there when it is switched on again.
        if (v.stabilize || v.stabStrength != 0.5f)
        {
            s ("    videoStabilize: "); i (v.stabilize ? 1 : 0); out.push_back (':'); f (v.stabStrength, 4); nl();
        }
        if (v.transitionIn.type != 0)
        {
            s ("    videoTransition: "); i (v.transitionIn.type); out.push_back (':'); f (v.transitionIn.beats, 4); nl();
        }
        // The two flags come first, then the keys as t:s:i groups with a blank before each. Keys
        // are saved while the ramp is disabled, so switching it off does not discard them.
        if (! v.speedKeys.empty())
        {
            s ("    videoSpeedRamp: ");
            i (v.speedRampEnabled ? 1 : 0); out.push_back (':'); i (v.speedMaintainPitch ? 1 : 0);
            for (const auto& k : v.speedKeys)
            {
                out.push_back (' ');
                f (k.t, 5); out.push_back (':');
                f (k.s, 4); out.push_back (':');
                i (k.i);
            }
            nl();
        }
        // Either fade brings out both, each length followed by its curve. A curve chosen while
        // both lengths are zero is not saved.
        if (v.fadeInBeats > 0.0f || v.fadeOutBeats > 0.0f)
        {
            s ("    videoFades: ");
            f (v.fadeInBeats, 4); out.push_back (':'); i (v.fadeInCurve); out.push_back (':');
            f (v.fadeOutBeats, 4); out.push_back (':'); i (v.fadeOutCurve); nl();
        }
    }

    // The clips of all tracks form one flat section, each naming its track by trackId. The walk is
    // the one in buildNoteRefs(); keep the two alike, so that the clip notes stand in the file in
    // the order they were numbered.
    void writeClips()
    {
        s ("clips:\n");
        if (input.tracks != nullptr)
            for (const auto& t : *input.tracks)
                for (const auto& c : t.clips)
                    writeClip (c);
        nl();
    }

    // -- automation
    void writeAutomationClip (const AutomationClip& c)
    {
        line ("  - id: ", c.id);
        line ("    track: ", c.trackId);
        clipTiming (c);
        ccAutomationList (c.ccAutomation);
        if (! c.points.empty())
        {
            s ("    automationPoints:\n");
            for (const auto& p : c.points)
            {
                s ("      - laneType: "); i (p.laneId.laneType);
                s (" subParam: "); i (p.laneId.subParam);
                s (" trackId: "); i (p.laneId.trackId);
                s (" effectIndex: "); i (p.laneId.effectIndex);
                if (p.laneId.vst3Name.isNotEmpty()) { s (" displayName: "); q (p.laneId.vst3Name); }
                s (" beat: "); f (p.beat, 6);
                s (" value: "); f (p.value, 6);
                s (" tension: "); f (p.tension, 6);
                s (" sCurve: "); f (p.sCurve, 6);
                nl();
            }
        }
    }

    void writeAutomationClips()
    {
        s ("automationClips:\n");
        // Clips held by the project come first, then those held by the tracks, all in one section.
        // A clip is written once for each list that contains it.
        if (input.automationClips != nullptr)
            for (const auto& c : *input.automationClips)
                writeAutomationClip (c);
        if (input.tracks != nullptr)
            for (const auto& t : *input.tracks)
                for (const auto& c : t.automationClips)
                    writeAutomationClip (c);
        nl();
    }

    // Both ends are included: 14 and 18 are note lanes, 13 and 19 are not. For these types
    // writeLanes() adds the note reference.
    static bool isNoteLaneType (int32_t type) { return type >= 14 && type <= 18; }

    void writeLanes()
    {
        // This section is left out together with its heading when there are no lanes, whereas the
        // clip and link sections keep theirs when empty.
        if (input.automationLanes == nullptr || input.automationLanes->lanes.empty())
            return;
        s ("automationLanes:\n");
        for (const auto& lane : input.automationLanes->lanes)
        {
            const auto& id = lane.laneId;
            s ("  - laneType: "); i (id.type);
            s (" subParam: "); i (id.subParam);
            s (" trackId: "); i (id.trackId);
            s (" effectIndex: "); i (id.effectIndex);
            // Lanes of this type are told apart by node and port, so they carry two more keys than
            // the others.
            if (id.type == 10)
            {
                s (" nodeId: "); i (id.nodeId);
                s (" portIndex: "); i (id.portIndex);
            }
            // A lane of one note names it by its reference number, like links.
            if (isNoteLaneType (id.type))
            {
                s (" noteRef: "); i (refOf (id.noteId));
            }
            s (" default: "); f (lane.defaultValue, 6);
            if (id.vst3Name.isNotEmpty()) { s (" name: "); q (id.vst3Name); }
            nl();
            if (! lane.points.empty())
            {
                // All points of the lane share one line as beat:value:tension:sCurve, six decimals
                // for the first two and four for the others.
                s ("    points:");
                for (const auto& p : lane.points)
                {
                    out.push_back (' ');
                    f (p.beat, 6); out.push_back (':');
                    f (p.value, 6); out.push_back (':');
                    f (p.tension, 4); out.push_back (':');
                    f (p.sCurve, 4);
                }
                nl();
                writeExactPoints (lane);
            }
        }
        nl();
    }

    // Six decimals lose most tempo lane values (a tempo over 230): when any
    // point is rounded, the points follow in full, read in place of those.
    void writeExactPoints (const Automation::AutomationLane& lane)
    {
        // Tests by a round trip: print, read back, compare. 0.1 survives six decimals, while one
        // third comes back from 0.333333 as a different float and counts as rounded.
        const auto rounded = [] (float v, int decimals) { return readFloat (fixed (v, decimals)) != v; };
        bool any = false;
        for (const auto& p : lane.points)
            any = any || rounded (p.beat, 6) || rounded (p.value, 6) || rounded (p.tension, 4) || rounded (p.sCurve, 4);
        if (! any)
            return;
        s ("    pointsExact:");
        // All points are repeated, not just the rounded ones, because this line replaces the other
        // as a whole.
        for (const auto& p : lane.points)
        {
            out.push_back (' ');
            shortestFloat (p.beat); out.push_back (':');
            shortestFloat (p.value); out.push_back (':');
            shortestFloat (p.tension); out.push_back (':');
            shortestFloat (p.sCurve);
        }
        nl();
    }

    // The ends are reference numbers, not note ids. A link whose note is unknown keeps its place
    // with -1, so the positions written as link ids match the input list.
    void writeLinks()
    {
        s ("links:\n");
        if (input.links != nullptr)
        {
            int32_t position = 0;
            for (const auto& l : *input.links)
            {
                line ("  - id: ", position++);
                line ("    slave: ", refOf (l.slaveNoteId));
                line ("    master: ", refOf (l.masterNoteId));
                s ("    ratio: "); i (l.slaveHarmonic); out.push_back ('/'); i (l.masterHarmonic); nl();
                line ("    octave: ", l.octaveTranspose);
            }
        }
        nl();
    }

    // -- tracks
    void writeTracks()
    {
        s ("tracks:\n");
        if (input.tracks == nullptr)
            return;
        for (const auto& t : *input.tracks)
        {
            line ("  - id: ", t.id);
            lineQ ("    name: ", t.name);
            line ("    channel: ", t.midiChannel);
            // Eight upper-case digits with alpha first, so opaque red is "#FFFF0000".
            s ("    color: \"#"); hex (t.color.getARGB(), true, true); s ("\"\n");
            line ("    volume: ", (double) t.volume, 3);
            s (t.useExternalInstrument ? "    external: true\n" : "    external: false\n");
            line ("    preset: ", t.soundfontPreset);
            line ("    bank: ", t.soundfontBank);
            lineQ ("    soundfont: ", t.soundfontName);
            line ("    reverbSize: ", (double) t.reverbSize, 3);
            line ("    reverbMix: ", (double) t.reverbMix, 3);
            line ("    pan: ", (double) t.pan, 3);
            line ("    laneHeightScale: ", (double) t.laneHeightScale, 3);
            s ("    adsr: [");
            f (t.adsrAttack, 1); s (", "); f (t.adsrDecay, 1); s (", ");
            f (t.adsrSustain, 1); s (", "); f (t.adsrRelease, 1); s ("]\n");
            // The instrument, mute and solo, written when they differ from a
            // new track's; readers that do not know these keys skip them.
            if (t.muted) s ("    muted: true\n");
            if (t.soloed) s ("    soloed: true\n");
            // Saved as the enumerator's number, so the order of SynthType is part of the file
            // format.
            if (t.synthType != SynthType::SoundFont) line ("    synthType: ", (int) t.synthType);
            if (t.dx7PatchIndex != 0) line ("    dx7PatchIndex: ", t.dx7PatchIndex);
            if (t.diffSingerVoice.isNotEmpty()) lineQ ("    diffSingerVoice: ", t.diffSingerVoice);
            if (t.utauVoicebankName.isNotEmpty()) lineQ ("    utauVoicebankName: ", t.utauVoicebankName);
            if (t.vst3PluginId.isNotEmpty()) lineQ ("    vst3PluginId: ", t.vst3PluginId);
            if (t.vst3PluginName.isNotEmpty()) lineQ ("    vst3PluginName: ", t.vst3PluginName);
            if (t.vst3State.getSize() > 0)
            {
                s ("    vst3State: \"");
                // The plug-in state is binary and goes through encodeBlock(), not the
                // encodeBase64() used for text such as scripts and settings.
                out.append (encodeBlock (t.vst3State));
                s ("\"\n");
            }
            // Has to add to the "adsr" key above and not replace it, since that key is written for
            // every track.
            writeExactEnvelope (t);
            writeFmSettings (t);
            writeSingingSettings (t);
            // The settings are kept outside the track and matched by track id. A track with no
            // entry gets no key.
            if (input.trackSynthSettings != nullptr)
                if (const auto it = input.trackSynthSettings->find (t.id); it != input.trackSynthSettings->end())
                {
                    s ("    synthSettingsB64: ");
                    const char* utf8 = it->second.toRawUTF8();
                    out.append (encodeBase64 (utf8, std::strlen (utf8)));
                    nl();
                }
            if (! t.effectChain.empty())
            {
                s ("    effectChain:\n");
                for (const auto& e : t.effectChain)
                    writeEffect (e);
            }
        }
    }

    // One loop on one line; its notes named by reference number, like links.
    // "members" holds the repeats and sources: ref:iteration:octave:sourceRef.
    void writeNoteLoop (const NoteLoop& loop)
    {
        s ("noteLoop: id: "); i (loop.id);
        s (" track: "); i (loop.trackId);
        s (" start: "); f (loop.startBeat, 6);
        s (" end: "); f (loop.endBeat, 6);
        s (" top: "); f (loop.yTop, 6);
        s (" bottom: "); f (loop.yBottom, 6);
        s (" repetitions: "); i (loop.repetitions);
        s (" up: "); i (loop.verticalRepUp);
        s (" down: "); i (loop.verticalRepDown);
        s (" crossfade: "); f (loop.crossfadeBeats, 6);
        // Writes one key and its items separated by commas. Items use colons inside and no blanks,
        // because a blank starts the next key on this line.
        const auto list = [this] (const char* key, const auto& items, const auto& writeItem)
        {
            s (key);
            if (items.empty())
                out.push_back ('-'); // never an empty value, which would take the next key
            bool first = true;
            for (const auto& item : items)
            {
                if (! first)
                    out.push_back (',');
                first = false;
                writeItem (item);
            }
        };
        list (" sources: ", loop.sourceNoteIds, [this] (int32_t id) { i (refOf (id)); });
        list (" links: ", loop.crossLinks, [this] (const NoteLoop::CrossIterationLinkPattern& p) {
            i (refOf (p.prevNoteId)); out.push_back (':'); i (refOf (p.nextNoteId)); out.push_back (':');
            i (p.slaveH); out.push_back (':'); i (p.masterH); out.push_back (':'); i (p.octave);
        });
        // A loop does not list its members; they are found by scanning the project notes for its
        // id. The pointers stay valid because the input is not changed while writing.
        std::vector<const Note*> members;
        if (input.notes != nullptr)
            for (const auto& n : *input.notes)
                if (n.loopId == loop.id)
                    members.push_back (&n);
        // A repeat with reference 5, iteration 1, octave 0 and source reference 2 is written as
        // "5:1:0:2". A note without a source ends in -1.
        list (" members: ", members, [this] (const Note* n) {
            i (refOf (n->id)); out.push_back (':'); i (n->loopIteration); out.push_back (':');
            i (n->loopVerticalOctave); out.push_back (':'); i (n->sourceNoteId >= 0 ? refOf (n->sourceNoteId) : -1);
        });
        nl();
    }

    // The "adsr" key holds one decimal: when that loses any of the four, they
    // follow again in full, so a reopened envelope is the one saved.
    void writeExactEnvelope (const Track& t)
    {
        const float values[] = { t.adsrAttack, t.adsrDecay, t.adsrSustain, t.adsrRelease };
        bool rounded = false;
        for (const float v : values)
            rounded = rounded || readFloat (fixed (v, 1)) != v;
        if (! rounded)
            return;
        s ("    adsrExact: [");
        for (std::size_t k = 0; k < 4; ++k)
        {
            if (k > 0)
                s (", ");
            shortestFloat (values[k]);
        }
        s ("]\n");
    }

    // Keeps the fixed form wherever it reads back as the same double. 120.5 stays "120.500000",
    // while 1000/7 is written as 142.85714285714286.
    void sixDecimalsOrFull (double v)
    {
        if (readDouble (fixed (v, 6)) == v)
            f (v, 6);
        else
            shortestDouble (v);
    }

    void shortestDouble (double v)
    {
        char buf[40];
        // Without a precision argument to_chars gives the shortest digits that read back as the
        // same double, and it ignores the locale, so the decimal sign is always a point. Infinity
        // and NaN are replaced by 0, as they would not be plain numbers in the file.
        const auto r = std::to_chars (buf, buf + sizeof (buf), std::isfinite (v) ? v : 0.0);
        // If the conversion failed, the end is set to the start of the buffer and nothing is
        // appended, so unset characters never reach the file.
        out.append (buf, r.ec == std::errc() ? r.ptr : buf);
    }

    // The shortest text that reads back as the same float.
    void shortestFloat (float v)
    {
        char buf[32];
        const auto r = std::to_chars (buf, buf + sizeof (buf), std::isfinite (v) ? v : 0.0f);
        out.append (buf, r.ec == std::errc() ? r.ptr : buf);
    }

    // The FM engine's settings, each when it differs from a new track's.
    void writeFmSettings (const Track& t)
    {
        // A track built once and used as the source of the defaults, so they are not repeated here
        // as numbers. Changing a default in Track also changes which values are left out of the
        // file.
        static const Track fresh (0);
        if (t.dx7UnisonVoices != fresh.dx7UnisonVoices) line ("    fmUnisonVoices: ", t.dx7UnisonVoices);
        if (t.dx7UnisonDetune != fresh.dx7UnisonDetune) line ("    fmUnisonDetune: ", t.dx7UnisonDetune, 6);
        if (t.dx7StereoSpread != fresh.dx7StereoSpread) line ("    fmStereoSpread: ", t.dx7StereoSpread, 6);
        if (t.dx7VoiceMode != fresh.dx7VoiceMode) line ("    fmVoiceMode: ", t.dx7VoiceMode);
        if (t.dx7GlideMode != fresh.dx7GlideMode) line ("    fmGlideMode: ", t.dx7GlideMode);
        if (t.dx7GlideTime != fresh.dx7GlideTime) line ("    fmGlideTime: ", (double) t.dx7GlideTime, 6);
        if (t.dx7FilterEnabled) s ("    fmFilterEnabled: true\n");
        if (t.dx7FilterType != fresh.dx7FilterType) line ("    fmFilterType: ", t.dx7FilterType);
        if (t.dx7FilterMode != fresh.dx7FilterMode) line ("    fmFilterMode: ", t.dx7FilterMode);
        if (t.dx7FilterCutoff != fresh.dx7FilterCutoff) line ("    fmFilterCutoff: ", (double) t.dx7FilterCutoff, 6);
        if (t.dx7FilterResonance != fresh.dx7FilterResonance) line ("    fmFilterResonance: ", (double) t.dx7FilterResonance, 6);
        if (t.dx7FilterDrive != fresh.dx7FilterDrive) line ("    fmFilterDrive: ", (double) t.dx7FilterDrive, 6);
    }

    // The singing engines' settings, each when it differs from a new track's.
    void writeSingingSettings (const Track& t)
    {
        static const Track fresh (0);
        // The pointers refer to the strings of this track, so the table is rebuilt on each call
        // and must not be made static.
        const std::pair<const char*, const juce::String*> texts[] = {
            { "    dsSpeaker: ", &t.dsSpeaker },         { "    dsLanguage: ", &t.dsLanguage },
            { "    utauVoicebankPath: ", &t.utauVoicebankPath }, { "    utauFlags: ", &t.utauFlags },
            { "    utauResamplerPath: ", &t.utauResamplerPath }
        };
        for (const auto& [key, value] : texts)
            if (value->isNotEmpty())
                lineQ (key, *value);
        // Pointers to members let one loop read the same field from this track and from the fresh
        // one. A new setting needs only a row here to be compared and written.
        const std::pair<const char*, float Track::*> values[] = {
            { "    dsExprGender: ", &Track::dsExprGender },
            { "    dsExprBreathiness: ", &Track::dsExprBreathiness },
            { "    dsExprTension: ", &Track::dsExprTension },
            { "    dsExprEnergy: ", &Track::dsExprEnergy },
            { "    dsExprExpressiveness: ", &Track::dsExprExpressiveness },
            { "    dsExprVelocity: ", &Track::dsExprVelocity },
            { "    dsExprToneShift: ", &Track::dsExprToneShift }
        };
        for (const auto& [key, member] : values)
            if (t.*member != fresh.*member)
            {
                s (key);
                // Written in full because the test above is exact: a value that differs from the
                // default only slightly could otherwise be printed as the default.
                shortestFloat (t.*member);
                nl();
            }
    }

    // Used for the master chain and for track chains. Plug-ins are saved with their identity and
    // state block, built-in effects with a numbered parameter list; bypass and mix follow for
    // both.
    void writeEffect (const Track::SerializedEffect& e)
    {
        s (e.type == Track::SerializedEffect::typeVST3 ? "      - type: vst3\n" : "      - type: airwindows\n");
        if (e.type != Track::SerializedEffect::typeBuiltIn)
        {
            if (e.name.isNotEmpty()) lineQ ("        name: ", e.name);
            if (e.pluginId.isNotEmpty()) lineQ ("        pluginId: ", e.pluginId);
            if (e.manufacturer.isNotEmpty()) lineQ ("        manufacturer: ", e.manufacturer);
            if (e.state.getSize() > 0)
            {
                s ("        state: \"");
                out.append (encodeBlock (e.state));
                s ("\"\n");
            }
        }
        else
        {
            if (e.name.isNotEmpty()) lineQ ("        name: ", e.name);
            // A declared count of at least 1 wins over the size of the list, and missing values
            // are written as zero. With nParams 3 and the values 0.5 and 0.2, the lines are p0
            // 0.500000, p1 0.200000 and p2 0.000000.
            const int count = e.nParams >= 1 ? e.nParams : (int) e.params.size();
            line ("        nParams: ", count);
            for (int k = 0; k < count; ++k)
            {
                s ("        p"); i (k); s (": ");
                f (k < (int) e.params.size() ? (double) e.params[(std::size_t) k] : 0.0, 6);
                nl();
            }
        }
        if (e.bypassed) s ("        bypassed: true\n");
        // Fully wet is implied by the missing key. A mix of 0.9995 lies within the tolerance and
        // is left out too.
        if (std::abs (e.dryWet - 1.0f) > 0.001f) line ("        dryWet: ", (double) e.dryWet, 3);
    }
};
} // namespace

// Only the finished plain pass can tell whether escapes are needed, and by then its header is
// already written. The second pass therefore starts over with a new Writer, and a project without
// line breaks pays for one pass only.
std::string writeProjectText (const ProjectTextInput& input)
{
    Writer plain (input, false);
    auto text = plain.run();
    if (! plain.sawLineBreak)
        return text;
    Writer escaped (input, true);
    return escaped.run();
}
} // namespace Sonvale::formats

// The document is complete in memory before the file is touched. The result and the error text are
// those of the atomic writer, passed on unchanged.
bool MidiExporter::exportToZibroFile (const juce::File& file, const Sonvale::formats::ProjectTextInput& input,
                                      juce::String* error)
{
    const auto text = Sonvale::formats::writeProjectText (input);
    return zibro::safeio::writeFileAtomically (file, text.data(), text.size(), error);
}

// Packs separate arguments into a ProjectTextInput and calls the overload above. It does not set
// the tempo, note loops, master chain or per-track synth settings, which keep the defaults of that
// structure.
bool MidiExporter::exportToZibroFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                      const std::vector<Sonvale::HarmonicLink>& links,
                                      const std::vector<Sonvale::Track>& tracks,
                                      const std::vector<TimeSignatureMarker>& timeSignatures,
                                      const std::vector<Sonvale::AutomationClip>* automationClips,
                                      const Automation::AutomationStore* automationLanes, bool videoUseRenderCache,
                                      int canvasWidth, int canvasHeight, float backgroundR, float backgroundG,
                                      float backgroundB, float backgroundA,
                                      const std::vector<Sonvale::VideoModRouting>* routings,
                                      const Sonvale::grid::GraphDoc* graph, const juce::String& videoScript,
                                      const juce::String& videoScriptLanguage, double canvasFps, juce::String* error)
{
    Sonvale::formats::ProjectTextInput in;
    // These are addresses of the caller's lists, not copies. That is enough because the text is
    // built and written before this function returns.
    in.notes = &notes;
    in.links = &links;
    in.tracks = &tracks;
    in.timeSignatures = &timeSignatures;
    in.automationClips = automationClips;
    in.automationLanes = automationLanes;
    in.videoUseRenderCache = videoUseRenderCache;
    in.canvasWidth = canvasWidth;
    in.canvasHeight = canvasHeight;
    in.backgroundR = backgroundR;
    in.backgroundG = backgroundG;
    in.backgroundB = backgroundB;
    in.backgroundA = backgroundA;
    in.routings = routings;
    in.graph = graph;
    in.videoScript = videoScript;
    in.videoScriptLanguage = videoScriptLanguage;
    in.canvasFps = canvasFps;
    return exportToZibroFile (file, in, error);
}
