// The audio thread's frequency query: free notes (one lookup) and the ids of
// clip notes, which stand for one projected note per loop pass.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "support/ClipProjectFixture.h"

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

// 100 clips of 64 notes looped over 8 passes, the first ten notes of each
// linked to its first; the query asks for clip-note ids.
void BM_RealtimeFrequencyQueryClipNotes (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (4);
    std::vector<int32_t> ids;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            for (const auto& note : clip.notes)
                ids.push_back (note.id);
    Sonvale::harmony::RealtimeFrequencyCache cache;
    cache.publish (Sonvale::harmony::buildFrequencySnapshot (
        Sonvale::buildProjectedHarmonicGraph (Sonvale::buildTimelineNotesWithClips ({}, project.tracks), project.links), 1));
    size_t at = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (cache.frequencyFor (ids[at], 1));
        at = (at + 7) % ids.size();
    }
}
} // namespace

BENCHMARK (BM_RealtimeFrequencyQuery);
BENCHMARK (BM_RealtimeFrequencyQueryClipNotes);
