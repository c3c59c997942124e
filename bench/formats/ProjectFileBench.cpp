// Save and load of a large project: 100k timeline notes, 2k clips (with 20k
// clip notes among them), 10k links, 64 tracks. Reports the peak heap held
// during each operation beyond what the project itself holds.

#include "formats/ProjectFile.h"
#include "support/HeapCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace
{
// Measures saving and loading a large generated project, as text in memory and as a file on disk.
// One constant project is built on first use and shared by the three benchmarks, which pass it to
// the writers as a set of pointers. The two text benchmarks note the live heap, reset the peak,
// run the operation and keep the largest difference over all iterations. That baseline must be
// read before the operation, or its own allocations would be subtracted from the result.
struct BigProject
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> tracks;
    std::vector<TimeSignatureMarker> markers;

    BigProject()
    {
        // The fixed seed repeats the same random sequence on every run, which keeps timings and
        // file sizes comparable.
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> beat (0.0f, 2000.0f);
        for (int t = 0; t < 64; ++t)
        {
            tracks.emplace_back (t);
            tracks.back().name = "Track " + juce::String (t + 1);
        }
        // Clip note ids run from 1,000,000 to 1,019,999, clear of the timeline notes' 1 to
        // 100,000.
        int clipNoteId = 1000000;
        for (int c = 0; c < 2000; ++c)
        {
            Sonvale::Clip clip;
            clip.id = c;
            // Clips go round the tracks in turn: clip 130 lands on track 2 at beat 520. Neighbours
            // on one track start 256 beats apart and last 4, so they don't overlap.
            clip.trackId = c % 64;
            clip.startBeat = (float) (c * 4);
            clip.lengthBeats = 4.0f;
            for (int k = 0; k < 10; ++k)
            {
                Sonvale::ClipNote cn;
                cn.id = clipNoteId++;
                cn.midiNote = 48 + k;
                cn.startBeat = (float) k * 0.25f;
                cn.lengthBeats = 0.25f;
                clip.notes.edit().push_back (cn);
            }
            tracks[(size_t) (c % 64)].clips.push_back (std::move (clip));
        }
        for (int k = 0; k < 100000; ++k)
        {
            Sonvale::Note n;
            n.id = k + 1;
            n.midiNote = 36 + (int) (rng() % 60);
            n.trackId = k % 64;
            n.startBeat = beat (rng);
            n.lengthBeats = 0.5f;
            // Gives -25.00 to +24.95 in steps of 0.05: a draw of 0 yields -25, 500 yields 0 and
            // 999 yields 24.95.
            n.centsOffset = (float) (rng() % 1000) / 20.0f - 25.0f;
            if (k % 10 == 0)
                n.pitchBendPoints.push_back ({ 0.5f, 1.0f, 0, 0, 0, 0, 0, 0, 0 });
            notes.push_back (n);
        }
        // Link k names notes 2k+2 and 2k+1, so the first joins 2 and 1 and the last 20,000 and
        // 19,999. All of these ids exist, and no note is in two links.
        for (int k = 0; k < 10000; ++k)
            links.push_back ({ k, 2 * k + 2, 2 * k + 1, 3, 2, 0 });
    }

    // The result only points into this object, which must outlive it and stay in place while it is
    // used.
    Sonvale::formats::ProjectTextInput input() const
    {
        Sonvale::formats::ProjectTextInput in;
        in.notes = &notes;
        in.links = &links;
        in.tracks = &tracks;
        in.timeSignatures = &markers;
        return in;
    }
};

const BigProject& project()
{
    static const BigProject p;
    return p;
}

void BM_SaveProjectText (benchmark::State& state)
{
    // Fetched before the loop so that building the project on first use counts neither as save
    // time nor as save heap.
    const auto& p = project();
    std::int64_t peak = 0;
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto base = zibrobench::heapLiveBytes();
        zibrobench::resetHeapPeak();
        auto text = Sonvale::formats::writeProjectText (p.input());
        bytes = text.size();
        benchmark::DoNotOptimize (text.data());
        peak = std::max (peak, zibrobench::heapPeakBytes() - base);
    }
    state.counters["fileMB"] = (double) bytes / 1048576.0;
    state.counters["peakHeapMB"] = (double) peak / 1048576.0;
}
BENCHMARK (BM_SaveProjectText)->Unit (benchmark::kMillisecond);

void BM_LoadProjectText (benchmark::State& state)
{
    const auto text = Sonvale::formats::writeProjectText (project().input());
    std::int64_t peak = 0;
    for (auto _ : state)
    {
        // The targets start empty in each iteration and are freed at its end, so the time includes
        // releasing the loaded project. The heap baseline is taken while they are still empty, so
        // the peak includes what they come to hold.
        std::vector<Sonvale::Note> notes;
        std::vector<Sonvale::HarmonicLink> links;
        std::vector<Sonvale::Track> tracks;
        int32_t nextNote = 1, nextLink = 1;
        Sonvale::formats::ProjectReadTargets t;
        t.notes = &notes;
        t.links = &links;
        t.tracks = &tracks;
        t.nextNoteId = &nextNote;
        t.nextLinkId = &nextLink;
        const auto base = zibrobench::heapLiveBytes();
        zibrobench::resetHeapPeak();
        const bool ok = Sonvale::formats::readProjectText (text.data(), text.size(), t);
        peak = std::max (peak, zibrobench::heapPeakBytes() - base);
        // The expected 100,000 covers timeline notes alone; the 20,000 clip notes belong to the
        // clips inside the tracks.
        if (! ok || notes.size() != 100000 || links.size() != 10000)
            state.SkipWithError ("load failed");
    }
    state.counters["peakHeapMB"] = (double) peak / 1048576.0;
}
BENCHMARK (BM_LoadProjectText)->Unit (benchmark::kMillisecond);

void BM_SaveProjectFile (benchmark::State& state)
{
    // One path serves all iterations, so after the first save each later one meets an existing
    // file.
    const auto file = juce::File::createTempFile (".zibro");
    for (auto _ : state)
    {
        juce::String error;
        if (! MidiExporter::exportToZibroFile (file, project().input(), &error))
            state.SkipWithError (error.toRawUTF8());
    }
    file.deleteFile();
}
BENCHMARK (BM_SaveProjectFile)->Unit (benchmark::kMillisecond);
} // namespace
