// Rebuild of the render snapshot of a large project: 200 looped clips of 64
// notes, 8 passes each, with 2,000 links inside the clips. A rebuild must fit
// well inside one 128-sample block at 48 kHz (2.67 ms).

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

void BM_ProjectTimeline (benchmark::State& state)
{
    const auto project = makeProject();
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::buildTimelineNotesWithClips ({}, project.tracks));
}
BENCHMARK (BM_ProjectTimeline)->Unit (benchmark::kMillisecond);

void BM_ProjectTimelineAndGraph (benchmark::State& state)
{
    const auto project = makeProject();
    for (auto _ : state)
    {
        auto timeline = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
        benchmark::DoNotOptimize (Sonvale::buildProjectedHarmonicGraph (timeline, project.links));
    }
}
BENCHMARK (BM_ProjectTimelineAndGraph)->Unit (benchmark::kMillisecond);
} // namespace
