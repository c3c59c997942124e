#include "harmony/RealtimeFrequencyCache.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_RealtimeFrequencyQuery (benchmark::State& state)
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    for (int32_t i = 1; i <= 20000; ++i)
    {
        Sonvale::Note n;
        n.id = i;
        n.midiNote = 40 + i % 48;
        n.startBeat = static_cast<float> (i);
        notes.push_back (n);
        if (i % 4 != 1)
        {
            Sonvale::HarmonicLink l {};
            l.id = i;
            l.slaveNoteId = i;
            l.masterNoteId = i - 1;
            l.slaveHarmonic = 5;
            l.masterHarmonic = 4;
            links.push_back (l);
        }
    }
    Sonvale::harmony::RealtimeFrequencyCache cache;
    cache.publish (Sonvale::harmony::buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph (notes, links), 1));
    int32_t id = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (cache.frequencyFor (id, 1));
        id = id % 20000 + 1;
    }
}
} // namespace

BENCHMARK (BM_RealtimeFrequencyQuery);
