// The projected solve of a large list (read in chunks, its linked batches
// and its singles solved on several threads) against one plain solve of
// every note: the same ids and the same bits, for random lists of every
// shape the batching meets.

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/RenderNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

namespace
{
using namespace Sonvale;
using namespace Sonvale::harmony;

struct Shape
{
    const char* name;
    int notes;
    int smallGroups;  // links of two or three notes near each other
    int largeLinks;   // links among the first `largeSpan` notes: groups past a batch
    int largeSpan;
    int repeatEvery;  // one note in this many repeats an earlier id (0: none)
    int centsEvery;   // one note in this many has cents (0: none)
    int idGapEvery;   // one id in this many skipped (ids stay within the solve's window)
};

struct Made
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
};

Made make (const Shape& shape, uint32_t seed)
{
    std::mt19937 rng (seed);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (std::max (n, 1))); };
    Made m;
    m.notes.resize (static_cast<size_t> (shape.notes));
    int32_t id = 1;
    for (size_t i = 0; i < m.notes.size(); ++i)
    {
        auto& n = m.notes[i];
        if (shape.idGapEvery > 0 && pick (shape.idGapEvery) == 0)
            ++id;
        n.id = id++;
        if (shape.repeatEvery > 0 && i > 0 && pick (shape.repeatEvery) == 0)
            n.id = m.notes[static_cast<size_t> (pick (static_cast<int> (i)))].id;
        n.midiNote = 24 + pick (80);
        n.startBeat = static_cast<float> (pick (4000)) * 0.25f;
        n.centsOffset = shape.centsEvery > 0 && pick (shape.centsEvery) == 0 ? static_cast<float> (pick (81) - 40) * 0.5f : 0.0f;
        n.isRoot = pick (9) == 0;
    }
    const int32_t largest = id - 1;
    const auto link = [&] (int32_t slave, int32_t master) {
        m.links.push_back ({ static_cast<int32_t> (m.links.size() + 1), slave, master, pick (15) == 0 ? 0 : 1 + pick (7), 1 + pick (7),
                             pick (3) - 1 });
    };
    for (int i = 0; i < shape.largeLinks; ++i)
        link (1 + pick (shape.largeSpan), 1 + pick (shape.largeSpan));
    for (int i = 0; i < shape.smallGroups; ++i)
    {
        const int32_t a = 1 + pick (largest);
        link (a, std::min (largest, a + 1 + pick (3)));
    }
    link (2, largest + 50); // names no note
    std::shuffle (m.notes.begin(), m.notes.end(), rng);
    std::shuffle (m.links.begin(), m.links.end(), rng);
    return m;
}
} // namespace

TEST (ProjectedSolveConcurrency, LargeSolvesInChunksMatchOnePlainSolve)
{
    const Shape shapes[] = {
        { "many small groups", 40000, 9000, 0, 1, 0, 0, 0 },
        { "groups past a batch", 20000, 3000, 6000, 5000, 0, 8, 0 },
        { "one batch, cents and repeats", 18000, 300, 0, 1, 40, 3, 0 },
        { "no links", 17000, 0, 0, 1, 0, 5, 0 },
        { "gaps, repeats, every shape", 30000, 6000, 3000, 9000, 25, 6, 4 },
        { "fewer batches than threads", 16384, 1500, 0, 1, 0, 0, 0 },
        { "most ids repeated, across every chunk", 24000, 2000, 0, 1, 2, 0, 0 },
    };
    for (const auto& shape : shapes)
        for (uint32_t seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE (testing::Message() << shape.name << " seed " << seed);
            const auto m = make (shape, seed);
            const RenderNoteList records (m.notes);
            const auto want = solveHarmonicGraphFrequencies (m.notes, m.links);
            const auto got = solveProjectedNotes (records.records(), m.links);
            ASSERT_EQ (got.size(), want.size());
            size_t wrong = 0;
            for (const auto& [noteId, hz] : want)
                wrong += got.count (noteId) != 0 && std::bit_cast<uint32_t> (got.at (noteId)) == std::bit_cast<uint32_t> (hz) ? 0 : 1;
            ASSERT_EQ (wrong, 0u);
        }
}
