/*
 * Times the harmonic graph solver on generated projects and fits the times to linear growth. Each
 * benchmark picks one link shape and hands it to a shared routine, which builds the notes and
 * links once before the timed loop and then solves that same input on every iteration. Building
 * the graph therefore costs nothing in the measured time.
 */
#include "harmony/HarmonicGraphSolver.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;

// The first three are trees with one master for every note after the first, so count - 1 links.
// The last two give some notes a second master, which closes cycles.
enum class Shape { chain, star, randomTree, contradictoryCycles, randomCycles };

struct Graph
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
};

Graph makeGraph (Shape shape, int32_t count)
{
    Graph g;
    // The fixed seed, with plain modulo below rather than a library distribution, gives the same
    // graph on every run and platform.
    std::mt19937 rng (1234);
    for (int32_t i = 0; i < count; ++i)
    {
        Note n;
        n.id = i + 1;
        n.midiNote = 48 + i % 36;
        n.startBeat = static_cast<float> (i) * 0.25f;
        g.notes.push_back (n);
    }
    const auto add = [&] (int32_t slave, int32_t master, int32_t sh, int32_t mh) {
        HarmonicLink l;
        l.id = static_cast<int32_t> (g.links.size()) + 1;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = sh;
        l.masterHarmonic = mh;
        // Cycles through -1, 0 and 1: slave 2 gets 1, slave 3 gets -1, slave 4 gets 0.
        l.octaveTranspose = (slave % 3) - 1;
        g.links.push_back (l);
    };
    // Starts at 2 because note 1 has no earlier note to be its master; it also keeps the modulo by
    // i - 1 from dividing by zero.
    for (int32_t i = 2; i <= count; ++i)
    {
        switch (shape)
        {
            case Shape::chain: add (i, i - 1, 3, 2); break;
            case Shape::star: add (i, 1, 5, 4); break;
            case Shape::randomTree: add (i, 1 + static_cast<int32_t> (rng() % static_cast<uint32_t> (i - 1)), 7, 4); break;
            case Shape::contradictoryCycles:
                add (i, i - 1, 3, 2);
                // For note 3, two 3:2 steps make 9:4 while the direct link says 5:4, and no octave
                // shift turns 9 into 5.
                if (i > 2)
                    add (i, i - 2, 5, 4); // closes a triangle that does not multiply to 1
                break;
            case Shape::randomCycles:
                // A random tree where every other note has a second master
                // anywhere earlier: the walk's order jumps across the project.
                add (i, 1 + static_cast<int32_t> (rng() % static_cast<uint32_t> (i - 1)), 7, 4);
                // The second draw may hit the same master again, as it must for note 2, leaving
                // two links of different ratio between one pair.
                if (rng() % 2 == 0)
                    add (i, 1 + static_cast<int32_t> (rng() % static_cast<uint32_t> (i - 1)), 3, 2);
                break;
        }
    }
    return g;
}

void solve (benchmark::State& state, Shape shape)
{
    const auto g = makeGraph (shape, static_cast<int32_t> (state.range (0)));
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::harmony::solveHarmonicGraphFrequencies (g.notes, g.links));
    // The linear fit requested at registration needs this note count.
    state.SetComplexityN (state.range (0));
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

void BM_SolveChain (benchmark::State& s) { solve (s, Shape::chain); }
void BM_SolveStar (benchmark::State& s) { solve (s, Shape::star); }
void BM_SolveRandomTree (benchmark::State& s) { solve (s, Shape::randomTree); }
void BM_SolveContradictoryCycles (benchmark::State& s) { solve (s, Shape::contradictoryCycles); }
void BM_SolveRandomCycles (benchmark::State& s) { solve (s, Shape::randomCycles); }
} // namespace

BENCHMARK (BM_SolveChain)->RangeMultiplier (10)->Range (1000, 100000)->Complexity (benchmark::oN)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SolveStar)->RangeMultiplier (10)->Range (1000, 100000)->Complexity (benchmark::oN)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SolveRandomTree)->RangeMultiplier (10)->Range (1000, 100000)->Complexity (benchmark::oN)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SolveContradictoryCycles)->RangeMultiplier (10)->Range (1000, 100000)->Complexity (benchmark::oN)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SolveRandomCycles)->RangeMultiplier (10)->Range (1000, 100000)->Complexity (benchmark::oN)->Unit (benchmark::kMicrosecond);
