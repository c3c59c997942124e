// The riff generator and the articulation presets on a real processor's
// notes: what they create or change, their clamps, and that a seed repeats.

#include "transforms/ArticulationPresets.h"
#include "transforms/RiffMachine.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
class Transforms : public ::testing::Test
{
protected:
    // A negative track stands for the first one. The cents are set on the stored note afterwards,
    // because the adding call does not take them; the lock is held for as long as the returned
    // pointer is used.
    int add (int pitch, float start, float length, int velocity = 100, float cents = 0.0f, int track = -1)
    {
        auto& tracks = processor->getTrackSettings().getTracks();
        const int id = notes().addNoteWithParams (pitch, start, length, velocity, track < 0 ? tracks.front().id : track);
        const auto lock = notes().lockNotes();
        notes().findNoteForEdit (id)->centsOffset = cents;
        return id;
    }
    // Returns a copy, so nothing points into the note list once the lock is released. An unknown
    // id fails the test but still yields an empty note, so the caller carries on without a null
    // pointer.
    Sonvale::Note at (int id)
    {
        const auto lock = notes().lockNotes();
        const auto* n = notes().findNoteById (id);
        EXPECT_NE (n, nullptr);
        return n != nullptr ? *n : Sonvale::Note {};
    }
    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }

    // Built before the processor and destroyed after it, so the temporary home is there for the
    // processor's whole life.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
};

TEST_F (Transforms, RiffStartsAtTheLatestEndAndWalksThePool)
{
    processor->getTrackSettings().initializeTracks (2);
    const int second = processor->getTrackSettings().getTracks()[1].id;
    const int low = add (48, 0.0f, 1.0f, 100, 0.0f, second);
    const int lowAgain = add (48, 0.5f, 0.5f, 100, 9.0f);
    const int high = add (55, 1.0f, 2.0f, 100, -4.0f);
    // The note at 55 ends at 1 + 2 = 3, the latest end, so riffs begin there. At density 1 each
    // step gets a note, which makes the count length over grid: 4 / 0.25 = 16, and 0.05 / 0.01 =
    // 5. Density 0 or below makes none.
    struct Case
    {
        RiffMachine::Params params;
        std::size_t notes;
        float firstStart, noteLength;
    } cases[] = {
        { { 1.0f, 4.0f, 7, 0.25f }, 16, 3.0f, 0.25f },
        { { 5.0f, 1.0f, 7, 0.5f }, 2, 3.0f, 0.5f },     // density clamps to 1
        { { 1.0f, 0.1f, 7, 0.5f }, 1, 3.0f, 0.5f },     // length below grid: one step
        { { 1.0f, 0.05f, 7, 0.0f }, 5, 3.0f, 0.01f },   // grid 0: steps of 0.01
        { { 0.0f, 4.0f, 7, 0.25f }, 0, 0.0f, 0.0f },
        { { -1.0f, 4.0f, 7, 0.25f }, 0, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // The unknown id 99999 is passed over. The note named first is the only one on the second
        // track, so the track check below can tell it from the others.
        const auto made = RiffMachine::generate (*processor, { low, lowAgain, high, 99999 }, c.params);
        ASSERT_EQ (made.size(), c.notes) << c.params.density << " " << c.params.length << " " << c.params.grid;
        for (std::size_t k = 0; k < made.size(); ++k)
        {
            const auto n = at (made[k]);
            EXPECT_NEAR (n.startBeat, c.firstStart + (float) k * c.noteLength, 1e-5);
            EXPECT_FLOAT_EQ (n.lengthBeats, c.noteLength);
            EXPECT_EQ (n.trackId, second) << "the first found note's track";
            EXPECT_TRUE (n.midiNote == 48 || n.midiNote == 55);
            // Two source notes share pitch 48, with 0 and 9 cents; 0 shows that the earlier one in
            // the list counts.
            EXPECT_FLOAT_EQ (n.centsOffset, n.midiNote == 48 ? 0.0f : -4.0f) << "the first note found at a pitch";
            EXPECT_TRUE (n.velocity >= 80 && n.velocity <= 104);
        }
        // Leaves just the three source notes for the next case.
        for (const int id : made)
            notes().deleteNoteById (id);
    }
    EXPECT_TRUE (RiffMachine::generate (*processor, {}, {}).empty());
    EXPECT_TRUE (RiffMachine::generate (*processor, { 123456 }, {}).empty());
}

// Values a command may send: not finite makes nothing; huge or negative
// sizes end at once (the step count is capped), with nothing undefined.
TEST_F (Transforms, RiffTakesHostileValuesCleanly)
{
    const std::vector<int> source { add (60, 0.0f, 1.0f), add (67, 0.0f, 1.0f) };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 3.0e38 / 0.01 overflows a float, so that case depends on the cap to finish, and density 0
    // keeps it from adding notes. A negative or tiny grid is raised to 0.01, and a length below
    // one step still counts as one.
    struct Case
    {
        RiffMachine::Params params;
        std::size_t atMost;
    } cases[] = {
        { { nan, 4.0f, 1, 0.25f }, 0 },   { { 1.0f, nan, 1, 0.25f }, 0 },    { { 1.0f, 4.0f, 1, nan }, 0 },
        { { inf, 4.0f, 1, 0.25f }, 0 },   { { 1.0f, inf, 1, 0.25f }, 0 },    { { 1.0f, 4.0f, 1, -inf }, 0 },
        { { 1.0f, 4.0f, 1, inf }, 0 },    { { 0.0f, 3.0e38f, 1, 0.01f }, 0 }, // capped steps, none placed
        { { 1.0f, -5.0f, 1, -2.0f }, 1 }, // one step of 0.01
        { { 1.0f, 1.0e-30f, 1, 1.0e-30f }, 1 },
    };
    for (const auto& c : cases)
    {
        const auto made = RiffMachine::generate (*processor, source, c.params);
        EXPECT_LE (made.size(), c.atMost) << c.params.density << " " << c.params.length << " " << c.params.grid;
        for (const int id : made)
        {
            EXPECT_TRUE (std::isfinite (at (id).startBeat));
            notes().deleteNoteById (id);
        }
    }
    // Only the two source notes may remain, so a note that was added but not returned would show
    // up here.
    EXPECT_EQ (notes().getNotes().size(), 2u);
}

TEST_F (Transforms, RiffRepeatsForASeed)
{
    const std::vector<int> source { add (60, 0.0f, 1.0f), add (64, 0.0f, 1.0f), add (67, 0.0f, 1.0f), add (72, 0.0f, 1.0f) };
    // Deletes its notes before returning, so each run starts from the same four. The density of
    // 0.6 leaves some of the 32 steps empty, and the start beats compared here show which ones.
    const auto riff = [&] (std::uint32_t seed)
    {
        std::vector<std::pair<int, float>> out;
        for (const int id : RiffMachine::generate (*processor, source, { 0.6f, 8.0f, seed, 0.25f }))
        {
            out.emplace_back (at (id).midiNote, at (id).startBeat);
            notes().deleteNoteById (id);
        }
        return out;
    };
    const auto first = riff (12345);
    EXPECT_EQ (riff (12345), first);
    EXPECT_NE (riff (54321), first);
    for (std::size_t k = 1; k < first.size(); ++k)
        EXPECT_GT (first[k].second, first[k - 1].second) << "in time order";
}

TEST_F (Transforms, PresetsAreFoundIgnoringCase)
{
    ASSERT_EQ (ArticulationPresets::all().size(), 5u);
    struct Case
    {
        const char* name;
        const char* found; // null: none
    } cases[] = { { "drums", "Drums" }, { "DRUMS", "Drums" }, { "Drum", nullptr }, { "piano", "Piano" },
                  { "Winds", "Winds" }, { "", nullptr } };
    for (const auto& c : cases)
    {
        const auto* preset = ArticulationPresets::find (c.name);
        // EXPECT_STREQ takes two null pointers as equal, so a preset that is rightly not found
        // passes.
        EXPECT_STREQ (preset != nullptr ? preset->name : nullptr, c.found) << c.name;
    }
}

TEST_F (Transforms, ArticulationStaysInsideItsBounds)
{
    std::vector<int> ids;
    // The notes sit at the limits: the first starts at 0, where any earlier shift would be
    // negative, the second lasts 0.005, below the 0.01 minimum, and the velocities cycle through
    // 1, 127 and 64.
    for (int k = 0; k < 40; ++k)
        ids.push_back (add (60, k == 0 ? 0.0f : 0.001f * (float) k, k == 1 ? 0.005f : 1.0f, k % 3 == 0 ? 1 : (k % 3 == 1 ? 127 : 64)));
    const auto before = notes().getNotes();
    const auto* guitar = ArticulationPresets::find ("Guitar");
    ArticulationPresets::apply (*processor, ids, *guitar, 1);
    for (std::size_t k = 0; k < ids.size(); ++k)
    {
        const auto n = at (ids[k]);
        EXPECT_GE (n.startBeat, 0.0f);
        EXPECT_TRUE (n.velocity >= 1 && n.velocity <= 127);
        // A note shorter than 0.01 may still be raised to that minimum, as the second one is from
        // 0.005.
        EXPECT_LE (n.lengthBeats, std::max (before[k].lengthBeats, 0.01f)) << "guitar never lengthens";
        EXPECT_GE (n.lengthBeats, 0.01f);
    }
    // Taken again because the guitar preset has already changed the lengths; drums must keep them
    // as they now are.
    const auto drumsBefore = notes().getNotes();
    ArticulationPresets::apply (*processor, ids, *ArticulationPresets::find ("Drums"), 2);
    for (std::size_t k = 0; k < ids.size(); ++k)
        EXPECT_FLOAT_EQ (at (ids[k]).lengthBeats, std::max (drumsBefore[k].lengthBeats, 0.01f));
}

TEST_F (Transforms, ArticulationRepeatsPerSeedAndSkipsUnknownIdsWithoutDrawing)
{
    const std::vector<int> ids { add (60, 1.0f, 1.0f), add (62, 2.0f, 1.0f), add (64, 3.0f, 1.0f) };
    // Applies the preset, reads the results and puts the notes back, so each run starts from the
    // same state. Results are read in the order of ids, not of list, so runs with different lists
    // can be compared note by note.
    const auto run = [&] (const std::vector<int>& list, unsigned seed)
    {
        const auto saved = notes().getNotes();
        ArticulationPresets::apply (*processor, list, *ArticulationPresets::find ("Strings"), seed);
        std::vector<std::tuple<float, int, float>> out;
        for (const int id : ids)
            out.emplace_back (at (id).startBeat, at (id).velocity, at (id).lengthBeats);
        // Taken after the calls to at, which lock for themselves.
        const auto lock = notes().lockNotes();
        for (const auto& n : saved)
            *notes().findNoteForEdit (n.id) = n;
        return out;
    };
    const auto first = run (ids, 678679);
    EXPECT_EQ (run (ids, 678679), first);
    // If an unknown id used up random numbers, the known notes after it would get other values and
    // the results would differ.
    EXPECT_EQ (run ({ 987654, ids[0], 987655, ids[1], ids[2] }, 678679), first);
    EXPECT_NE (run (ids, 1), first);
    EXPECT_NE (run ({ ids[2], ids[1], ids[0] }, 678679), first) << "the order of the ids matters";
}
} // namespace
