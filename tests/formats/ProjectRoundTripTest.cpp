// Seeded random projects written and read back must come back as they were,
// except for the documented repairs (fresh note and link ids, values rounded
// to the written decimals), and writing the read project again must give the
// same bytes.

#include "FormatTestSupport.h"

#include <cmath>
#include <map>
#include <optional>
#include <random>

using formats_test::Project;

namespace
{
// Draws a whole project from one seed. Each value comes from the same generator, so the order of
// the draws is part of the result: one draw added or moved changes what follows it, and with it
// the text compared with the golden file.
class RandomProject
{
public:
    explicit RandomProject (uint32_t seed) : rng (seed) {}

    // Values on the written grid, so rounding does not change them.
    float grid (int lo, int hi, int steps) { return (float) uniform (lo * steps, hi * steps) / (float) steps; }
    // Both ends are included. Thus grid (-1, 1, 1000) draws a whole number from -1000 to 1000, say
    // 257, and divides it to 0.257, which three decimals hold.
    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    bool coin() { return uniform (0, 1) == 1; }
    juce::String text()
    {
        // Each of the awkward entries holds something the text format could trip over: a
        // backslash, quotes, a colon, a letter outside ASCII, a hash sign, a line break. The index
        // range in the next line has to match the eight entries.
        static const char* words[] = { "la", "do re", "C:\\path", "say \"x\"", "a: b", "ü", "#tag", "line\nbreak" };
        return words[uniform (0, 7)];
    }

    Project make()
    {
        Project p;
        // At least one track, because each timeline note below picks the id of an existing one.
        const int trackCount = uniform (1, 4);
        for (int t = 0; t < trackCount; ++t)
        {
            // Ids 0, 2, 4, 6 differ from the positions 0, 1, 2, 3, so code that mixes up the two
            // is caught from the second track on.
            Sonvale::Track track (t * 2);
            track.name = text();
            track.volume = grid (0, 2, 1000);
            track.pan = grid (-1, 1, 1000);
            track.muted = coin();
            track.synthType = (Sonvale::SynthType) uniform (0, 6);
            if (coin())
            {
                Sonvale::Track::SerializedEffect e;
                e.name = "Fx";
                // A step of a millionth matches six written decimals. Braces evaluate from left to
                // right, so the two draws keep their order.
                e.params = { grid (0, 1, 1000000), grid (0, 1, 1000000) };
                e.nParams = 2;
                track.effectChain.push_back (e);
            }
            const int clips = uniform (0, 2);
            for (int c = 0; c < clips; ++c)
            {
                Sonvale::Clip clip;
                // At most two clips a track, so ids such as 100 and 101 for the second track do
                // not collide with those of another.
                clip.id = 100 * t + c;
                clip.trackId = track.id;
                clip.startBeat = grid (0, 64, 1000);
                clip.lengthBeats = grid (1, 16, 1000);
                clip.name = text();
                const int n = uniform (0, 4);
                for (int k = 0; k < n; ++k)
                {
                    Sonvale::ClipNote cn;
                    // Counts on across clips and tracks. Starting at 5000 keeps these ids clear of
                    // the timeline notes, which end at 1087, so the reader has no clash to warn
                    // about.
                    cn.id = nextClipNoteId++;
                    cn.midiNote = uniform (0, 127);
                    cn.startBeat = grid (0, 8, 1000);
                    cn.editDetails().lyrics = coin() ? juce::String ("lyric") : juce::String();
                    clip.notes.edit().push_back (cn);
                }
                track.clips.push_back (clip);
            }
            p.tracks.push_back (track);
        }
        const int notes = uniform (0, 30);
        for (int k = 0; k < notes; ++k)
        {
            Sonvale::Note n;
            // Ids go up in threes (1000, 1003, 1006), so they equal neither the position nor the
            // new id a note gets on reading.
            n.id = 1000 + k * 3;
            n.midiNote = uniform (0, 127);
            n.velocity = uniform (1, 127);
            n.trackId = p.tracks[(size_t) uniform (0, trackCount - 1)].id;
            n.startBeat = grid (0, 100, 1000);
            n.lengthBeats = grid (1, 8, 1000);
            n.centsOffset = grid (-50, 50, 1000);
            n.editDetails().lyrics = coin() ? text() : juce::String();
            if (coin())
                n.pitchBendPoints.push_back ({ grid (0, 1, 1000000), grid (-2, 2, 10000), 0, 0, 0, 0, 0, 0, 0 });
            p.notes.push_back (n);
        }
        // Links only forward in note order: never a loop, never a self link.
        for (int k = 1; k < notes; ++k)
            if (coin())
                p.links.push_back ({ 0, p.notes[(size_t) k].id, p.notes[(size_t) uniform (0, k - 1)].id, uniform (1, 9),
                                     uniform (1, 9), uniform (-2, 2) });
        return p;
    }

private:
    std::mt19937 rng;
    int nextClipNoteId = 5000;
};
} // namespace

TEST (ProjectTextRoundTrip, RandomProjectsComeBackAsWritten)
{
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        // Adds the seed to each failure message, which is enough to build the same project again.
        SCOPED_TRACE ("seed " + std::to_string (seed));
        RandomProject gen (seed);
        const auto p = gen.make();
        const auto text = p.write();

        Project q;
        ASSERT_TRUE (q.read (text)) << q.report.error;
        // The generator gives the reader nothing to repair with a word, so a warning here means
        // that good data was misread or badly written.
        EXPECT_TRUE (q.report.warnings.isEmpty()) << q.report.warnings.joinIntoString ("\n");
        ASSERT_EQ (q.notes.size(), p.notes.size());
        for (size_t k = 0; k < p.notes.size(); ++k)
        {
            const auto &a = p.notes[k], &b = q.notes[k];
            // Timeline notes are numbered afresh from 1 in file order, whatever their ids were:
            // 1000 becomes 1 and 1003 becomes 2.
            EXPECT_EQ (b.id, (int) k + 1);
            EXPECT_EQ (a.midiNote, b.midiNote);
            EXPECT_EQ (a.velocity, b.velocity);
            EXPECT_EQ (a.trackId, b.trackId);
            EXPECT_FLOAT_EQ (a.startBeat, b.startBeat);
            EXPECT_FLOAT_EQ (a.centsOffset, b.centsOffset);
            EXPECT_EQ (a.details().lyrics, b.details().lyrics);
            EXPECT_EQ (a.pitchBendPoints.size(), b.pitchBendPoints.size());
        }
        ASSERT_EQ (q.links.size(), p.links.size());
        // Translates old ids to new ones, since links name notes by id and could not be compared
        // directly. It relies on the notes coming back in the same order, as checked above.
        std::map<int, int> idMap;
        for (size_t k = 0; k < p.notes.size(); ++k)
            idMap[p.notes[k].id] = q.notes[k].id;
        for (size_t k = 0; k < p.links.size(); ++k)
        {
            EXPECT_EQ (q.links[k].slaveNoteId, idMap[p.links[k].slaveNoteId]);
            EXPECT_EQ (q.links[k].masterNoteId, idMap[p.links[k].masterNoteId]);
            EXPECT_EQ (q.links[k].slaveHarmonic, p.links[k].slaveHarmonic);
            EXPECT_EQ (q.links[k].octaveTranspose, p.links[k].octaveTranspose);
        }
        ASSERT_EQ (q.tracks.size(), p.tracks.size());
        for (size_t t = 0; t < p.tracks.size(); ++t)
        {
            EXPECT_EQ (q.tracks[t].name, p.tracks[t].name);
            EXPECT_EQ (q.tracks[t].muted, p.tracks[t].muted);
            EXPECT_EQ (q.tracks[t].synthType, p.tracks[t].synthType);
            EXPECT_EQ (q.tracks[t].effectChain.size(), p.tracks[t].effectChain.size());
            // Asserted before the loop that indexes both clip lists side by side.
            ASSERT_EQ (q.tracks[t].clips.size(), p.tracks[t].clips.size());
            for (size_t c = 0; c < p.tracks[t].clips.size(); ++c)
            {
                EXPECT_EQ (q.tracks[t].clips[c].name, p.tracks[t].clips[c].name);
                EXPECT_EQ (q.tracks[t].clips[c].notes.size(), p.tracks[t].clips[c].notes.size());
            }
        }

        // The read project writes the same document, apart from the note ids,
        // which the file never holds.
        EXPECT_EQ (q.write(), text);
    }
}

TEST (ProjectTextRoundTrip, FullFixtureGolden)
{
    // The golden file belongs to this seed and to the exact order of draws in make(). A change to
    // either needs the fixture written anew.
    RandomProject gen (2024);
    auto p = gen.make();
    // make() leaves the markers empty, so the fixture gets its time signatures here.
    p.markers = { { 0.0, 4, 4 }, { 16.0, 7, 8 } };
    formats_test::expectGolden (p.write(), "project.zibro");

    // The golden file itself reads and writes back byte for byte.
    Project q;
    // Binary mode keeps line ends from being translated, without which the comparison of bytes
    // below could fail on some systems.
    std::ifstream in (formats_test::fixturePath ("project.zibro"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    ASSERT_TRUE (q.read (s.str())) << q.report.error;
    EXPECT_EQ (q.write(), s.str());
}

// What the fixed decimals of a key would round (a tempo from the tempo lane,
// a lane point, a lane type's own default of a third) comes back exactly, and
// the file then writes the same bytes again.
TEST (ProjectTextRoundTrip, ValuesTheRoundedKeysWouldLoseComeBackExactly)
{
    Project p;
    p.tracks.emplace_back (0);
    Automation::LaneId pointsId;
    pointsId.type = 1;
    pointsId.trackId = 0;
    auto& lane = p.lanes.getLane (pointsId);
    // Written with six decimals, a third becomes 0.333333 and reads back as a different float;
    // 0.4347826 needs a seventh digit. The next point fits the decimals, so one lane mixes both
    // kinds.
    lane.addPoint ({ 1.0f / 3.0f, 0.4347826f, 0.0f, 0.0f });
    lane.addPoint ({ 4.0f, 0.5f, 0.0f, 0.0f });
    // A lane type whose own default six decimals do not hold.
    Automation::LaneId thirdId;
    thirdId.trackId = 0;
    // Searches for a default instead of naming a lane, so it goes on working if the defaults move.
    // Type 0 means nothing found yet and also ends the search: once a lane is found, no further
    // candidate is tried.
    for (int type : { 4, 5 })
        for (int sub = 0; sub <= 8 && thirdId.type == 0; ++sub)
        {
            Automation::LaneId id;
            id.type = type;
            id.subParam = sub;
            const float d = Automation::AutomationStore::defaultValueFor (id);
            // Scaled by a million, a value that six decimals hold is close to a whole number: 0.5
            // gives 500000, a third gives 333333.33 and is off by 0.33.
            if (std::abs ((double) d * 1.0e6 - std::round ((double) d * 1.0e6)) > 0.01)
                thirdId = id, thirdId.trackId = 0;
        }
    // If no default is of this kind any more, the test fails here rather than pass without testing
    // it.
    ASSERT_NE (thirdId.type, 0);
    p.lanes.getLane (thirdId).addPoint ({ 0.0f, 0.25f, 0.0f, 0.0f });
    // The same scale that lane values use, 20 bpm plus 230 times the value. This one lands just
    // under 120 bpm with more digits than six decimals keep.
    const std::vector<TempoPoint> tempo { { 0.0, 20.0 + 230.0 * (double) 0.4347826f }, { 16.0, 132.5 } };
    auto in = p.input();
    in.tempo = &tempo;
    const auto text = Sonvale::formats::writeProjectText (in);
    EXPECT_NE (text.find ("tempoMap: 0.000000:"), std::string::npos) << "round values keep six decimals";

    Project q;
    std::optional<std::vector<TempoPoint>> readTempo;
    auto targets = q.targets();
    targets.tempo = &readTempo;
    ASSERT_TRUE (Sonvale::formats::readProject (text.data(), text.size(), targets, {}, &q.report));
    ASSERT_TRUE (readTempo.has_value());
    ASSERT_EQ (readTempo->size(), 2u);
    // Exact equality on purpose, here and for the points below: a comparison with tolerance would
    // hide the lost digits this test is about.
    EXPECT_EQ ((*readTempo)[0].bpm, tempo[0].bpm);
    EXPECT_EQ ((*readTempo)[1].bpm, 132.5);
    ASSERT_EQ (q.lanes.lanes.size(), 2u);
    ASSERT_EQ (q.lanes.lanes[0].points.size(), 2u);
    EXPECT_EQ (q.lanes.lanes[0].points[0].beat, 1.0f / 3.0f);
    EXPECT_EQ (q.lanes.lanes[0].points[0].value, 0.4347826f);
    EXPECT_EQ (q.lanes.lanes[1].defaultValue, Automation::AutomationStore::defaultValueFor (thirdId));

    auto again = q.input();
    again.tempo = &*readTempo;
    EXPECT_EQ (Sonvale::formats::writeProjectText (again), text);
}
