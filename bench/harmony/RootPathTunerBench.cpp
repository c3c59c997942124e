/*
 * Times the root path tuner on a generated passage with four or eight voices. The passage is built
 * once, before timing, from a fixed seed; every iteration then constructs a tuner, gives it the
 * notes and analyses them, so the tuner's construction is part of the measured time.
 */
#include "harmony/RootPathTuner.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
namespace rp = Sonvale::harmony::rootpath;

// A chorale-like passage: `voices` voices over a progression of triads and
// sevenths, one chord per beat, with passing notes in the upper voices.
std::vector<rp::NoteInfo> chorale (int bars, int voices, unsigned seed)
{
    static constexpr int roots[] = { 0, 5, 7, 9, 2, 7, 0, 4 };
    static constexpr int shapes[][4] = { { 0, 4, 7, 12 }, { 0, 3, 7, 12 }, { 0, 4, 7, 10 }, { 0, 3, 7, 10 } };
    std::mt19937 rng (seed);
    std::vector<rp::NoteInfo> notes;
    int id = 1;
    for (int beat = 0; beat < bars * 4; ++beat)
    {
        // The root holds for two beats, so the eight roots repeat every 16 beats: beat 5 takes
        // index 2, giving 48 + 7 = 55. The shape is drawn anew on each beat.
        const int root = 48 + roots[(size_t) (beat / 2) % 8];
        const auto& shape = shapes[rng() % 4];
        for (int v = 0; v < voices; ++v)
        {
            rp::NoteInfo n;
            n.noteId = id++;
            n.midiNote = root + shape[v % 4] + 12 * (v / 4) + (v == 0 ? -12 : 0);
            // Only the top voice draws here, since the test on v short-circuits; drawing for other
            // voices would shift every later random value. A passing note enters half a beat late
            // but still ends with its beat.
            const bool passing = v == voices - 1 && rng() % 3 == 0;
            n.startBeat = (float) beat + (passing ? 0.5f : 0.0f);
            n.endBeat = (float) beat + 1.0f;
            n.frequencyHz = 440.0f * std::pow (2.0f, (float) (n.midiNote - 69) / 12.0f);
            n.velocity = 70 + (int) (rng() % 40);
            notes.push_back (n);
        }
    }
    return notes;
}

void runTuner (benchmark::State& state, int voices)
{
    // 64 bars make 256 chords: 1,024 notes with four voices, 2,048 with eight.
    const auto notes = chorale (64, voices, 7);
    rp::RootPathTuneOptions o;
    o.enableBoundaryMergeRefinement = true;
    o.maxChainStatesPerFrame = 512;
    Sonvale::harmony::RatioSearchSettings s;
    s.activeIntervals = Sonvale::getDefaultJIIntervals();
    for (auto _ : state)
    {
        rp::RootPathTuner t (o, s, Sonvale::chords::getChordTemplates());
        t.setNotes (notes);
        benchmark::DoNotOptimize (t.analyse (0));
        state.counters["frames"] = t.result().harmonicFrames;
    }
    state.counters["notes"] = (double) notes.size();
}

void rootPathChorale (benchmark::State& state) { runTuner (state, 4); }
void rootPathEightVoices (benchmark::State& state) { runTuner (state, 8); }
} // namespace

BENCHMARK (rootPathChorale)->Unit (benchmark::kMillisecond);
BENCHMARK (rootPathEightVoices)->Unit (benchmark::kMillisecond);
