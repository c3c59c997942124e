/*
 * Checks how linked and free notes resolve to a frequency and a drawn cents offset, first by
 * building maps directly, then through the cache that shares one map per generation. The cache
 * tests count calls to the copy callback, which shows when a map is reused, rebuilt or retried.
 */
#include "harmony/ResolvedNoteGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;
using namespace Sonvale::harmony;

Note note (int32_t id, int32_t midi, float cents = 0.0f)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.centsOffset = cents;
    return n;
}

// The slave sounds at 3/2 of its master whatever its own key: under key 60 (261.63 Hz) it gives
// 392.44 Hz.
HarmonicLink fifth (int32_t slave, int32_t master)
{
    HarmonicLink l {};
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = 3;
    l.masterHarmonic = 2;
    return l;
}

TEST (ResolvedNoteGeometry, Table)
{
    const auto free20 = buildResolvedNoteGeometrySnapshot ({ note (1, 60, 20) }, {});
    EXPECT_NEAR (free20->at (1).actualFrequency, 261.6256 * std::pow (2.0, 20.0 / 1200.0), 1e-3);
    EXPECT_NEAR (free20->at (1).visualCentsOffset, 20.0f, 1e-3f);

    const auto tied = buildResolvedNoteGeometrySnapshot ({ note (1, 60), note (2, 67), note (3, 55) },
                                                         { fifth (2, 1), fifth (3, 1) });
    EXPECT_NEAR (tied->at (2).actualFrequency, 392.4383f, 1e-3f);
    // Key 67 alone is 391.995 Hz, so 392.438 Hz lies 1.955 cents above it.
    EXPECT_NEAR (tied->at (2).visualCentsOffset, 1.955f, 0.01f);
    EXPECT_NEAR (tied->at (3).visualCentsOffset, 1201.955f, 0.01f); // drawn an octave above its key

    const auto empty = buildResolvedNoteGeometrySnapshot ({}, {});
    EXPECT_TRUE (empty->empty());
    // A note missing from the map reads as 440 Hz with no offset, the same as a plain key 69.
    EXPECT_EQ (ResolvedGeometryCache::frequencyOf (*empty, 5), 440.0f);
    EXPECT_EQ (ResolvedGeometryCache::visualCentsOffsetOf (*empty, 5), 0.0f);
}

TEST (ResolvedGeometryCache, SameMapUntilTheGenerationMoves)
{
    std::atomic<uint64_t> generation { 1 };
    int copies = 0;
    std::vector<Note> model { note (1, 69) };
    const auto copy = [&] {
        ++copies;
        return ResolvedGeometryCache::ModelCopy { model, {} };
    };
    ResolvedGeometryCache cache;
    const auto a = cache.get (generation, copy);
    const auto b = cache.get (generation, copy);
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (copies, 1);

    model[0].midiNote = 81;
    // The generation must move after the edit, since an unchanged one returns the kept map.
    generation.fetch_add (1);
    const auto c = cache.get (generation, copy);
    // Holding a keeps its address from being reused, so differing pointers prove a new map.
    EXPECT_NE (c.get(), a.get());
    EXPECT_FLOAT_EQ (ResolvedGeometryCache::frequencyOf (*c, 1), 880.0f);
    EXPECT_FLOAT_EQ (ResolvedGeometryCache::frequencyOf (*a, 1), 440.0f); // old holders keep theirs
}

TEST (ResolvedGeometryCache, ModelChangingDuringEveryBuildStillAnswers)
{
    std::atomic<uint64_t> generation { 1 };
    int copies = 0;
    const auto copy = [&] {
        ++copies;
        // Retrying until the generation stood still would never end here.
        generation.fetch_add (1); // an edit lands during each copy
        return ResolvedGeometryCache::ModelCopy { { note (1, 69) }, {} };
    };
    ResolvedGeometryCache cache;
    const auto map = cache.get (generation, copy);
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (copies, 4); // three discarded attempts, then the unconditional build
    EXPECT_FLOAT_EQ (ResolvedGeometryCache::frequencyOf (*map, 1), 440.0f);
}
} // namespace
