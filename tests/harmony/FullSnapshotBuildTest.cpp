// The full render snapshot build on records (projected straight from the
// clips, graph on records, the solve of linked notes only) against the build
// through whole timeline Notes and a solve of every note, on random projects
// with every kind of note data, loop cuts, near-equal starts, repeated and
// scattered ids and links of every kind: the same, bit for bit.

#include "FullSnapshotBuildRig.h"

#include <gtest/gtest.h>

using namespace fullbuild;

TEST (FullSnapshotBuild, RecordsMatchTheBuildThroughWholeNotes)
{
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto p = Maker (seed).make();

        // The projection: the same notes, places and origins.
        std::vector<uint32_t> freeAt, freeAtRecords;
        std::vector<TimelineOrigin> origins, originsRecords;
        auto timeline = buildTimelineNotesWithClips (p.freeNotes, p.tracks, freeAt, &origins);
        auto records = buildTimelineRecordsWithClips (p.freeNotes, p.tracks, freeAtRecords, &originsRecords);
        ASSERT_EQ (records.size(), timeline.size());
        for (size_t i = 0; i < timeline.size(); ++i)
        {
            ASSERT_TRUE (sameNote (timeline[i], noteOf (records.records()[i]))) << i;
            ASSERT_EQ (records.records()[i].whole != nullptr, ! recordHoldsWholeNote (timeline[i])) << i;
            ASSERT_EQ (origins[i].clip, originsRecords[i].clip);
            ASSERT_EQ (origins[i].note, originsRecords[i].note);
            ASSERT_EQ (origins[i].pass, originsRecords[i].pass);
        }
        ASSERT_EQ (freeAt, freeAtRecords);

        // The graph: the same ids, links and groups.
        auto graph = buildProjectedHarmonicGraph (timeline, p.links);
        auto recordGraph = buildProjectedRenderGraph (std::move (records), p.links);
        ASSERT_EQ (recordGraph.notes.size(), graph.notes.size());
        for (size_t i = 0; i < graph.notes.size(); ++i)
            ASSERT_TRUE (sameNote (graph.notes[i], noteOf (recordGraph.notes.records()[i]))) << i;

        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameGroups (recordGraph.graphIdsByNoteId, plainGroupsOf (timeline, graph.notes)));

        // The solve of linked notes only against a solve of every note.
        const auto every = solveHarmonicGraphFrequencies (graph.notes, graph.links);
        const auto fast = solveProjectedNotes (recordGraph.notes.records(), recordGraph.links);
        ASSERT_EQ (fast.size(), every.size());
        for (const auto& [id, hz] : every)
            ASSERT_EQ (bits (fast.at (id)), bits (hz)) << id;

        // The whole snapshot, through whole notes, on records, and on records
        // with the stages at once (on one thread at this size).
        const auto want = buildFrequencySnapshot (std::move (graph), 1);
        const auto got = buildFrequencySnapshot (std::move (recordGraph), 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want));
        const auto atOnce = buildFrequencySnapshot (buildTimelineRecordsWithClips (p.freeNotes, p.tracks), p.links, 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*atOnce, *want));
        // Every query answers as the frequencies and groups read plainly.
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectPlainAnswers (*got));
    }
}

TEST (FullSnapshotBuildConcurrency, StagesOnSeveralThreadsMatchTheBuildThroughWholeNotes)
{
    // Projects large enough that the projection and the snapshot stages run
    // in several chunks at once: random tracks copied under new clip and
    // note ids until there are 20,000 timeline notes.
    int built = 0;
    for (uint32_t seed = 1; built < 3; ++seed)
    {
        SCOPED_TRACE (seed);
        auto p = Maker (seed).make();
        const auto perCopy = buildTimelineNotesWithClips ({}, p.tracks).size();
        if (perCopy < 40)
            continue;
        // The first shares ids between copies; the others have compact ids
        // of their own and no clip note standing for another (so the
        // groups take their quickest way).
        const bool shareIds = built == 0;
        int32_t stride = 1;
        for (auto& track : p.tracks)
            for (auto& clip : track.clips)
                for (auto& note : clip.notes.edit())
                {
                    if (! shareIds)
                        note.sourceNoteId = -1;
                    stride = std::max ({ stride, note.id + 1, note.sourceNoteId + 1 });
                }
        if (! shareIds && stride > 100000)
            continue;
        ++built;
        const auto original = p.tracks;
        for (int copy = 1; static_cast<size_t> (copy) * perCopy < 20000; ++copy)
            for (auto track : original)
            {
                for (auto& clip : track.clips)
                {
                    clip.id += 1000 * copy;
                    for (auto& note : clip.notes.edit())
                    {
                        // Some copies share ids, else every copy has ids of its own.
                        note.id += shareIds ? 3'000'000 * (copy % 7) : stride * copy;
                    }
                }
                p.tracks.push_back (std::move (track));
            }
        const auto timeline = buildTimelineNotesWithClips (p.freeNotes, p.tracks);
        auto graph = buildProjectedHarmonicGraph (timeline, p.links);
        const auto plainGroups = plainGroupsOf (timeline, graph.notes);
        const auto want = buildFrequencySnapshot (std::move (graph), 1);
        const auto got = buildFrequencySnapshot (buildTimelineRecordsWithClips (p.freeNotes, p.tracks), p.links, 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want));
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameGroups (got->noteGroups, plainGroups));
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectPlainAnswers (*got));
    }
}

TEST (FullSnapshotBuild, ToleranceOrderMatchesAComparisonSort)
{
    // The reference: exact (start, key, index) order by comparisons, then
    // each run within the tolerance of its first start ordered by key.
    const auto reference = [] (std::vector<ToleranceSortKey> keys, float tolerance) {
        sortKeysByExactStartWithComparisons (keys);
        for (auto run = keys.begin(); run != keys.end();)
        {
            auto end = run + 1;
            while (end != keys.end() && std::abs (end->start - run->start) <= tolerance)
                ++end;
            std::sort (run, end, [] (const auto& a, const auto& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
            run = end;
        }
        return keys;
    };
    std::mt19937 rng (7);
    for (int round = 0; round < 200; ++round)
    {
        std::vector<ToleranceSortKey> keys (300 + rng() % 2000);
        const int grid = 1 + static_cast<int> (rng() % 200);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            float start = static_cast<float> (static_cast<int> (rng() % static_cast<uint32_t> (grid)) - grid / 3) * 0.25f;
            if (rng() % 4 == 0)
                start += 0.00003f * static_cast<float> (rng() % 5);
            if (rng() % 20 == 0)
                start = rng() % 2 == 0 ? -0.0f : 1.0e30f;
            keys[i] = { start, static_cast<int64_t> (rng() % 50) - 25, static_cast<uint32_t> (i) };
        }
        for (const float tolerance : { 0.0001f, 0.0f, 0.3f })
        {
            auto got = keys;
            sortKeysByStartWithinTolerance (got, tolerance);
            const auto want = reference (keys, tolerance);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ (got[i].index, want[i].index) << round << " " << tolerance << " " << i;
        }
    }
}

TEST (FullSnapshotBuild, LinkedGroupsSolvedInBatchesMatchOneSolve)
{
    // Enough linked notes for several batches: many small groups, chains
    // and one group larger than a batch, with repeated ids and contradictory
    // cycles, in shuffled list order.
    std::mt19937 rng (11);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    std::vector<Note> notes (9000);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].id = 1 + static_cast<int32_t> (i);
        if (pick (50) == 0)
            notes[i].id = notes[static_cast<size_t> (pick (static_cast<int> (i) + 1))].id;
        notes[i].midiNote = 30 + pick (60);
        notes[i].startBeat = static_cast<float> (pick (400)) * 0.25f;
        notes[i].centsOffset = pick (4) == 0 ? static_cast<float> (pick (41) - 20) : 0.0f;
        notes[i].isRoot = pick (7) == 0;
    }
    std::vector<HarmonicLink> links;
    const auto link = [&] (int32_t slave, int32_t master) {
        links.push_back ({ static_cast<int32_t> (links.size() + 1), slave, master, pick (12) == 0 ? 0 : 1 + pick (7), 1 + pick (7), pick (3) - 1 });
    };
    for (int i = 0; i < 2500; ++i) // one group larger than a batch
        link (1 + pick (3000), 1 + pick (3000));
    for (int i = 0; i < 3000; ++i) // small groups
    {
        const int a = 3001 + pick (6000);
        link (a, std::min (9000, a + 1 + pick (3)));
    }
    link (1, 99999); // names no note
    std::shuffle (notes.begin(), notes.end(), rng);

    const RenderNoteList records (notes);
    const auto want = solveHarmonicGraphFrequencies (notes, links);
    const auto got = solveProjectedNotes (records.records(), links);
    ASSERT_EQ (got.size(), want.size());
    for (const auto& [id, hz] : want)
        ASSERT_EQ (bits (got.at (id)), bits (hz)) << id;
}
