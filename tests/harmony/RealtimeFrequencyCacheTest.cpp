/*
 * Publishes snapshots into a RealtimeFrequencyCache and compares what frequencyFor answers with
 * the exact graph solve or with fixed values. Some snapshots come from buildFrequencySnapshot,
 * others are put together by hand to reach the fallbacks. Each read passes the generation the
 * caller expects, and a mismatch is counted but still answered. Replaced snapshots stay on a
 * retired list until collectRetired, which the last two tests check for allocations and for a
 * reader on another thread.
 */
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/ProjectedHarmonicGraph.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;
using namespace Sonvale::harmony;

Note note (int32_t id, int32_t midi, float cents = 0.0f, float start = 0.0f)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.centsOffset = cents;
    n.startBeat = start;
    return n;
}

HarmonicLink link (int32_t slave, int32_t master, int32_t sh, int32_t mh)
{
    auto l = HarmonicLink {};
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = sh;
    l.masterHarmonic = mh;
    return l;
}

// The editor's exact answer for the same notes and links.
float exactFrequency (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links, int32_t id)
{
    // An id that resolves to nothing becomes 440, the cache's own answer for an unknown id, so
    // callers can compare unknown ids too.
    const auto graph = Sonvale::buildProjectedHarmonicGraph (notes, links);
    const auto solved = solveHarmonicGraphFrequencies (graph.notes, graph.links);
    return Sonvale::resolveProjectedFrequencyForRequestedNoteId (graph, solved, id, 0.0001f).value_or (440.0f);
}

TEST (RealtimeFrequencyCache, AgreesWithExactQueryAfterOneBlock)
{
    const std::vector<Note> notes { note (1, 69, 30), note (2, 60), note (3, 50, 0, 1) };
    const std::vector<HarmonicLink> links { link (3, 2, 5, 4) };
    RealtimeFrequencyCache cache;
    EXPECT_EQ (cache.snapshotGeneration(), 0u);
    cache.publish (buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph (notes, links), 1));

    // 30 cents above 440 Hz is about 447.69 Hz.
    EXPECT_NEAR (cache.frequencyFor (1, 1), 440.0 * std::pow (2.0, 30.0 / 1200.0), 1e-3);
    for (const int32_t id : { 1, 2, 3, 12345 })
        EXPECT_FLOAT_EQ (cache.frequencyFor (id, 1), exactFrequency (notes, links, id)) << id;
    EXPECT_FLOAT_EQ (cache.frequencyFor (12345, 1), 440.0f);
    EXPECT_EQ (cache.staleRequests(), 0u);
}

TEST (RealtimeFrequencyCache, NoteGroupAgreementAndFallbacks)
{
    // A clip note (id 7) projected as three instances 101..103.
    const auto make = [] (float third) {
        auto projected = std::make_shared<Sonvale::harmony::ProjectedNotes>();
        projected->notes = Sonvale::RenderNoteList ({ note (101, 64), note (102, 65), note (103, 66), note (200, 72) });
        auto indexes = std::make_shared<Sonvale::harmony::NoteIndexes>();
        indexes->noteIndex = Sonvale::NoteIndexMap::of (projected->notes.records());
        // Group 8 lists only 999, which has neither a note record nor a frequency, so asking for 8
        // ends at 440.
        indexes->noteGroups = { { 7, { 101, 102, 103 } }, { 8, { 999 } } };
        projected->indexes = std::move (indexes);
        auto s = std::make_unique<FrequencySnapshot> (std::move (projected));
        // As a float the second value is about 300.00006, close enough to 300 to count as
        // agreement. Note 200 is left out on purpose: it is indexed but has no solved frequency.
        s->frequencies = { { 101, 300.0f }, { 102, 300.00005f }, { 103, third } };
        s->generation = 4;
        return s;
    };
    RealtimeFrequencyCache cache;
    cache.publish (make (300.0f));
    EXPECT_FLOAT_EQ (cache.frequencyFor (7, 4), 300.0f);
    // With 103 at 310 the instances disagree, so the answer is the tempered pitch of note 101
    // (midi 64, about 329.63 Hz) and none of the solved values.
    cache.publish (make (310.0f));
    EXPECT_FLOAT_EQ (cache.frequencyFor (7, 4), twelveTetFrequency (64)); // first listed instance
    EXPECT_FLOAT_EQ (cache.frequencyFor (200, 4), twelveTetFrequency (72)); // indexed, not solved
    EXPECT_FLOAT_EQ (cache.frequencyFor (8, 4), 440.0f);
    cache.collectRetired();
    EXPECT_EQ (cache.retiredCount(), 0u);
}

TEST (RealtimeFrequencyCache, StaleSnapshotStillAnswersAndIsCounted)
{
    RealtimeFrequencyCache cache;
    cache.publish (buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph ({ note (1, 69) }, {}), 1));
    // An edit moved the model to generation 2; no block has run yet.
    EXPECT_FLOAT_EQ (cache.frequencyFor (1, 2), 440.0f);
    EXPECT_FLOAT_EQ (cache.frequencyFor (1, 2), 440.0f);
    EXPECT_EQ (cache.staleRequests(), 2u);
    cache.publish (buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph ({ note (1, 81) }, {}), 2));
    // Midi 81 is an octave above 69, so 880 can only come from the new snapshot.
    EXPECT_FLOAT_EQ (cache.frequencyFor (1, 2), 880.0f);
    EXPECT_EQ (cache.staleRequests(), 2u);
}

TEST (RealtimeFrequencyCache, ReadsAndPublishAllocateNothing)
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    for (int32_t i = 1; i <= 500; ++i)
    {
        notes.push_back (note (i, 40 + i % 40, 0, static_cast<float> (i)));
        if (i > 1)
            links.push_back (link (i, i - 1, 3, 2));
    }
    RealtimeFrequencyCache cache;
    // Built before the counter starts, because building allocates.
    auto next = buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph (notes, links), 1);
    float sum = 0.0f;
    {
        zibrotest::ScopedAllocationCounter c;
        cache.publish (std::move (next));
        // Ids run from 0 to 599, so 0 and 501 to 599 are unknown; even i asks for generation 2 and
        // is stale. Hits, misses and stale reads are all counted.
        for (int32_t i = 0; i < 2000; ++i)
            sum += cache.frequencyFor (i % 600, i % 2 ? 1 : 2);
        EXPECT_EQ (c.allocations(), 0u);
        EXPECT_EQ (c.deallocations(), 0u); // the replaced snapshot is freed later, elsewhere
    }
    // One publish already retires a snapshot: the one the cache held from the start.
    EXPECT_EQ (cache.retiredCount(), 1u);
    cache.collectRetired();
    EXPECT_GT (sum, 0.0f);
}

TEST (RealtimeFrequencyCacheConcurrency, RetiredSnapshotsOutliveConcurrentReaders)
{
    RealtimeFrequencyCache cache;
    std::atomic<bool> stop { false };
    std::atomic<uint64_t> reads { 0 };
    std::thread reader ([&] {
        while (! stop.load())
        {
            const auto hz = cache.frequencyFor (1, 0);
            // Before the first publish the fallback gives 440; afterwards even i publishes 880 and
            // odd i 440.
            EXPECT_TRUE (hz == 440.0f || hz == 880.0f);
            reads.fetch_add (1);
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        cache.publish (buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph ({ note (1, i % 2 ? 69 : 81) }, {}), static_cast<uint64_t> (i + 1)));
        cache.collectRetired();
    }
    // Keeps the test from ending before the reader has really run.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    reader.join();
    // After the join no reader can hold a snapshot, so this collect must empty the list.
    cache.collectRetired();
    EXPECT_EQ (cache.retiredCount(), 0u);
}
} // namespace
