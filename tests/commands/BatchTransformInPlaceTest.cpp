// The batch transforms that change notes in place, each edge of its rules
// as a table: grids and their floors, stretch anchors, mirror, legato runs,
// clamps, groove slots, Euclidean pulses and the seeded articulation pass.

#include "BatchTransformRig.h"

#include "processor/Transport.h"
#include "processor/UndoSteps.h"

namespace
{
using batchtest::BatchTransforms;

// Where a note lies, in beats.
struct Placement
{
    float start, length;
};

// Each row lays out notes, runs one transform on all of them and compares every note with its
// expected place. The rows sit on the edges of the rules: halves, grids of 0, the shortest length
// and the anchor of a stretch.
TEST_F (BatchTransforms, TimingTransformsPlaceNotesByTheirRules)
{
    struct Case
    {
        const char* what;
        const char* params;
        // Matched by index, not by time. Quantize: 1.125 / 0.25 = 4.5 goes up to 5, giving 1.25.
        // Swing: 0.9 lands on step 3 at 0.75 + 0.125 = 0.875, which is closer than step 4 at 1.0.
        // Doubling keeps the first start, 4, so 5 becomes 4 + 1 * 2 = 6. Reverse mirrors within
        // the span 0 to 4: the note from 2 to 4 now starts at 0.
        std::vector<Placement> before, after;
    } cases[] = {
        { "quantize rounds half away from zero", "\"transform\":\"quantize\",\"grid\":0.25",
          { { 1.13f, 1 }, { 1.12f, 1 }, { 1.125f, 1 } }, { { 1.25f, 1 }, { 1.0f, 1 }, { 1.25f, 1 } } },
        { "quantize defaults to whole beats", "\"transform\":\"quantize\"", { { 2.5f, 1 }, { 2.4f, 1 } }, { { 3.0f, 1 }, { 2.0f, 1 } } },
        { "quantize grid 0 takes 0.01", "\"transform\":\"quantize\",\"grid\":0", { { 1.234f, 1 } }, { { 1.23f, 1 } } },
        { "swing division 3 is 4, amount 2 is 1", "\"transform\":\"swing\",\"division\":3,\"amount\":2",
          // grid 4/4/4 = 0.25; odd steps late by 0.125
          { { 0.3f, 1 }, { 0.9f, 1 } }, { { 0.375f, 1 }, { 0.875f, 1 } } },
        { "swing grid 0 takes 0.01", "\"transform\":\"swing\",\"grid\":0,\"amount\":0", { { 1.234f, 1 } }, { { 1.23f, 1 } } },
        { "swing never before 0", "\"transform\":\"swing\",\"grid\":1,\"amount\":-1", { { 0.6f, 1 } }, { { 0.5f, 1 } } },
        { "double_length from the first start", "\"transform\":\"double_length\"", { { 4, 1 }, { 5, 1 } }, { { 4, 2 }, { 6, 2 } } },
        { "halve_length keeps 0.01", "\"transform\":\"halve_length\"", { { 2, 0.015f }, { 4, 2 } }, { { 2, 0.01f }, { 3, 1 } } },
        { "reverse mirrors the span", "\"transform\":\"reverse\"", { { 0, 1 }, { 2, 2 } }, { { 3, 1 }, { 0, 2 } } },
        { "staccato scales, floor 0.01", "\"transform\":\"staccato\",\"factor\":0.25", { { 0, 2 }, { 1, 0.02f } },
          { { 0, 0.5f }, { 1, 0.01f } } },
        { "staccato factor 0", "\"transform\":\"staccato\",\"factor\":0", { { 0, 2 } }, { { 0, 0.01f } } },
    };
    for (const auto& c : cases)
    {
        // The requests carry no noteIds and so reach every note in the store; leftovers of the
        // last row would change the count and the anchors.
        notes().clearAllNotes();
        std::vector<int> made;
        for (const auto& b : c.before)
            made.push_back (add (60 + (int) made.size(), b.start, b.length));
        const auto reply = batchObject ("{" + juce::String (c.params) + "}");
        EXPECT_EQ ((int) reply["notesAffected"], (int) made.size()) << c.what;
        for (std::size_t i = 0; i < made.size(); ++i)
        {
            EXPECT_NEAR (at (made[i]).startBeat, c.after[i].start, 1e-5) << c.what << " note " << i;
            EXPECT_NEAR (at (made[i]).lengthBeats, c.after[i].length, 1e-6) << c.what << " note " << i;
        }
    }
}

// With neither division nor amount in the request, swing takes the division from the transport,
// and an amount of 0 there stands for 0.5.
TEST_F (BatchTransforms, SwingDefaultsFollowTheSessionGrid)
{
    processor->getTransport().setGridSwingDivision (8);
    processor->getTransport().setGridSwingAmount (0.0f);
    // The closest swung position to 0.14 is step 1, at 0.125 + 0.03125 = 0.15625.
    const int a = add (60, 0.14f);
    batch ("{\"transform\":\"swing\"}");
    // grid 4/4/8 = 0.125, amount 0.5 when the session has none: odd steps late by 0.03125
    EXPECT_FLOAT_EQ (at (a).startBeat, 0.15625f);
}

// Legato works within one pitch: c1 reaches from 0 to the next 60 at beat 2 and gets length 2,
// although e starts between them. A note with no later partner at its pitch keeps its length.
TEST_F (BatchTransforms, LegatoStretchesEachPitchToItsNextNote)
{
    const int c1 = add (60, 0.0f, 0.5f);
    const int e = add (64, 1.0f, 0.25f);
    const int c2 = add (60, 2.0f, 0.75f);
    // Two notes of equal pitch and start: the one taken first is stretched to the other's start, a
    // distance of 0.
    const int d1 = add (62, 3.0f, 0.5f);
    const int d2 = add (62, 3.0f, 0.5f);
    batch ("{\"transform\":\"legato\"}");
    EXPECT_FLOAT_EQ (at (c1).lengthBeats, 2.0f);
    EXPECT_FLOAT_EQ (at (e).lengthBeats, 0.25f) << "alone at its pitch";
    EXPECT_FLOAT_EQ (at (c2).lengthBeats, 0.75f) << "the last of its pitch";
    // The smaller length is tested because either of the two may come first; the test does not fix
    // the order of equal starts.
    EXPECT_FLOAT_EQ (std::min (at (d1).lengthBeats, at (d2).lengthBeats), 0.0f) << "equal starts give length 0";
}

// The playback rate moves against the length, so the sample still fills the note: 2 beats doubled
// to 4 halve the rate from 1 to 0.5, then staccato cuts 4 to 1 and the rate becomes 0.5 * 4 = 2.
TEST_F (BatchTransforms, BouncedSamplesKeepFillingStretchedNotes)
{
    const int a = add (60, 0.0f, 2.0f);
    edit (a, [] (Sonvale::Note& n) { n.bounced = true; n.editDetails().samplePath = "/tmp/x.wav"; n.editDetails().samplePlaybackRate = 1.0f; });
    batch ("{\"transform\":\"double_length\"}");
    EXPECT_FLOAT_EQ (at (a).details().samplePlaybackRate, 0.5f);
    batch ("{\"transform\":\"staccato\",\"factor\":0.25}");
    EXPECT_FLOAT_EQ (at (a).details().samplePlaybackRate, 2.0f);
}

// Values outside the range are brought to its edge, not refused: pitch to 0 to 127, velocity to 1
// to 127. A velocity never becomes 0, which MIDI would read as a note-off.
TEST_F (BatchTransforms, PitchVelocityMuteAndTrackValuesClamp)
{
    // Called before any note is added, since it sets up the tracks anew and add puts notes on the
    // first of them.
    const int other = secondTrack();
    struct Case
    {
        const char* params;
        // Pitch and velocity the note starts with. Scaling 99 by 0.55 gives 54.45 and must end at
        // 54; 1 by 0.5 gives 0.5 and is held at 1. With semitones at 2147483647 the sum 60 +
        // semitones does not fit an int, yet the pitch must end at 127 and not wrap round.
        int pitch, velocity;
        std::function<void (const Sonvale::Note&)> check;
    } cases[] = {
        { "\"transform\":\"transpose\",\"semitones\":10", 120, 100, [] (const Sonvale::Note& n) { EXPECT_EQ (n.midiNote, 127); } },
        { "\"transform\":\"transpose\",\"semitones\":-10", 5, 100, [] (const Sonvale::Note& n) { EXPECT_EQ (n.midiNote, 0); } },
        { "\"transform\":\"transpose\",\"semitones\":2147483647", 60, 100, [] (const Sonvale::Note& n) { EXPECT_EQ (n.midiNote, 127); } },
        { "\"transform\":\"set_velocity\",\"velocity\":0", 60, 100, [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 1); } },
        { "\"transform\":\"set_velocity\",\"velocity\":200", 60, 100, [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 127); } },
        { "\"transform\":\"set_velocity\"", 60, 20, [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 100); } },
        { "\"transform\":\"scale_velocity\",\"factor\":1.5", 60, 100, [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 127); } },
        { "\"transform\":\"scale_velocity\",\"factor\":0.5", 60, 1, [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 1); } },
        { "\"transform\":\"scale_velocity\",\"factor\":0.55", 60, 99, [] (const Sonvale::Note& n) { EXPECT_EQ (n.velocity, 54); } },
        { "\"transform\":\"mute\"", 60, 100, [] (const Sonvale::Note& n) { EXPECT_TRUE (n.muted); } },
        { "\"transform\":\"mute\",\"muted\":false", 60, 100, [] (const Sonvale::Note& n) { EXPECT_FALSE (n.muted); } },
        { "\"transform\":\"set_track\",\"trackId\":-1", 60, 100, [] (const Sonvale::Note& n) { EXPECT_NE (n.trackId, -1); } },
        { "\"transform\":\"humanize\",\"timing\":0,\"velocity\":1000", 60, 100,
          [] (const Sonvale::Note& n) { EXPECT_TRUE (n.velocity >= 1 && n.velocity <= 127); } },
    };
    for (const auto& c : cases)
    {
        notes().clearAllNotes();
        const int id = add (c.pitch, 1.0f, 1.0f, c.velocity);
        // The note starts muted so that "muted": false has something to change. The plain mute row
        // is set back to unmuted below, or it would pass without the transform doing anything.
        edit (id, [] (Sonvale::Note& n) { n.muted = true; });
        if (juce::String (c.params).contains ("\"mute\"") && ! juce::String (c.params).contains ("false"))
            edit (id, [] (Sonvale::Note& n) { n.muted = false; });
        batch ("{" + juce::String (c.params) + "}");
        c.check (at (id));
    }
    // The rows tried only a track id that must not be stored; this moves a note to a real second
    // track.
    notes().clearAllNotes();
    const int id = add (60, 0.0f);
    EXPECT_EQ ((int) batchObject ("{\"transform\":\"set_track\",\"trackId\":" + juce::String (other) + "}")["notesAffected"], 1);
    EXPECT_EQ (at (id).trackId, other);
}

// Each reference gives its grid slot a timing offset and a velocity, and a target takes over those
// of the slot it falls in. r0 lies exactly on step 0 with velocity 80; r1 is 0.05 late on step 1
// with 120.
TEST_F (BatchTransforms, GrooveMovesTargetsToTheirSlotsAverage)
{
    const int r0 = add (40, 0.0f, 0.25f, 80);
    const int r1 = add (41, 0.3f, 0.25f, 120);
    struct Case
    {
        const char* params;
        float start;
        int velocity;
        // For 2.25 the slot's offset gives 2.25 + 0.05 = 2.30, and strength 0.5 goes half the way,
        // to 2.275 and velocity 110. With grid 0.5, r1 belongs to step 1 and is 0.2 early, so
        // 0.26, also nearest to step 1, goes to 0.5 - 0.2 = 0.3.
        float expectStart;
        int expectVelocity;
    } cases[] = {
        { "", 2.25f, 100, 2.30f, 120 },                                  // step 9, slot 1
        { "", 2.0f, 100, 2.0f, 80 },                                     // step 8, slot 0
        { ",\"strength\":0.5", 2.25f, 100, 2.275f, 110 },
        { ",\"applyTiming\":false", 2.25f, 100, 2.25f, 120 },
        { ",\"applyVelocity\":false", 2.25f, 100, 2.30f, 100 },
        { ",\"strength\":7", 2.25f, 100, 2.30f, 120 },                   // clamped to 1
        { ",\"grid\":0.5", 0.26f, 100, 0.3f, 120 },                      // references both in step 0 and 1
    };
    for (const auto& c : cases)
    {
        // Only the target is listed in noteIds, so the references keep their places and velocities
        // for the following rows.
        const int target = add (60, c.start, 0.25f, c.velocity);
        batch ("{\"transform\":\"groove\",\"noteIds\":" + ids ({ target }) + ",\"referenceNoteIds\":" + ids ({ r0, r1 })
               + juce::String (c.params) + "}");
        EXPECT_NEAR (at (target).startBeat, c.expectStart, 1e-5) << c.params << " " << c.start;
        EXPECT_EQ (at (target).velocity, c.expectVelocity) << c.params << " " << c.start;
        notes().deleteNoteById (target);
    }
}

// The span from the first start to the last end is cut into equal steps, and the notes, in order
// of start, are placed on the steps that carry a pulse.
TEST_F (BatchTransforms, EuclideanPutsStartsOnThePulses)
{
    struct Case
    {
        const char* params;
        // The span is 0 to 4, so 8 steps are 0.5 apart and 3 pulses fall on steps 0, 3 and 6.
        // Rotation 1 moves them one step earlier, to 7, 2 and 5, which gives 1, 2.5 and 3.5 in
        // order. With 2 pulses the third note goes back to the first pulse, and with none the
        // notes stay.
        std::vector<float> starts, expected; // expected in start order
    } cases[] = {
        { ",\"steps\":8,\"pulses\":3", { 0.0f, 1.0f, 3.0f }, { 0.0f, 1.5f, 3.0f } },          // 1 0 0 1 0 0 1 0 at 0.5
        { ",\"steps\":8,\"pulses\":3,\"rotation\":1", { 0.0f, 1.0f, 3.0f }, { 1.0f, 2.5f, 3.5f } },
        { ",\"steps\":8,\"pulses\":2", { 0.0f, 1.0f, 3.0f }, { 0.0f, 2.0f, 0.0f } },          // wraps round
        { ",\"steps\":8,\"pulses\":0", { 0.0f, 1.0f, 3.0f }, { 0.0f, 1.0f, 3.0f } },
        { "", { 0.0f, 1.0f, 3.0f }, { 0.0f, 4.0f / 3.0f, 8.0f / 3.0f } },                     // 3 in 3
    };
    for (const auto& c : cases)
    {
        notes().clearAllNotes();
        std::vector<int> made;
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            made.push_back (add (60 + (int) i, c.starts[i], 1.0f));
        const auto reply = batchObject ("{\"transform\":\"euclidean\"" + juce::String (c.params) + "}");
        EXPECT_EQ ((int) reply["notesAffected"], 3) << c.params;
        for (std::size_t i = 0; i < made.size(); ++i)
            EXPECT_NEAR (at (made[i]).startBeat, c.expected[i], 1e-5) << c.params << " note " << i;
    }
    notes().clearAllNotes();
    // Both notes start together and have no length, so the steps would be 0 beats wide.
    const int a = add (60, 2.0f, 0.0f), b = add (62, 2.0f, 0.0f);
    batch ("{\"transform\":\"euclidean\",\"steps\":4,\"pulses\":1}");
    EXPECT_FLOAT_EQ (at (a).startBeat, 2.0f) << "a span of 0 changes nothing";
    EXPECT_FLOAT_EQ (at (b).startBeat, 2.0f);
}

// The jitter comes from the seed alone: equal seeds must give equal notes, and another seed must
// differ somewhere. Preset names match in any case, unlike transform names.
TEST_F (BatchTransforms, ArticulationRepeatsPerSeedAndStaysInThePresetsBounds)
{
    std::vector<int> made;
    // The first note starts at 0, where early jitter must not pass below the start, and the
    // velocities 1 and 127 put the clamp to work at both ends.
    for (int k = 0; k < 12; ++k)
        made.push_back (add (60 + k, k == 0 ? 0.0f : 0.5f * (float) k, 1.0f, k == 1 ? 1 : (k == 2 ? 127 : 90)));
    // Copies the notes, so a run's result outlives the undo that follows it.
    const auto snapshot = [&]
    {
        std::vector<Sonvale::Note> out;
        for (const int id : made)
            out.push_back (at (id));
        return out;
    };
    const auto original = snapshot();
    struct Case
    {
        const char* preset;
        double jitter;
        int velocityJitter;
        // Bounds of the length factor. Every note is 1 beat long, so they can be compared with the
        // resulting lengths directly.
        double lengthMin, lengthMax;
    } cases[] = { { "piano", 0.012, 8, 0.97, 1.03 }, { "STRINGS", 0.02, 6, 1.0, 1.08 }, { "Guitar", 0.015, 10, 0.88, 1.0 },
                  { "drums", 0.008, 15, 1.0, 1.0 }, { "Winds", 0.018, 7, 1.0, 1.06 } };
    for (const auto& c : cases)
    {
        std::vector<std::vector<Sonvale::Note>> runs;
        // Runs 0 and 1 share seed 5 and are compared for equality; run 2, with seed 6, is the one
        // that must differ.
        for (const int seed : { 5, 5, 6 })
        {
            const auto steps = undoSteps();
            batch ("{\"transform\":\"articulation_humanizer\",\"preset\":\"" + juce::String (c.preset) + "\",\"seed\":"
                   + juce::String (seed) + "}");
            runs.push_back (snapshot());
            // Each run must start from the original notes, or the jitter of one would add to that
            // of the next and break both the equality and the bounds.
            processor->getUndoSteps().undo();
            ASSERT_EQ (undoSteps(), steps);
        }
        bool seedsDiffer = false;
        for (std::size_t i = 0; i < made.size(); ++i)
        {
            const auto& n = runs[0][i];
            EXPECT_FLOAT_EQ (n.startBeat, runs[1][i].startBeat) << c.preset;
            EXPECT_EQ (n.velocity, runs[1][i].velocity) << c.preset;
            EXPECT_FLOAT_EQ (n.lengthBeats, runs[1][i].lengthBeats) << c.preset;
            // One differing start among the twelve is enough, as single values may agree by
            // chance.
            seedsDiffer = seedsDiffer || n.startBeat != runs[2][i].startBeat;
            EXPECT_GE (n.startBeat, 0.0f);
            EXPECT_LE (std::abs (n.startBeat - original[i].startBeat), c.jitter + 1e-6) << c.preset;
            EXPECT_LE (std::abs (n.velocity - original[i].velocity), c.velocityJitter) << c.preset;
            EXPECT_TRUE (n.velocity >= 1 && n.velocity <= 127);
            EXPECT_GE (n.lengthBeats, (float) c.lengthMin - 1e-6f) << c.preset;
            EXPECT_LE (n.lengthBeats, (float) c.lengthMax + 1e-6f) << c.preset;
            EXPECT_EQ (n.midiNote, original[i].midiNote);
        }
        EXPECT_TRUE (seedsDiffer) << c.preset << ": another seed, another result";
    }
}
} // namespace
