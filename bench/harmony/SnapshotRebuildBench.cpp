// The render snapshot rebuild as the message thread makes it: project the
// timeline (200 looped clips of 64 notes, 8 passes each, 102,400 notes),
// carry 2,000 links into the projected graph, then index and solve it.

#include "harmony/RealtimeFrequencyCache.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include <benchmark/benchmark.h>

namespace
{
struct LargeProject
{
    std::vector<Sonvale::Track> tracks;
    std::vector<Sonvale::HarmonicLink> links;
};

LargeProject makeProject()
{
    LargeProject project;
    int noteId = 1;
    int linkId = 1;
    for (int t = 0; t < 8; ++t)
    {
        Sonvale::Track track (t);
        for (int c = 0; c < 25; ++c)
        {
            Sonvale::Clip clip;
            clip.id = t * 100 + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (c * 32);
            clip.lengthBeats = 32;
            clip.loopCount = 8;
            clip.loopLengthBeats = 4;
            for (int n = 0; n < 64; ++n)
            {
                Sonvale::ClipNote note;
                note.id = noteId++;
                note.startBeat = static_cast<float> (n) * 0.0625f;
                note.lengthBeats = 0.25f;
                note.midiNote = 48 + n % 24;
                clip.notes.push_back (note);
            }
            for (int l = 0; l < 10; ++l)
                project.links.push_back ({ linkId++, clip.notes[static_cast<std::size_t> (l + 1)].id,
                                           clip.notes[0].id, 3, 2, 0 });
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    return project;
}

void BM_RenderSnapshotRebuild (benchmark::State& state)
{
    const auto project = makeProject();
    size_t notes = 0;
    for (auto _ : state)
    {
        auto timeline = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
        auto snapshot = Sonvale::harmony::buildFrequencySnapshot (
            Sonvale::buildProjectedHarmonicGraph (std::move (timeline), project.links), 1);
        notes = snapshot->notes.size();
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (notes);
}
BENCHMARK (BM_RenderSnapshotRebuild)->Unit (benchmark::kMillisecond);
} // namespace
