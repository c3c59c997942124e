// Reader of the native project text file.
//
// Lines are classified once (comment, blank, section header, item, key line)
// and handed to the current section's handler, which collects plain entries.
// Nothing of the caller's model is touched until the last line has been read
// and the assembly has built the complete result; then it is swapped in.

#include "formats/ProjectFile.h"
#include "formats/TextSyntax.h"

#include "graph/GraphXml.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace Sonvale::formats
{
namespace
{
using namespace text;

// The part of the file the next line belongs to. Reading starts in the header and cannot return to
// it, since no line names it. The other sections may come in any order and may repeat; their
// entries then add to the same lists.
enum class Section
{
    header,
    timeSignatures,
    notes,
    clips,
    automationClips,
    automationLanes,
    links,
    tracks
};

// Slave and master are reference numbers of the file until resolveLinks turns them into note ids.
// An entry without a "ratio" line stays at 1/1. The link gets a fresh id on assembly, so fileId
// does not become the link's id.
struct LinkEntry
{
    int32_t fileId = -1;
    int32_t slaveRef = -1;
    int32_t masterRef = -1;
    int32_t slaveHarmonic = 1;
    int32_t masterHarmonic = 1;
    int32_t octave = 0;
};

// A note loop as the file names its notes: by reference number.
struct LoopEntry
{
    NoteLoop loop; // sourceNoteIds and crossLinks empty until resolved
    // These stay reference numbers while lines are read, because the notes get their final ids
    // only in numberNotes, after the last line.
    std::vector<int32_t> sourceRefs;
    std::vector<NoteLoop::CrossIterationLinkPattern> linkRefs;
    struct Member
    {
        int32_t ref, iteration, octave, sourceRef;
    };
    std::vector<Member> members;
};

// The value used for a lane without a "default" key is set here. noteRef matters for lanes that
// belong to a note and is turned into a note id in buildLanes.
struct LaneEntry
{
    Automation::LaneId id;
    int32_t noteRef = -1;
    float defaultValue = 0.5f;
    std::vector<Automation::AutomationPoint> points;
};

// One track as collected from its lines. The initial values are what a track gets when the file
// lacks the key, so changing one changes how such files load.
struct TrackEntry
{
    int32_t id = -1;
    juce::String name;
    int32_t channel = 1;
    // Filled from the read options when the entry is started, so a missing "color" key takes the
    // caller's colour.
    juce::Colour colour;
    float volume = 1.0f;
    bool external = false;
    int32_t preset = 0;
    int32_t bank = -1;
    juce::String soundfont;
    float reverbSize = 0.3f;
    float reverbMix = 0.0f;
    float pan = 0.0f;
    float laneHeightScale = 1.0f;
    float adsr[4] = { -1.0f, -1.0f, -1.0f, -1.0f };
    bool muted = false;
    bool soloed = false;
    int32_t synthType = 0;
    int32_t dx7PatchIndex = 0;
    juce::String diffSingerVoice, utauVoicebankName, vst3PluginId, vst3PluginName;
    juce::MemoryBlock vst3State;
    // A whole Track serves as the holder so that settings missing from the file keep the defaults
    // Track itself gives them.
    Track fm { 0 }; // only the FM and singing engines' settings are taken from it
    // Optional so that a track without the key gets no entry in the caller's map, while an empty
    // text that was present still does.
    std::optional<juce::String> synthSettings;
    std::vector<Track::SerializedEffect> effects;
};

// The FM engine's settings of a track. False for another key.
bool fmTrackKey (Track& t, std::string_view key, std::string_view v)
{
    // The false result is what lets trackLine go on to the next group of keys and, when no group
    // knows the key, count the line as ignored.
    if (key == "fmUnisonVoices") t.dx7UnisonVoices = readInt (v);
    else if (key == "fmUnisonDetune") t.dx7UnisonDetune = readDouble (v);
    else if (key == "fmStereoSpread") t.dx7StereoSpread = readDouble (v);
    else if (key == "fmVoiceMode") t.dx7VoiceMode = readInt (v);
    else if (key == "fmGlideMode") t.dx7GlideMode = readInt (v);
    else if (key == "fmGlideTime") t.dx7GlideTime = readFloat (v);
    else if (key == "fmFilterEnabled") t.dx7FilterEnabled = readFlag (v);
    else if (key == "fmFilterType") t.dx7FilterType = readInt (v);
    else if (key == "fmFilterMode") t.dx7FilterMode = readInt (v);
    else if (key == "fmFilterCutoff") t.dx7FilterCutoff = readFloat (v);
    else if (key == "fmFilterResonance") t.dx7FilterResonance = readFloat (v);
    else if (key == "fmFilterDrive") t.dx7FilterDrive = readFloat (v);
    else
        return false;
    return true;
}

// The singing engines' expression settings of a track. False for another key.
bool singingTrackKey (Track& t, std::string_view key, std::string_view v)
{
    if (key == "dsExprGender") t.dsExprGender = readFloat (v);
    else if (key == "dsExprBreathiness") t.dsExprBreathiness = readFloat (v);
    else if (key == "dsExprTension") t.dsExprTension = readFloat (v);
    else if (key == "dsExprEnergy") t.dsExprEnergy = readFloat (v);
    else if (key == "dsExprExpressiveness") t.dsExprExpressiveness = readFloat (v);
    else if (key == "dsExprVelocity") t.dsExprVelocity = readFloat (v);
    else if (key == "dsExprToneShift") t.dsExprToneShift = readFloat (v);
    else
        return false;
    return true;
}

// A clip without an "id" key has id -1. One without a "track" key goes to track 0, if there is
// such a track, and without a "length" key its length is 0.
Clip freshClipEntry()
{
    Clip c;
    c.id = -1;
    c.trackId = 0;
    c.lengthBeats = 0.0f;
    return c;
}

// The track starts at 0 and not at -1, because -1 marks a project-wide clip; a missing "track" key
// must not turn a clip into one.
AutomationClip freshAutomationClipEntry()
{
    AutomationClip c;
    c.id = -1;
    c.trackId = 0;
    c.loopCount = 1;
    return c;
}

// Blank-separated tokens ("a  b" gives "a", "", "b").
std::vector<std::string_view> splitAt (std::string_view s, char sep)
{
    // The result holds at least one part: empty text gives one empty part, so callers may read
    // element 0 without a check. The parts are views into the input, which must outlive them.
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;)
    {
        const auto pos = s.find (sep, from);
        if (pos == std::string_view::npos)
        {
            parts.push_back (s.substr (from));
            return parts;
        }
        parts.push_back (s.substr (from, pos - from));
        from = pos + 1;
    }
}

// A token without a colon is returned unchanged, so "beat 2" is read the same as "beat: 2".
std::string_view dropColon (std::string_view t)
{
    return ! t.empty() && t.back() == ':' ? t.substr (0, t.size() - 1) : t;
}

// Every "key:" at the start of the text or after whitespace, first occurrence
// of each key, with the value the inline rule gives it. One pass over the line
// instead of one search per key.
class InlineKeys
{
public:
    // The keys and values stored are views into the line passed in, so an object of this class
    // must not outlive that text.
    explicit InlineKeys (std::string_view line)
    {
        const auto t = trim (line);
        for (std::size_t i = 0; i < t.size(); ++i)
        {
            if (i > 0 && ! isBlank (t[i - 1]))
                continue;
            std::size_t j = i;
            while (j < t.size() && t[j] != ':' && ! isBlank (t[j]))
                ++j;
            // A word that reaches a blank or the end before a colon is not a key. This also passes
            // over the dash of an item, so a line may be handed in with its leading "- ".
            if (j == i || j >= t.size() || t[j] != ':')
                continue;
            const auto key = t.substr (i, j - i);
            bool known = false;
            for (const auto& e : entries)
                known = known || e.first == key;
            // The first occurrence of a key wins. The linear search is enough for the few keys a
            // line holds.
            if (known)
                continue;
            std::size_t k = j + 1;
            while (k < t.size() && isBlank (t[k]))
                ++k;
            std::string_view value;
            if (k < t.size() && t[k] == '"')
            {
                // A quoted value may hold blanks: name: "a b" gives a b without the quotes. When
                // the closing quote is missing, the rest of the text is the value.
                const auto close = t.find ('"', k + 1);
                value = close == std::string_view::npos ? t.substr (k + 1) : t.substr (k + 1, close - k - 1);
            }
            else
            {
                std::size_t e = k;
                while (e < t.size() && ! isBlank (t[e]))
                    ++e;
                value = t.substr (k, e - k);
            }
            entries.emplace_back (key, value);
        }
    }

    // Leaves value alone when the key is missing, so callers can reuse one variable for a row of
    // lookups and act only on a true result.
    bool get (std::string_view key, std::string_view& value) const
    {
        for (const auto& e : entries)
            if (e.first == key)
            {
                value = e.second;
                return true;
            }
        return false;
    }

    const std::vector<std::pair<std::string_view, std::string_view>>& all() const { return entries; }

private:
    std::vector<std::pair<std::string_view, std::string_view>> entries;
};

std::vector<float> floatListOf (std::string_view value)
{
    std::vector<float> out;
    for (const auto part : splitAt (value, ','))
        out.push_back (readFloat (trim (part)));
    return out;
}

// The entries are numbers and not words: "1,0,2" gives true, false, true.
std::vector<bool> flagListOf (std::string_view value)
{
    std::vector<bool> out;
    for (const auto part : splitAt (value, ','))
        out.push_back (readInt (trim (part)) != 0);
    return out;
}

// "0:1 0.5:0.25" gives the pairs (0, 1) and (0.5, 0.25). Tokens without exactly one colon are
// skipped, which also takes care of the empty tokens that doubled blanks leave.
std::vector<std::pair<float, float>> envelopeOf (std::string_view itemText)
{
    std::vector<std::pair<float, float>> env;
    for (const auto tok : splitAt (itemText, ' '))
    {
        const auto colon = tok.find (':');
        if (colon == std::string_view::npos || tok.find (':', colon + 1) != std::string_view::npos)
            continue;
        env.emplace_back (readFloat (tok.substr (0, colon)), readFloat (tok.substr (colon + 1)));
    }
    return env;
}

// Fields shared by the note forms, set from one key and its raw value.
// Returns false for a key that is not one of them.
template <typename N>
bool setSharedNoteKey (N& n, std::string_view key, std::string_view v, bool escapes, bool block)
{
    // A value from a key line still has its quotes, while InlineKeys has already removed them from
    // an inline one. The block flag picks the matching conversion, so quotes are not stripped
    // twice.
    const auto str = [&] { return block ? unquoted (v, escapes) : toJuce (v, escapes); };
    // Keys by length first keeps the comparisons few.
    if (key == "midi") n.midiNote = readInt (v);
    else if (key == "velocity") n.velocity = readInt (v);
    else if (key == "start") n.startBeat = readFloat (v);
    else if (key == "length") n.lengthBeats = readFloat (v);
    else if (key == "cents") n.centsOffset = readFloat (v);
    else if (key == "muted") n.muted = readFlag (v);
    else if (key == "rootPathGeneratedAnchor") n.rootPathGeneratedAnchor = readFlag (v);
    else if (key == "lyrics") n.editDetails().lyrics = str();
    else if (key == "phonemes") n.editDetails().phonemes = str();
    else if (key == "pan") n.pan = readInt (v);
    else if (key == "expression") n.expression = readInt (v);
    else if (key == "isRoot") n.isRoot = readFlag (v);
    else if (key == "rootPathSplitGroupId") n.rootPathSplitGroupId = readInt (v);
    else if (key == "language") n.editDetails().language = str();
    else if (key == "phonemeDurations") n.editDetails().phonemeDurations = floatListOf (v);
    else if (key == "fadeInBeats") n.fadeInBeats = readFloat (v);
    else if (key == "fadeOutBeats") n.fadeOutBeats = readFloat (v);
    else if (key == "vibratoLength") n.editDetails().vibrato.length = readFloat (v);
    else if (key == "vibratoPeriod") n.editDetails().vibrato.period = readFloat (v);
    else if (key == "vibratoDepth") n.editDetails().vibrato.depth = readFloat (v);
    else if (key == "vibratoFadeIn") n.editDetails().vibrato.fadeIn = readFloat (v);
    else if (key == "vibratoFadeOut") n.editDetails().vibrato.fadeOut = readFloat (v);
    else if (key == "vibratoShift") n.editDetails().vibrato.shift = readFloat (v);
    else if (key == "vibratoDrift") n.editDetails().vibrato.drift = readFloat (v);
    else if (key == "portaLengthMs") n.editDetails().portaLengthMs = readFloat (v);
    else if (key == "portaStartMs") n.editDetails().portaStartMs = readFloat (v);
    else if (key == "dsNoteGender") n.editDetails().dsNoteGender = readFloat (v);
    else if (key == "dsNoteVelocity") n.editDetails().dsNoteVelocity = readFloat (v);
    else if (key == "utauFlags") n.editDetails().utauFlags = str();
    else if (key == "utauPreutterDeltaMs") n.editDetails().utauPreutterDeltaMs = readFloat (v);
    else if (key == "utauOverlapDeltaMs") n.editDetails().utauOverlapDeltaMs = readFloat (v);
    else if (key == "utauVoiceColor") n.editDetails().utauVoiceColor = str();
    else if (key == "samplePath") n.editDetails().samplePath = str();
    else if (key == "sampleOffsetSec") n.editDetails().sampleOffsetSec = readDouble (v);
    else if (key == "samplePlaybackRate") n.editDetails().samplePlaybackRate = readFloat (v);
    else if (key == "sampleReferencePitch") n.editDetails().sampleReferencePitch = readInt (v);
    else if (key == "sampleMode") n.editDetails().sampleMode = readInt (v);
    else if (key == "sampleSyncBeats") n.editDetails().sampleSyncBeats = readFloat (v);
    else if (key == "sampleLoop") n.sampleLoop = readFlag (v);
    else if (key == "sampleLoopLengthBeats") n.editDetails().sampleLoopLengthBeats = readFloat (v);
    else if (key == "sampleLoopCrossfadeBeats") n.editDetails().sampleLoopCrossfadeBeats = readFloat (v);
    else if (key == "bounced") n.bounced = readFlag (v);
    else if (key == "vocalMode") n.vocalMode = readFlag (v);
    else if (key == "blobKind") n.blobKind = readInt (v);
    else if (key == "correctionStrength") n.editDetails().correctionStrength = readFloat (v);
    else if (key == "pitchCenterStrength") n.editDetails().pitchCenterStrength = readFloat (v);
    else if (key == "pitchDriftStrength") n.editDetails().pitchDriftStrength = readFloat (v);
    else if (key == "pitchModulationDepth") n.editDetails().pitchModulationDepth = readFloat (v);
    else if (key == "formantShiftCents") n.editDetails().formantShiftCents = readFloat (v);
    else if (key == "blobMuted") n.editDetails().blobMuted = flagListOf (v);
    else if (key == "blobTimescales") n.editDetails().blobTimescales = floatListOf (v);
    else return false;
    return true;
}

// One key of a pitch bend point, in either of its two spellings.
void setBendKey (PitchBendPoint& p, std::string_view key, std::string_view v)
{
    // An unknown key changes nothing and is not reported; the point keeps its default for whatever
    // is not named.
    if (key == "pos") p.pos = readFloat (v);
    else if (key == "semi") p.semi = readFloat (v);
    else if (key == "tension") p.tension = readFloat (v);
    else if (key == "sCurve") p.sCurve = readFloat (v);
    else if (key == "vibDepth") p.vibDepth = readFloat (v);
    else if (key == "vibRate") p.vibRate = readFloat (v);
    else if (key == "vibWave") p.vibWave = readInt (v);
    else if (key == "vibFade") p.vibFade = readFloat (v);
    else if (key == "vibFadeOut") p.vibFadeOut = readFloat (v);
}

// The "id" on an item's first line ("- id: 3"), when it has one.
void readItemId (std::string_view lead, int32_t& id)
{
    std::string_view v;
    // Cuts off the "- ", so callers must have checked with isItem first. Without an "id" on the
    // line the value preset by the caller, -1 for a new entry, stays.
    if (parseKeyValue (lead.substr (2), "id", v))
        id = readInt (v);
}

PitchBendPoint bendPointFromTokens (std::string_view itemText)
{
    PitchBendPoint p;
    const auto toks = splitAt (itemText, ' ');
    // The walk advances one token at a time and not by pairs. For "pos: 0.5 semi: 2" it tries
    // (pos, 0.5), (0.5, semi:) and (semi, 2); the middle pair matches no key and does nothing.
    for (std::size_t k = 0; k + 1 < toks.size(); ++k)
    {
        const auto key = dropColon (toks[k]);
        const auto v = toks[k + 1];
        setBendKey (p, key, v);
    }
    return p;
}

// Tokens at blanks, a double-quoted run kept as one token.
std::vector<std::string_view> quotedTokens (std::string_view s)
{
    std::vector<std::string_view> toks;
    std::size_t i = 0;
    // The limit includes the text's length, so a trailing blank gives an empty last token, as
    // splitAt does.
    while (i <= s.size())
    {
        if (i < s.size() && s[i] == '"')
        {
            // The quotes stay part of the token. An unclosed quote runs to the end of the text,
            // and the character after a closing quote is skipped as the separator.
            const auto close = s.find ('"', i + 1);
            const auto end = close == std::string_view::npos ? s.size() : close + 1;
            toks.push_back (s.substr (i, end - i));
            i = end + 1;
            continue;
        }
        const auto pos = s.find (' ', i);
        const auto end = pos == std::string_view::npos ? s.size() : pos;
        toks.push_back (s.substr (i, end - i));
        i = end + 1;
    }
    return toks;
}

Note::PitchOverride overrideFromTokens (std::string_view itemText)
{
    Note::PitchOverride o;
    const auto toks = quotedTokens (itemText);
    for (std::size_t k = 0; k + 1 < toks.size(); ++k)
    {
        const auto key = dropColon (toks[k]);
        if (key == "p") o.p = readFloat (toks[k + 1]);
        else if (key == "hz") o.hz = readFloat (toks[k + 1]);
        else if (key == "frozen") o.frozen = toks[k + 1] == "true";
    }
    return o;
}

Note::WarpMarker warpFromTokens (std::string_view itemText)
{
    Note::WarpMarker w;
    const auto toks = splitAt (itemText, ' ');
    for (std::size_t k = 0; k + 1 < toks.size(); ++k)
    {
        const auto key = dropColon (toks[k]);
        if (key == "t") w.sampleTime = readFloat (toks[k + 1]);
        else if (key == "b") w.beatPos = readFloat (toks[k + 1]);
    }
    return w;
}

ClipCCAutomationEvent ccEventFromTokens (std::string_view itemText)
{
    ClipCCAutomationEvent e;
    const auto toks = splitAt (itemText, ' ');
    for (std::size_t k = 0; k + 1 < toks.size(); ++k)
    {
        const auto key = dropColon (toks[k]);
        if (key == "cc") e.cc = readInt (toks[k + 1]);
        else if (key == "beat") e.beat = readFloat (toks[k + 1]);
        else if (key == "value") e.value = readInt (toks[k + 1]);
    }
    return e;
}

// The file names the types in words, so the numbers of the constants can change without changing
// saved files. An unknown word gives typeNone and the clip still loads.
int32_t generatorTypeFromWire (std::string_view t)
{
    if (t == "solid") return GeneratorSpec::typeSolid;
    if (t == "gradient") return GeneratorSpec::typeGradient;
    if (t == "text") return GeneratorSpec::typeText;
    if (t == "image") return GeneratorSpec::typeImage;
    if (t == "shader") return GeneratorSpec::typeShader;
    if (t == "particles") return GeneratorSpec::typeParticles;
    if (t == "raymarch") return GeneratorSpec::typeRaymarch;
    return GeneratorSpec::typeNone;
}

// Characters that are not hex digits are skipped, and empty text gives 0. With more than eight
// digits the last eight count, because the result is cut to 32 bits: "1ff000000" gives ff000000.
uint32_t hexValue (std::string_view s)
{
    uint64_t v = 0;
    for (const char c : s)
    {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d >= 0)
            v = (v << 4) | (uint64_t) d;
    }
    return (uint32_t) v;
}

// Base-64 text decodes to any bytes: they become a juce::String only as valid UTF-8.
juce::String decodedText (const juce::MemoryOutputStream& bytes)
{
    return zibro::safeio::stringFromUntrustedUtf8 (
        std::string_view (static_cast<const char*> (bytes.getData()), bytes.getDataSize()));
}

// The bytes pass a base-64 decode, a UTF-8 check and a parser with size limits. The parser's
// message is dropped here; callers see a null pointer and treat the key as absent.
std::unique_ptr<juce::XmlElement> xmlFromBase64 (std::string_view value)
{
    juce::MemoryOutputStream bytes;
    if (! decodeBase64 (value, bytes))
        return nullptr;
    const auto xmlText = decodedText (bytes);
    juce::String error;
    return grid::parseXmlText (xmlText, grid::GraphXmlLimits {}, error);
}

// File reference numbers of notes mapped to the ids they are read with; ids
// of placed clip notes stand for themselves.
struct NoteRefs
{
    std::unordered_map<int32_t, int32_t> refToId;
    std::unordered_set<int32_t> placedClipNoteIds;

    // Leaves `out` alone when `ref` names no note.
    bool find (int32_t ref, int32_t& out) const
    {
        // Reference numbers are tried before clip note ids: if reference 5 maps to id 12, then 5
        // means note 12 even when a clip note has id 5. The reference is passed by value, so a
        // caller may hand in the same variable for input and output.
        if (const auto r = refToId.find (ref); r != refToId.end())
        {
            out = r->second;
            return true;
        }
        if (placedClipNoteIds.count (ref) != 0)
        {
            out = ref;
            return true;
        }
        return false;
    }

    // -1 when `ref` names no note.
    int32_t resolve (int32_t ref) const
    {
        int32_t id = -1;
        return find (ref, id) ? id : -1;
    }
};

// Everything a read builds before it is swapped into the caller's model.
struct AssembledProject
{
    // True when a "notes:", "clips:" or "links:" header was read. It decides whether the caller's
    // lists are replaced, even by empty ones, or kept.
    bool headersSeen = false;
    bool clipData = false;
    bool replaceLanes = false;
    // The counters are 64 bits wide so that counting past the largest 32-bit id does not overflow;
    // they are clamped when stored in the caller's counters.
    std::int64_t noteCounter = 0;
    std::int64_t linkCounter = 0;
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks;
    std::vector<AutomationClip> projectAutomation;
    Automation::AutomationStore lanes;
};

// Good for one file: run collects entries line by line, then assemble moves them out into the
// finished project. The targets and options are held by reference and must outlive the reader.
class Reader
{
public:
    Reader (const ProjectReadTargets& t, const ProjectReadOptions& o, ProjectReadReport* r)
        : targets (t), options (o), report (r)
    {
    }

    bool run (std::string_view text);

private:
    const ProjectReadTargets& targets;
    const ProjectReadOptions& options;
    ProjectReadReport* report;

    Section section = Section::header;
    // Set by the "version" line, which has to come before the first section.
    bool accepted = false;
    bool newerVersion = false;
    // Set by the "textEscapes" key. It affects the texts read after it, so the key must precede
    // them.
    bool escapes = false;
    // These tell a file with an empty section, which clears the caller's list, from one that lacks
    // the section and leaves the list alone.
    bool sawNotesHeader = false, sawClipsHeader = false, sawLinksHeader = false;

    // document keys, applied on success
    bool renderCache = false;
    // These starting values are committed when the file lacks the keys, so they have to agree with
    // storeDefaults.
    int32_t canvasW = 1920, canvasH = 1080;
    double fps = 30.0;
    float bg[4] = { 0.04f, 0.04f, 0.05f, 1.0f };
    std::vector<VideoModRouting> routings;
    // Stays false when the graph key is missing or its content cannot be decoded and parsed; the
    // caller's graph is then kept.
    bool graphRead = false;
    grid::GraphDoc graph;
    juce::String script;
    juce::String scriptLang { "js" };

    std::vector<TimeSignatureMarker> markers;
    std::vector<Note> noteEntries; // file id in `id`, -1 until read
    std::vector<Clip> clipEntries;
    std::vector<AutomationClip> autoEntries;
    std::vector<LaneEntry> laneEntries;
    std::vector<LinkEntry> linkEntries;
    std::vector<TrackEntry> trackEntries;

    // current entries and open lists
    enum class NoteList { none, overrides, warps, bends, envelopes };
    enum class ClipSub { none, notes, cc, crossLinks };
    enum class ClipNoteList { none, bends, originalBends, overrides, warps, envelopes };
    enum class AutoSub { none, cc, points };
    // True once the open section has started an item. The handlers may use back() of their entry
    // list only while it is set. It is cleared at a section header, so a key line before the first
    // item of a repeated section does not change the last entry of the earlier one.
    bool hasCurrent = false;
    NoteList noteList = NoteList::none;
    ClipSub clipSub = ClipSub::none;
    ClipNoteList clipNoteList = ClipNoteList::none;
    // Guards back() on the open clip's notes, and is false until the clip's "notes:" list has its
    // first item.
    bool hasClipNote = false;
    AutoSub autoSub = AutoSub::none;
    bool chainOpen = false;
    // Shared by the track chains and the master chain. The two are open in different sections, and
    // a section header clears it, so they do not meet.
    bool hasEffect = false;
    bool masterChainOpen = false; // header: "masterEffectChain:" read, its effects follow

    // what was passed over, for the report
    UnreadableValueCount valueCount;
    int lineNumber = 0;
    int ignoredLines = 0;
    int ignoredEntries = 0;
    std::vector<int> ignoredLineNumbers;
    std::optional<std::vector<TempoPoint>> tempo;
    std::optional<std::vector<Track::SerializedEffect>> masterChain;
    std::vector<LoopEntry> loopEntries;
    std::optional<std::vector<NoteLoop>> noteLoops;
    std::map<int32_t, juce::String> synthSettings;

    void noteIgnoredLine()
    {
        // Lists the current line and leaves the counts to the callers. Line numbers only grow, so
        // comparing with the last one is enough to list a line once, however many of its parts
        // were passed over.
        if (ignoredLineNumbers.size() < ProjectReadReport::maxListedLines
            && (ignoredLineNumbers.empty() || ignoredLineNumbers.back() != lineNumber))
            ignoredLineNumbers.push_back (lineNumber);
    }

    void warn (const juce::String& message)
    {
        if (report != nullptr)
            report->warnings.add (message);
    }

    void fail (const juce::String& message)
    {
        if (report != nullptr)
            report->error = message;
    }

    // Called at each section header. A new flag for an open item or sublist has to be reset here
    // as well, or lines of the next section would be taken for parts of an entry that is over.
    void dropCurrent()
    {
        hasCurrent = false;
        noteList = NoteList::none;
        clipSub = ClipSub::none;
        clipNoteList = ClipNoteList::none;
        hasClipNote = false;
        autoSub = AutoSub::none;
        chainOpen = false;
        hasEffect = false;
        masterChainOpen = false;
    }

    juce::String str (std::string_view v) const { return unquoted (v, escapes); }

    // "id" .. "loopLength", alike in note and automation clips. False for another key.
    template <typename C>
    bool clipTimingKey (C& c, std::string_view key, std::string_view v) const
    {
        // A loop count of 0, a negative one or one that cannot be read becomes 1 here. Track ids
        // are stored as they are, and matched to tracks when the clips are placed.
        if (key == "id") c.id = readInt (v);
        else if (key == "track") c.trackId = readInt (v);
        else if (key == "name") c.name = str (v);
        else if (key == "start") c.startBeat = readFloat (v);
        else if (key == "length") c.lengthBeats = readFloat (v);
        else if (key == "loopCount") c.loopCount = std::max (1, readInt (v));
        else if (key == "loopStart") c.loopStartBeat = readFloat (v);
        else if (key == "loopLength") c.loopLengthBeats = readFloat (v);
        else return false;
        return true;
    }

    bool processLine (std::string_view rawLine);
    bool sectionLine (std::string_view line);
    bool headerLine (std::string_view line);
    bool masterChainLine (std::string_view line);
    LoopEntry loopEntryOf (std::string_view value);
    std::vector<NoteLoop> resolveLoops (std::vector<Note>& notes, const NoteRefs& refs);
    bool timeSignatureLine (std::string_view line);
    bool noteLine (std::string_view line);
    bool clipLine (std::string_view line);
    bool clipNoteLine (std::string_view line);
    bool clipKey (Clip& c, std::string_view key, std::string_view v);
    bool clipAudioKey (Clip& c, std::string_view key, std::string_view v) const;
    bool clipGeneratorKey (GeneratorSpec& g, std::string_view key, std::string_view v) const;
    bool clipVideoSourceKey (Clip& c, std::string_view key, std::string_view v) const;
    bool clipVideoLookKey (VideoClipParams& vp, std::string_view key, std::string_view v) const;
    bool automationClipLine (std::string_view line);
    bool laneLine (std::string_view line);
    bool linkLine (std::string_view line);
    bool trackLine (std::string_view line);
    bool effectKey (Track::SerializedEffect& e, std::string_view key, std::string_view v);
    bool assemble();
    int32_t highestTrackId() const;
    std::size_t repairNoteEntries (int32_t highestTrack);
    std::vector<Note> numberNotes (std::int64_t& noteCounter, NoteRefs& refs);
    std::unordered_set<int32_t> clipNoteIds() const;
    std::vector<Track> buildTracks();
    bool placeClips (std::vector<Track>& tracks, const std::unordered_map<int32_t, std::size_t>& trackIndex,
                     std::size_t keptCount, NoteRefs& refs, std::int64_t& noteCounter);
    std::vector<AutomationClip> placeAutomationClips (std::vector<Track>& tracks,
                                                      const std::unordered_map<int32_t, std::size_t>& trackIndex);
    std::vector<HarmonicLink> resolveLinks (const NoteRefs& refs, std::int64_t& linkCounter);
    Automation::AutomationStore buildLanes (const NoteRefs& refs);
    void commit (AssembledProject& p);
    void commitDocumentKeys();
};

// The blank after the dash is required, so a lone "-" is no item. The envelope lists test for it
// separately, where it stands for an empty envelope.
bool isItem (std::string_view trimmedStart) { return startsWith (trimmedStart, "- "); }

// The names carry their colon as in the file, because they are shown to the user in the notice
// about a file cut short.
juce::String sectionName (Section s)
{
    switch (s)
    {
        case Section::header: return "header";
        case Section::timeSignatures: return "timeSignatures:";
        case Section::notes: return "notes:";
        case Section::clips: return "clips:";
        case Section::automationClips: return "automationClips:";
        case Section::automationLanes: return "automationLanes:";
        case Section::links: return "links:";
        case Section::tracks: return "tracks:";
    }
    return {};
}

bool Reader::processLine (std::string_view rawLine)
{
    // Trailing blanks go, but leading ones stay: the handlers tell nesting depth by counting them.
    const auto line = trimEnd (rawLine);
    const auto lead = trimStart (line);
    // Blank lines and comments count as taken, so they do not show up as ignored in the report.
    if (lead.empty() || lead.front() == '#')
        return true;

    // A section header must start at the left edge. The same word further in, such as "notes:"
    // inside a clip, opens a sublist and goes to the section's handler.
    if (line.front() != ' ')
    {
        Section next = section;
        bool isHeader = true;
        if (lead == "timeSignatures:") next = Section::timeSignatures;
        else if (lead == "notes:") { next = Section::notes; sawNotesHeader = true; }
        else if (lead == "clips:") { next = Section::clips; sawClipsHeader = true; }
        else if (lead == "automationClips:") next = Section::automationClips;
        else if (lead == "automationLanes:") next = Section::automationLanes;
        else if (lead == "links:") { next = Section::links; sawLinksHeader = true; }
        else if (lead == "tracks:") next = Section::tracks;
        else isHeader = false;
        if (isHeader)
        {
            // Without a version the text is refused at its first section header, before entries
            // are collected. The false result ends run at once.
            if (section == Section::header && ! accepted)
            {
                fail ("The file has no \"version\" line before its first section.");
                return false;
            }
            section = next;
            dropCurrent();
            return true;
        }
    }

    // A line can be taken and still hold a value that is not the number its key needs. The count
    // before and after the line shows this, so the line is listed without being counted as
    // ignored.
    const int unreadableBefore = valueCount.count();
    if (! sectionLine (line))
    {
        ++ignoredLines;
        noteIgnoredLine();
    }
    else if (valueCount.count() > unreadableBefore)
        noteIgnoredLine();
    return true;
}

// True when the current section took the line.
bool Reader::sectionLine (std::string_view line)
{
    switch (section)
    {
        case Section::header: return headerLine (line);
        case Section::timeSignatures: return timeSignatureLine (line);
        case Section::notes: return noteLine (line);
        case Section::clips: return clipLine (line);
        case Section::automationClips: return automationClipLine (line);
        case Section::automationLanes: return laneLine (line);
        case Section::links: return linkLine (line);
        case Section::tracks: return trackLine (line);
    }
    return false;
}

bool Reader::headerLine (std::string_view line)
{
    // A line that does not belong to the master chain comes back false and is tried as an ordinary
    // document key below.
    if (masterChainOpen && masterChainLine (line))
        return true;
    std::string_view key, v;
    // The header has no items of its own, so a dash line outside the master chain is ignored.
    if (isItem (trimStart (line)) || ! splitKeyLine (line, key, v))
        return false;
    if (key == "version")
    {
        // A newer file may hold what this reader would drop; saving it again
        // would lose that, so it is refused rather than read as version 1.
        // Text that is no number counts as this version.
        const auto version = ! v.empty() && v.front() >= '0' && v.front() <= '9' ? readInt64 (v) : 1;
        // The version is read with 64 bits, so a huge number does not wrap into an accepted one.
        if (version > 1)
        {
            fail ("The project was saved by a newer version of Zibro (file format version "
                  + juce::String (version) + ").");
            // Reading goes on after this. run refuses the file once all lines are through, and
            // nothing is assembled.
            newerVersion = true;
        }
        // Also set for a newer version, so that the message about the version is not replaced by
        // the one about a missing version line.
        accepted = true;
    }
    else if (key == "textEscapes") escapes = readInt (v) != 0;
    else if (key == "videoUseRenderCache") renderCache = v == "true" || readInt (v) != 0;
    else if (key == "videoCanvasWidth") { if (readInt (v) > 0) canvasW = readInt (v); }
    else if (key == "videoCanvasHeight") { if (readInt (v) > 0) canvasH = readInt (v); }
    else if (key == "videoCanvasFps") { if (readDouble (v) > 0.0) fps = readDouble (v); }
    else if (key == "videoCanvasBgR") bg[0] = readFloat (v);
    else if (key == "videoCanvasBgG") bg[1] = readFloat (v);
    else if (key == "videoCanvasBgB") bg[2] = readFloat (v);
    else if (key == "videoCanvasBgA") bg[3] = readFloat (v);
    else if (key == "videoModRoutingsB64")
    {
        // Routings are added one by one to the reader's own list and reach the caller in
        // commitDocumentKeys.
        if (auto xml = xmlFromBase64 (v))
            for (auto* child : xml->getChildWithTagNameIterator ("Routing"))
            {
                VideoModRouting r;
                r.readXml (*child);
                routings.push_back (r);
            }
    }
    else if (key == "graphB64")
    {
        if (auto xml = xmlFromBase64 (v))
        {
            juce::String error;
            // A graph that was parsed with an error is still marked as read: what fromXml returned
            // replaces the caller's graph, and the warning tells of the error.
            graph = grid::fromXml (*xml, grid::GraphXmlLimits {}, &error);
            graphRead = true;
            if (error.isNotEmpty())
                warn ("The session graph could not be read: " + error);
        }
    }
    else if (key == "videoScriptLang") scriptLang = v == "lua" ? "lua" : "js";
    else if (key == "videoScriptB64")
    {
        // Base 64 lets a script of many lines stand on one line of the file. When the decoding
        // fails, the script read so far stays.
        juce::MemoryOutputStream bytes;
        if (decodeBase64 (v, bytes))
            script = decodedText (bytes);
    }
    else if (key == "tempoMap")
    {
        // "beat:bpm beat:bpm .."; a group without both numbers is skipped.
        tempo.emplace();
        // "0:120 4:90" gives two points. The optional was filled before the loop, so the key
        // replaces the caller's tempo even when every group is skipped, and a repeated key starts
        // over.
        for (const auto group : splitAt (v, ' '))
        {
            const auto f = splitAt (group, ':');
            if (f.size() == 2)
                tempo->push_back ({ readDouble (f[0]), readDouble (f[1]) });
            else if (! group.empty())
                noteIgnoredLine();
        }
    }
    else if (key == "noteLoop") loopEntries.push_back (loopEntryOf (v));
    else if (key == "masterEffectChain" && v.empty())
    {
        // Creating the list right away makes an empty chain differ from a missing one: the former
        // replaces the caller's chain, the latter leaves it.
        masterChain.emplace();
        masterChainOpen = true;
        hasEffect = false;
    }
    else
        return false;
    return true;
}

// "id: .. track: .. sources: r,r links: p:n:s:m:o,.. members: r:i:o:s,.."
LoopEntry Reader::loopEntryOf (std::string_view value)
{
    // All of a loop stands on one line, so its lists must not contain blanks: InlineKeys ends an
    // unquoted value at the first one. Keys that are missing leave the NoteLoop defaults.
    LoopEntry e;
    auto& l = e.loop;
    const InlineKeys keys (value);
    std::string_view v;
    if (keys.get ("id", v)) l.id = readInt (v);
    if (keys.get ("track", v)) l.trackId = readInt (v);
    if (keys.get ("start", v)) l.startBeat = readFloat (v);
    if (keys.get ("end", v)) l.endBeat = readFloat (v);
    if (keys.get ("top", v)) l.yTop = readFloat (v);
    if (keys.get ("bottom", v)) l.yBottom = readFloat (v);
    if (keys.get ("repetitions", v)) l.repetitions = readInt (v);
    if (keys.get ("up", v)) l.verticalRepUp = readInt (v);
    if (keys.get ("down", v)) l.verticalRepDown = readInt (v);
    if (keys.get ("crossfade", v)) l.crossfadeBeats = readFloat (v);
    // Each list item has a fixed number of fields; one without them is passed over.
    const auto items = [this, &keys] (const char* key, std::size_t fields, const auto& take)
    {
        // A single dash stands for an empty list. Without this test it would be split like a list
        // and read as an item.
        std::string_view list;
        if (! keys.get (key, list) || list == "-")
            return;
        for (const auto item : splitAt (list, ','))
        {
            // A wrong field count drops the one item and lists the line; the other items of the
            // list are kept. The members entry "7:1:0:3" is note 7, iteration 1, octave 0, source
            // note 3.
            const auto f = splitAt (item, ':');
            if (f.size() == fields)
                take (f);
            else
                noteIgnoredLine();
        }
    };
    items ("sources", 1, [&e] (const auto& f) { e.sourceRefs.push_back (readInt (f[0])); });
    items ("links", 5, [&e] (const auto& f) {
        e.linkRefs.push_back ({ readInt (f[0]), readInt (f[1]), readInt (f[2]), readInt (f[3]), readInt (f[4]) });
    });
    items ("members", 4, [&e] (const auto& f) {
        e.members.push_back ({ readInt (f[0]), readInt (f[1]), readInt (f[2]), readInt (f[3]) });
    });
    return e;
}

// The loops with the notes they name; the members' loop fields are set in
// the notes. Names of notes the file does not hold are dropped.
std::vector<NoteLoop> Reader::resolveLoops (std::vector<Note>& notes, const NoteRefs& refs)
{
    // Maps the final note ids to positions in the list, so this has to run after numberNotes.
    std::unordered_map<int32_t, std::size_t> position;
    for (std::size_t k = 0; k < notes.size(); ++k)
        position.emplace (notes[k].id, k);
    std::vector<NoteLoop> loops;
    for (auto& e : loopEntries)
    {
        // The entry's loop is moved out, so the entries can be resolved once.
        auto loop = std::move (e.loop);
        for (const auto ref : e.sourceRefs)
            if (const auto id = refs.resolve (ref); id >= 0)
                loop.sourceNoteIds.insert (id);
            else
                ++ignoredEntries;
        // The pattern is a copy whose two references are replaced in place by ids. It is kept only
        // when both name a note.
        for (auto p : e.linkRefs)
            if (refs.find (p.prevNoteId, p.prevNoteId) && refs.find (p.nextNoteId, p.nextNoteId))
                loop.crossLinks.push_back (p);
            else
                ++ignoredEntries;
        for (const auto& m : e.members)
        {
            // An unknown reference resolves to -1, and a clip note's id is not among the timeline
            // notes. In both cases the lookup fails and the member is counted as ignored.
            const auto at = position.find (refs.resolve (m.ref));
            if (at == position.end())
            {
                ++ignoredEntries;
                continue;
            }
            auto& n = notes[at->second];
            n.loopId = loop.id;
            n.loopIteration = m.iteration;
            n.loopVerticalOctave = m.octave;
            // -1 means no source note, whether the file gave a negative number or one that names
            // no note.
            n.sourceNoteId = m.sourceRef >= 0 ? refs.resolve (m.sourceRef) : -1;
        }
        loops.push_back (std::move (loop));
    }
    return loops;
}

// An effect of the master chain: its items and keys as in a track's chain.
bool Reader::masterChainLine (std::string_view line)
{
    const auto lead = trimStart (line);
    // Items need six blanks and their keys eight. The type may stand on the item's own line and
    // goes through effectKey, so it is interpreted the same way as on a line of its own.
    if (isItem (lead) && countLeadingSpaces (line) >= 6)
    {
        masterChain->emplace_back();
        hasEffect = true;
        std::string_view v;
        if (parseKeyValue (lead.substr (2), "type", v))
            effectKey (masterChain->back(), "type", v);
        return true;
    }
    std::string_view key, v;
    if (hasEffect && countLeadingSpaces (line) >= 8 && splitKeyLine (line, key, v))
        return effectKey (masterChain->back(), key, v);
    // The first line that fits neither form closes the chain and is handed back to headerLine.
    masterChainOpen = false;
    return false;
}

bool Reader::timeSignatureLine (std::string_view line)
{
    const auto lead = trimStart (line);
    std::string_view v;
    if (isItem (lead))
    {
        // The marker starts with the model's default signature, so an item that gives only a beat
        // is complete.
        markers.push_back ({});
        if (parseKeyValue (lead.substr (2), "beat", v))
            markers.back().beat = readDouble (v);
        return true;
    }
    if (markers.empty())
        return false;
    if (parseKeyValue (line, "beat", v)) markers.back().beat = readDouble (v);
    else if (parseKeyValue (line, "numerator", v)) markers.back().numerator = readInt (v);
    else if (parseKeyValue (line, "denominator", v)) markers.back().denominator = readInt (v);
    else return false;
    return true;
}

bool Reader::noteLine (std::string_view line)
{
    const auto lead = trimStart (line);
    // An open sublist sees the line first. It is recognised by its first key, "- p:", "- t:" or "-
    // pos:", so the "- id:" of the next note is not swallowed. A line that does not fit closes the
    // list and is tried as a new note or a key.
    if (hasCurrent && noteList != NoteList::none)
    {
        auto& n = noteEntries.back();
        switch (noteList)
        {
            case NoteList::overrides:
                if (startsWith (lead, "- p:")) { n.editDetails().userPitchOverrides.push_back (overrideFromTokens (lead.substr (2))); return true; }
                break;
            case NoteList::warps:
                if (startsWith (lead, "- t:")) { n.editDetails().warpMarkers.push_back (warpFromTokens (lead.substr (2))); return true; }
                break;
            case NoteList::bends:
                if (startsWith (lead, "- pos:")) { n.pitchBendPoints.push_back (bendPointFromTokens (lead.substr (2))); return true; }
                break;
            case NoteList::envelopes:
                // Envelope items have no key to be known by, so their depth separates them from
                // the next note.
                if (countLeadingSpaces (line) > 5 && (isItem (lead) || lead == "-"))
                {
                    // A lone dash adds an empty envelope instead of being skipped, so the ones
                    // after it keep their index.
                    n.editDetails().blobGainEnvelopes.push_back (lead == "-" ? std::vector<std::pair<float, float>> {}
                                                               : envelopeOf (lead.substr (2)));
                    return true;
                }
                break;
            case NoteList::none: break;
        }
        noteList = NoteList::none;
    }

    if (isItem (lead))
    {
        noteEntries.emplace_back();
        // A note whose id is still -1 when all lines are read is dropped in repairNoteEntries.
        noteEntries.back().id = -1;
        hasCurrent = true;
        noteList = NoteList::none;
        readItemId (lead, noteEntries.back().id);
        return true;
    }
    if (! hasCurrent)
        return false;

    auto& entry = noteEntries.back();
    std::string_view key, v;
    if (splitKeyLine (line, key, v))
    {
        // The keys that timeline notes do not share with clip notes are tried first, then the
        // common ones.
        if (key == "id") { entry.id = readInt (v); return true; }
        if (key == "track") { entry.trackId = readInt (v); return true; }
        if (key == "edoStep") { entry.edoStep = readInt (v); return true; }
        if (key == "edoMicroCents") { entry.edoMicroCents = readFloat (v); return true; }
        if (setSharedNoteKey (entry, key, v, escapes, true))
            return true;
    }
    // A list header looks like a key line with an empty value. It gets here because no key above
    // has its name.
    if (lead == "pitchOverrides:") noteList = NoteList::overrides;
    else if (lead == "warpMarkers:") noteList = NoteList::warps;
    else if (lead == "pitchBend:") noteList = NoteList::bends;
    else if (lead == "blobGainEnvelopes:") noteList = NoteList::envelopes;
    else return false;
    return true;
}

PitchBendPoint bendPointFromInline (std::string_view itemText)
{
    PitchBendPoint p;
    const InlineKeys keys (itemText);
    for (const auto& [key, v] : keys.all())
    {
        setBendKey (p, key, v);
    }
    return p;
}

// A line of a clip's open "notes:" list. True when it was taken.
bool Reader::clipNoteLine (std::string_view line)
{
    auto& clip = clipEntries.back();
    const auto lead = trimStart (line);
    const int blanks = countLeadingSpaces (line);

    // The deepest level is tested first. An item ten blanks in also passes the weaker test for a
    // new note further down, so swapping the two would turn bend points into notes.
    if (clipNoteList != ClipNoteList::none && hasClipNote)
    {
        if (blanks > 9 && (isItem (lead) || lead == "-"))
        {
            auto& n = clip.notes.edit().back();
            const auto item = lead == "-" ? std::string_view {} : lead.substr (2);
            switch (clipNoteList)
            {
                case ClipNoteList::bends: n.pitchBendPoints.push_back (bendPointFromInline (item)); break;
                case ClipNoteList::originalBends: n.editDetails().originalPitchBendPoints.push_back (bendPointFromInline (item)); break;
                case ClipNoteList::overrides:
                {
                    PitchOverridePoint o;
                    const InlineKeys keys (item);
                    std::string_view v;
                    if (keys.get ("p", v)) o.p = readFloat (v);
                    if (keys.get ("hz", v)) o.hz = readFloat (v);
                    if (keys.get ("frozen", v)) o.frozen = readFlag (v);
                    n.editDetails().userPitchOverrides.push_back (o);
                    break;
                }
                case ClipNoteList::warps:
                {
                    WarpMarker w;
                    const InlineKeys keys (item);
                    std::string_view v;
                    if (keys.get ("t", v)) w.sampleTime = readFloat (v);
                    if (keys.get ("b", v)) w.beatPos = readFloat (v);
                    n.editDetails().warpMarkers.push_back (w);
                    break;
                }
                case ClipNoteList::envelopes: n.editDetails().blobGainEnvelopes.push_back (envelopeOf (item)); break;
                case ClipNoteList::none: break;
            }
            return true;
        }
        clipNoteList = ClipNoteList::none;
    }

    if (blanks > 5 && isItem (lead))
    {
        ClipNote n;
        // A clip note stands whole on one line, its sublists on the lines below. Keys that nothing
        // here knows are passed over without a report, because the line as a whole counts as
        // taken.
        const InlineKeys keys (lead);
        for (const auto& [key, v] : keys.all())
        {
            if (key == "id") n.id = readInt (v);
            else if (key == "originalDetectedPitch") n.editDetails().originalDetectedPitch = readInt (v);
            else if (key == "originalSliceDurationSec") n.editDetails().originalSliceDurationSec = readDouble (v);
            else if (key == "loopId") n.loopId = readInt (v);
            else if (key == "loopIteration") n.loopIteration = readInt (v);
            else if (key == "loopVerticalOctave") n.loopVerticalOctave = readInt (v);
            else if (key == "sourceNoteId") n.sourceNoteId = readInt (v);
            else setSharedNoteKey (n, key, v, escapes, false);
        }
        n.sharedDetails.dropIfDefault(); // keys written at their default
        clip.notes.edit().push_back (std::move (n));
        hasClipNote = true;
        clipNoteList = ClipNoteList::none;
        return true;
    }

    // Each of the first three lists has a long and a short name, and both are accepted.
    if (blanks > 7 && hasClipNote)
    {
        const auto t = trim (line);
        if (t == "pitchBendPoints:" || t == "pitchBend:") clipNoteList = ClipNoteList::bends;
        else if (t == "originalPitchBendPoints:" || t == "originalPitchBend:") clipNoteList = ClipNoteList::originalBends;
        else if (t == "userPitchOverrides:" || t == "pitchOverrides:") clipNoteList = ClipNoteList::overrides;
        else if (t == "warpMarkers:") clipNoteList = ClipNoteList::warps;
        else if (t == "blobGainEnvelopes:") clipNoteList = ClipNoteList::envelopes;
        // The list was closed above if the line reached this point, so a value other than none
        // means that this line opened one.
        if (clipNoteList != ClipNoteList::none)
            return true;
    }
    return false;
}

bool Reader::clipLine (std::string_view line)
{
    const auto lead = trimStart (line);
    if (hasCurrent && clipSub != ClipSub::none)
    {
        auto& clip = clipEntries.back();
        if (clipSub == ClipSub::notes)
        {
            // Lines of the notes list go to clipNoteLine until it refuses one. The refused line
            // then closes the list and is read as a new clip or as a key of the current one.
            if (clipNoteLine (line))
                return true;
            clipSub = ClipSub::none;
            hasClipNote = false;
        }
        else if (isItem (lead) && countLeadingSpaces (line) > 5)
        {
            const auto item = lead.substr (2);
            if (clipSub == ClipSub::cc)
                clip.ccAutomation.push_back (ccEventFromTokens (item));
            else
            {
                // The ids start at -1 for missing, and the ratio at 1/1.
                Clip::CrossIterationLinkPattern p { -1, -1, 1, 1, 0 };
                const InlineKeys keys (item);
                std::string_view v;
                // Short and long key names are both accepted, with the long one winning when both
                // are present. In the same way slaveH and masterH override the two halves of
                // ratio: "ratio: 3/2" gives slaveH 3 and masterH 2.
                if (keys.get ("prev", v)) p.prevNoteId = readInt (v);
                if (keys.get ("prevNoteId", v)) p.prevNoteId = readInt (v);
                if (keys.get ("next", v)) p.nextNoteId = readInt (v);
                if (keys.get ("nextNoteId", v)) p.nextNoteId = readInt (v);
                if (keys.get ("ratio", v))
                {
                    const auto parts = splitAt (v, '/');
                    if (parts.size() == 2)
                    {
                        p.slaveH = readInt (parts[0]);
                        p.masterH = readInt (parts[1]);
                    }
                }
                if (keys.get ("slaveH", v)) p.slaveH = readInt (v);
                if (keys.get ("masterH", v)) p.masterH = readInt (v);
                if (keys.get ("octave", v)) p.octave = readInt (v);
                // Here a pattern only has to name both notes. Whether these notes exist is checked
                // in placeClips, when the references are known.
                if (p.prevNoteId >= 0 && p.nextNoteId >= 0)
                    clip.crossLinks.push_back (p);
                else
                    ++ignoredEntries;
            }
            return true;
        }
        else
            clipSub = ClipSub::none;
    }

    if (isItem (lead))
    {
        clipEntries.push_back (freshClipEntry());
        hasCurrent = true;
        clipSub = ClipSub::none;
        hasClipNote = false;
        clipNoteList = ClipNoteList::none;
        readItemId (lead, clipEntries.back().id);
        return true;
    }
    if (! hasCurrent)
        return false;

    std::string_view key, v;
    if (splitKeyLine (line, key, v))
    {
        // Falls through when no key matches, because the headers of the clip's sublists are
        // recognised further down.
        if (clipKey (clipEntries.back(), key, v))
            return true;
    }
    const auto t = trim (line);
    if (t == "notes:") { clipSub = ClipSub::notes; hasClipNote = false; clipNoteList = ClipNoteList::none; }
    else if (t == "ccAutomation:") clipSub = ClipSub::cc;
    else if (t == "crossLinks:") clipSub = ClipSub::crossLinks;
    else return false;
    return true;
}

// "a:b:c" fields of one value.
std::vector<std::string_view> colonFields (std::string_view value)
{
    return splitAt (value, ':');
}

// "beat:seconds,beat:seconds" appended to a clip's beat markers.
void appendBeatMarkers (std::vector<VideoBeatMarker>& list, std::string_view value)
{
    for (const auto entry : splitAt (value, ','))
    {
        // "0:0.5,4:2.5" puts beat 0 at 0.5 s and beat 4 at 2.5 s. An entry without a colon, or
        // with nothing before it, is skipped. Markers are added to those already there, so a
        // repeated key extends the list.
        const auto colon = entry.find (':');
        if (colon == std::string_view::npos || colon < 1)
            continue;
        list.push_back ({ readDouble (entry.substr (0, colon)), readDouble (entry.substr (colon + 1)) });
    }
}

bool Reader::clipKey (Clip& c, std::string_view key, std::string_view v)
{
    // The groups are tried in turn, and the first that knows the key ends the search. A new key
    // belongs in one group only, or the earlier group hides it from the later one.
    if (clipTimingKey (c, key, v) || clipAudioKey (c, key, v) || clipGeneratorKey (c.generator, key, v)
        || clipVideoSourceKey (c, key, v) || clipVideoLookKey (c.videoParams, key, v))
        return true;
    // The loop mode is stored unchecked here; placeClips turns a value that is not WindowOverlap
    // into StartsOnly.
    if (key == "kind") c.kind = readInt (v);
    else if (key == "loopEventMode") c.loopEventMode = (Clip::LoopEventMode) readInt (v);
    else
        return false;
    return true;
}

bool Reader::clipAudioKey (Clip& c, std::string_view key, std::string_view v) const
{
    // The values are stored as read; placeClips brings the volume into 0 to 1.
    if (key == "audioFile") c.audioFilePath = str (v);
    else if (key == "audioOffset") c.audioOffsetSeconds = readFloat (v);
    else if (key == "audioVolume") c.audioVolume = readFloat (v);
    else if (key == "audioSourceFile") c.audioSourceFilePath = str (v);
    else if (key == "audioStretchMode") c.audioStretchMode = readInt (v);
    else if (key == "audioDetectedBpm") c.audioDetectedBpm = readFloat (v);
    else if (key == "audioManualBpm") c.audioManualBpm = readFloat (v);
    else if (key == "audioSourceDuration") c.audioSourceDurationSec = readFloat (v);
    else if (key == "audioMarkers") appendBeatMarkers (c.audioMarkers, v);
    else
        return false;
    return true;
}

bool Reader::clipGeneratorKey (GeneratorSpec& g, std::string_view key, std::string_view v) const
{
    if (key == "generatorType") g.type = generatorTypeFromWire (trim (v));
    else if (key == "generatorShaderB64")
    {
        // When the base 64 cannot be decoded, the shader source stays as it was, and the line
        // still counts as taken.
        juce::MemoryOutputStream bytes;
        if (decodeBase64 (v, bytes))
            g.shaderSource = decodedText (bytes);
    }
    else if (key == "generatorShaderLang") g.shaderLang = toJuce (trim (v), escapes);
    else if (key == "generatorColourA") g.colourA = hexValue (trim (v));
    else if (key == "generatorColourB") g.colourB = hexValue (trim (v));
    else if (key == "generatorAngle") g.gradientAngle = readFloat (v);
    else if (key == "generatorImagePath") g.imagePath = str (v);
    else if (key == "generatorParams")
    {
        // The key replaces the whole set of parameters. In "a:1,b:2.5" each name is paired with a
        // number, entries without a name are skipped, and of two equal names the later value
        // stays.
        g.params.clear();
        for (const auto entry : splitAt (v, ','))
        {
            const auto colon = entry.find (':');
            if (colon == std::string_view::npos || colon < 1)
                continue;
            const auto name = trim (entry.substr (0, colon));
            if (name.empty())
                continue;
            g.params[toJuce (name, escapes)] = readDouble (entry.substr (colon + 1));
        }
    }
    else
        return false;
    return true;
}

// The video file and how its frames map onto beats.
bool Reader::clipVideoSourceKey (Clip& c, std::string_view key, std::string_view v) const
{
    if (key == "videoFile") c.videoFilePath = str (v);
    else if (key == "videoInPoint") c.videoInPointSec = readFloat (v);
    else if (key == "videoSourceDuration") c.videoSourceDurationSec = readFloat (v);
    else if (key == "videoFps") c.videoFps = readFloat (v);
    else if (key == "videoWidth") c.videoWidth = readInt (v);
    else if (key == "videoHeight") c.videoHeight = readInt (v);
    else if (key == "videoIsImageSequence") c.videoIsImageSequence = readInt (v) != 0;
    else if (key == "videoSeqStartNumber") c.videoSeqStartNumber = readInt (v);
    else if (key == "videoStretchMode") c.videoStretchMode = readInt (v);
    else if (key == "videoDetectedBpm") c.videoDetectedBpm = readFloat (v);
    else if (key == "videoManualBpm") c.videoManualBpm = readFloat (v);
    else if (key == "videoMarkers") appendBeatMarkers (c.videoMarkers, v);
    else
        return false;
    return true;
}

// "scale:x:y:rotation:cropL:cropR:cropT:cropB:opacity:visible:z:blend"
void readVideoTransform (VideoClipParams& vp, std::string_view v)
{
    const auto f = colonFields (v);
    // All or nothing: with fewer than twelve fields the transform keeps its former values, so no
    // half-read placement arises. Fields after the twelfth are ignored.
    if (f.size() < 12)
        return;
    vp.scale = readFloat (f[0]);
    vp.translateX = readFloat (f[1]);
    vp.translateY = readFloat (f[2]);
    vp.rotation = readFloat (f[3]);
    vp.cropLeft = readFloat (f[4]);
    vp.cropRight = readFloat (f[5]);
    vp.cropTop = readFloat (f[6]);
    vp.cropBottom = readFloat (f[7]);
    vp.opacity = readFloat (f[8]);
    vp.visible = readInt (f[9]) != 0;
    vp.zOrder = readInt (f[10]);
    vp.blendMode = readInt (f[11]);
}

// "slot:type:enabled:p0:p1..,slot:.." into the numbered effect slots.
void readVideoEffects (VideoClipParams& vp, std::string_view v)
{
    for (const auto entry : splitAt (v, ','))
    {
        // "2:1:1:0.5:0.25" puts an enabled effect of type 1 into slot 2 with its first two
        // parameters at 0.5 and 0.25.
        const auto f = colonFields (entry);
        if (f.size() < 3)
            continue;
        const int slot = readInt (f[0]);
        // The slot number indexes a fixed array, so one outside it is skipped.
        if (slot < 0 || slot >= VideoClipParams::numEffectSlots)
            continue;
        auto& e = vp.effects[(std::size_t) slot];
        e.type = readInt (f[1]);
        e.enabled = readInt (f[2]) != 0;
        // Stops at whichever ends first, the slot's parameters or the entry's fields. Parameters
        // that are not given keep their values, and surplus fields are ignored.
        for (std::size_t p = 0; p < (std::size_t) VideoEffectSlot::numParams && 3 + p < f.size(); ++p)
            e.params[p] = readFloat (f[3 + p]);
    }
}

// "type:cx:cy:w:h:feather:invert"
void readVideoMask (VideoClipParams& vp, std::string_view v)
{
    const auto f = colonFields (v);
    // As with the transform, an incomplete mask is left unread as a whole.
    if (f.size() < 7)
        return;
    vp.mask.type = readInt (f[0]);
    vp.mask.cx = readFloat (f[1]);
    vp.mask.cy = readFloat (f[2]);
    vp.mask.w = readFloat (f[3]);
    vp.mask.h = readFloat (f[4]);
    vp.mask.feather = readFloat (f[5]);
    vp.mask.invert = readInt (f[6]) != 0;
}

// "enabled:maintainPitch beat:speed:curve beat:speed:curve.."
void readVideoSpeedRamp (VideoClipParams& vp, std::string_view v)
{
    // "1:0 0:1:0 4:2:1" turns the ramp on without keeping the pitch, and sets speed 1 at beat 0
    // and speed 2 at beat 4. splitAt returns at least one group, so reading the first is valid for
    // an empty value too.
    const auto groups = splitAt (v, ' ');
    const auto first = colonFields (groups[0]);
    vp.speedRampEnabled = ! first.empty() && readInt (first[0]) != 0;
    // Without the second field the pitch is kept.
    vp.speedMaintainPitch = first.size() < 2 || readInt (first[1]) != 0;
    // The key describes the whole ramp, so points read earlier are dropped first.
    vp.speedKeys.clear();
    for (std::size_t g = 1; g < groups.size(); ++g)
    {
        const auto f = colonFields (groups[g]);
        if (f.size() < 3)
            continue;
        vp.speedKeys.push_back ({ readFloat (f[0]), readFloat (f[1]), readInt (f[2]) });
    }
}

// How the clip's picture is placed, processed and blended.
bool Reader::clipVideoLookKey (VideoClipParams& vp, std::string_view key, std::string_view v) const
{
    // A key of this group with too few fields leaves its settings unchanged but still counts as
    // taken, so it does not appear among the ignored lines.
    if (key == "videoTransform") readVideoTransform (vp, v);
    else if (key == "videoAdjustment") vp.isAdjustment = readInt (v) != 0;
    else if (key == "videoRetimeQuality") vp.retimeQuality = readInt (v);
    else if (key == "videoEffects") readVideoEffects (vp, v);
    else if (key == "videoMask") readVideoMask (vp, v);
    else if (key == "videoLut") vp.lutPath = str (v);
    else if (key == "videoStabilize")
    {
        const auto f = colonFields (v);
        if (f.size() >= 2)
        {
            vp.stabilize = readInt (f[0]) != 0;
            // A strength of 1.7 becomes 1 here; the value is brought into range as it is read.
            vp.stabStrength = std::clamp (readFloat (f[1]), 0.0f, 1.0f);
        }
    }
    else if (key == "videoTransition")
    {
        const auto f = colonFields (v);
        if (f.size() >= 2)
        {
            vp.transitionIn.type = readInt (f[0]);
            vp.transitionIn.beats = readFloat (f[1]);
        }
    }
    else if (key == "videoSpeedRamp") readVideoSpeedRamp (vp, v);
    else if (key == "videoFades")
    {
        // The four fields are the fade-in length and curve, then the fade-out length and curve.
        const auto f = colonFields (v);
        if (f.size() >= 4)
        {
            vp.fadeInBeats = readFloat (f[0]);
            vp.fadeInCurve = readInt (f[1]);
            vp.fadeOutBeats = readFloat (f[2]);
            vp.fadeOutCurve = readInt (f[3]);
        }
    }
    else
        return false;
    return true;
}

bool Reader::automationClipLine (std::string_view line)
{
    const auto lead = trimStart (line);
    if (hasCurrent && autoSub != AutoSub::none)
    {
        // Both sublists hold items more than five blanks in. An item at a smaller depth starts the
        // next clip, and any line that is not such an item closes the list.
        if (isItem (lead) && countLeadingSpaces (line) > 5)
        {
            auto& c = autoEntries.back();
            const auto item = lead.substr (2);
            if (autoSub == AutoSub::cc)
                c.ccAutomation.push_back (ccEventFromTokens (item));
            else
            {
                // Keys missing from the item leave these values: no track, no effect and a value
                // of 0.5.
                AutomationClipPoint p;
                p.laneId.laneType = 0;
                p.laneId.subParam = 0;
                p.laneId.trackId = -1;
                p.laneId.effectIndex = -1;
                p.value = 0.5f;
                const InlineKeys keys (item);
                std::string_view v;
                if (keys.get ("laneType", v)) p.laneId.laneType = readInt (v);
                if (keys.get ("subParam", v)) p.laneId.subParam = readInt (v);
                if (keys.get ("trackId", v)) p.laneId.trackId = readInt (v);
                if (keys.get ("effectIndex", v)) p.laneId.effectIndex = readInt (v);
                // InlineKeys has already taken the quotes off, so the text is converted without
                // unquoting.
                if (keys.get ("displayName", v)) p.laneId.vst3Name = toJuce (v, escapes);
                if (keys.get ("beat", v)) p.beat = readFloat (v);
                if (keys.get ("value", v)) p.value = readFloat (v);
                if (keys.get ("tension", v)) p.tension = readFloat (v);
                if (keys.get ("sCurve", v)) p.sCurve = readFloat (v);
                c.points.push_back (p);
            }
            return true;
        }
        autoSub = AutoSub::none;
    }

    if (isItem (lead))
    {
        autoEntries.push_back (freshAutomationClipEntry());
        hasCurrent = true;
        readItemId (lead, autoEntries.back().id);
        return true;
    }
    if (! hasCurrent)
        return false;

    auto& c = autoEntries.back();
    std::string_view key, v;
    if (splitKeyLine (line, key, v))
    {
        if (clipTimingKey (c, key, v))
            return true;
    }
    const auto t = trim (line);
    if (t == "ccAutomation:") autoSub = AutoSub::cc;
    else if (t == "automationPoints:") autoSub = AutoSub::points;
    else return false;
    return true;
}

bool Reader::laneLine (std::string_view line)
{
    const auto lead = trimStart (line);
    if (isItem (lead))
    {
        // The lane's identity stands complete on the item line; the lines after it can only add
        // points. No lane is matched or checked here, which is left to buildLanes.
        LaneEntry e;
        e.id.type = 0;
        e.id.subParam = 0;
        const InlineKeys keys (lead.substr (2));
        std::string_view v;
        if (keys.get ("laneType", v)) e.id.type = readInt (v);
        if (keys.get ("subParam", v)) e.id.subParam = readInt (v);
        if (keys.get ("trackId", v)) e.id.trackId = readInt (v);
        if (keys.get ("effectIndex", v)) e.id.effectIndex = readInt (v);
        if (keys.get ("nodeId", v)) e.id.nodeId = readInt (v);
        if (keys.get ("portIndex", v)) e.id.portIndex = readInt (v);
        if (keys.get ("noteRef", v)) e.noteRef = readInt (v);
        if (keys.get ("default", v)) e.defaultValue = readFloat (v);
        if (keys.get ("name", v)) e.id.vst3Name = toJuce (v, escapes);
        laneEntries.push_back (std::move (e));
        hasCurrent = true;
        return true;
    }
    std::string_view v;
    // Both keys use the same format. Repeated "points" lines add up, while "pointsExact" first
    // clears what the lane has.
    const bool exact = hasCurrent && parseKeyValue (line, "pointsExact", v);
    if (! exact && (! hasCurrent || ! parseKeyValue (line, "points", v)))
        return false;
    auto& lane = laneEntries.back();
    // The points in full (written after the rounded ones) take their place.
    if (exact)
        lane.points.clear();
    for (const auto group : splitAt (v, ' '))
    {
        const auto f = splitAt (group, ':');
        // Two fields are required and the others optional: "4:0.75" gives a point with 0 in its
        // last two fields. A group with fewer fields is skipped and the line listed.
        if (f.size() < 2)
        {
            noteIgnoredLine();
            continue;
        }
        lane.points.push_back ({ readFloat (f[0]), readFloat (f[1]), f.size() > 2 ? readFloat (f[2]) : 0.0f,
                                 f.size() > 3 ? readFloat (f[3]) : 0.0f });
    }
    return true;
}

bool Reader::linkLine (std::string_view line)
{
    const auto lead = trimStart (line);
    std::string_view v;
    if (isItem (lead))
    {
        linkEntries.emplace_back();
        hasCurrent = true;
        readItemId (lead, linkEntries.back().fileId);
        return true;
    }
    if (! hasCurrent)
        return false;
    auto& e = linkEntries.back();
    std::string_view key;
    if (! splitKeyLine (line, key, v))
        return false;
    if (key == "id") e.fileId = readInt (v);
    else if (key == "slave") e.slaveRef = readInt (v);
    else if (key == "master") e.masterRef = readInt (v);
    else if (key == "octave") e.octave = readInt (v);
    else if (key == "ratio")
    {
        // "3/2" gives the slave harmonic 3 and the master harmonic 2. Without exactly one slash
        // the ratio stays as it was, and the line is listed although it counts as taken.
        const auto parts = splitAt (v, '/');
        if (parts.size() == 2)
        {
            e.slaveHarmonic = readInt (parts[0]);
            e.masterHarmonic = readInt (parts[1]);
        }
        else
            noteIgnoredLine();
    }
    else
        return false;
    return true;
}

// True for "p0" and "p12", false for "p", "pan" and "pluginId", so parameter keys do not collide
// with the named ones.
bool isParamKey (std::string_view key)
{
    if (key.size() < 2 || key[0] != 'p')
        return false;
    for (std::size_t k = 1; k < key.size(); ++k)
        if (key[k] < '0' || key[k] > '9')
            return false;
    return true;
}

// Used for the effects of tracks and of the master chain, so both accept the same keys. A false
// result tells the caller that the line may mean something else.
bool Reader::effectKey (Track::SerializedEffect& e, std::string_view key, std::string_view v)
{
    if (key == "type")
    {
        const auto t = unquote (v);
        // The comparison ignores case, so "VST3" and "vst3" are the same. Any other text makes the
        // effect a built-in one.
        const bool vst3 = t.size() == 4 && std::tolower ((unsigned char) t[0]) == 'v'
                          && std::tolower ((unsigned char) t[1]) == 's' && std::tolower ((unsigned char) t[2]) == 't'
                          && t[3] == '3';
        e.type = vst3 ? Track::SerializedEffect::typeVST3 : Track::SerializedEffect::typeBuiltIn;
    }
    else if (key == "name") e.name = str (v);
    else if (key == "pluginId") e.pluginId = str (v);
    else if (key == "manufacturer") e.manufacturer = str (v);
    else if (key == "bypassed") e.bypassed = readFlag (v);
    else if (key == "dryWet") e.dryWet = readFloat (v);
    else if (key == "nParams") e.nParams = readInt (v);
    else if (key == "state")
    {
        juce::MemoryBlock block;
        // The warning names the effect as read so far, so the name appears in it only when its
        // line came before the state.
        if (! decodeBlock (unquote (v), block))
            warn ("An effect state of \"" + e.name + "\" has an impossible size and was left empty.");
        e.state = std::move (block);
    }
    else if (isParamKey (key))
    {
        // Read with 64 bits so that a long digit string does not wrap into a small index.
        const auto index = readInt64 (key.substr (1));
        // A crafted index must not make a huge list; real effects have few.
        if (index < 0 || index >= 4096)
            return true;
        // Parameters may come in any order and with gaps. A first key "p3" makes a list of four
        // entries, the first three 0, and raises nParams to 4.
        if (e.params.size() < (std::size_t) index + 1)
            e.params.resize ((std::size_t) index + 1, 0.0f);
        e.params[(std::size_t) index] = readFloat (v);
        e.nParams = std::max (e.nParams, (int32_t) index + 1);
    }
    else
        return false;
    return true;
}

bool Reader::trackLine (std::string_view line)
{
    const auto lead = trimStart (line);
    if (isItem (lead))
    {
        // With a chain open, depth decides: an item six or more blanks in is an effect, and one
        // further left starts the next track.
        if (chainOpen && hasCurrent && countLeadingSpaces (line) >= 6)
        {
            auto& effects = trackEntries.back().effects;
            const bool first = ! hasEffect;
            effects.emplace_back();
            hasEffect = true;
            auto& e = effects.back();
            const auto item = lead.substr (2);
            std::string_view v;
            // The first effect of a chain takes one key, type or name, from its item line; later
            // ones take each "key: value" pair found there. The remaining keys follow on lines of
            // their own in both cases.
            if (first)
            {
                if (parseKeyValue (item, "type", v)) effectKey (e, "type", v);
                else if (parseKeyValue (item, "name", v)) effectKey (e, "name", v);
            }
            else
            {
                const auto toks = splitAt (item, ' ');
                for (std::size_t k = 0; k + 1 < toks.size(); ++k)
                    if (! toks[k].empty() && toks[k].back() == ':')
                        effectKey (e, dropColon (toks[k]), toks[k + 1]);
            }
            return true;
        }
        // A new track closes the chain of the one before, so its keys are not given to that
        // track's last effect.
        chainOpen = false;
        hasEffect = false;
        trackEntries.emplace_back();
        trackEntries.back().colour = options.defaultTrackColour;
        hasCurrent = true;
        readItemId (lead, trackEntries.back().id);
        return true;
    }
    if (! hasCurrent)
        return false;

    std::string_view key, v;
    const bool keyLine = splitKeyLine (line, key, v);
    // While an effect is open, its keys are tried before the track's. A "name" line after the
    // chain has begun therefore names the effect, and the track's own name has to stand above the
    // chain.
    if (keyLine && chainOpen && hasEffect && effectKey (trackEntries.back().effects.back(), key, v))
        return true;

    auto& t = trackEntries.back();
    if (lead == "effectChain:")
    {
        chainOpen = true;
        hasEffect = false;
        return true;
    }
    if (! keyLine)
        return false;
    if (key == "id") t.id = readInt (v);
    else if (key == "name") t.name = str (v);
    else if (key == "channel") t.channel = readInt (v);
    else if (key == "color")
    {
        // "#ff3d8bff", quoted or not, loses its quotes and its hash sign, and the digits are then
        // used as one ARGB number.
        auto c = unquote (v);
        if (! c.empty() && c.front() == '#')
            c.remove_prefix (1);
        t.colour = juce::Colour (hexValue (c));
    }
    else if (key == "volume") t.volume = readFloat (v);
    else if (key == "external") t.external = v == "true";
    else if (key == "preset") t.preset = readInt (v);
    else if (key == "bank") t.bank = readInt (v);
    else if (key == "soundfont") t.soundfont = str (v);
    else if (key == "reverbSize") t.reverbSize = readFloat (v);
    else if (key == "reverbMix") t.reverbMix = readFloat (v);
    else if (key == "pan") t.pan = readFloat (v);
    else if (key == "laneHeightScale") t.laneHeightScale = readFloat (v);
    else if (key == "adsr" || key == "adsrExact")
    {
        // The brackets are optional, but the list must have exactly four numbers, or the envelope
        // stays as it was and the line is listed. Both keys store into the same four values, so
        // the later line wins.
        auto a = v;
        if (! a.empty() && a.front() == '[')
            a.remove_prefix (1);
        if (! a.empty() && a.back() == ']')
            a.remove_suffix (1);
        const auto parts = splitAt (a, ',');
        if (parts.size() == 4)
            for (std::size_t k = 0; k < 4; ++k)
                t.adsr[k] = readFloat (trim (parts[k]));
        else
            noteIgnoredLine();
    }
    else if (key == "muted") t.muted = readFlag (v);
    else if (key == "soloed") t.soloed = readFlag (v);
    else if (key == "synthType") t.synthType = std::clamp (readInt (v), 0, 6);
    else if (key == "dx7PatchIndex") t.dx7PatchIndex = readInt (v);
    else if (key == "diffSingerVoice") t.diffSingerVoice = str (v);
    else if (key == "utauVoicebankName") t.utauVoicebankName = str (v);
    else if (key == "vst3PluginId") t.vst3PluginId = str (v);
    else if (key == "vst3PluginName") t.vst3PluginName = str (v);
    else if (key == "vst3State")
    {
        // The id in the message is the one read so far, because the state may stand before the
        // "id" key.
        if (! decodeBlock (unquote (v), t.vst3State))
            warn ("The instrument state of track " + juce::String (t.id) + " has an impossible size and was left empty.");
    }
    else if (key == "synthSettingsB64")
    {
        juce::MemoryOutputStream bytes;
        // Refusing the key counts the line as ignored, and the track is left without settings
        // instead of with an empty text.
        if (! decodeBase64 (v, bytes))
            return false;
        t.synthSettings = decodedText (bytes);
    }
    else if (key == "dsSpeaker") t.fm.dsSpeaker = str (v);
    else if (key == "dsLanguage") t.fm.dsLanguage = str (v);
    else if (key == "utauVoicebankPath") t.fm.utauVoicebankPath = str (v);
    else if (key == "utauFlags") t.fm.utauFlags = str (v);
    else if (key == "utauResamplerPath") t.fm.utauResamplerPath = str (v);
    else if (! fmTrackKey (t.fm, key, v) && ! singingTrackKey (t.fm, key, v))
        return false;
    return true;
}

bool Reader::run (std::string_view data)
{
    std::size_t pos = 0;
    const std::size_t n = data.size();
    while (pos < n)
    {
        // A line ends at LF, CR or CR LF. The pair is stepped over as one break below, so the line
        // numbers in the report match those of a text editor.
        std::size_t end = pos;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        ++lineNumber;
        // Only a section header without a version before it stops the loop; unknown or damaged
        // lines are counted and passed over.
        if (! processLine (data.substr (pos, end - pos)))
            return false;
        if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
    // Reached when the text has neither a version nor a section header, for example when it is
    // some other kind of text.
    if (! accepted)
    {
        fail ("The file is not a Zibro project (no \"version\" line).");
        return false;
    }
    if (report != nullptr)
    {
        report->newerVersion = newerVersion;
        // Whole files end with a line break after their last section, "tracks:".
        const bool cutMidLine = n > 0 && data[n - 1] != '\n' && data[n - 1] != '\r';
        // A file whose last section is "links:" is reported as unfinished in that section, and so
        // is one whose final line has no line break.
        if (section != Section::tracks || cutMidLine)
            report->unfinishedSection = sectionName (section);
    }
    // The refusal comes after the report has been given the version flag, which notice needs to
    // choose its message. The error text was set when the version line was read.
    if (newerVersion)
        return false;
    const bool assembled = assemble();
    if (report != nullptr)
    {
        // Copied after the assembly because assembly adds to the ignored entries, and before the
        // return so that a failed assembly reports its counts too.
        report->ignoredLines = ignoredLines;
        report->ignoredEntries = ignoredEntries;
        report->unreadableValues = valueCount.count();
        report->firstIgnoredLineNumbers = ignoredLineNumbers;
    }
    return assembled;
}

// The order is fixed by the references. Timeline notes get their ids first, then placed clip notes
// add theirs, and only then can links, loops and lanes look up the notes they name. The caller's
// model is changed in the final commit, so each failure before it leaves the model alone.
bool Reader::assemble()
{
    const std::size_t keptCount = repairNoteEntries (highestTrackId());
    // Section headers alone are not content: without one entry of some kind the file is refused.
    if (keptCount == 0 && linkEntries.empty() && clipEntries.empty() && autoEntries.empty() && laneEntries.empty()
        && trackEntries.empty() && markers.empty())
    {
        fail ("The project file holds nothing to read.");
        return false;
    }

    AssembledProject p;
    p.headersSeen = sawNotesHeader || sawClipsHeader || sawLinksHeader;
    p.clipData = ! clipEntries.empty() || ! autoEntries.empty();
    // Numbering continues from the caller's counter, so ids already handed out below it are not
    // used again for the timeline notes.
    p.noteCounter = *targets.nextNoteId;
    NoteRefs refs;
    p.notes = numberNotes (p.noteCounter, refs);

    p.tracks = buildTracks();
    std::unordered_map<int32_t, std::size_t> trackIndex;
    // Positions are stored and not pointers, and the list does not grow after this, so they stay
    // valid while clips are placed.
    for (std::size_t k = 0; k < p.tracks.size(); ++k)
        trackIndex.try_emplace (p.tracks[k].id, k);
    // When the file has no tracks, these are copies of the caller's and still hold the old clips,
    // to which the new ones would be added.
    if (p.clipData || p.headersSeen)
        for (auto& t : p.tracks)
        {
            t.clips.clear();
            t.automationClips.clear();
        }
    // Must run before links, loops and lanes are resolved, because it enters the clip notes into
    // the references.
    const bool placedAnyClip = placeClips (p.tracks, trackIndex, keptCount, refs, p.noteCounter);
    p.projectAutomation = placeAutomationClips (p.tracks, trackIndex);

    p.linkCounter = *targets.nextLinkId;
    p.links = resolveLinks (refs, p.linkCounter);
    if (targets.noteLoops != nullptr && ! loopEntries.empty())
        noteLoops = resolveLoops (p.notes, refs);

    // The file had notes, links or clips but none survived. Failing here keeps the caller's
    // project from being replaced by an empty one.
    if (p.headersSeen && (keptCount > 0 || ! linkEntries.empty() || ! clipEntries.empty()) && p.notes.empty()
        && ! placedAnyClip && p.links.empty())
    {
        fail ("None of the notes, clips or links in the file could be read.");
        return false;
    }

    // Lanes are built before anything is committed.
    p.replaceLanes = targets.automationLanes != nullptr && (p.headersSeen || ! laneEntries.empty());
    if (p.replaceLanes)
        p.lanes = buildLanes (refs);

    commit (p);
    return true;
}

// Highest track id, for clamping the notes' tracks.
int32_t Reader::highestTrackId() const
{
    // A note on track 9 in a file whose highest track is 4 is moved to track 4. A file without
    // track entries is measured against the caller's tracks, and 15 is used when no track has an
    // id of 0 or more.
    int32_t highestTrack = -1;
    if (! trackEntries.empty())
        for (const auto& t : trackEntries)
            highestTrack = std::max (highestTrack, t.id);
    else
        for (const auto& t : *targets.tracks)
            highestTrack = std::max (highestTrack, t.id);
    return highestTrack < 0 ? 15 : highestTrack;
}

// Drops note entries without an id and repairs the rest. Entries hold their
// file id in `id`; kept ones are compacted in place and become the notes, so
// a large file is not held twice. Returns how many were kept.
std::size_t Reader::repairNoteEntries (int32_t highestTrack)
{
    // Doubles as the write position: kept entries move down to this index over dropped ones, so
    // their order is preserved.
    std::size_t keptCount = 0;
    int repaired = 0;
    for (auto& nt : noteEntries)
    {
        if (nt.id < 0)
        {
            ++ignoredEntries;
            continue;
        }
        // A copy of the values before the repair, compared afterwards to count repaired notes. NaN
        // is unequal even to itself, so replacing one is counted as well.
        const auto before = std::make_tuple (nt.midiNote, nt.velocity, nt.trackId, nt.startBeat, nt.lengthBeats, nt.centsOffset);
        if (! std::isfinite (nt.centsOffset))
            nt.centsOffset = 0.0f;
        nt.midiNote = std::clamp (nt.midiNote, 0, 127);
        // Comes after the clamp of the note, so whole semitones are added to a valid note: 60 with
        // 130 cents becomes 61 with 30.
        carryCentsIntoNote (nt.midiNote, nt.centsOffset);
        nt.velocity = std::clamp (nt.velocity, 1, 127);
        nt.trackId = std::clamp (nt.trackId, 0, highestTrack);
        if (! std::isfinite (nt.startBeat) || nt.startBeat < 0.0f)
            nt.startBeat = 0.0f;
        // A length must be above 0, so an empty, negative or non-finite one becomes a thousandth
        // of a beat and the note is kept.
        if (! std::isfinite (nt.lengthBeats) || nt.lengthBeats <= 0.0f)
            nt.lengthBeats = 0.001f;
        if (before != std::make_tuple (nt.midiNote, nt.velocity, nt.trackId, nt.startBeat, nt.lengthBeats, nt.centsOffset))
            ++repaired;
        nt.sharedDetails.dropIfDefault(); // a key written at its default
        // Avoids moving an entry onto itself, which happens for each kept note until the first one
        // is dropped.
        if (&noteEntries[keptCount] != &nt)
            noteEntries[keptCount] = std::move (nt);
        ++keptCount;
    }
    // What remains past the kept entries was dropped or moved from, and must not be read as notes.
    noteEntries.erase (noteEntries.begin() + (std::ptrdiff_t) keptCount, noteEntries.end());
    if (repaired > 0)
        warn (juce::String (repaired) + " note(s) had out-of-range values and were repaired.");
    return keptCount;
}

// The ids the file's clip notes keep.
std::unordered_set<int32_t> Reader::clipNoteIds() const
{
    std::unordered_set<int32_t> ids;
    for (const auto& c : clipEntries)
        for (const auto& cn : c.notes)
            ids.insert (cn.id);
    return ids;
}

// Gives the timeline notes fresh ids and maps their reference numbers to
// them. Clip notes keep the ids the file gives them, so those are passed
// over: one id never names two notes.
std::vector<Note> Reader::numberNotes (std::int64_t& noteCounter, NoteRefs& refs)
{
    refs.refToId.reserve (noteEntries.size() * 2 + 16);
    // Gathered from all clips, including those that will not find a track, before the first
    // timeline note is numbered.
    const auto taken = clipNoteIds();
    for (auto& nt : noteEntries)
    {
        const auto fileId = nt.id;
        // With the counter at 10 and clip notes 10 and 11 in the file, the first timeline note
        // gets 12.
        while (noteCounter < INT32_MAX && taken.count ((int32_t) noteCounter) != 0)
            ++noteCounter;
        nt.id = (int32_t) std::min<std::int64_t> (noteCounter, INT32_MAX);
        ++noteCounter;
        // When two notes carry the same number in the file, both are kept, and links to that
        // number reach the later one.
        refs.refToId[fileId] = nt.id;
    }
    // The entry list is handed over as the result, so its size is gone afterwards; assemble passes
    // the count of kept notes to placeClips for that reason.
    return std::move (noteEntries);
}

// The plug-in state and the effects are moved out instead of copied, since they can be large, so
// an entry can be converted once. A new field needs a line here as well as in trackLine, or it is
// read and then lost.
Track trackFromEntry (TrackEntry& e)
{
    Track t (e.id);
    t.name = e.name;
    t.midiChannel = e.channel;
    t.color = e.colour;
    t.volume = e.volume;
    t.useExternalInstrument = e.external;
    t.soundfontPreset = e.preset;
    t.soundfontBank = e.bank;
    t.soundfontName = e.soundfont;
    t.reverbSize = e.reverbSize;
    t.reverbMix = e.reverbMix;
    t.pan = e.pan;
    t.adsrAttack = e.adsr[0];
    t.adsrDecay = e.adsr[1];
    t.adsrSustain = e.adsr[2];
    t.adsrRelease = e.adsr[3];
    // A lane height factor below 1 becomes 1 and one above 5 becomes 5.
    t.laneHeightScale = std::clamp (e.laneHeightScale, 1.0f, 5.0f);
    t.muted = e.muted;
    t.soloed = e.soloed;
    // The cast stays within 0 to 6 because trackLine has clamped the number.
    t.synthType = (SynthType) e.synthType;
    t.dx7PatchIndex = e.dx7PatchIndex;
    t.diffSingerVoice = e.diffSingerVoice;
    t.utauVoicebankName = e.utauVoicebankName;
    t.vst3PluginId = e.vst3PluginId;
    t.vst3PluginName = e.vst3PluginName;
    t.vst3State = std::move (e.vst3State);
    t.dx7UnisonVoices = e.fm.dx7UnisonVoices;
    t.dx7UnisonDetune = e.fm.dx7UnisonDetune;
    t.dx7StereoSpread = e.fm.dx7StereoSpread;
    t.dx7VoiceMode = e.fm.dx7VoiceMode;
    t.dx7GlideMode = e.fm.dx7GlideMode;
    t.dx7GlideTime = e.fm.dx7GlideTime;
    t.dx7FilterEnabled = e.fm.dx7FilterEnabled;
    t.dx7FilterType = e.fm.dx7FilterType;
    t.dx7FilterMode = e.fm.dx7FilterMode;
    t.dx7FilterCutoff = e.fm.dx7FilterCutoff;
    t.dx7FilterResonance = e.fm.dx7FilterResonance;
    t.dx7FilterDrive = e.fm.dx7FilterDrive;
    t.dsSpeaker = e.fm.dsSpeaker;
    t.dsLanguage = e.fm.dsLanguage;
    t.utauVoicebankPath = e.fm.utauVoicebankPath;
    t.utauFlags = e.fm.utauFlags;
    t.utauResamplerPath = e.fm.utauResamplerPath;
    t.dsExprGender = e.fm.dsExprGender;
    t.dsExprBreathiness = e.fm.dsExprBreathiness;
    t.dsExprTension = e.fm.dsExprTension;
    t.dsExprEnergy = e.fm.dsExprEnergy;
    t.dsExprExpressiveness = e.fm.dsExprExpressiveness;
    t.dsExprVelocity = e.fm.dsExprVelocity;
    t.dsExprToneShift = e.fm.dsExprToneShift;
    t.effectChain = std::move (e.effects);
    return t;
}

// The file's tracks, first of each id; the caller's tracks when the file has none.
std::vector<Track> Reader::buildTracks()
{
    std::vector<Track> tracks;
    std::unordered_set<int32_t> seen;
    for (auto& e : trackEntries)
    {
        // The id is entered into the set only when it is not negative. Of two tracks with one id
        // the first is kept, and the later one is counted as ignored.
        if (e.id < 0 || ! seen.insert (e.id).second)
        {
            ++ignoredEntries;
            continue;
        }
        // Stored after the check above, so a dropped duplicate cannot replace the settings of the
        // track that was kept.
        if (e.synthSettings.has_value())
            synthSettings[e.id] = *e.synthSettings;
        tracks.push_back (trackFromEntry (e));
    }
    // A copy, so that clips can be placed on the caller's tracks while the originals stay
    // unchanged until commit.
    if (tracks.empty())
        tracks = *targets.tracks;
    return tracks;
}

// Puts the clips on their tracks. Clip notes continue the reference numbering
// after the timeline's `keptCount` notes; cross links keep only the notes they
// can name. True when any clip was placed.
bool Reader::placeClips (std::vector<Track>& tracks, const std::unordered_map<int32_t, std::size_t>& trackIndex,
                         std::size_t keptCount, NoteRefs& refs, std::int64_t& noteCounter)
{
    // With three timeline notes kept, the clip notes are references 3, 4, 5 and so on, in file
    // order.
    std::int64_t nextRef = (std::int64_t) keptCount;
    bool placedAnyClip = false;
    // A clip note whose id an earlier one has is given one past every id of
    // the file; its links still find it by its reference number.
    std::int64_t freshId = noteCounter;
    // Starts past the ids of the placed and the unplaced clips alike, so a new id does not collide
    // with a clip note that comes later.
    for (const auto id : clipNoteIds())
        freshId = std::max<std::int64_t> (freshId, (std::int64_t) id + 1);
    int renamed = 0;
    for (auto& c : clipEntries)
    {
        const auto it = trackIndex.find (c.trackId);
        if (it == trackIndex.end())
        {
            // The notes of a clip without a track still use up their numbers. Otherwise the
            // references to notes of later clips would shift.
            nextRef += (std::int64_t) c.notes.size();
            ++ignoredEntries;
            continue;
        }
        for (auto& cn : c.notes.edit())
            if (refs.placedClipNoteIds.count (cn.id) != 0)
            {
                cn.id = (int32_t) std::min<std::int64_t> (freshId++, INT32_MAX);
                ++renamed;
            }
            else
                refs.placedClipNoteIds.insert (cn.id);
        c.loopCount = std::max (1, c.loopCount);
        // Corrects the number stored unchecked in clipKey: whatever is not the one mode becomes
        // the other.
        if (c.loopEventMode != Clip::LoopEventMode::WindowOverlap)
            c.loopEventMode = Clip::LoopEventMode::StartsOnly;
        c.audioVolume = std::clamp (c.audioVolume, 0.0f, 1.0f);
        for (const auto& cn : c.notes)
        {
            // An existing mapping stays, so a timeline note that carries this number in the file
            // keeps it. Numbers too large for 32 bits get no entry.
            if (nextRef <= INT32_MAX)
                refs.refToId.try_emplace ((int32_t) nextRef, cn.id);
            ++nextRef;
            // Raises the counter past the clip notes, so the next id given to the caller is not
            // already in use.
            noteCounter = std::max<std::int64_t> (noteCounter, (std::int64_t) cn.id + 1);
        }
        std::vector<Clip::CrossIterationLinkPattern> patterns;
        // Works after the clip's own notes were entered above, so its patterns can name them.
        // Patterns that lose a note are counted as ignored.
        for (auto p : c.crossLinks)
            if (refs.find (p.prevNoteId, p.prevNoteId) && refs.find (p.nextNoteId, p.nextNoteId))
                patterns.push_back (p);
        ignoredEntries += (int) (c.crossLinks.size() - patterns.size());
        c.crossLinks = std::move (patterns);
        tracks[it->second].clips.push_back (std::move (c));
        placedAnyClip = true;
    }
    if (renamed > 0)
        warn (juce::String (renamed) + " clip note(s) shared an id with another note and were given new ids.");
    return placedAnyClip;
}

// Puts automation clips on their tracks; returns the project-wide ones (track -1).
std::vector<AutomationClip> Reader::placeAutomationClips (std::vector<Track>& tracks,
                                                          const std::unordered_map<int32_t, std::size_t>& trackIndex)
{
    std::vector<AutomationClip> projectAutomation;
    for (auto& c : autoEntries)
    {
        c.loopCount = std::max (1, c.loopCount);
        // Project-wide clips are skipped without being counted when the caller gave no list for
        // them, because nothing about the file is wrong.
        if (c.trackId == -1)
        {
            if (targets.automationClips != nullptr)
                projectAutomation.push_back (std::move (c));
            continue;
        }
        // A clip for a track that does not exist is dropped and counted, and the others are still
        // placed.
        if (const auto it = trackIndex.find (c.trackId); it != trackIndex.end())
            tracks[it->second].automationClips.push_back (std::move (c));
        else
            ++ignoredEntries;
    }
    return projectAutomation;
}

// Links between notes the file names, without unsound ones, with fresh ids.
std::vector<HarmonicLink> Reader::resolveLinks (const NoteRefs& refs, std::int64_t& linkCounter)
{
    std::vector<HarmonicLink> newLinks;
    newLinks.reserve (linkEntries.size());
    int unresolved = 0;
    for (const auto& e : linkEntries)
    {
        const auto slave = refs.resolve (e.slaveRef);
        const auto master = refs.resolve (e.masterRef);
        // A link needs both of its notes. The dropped ones are summed up in one warning instead of
        // one each.
        if (slave < 0 || master < 0)
        {
            ++unresolved;
            continue;
        }
        HarmonicLink l;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = e.slaveHarmonic;
        l.masterHarmonic = e.masterHarmonic;
        l.octaveTranspose = e.octave;
        newLinks.push_back (l);
    }
    if (unresolved > 0)
        warn (juce::String (unresolved) + " link(s) named notes that are not in the file and were dropped.");
    const auto resolved = newLinks.size();
    newLinks = dropUnsoundLinks (std::move (newLinks), report != nullptr ? &report->warnings : nullptr);
    // Adds both kinds of loss to the count: links whose notes are unknown, and those
    // dropUnsoundLinks took out.
    ignoredEntries += unresolved + (int) (resolved - newLinks.size());
    // Ids are given after the dropping, so they have no gaps: with the counter at 20, three kept
    // links get 20, 21 and 22, and the next free id is 23.
    for (auto& l : newLinks)
        l.id = (int32_t) std::min<std::int64_t> (linkCounter++, INT32_MAX);
    return newLinks;
}

// Automation lanes, entries of one lane merged; note lanes need a note of the file.
Automation::AutomationStore Reader::buildLanes (const NoteRefs& refs)
{
    Automation::AutomationStore lanes;
    int droppedNoteLanes = 0;
    for (auto& e : laneEntries)
    {
        // A lane of a type outside 0 to 18 is dropped and counted.
        if (e.id.type < 0 || e.id.type > 18)
        {
            ++ignoredEntries;
            continue;
        }
        e.id.noteId = -1;
        // From type 14 on a lane belongs to a note, so its reference has to resolve; for the lower
        // types the note id stays -1. A missing "noteRef" key is refused here too.
        if (e.id.type >= 14)
        {
            e.id.noteId = refs.resolve (e.noteRef);
            if (e.noteRef < 0 || e.id.noteId < 0)
            {
                ++droppedNoteLanes;
                ++ignoredEntries;
                continue;
            }
        }
        // Looked up anew for each entry, because adding a lane can move the others in memory and a
        // pointer kept from an earlier turn would dangle.
        Automation::AutomationLane* lane = nullptr;
        for (auto& l : lanes.lanes)
            if (l.laneId.sameLaneAs (e.id))
            {
                lane = &l;
                break;
            }
        if (lane == nullptr)
        {
            lanes.lanes.emplace_back();
            lane = &lanes.lanes.back();
            lane->laneId = e.id;
        }
        // Six decimals do not hold every type's own default (a third, for
        // some expression lanes): one that rounds to it is it.
        const float typeDefault = Automation::AutomationStore::defaultValueFor (e.id);
        // A default of one third written as 0.333333 is off by about 0.00000033, within half of
        // the last decimal, and is restored exactly. Other values are clamped to 0 to 1.
        lane->defaultValue = std::abs (e.defaultValue - typeDefault) <= 0.5e-6f ? typeDefault
                                                                                 : std::clamp (e.defaultValue, 0.0f, 1.0f);
        lane->points.insert (lane->points.end(), e.points.begin(), e.points.end());
        // Sorted after each merge, because entries of one lane may overlap in time. The sort is
        // stable, so two points at one beat keep their file order.
        std::stable_sort (lane->points.begin(), lane->points.end(),
                          [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    }
    if (droppedNoteLanes > 0)
        warn (juce::String (droppedNoteLanes) + " note automation lane(s) named no note of the file and were dropped.");
    return lanes;
}

// Swaps the assembled project into the caller's model.
void Reader::commit (AssembledProject& p)
{
    // With a notes, clips or links header the file is taken as a whole project, and the caller's
    // notes and links are replaced even when the file has none.
    if (p.headersSeen)
    {
        *targets.notes = std::move (p.notes);
        *targets.links = std::move (p.links);
        *targets.nextNoteId = (int32_t) std::min<std::int64_t> (p.noteCounter, INT32_MAX);
        *targets.nextLinkId = (int32_t) std::min<std::int64_t> (p.linkCounter, INT32_MAX);
    }
    else
    {
        // The caller's notes and links stay in this case, so the counters are only raised past
        // their ids: a counter of 5 with a note 9 becomes 10.
        std::int64_t nn = *targets.nextNoteId, nl = *targets.nextLinkId;
        for (const auto& nt : *targets.notes)
            nn = std::max<std::int64_t> (nn, (std::int64_t) nt.id + 1);
        for (const auto& l : *targets.links)
            nl = std::max<std::int64_t> (nl, (std::int64_t) l.id + 1);
        *targets.nextNoteId = (int32_t) std::min<std::int64_t> (nn, INT32_MAX);
        *targets.nextLinkId = (int32_t) std::min<std::int64_t> (nl, INT32_MAX);
    }
    *targets.tracks = std::move (p.tracks);
    // A file without clips and without the main sections leaves the project-wide automation clips
    // as they are.
    if (targets.automationClips != nullptr && (p.clipData || p.headersSeen))
        *targets.automationClips = std::move (p.projectAutomation);
    if (targets.timeSignatures != nullptr && (p.headersSeen || ! markers.empty()))
        *targets.timeSignatures = std::move (markers);
    // Replaces the list of lanes and leaves the rest of the caller's store in place.
    if (p.replaceLanes)
        targets.automationLanes->lanes = std::move (p.lanes.lanes);
    commitDocumentKeys();
    // Here and for the two parts below, a key missing from the file leaves the target as it was,
    // so the caller can tell absent from empty.
    if (targets.tempo != nullptr && tempo.has_value())
        *targets.tempo = std::move (tempo);
    if (targets.masterChain != nullptr && masterChain.has_value())
        *targets.masterChain = std::move (masterChain);
    if (targets.noteLoops != nullptr && noteLoops.has_value())
        *targets.noteLoops = std::move (noteLoops);
    // Unlike the optional parts above, the map is replaced in any case: without such keys in the
    // file it becomes empty.
    if (targets.trackSynthSettings != nullptr)
        *targets.trackSynthSettings = std::move (synthSettings);
}

void Reader::commitDocumentKeys()
{
    // The plain settings are stored whether or not the file named them, so a missing key sets the
    // default and does not keep the value of the project that was open.
    if (targets.videoUseRenderCache != nullptr) *targets.videoUseRenderCache = renderCache;
    if (targets.canvasWidth != nullptr) *targets.canvasWidth = canvasW;
    if (targets.canvasHeight != nullptr) *targets.canvasHeight = canvasH;
    if (targets.canvasFps != nullptr) *targets.canvasFps = fps;
    if (targets.backgroundR != nullptr) *targets.backgroundR = bg[0];
    if (targets.backgroundG != nullptr) *targets.backgroundG = bg[1];
    if (targets.backgroundB != nullptr) *targets.backgroundB = bg[2];
    if (targets.backgroundA != nullptr) *targets.backgroundA = bg[3];
    if (targets.routings != nullptr)
        targets.routings->insert (targets.routings->end(), routings.begin(), routings.end());
    // Without a readable graph in the file the caller's own is left untouched.
    if (targets.graph != nullptr && graphRead)
        *targets.graph = std::move (graph);
    if (targets.videoScript != nullptr) *targets.videoScript = script;
    if (targets.videoScriptLanguage != nullptr) *targets.videoScriptLanguage = scriptLang;
}


// Called at the start of readProject, so these settings have their defaults after a binary file,
// which carries none of them, and after a failed read as well. The values have to equal the
// starting values in Reader.
void storeDefaults (const ProjectReadTargets& t)
{
    if (t.videoUseRenderCache != nullptr) *t.videoUseRenderCache = false;
    if (t.canvasWidth != nullptr) *t.canvasWidth = 1920;
    if (t.canvasHeight != nullptr) *t.canvasHeight = 1080;
    if (t.canvasFps != nullptr) *t.canvasFps = 30.0;
    if (t.backgroundR != nullptr) *t.backgroundR = 0.04f;
    if (t.backgroundG != nullptr) *t.backgroundG = 0.04f;
    if (t.backgroundB != nullptr) *t.backgroundB = 0.05f;
    if (t.backgroundA != nullptr) *t.backgroundA = 1.0f;
    if (t.videoScript != nullptr) *t.videoScript = {};
    if (t.videoScriptLanguage != nullptr) *t.videoScriptLanguage = "js";
}

bool failWith (ProjectReadReport* report, const juce::String& message)
{
    if (report != nullptr)
        report->error = message;
    return false;
}
} // namespace

juce::String ProjectReadReport::notice() const
{
    // A refused file has one message of its own; the counts below would suggest that a part of it
    // had been read.
    if (newerVersion)
        return error + " It was not opened; open it with that version.";
    juce::StringArray parts;
    // Adds a phrase only for a count above zero, so two lines and one entry become "2 lines, 1
    // entry".
    const auto count = [&parts] (int n, const char* one, const char* many)
    {
        if (n > 0)
            parts.add (juce::String (n) + " " + (n == 1 ? one : many));
    };
    count (ignoredLines, "line", "lines");
    count (ignoredEntries, "entry", "entries");
    count (unreadableValues, "value", "values");
    juce::String text;
    if (! parts.isEmpty())
    {
        text << "Parts of the project file could not be read and were left out: " << parts.joinIntoString (", ") << ".";
        // Entries can be dropped during assembly without a line being listed, so the sentence
        // about lines has its own condition.
        if (! firstIgnoredLineNumbers.empty())
        {
            juce::StringArray lines;
            for (const auto line : firstIgnoredLineNumbers)
                lines.add (juce::String (line));
            text << (firstIgnoredLineNumbers.size() == 1 ? " See line " : " See lines ") << lines.joinIntoString (", ")
                 << ".";
        }
    }
    // Independent of the counts: a file cut between two lines may have nothing ignored and still
    // end too early.
    if (unfinishedSection.isNotEmpty())
        text << (text.isEmpty() ? "" : " ") << "The file ends inside its \"" << unfinishedSection
             << "\" section, so it may have been cut short.";
    if (text.isNotEmpty())
        text << " Saving the project writes only what was read.";
    return text;
}

void carryCentsIntoNote (int32_t& midiNote, float& cents) noexcept
{
    // An infinite or NaN deviation holds no pitch to keep, so the note is left untuned.
    if (! std::isfinite (cents))
    {
        cents = 0.0f;
        return;
    }
    // Both limits belong to the valid range, so a note at exactly 50 cents is not rewritten.
    if (cents >= -50.0f && cents <= 50.0f)
        return;
    // Note 60 with -70 cents becomes note 59 with 30, the same pitch.
    const double semis = std::round ((double) cents / 100.0);
    const double target = std::clamp ((double) midiNote + semis, 0.0, 127.0);
    // Only the semitones the note really moved are taken off the cents. Note 126 with 340 cents
    // can move up by one, leaving 240, which is clamped to 50.
    const double moved = target - (double) midiNote;
    midiNote = (int32_t) target;
    cents = (float) std::clamp ((double) cents - moved * 100.0, -50.0, 50.0);
}

std::vector<HarmonicLink> dropUnsoundLinks (std::vector<HarmonicLink> links, juce::StringArray* warnings)
{
    std::vector<HarmonicLink> kept;
    kept.reserve (links.size());
    // master -> slaves of the links kept so far
    std::unordered_map<int32_t, std::vector<int32_t>> slavesOf;
    int badRatio = 0, selfLinks = 0, loops = 0;
    std::vector<int32_t> stack;
    std::unordered_set<int32_t> visited;
    for (const auto& l : links)
    {
        // Checked before the notes are looked at, so a link with several faults is counted once,
        // under its first.
        if (l.slaveHarmonic <= 0 || l.masterHarmonic <= 0)
        {
            ++badRatio;
            continue;
        }
        if (l.slaveNoteId == l.masterNoteId)
        {
            ++selfLinks;
            continue;
        }
        // Making slave depend on master closes a loop when master already
        // depends on slave, i.e. master is reachable from slave.
        bool loop = false;
        // A slave that is no one's master cannot lead back to the new link's master, so the search
        // is skipped for it.
        if (slavesOf.count (l.slaveNoteId) != 0)
        {
            // Walks down from the slave. With 2 depending on 1 and 3 on 2, a link making 1 depend
            // on 3 is found to be a loop: from 1 the walk reaches 2 and then 3. An explicit stack
            // keeps long chains off the call stack.
            stack.assign (1, l.slaveNoteId);
            visited.clear();
            while (! stack.empty() && ! loop)
            {
                const auto id = stack.back();
                stack.pop_back();
                // A note can be reached by several paths; visiting it once keeps the search linear
                // in the number of links.
                if (! visited.insert (id).second)
                    continue;
                const auto it = slavesOf.find (id);
                if (it == slavesOf.end())
                    continue;
                for (const auto s : it->second)
                {
                    if (s == l.masterNoteId)
                    {
                        loop = true;
                        break;
                    }
                    stack.push_back (s);
                }
            }
        }
        if (loop)
        {
            ++loops;
            continue;
        }
        // Entered after the check, so a dropped link has no say in whether later ones close a
        // loop.
        slavesOf[l.masterNoteId].push_back (l.slaveNoteId);
        kept.push_back (l);
    }
    if (warnings != nullptr)
    {
        if (badRatio > 0)
            warnings->add (juce::String (badRatio) + " link(s) with a harmonic of 0 or less were dropped.");
        if (selfLinks > 0)
            warnings->add (juce::String (selfLinks) + " link(s) from a note to itself were dropped.");
        if (loops > 0)
            warnings->add (juce::String (loops) + " link(s) that would close a loop of links were dropped.");
    }
    return kept;
}

bool readProjectText (const void* data, std::size_t size, const ProjectReadTargets& targets,
                      const ProjectReadOptions& options, ProjectReadReport* report)
{
    if (targets.notes == nullptr || targets.links == nullptr || targets.tracks == nullptr
        || targets.nextNoteId == nullptr || targets.nextLinkId == nullptr)
        return failWith (report, "Nothing to read the project into.");
    // Tested before the bytes are scanned, so an oversized input costs nothing.
    if ((std::int64_t) size > maxProjectFileBytes)
        return failWith (report, "The project file is larger than 512 MB.");
    if (size < 16)
        return failWith (report, "The project file is too short.");
    const auto* bytes = static_cast<const char*> (data);
    std::string_view view (bytes, size);
    if (view.find ('\0') != std::string_view::npos)
        return failWith (report, "The project file holds a zero byte; it is not a text file.");

    std::string converted;
    const auto* u = reinterpret_cast<const unsigned char*> (bytes);
    // The UTF-8 byte order mark is removed, or it would become part of the first line and hide the
    // key there.
    if (size >= 3 && u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf)
        view.remove_prefix (3);
    else if (size >= 2 && ((u[0] == 0xff && u[1] == 0xfe) || (u[0] == 0xfe && u[1] == 0xff)))
    {
        converted = juce::String::createStringFromData (data, (int) size).toStdString();
        view = converted;
    }
    // Invalid UTF-8 does not refuse the file: it is repaired in a copy, which is made only when
    // needed. The copy lives in a variable outside this block because the view read by run points
    // into it.
    if (converted.empty() && ! isValidUtf8 (view))
    {
        converted = sanitiseUtf8 (view);
        view = converted;
    }

    Reader reader (targets, options, report);
    return reader.run (view);
}

bool readProject (const void* data, std::size_t size, const ProjectReadTargets& targets,
                  const ProjectReadOptions& options, ProjectReadReport* report)
{
    // Comes before the checks, so the document settings are at their defaults even when the bytes
    // are refused.
    storeDefaults (targets);
    if ((std::int64_t) size > maxProjectFileBytes)
        return failWith (report, "The project file is larger than 512 MB.");
    const auto* u = static_cast<const unsigned char*> (data);
    // The length is tested first, so data shorter than four bytes is not read past its end; it
    // goes on to the text reader, which refuses it as too short.
    if (size >= 4 && u[0] == 'Z' && u[1] == 'I' && u[2] == 'B' && u[3] == 'R')
    {
        // The required targets are dereferenced in the call below, so they are checked here; the
        // text reader makes the same check itself.
        if (targets.notes == nullptr || targets.links == nullptr || targets.tracks == nullptr
            || targets.nextNoteId == nullptr || targets.nextLinkId == nullptr)
            return failWith (report, "Nothing to read the project into.");
        return readProjectBinary (data, size, *targets.notes, *targets.links, *targets.tracks, *targets.nextNoteId,
                                  *targets.nextLinkId, report);
    }
    return readProjectText (data, size, targets, options, report);
}
} // namespace Sonvale::formats

bool MidiExporter::importFromZibroFile (const juce::File& file, const Sonvale::formats::ProjectReadTargets& targets,
                                        const Sonvale::formats::ProjectReadOptions& options,
                                        Sonvale::formats::ProjectReadReport* report)
{
    using namespace Sonvale::formats;
    juce::MemoryBlock data;
    juce::String error;
    // A file that cannot be read ends here, before readProject runs, so even the document settings
    // keep their former values.
    if (! zibro::safeio::readUntrustedFile (file, maxProjectFileBytes, data, error))
    {
        // The size is looked up again only to choose the message: an oversized file is named as
        // such, and other failures carry the reason the read gave.
        if (report != nullptr)
            report->error = file.existsAsFile() && file.getSize() > maxProjectFileBytes
                                ? juce::String ("The project file is larger than 512 MB.")
                                : "The project file could not be opened: " + error;
        return false;
    }
    return readProject (data.getData(), data.getSize(), targets, options, report);
}
