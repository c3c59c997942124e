// The just-intonation note file: the worked examples as goldens, the reader's
// rules, and a seeded write/read round trip of frequencies and links.

#include "FormatTestSupport.h"
#include "formats/NoteExchange.h"

#include <cmath>
#include <functional>
#include <random>
#include <tuple>
#include <unordered_map>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;
using Sonvale::Track;

// With the defaults a note needs no settings in the text: FileOperations expects note (1, 62, 0)
// to come out as "@0.00 D4".
Note note (int id, int midi, float start, float length = 1.0f, int velocity = 80, int track = 0)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = velocity;
    n.trackId = track;
    return n;
}

// s over m is the ratio from master to slave, shifted by whole octaves. link (1, 2, 1, 3, 2) puts
// note 2 at 3/2 of note 1's frequency; an octave of 1 would make that 3/1.
HarmonicLink link (int id, int slave, int master, int s, int m, int octave = 0)
{
    HarmonicLink l;
    l.id = id;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = s;
    l.masterHarmonic = m;
    l.octaveTranspose = octave;
    return l;
}

// A track that writes no track line.
Track plainTrack (int id)
{
    Track t (id);
    // A new Track differs from a plain one in both settings, so both are reset; otherwise the
    // exact texts expected below would gain track lines.
    t.useExternalInstrument = false;
    t.volume = 1.0f;
    return t;
}

// Ids equal positions, so a trackId can index the list. The text counts channels from one: c3 is
// tracks[2], and sixteen tracks cover c1 to c16.
std::vector<Track> plainTracks (int n = 16)
{
    std::vector<Track> tracks;
    for (int i = 0; i < n; ++i)
        tracks.push_back (plainTrack (i));
    return tracks;
}

// The state a reader call works on: no notes, plain tracks, both id counters at 1. Some tests fill
// one by hand and pass it to writeJi, where ok plays no part.
struct Read
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks = plainTracks();
    int nextNoteId = 1, nextLinkId = 1;
    bool ok = false;
};

Read readJi (const std::string& text)
{
    Read r;
    r.ok = Sonvale::formats::readJiText (text, r.notes, r.links, r.tracks, r.nextNoteId, r.nextLinkId);
    return r;
}

// Sounding frequency: free notes by name and cents, slaves through their link.
std::unordered_map<int, double> frequencies (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links)
{
    // The maps point into the caller's vectors, which do not change during the call. If an id
    // occurs twice, the later note wins, and so does the later link of a slave.
    std::unordered_map<int, const Note*> byId;
    for (const auto& n : notes)
        byId[n.id] = &n;
    std::unordered_map<int, const HarmonicLink*> linkOf;
    for (const auto& l : links)
        linkOf[l.slaveNoteId] = &l;
    std::unordered_map<int, double> hz;
    // A std::function because the lambda calls itself. depth counts the links followed: links that
    // form a circle would recurse without end, so at 100 the note counts as free and the chain
    // unwinds from there.
    std::function<double (int, int)> f = [&] (int id, int depth) -> double {
        if (auto it = hz.find (id); it != hz.end())
            return it->second;
        const auto* n = byId.at (id);
        double v;
        // With a master at 440 Hz a 3/2 link gives 660 Hz, and an octaveTranspose of -1 brings
        // that to 330 Hz; the slave's own key and cents are ignored. A free C4 gives 440 *
        // 2^(-9/12), about 261.63 Hz.
        if (auto l = linkOf.find (id); l != linkOf.end() && depth < 100)
            v = f (l->second->masterNoteId, depth + 1) * l->second->slaveHarmonic / l->second->masterHarmonic
                * std::pow (2.0, l->second->octaveTranspose);
        else
            v = 440.0 * std::pow (2.0, (n->midiNote - 69) / 12.0 + n->centsOffset / 1200.0);
        return hz[id] = v;
    };
    // The order of the notes does not matter: a slave pulls in its master by recursion, and the
    // master's own turn then finds the value stored in hz.
    for (const auto& n : notes)
        f (n.id, 0);
    return hz;
}

// (start, frequency) of every note, sorted: notes come back grouped by start.
std::vector<std::pair<float, double>> soundingByStart (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links)
{
    // Reading hands out new ids, so two lists cannot be matched by id. Notes equal in start and
    // frequency are interchangeable here.
    const auto hz = frequencies (notes, links);
    std::vector<std::pair<float, double>> out;
    for (const auto& n : notes)
        out.emplace_back (n.startBeat, hz.at (n.id));
    std::sort (out.begin(), out.end());
    return out;
}
} // namespace

TEST (JiNoteFile, WorkedExamplesGolden)
{
    {
        // A new track keeps its external flag and -6 dB volume.
        const std::vector<Track> tracks { Track (0) };
        formats_test::expectGolden (Sonvale::formats::writeJiText ({ note (1, 60, 0) }, {}, tracks), "ji_single.ji");
    }
    // The gaps are 1, 1 and 2 beats, so one step repeats and one changes. A line without a time
    // repeats the step before it, as ReadsTheWorkedExamples shows with the same four notes.
    formats_test::expectGolden (
        Sonvale::formats::writeJiText ({ note (1, 60, 0), note (2, 60, 1), note (3, 60, 2), note (4, 60, 4) }, {},
                                       plainTracks()),
        "ji_times.ji");
    // The keys are those nearest to the linked pitches: 3/2 lies 702 cents above C4, next to G4
    // (67), and 5/4 lies 386 cents above it, next to E4 (64).
    formats_test::expectGolden (
        Sonvale::formats::writeJiText ({ note (1, 60, 0), note (2, 67, 0), note (3, 64, 0) },
                                       { link (1, 2, 1, 3, 2), link (2, 3, 1, 5, 4) }, plainTracks()),
        "ji_two_slaves.ji");
    {
        // A slave on a later line, modifiers, vibrato, bend, lyrics, and a
        // track line with settings.
        auto tracks = plainTracks();
        tracks[1].name = "Lead";
        tracks[1].soundfontPreset = 5;
        tracks[1].pan = -0.5f;
        auto a = note (1, 57, 0.5f, 2.0f, 100, 1);
        a.centsOffset = -13.7f;
        a.editDetails().vibrato.length = 0.5f;
        a.editDetails().vibrato.depth = 30.0f;
        // Outside quotes a # starts a comment, so these lyrics depend on being quoted.
        a.editDetails().lyrics = "la # la";
        auto b = note (2, 64, 3.0f, 0.5f, 90, 1);
        // The first point leaves its tension unset and the second gives 0.3; ReaderRules reads the
        // same pair in its two-number and three-number forms.
        b.pitchBendPoints = { { 0.0f, 0.0f }, { 0.5f, 2.0f, 0.3f } };
        b.pan = 20;
        b.muted = true;
        auto c = note (3, 72, 3.0f);
        c.editDetails().portaLengthMs = 40.0f;
        formats_test::expectGolden (
            Sonvale::formats::writeJiText ({ a, b, c }, { link (1, 2, 1, 9, 8, 1) }, tracks), "ji_later_slave.ji");
    }
}

TEST (JiNoteFile, ReadsTheWorkedExamples)
{
    // The bare 3/2 takes C4 as its master without naming it, while 5/4 and 2/1 reach it through
    // >a, the last from a line one beat later. All three links must therefore end at notes[0].
    const auto r = readJi ("ji 2\n@0.00 a=C4 3/2 >a 5/4\n+1.00 >a 2/1\n");
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.notes.size(), 4u);
    ASSERT_EQ (r.links.size(), 3u);
    EXPECT_EQ (r.notes[1].midiNote, 67);
    EXPECT_EQ (r.notes[2].midiNote, 64);
    for (const auto& l : r.links)
        EXPECT_EQ (l.masterNoteId, r.notes[0].id);
    EXPECT_FLOAT_EQ (r.notes[3].startBeat, 1.0f);
    EXPECT_EQ (r.nextNoteId, 5);
    EXPECT_EQ (r.nextLinkId, 4);

    const auto times = readJi ("ji 2\n@0.00 C4\n+1.00 C4\nC4\n+2.00 C4\n");
    ASSERT_EQ (times.notes.size(), 4u);
    EXPECT_FLOAT_EQ (times.notes[2].startBeat, 2.0f);
    EXPECT_FLOAT_EQ (times.notes[3].startBeat, 4.0f);
}

TEST (JiNoteFile, ReaderRules)
{
    struct Case
    {
        // The texts end without a line break, so the reader must also accept a last line that
        // nothing closes.
        const char* text;
        int index;
        // Accidentals may cross an octave: B#3 is 59 + 1 = 60 and Cb4 is 60 - 1 = 59. In the case
        // with E4 the bare 3/2 must give 67, counted from C4; from E4 it would be 71.
        int midi;
        // 80 unless the text says otherwise. A sign makes the number relative to the value in
        // force: after v100, v+10 gives 110, and v-120 gives -20, which is held at 0. Without a
        // sign the range is 1 to 127, so v0 becomes 1.
        int velocity;
        // Counts from zero where the text counts from one. c20 lies past the sixteen tracks and
        // becomes the last, 15; c0 becomes the first. A line with settings alone, such as v90 c3,
        // applies to the notes after it.
        int trackId;
    };
    const Case cases[] = {
        { "ji 2\n@0 C-1", 0, 0, 80, 0 },
        { "ji 2\n@0 B#3", 0, 60, 80, 0 },
        { "ji 2\n@0 Cb4", 0, 59, 80, 0 },
        { "ji 2\n@0 v100 C4v+10", 0, 60, 110, 0 },
        { "ji 2\n@0 v100 C4v-120", 0, 60, 0, 0 },
        { "ji 2\n@0 v100 C4v200", 0, 60, 127, 0 }, // absolute velocities clamp
        { "ji 2\n@0 v100 C4v0", 0, 60, 1, 0 },
        { "ji 2\n@0 C4c20", 0, 60, 80, 15 },
        { "ji 2\n@0 C4c0", 0, 60, 80, 0 },
        { "ji 2\nv90 c3\n@0 C4", 0, 60, 90, 2 },
        { "ji 2\n@0 C4 x", 1, 60, 80, 0 },            // not a pitch: linked 1/1
        { "ji 2\n@0 C4 E4\n+1 3/2", 2, 67, 80, 0 },   // first note of the line before
        { "ji 2\n@0 v50 c2 C4\n3/2", 1, 67, 50, 1 },  // inherits what its master got
    };
    for (const auto& c : cases)
    {
        const auto r = readJi (c.text);
        ASSERT_TRUE (r.ok) << c.text;
        ASSERT_GT (r.notes.size(), static_cast<size_t> (c.index)) << c.text;
        const auto& n = r.notes[static_cast<size_t> (c.index)];
        EXPECT_EQ (n.midiNote, c.midi) << c.text;
        EXPECT_EQ (n.velocity, c.velocity) << c.text;
        EXPECT_EQ (n.trackId, c.trackId) << c.text;
    }

    // The first # is inside quotes and stays in the lyrics; the second starts a comment, so D4 is
    // no note. After the ~ the first number is the length and the third the depth. The fade-in of
    // 25 is not in the text and must come from the defaults.
    auto r = readJi ("ji 2\n@0 C4~0.50,175.00,30.00{0.0000,0.000;0.5000,2.000,0.300}\"a # b\"[en] # gone D4\n");
    ASSERT_EQ (r.notes.size(), 1u);
    EXPECT_FLOAT_EQ (r.notes[0].details().vibrato.length, 0.5f);
    EXPECT_FLOAT_EQ (r.notes[0].details().vibrato.depth, 30.0f);
    EXPECT_FLOAT_EQ (r.notes[0].details().vibrato.fadeIn, 25.0f);
    ASSERT_EQ (r.notes[0].pitchBendPoints.size(), 2u);
    EXPECT_FLOAT_EQ (r.notes[0].pitchBendPoints[1].tension, 0.3f);
    EXPECT_EQ (r.notes[0].details().lyrics, "a # b");
    EXPECT_EQ (r.notes[0].details().language, "en");

    // A reference takes the latest definition before it; multi-letter labels.
    r = readJi ("ji 2\n@0 ab=C4 ab=D4\n+1 >ab 2/1\n");
    ASSERT_EQ (r.links.size(), 1u);
    EXPECT_EQ (r.links[0].masterNoteId, r.notes[1].id);
    // 2/1 above the second ab, D4 (62), is 74; the first one, C4, would have given 72.
    EXPECT_EQ (r.notes[2].midiNote, 74);
}

TEST (JiNoteFile, TrackLines)
{
    // c10 has a line without settings. c40 names a track beyond the sixteen, which must neither
    // fail the read nor lengthen the list.
    auto r = readJi ("ji 2\ntrack c10\ntrack c2 \"My Lead\" #FF8000 synth=utau voice=\"Miku\" volume=0.25 pan=-0.50 "
                     "reverb=0.40,0.20 adsr=0.010,0.200,0.700,0.300 preset=3\ntrack c40 preset=9\n@0 C4c2\n");
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.tracks[9].soundfontBank, 128);
    EXPECT_EQ (r.tracks[9].color, juce::Colours::grey);
    const auto& t = r.tracks[1];
    EXPECT_EQ (t.name, "My Lead");
    EXPECT_EQ (t.color, juce::Colour (0xffff8000));
    EXPECT_EQ (t.synthType, Sonvale::SynthType::Utau);
    EXPECT_EQ (t.utauVoicebankName, "Miku");
    EXPECT_FLOAT_EQ (t.volume, 0.25f);
    EXPECT_FLOAT_EQ (t.pan, -0.5f);
    // reverb takes two numbers, of which the mix is the second; adsr takes four, of which the
    // sustain is the third.
    EXPECT_FLOAT_EQ (t.reverbMix, 0.2f);
    EXPECT_FLOAT_EQ (t.adsrSustain, 0.7f);
    EXPECT_EQ (t.soundfontPreset, 3);
    EXPECT_FALSE (t.useExternalInstrument);
    EXPECT_EQ (r.tracks.size(), 16u);
}

TEST (JiNoteFile, FailureLeavesEverything)
{
    // In the last text the note line yields nothing: H4 is no pitch, and neither it nor 3/2 has an
    // earlier note to link to. Its track line is valid, though, so preset=4 must not reach the
    // tracks before the reader knows that there are notes.
    for (const char* text : { "", "# only\n", "midi 2\n@0 C4\n", "ji 2\n", "ji 2\ntrack c1 preset=4\n@0 H4 3/2\n" })
    {
        // The lists and counters start out filled, so a reader that clears or renumbers them
        // before it fails is noticed.
        std::vector<Note> notes { note (7, 60, 0) };
        std::vector<HarmonicLink> links { link (3, 7, 7, 1, 1) };
        auto tracks = plainTracks (2);
        int nextNote = 9, nextLink = 4;
        EXPECT_FALSE (Sonvale::formats::readJiText (text, notes, links, tracks, nextNote, nextLink)) << text;
        EXPECT_EQ (notes.size(), 1u);
        EXPECT_EQ (links.size(), 1u);
        EXPECT_EQ (tracks[0].soundfontPreset, 0);
        EXPECT_EQ (nextNote, 9);
        EXPECT_EQ (nextLink, 4);
    }
}

TEST (JiNoteFile, FileOperations)
{
    juce::TemporaryFile tmp (".ji");
    const auto f = tmp.getFile();
    ASSERT_TRUE (f.replaceWithText ("keep"));
    // Without notes this export fails and must leave the old content alone, unlike
    // exportToMidiFile, which still makes a file from an empty list.
    EXPECT_FALSE (MidiExporter::exportToJiFile (f, {}, {}, plainTracks()));
    EXPECT_EQ (f.loadFileAsString(), "keep");
    ASSERT_TRUE (MidiExporter::exportToJiFile (f, { note (1, 62, 0) }, {}, plainTracks()));
    EXPECT_EQ (f.loadFileAsString(), "ji 2\n@0.00 D4\n");

    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    auto tracks = plainTracks();
    int nn = 1, nl = 1;
    ASSERT_TRUE (MidiExporter::importFromJiFile (f, notes, links, tracks, nn, nl));
    EXPECT_EQ (notes.at (0).midiNote, 62);
    EXPECT_FALSE (MidiExporter::importFromJiFile (f.getSiblingFile ("missing.ji"), notes, links, tracks, nn, nl));
    juce::String error;
    // A folder below a plain file cannot be made.
    EXPECT_FALSE (MidiExporter::exportToJiFile (f.getChildFile ("x/y.ji"), notes, links, tracks, &error));
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (JiNoteFile, ManyLabelsStayDistinct)
{
    // Thirty masters, each with a slave a beat later: every reference must
    // find its own master, also past the 26th label.
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    for (int i = 0; i < 30; ++i)
    {
        // Masters and slaves take their ids from separate hundreds, so no id repeats. Seven keys
        // is 3/2 rounded to the nearest key, which the reader has to work out again.
        notes.push_back (note (100 + i, 40 + i, 0.0f));
        notes.push_back (note (200 + i, 40 + i + 7, 1.0f));
        links.push_back (link (i + 1, 200 + i, 100 + i, 3, 2));
    }
    const auto text = Sonvale::formats::writeJiText (notes, links, plainTracks());
    // Labels run from a to z and on to aa, ab, ac, ad, so "ad=" is the thirtieth.
    EXPECT_NE (text.find ("ad="), std::string::npos);
    const auto r = readJi (text);
    ASSERT_EQ (r.links.size(), 30u);
    std::unordered_map<int, int> midiOf;
    for (const auto& n : r.notes)
        midiOf[n.id] = n.midiNote;
    // The masters' keys run from 40 to 69 without repeats, so a slave tied to the wrong master
    // would give a difference other than 7.
    for (const auto& l : r.links)
        EXPECT_EQ (midiOf[l.slaveNoteId] - midiOf[l.masterNoteId], 7);
}

TEST (JiNoteFile, SeededRoundTripKeepsFrequenciesAndLinks)
{
    std::mt19937 rng (39);
    for (int project = 0; project < 40; ++project)
    {
        std::vector<Note> notes;
        std::vector<HarmonicLink> links;
        // At least one note, because a file without notes does not read.
        const int count = 1 + static_cast<int> (rng() % 40);
        for (int i = 0; i < count; ++i)
        {
            // Ids go up in threes from 10, so an id mistaken for a position would miss. Starts run
            // from 0 to 5.75 and lengths from 0.25 to 2 in quarter beats, which two decimals hold
            // exactly.
            auto n = note (10 + i * 3, 30 + static_cast<int> (rng() % 70), static_cast<float> (rng() % 24) * 0.25f,
                           0.25f * static_cast<float> (1 + rng() % 8), 1 + static_cast<int> (rng() % 127),
                           static_cast<int> (rng() % 4));
            // The cast to int comes before the subtraction because rng() is unsigned and would
            // wrap. The offsets run from -45.00 to 44.99 cents.
            n.centsOffset = static_cast<float> (static_cast<int> (rng() % 9000) - 4500) / 100.0f;
            // Vibrato and bends are not compared one by one; they make the tokens longer, and the
            // text has to settle with them in place.
            if (rng() % 5 == 0)
                n.editDetails().vibrato.length = 0.25f;
            if (rng() % 4 == 0)
                n.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, -1.5f, 0.0f, 0.2f } };
            // A slave of an earlier-or-same-start note.
            if (i > 0 && rng() % 2 == 0)
            {
                // n is not in the list yet, so it cannot become its own master, and links lead
                // back to notes made earlier, without loops. m must not be used after the
                // push_back below, which may move the notes.
                const auto& m = notes[rng() % notes.size()];
                // A master that starts later would stand below its slave in the file, where a
                // reference, which looks back, cannot find it.
                if (m.startBeat <= n.startBeat)
                {
                    const int s = 1 + static_cast<int> (rng() % 15);
                    const int mh = 1 + static_cast<int> (rng() % 15);
                    links.push_back (link (static_cast<int> (links.size()) + 1, n.id, m.id, s, mh,
                                           static_cast<int> (rng() % 3) - 1));
                    // The pitch now comes from the link. The random key stays in n, but
                    // frequencies ignores it for a slave.
                    n.centsOffset = 0.0f;
                }
            }
            notes.push_back (n);
        }
        const auto text = Sonvale::formats::writeJiText (notes, links, plainTracks());
        const auto r = readJi (text);
        ASSERT_TRUE (r.ok) << text;
        ASSERT_EQ (r.notes.size(), notes.size()) << text;
        ASSERT_EQ (r.links.size(), links.size()) << text;

        // Notes come back grouped by start; match them by start, then order.
        // Velocity, length and track come back too.
        std::vector<std::tuple<float, int, int, float>> va, vb;
        // The key is left out: a slave's random key does not follow from its link, and reading
        // works out a new one.
        for (const auto& n : notes)
            va.emplace_back (n.startBeat, n.velocity, n.trackId, n.lengthBeats);
        for (const auto& n : r.notes)
            vb.emplace_back (n.startBeat, n.velocity, n.trackId, n.lengthBeats);
        std::sort (va.begin(), va.end());
        std::sort (vb.begin(), vb.end());
        EXPECT_EQ (va, vb) << text;

        const auto a = soundingByStart (notes, links);
        const auto b = soundingByStart (r.notes, r.links);
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_FLOAT_EQ (a[i].first, b[i].first);
            // The logarithm turns the ratio into cents, so the tolerance of 0.01 cent weighs the
            // same at low and high pitches.
            EXPECT_NEAR (1200.0 * std::log2 (a[i].second / b[i].second), 0.0, 0.01) << text;
        }

        // Slaves take what they do not state from their master and labels
        // follow the order links are read in, so the text may change once;
        // after that it settles.
        const auto again = Sonvale::formats::writeJiText (r.notes, r.links, r.tracks);
        const auto r2 = readJi (again);
        EXPECT_EQ (Sonvale::formats::writeJiText (r2.notes, r2.links, r2.tracks), again);
    }
}

TEST (JiNoteFile, PitchesTimesAndLengthsComeBackExactly)
{
    // Values that two decimals cannot hold: a just third's offset from its
    // tempered key, triplet starts and lengths, offsets below a hundredth of
    // a cent, and an offset a thousandth off a whole cent.
    const float justThird = static_cast<float> (1200.0 * std::log2 (5.0 / 4.0) - 400.0);
    struct Case
    {
        // Thirds and sevenths of a beat have no finite decimal form, so the writer must spend
        // enough digits to bring back the same float.
        float cents, start, length;
    };
    const Case cases[] = {
        { justThird, 0.0f, 1.0f },
        { 3.0f, 1.0f / 3.0f, 2.0f / 3.0f },
        { 0.004f, 2.0f / 3.0f, 1.0005f },
        { -0.001f, 1.0f, 1.0f / 3.0f },
        { 13.001f, 1.1f, 0.125f },
        { -31.17f, 1.2f, 1e-4f },
        { 1e-6f, 1.3f, 7.0f },
        { 49.99999f, 100.0f / 7.0f, 1.0f },
    };
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    int id = 1;
    for (const auto& c : cases)
    {
        // Each case is a chord: the free root and a 3/2 above it.
        auto root = note (id, 60, c.start, c.length);
        root.centsOffset = c.cents;
        notes.push_back (root);
        // Keys are compared below, so this must round as the reader does. At 49.99999 cents the
        // sum is 60 + 0.5 + 7.02 = 67.52, which gives 68; the other cases give 67.
        const auto fifth = static_cast<int> (std::lround (60.0 + c.cents / 100.0 + 12.0 * std::log2 (1.5)));
        notes.push_back (note (id + 1, fifth, c.start, c.length));
        links.push_back (link (id, id + 1, id, 3, 2));
        id += 2;
    }
    const auto text = Sonvale::formats::writeJiText (notes, links, plainTracks());
    const auto r = readJi (text);
    ASSERT_TRUE (r.ok) << text;
    ASSERT_EQ (r.notes.size(), notes.size()) << text;
    std::vector<std::tuple<float, int, float, float>> before, after; // start, key, cents, length
    for (const auto& n : notes)
        before.emplace_back (n.startBeat, n.midiNote, n.centsOffset, n.lengthBeats);
    for (const auto& n : r.notes)
        after.emplace_back (n.startBeat, n.midiNote, n.centsOffset, n.lengthBeats);
    std::sort (before.begin(), before.end());
    std::sort (after.begin(), after.end());
    // This compares floats for equality, where EXPECT_FLOAT_EQ would let the last places differ.
    EXPECT_EQ (before, after) << text;

    EXPECT_EQ (soundingByStart (notes, links), soundingByStart (r.notes, r.links)) << text; // to the last bit

    // Saving what was read gives the same text.
    EXPECT_EQ (Sonvale::formats::writeJiText (r.notes, r.links, r.tracks), text);
}

TEST (JiNoteFile, OlderTwoDecimalFilesStillRead)
{
    // l0.50 on its own line sets the length until a note states another, as l0.67 does. The second
    // time is a step, 0.33 + 0.33 = 0.66. The 3/2 is notes[1], so C4 is notes[2].
    const auto r = readJi ("ji 2\nl0.50\n@0.33 E4t-13.69 3/2\n+0.33 C4t+0.01l0.67\n");
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.notes.size(), 3u);
    EXPECT_FLOAT_EQ (r.notes[0].startBeat, 0.33f);
    EXPECT_FLOAT_EQ (r.notes[0].centsOffset, -13.69f);
    EXPECT_FLOAT_EQ (r.notes[0].lengthBeats, 0.5f);
    EXPECT_FLOAT_EQ (r.notes[2].startBeat, 0.66f);
    EXPECT_FLOAT_EQ (r.notes[2].centsOffset, 0.01f);
    EXPECT_FLOAT_EQ (r.notes[2].lengthBeats, 0.67f);
    EXPECT_EQ (r.links.size(), 1u);
}

namespace
{
std::string writeJi (const Read& r) { return Sonvale::formats::writeJiText (r.notes, r.links, r.tracks); }

// What was written reads back as the same notes, links and tracks, and
// writes the same bytes again.
void expectByteStable (const std::string& written, size_t notes)
{
    const auto once = readJi (written);
    ASSERT_TRUE (once.ok) << written;
    // Quoted text that ends too early spills into further notes, and text that ends too late
    // swallows notes; the count shows both.
    EXPECT_EQ (once.notes.size(), notes) << written;
    const auto again = writeJi (once);
    EXPECT_EQ (again, written);
    const auto twice = readJi (again);
    ASSERT_EQ (twice.notes.size(), notes) << again;
    EXPECT_EQ (writeJi (twice), again);
}
} // namespace

// Quotes in lyrics and names were written as they are, so a round trip cut
// the token there and made notes of what followed; they are doubled now (a
// file from before reads as it did), line breaks become spaces and a
// language tag loses what would cut its token.
TEST (JiNoteFile, TextWithQuotesAndBreaksRoundTripsByteForByte)
{
    const struct
    {
        const char* lyrics;
        // "x C4]"y" comes back as xC4y, without the space, the bracket and the quote.
        const char* language;
        // The lyrics as given, but with a space for \n and for \r. A lone quote takes four in the
        // file: the outer two delimit, the inner pair stands for the one character.
        const char* readBack;
        const char* languageBack;
    } cases[] = {
        { "say \"C4 D4\" now", "en", "say \"C4 D4\" now", "en" },
        { "\"", "", "\"", "" },
        { "end\"", "", "end\"", "" },
        { "\"\" two", "", "\"\" two", "" },
        { "one\nC4 two\r3/2", "", "one C4 two 3/2", "" },
        { "la # la", "x C4]\"y", "la # la", "xC4y" },
        { "plain", "C4 D4", "plain", "C4D4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lyrics);
        Read saved;
        auto n = note (1, 60, 0.0f);
        n.editDetails().lyrics = juce::String::fromUTF8 (c.lyrics);
        n.editDetails().language = juce::String::fromUTF8 (c.language);
        saved.notes = { n, note (2, 64, 1.0f) };
        const auto written = writeJi (saved);
        const auto read = readJi (written);
        ASSERT_TRUE (read.ok) << written;
        ASSERT_EQ (read.notes.size(), 2u) << written;
        EXPECT_EQ (read.notes[0].details().lyrics, juce::String::fromUTF8 (c.readBack)) << written;
        EXPECT_EQ (read.notes[0].details().language, juce::String::fromUTF8 (c.languageBack)) << written;
        expectByteStable (written, 2);
    }

    // Track names, sound font and voice names: quotes doubled, an "=" in a name kept.
    Read saved;
    saved.notes = { note (1, 60, 0.0f, 1.0f, 80, 1), note (2, 62, 0.0f, 1.0f, 80, 2) };
    // The = matters because settings on a track line are key=value pairs, such as synth=utau.
    saved.tracks[1].name = "The \"Lead\" a=b";
    saved.tracks[1].soundfontName = "Big \"Font\".sf2";
    saved.tracks[2].name = "\"";
    saved.tracks[2].synthType = Sonvale::SynthType::Utau;
    // If the line break survived, "@0 C4" would start a line of its own and add a third note.
    saved.tracks[2].utauVoicebankName = "Voice \"x\"\n@0 C4";
    const auto written = writeJi (saved);
    const auto read = readJi (written);
    ASSERT_TRUE (read.ok) << written;
    EXPECT_EQ (read.notes.size(), 2u) << written;
    EXPECT_EQ (read.tracks[1].name, "The \"Lead\" a=b") << written;
    EXPECT_EQ (read.tracks[1].soundfontName, "Big \"Font\".sf2") << written;
    EXPECT_EQ (read.tracks[2].name, "\"") << written;
    EXPECT_EQ (read.tracks[2].utauVoicebankName, "Voice \"x\" @0 C4") << written;
    expectByteStable (written, 2);

    // Files written before quotes were doubled read as they always did.
    const auto old = readJi ("ji 2\ntrack c2 \"My Lead\" soundfont=\"GM.sf2\"\n@0 C4\"la la\"[ja] D4c2\n");
    ASSERT_EQ (old.notes.size(), 2u);
    EXPECT_EQ (old.notes[0].details().lyrics, "la la");
    EXPECT_EQ (old.notes[0].details().language, "ja");
    EXPECT_EQ (old.tracks[1].name, "My Lead");
    EXPECT_EQ (old.tracks[1].soundfontName, "GM.sf2");
}

// Cents past the whole MIDI range are bounded on reading: 1e19 once reached
// the writer, which printed it through a long long.
TEST (JiNoteFile, CentsAreBoundedOnReading)
{
    const struct
    {
        const char* text;
        // 12800 is 128 keys of 100 cents, in either direction. Smaller offsets such as -1200.5
        // stay in the cents and are not carried into the key.
        float cents;
    } cases[] = {
        { "ji 2\n@0 C4t+10000000000000000000\n", 12800.0f },
        { "ji 2\n@0 C4t-10000000000000000000\n", -12800.0f },
        { "ji 2\n@0 C4t+12800\n", 12800.0f },
        { "ji 2\n@0 C4t-1200.5\n", -1200.5f },
        { "ji 2\n@0 C4t+3.86\n", 3.86f },
    };
    for (const auto& c : cases)
    {
        const auto r = readJi (c.text);
        ASSERT_TRUE (r.ok) << c.text;
        ASSERT_EQ (r.notes.size(), 1u) << c.text;
        EXPECT_FLOAT_EQ (r.notes[0].centsOffset, c.cents) << c.text;
        expectByteStable (writeJi (r), 1);
    }

    // Whatever the notes hold, the writer prints it.
    Read huge;
    auto n = note (1, 60, 0.0f);
    n.centsOffset = 1.0e19f;
    huge.notes = { n };
    // This note went straight to the writer, past the reader's bound. The float nearest to 1e19 is
    // 9999999980506447872, more than a long long can hold, and it must be printed in full.
    EXPECT_NE (writeJi (huge).find ("C4t+9999999980506447872.00"), std::string::npos) << writeJi (huge);
}
