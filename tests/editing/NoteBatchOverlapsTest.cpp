// A batch of added notes resolves its overlaps exactly as adding and
// resolving the notes one at a time does, on random projects with bends,
// loop repeats, links, shared starts and an EDO grid.

#include "processor/NotesAndLinks.h"
#include "support/EditingFixtures.h"
#include "support/NotesAndLinksRig.h"
#include "support/ScopedTempHome.h"

#include "editing/NoteOverlaps.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace
{
using Batch = std::vector<NotesAndLinks::NoteToAdd>;

struct Scenario
{
    unsigned seed;
    int edoSteps;
    bool loopAndLinks; // a note loop with repeats and linked notes before the batch
    int keys;          // distinct keys the notes use
    int batchSize;
};

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// The same project on any rig: random notes, some bent, some linked, and a
// loop whose repeats sit on the batch's keys.
void fillProject (zibrotest::NotesAndLinksRig& rig, const Scenario& c)
{
    std::mt19937 random (c.seed);
    auto& area = rig.getNotesAndLinks();
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i)
    {
        const int key = 60 + (int) (random() % (unsigned) c.keys);
        const float start = 0.25f * (float) (random() % 64);
        const float length = 0.25f * (float) (1 + random() % 16);
        const int id = zibrotest::addStoredNote (rig, key, start, length, (int) (random() % 2)).id;
        ids.push_back (id);
        if (random() % 4 == 0)
        {
            Sonvale::PitchBendPoint from, to;
            to.pos = 1.0f;
            to.semi = (random() % 2 == 0 ? 1.0f : -1.0f) * (float) (1 + random() % 3);
            area.findNoteForEdit (id)->pitchBendPoints = { from, to };
        }
    }
    if (! c.loopAndLinks)
        return;
    for (int i = 0; i + 1 < (int) ids.size(); i += 5)
        zibrotest::addLink (rig, ids[(size_t) i + 1], ids[(size_t) i], 3, 2);
    const int loop = area.createNoteLoop (0.0f, 4.0f, 127.0f, 0.0f, 0);
    area.setLoopRepetitions (loop, 2);
}

Batch randomBatch (const Scenario& c)
{
    std::mt19937 random (c.seed * 7919u + 1u);
    Batch batch;
    for (int i = 0; i < c.batchSize; ++i)
    {
        NotesAndLinks::NoteToAdd n;
        n.midiNote = 60 + (int) (random() % (unsigned) c.keys);
        n.startBeat = 0.25f * (float) (random() % 64);
        n.lengthBeats = 0.25f * (float) (random() % 17); // zero lengths too
        n.velocity = 1 + (int) (random() % 127);
        n.trackId = random() % 8 == 0 ? 99 : (int) (random() % 2); // 99: no such track
        n.isRoot = random() % 10 == 0;
        batch.push_back (n);
        if (random() % 5 == 0) // a second note at the same start
        {
            n.lengthBeats = 0.5f;
            batch.push_back (n);
        }
    }
    return batch;
}

std::vector<int> oneAtATime (NotesAndLinks& area, const Batch& batch)
{
    std::vector<int> ids;
    for (const auto& b : batch)
    {
        const int id = area.addNoteWithParams (b.midiNote, b.startBeat, b.lengthBeats, b.velocity, b.trackId);
        area.resolveNoteOverlaps (id, {});
        if (b.isRoot)
            area.findNoteForEdit (id)->isRoot = true;
        ids.push_back (id);
    }
    return ids;
}

class NoteBatchOverlaps : public ::testing::TestWithParam<Scenario>
{
protected:
    zibrotest::ScopedTempHome home;
};

TEST_P (NoteBatchOverlaps, BatchEndsAsNotesAddedOneAtATime)
{
    const auto& c = GetParam();
    zibrotest::NotesAndLinksRig single, batched;
    single.hooks.edoSteps = c.edoSteps;
    batched.hooks.edoSteps = c.edoSteps;
    fillProject (single, c);
    fillProject (batched, c);
    const auto before = single.getNotesAndLinks().getNotes().size();
    const auto batch = randomBatch (c);

    const auto singleIds = oneAtATime (single.getNotesAndLinks(), batch);
    const auto batchIds = batched.getNotesAndLinks().addNotesResolvingOverlaps (batch);
    EXPECT_EQ (batchIds, singleIds);

    const auto expected = single.getNotesAndLinks().getNotes();
    const auto actual = batched.getNotesAndLinks().getNotes();
    // The batch met overlaps: some notes went.
    EXPECT_LT (expected.size(), before + batch.size());
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& a = actual[i];
        SCOPED_TRACE (testing::Message() << "note " << i << " id " << e.id);
        EXPECT_EQ (a.id, e.id);
        EXPECT_EQ (a.trackId, e.trackId);
        EXPECT_EQ (a.midiNote, e.midiNote);
        EXPECT_TRUE (sameBits (a.centsOffset, e.centsOffset));
        EXPECT_EQ (a.edoStep, e.edoStep);
        EXPECT_TRUE (sameBits (a.startBeat, e.startBeat));
        EXPECT_TRUE (sameBits (a.lengthBeats, e.lengthBeats)) << a.lengthBeats << " vs " << e.lengthBeats;
        EXPECT_EQ (a.velocity, e.velocity);
        EXPECT_EQ (a.isRoot, e.isRoot);
        EXPECT_EQ (a.loopId, e.loopId);
        EXPECT_EQ (a.loopIteration, e.loopIteration);
        EXPECT_EQ (a.pitchBendPoints.size(), e.pitchBendPoints.size());
    }
    const auto expectedLinks = single.getNotesAndLinks().getLinks();
    const auto actualLinks = batched.getNotesAndLinks().getLinks();
    ASSERT_EQ (actualLinks.size(), expectedLinks.size());
    for (size_t i = 0; i < expectedLinks.size(); ++i)
    {
        EXPECT_EQ (actualLinks[i].slaveNoteId, expectedLinks[i].slaveNoteId);
        EXPECT_EQ (actualLinks[i].masterNoteId, expectedLinks[i].masterNoteId);
        EXPECT_EQ (actualLinks[i].slaveHarmonic, expectedLinks[i].slaveHarmonic);
        EXPECT_EQ (actualLinks[i].masterHarmonic, expectedLinks[i].masterHarmonic);
    }
}

INSTANTIATE_TEST_SUITE_P (
    RandomProjects, NoteBatchOverlaps,
    ::testing::Values (Scenario { 1, 12, false, 4, 80 }, Scenario { 2, 12, true, 4, 80 }, Scenario { 3, 19, true, 3, 80 },
                       Scenario { 4, 12, true, 1, 200 },   // one key: a drum track's hits
                       Scenario { 5, 31, false, 6, 120 }, Scenario { 6, 12, true, 2, 150 },
                       Scenario { 7, 12, true, 5, 60 }, Scenario { 8, 19, false, 1, 120 }));

// The index's plan against the plan from the whole list, for every note of
// random lists on few keys whose starts and lengths include whole beats,
// near-equal starts, long and negative lengths, huge and non-finite values,
// loop repeats and bent notes.
TEST (SamePitchNoteIndex, PlansAsTheWholeListDoes)
{
    const float odd[] = { 0.0f, -0.0f, 0.00005f, -2.0f, 1.0e30f, -1.0e30f, 3.0e38f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN() };
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        std::mt19937 random (seed);
        const auto value = [&] (float scale) {
            return random() % 12 == 0 ? odd[random() % std::size (odd)]
                                      : scale * (float) (random() % 40) + (random() % 4 == 0 ? 0.00003f : 0.0f);
        };
        std::vector<Sonvale::Note> notes;
        const int count = 20 + (int) (random() % 120);
        for (int i = 0; i < count; ++i)
        {
            Sonvale::Note n;
            n.id = i + 1;
            n.midiNote = 60 + (int) (random() % 3);
            n.trackId = (int) (random() % 2);
            n.startBeat = value (0.25f);
            n.lengthBeats = random() % 10 == 0 ? 50.0f : value (0.125f);
            if (random() % 8 == 0)
            {
                n.loopId = 1;
                n.loopIteration = (int) (random() % 2);
            }
            if (random() % 6 == 0)
            {
                Sonvale::PitchBendPoint from, to;
                to.pos = 1.0f;
                to.semi = 2.0f;
                n.pitchBendPoints = { from, to };
            }
            notes.push_back (n);
        }
        std::set<std::pair<int32_t, int32_t>> keys;
        for (const auto& n : notes)
            keys.insert ({ n.trackId, n.midiNote });
        Sonvale::editing::SamePitchNoteIndex index;
        index.build (notes, keys);
        const auto lookup = [&] (int32_t id) -> const Sonvale::Note* { return &notes[(size_t) id - 1]; };
        for (const auto& n : notes)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " note " << n.id);
            const auto whole = Sonvale::editing::planNoteOverlaps (notes, n.id, {});
            const auto indexed = index.plan (n, lookup);
            EXPECT_EQ (indexed.deleteIds, whole.deleteIds);
            ASSERT_EQ (indexed.cuts.size(), whole.cuts.size());
            for (size_t i = 0; i < whole.cuts.size(); ++i)
            {
                EXPECT_EQ (indexed.cuts[i].first, whole.cuts[i].first);
                EXPECT_TRUE (sameBits (indexed.cuts[i].second, whole.cuts[i].second));
            }
            ASSERT_EQ (indexed.editedLength.has_value(), whole.editedLength.has_value());
            if (whole.editedLength)
            {
                EXPECT_TRUE (sameBits (*indexed.editedLength, *whole.editedLength));
            }
        }
    }
}
// One very long note on a key beside many short ones: a short note's plan
// reads the notes near it and the long one, not every note the long one's
// length reaches back over; and the plans stay those of the whole list.
TEST (SamePitchNoteIndex, ALongNoteWidensNoOtherNotesWindow)
{
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < 2000; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        n.midiNote = 60;
        n.startBeat = 0.25f * (float) i;
        n.lengthBeats = i == 0 ? 600.0f : 0.125f; // the first spans most of the others
        notes.push_back (n);
    }
    Sonvale::editing::SamePitchNoteIndex index;
    index.build (notes, { { 0, 60 } });
    int looked = 0;
    const auto lookup = [&] (int32_t id) -> const Sonvale::Note* {
        ++looked;
        return &notes[(size_t) id - 1];
    };
    int most = 0;
    for (const int at : { 5, 700, 1999 })
    {
        SCOPED_TRACE (at);
        Sonvale::Note drawn = notes[(size_t) at];
        drawn.lengthBeats = 0.5f; // reaches the next note
        notes[(size_t) at] = drawn;
        looked = 0;
        const auto indexed = index.plan (drawn, lookup);
        most = std::max (most, looked);
        const auto whole = Sonvale::editing::planNoteOverlaps (notes, drawn.id, {});
        EXPECT_EQ (indexed.deleteIds, whole.deleteIds);
        EXPECT_EQ (indexed.cuts.size(), whole.cuts.size());
        EXPECT_EQ (indexed.editedLength.has_value(), whole.editedLength.has_value());
    }
    EXPECT_LE (most, 8);
}
} // namespace

// Notes a move or resize left overlapping their neighbours resolve at once
// as they do one after another, each sparing the others: random projects,
// the edited notes shifted onto each other and onto the notes that stay.
TEST_P (NoteBatchOverlaps, EditedNotesResolveAsOneAfterAnother)
{
    const auto& c = GetParam();
    zibrotest::NotesAndLinksRig single, batched;
    for (auto* rig : { &single, &batched })
    {
        rig->hooks.edoSteps = c.edoSteps;
        fillProject (*rig, c);
        auto& area = rig->getNotesAndLinks();
        for (const auto& b : randomBatch (c))
            area.addNoteWithParams (b.midiNote, b.startBeat, b.lengthBeats, b.velocity, b.trackId);
    }
    std::set<int> edited;
    {
        std::mt19937 random (c.seed * 31u + 7u);
        for (const auto& n : single.getNotesAndLinks().getNotes())
            if (random() % 3 == 0)
                edited.insert (n.id);
    }
    const auto unresolved = single.getNotesAndLinks().getNotes();
    for (const int id : edited)
        single.getNotesAndLinks().resolveNoteOverlaps (id, edited);
    {
        auto edit = batched.getNotesAndLinks().beginEdit ("Move notes");
        batched.getNotesAndLinks().resolveEditedOverlaps (edit, edited);
    }

    const auto expected = single.getNotesAndLinks().getNotes();
    const auto actual = batched.getNotesAndLinks().getNotes();
    const bool resolvedSome = expected.size() != unresolved.size()
                              || ! std::equal (expected.begin(), expected.end(), unresolved.begin(),
                                               [] (const auto& a, const auto& b) { return sameBits (a.lengthBeats, b.lengthBeats); });
    EXPECT_TRUE (resolvedSome) << "the edited notes met overlaps";
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "note " << i << " id " << expected[i].id);
        EXPECT_EQ (actual[i].id, expected[i].id);
        EXPECT_EQ (actual[i].midiNote, expected[i].midiNote);
        EXPECT_TRUE (sameBits (actual[i].startBeat, expected[i].startBeat));
        EXPECT_TRUE (sameBits (actual[i].lengthBeats, expected[i].lengthBeats));
        EXPECT_TRUE (sameBits (actual[i].centsOffset, expected[i].centsOffset));
    }
    EXPECT_EQ (batched.getNotesAndLinks().getLinks().size(), single.getNotesAndLinks().getLinks().size());
}
