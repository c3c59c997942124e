// The full render snapshot build on records (projected straight from the
// clips, graph on records, the solve of linked notes only) against the build
// through whole timeline Notes and a solve of every note, on random projects
// with every kind of note data, loop cuts, near-equal starts, repeated and
// scattered ids and links of every kind: the same, bit for bit.

#include "SnapshotComparison.h"
#include "harmony/FullSnapshotBuild.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedGraphNodes.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"
#include "model/TimelineScratch.h"
#include "model/ToleranceSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
uint32_t bits (float f) { return std::bit_cast<uint32_t> (f); }

struct Project
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
};

class Maker
{
public:
    explicit Maker (uint32_t seed) : rng (seed) {}

    Project make()
    {
        Project p;
        const bool scattered = pick (4) == 0; // ids far apart: the solver's hash layout
        const bool repeats = pick (3) == 0;
        const bool sources = pick (2) == 0; // clip notes standing for another note
        int nextId = scattered ? 1 + pick (1000) : 1;
        const auto newId = [&] {
            const int id = nextId;
            nextId += scattered ? 1 + pick (2'000'000) : 1;
            return id;
        };
        for (int i = pick (40); i-- > 0;)
        {
            Note note;
            note.id = repeats && ! p.freeNotes.empty() && pick (5) == 0 ? p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id
                                                                        : newId();
            note.midiNote = pick (12) == 0 ? 130 + pick (5) : 40 + pick (40);
            note.startBeat = start();
            note.lengthBeats = 0.25f * static_cast<float> (1 + pick (8));
            note.centsOffset = cents();
            note.isRoot = pick (5) == 0;
            note.trackId = pick (3);
            decorate (note);
            p.freeNotes.push_back (note);
        }
        for (int t = 0; t < 1 + pick (3); ++t)
        {
            Track track (t);
            for (int c = pick (5); c-- > 0;)
            {
                Clip clip;
                clip.id = 100 * t + c;
                clip.trackId = t;
                clip.kind = pick (8) == 0 ? Clip::kindAudio : Clip::kindMidi;
                clip.startBeat = start();
                clip.lengthBeats = static_cast<float> (2 + pick (8));
                clip.loopCount = 1 + pick (4);
                clip.loopLengthBeats = pick (3) == 0 ? 0.0f : 0.5f * static_cast<float> (1 + pick (6));
                clip.loopEventMode = pick (2) == 0 ? Clip::LoopEventMode::StartsOnly : Clip::LoopEventMode::WindowOverlap;
                for (int n = pick (9); n-- > 0;)
                {
                    ClipNote note;
                    note.id = newId();
                    note.startBeat = static_cast<float> (pick (16)) * 0.25f + (pick (6) == 0 ? 0.00004f : 0.0f);
                    note.lengthBeats = pick (10) == 0 ? 0.0f : 0.25f * static_cast<float> (1 + pick (12));
                    note.midiNote = 40 + pick (40);
                    note.centsOffset = cents();
                    note.isRoot = pick (6) == 0;
                    note.velocity = 1 + pick (127);
                    if (sources && pick (6) == 0)
                        note.sourceNoteId = newId();
                    decorate (note);
                    clip.notes.edit().push_back (note);
                }
                track.clips.push_back (std::move (clip));
            }
            p.tracks.push_back (std::move (track));
        }
        std::vector<int32_t> ends;
        for (const auto& n : p.freeNotes)
            ends.push_back (n.id);
        for (const auto& track : p.tracks)
            for (const auto& clip : track.clips)
                for (const auto& n : clip.notes)
                {
                    ends.push_back (n.id);
                    ends.push_back (projectedClipNoteId (clip.id, n.id, 1 + pick (2)));
                }
        ends.push_back (nextId + 7); // names no note
        for (int i = pick (50); i-- > 0;)
        {
            HarmonicLink link;
            link.id = i + 1;
            link.slaveNoteId = ends[static_cast<size_t> (pick (static_cast<int> (ends.size())))];
            link.masterNoteId = ends[static_cast<size_t> (pick (static_cast<int> (ends.size())))];
            link.slaveHarmonic = pick (10) == 0 ? 0 : 1 + pick (7);
            link.masterHarmonic = 1 + pick (7);
            link.octaveTranspose = pick (3) - 1;
            p.links.push_back (link);
        }
        return p;
    }

private:
    std::mt19937 rng;

    int pick (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); }
    float start() { return static_cast<float> (pick (32)) * 0.25f + (pick (5) == 0 ? 0.00005f * static_cast<float> (pick (3)) : 0.0f); }
    float cents()
    {
        switch (pick (5))
        {
            case 0: return static_cast<float> (pick (41) - 20);
            case 1: return -0.0f;
            default: return 0.0f;
        }
    }

    // Data beyond the render record on some notes.
    template <typename AnyNote>
    void decorate (AnyNote& note)
    {
        switch (pick (10))
        {
            case 0: note.pitchBendPoints.push_back ({}); break;
            case 1: note.editDetails().lyrics = "la"; break;
            case 2: note.fadeInBeats = 0.125f; break;
            case 3: note.editDetails().samplePath = "s.wav"; break;
            case 4: note.editDetails().userPitchOverrides.push_back ({}); break;
            default: break;
        }
    }
};

// The groups by the plain rule: each free note under its id, each clip
// note's graph id under its source and under its own timeline id.
IdGroups plainGroupsOf (const std::vector<Note>& timeline, const std::vector<Note>& graphNotes)
{
    IdGroups::Builder groups;
    for (size_t i = 0; i < timeline.size(); ++i)
    {
        const auto& t = timeline[i];
        if (t.fromClipId < 0)
        {
            groups.reset (t.id);
            groups.add (t.id, t.id);
            continue;
        }
        const auto source = t.sourceNoteId >= 0 ? t.sourceNoteId : t.id;
        groups.add (source, graphNotes[i].id);
        if (t.id != source)
            groups.add (t.id, graphNotes[i].id);
    }
    return groups.build();
}
} // namespace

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
