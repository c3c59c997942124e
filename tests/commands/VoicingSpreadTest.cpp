// The voicing spread: the order search against an exhaustive walk over every
// order, the worked chords, the bass's octave, the extra notes with their
// links and the octave of a link that hangs on a moved note.

#include "BatchTransformRig.h"

#include "commands/VoicingSpread.h"

#include <algorithm>
#include <random>

namespace
{
using batchtest::BatchTransforms;
using zibro::commands::voicing::placeClass;
using zibro::commands::voicing::searchVoicing;

// Every order in lexicographic order; only a strict improvement wins.
zibro::commands::voicing::Voicing exhaustive (int bass, int top, int spread, std::vector<int> classes)
{
    zibro::commands::voicing::Voicing best;
    // Larger than any cost that can occur here, so the first order is taken whatever it costs.
    double bestCost = 1.0e18;
    // The classes must come in sorted. next_permutation goes on from the order it is given and
    // stops after the last one, so an unsorted start would miss the orders before it.
    do
    {
        int prev = bass;
        double cost = 0.0;
        std::vector<int> chosen { bass };
        for (const int c : classes)
        {
            const int pitch = placeClass (c, prev, top, spread);
            // The cost is the squared miss of each step from the wanted spread. With bass 60,
            // spread 4 and classes 4 then 7, the pitches are 64 and 67: the steps of 4 and 3 cost
            // 0 and 1.
            cost += (double) (pitch - prev - spread) * (double) (pitch - prev - spread);
            chosen.push_back (pitch);
            prev = pitch;
        }
        // On a tie the earlier order stays, and the bounded search must settle ties the same way
        // for the orders to match.
        if (cost < bestCost)
        {
            bestCost = cost;
            best = { classes, chosen, cost };
        }
    } while (std::next_permutation (classes.begin(), classes.end()));
    return best;
}

TEST (VoicingSearch, PlacingAClassTakesTheNearestCandidateAboveTheVoiceBelow)
{
    struct Case
    {
        // The aim is prev + spread, and the nearest pitch of the class above prev and not above
        // top wins. Class 4 over 67 with spread 7 aims at 74 and takes 76, because 64 lies below
        // the previous voice.
        int pitchClass, prev, top, spread, expected;
    } cases[] = {
        { 4, 60, 84, 4, 64 },   { 7, 60, 84, 4, 67 },  { 4, 67, 84, 7, 76 }, { 0, 60, 84, 6, 72 },
        { 6, 60, 84, 0, 66 },   // the lowest candidate above prev
        { 3, 60, 72, 24, 63 },  // nothing nearer below top
        { 4, 70, 72, 4, 72 },   // no candidate: the next octave, held at top
        { 11, 127, 127, 1, 127 },
        { 0, 60, 84, 12, 72 },  // 72 and 84 tie... 72 is nearer
        { 5, 55, 84, 12, 65 },  // 65 (2 off) beats 77 (10 off)
        { 2, 48, 84, 7, 50 },   // 50 and 62: 5 off and 7 off
    };
    for (const auto& c : cases)
        EXPECT_EQ (placeClass (c.pitchClass, c.prev, c.top, c.spread), c.expected)
            << c.pitchClass << " over " << c.prev << " top " << c.top << " spread " << c.spread;
}

TEST (VoicingSearch, TheBoundedSearchEqualsTheExhaustiveOne)
{
    // The fixed seed repeats the same rounds on every run, so a failure can be reproduced.
    std::mt19937 random (133);
    for (int round = 0; round < 400; ++round)
    {
        std::uniform_int_distribution<int> classCount (1, 7), bassPick (0, 100), spreadPick (1, 24), octavePick (1, 8);
        const int bass = bassPick (random);
        // The bass is at most 100, so the top stays at least an octave above it even after being
        // held to 127, the highest MIDI note.
        const int top = std::min (bass + 12 * octavePick (random), 127);
        const int spread = spreadPick (random);
        std::vector<int> classes;
        // The bass's own class is left out, which leaves 11 to draw from. The cut to at most 7
        // below therefore only ever shortens the list, and it keeps the exhaustive walk to 5040
        // orders or fewer.
        for (int pc = 0; pc < 12; ++pc)
            if (pc != bass % 12)
                classes.push_back (pc);
        std::shuffle (classes.begin(), classes.end(), random);
        classes.resize ((std::size_t) classCount (random));
        // Shuffling and cutting picked a random subset; sorting it again gives the exhaustive walk
        // the start it needs.
        std::sort (classes.begin(), classes.end());
        const auto got = searchVoicing (bass, top, spread, classes);
        const auto want = exhaustive (bass, top, spread, classes);
        ASSERT_EQ (got.order, want.order) << "bass " << bass << " top " << top << " spread " << spread;
        ASSERT_EQ (got.chosen, want.chosen);
        // Exact comparison of doubles is sound here, as the costs are small sums of squared whole
        // numbers.
        ASSERT_EQ (got.cost, want.cost);
    }
}

TEST (VoicingSearch, TwelveClassesFinishOnTheWorstSpread)
{
    // Eleven classes over the bass have 39916800 orders, so the search has to cut most of that
    // work to finish in reasonable time.
    std::vector<int> classes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    // Spread 24 in one octave: every order costs much the same, nothing prunes early.
    const auto voicing = searchVoicing (60, 72, 24, classes);
    ASSERT_EQ (voicing.order.size(), 11u);
    EXPECT_EQ (voicing.chosen.front(), 60);
}

struct Chord
{
    std::vector<int> pitches;
    const char* params;
    std::vector<int> after;   // the targets' new pitches in the given order
    std::vector<int> extras;  // the added notes' pitches, in creation order
    // Compared with the raw reply, which is a JSON string, hence the quotes inside the text. Empty
    // means the command must succeed.
    juce::String error;
};

TEST_F (BatchTransforms, VoicingSpreadRevoicesWorkedChords)
{
    // With spread 7 the chord 60, 64, 67 becomes 60, 76, 67: taking class 7 first hits 67 exactly
    // and then misses 74 by 2, a cost of 4, while class 4 first gives 64 and 67 at 9 + 16 = 25.
    // Octave shifts stop at the MIDI range: 40 moved down four octaves would be -8 and ends at 4,
    // and 120 cannot rise. A note that doubles the bass's class, 60 over 48, falls onto the bass.
    const Chord chords[] = {
        { { 60 }, "", {}, {}, "\"error: need at least 2 notes for voicing spread\"" },
        { { 48, 60 }, "", {}, {}, "\"error: need at least 2 distinct pitch classes\"" },
        { { 60, 64, 67 }, ",\"spread\":4,\"octaves\":2,\"allowExtraNotes\":false", { 60, 64, 67 }, {}, {} },
        { { 60, 64, 67 }, ",\"spread\":7", { 60, 76, 67 }, {}, {} },
        { { 48, 55 }, ",\"spread\":7,\"octaves\":2", { 48, 55 }, { 60, 67 }, {} },
        { { 40, 44 }, ",\"octaveTranspose\":-4,\"allowExtraNotes\":false", { 4, 8 }, {}, {} },
        { { 60, 64, 67 }, ",\"octaves\":0", { 60, 64, 67 }, {}, {} },
        { { 48, 60, 52 }, ",\"allowExtraNotes\":false", { 48, 48, 52 }, {}, {} },
        { { 120, 125 }, ",\"octaveTranspose\":4,\"allowExtraNotes\":false", { 120, 125 }, {}, {} },
    };
    for (const auto& chord : chords)
    {
        notes().clearAllNotes();
        std::vector<int> made;
        for (const int pitch : chord.pitches)
            made.push_back (add (pitch, 1.0f, 2.0f, 90));
        // Counted after the notes are added, so that the difference is the command's own. It is
        // one step even when the command answers with an error.
        const auto steps = undoSteps();
        const auto reply = batch ("{\"transform\":\"voicing_spread\"" + juce::String (chord.params) + "}");
        EXPECT_EQ (undoSteps(), steps + 1);
        if (chord.error.isNotEmpty())
        {
            EXPECT_EQ (reply, chord.error);
            for (std::size_t i = 0; i < made.size(); ++i)
                EXPECT_EQ (at (made[i]).midiNote, chord.pitches[i]);
            continue;
        }
        const auto object = juce::JSON::parse (reply);
        for (std::size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ (at (made[i]).midiNote, chord.after[i]) << chord.params << " note " << i;
        // Notes that kept their pitch count as affected too, and the added ones are included.
        EXPECT_EQ ((int) object["notesAffected"], (int) (made.size() + chord.extras.size())) << chord.params;
        EXPECT_EQ (object.hasProperty ("newNoteIds"), ! chord.extras.empty()) << chord.params;
        const auto created = idsOf (object["newNoteIds"]);
        // Must stop the test on a mismatch, since the loop below indexes the expected extras by
        // the created ones.
        ASSERT_EQ (created.size(), chord.extras.size()) << chord.params;
        for (std::size_t k = 0; k < created.size(); ++k)
        {
            const auto extra = at (created[k]);
            EXPECT_EQ (extra.midiNote, chord.extras[k]);
            EXPECT_FLOAT_EQ (extra.startBeat, 1.0f);
            EXPECT_FLOAT_EQ (extra.lengthBeats, 2.0f);
            EXPECT_EQ (extra.velocity, 90);
        }
    }
}

TEST_F (BatchTransforms, ExtraNotesLinkToWhatTheyDouble)
{
    const int c = add (48, 0.0f, 1.0f);
    const int g = add (55, 0.0f, 1.0f);
    const auto created = idsOf (batchObject ("{\"transform\":\"voicing_spread\",\"spread\":7}")["newNoteIds"]);
    ASSERT_EQ (created.size(), 2u);
    // The extras come in ascending order, 60 over 48 and 67 over 55. Each is the slave of the note
    // it doubles, at 1:1 and one octave up.
    for (const auto& [extra, source] : { std::pair { created[0], c }, std::pair { created[1], g } })
    {
        const auto all = links();
        const auto link = std::find_if (all.begin(), all.end(), [&] (const auto& l) { return l.slaveNoteId == extra; });
        ASSERT_NE (link, all.end());
        EXPECT_EQ (link->masterNoteId, source);
        EXPECT_EQ (link->slaveHarmonic, 1);
        EXPECT_EQ (link->masterHarmonic, 1);
        EXPECT_EQ (link->octaveTranspose, 1);
    }
}

TEST_F (BatchTransforms, ALinkOnAMovedNoteTakesItsNewOctave)
{
    const int c = add (60, 0.0f, 1.0f);
    const int e = add (64, 0.0f, 1.0f);
    add (67, 0.0f, 1.0f);
    // The first argument becomes the slave, so the upper note hangs on the lower one.
    ASSERT_GE (notes().createLink (e, c).linkId, 0);
    {
        // The lock covers the direct edit of the store, and the inner scope releases it before the
        // batch command runs.
        const auto lock = notes().lockNotes();
        auto& store = notes().getLinkStore();
        auto& link = store.linkForEditAt (0);
        // 5:4 without an octave shift is the major third from 60 to 64. The note then moves to 76,
        // an octave higher, so the link must end at one octave with the same harmonics.
        link.slaveHarmonic = 5;
        link.masterHarmonic = 4;
        link.octaveTranspose = 0;
    }
    batch ("{\"transform\":\"voicing_spread\",\"spread\":7}");
    EXPECT_EQ (at (e).midiNote, 76);
    const auto all = links();
    const auto link = std::find_if (all.begin(), all.end(), [&] (const auto& l) { return l.slaveNoteId == e; });
    ASSERT_NE (link, all.end());
    EXPECT_EQ (link->slaveHarmonic, 5) << "the harmonics stay";
    EXPECT_EQ (link->masterHarmonic, 4);
    EXPECT_EQ (link->octaveTranspose, 1);
}
} // namespace
