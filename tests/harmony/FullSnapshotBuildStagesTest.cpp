// The full build's stages on several threads and after edits, on grown
// random projects, against a plain serial build and a whole build.

#include "FullSnapshotBuildRig.h"

#include <gtest/gtest.h>

using namespace fullbuild;

namespace
{
// A random project grown past the size where the projection, the graph and
// the snapshot stages run in chunks on several threads: its tracks copied
// under new clip ids (ids shared between copies, or each copy's own), free
// notes copied too (some under ids already taken), and links between
// copies, cycles and links naming no note added.
Project grownProject (uint32_t seed, int variant, size_t notes = 18000)
{
    auto p = Maker (seed).make();
    std::mt19937 rng (seed * 31 + static_cast<uint32_t> (variant));
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    const bool shareIds = variant % 3 == 0;
    const bool ownSources = variant % 3 == 2; // no clip note standing for another
    const bool repeatFree = variant % 2 == 1;
    int32_t stride = 1;
    for (auto& track : p.tracks)
        for (auto& clip : track.clips)
            for (auto& note : clip.notes.edit())
            {
                if (ownSources)
                    note.sourceNoteId = -1;
                stride = std::max ({ stride, note.id + 1, note.sourceNoteId + 1 });
            }
    for (const auto& note : p.freeNotes)
        stride = std::max (stride, note.id + 1);
    if (! shareIds && stride > 100000)
        return {}; // scattered ids: copies of their own would not fit in 32 bits
    const auto perCopy = std::max<size_t> (1, buildTimelineNotesWithClips ({}, p.tracks).size());
    const auto originalTracks = p.tracks;
    const auto originalFree = p.freeNotes;
    const auto originalLinks = p.links;
    for (int copy = 1; static_cast<size_t> (copy) * perCopy < notes && copy < 2000; ++copy)
    {
        const int32_t offset = shareIds ? 3'000'000 * (copy % 7) : stride * copy;
        for (auto track : originalTracks)
        {
            for (auto& clip : track.clips)
            {
                clip.id += 1000 * copy;
                clip.startBeat += static_cast<float> (pick (4)) * 8.0f; // some copies start together: ties
                for (auto& note : clip.notes.edit())
                    note.id += offset;
            }
            p.tracks.push_back (std::move (track));
        }
        for (auto note : originalFree)
        {
            if (pick (4) != 0)
                continue;
            note.id = repeatFree && pick (10) == 0 ? note.id : note.id + offset; // some ids repeat
            note.startBeat += static_cast<float> (pick (3));
            p.freeNotes.push_back (note);
        }
        for (auto link : originalLinks)
        {
            if (pick (3) != 0)
                continue;
            link.id = static_cast<int32_t> (p.links.size()) + 1;
            if (! shareIds && pick (2) == 0)
                link.slaveNoteId += offset; // the copy's own note (or none)
            p.links.push_back (link);
        }
    }
    // Cycles, contradictory or not, and links to nothing.
    std::vector<int32_t> ends;
    for (const auto& n : p.freeNotes)
        ends.push_back (n.id);
    for (const auto& track : p.tracks)
        for (const auto& clip : track.clips)
            for (const auto& n : clip.notes)
                ends.push_back (n.id);
    for (int i = 0; i < 300 && ! ends.empty(); ++i)
    {
        const auto a = ends[static_cast<size_t> (pick (static_cast<int> (ends.size())))];
        const auto b = ends[static_cast<size_t> (pick (static_cast<int> (ends.size())))];
        const int32_t id = static_cast<int32_t> (p.links.size()) + 1;
        p.links.push_back ({ id, a, b, 1 + pick (7), 1 + pick (7), pick (3) - 1 });
        p.links.push_back ({ id + 1, b, a, 1 + pick (7), 1 + pick (7), pick (3) - 1 });
        if (pick (10) == 0)
            p.links.push_back ({ id + 2, a, 2'000'000'007, 3, 2, 0 });
    }
    return p;
}
} // namespace

TEST (FullSnapshotBuildConcurrency, EveryStageMatchesAPlainSerialBuild)
{
    // The plain build, one stage after another on one thread: whole
    // timeline notes, the graph on them, a solve of every note, the groups
    // pair by pair and the snapshot's index and group answers in one pass.
    // Against it: the full build (stages in chunks and beside each other)
    // and the builder's full build, part by part, bit for bit. The last
    // projects are large enough for the projection to take twice the chunks
    // the graph ids are given in.
    int built = 0;
    for (uint32_t seed = 1; built < 12; ++seed)
    {
        const int variant = built;
        const bool large = built >= 9;
        auto p = grownProject (seed, variant, large ? 70000 : 18000);
        const auto timeline = buildTimelineNotesWithClips (p.freeNotes, p.tracks);
        if (timeline.size() < (large ? 65536u : 17000u))
            continue;
        ++built;
        SCOPED_TRACE (testing::Message() << "seed " << seed << " variant " << variant << " notes " << timeline.size());

        auto graph = buildProjectedHarmonicGraph (timeline, p.links);
        const auto plainGroups = plainGroupsOf (timeline, graph.notes);
        const auto every = solveHarmonicGraphFrequencies (graph.notes, graph.links);
        const RenderNoteList plainRecords (timeline);
        const auto want = buildFrequencySnapshot (std::move (graph), 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameGroups (want->noteGroups, plainGroups));
        ASSERT_EQ (want->frequencies.size(), every.size());
        for (const auto& [id, hz] : every)
            ASSERT_EQ (bits (want->frequencies.at (id)), bits (hz)) << id;

        const auto got = buildFrequencySnapshot (buildTimelineRecordsWithClips (p.freeNotes, p.tracks), p.links, 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want));
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameGroups (got->noteGroups, plainGroups));
        // The index holds the same ids by rank (what later renames move).
        ASSERT_EQ (got->noteIndex.rankedFrom(), want->noteIndex.rankedFrom());
        ASSERT_EQ (got->noteIndex.rankedCount(), want->noteIndex.rankedCount());
        ASSERT_EQ (got->notes.chunkCount(), plainRecords.records().chunkCount());
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectPlainAnswers (*got));

        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto viaBuilder = builder.build (1);
        ASSERT_NE (viaBuilder, nullptr);
        ASSERT_FALSE (builder.lastBuildReused());
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*viaBuilder, *want));
        // Built again over what it kept: the kept state is dropped and the same comes out.
        builder.reset();
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto again = builder.build (1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*again, *want));
    }
}

TEST (FullSnapshotBuild, MovesAfterIdsOfFreeNotesAndSourcesApartOrMeeting)
{
    // Free notes and looped clips, one clip's notes standing for notes no
    // clip holds, then clips and free notes moved, each build held to a
    // whole build. The free ids lie above every source, among the sources
    // naming none, or one of them is a source: a free note naming a clip
    // note's group keeps the moves from being merged.
    enum class FreeIds
    {
        aboveSources,
        amongSources,
        oneIsASource
    };
    for (const auto freeIds : { FreeIds::aboveSources, FreeIds::amongSources, FreeIds::oneIsASource })
    {
        SCOPED_TRACE (static_cast<int> (freeIds));
        std::mt19937 rng (5);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        Project p;
        for (int t = 0; t < 2; ++t)
        {
            Track track (t);
            for (int c = 0; c < 3; ++c)
            {
                Clip clip;
                clip.id = 10 * t + c;
                clip.trackId = t;
                clip.startBeat = static_cast<float> (8 * c);
                clip.lengthBeats = 4.0f;
                clip.loopCount = 3;
                for (int n = 0; n < 6; ++n)
                {
                    ClipNote note;
                    note.id = 100 * (clip.id + 1) + 2 * n; // odd ids left for free notes among them
                    note.startBeat = 0.5f * static_cast<float> (n);
                    note.lengthBeats = 0.5f;
                    note.midiNote = 48 + pick (24);
                    clip.notes.edit().push_back (note);
                }
                track.clips.push_back (std::move (clip));
            }
            p.tracks.push_back (std::move (track));
        }
        for (size_t n = 0; n < p.tracks[1].clips[2].notes.size(); ++n)
            p.tracks[1].clips[2].notes.edit()[n].sourceNoteId = 5000 + 2 * static_cast<int> (n);
        for (int i = 0; i < 12; ++i)
        {
            Note note;
            note.id = freeIds == FreeIds::aboveSources ? 1'000'000 + i : 101 + 2 * 431 * i;
            note.midiNote = 50 + pick (20);
            note.startBeat = static_cast<float> (pick (48)) * 0.5f;
            p.freeNotes.push_back (note);
        }
        if (freeIds == FreeIds::oneIsASource)
            p.freeNotes[3].id = 5004;
        for (int i = 0; i < 10; ++i)
        {
            const auto& clipNote = p.tracks[0].clips[static_cast<size_t> (pick (3))].notes[static_cast<size_t> (pick (6))];
            p.links.push_back ({ i + 1, p.freeNotes[static_cast<size_t> (pick (12))].id, clipNote.id, 3, 2, 0 });
        }

        RenderSnapshotBuilder builder;
        for (uint64_t step = 1; step <= 40; ++step)
        {
            SCOPED_TRACE (step);
            if (step > 1 && step % 2 == 0)
                p.tracks[static_cast<size_t> (pick (2))].clips[static_cast<size_t> (pick (3))].startBeat = static_cast<float> (pick (32)) * 0.5f;
            else if (step > 1)
                p.freeNotes[static_cast<size_t> (pick (12))].startBeat = static_cast<float> (pick (48)) * 0.5f;
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (step);
            ASSERT_NE (got, nullptr);
            const auto want = buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.freeNotes, p.tracks), p.links), step);
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
        }
    }
}

TEST (FullSnapshotBuildConcurrency, EditsAfterABuildOfManyLinksMatchAWholeBuild)
{
    // Free notes in a chain of links, enough of them for the full build to
    // find the links' ends in chunks; the edits after it (pitches, starts,
    // ratios) read those ends. Each build against a whole one.
    std::mt19937 rng (11);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    Project p;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i)
    {
        Note note;
        note.id = 10 + 2 * i;
        note.startBeat = static_cast<float> (i / 4);
        note.midiNote = 40 + pick (40);
        p.freeNotes.push_back (note);
        if (i > 0)
            p.links.push_back ({ i, note.id, note.id - 2, 1 + pick (7), 1 + pick (7), pick (3) - 1 });
    }
    RenderSnapshotBuilder builder;
    for (uint64_t step = 1; step <= 16; ++step)
    {
        SCOPED_TRACE (step);
        auto& note = p.freeNotes[static_cast<size_t> (pick (count))];
        if (step > 1 && step % 3 == 0)
            note.midiNote = 40 + pick (40);
        else if (step > 1 && step % 3 == 1)
            note.startBeat = static_cast<float> (pick (count / 4));
        else if (step > 1)
        {
            auto& link = p.links[static_cast<size_t> (pick (count - 1))];
            link.slaveHarmonic = 1 + pick (7);
        }
        builder.take (p.freeNotes, {}, p.links);
        const auto got = builder.build (step);
        ASSERT_NE (got, nullptr);
        ASSERT_EQ (builder.lastBuildReused(), step > 1);
        const auto want = buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.freeNotes, {}), p.links), step);
        // The full build's groups in the order a whole build gives them.
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, step == 1 ? zibrotest::GroupOrder::same : zibrotest::GroupOrder::any));
    }
}

TEST (FullSnapshotBuildConcurrency, ManyFreeNotesAloneMatchAPlainSerialBuild)
{
    // Free notes with no clip around them, enough for every stage to run in
    // chunks: ids distinct, some repeated, some negative. The groups, index
    // and answers of the full build and the builder's against the plain one.
    enum class Ids
    {
        distinct,
        repeated,
        negative
    };
    for (const auto ids : { Ids::distinct, Ids::repeated, Ids::negative })
    {
        SCOPED_TRACE (static_cast<int> (ids));
        std::mt19937 rng (23);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        Project p;
        for (int i = 0; i < 20000; ++i)
        {
            Note note;
            note.id = ids == Ids::negative ? -20000 + 3 * i : 1 + 2 * i;
            if (ids == Ids::repeated && i > 0 && pick (40) == 0)
                note.id = p.freeNotes[static_cast<size_t> (pick (i))].id;
            note.startBeat = static_cast<float> (pick (4000)) * 0.25f;
            note.midiNote = 40 + pick (40);
            p.freeNotes.push_back (note);
            if (i > 0 && pick (2) == 0)
                p.links.push_back ({ i, note.id, p.freeNotes[static_cast<size_t> (pick (i))].id, 1 + pick (7), 1 + pick (7), 0 });
        }
        const auto timeline = buildTimelineNotesWithClips (p.freeNotes, {});
        auto graph = buildProjectedHarmonicGraph (timeline, p.links);
        const auto plainGroups = plainGroupsOf (timeline, graph.notes);
        const auto want = buildFrequencySnapshot (std::move (graph), 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameGroups (want->noteGroups, plainGroups));

        const auto got = buildFrequencySnapshot (buildTimelineRecordsWithClips (p.freeNotes, {}), p.links, 1);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want));
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectPlainAnswers (*got));
        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, {}, p.links);
        const auto viaBuilder = builder.build (1);
        ASSERT_NE (viaBuilder, nullptr);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*viaBuilder, *want));
    }
}
