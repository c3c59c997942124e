// The continuation of a split root-path note at its end, as the audio thread
// looks it up: through the render snapshot's start order (ordered) and by the
// walk over every note (walk), at 1k, 10k and 100k notes. Notes lie four to a
// beat in chains of four parts of one split group each; every lookup asks at
// the end of one part. The ordered figure should stay flat as the project
// grows; the walk's grows with it. Counter "found": lookups that found a part.

#include "model/NoteIndex.h"
#include "model/RenderNote.h"
#include "playback/output/DawPlayback.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
struct Chains
{
    std::vector<Sonvale::RenderNote> list;
    Sonvale::RenderNoteRecords records;
    Sonvale::NoteStartOrder byStart;

    explicit Chains (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Sonvale::RenderNote r;
            r.id = i + 1;
            r.trackId = i % 4;
            r.midiNote = 48 + (i / 16) % 24;
            r.startBeat = (float) (i / 16) + 0.25f * (float) ((i / 4) % 4);
            r.lengthBeats = 0.25f;
            r.rootPathSplitGroupId = i / 16;
            list.push_back (r);
        }
        records = Sonvale::RenderNoteRecords (list);
        byStart = Sonvale::NoteStartOrder::of (records);
    }
};

void lookUp (benchmark::State& state, bool ordered)
{
    const Chains c ((int) state.range (0));
    size_t k = 0, found = 0, asked = 0;
    for (auto _ : state)
    {
        const auto& n = c.list[k];
        const float e = n.startBeat + n.lengthBeats;
        const auto next = ordered ? zibro::output::findRootPathContinuation (c.records, &c.byStart, n, e)
                                  : zibro::output::findRootPathContinuation (c.records, n, e);
        benchmark::DoNotOptimize (next);
        found += next != nullptr ? 1 : 0;
        ++asked;
        k = (k + 7919) % c.list.size();
    }
    state.counters["found"] = asked > 0 ? (double) found / (double) asked : 0.0;
    state.counters["notes"] = (double) c.list.size();
}

void BM_RootPathContinuationOrdered (benchmark::State& state) { lookUp (state, true); }
void BM_RootPathContinuationWalk (benchmark::State& state) { lookUp (state, false); }
} // namespace

BENCHMARK (BM_RootPathContinuationOrdered)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RootPathContinuationWalk)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
