// The just-intonation note file: one line per note start, free notes by
// pitch name, linked notes by ratio to their master.

#include "formats/NoteExchange.h"
#include "formats/ProjectFile.h"
#include "formats/TextSyntax.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace Sonvale::formats
{
namespace
{
using text::fixed;

// These three have to stay in step with existing files: appendDefaultsLine leaves a value out when
// it equals its constant, and the reader starts from the same constants. Changing one would change
// what every file without that value means.
constexpr int defaultVelocity = 80;
constexpr int defaultChannel = 1;
constexpr float defaultLength = 1.0f;
constexpr float maxFreeNoteCents = 12800.0f;

// ---------------------------------------------------------------- writer

// Fixed-point text with at least `decimals` digits and as many more as the
// reader needs to get exactly `value` back.
std::string exactFixed (float value, int decimals)
{
    auto s = fixed (value, decimals);
    // A NaN never compares equal to itself, so without this exit the loop below would run up to
    // its digit limit for nothing.
    if (! std::isfinite (value))
        return s;
    // The check reads the text back with the parser the reader uses. A value such as 0.5 passes at
    // once and stays short, while one third gains a digit per pass until the same float comes
    // back. The limit of 60 digits ends the loop in any case.
    for (int d = decimals + 1; text::readFloat (s) != value && d <= 60; ++d)
        s = fixed (value, d);
    return s;
}

template <typename T>
T mostFrequent (const std::vector<T>& values, T fallback)
{
    if (values.empty())
        return fallback;
    std::map<T, int> counts; // ordered: a tie goes to the smallest value
    for (const auto& v : values)
        ++counts[v];
    T best = counts.begin()->first;
    int bestCount = 0;
    // Keys come in rising order and only a strictly larger count replaces the best, so 100, 80,
    // 100, 80 gives 80. The result therefore does not depend on the order of the notes.
    for (const auto& [v, c] : counts)
        if (c > bestCount)
        {
            best = v;
            bestCount = c;
        }
    return best;
}

// "a".."z", then "aa", "ab", ...: every master keeps its own label.
std::string labelFor (int index)
{
    std::string s;
    int n = index + 1;
    while (n > 0)
    {
        // Taking 1 off before each digit makes the letters count from 1 to 26, with no letter for
        // zero. Index 26 starts with n = 27: that gives 'a' and leaves 1, which gives a second
        // 'a', hence "aa". Without it, "a" would act as a leading zero and be lost.
        --n;
        s.insert (s.begin(), static_cast<char> ('a' + n % 26));
        n /= 26;
    }
    return s;
}

// The alpha is masked off, and the reader puts ff in front of six digits, so a colour comes back
// opaque. The padding matters as well: blue has to be "0000FF", because applyTrackLine takes a "#"
// token as a colour only when it is longer than six characters.
std::string hexColour (juce::Colour c)
{
    return juce::String::toHexString (static_cast<int> (c.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase().toStdString();
}

// The numbers are those of SynthType, and applyTrackLine turns the words back by their position in
// its own list, so both must change together. A type with no case here is written as "soundfont",
// which the reader takes as type 0.
const char* synthKeyword (int type)
{
    switch (type)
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

// Text in double quotes: a quote is doubled, so the reader's tokens keep
// their bounds, and a line break, which would end the line, becomes a space.
std::string quoted (const juce::String& s)
{
    // For the text a"b c the result is "a""b c". tokenize flips its quote flag twice at the
    // doubled quote, so the blank after b still counts as quoted. Going through the text byte by
    // byte is fine in UTF-8, since no byte of a multi-byte character equals a quote or a line
    // break.
    std::string out = "\"";
    for (const char c : s.toStdString())
    {
        if (c == '"')
            out += "\"\"";
        else
            out += c == '\n' || c == '\r' ? ' ' : c;
    }
    return out + '"';
}

// A language tag in brackets: without blanks, quotes or a closing bracket,
// none of which a tag holds and each of which would cut the note's token.
std::string bracketed (const juce::String& s)
{
    // The result has at least the two brackets. appendNoteExpression compares the size with 2 to
    // notice a tag of which nothing was left.
    std::string out = "[";
    for (const char c : s.toStdString())
        if (! text::isBlank (c) && c != '"' && c != ']')
            out += c;
    return out + ']';
}

// writeJiText leaves out the line of a track for which this holds. A setting that must be saved
// even when it is the only one changed therefore has to be tested here as well as written in
// writeTrackLine.
bool trackIsPlain (const Track& t)
{
    return t.name == "Track " + juce::String (static_cast<juce::int64> (t.id) + 1) && t.soundfontPreset == 0
           && std::abs (t.volume - 1.0f) <= 0.001f && t.soundfontName.isEmpty() && t.soundfontBank == -1
           && static_cast<int> (t.synthType) == 0 && ! t.useExternalInstrument && t.adsrAttack < 0.0f
           && t.adsrDecay < 0.0f && t.adsrSustain < 0.0f && t.adsrRelease < 0.0f && t.reverbMix < 0.001f
           && std::abs (t.pan) < 0.001f;
}

// Apart from the channel, name and colour, each setting is a key=value token that applyTrackLine
// looks up by key. Their order on the line is free, but a key renamed here must be renamed there.
void writeTrackLine (std::string& out, const Track& t)
{
    out += "track c" + std::to_string (t.midiChannel);
    if (t.name != "Track " + juce::String (static_cast<juce::int64> (t.id) + 1))
        out += " " + quoted (t.name);
    out += " #" + hexColour (t.color);
    // Written only when on, because the reader switches the external instrument off for a line
    // that names a sound and has no "external" key.
    if (t.useExternalInstrument)
        out += " external=1";
    const int synth = static_cast<int> (t.synthType);
    if (synth != 0)
        out += std::string (" synth=") + synthKeyword (synth);
    if (t.soundfontName.isNotEmpty())
        out += " soundfont=" + quoted (t.soundfontName);
    if (t.soundfontPreset > 0)
        out += " preset=" + std::to_string (t.soundfontPreset);
    if (t.soundfontBank != -1)
        out += " bank=" + std::to_string (t.soundfontBank);
    if (synth == 1 && t.dx7PatchIndex >= 1)
        out += " dx7=" + std::to_string (t.dx7PatchIndex);
    if (synth == 2 && t.diffSingerVoice.isNotEmpty())
        out += " voice=" + quoted (t.diffSingerVoice);
    // Uses the same key as the voice above. The synth type is a single value, so at most one of
    // the two is written, and the reader picks the field by that type.
    if (synth == 3 && t.utauVoicebankName.isNotEmpty())
        out += " voice=" + quoted (t.utauVoicebankName);
    if (std::abs (t.volume - 1.0f) > 0.001f)
        out += " volume=" + fixed (t.volume, 2);
    if (std::abs (t.pan) > 0.001f)
        out += " pan=" + fixed (t.pan, 2);
    if (t.reverbMix > 0.001f)
        out += " reverb=" + fixed (t.reverbSize, 2) + "," + fixed (t.reverbMix, 2);
    // The four values are told apart by position alone, so one that is set brings all four along.
    // Those that are unset go out as their negative numbers and read back as unset.
    if (t.adsrAttack >= 0.0f || t.adsrDecay >= 0.0f || t.adsrSustain >= 0.0f || t.adsrRelease >= 0.0f)
        out += " adsr=" + fixed (t.adsrAttack, 3) + "," + fixed (t.adsrDecay, 3) + "," + fixed (t.adsrSustain, 3)
               + "," + fixed (t.adsrRelease, 3);
    out += '\n';
}

// Cents of a free note: whole cents as such, anything else with as many
// digits as it takes to read back the same value, so a chord built on the
// note keeps its pitch through a save and reopen.
std::string centsToken (float cents)
{
    const float r = std::round (cents);
    // Whole cents past what a long long holds are written as fixed-point text.
    const std::string s = cents == r && std::abs (r) < 1.0e15f ? std::to_string (static_cast<long long> (r))
                                                                : exactFixed (cents, 2);
    // A negative number brings its own sign, so only a positive one needs a plus: 14 becomes
    // "t+14" and -31 becomes "t-31". The "t" is what parseNoteToken looks for to split the cents
    // from the pitch name.
    if (! s.empty() && s[0] != '-' && s != "0")
        return "t+" + s;
    return "t" + s;
}

void appendVibrato (std::string& out, const Note::VibratoParams& v)
{
    const float values[7] = { v.length, v.period, v.depth, v.fadeIn, v.fadeOut, v.shift, v.drift };
    // applyVibrato leaves fields that the text does not reach as they are in a new note. These
    // numbers therefore have to equal the initial values of Note::VibratoParams, or a dropped
    // value would come back as something else.
    const float defaults[7] = { 0.0f, 175.0f, 25.0f, 25.0f, 25.0f, 0.0f, 0.0f };
    int kept = 7;
    // Drops defaults from the end only, since the values are positional. With length 50, period
    // 175, depth 30 and the rest at their defaults, four are dropped and three written; the period
    // stays because the depth follows it. The length is kept whatever its value.
    while (kept > 1)
    {
        // Compares the value as it will be read back from two decimals, not the one in memory. The
        // limit of 0.005 is half of the last written digit, so a value is dropped exactly when its
        // text would say the default anyway.
        const auto written = text::readFloat (fixed (values[kept - 1], 2));
        if (std::abs (written - defaults[kept - 1]) >= 0.005f)
            break;
        --kept;
    }
    out += '~';
    for (int i = 0; i < kept; ++i)
    {
        if (i > 0)
            out += ',';
        out += fixed (values[i], 2);
    }
}

void appendBend (std::string& out, std::span<const PitchBendPoint> points)
{
    out += '{';
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        if (i > 0)
            out += ';';
        out += fixed (p.pos, 4) + "," + fixed (p.semi, 3);
        // The S curve is the fourth value, so the tension has to be written before it even when it
        // is zero. Otherwise applyBend would take the curve for the tension.
        if (std::abs (p.tension) > 0.001f || std::abs (p.sCurve) > 0.001f)
            out += "," + fixed (p.tension, 3);
        if (std::abs (p.sCurve) > 0.001f)
            out += "," + fixed (p.sCurve, 3);
    }
    out += '}';
}

// Velocity, channel and length a note states nothing about.
struct FileDefaults
{
    int velocity = defaultVelocity;
    int channel = defaultChannel;
    float length = defaultLength;
};

void addToken (std::string& text, const std::string& tok)
{
    if (! text.empty())
        text += ' ';
    text += tok;
}

// The notes by id and the links by slave and by master.
struct LinkIndex
{
    // The maps point into the vectors given to the constructor, so those have to outlive the index
    // and must not grow or be moved while it is in use.
    std::unordered_map<int, const Note*> noteById;
    std::unordered_map<int, const HarmonicLink*> linkOfSlave;
    std::unordered_map<int, std::vector<int>> slavesOf;

    LinkIndex (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links)
    {
        for (const auto& n : notes)
            noteById[n.id] = &n;
        for (const auto& l : links)
        {
            // When two links name the same slave, the later one wins here, while slavesOf keeps an
            // entry for both. orderGroup therefore has to cope with meeting a note twice.
            linkOfSlave[l.slaveNoteId] = &l;
            slavesOf[l.masterNoteId].push_back (l.slaveNoteId);
        }
    }

    const Note* note (int id) const
    {
        const auto it = noteById.find (id);
        return it == noteById.end() ? nullptr : it->second;
    }

    // The link that makes `n` a slave, when its master is written too.
    const HarmonicLink* slaveLink (const Note& n) const
    {
        const auto it = linkOfSlave.find (n.id);
        // A slave whose master is not among the notes counts as a free note: noteToken then writes
        // its pitch name, as a ratio would have nothing to refer to.
        if (it == linkOfSlave.end() || noteById.count (it->second->masterNoteId) == 0)
            return nullptr;
        return it->second;
    }
};

// The most frequent velocity, channel and length, stated once on the defaults line.
FileDefaults fileDefaultsOf (const std::vector<Note>& notes)
{
    std::vector<int> velocities, channels;
    std::vector<float> lengths;
    for (const auto& n : notes)
    {
        velocities.push_back (n.velocity);
        // Tracks count from 0 and channels in the file from 1. readNoteLine takes the 1 off again.
        channels.push_back (n.trackId + 1);
        lengths.push_back (n.lengthBeats);
    }
    return { mostFrequent (velocities, defaultVelocity), mostFrequent (channels, defaultChannel),
             mostFrequent (lengths, defaultLength) };
}

void appendDefaultsLine (std::string& out, const FileDefaults& file)
{
    // When all three match the constants there is no such line. The reader still cannot mistake
    // what follows for one, because the first note line opens with "@" and a track line with "t",
    // and isDefaultsLine turns both down.
    std::string d;
    if (file.length != defaultLength)
        addToken (d, "l" + exactFixed (file.length, 2));
    if (file.velocity != defaultVelocity)
        addToken (d, "v" + std::to_string (file.velocity));
    if (file.channel != defaultChannel)
        addToken (d, "c" + std::to_string (file.channel));
    if (! d.empty())
        out += d + '\n';
}

// The notes of one start, masters before their slaves, slaves in link order.
std::vector<const Note*> orderGroup (float start, const std::vector<const Note*>& group, const LinkIndex& index)
{
    std::unordered_set<int> inGroup, visited;
    for (const auto* n : group)
        inGroup.insert (n->id);
    std::vector<const Note*> ordered;
    std::vector<const Note*> stack;
    // Walks depth first, so the first slave lands directly behind its master, where the reader
    // looks when a ratio has no label. The explicit stack lets a long chain of links grow on the
    // heap instead of through nested calls.
    auto visit = [&] (const Note* root) {
        stack.push_back (root);
        while (! stack.empty())
        {
            const auto* n = stack.back();
            stack.pop_back();
            // A slave named by two links can be pushed twice before it is visited; the second copy
            // is dropped here, so no note is written twice.
            if (! visited.insert (n->id).second)
                continue;
            ordered.push_back (n);
            const auto it = index.slavesOf.find (n->id);
            if (it == index.slavesOf.end())
                continue;
            // Pushed in reverse so that they are visited in link order.
            for (auto s = it->second.rbegin(); s != it->second.rend(); ++s)
                if (inGroup.count (*s) != 0 && visited.count (*s) == 0)
                    if (const auto* sl = index.note (*s); sl != nullptr && sl->startBeat == start)
                        stack.push_back (sl);
        }
    };
    // The first pass starts from notes that no link names as a slave. Slaves whose master is
    // missing or on another line remain for the second pass.
    for (const auto* n : group)
        if (index.linkOfSlave.count (n->id) == 0)
            visit (n);
    // Slaves of slaves whose chain starts on another line: start at the
    // highest unvisited master of this line, so a master is always
    // written before its slaves.
    for (const auto* n : group)
    {
        if (visited.count (n->id) != 0)
            continue;
        const Note* top = n;
        // Links can form a ring, for example two notes that are each other's master. The set ends
        // the climb when a note comes up again, and the note reached so far becomes the start.
        std::unordered_set<int> seen { n->id };
        for (;;)
        {
            const auto* l = index.slaveLink (*top);
            if (l == nullptr || inGroup.count (l->masterNoteId) == 0 || visited.count (l->masterNoteId) != 0)
                break;
            // Cannot be null, because slaveLink returns a link only when its master is in the
            // index.
            const auto* m = index.note (l->masterNoteId);
            if (m->startBeat != start || ! seen.insert (m->id).second)
                break;
            top = m;
        }
        visit (top);
    }
    return ordered;
}

using LinePositions = std::unordered_map<int, std::pair<size_t, size_t>>; // note id -> line, index

// Groups of notes by exact start, each in the order it is written.
std::vector<std::vector<const Note*>> orderLines (const std::vector<Note>& notes, const LinkIndex& index,
                                                  LinePositions& position)
{
    // The map is ordered by start, so the lines run forward in time and a step from one line to
    // the next is positive. Keys are compared exactly: notes a tiny fraction of a beat apart get
    // separate lines.
    std::map<float, std::vector<const Note*>> groups;
    for (const auto& n : notes)
        groups[n.startBeat].push_back (&n);

    std::vector<std::vector<const Note*>> lines;
    lines.reserve (groups.size());
    for (const auto& [start, group] : groups)
    {
        auto ordered = orderGroup (start, group, index);
        // Has to run before the push_back below, while lines.size() is still the index this line
        // is about to get.
        for (size_t i = 0; i < ordered.size(); ++i)
            position[ordered[i]->id] = { lines.size(), i };
        lines.push_back (std::move (ordered));
    }
    return lines;
}

// Labels, in link order: a master gets one when it has several slaves, when a
// slave starts elsewhere, or when its slave is not written right after it
// (the reader's fallback would then pick another master).
std::unordered_map<int, std::string> masterLabels (const std::vector<HarmonicLink>& links, const LinkIndex& index,
                                                   LinePositions& position)
{
    std::unordered_map<int, int> masterLinkCount;
    for (const auto& l : links)
        ++masterLinkCount[l.masterNoteId];
    std::unordered_map<int, std::string> labelOf;
    int nextLabel = 0;
    for (const auto& l : links)
    {
        if (labelOf.count (l.masterNoteId) != 0)
            continue;
        const auto* s = index.note (l.slaveNoteId);
        const auto* m = index.note (l.masterNoteId);
        if (s == nullptr || m == nullptr)
            continue;
        // The cheap tests come first. With several slaves only one can stand directly behind the
        // master, so that case needs a label wherever the notes are.
        bool need = masterLinkCount[l.masterNoteId] > 1 || std::abs (s->startBeat - m->startBeat) > 0.001f;
        if (! need)
        {
            const auto ps = position[l.slaveNoteId];
            const auto pm = position[l.masterNoteId];
            need = ps.first != pm.first || ps.second != pm.second + 1;
        }
        if (need)
            labelOf[l.masterNoteId] = labelFor (nextLabel++);
    }
    return labelOf;
}

// Pan, expression, fades, glide, flags, lyrics, vibrato and bend: each only when set.
void appendNoteExpression (std::string& tok, const Note& n)
{
    // For the fields from here on, leaving one out means the reader keeps what a new Note holds.
    // The values compared with must therefore agree with the initial values of Note.
    if (n.pan != 64)
        tok += "p" + std::to_string (n.pan);
    if (n.expression != 127)
        tok += "e" + std::to_string (n.expression);
    if (n.fadeInBeats > 0.0001f)
        tok += "i" + fixed (n.fadeInBeats, 3);
    if (n.fadeOutBeats > 0.0001f)
        tok += "o" + fixed (n.fadeOutBeats, 3);
    if (n.details().portaLengthMs >= 0.0f)
        tok += "g" + fixed (n.details().portaLengthMs, 1);
    if (n.muted)
        tok += "m1";
    if (n.isRoot)
        tok += "r1";
    if (n.details().lyrics.isNotEmpty())
        tok += quoted (n.details().lyrics);
    if (n.details().language.isNotEmpty() && bracketed (n.details().language).size() > 2)
        tok += bracketed (n.details().language);
    // Has to follow the letter fields. parseNoteToken reads a vibrato up to the next quote,
    // bracket, brace or tilde, so a "p90" written behind it would be swallowed as part of its
    // values. The bend may follow, since it opens with a brace.
    if (n.details().vibrato.length > 0.0f)
        appendVibrato (tok, n.details().vibrato);
    // A bend that fails one of these tests is left out whole, not shortened.
    if (! n.pitchBendPoints.empty() && n.blobKind == 0 && ! n.vocalMode && n.pitchBendPoints.size() <= 64)
        appendBend (tok, n.pitchBendPoints);
}

// One note: its label, its ratio to its master or its pitch name, then what
// differs from the line, the file or the master.
std::string noteToken (const Note& n, const HarmonicLink* link, const Note* master,
                       const std::unordered_map<int, std::string>& labelOf, bool oneVelocity, const FileDefaults& file)
{
    std::string tok;
    if (const auto it = labelOf.find (n.id); it != labelOf.end())
        tok += it->second + "=";
    if (link != nullptr)
    {
        // The slave's harmonic comes first: 3/2 is a fifth above the master, and "3/2:-1" the same
        // an octave lower.
        tok += std::to_string (link->slaveHarmonic) + "/" + std::to_string (link->masterHarmonic);
        if (link->octaveTranspose != 0)
            tok += ":" + std::to_string (link->octaveTranspose);
    }
    else
    {
        tok += MidiExporter::midiToPitchName (n.midiNote).toStdString();
        if (n.centsOffset != 0.0f)
            tok += centsToken (n.centsOffset);
    }
    // A slave that states nothing takes its master's velocity,
    // channel and length, so it states what differs from those.
    const bool writeVelocity = master == nullptr ? ! oneVelocity && n.velocity != file.velocity
                               : oneVelocity     ? n.velocity == file.velocity && n.velocity != master->velocity
                                                 : n.velocity != master->velocity;
    if (writeVelocity)
        tok += "v" + std::to_string (n.velocity);
    if (master == nullptr ? n.trackId + 1 != file.channel : n.trackId != master->trackId)
        tok += "c" + std::to_string (n.trackId + 1);
    if (n.lengthBeats != (master == nullptr ? file.length : master->lengthBeats))
        tok += "l" + exactFixed (n.lengthBeats, 2);
    appendNoteExpression (tok, n);
    return tok;
}

// Start of the previous line and the step a line without "+" moves on by.
struct LineTiming
{
    float previousStart = 0.0f;
    float step = 0.0f;
    bool firstLine = true;
};

// "@start" on the first line, "+delta" where the step changes. The reader
// adds the step in single precision; where that would not land exactly on
// the start, the line states its start instead.
void addLineTiming (std::string& text, float start, LineTiming& timing)
{
    const auto absolute = [&] {
        addToken (text, "@" + exactFixed (start, 2));
        // The reader clears its step at "@" too. The two must agree, or the next line would leave
        // out a step the reader no longer has.
        timing.step = 0.0f;
    };
    // For starts 0, 0.5, 1 and 2 the first line states 0, the second a step of 0.5, the third
    // nothing because 0.5 + 0.5 is 1, and the fourth a new step of 1.
    if (timing.firstLine)
        absolute();
    else if (timing.previousStart + timing.step != start)
    {
        const auto delta = exactFixed (start - timing.previousStart, 2);
        // Tests with the step as the reader will get it from the text, so that the sum below is
        // the same one readLineTime computes.
        const float step = text::readFloat (delta);
        if (timing.previousStart + step == start)
        {
            addToken (text, "+" + delta);
            timing.step = step;
        }
        else
            absolute();
    }
    timing.firstLine = false;
    timing.previousStart = start;
}

// One line of notes that start together.
std::string noteLineText (const std::vector<const Note*>& line, LineTiming& timing, const LinkIndex& index,
                          const std::unordered_map<int, std::string>& labelOf, const FileDefaults& file)
{
    std::string text;
    addLineTiming (text, line.front()->startBeat, timing);

    bool oneVelocity = true;
    for (const auto* n : line)
        oneVelocity = oneVelocity && n->velocity == line.front()->velocity;
    // One token for the whole line. The reader puts a line's velocity ahead of a master's, so it
    // covers the slaves on the line as well.
    if (oneVelocity && line.front()->velocity != file.velocity)
        addToken (text, "v" + std::to_string (line.front()->velocity));

    const Note* previous = nullptr;
    for (const auto* n : line)
    {
        const auto* link = index.slaveLink (*n);
        // Directly behind its master a slave needs no ">label", even when the master has one for
        // the sake of other slaves.
        if (link != nullptr && (previous == nullptr || previous->id != link->masterNoteId))
            if (const auto it = labelOf.find (link->masterNoteId); it != labelOf.end())
                addToken (text, ">" + it->second);
        const Note* master = link != nullptr ? index.note (link->masterNoteId) : nullptr;
        addToken (text, noteToken (*n, link, master, labelOf, oneVelocity, file));
        previous = n;
    }
    return text;
}
} // namespace

std::string writeJiText (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links,
                         const std::vector<Track>& tracks)
{
    if (notes.empty())
        return {};

    const LinkIndex index (notes, links);
    const FileDefaults file = fileDefaultsOf (notes);
    // The reader tests only for "ji " at the start and does not look at the number.
    std::string out = "ji 2\n";
    appendDefaultsLine (out, file);

    std::unordered_set<int> usedTracks;
    for (const auto& n : notes)
        usedTracks.insert (n.trackId);
    // Track lines go before the note lines, because readJiText stops looking for them at the first
    // line that is not one. Tracks without notes are left out.
    for (const auto& t : tracks)
        if (usedTracks.count (t.id) != 0 && ! trackIsPlain (t))
            writeTrackLine (out, t);

    // The order of the next steps is fixed: orderLines fills the positions that masterLabels
    // compares, and the labels must be complete before the first line is written, as a master may
    // need one for a slave many lines later. The timing is carried from line to line.
    LinePositions position;
    const auto lines = orderLines (notes, index, position);
    const auto labelOf = masterLabels (links, index, position);
    LineTiming timing;
    for (const auto& line : lines)
        out += noteLineText (line, timing, index, labelOf, file) + '\n';
    return out;
}

// ---------------------------------------------------------------- reader

namespace
{
struct NoteModifiers
{
    // Here and below, a negative number or a false flag means the token did not state the field.
    // Velocity, channel and length then come from the line, the file or the master; the rest keep
    // what a new note holds.
    int velocity = -1;
    // Needed beside the number, because "v-1" is a real change of -1 and would otherwise look like
    // the mark for unstated.
    bool velocityRelative = false;
    int channel = -1;
    float length = -1.0f;
    float cents = 0.0f;
    // The pitch name or the ratio with its octave, without the cents. Empty when the token has
    // neither.
    std::string core;
    std::string label;
    int pan = -1;
    int expression = -1;
    float fadeIn = -1.0f;
    float fadeOut = -1.0f;
    float porta = -2.0f;
    int muted = -1;
    int root = -1;
    // Tells an empty lyric, written as two quotes, from no lyric at all.
    bool hasLyrics = false;
    std::string lyrics;
    std::string language;
    bool hasBend = false;
    std::string bend;
    bool hasVibrato = false;
    std::string vibrato;
};

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isNumberChar (char c) noexcept { return isDigit (c) || c == '.'; }
bool isPitchLetter (char c) noexcept { return c >= 'A' && c <= 'G'; }

// Saturating decimal digits from `pos`; advances past them.
int readDigits (std::string_view s, size_t& pos) noexcept
{
    long long v = 0;
    while (pos < s.size() && isDigit (s[pos]))
    {
        // The cap is applied at each digit, so v * 10 stays near ten thousand million, well inside
        // a long long, and the result fits an int. Where there are no digits the result is 0.
        v = std::min<long long> (v * 10 + (s[pos] - '0'), 1000000000LL);
        ++pos;
    }
    return static_cast<int> (v);
}

std::string_view takeWhile (std::string_view s, size_t& pos, bool (*pred) (char) noexcept) noexcept
{
    const auto from = pos;
    while (pos < s.size() && pred (s[pos]))
        ++pos;
    return s.substr (from, pos - from);
}

// Splits at blanks; double-quoted text stays in one token.
std::vector<std::string_view> tokenize (std::string_view line)
{
    // A token has at least one character, because the blanks are skipped first. Callers rely on
    // that when they look at tok[0] without a check. The tokens are views, so the line must
    // outlive them.
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && text::isBlank (line[i]))
            ++i;
        if (i >= line.size())
            break;
        const auto from = i;
        bool quoted = false;
        while (i < line.size() && (quoted || ! text::isBlank (line[i])))
        {
            // A doubled quote turns the flag off and straight on again, so it does not end the
            // token. After an unclosed quote the token runs to the end of the line.
            if (line[i] == '"')
                quoted = ! quoted;
            ++i;
        }
        tokens.push_back (line.substr (from, i - from));
    }
    return tokens;
}

// Empty parts are kept, so that positions keep their meaning: "1,,3" gives three parts. Empty text
// gives one empty part, so the result is never an empty vector.
std::vector<std::string_view> splitAt (std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;)
    {
        const auto at = s.find (sep, from);
        parts.push_back (s.substr (from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// Quoted text from after its opening quote to its closing one (or the end),
// a doubled quote read as one; advances past the closing quote.
std::string readQuoted (std::string_view s, size_t& pos)
{
    std::string out;
    while (pos < s.size())
    {
        const char c = s[pos++];
        if (c != '"')
            out += c;
        else if (pos < s.size() && s[pos] == '"')
            out += s[pos++];
        else
            break;
    }
    return out;
}

// A quoted value without its quotes, a doubled quote inside read as one; an
// unquoted one loses a stray closing quote, as it always did.
std::string unquotedValue (std::string_view s)
{
    size_t pos = 1;
    if (! s.empty() && s.front() == '"')
        return readQuoted (s, pos);
    if (! s.empty() && s.back() == '"')
        s.remove_suffix (1);
    return std::string (s);
}

juce::String utf8 (std::string_view s) { return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())); }

// Every token has to be one of the three letters followed by number characters. One note is enough
// to turn the line down, so "v90 C4" on the second line is read as a note line with a velocity of
// its own.
bool isDefaultsLine (std::string_view line)
{
    bool any = false;
    for (const auto tok : tokenize (line))
    {
        if (tok.size() < 2 || (tok[0] != 'c' && tok[0] != 'l' && tok[0] != 'v'))
            return false;
        for (size_t i = 1; i < tok.size(); ++i)
            if (! isNumberChar (tok[i]) && tok[i] != '+' && tok[i] != '-')
                return false;
        any = true;
    }
    return any;
}

// Separates a note labelled with one of the letters v, l or c, such as "c=E4", from a line value
// that begins with the same letter.
bool isLabelledPitch (std::string_view tok) noexcept
{
    const auto eq = tok.find ('=');
    if (eq == std::string_view::npos)
        return false;
    auto rest = tok.substr (eq + 1);
    if (rest.empty() || ! isPitchLetter (rest[0]))
        return false;
    size_t i = 1;
    if (i < rest.size() && (rest[i] == '#' || rest[i] == 'b'))
        ++i;
    return i < rest.size() && isDigit (rest[i]);
}

// A line velocity, length or channel token.
bool isLineValue (std::string_view tok) noexcept
{
    if (tok.size() < 2 || (tok[0] != 'v' && tok[0] != 'l' && tok[0] != 'c') || isLabelledPitch (tok))
        return false;
    size_t i = 1;
    if (tok[0] == 'v' && (tok[i] == '+' || tok[i] == '-'))
        ++i;
    if (i >= tok.size())
        return false;
    for (; i < tok.size(); ++i)
        if (! isNumberChar (tok[i]))
            return false;
    return true;
}

NoteModifiers parseNoteToken (std::string_view tok)
{
    NoteModifiers m;
    if (const auto eq = tok.find ('='); eq != std::string_view::npos && eq > 0)
    {
        const auto label = tok.substr (0, eq);
        // Only lower-case letters before the "=" make a label. In C4"a=b" the part before it holds
        // a capital, a digit and a quote, so the token stays whole and the "=" remains part of the
        // lyric.
        if (std::all_of (label.begin(), label.end(), [] (char c) { return c >= 'a' && c <= 'z'; }))
        {
            m.label = std::string (label);
            tok.remove_prefix (eq + 1);
        }
    }

    // The core is marked off first and what is left is read as modifiers. "C#4t+14v90" has the
    // core "C#4t+14" and the modifier v90; "3/2:-1c2" has the core "3/2:-1" and channel 2.
    size_t pos = 0;
    if (! tok.empty() && isPitchLetter (tok[0]))
    {
        ++pos;
        if (pos < tok.size() && (tok[pos] == '#' || tok[pos] == 'b'))
            ++pos;
        if (pos < tok.size() && tok[pos] == '-')
            ++pos;
        takeWhile (tok, pos, isDigit);
        if (pos < tok.size() && tok[pos] == 't')
        {
            ++pos;
            if (pos < tok.size() && (tok[pos] == '+' || tok[pos] == '-'))
                ++pos;
            takeWhile (tok, pos, isNumberChar);
        }
    }
    else
    {
        takeWhile (tok, pos, isDigit);
        if (pos < tok.size() && tok[pos] == '/')
        {
            ++pos;
            takeWhile (tok, pos, isDigit);
        }
        if (pos < tok.size() && tok[pos] == ':')
        {
            ++pos;
            if (pos < tok.size() && tok[pos] == '-')
                ++pos;
            takeWhile (tok, pos, isDigit);
        }
    }
    m.core = std::string (tok.substr (0, pos));

    // If the closing character is missing, the text runs to the end of the token.
    auto readUntil = [&] (char end, bool consume) {
        const auto from = pos;
        while (pos < tok.size() && tok[pos] != end)
            ++pos;
        auto s = std::string (tok.substr (from, pos - from));
        if (consume && pos < tok.size())
            ++pos;
        return s;
    };
    // Each pass takes at least one character, so the loop ends on any input. Unknown characters
    // are skipped, and of two equal modifiers the later one counts: "v80v90" gives 90.
    while (pos < tok.size())
    {
        const char c = tok[pos++];
        switch (c)
        {
            case 'v':
            {
                bool negative = false;
                if (pos < tok.size() && (tok[pos] == '+' || tok[pos] == '-'))
                {
                    m.velocityRelative = true;
                    negative = tok[pos++] == '-';
                }
                const int v = readDigits (tok, pos);
                m.velocity = negative ? -v : v;
                break;
            }
            case 'c': m.channel = readDigits (tok, pos); break;
            case 'p': m.pan = readDigits (tok, pos); break;
            case 'e': m.expression = readDigits (tok, pos); break;
            case 'm': m.muted = readDigits (tok, pos); break;
            case 'r': m.root = readDigits (tok, pos); break;
            // Only digits and dots are taken, so no minus sign gets through and a negative length
            // keeps meaning that none was stated. The same goes for the fades and the glide below.
            case 'l': m.length = text::readFloat (takeWhile (tok, pos, isNumberChar)); break;
            case 'i': m.fadeIn = text::readFloat (takeWhile (tok, pos, isNumberChar)); break;
            case 'o': m.fadeOut = text::readFloat (takeWhile (tok, pos, isNumberChar)); break;
            case 'g': m.porta = text::readFloat (takeWhile (tok, pos, isNumberChar)); break;
            case '"':
                m.hasLyrics = true;
                // The position is already past the opening quote, which is where readQuoted has to
                // start.
                m.lyrics = readQuoted (tok, pos);
                break;
            case '[': m.language = readUntil (']', true); break;
            case '{':
                m.hasBend = true;
                m.bend = readUntil ('}', true);
                break;
            case '~':
            {
                m.hasVibrato = true;
                const auto from = pos;
                while (pos < tok.size() && tok[pos] != '"' && tok[pos] != '[' && tok[pos] != '{' && tok[pos] != '~')
                    ++pos;
                m.vibrato = std::string (tok.substr (from, pos - from));
                break;
            }
            default: break;
        }
    }

    // Only the pitch branch above lets a "t" into the core, so a ratio never gets cents here.
    // Cutting the core at the "t" leaves a bare name such as "C#4" for pitchNameToMidi.
    if (const auto t = m.core.find ('t'); t != std::string::npos)
    {
        // Past the whole MIDI range cents mean no pitch, and a file could
        // otherwise hand the writer more whole cents than it can print.
        m.cents = std::clamp (text::readFloat (std::string_view (m.core).substr (t + 1)), -maxFreeNoteCents,
                              maxFreeNoteCents);
        m.core.resize (t);
    }
    return m;
}

void applyTrackLine (std::string_view line, std::vector<Track>& tracks)
{
    const auto tokens = tokenize (line);
    int channel = 1;
    bool haveName = false, haveColour = false;
    juce::String name;
    juce::uint32 argb = 0;
    // The transparent comparison lets the lookups below search with a plain C string without
    // building a std::string first.
    std::map<std::string, std::string, std::less<>> keys;
    for (size_t i = 1; i < tokens.size(); ++i)
    {
        const auto tok = tokens[i];
        if (tok.size() > 1 && tok[0] == 'c' && std::all_of (tok.begin() + 1, tok.end(), isDigit))
        {
            size_t p = 1;
            channel = readDigits (tok, p);
        }
        else if (tok[0] == '#' && tok.size() > 6)
        {
            auto hex = tok;
            while (! hex.empty() && hex[0] == '#')
                hex.remove_prefix (1);
            auto h = utf8 (hex);
            // Six digits carry no alpha, and read as they stand they would give a fully
            // transparent colour. Eight digits are taken with the alpha they state.
            if (h.length() == 6)
                h = "ff" + h;
            argb = static_cast<juce::uint32> (h.getHexValue32());
            haveColour = true;
        }
        else if (const auto eq = tok.find ('='); eq != std::string_view::npos && tok[0] != '"')
            keys[std::string (tok.substr (0, eq))] = unquotedValue (tok.substr (eq + 1));
        else if (! haveName)
        {
            // The first token that is neither channel, colour nor key is the name; further ones
            // are ignored. A quoted token gets here even with an "=" in it, so such a name is not
            // split into a key.
            name = utf8 (unquotedValue (tok));
            haveName = true;
        }
    }
    // The channel picks an existing track by position, and no track is ever added. A line with
    // channel 0 or one past the last track has no effect.
    if (channel - 1 < 0 || channel - 1 >= static_cast<int> (tracks.size()))
        return;

    auto& t = tracks[static_cast<size_t> (channel - 1)];
    auto has = [&] (const char* k) { return keys.find (k) != keys.end(); };
    // Dereferences the result of find, so it may be called only for a key that has() has
    // confirmed.
    auto value = [&] (const char* k) -> std::string_view { return keys.find (k)->second; };
    if (haveName)
        t.name = name;
    t.midiChannel = channel;
    // Unlike the keys below, which leave the track's setting alone when missing, a missing colour
    // resets the track to grey.
    t.color = haveColour ? juce::Colour (argb) : juce::Colours::grey;
    if (has ("preset") && text::readInt (value ("preset")) > 0)
        t.soundfontPreset = text::readInt (value ("preset"));
    if (has ("volume") && text::readFloat (value ("volume")) >= 0.0f)
        t.volume = text::readFloat (value ("volume"));
    if (has ("soundfont") && ! value ("soundfont").empty())
        t.soundfontName = utf8 (value ("soundfont"));
    // Without a usable bank, channel 10 gets bank 128, and other channels keep the bank the track
    // came with.
    if (has ("bank") && text::readInt (value ("bank")) != -1)
        t.soundfontBank = text::readInt (value ("bank"));
    else if (channel == 10)
        t.soundfontBank = 128;
    if (has ("synth"))
    {
        const auto s = value ("synth");
        int type = 0;
        // The position plus 1 is the synth type and has to match synthKeyword: "utau" at position
        // 2 gives 3. An unknown word leaves type 0.
        const char* names[] = { "dx7", "diffsinger", "utau", "va", "vst3", "nodegraph" };
        for (int i = 0; i < 6; ++i)
            if (s == names[i])
                type = i + 1;
        t.synthType = static_cast<SynthType> (type);
    }
    if (has ("dx7") && text::readInt (value ("dx7")) >= 0)
        t.dx7PatchIndex = text::readInt (value ("dx7"));
    // Has to come after the synth key, since the type decides which field the voice goes to. On a
    // line without that key, the type the track already had decides.
    if (has ("voice"))
    {
        if (t.synthType == SynthType::Utau)
            t.utauVoicebankName = utf8 (value ("voice"));
        else
            t.diffSingerVoice = utf8 (value ("voice"));
    }
    if (has ("pan"))
        t.pan = text::readFloat (value ("pan"));
    if (has ("reverb"))
    {
        const auto parts = splitAt (value ("reverb"), ',');
        if (parts.size() > 0)
            t.reverbSize = text::readFloat (parts[0]);
        if (parts.size() > 1)
            t.reverbMix = text::readFloat (parts[1]);
    }
    if (has ("adsr"))
    {
        const auto parts = splitAt (value ("adsr"), ',');
        float* fields[] = { &t.adsrAttack, &t.adsrDecay, &t.adsrSustain, &t.adsrRelease };
        for (size_t i = 0; i < 4 && i < parts.size(); ++i)
            *fields[i] = text::readFloat (parts[i]);
    }
    // Without the key, a line that names a sound turns the external instrument off, while one that
    // changes only the volume, say, leaves the setting as it was.
    if (has ("external"))
        t.useExternalInstrument = text::readInt (value ("external")) != 0;
    else if (has ("preset") || has ("soundfont") || has ("synth") || has ("bank") || has ("dx7") || has ("voice"))
        t.useExternalInstrument = false;
}

void applyVibrato (std::string_view text, Note::VibratoParams& v)
{
    float* fields[] = { &v.length, &v.period, &v.depth, &v.fadeIn, &v.fadeOut, &v.shift, &v.drift };
    const auto parts = splitAt (text, ',');
    // A short list leaves the later fields untouched, which is what lets appendVibrato drop
    // defaults at the end. Values past the seventh are ignored.
    for (size_t i = 0; i < parts.size() && i < 7; ++i)
        *fields[i] = text::readFloat (parts[i]);
}

void applyBend (std::string_view text, CompactVector<PitchBendPoint>& points)
{
    for (const auto pointText : splitAt (text, ';'))
    {
        const auto values = splitAt (pointText, ',');
        // A point needs a position and a pitch. This also covers "{}", whose empty text splits
        // into one part with a single empty value and so adds no point.
        if (values.size() < 2)
            continue;
        PitchBendPoint p;
        p.pos = text::readFloat (values[0]);
        p.semi = text::readFloat (values[1]);
        p.tension = values.size() > 2 ? text::readFloat (values[2]) : 0.0f;
        p.sCurve = values.size() > 3 ? text::readFloat (values[3]) : 0.0f;
        points.push_back (p);
    }
}

// A "#" that begins a token starts a comment. One inside a token is a sharp
// ("C#4") and one inside double quotes belongs to a lyric.
std::string_view cutComment (std::string_view line) noexcept
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '"')
            quoted = ! quoted;
        else if (line[i] == '#' && ! quoted && (i == 0 || text::isBlank (line[i - 1])))
            return line.substr (0, i);
    }
    return line;
}

// What a note ended up with, kept for the slaves that inherit from it. The channel is stored
// before it is limited to a track, so a note on channel 20 goes to track 15 and its slave,
// inheriting 20, lands there too.
struct Received
{
    int velocity, channel;
    float length;
};

// The lines that carry something: no blank or comment lines, comments cut
// from note lines. Invalid UTF-8 is repaired into `repaired` first, which the
// lines then point into.
std::vector<std::string_view> significantLines (std::string_view input, std::string& repaired)
{
    // Names and lyrics become juce::Strings, which must be valid UTF-8.
    if (! text::isValidUtf8 (input))
    {
        repaired = text::sanitiseUtf8 (input);
        input = repaired;
    }
    std::vector<std::string_view> lines;
    for (auto raw : splitAt (input, '\n'))
    {
        auto line = text::trim (raw);
        if (line.empty() || line[0] == '#')
            continue;
        // Track lines are not cut, because a colour such as "#FF8000" begins a token there and
        // would be taken for a comment.
        if (! text::startsWith (line, "track "))
            line = text::trim (cutComment (line));
        if (! line.empty())
            lines.push_back (line);
    }
    return lines;
}

FileDefaults readDefaultsLine (std::string_view line)
{
    // To be called only for a line isDefaultsLine accepts. That check leaves "c" as the one case
    // for the last branch.
    FileDefaults file;
    for (const auto tok : tokenize (line))
    {
        if (tok[0] == 'l')
            file.length = text::readFloat (tok.substr (1));
        else if (tok[0] == 'v')
            file.velocity = text::readInt (tok.substr (1));
        else
            file.channel = text::readInt (tok.substr (1));
    }
    return file;
}

// Velocity, channel and length a note line states for its notes; -1 where it states none.
struct LineValues
{
    // The file's defaults are not filled in here. A linked note has to tell a value its line
    // states, which goes ahead of the master's, from one that is not stated.
    int velocity = -1;
    int channel = -1;
    float length = -1.0f;
};

// Notes and links read so far, and what a line carries over to the next.
struct JiReadState
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    int nextNoteId = 0;
    int nextLinkId = 0;
    // Labels of the notes read so far, with the note id. A label given again moves to the later
    // note.
    std::unordered_map<std::string, int> labels;
    // Holds positions rather than pointers, as the notes vector moves its elements when it grows.
    std::unordered_map<int, size_t> indexOfId;
    std::unordered_map<int, Received> received;
    float time = 0.0f, step = 0.0f;
    bool firstNoteLine = true;
    int firstOfPreviousLine = -1; // note id
};

// "@beat" puts the line at a time, "+beats" sets the step; a line without
// either is one step after the previous one. Returns the next token's index.
size_t readLineTime (const std::vector<std::string_view>& tokens, JiReadState& s)
{
    size_t t = 0;
    if (t < tokens.size() && tokens[t][0] == '@')
    {
        s.time = text::readFloat (tokens[t++].substr (1));
        s.step = 0.0f;
    }
    else if (t < tokens.size() && tokens[t][0] == '+')
    {
        s.step = text::readFloat (tokens[t++].substr (1));
        // On the first note line a "+" sets the step without moving: after "+0.5" that line stays
        // at 0 and the next one falls on 0.5. The sum has to stay in float, since addLineTiming
        // tested exactly this addition before it left out a start.
        if (! s.firstNoteLine)
            s.time += s.step;
    }
    else if (! s.firstNoteLine)
        s.time += s.step;
    s.firstNoteLine = false;
    return t;
}

LineValues readLineValues (const std::vector<std::string_view>& tokens, size_t& t)
{
    LineValues line;
    // Stops at the first token that is no line value and leaves t there for the notes. Line values
    // therefore count only between the time and the first note.
    for (; t < tokens.size() && isLineValue (tokens[t]); ++t)
    {
        const auto v = tokens[t].substr (1);
        if (tokens[t][0] == 'v')
            line.velocity = text::readInt (v);
        else if (tokens[t][0] == 'l')
            line.length = text::readFloat (v);
        else
            line.channel = text::readInt (v);
    }
    return line;
}

int velocityFrom (const NoteModifiers& m, int base)
{
    // A signed velocity is added to the base: "v+10" on 80 gives 90, and "v-100" ends at 0. A
    // plain one is held to at least 1, so "v0" gives 1.
    if (m.velocityRelative)
        return juce::jlimit (0, 127, base + m.velocity);
    return juce::jlimit (1, 127, m.velocity >= 0 ? m.velocity : base);
}

// A note by pitch name. False for a name that is no pitch.
bool readPitchNote (const NoteModifiers& m, const Received& lineDefaults, Note& n, Received& got)
{
    n.midiNote = MidiExporter::pitchNameToMidi (utf8 (m.core));
    if (n.midiNote < 0)
        return false;
    n.centsOffset = m.cents;
    // The line defaults already include the file's, so a free note looks at its token, its line
    // and then the file, and takes nothing from the notes before it.
    got.velocity = velocityFrom (m, lineDefaults.velocity);
    got.channel = m.channel >= 0 ? m.channel : lineDefaults.channel;
    got.length = m.length >= 0.0f ? m.length : lineDefaults.length;
    return true;
}

// A note by "slave/master[:octave]" ratio to `master`, whose velocity, channel
// and length it takes unless it or its line states them; adds the link.
void readLinkedNote (const NoteModifiers& m, int master, const Note& mn, const LineValues& line, JiReadState& s,
                     Note& n, Received& got)
{
    std::string_view core = m.core;
    int octave = 0;
    if (const auto colon = core.rfind (':'); colon != std::string_view::npos)
    {
        octave = text::readInt (core.substr (colon + 1));
        core = core.substr (0, colon);
    }
    // Text that does not split into two parts stands for 1/1. Raising both numbers to at least 1
    // also keeps the division below from dividing by zero.
    int slaveH = 1, masterH = 1;
    if (const auto parts = splitAt (core, '/'); parts.size() == 2)
    {
        slaveH = std::max (1, text::readInt (parts[0]));
        masterH = std::max (1, text::readInt (parts[1]));
    }
    // From a master at 69 without cents, 440 Hz, a ratio of 3/2 gives 660 Hz. 12 * log2(1.5) + 69
    // is about 76.02, so the note becomes 76. The note holds only the nearest key; the exact
    // interval is kept in the link.
    const double f = 440.0 * std::pow (2.0, (mn.midiNote - 69) / 12.0) * std::pow (2.0, mn.centsOffset / 1200.0)
                     * (static_cast<double> (slaveH) / masterH) * std::pow (2.0, octave);
    const double x = 12.0 * std::log2 (f / 440.0) + 69.0;
    // A huge octave makes the frequency overflow to infinity or shrink to zero, and the logarithm
    // is then not finite. Converting such a value to int would be undefined, so the note becomes
    // 0.
    n.midiNote = std::isfinite (x) ? static_cast<int> (juce::jlimit (0.0, 127.0, std::round (x))) : 0;
    n.centsOffset = 0.0f;
    // The entry exists, because readNoteLine stores it for each note it keeps and has checked that
    // the master is one of them.
    const auto& inherited = s.received[master];
    // Token first, then line, then master; the file's defaults play no part for a linked note.
    // noteToken decides what to write by this order, so the two must change together.
    got.velocity = velocityFrom (m, line.velocity >= 0 ? line.velocity : inherited.velocity);
    got.length = m.length >= 0.0f ? m.length : line.length >= 0.0f ? line.length : inherited.length;
    got.channel = m.channel >= 0 ? m.channel : line.channel >= 0 ? line.channel : inherited.channel;

    HarmonicLink link;
    link.id = s.nextLinkId++;
    link.slaveNoteId = n.id;
    link.masterNoteId = master;
    link.slaveHarmonic = slaveH;
    link.masterHarmonic = masterH;
    link.octaveTranspose = octave;
    s.links.push_back (link);
}

// Pan, expression, fades, glide, flags, lyrics, vibrato and bend the token states.
void applyNoteExpression (const NoteModifiers& m, Note& n)
{
    // Only an upper limit is needed, as readDigits never returns a negative number.
    if (m.pan >= 0)
        n.pan = std::min (m.pan, 127);
    if (m.expression >= 0)
        n.expression = std::min (m.expression, 127);
    if (m.fadeIn >= 0.0f)
        n.fadeInBeats = m.fadeIn;
    if (m.fadeOut >= 0.0f)
        n.fadeOutBeats = m.fadeOut;
    if (m.porta > -2.0f)
        n.editDetails().portaLengthMs = m.porta;
    if (m.muted >= 0)
        n.muted = m.muted != 0;
    if (m.root >= 0)
        n.isRoot = m.root != 0;
    if (m.hasLyrics)
        n.editDetails().lyrics = utf8 (m.lyrics);
    if (! m.language.empty())
        n.editDetails().language = utf8 (m.language);
    if (m.hasVibrato)
        applyVibrato (m.vibrato, n.editDetails().vibrato);
    if (m.hasBend)
        applyBend (m.bend, n.pitchBendPoints);
}

// One line of notes that start together. A ratio names its master by ">label",
// else the note before it on the line, else the first note of the line before.
void readNoteLine (const std::vector<std::string_view>& tokens, const FileDefaults& file, JiReadState& s)
{
    // The parts of a line are read in a fixed order, time, then line values, then notes, with t
    // moving on through each.
    size_t t = readLineTime (tokens, s);
    const LineValues line = readLineValues (tokens, t);
    const Received lineDefaults { line.velocity >= 0 ? line.velocity : file.velocity,
                                  line.channel >= 0 ? line.channel : file.channel,
                                  line.length >= 0.0f ? line.length : file.length };

    int previous = -1, firstOnLine = -1, pendingMaster = -1;
    for (; t < tokens.size(); ++t)
    {
        const auto tok = tokens[t];
        if (tok[0] == '>')
        {
            // An unknown label is passed over, and the ratio falls back to its usual master. A
            // label found here holds for the next note token only, as each way through the loop
            // below clears it.
            if (const auto it = s.labels.find (std::string (tok.substr (1))); it != s.labels.end())
                pendingMaster = it->second;
            continue;
        }
        const auto m = parseNoteToken (tok);
        Note n;
        // The id is only borrowed at this point. The counter moves on once the note is kept, so a
        // token that is dropped uses up no id.
        n.id = s.nextNoteId;
        n.startBeat = s.time;
        Received got {};
        if (! m.core.empty() && isPitchLetter (m.core[0]))
        {
            if (! readPitchNote (m, lineDefaults, n, got))
            {
                pendingMaster = -1;
                continue;
            }
        }
        else
        {
            const int master = pendingMaster >= 0 ? pendingMaster : previous >= 0 ? previous : s.firstOfPreviousLine;
            const auto mi = s.indexOfId.find (master);
            // A ratio with no note before it, as at the start of a file, has no master and is
            // dropped.
            if (master < 0 || mi == s.indexOfId.end())
            {
                pendingMaster = -1;
                continue;
            }
            // The master is passed by reference into the notes vector. That holds because
            // readLinkedNote adds to the links but not to the notes, which grow only further down.
            readLinkedNote (m, master, s.notes[mi->second], line, s, n, got);
        }
        ++s.nextNoteId;
        n.velocity = got.velocity;
        n.lengthBeats = got.length;
        n.trackId = juce::jlimit (0, 15, got.channel - 1);
        s.received[n.id] = got;
        applyNoteExpression (m, n);
        if (! m.label.empty())
            s.labels[m.label] = n.id;

        // Taken before the push_back below, while the size is still the index this note will get.
        // The id is also read before n is moved from.
        s.indexOfId[n.id] = s.notes.size();
        previous = n.id;
        if (firstOnLine < 0)
            firstOnLine = n.id;
        s.notes.push_back (std::move (n));
        pendingMaster = -1;
    }
    // A line on which no note was kept leaves the reference alone, so a ratio on the next line
    // still finds the first note of the last line that had one.
    if (firstOnLine >= 0)
        s.firstOfPreviousLine = firstOnLine;
}
} // namespace

bool readJiText (std::string_view input, std::vector<Note>& notesOut, std::vector<HarmonicLink>& linksOut,
                 std::vector<Track>& tracksOut, int& nextNoteIdOut, int& nextLinkIdOut)
{
    std::string repaired;
    const auto lines = significantLines (input, repaired);
    if (lines.empty() || ! text::startsWith (lines[0], "ji "))
        return false;

    // Everything is read into copies, and the arguments are assigned only after a note has been
    // found. A read that fails thus leaves the caller's data and id counters as they were.
    // Settings the file does not mention come from the caller's tracks.
    std::vector<Track> tracks = tracksOut;
    FileDefaults file;
    size_t at = 1;
    // Only the line right after the header can hold the defaults; further down, the same text is
    // read as a note line.
    if (lines.size() > 1 && isDefaultsLine (lines[1]))
    {
        file = readDefaultsLine (lines[1]);
        at = 2;
    }
    for (; at < lines.size() && text::startsWith (lines[at], "track "); ++at)
        applyTrackLine (lines[at], tracks);

    JiReadState s;
    // The counters go in as well as out: new ids start at the caller's next free ones and the
    // advanced values are handed back.
    s.nextNoteId = nextNoteIdOut;
    s.nextLinkId = nextLinkIdOut;
    for (; at < lines.size(); ++at)
        readNoteLine (tokenize (lines[at]), file, s);

    if (s.notes.empty())
        return false;
    // The caller's notes and links are replaced, not added to.
    notesOut = std::move (s.notes);
    linksOut = std::move (s.links);
    tracksOut = std::move (tracks);
    nextNoteIdOut = s.nextNoteId;
    nextLinkIdOut = s.nextLinkId;
    return true;
}
} // namespace Sonvale::formats

bool MidiExporter::exportToJiFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                   const std::vector<Sonvale::HarmonicLink>& links,
                                   const std::vector<Sonvale::Track>& tracks, juce::String* error)
{
    if (notes.empty())
    {
        if (error != nullptr)
            *error = "There are no notes to export.";
        return false;
    }
    const auto text = Sonvale::formats::writeJiText (notes, links, tracks);
    return zibro::safeio::writeFileAtomically (file, text.data(), text.size(), error);
}

bool MidiExporter::importFromJiFile (const juce::File& file, std::vector<Sonvale::Note>& notes,
                                     std::vector<Sonvale::HarmonicLink>& links, std::vector<Sonvale::Track>& tracks,
                                     int& nextNoteId, int& nextLinkId)
{
    juce::MemoryBlock bytes;
    juce::String error;
    // The size limit is applied while reading, before any parsing. An empty file counts as a
    // failure, and the caller learns only that the import failed, not the reason.
    if (! zibro::safeio::readUntrustedFile (file, Sonvale::formats::maxNoteFileBytes, bytes, error) || bytes.getSize() == 0)
        return false;
    // The view points into the block above, which lives until the call returns. What the notes
    // keep is copied into strings of their own.
    return Sonvale::formats::readJiText (
        std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()), notes, links, tracks,
        nextNoteId, nextLinkId);
}
