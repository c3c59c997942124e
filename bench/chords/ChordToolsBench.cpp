// The chord tools run on the message thread on every selection or note
// change (the hint bar names the selection, the circle analyses the
// progression, the suggestion list ranks the templates). Targets per call:
// analyzeChord of 16 tones under 20 µs; a progression over 10k notes with
// 200 root notes under 5 ms; suggestChords of 3 tones under 0.5 ms and of
// 8 tones under 2 ms.

#include "chords/ChordAnalyzer.h"
#include "chords/ChordProgression.h"
#include "chords/ChordSuggestion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
float key (int midi) { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }

std::vector<float> keys (const std::vector<int>& midi)
{
    std::vector<float> out;
    for (const int m : midi)
        out.push_back (key (m));
    return out;
}

void BM_AnalyzeChordSixteenTones (benchmark::State& state)
{
    // A dominant ninth spread over four octaves: five classes, every candidate root tried.
    std::vector<int> midi;
    for (int octave = 0; octave < 4; ++octave)
        for (const int step : { 0, 4, 7, 10 })
            midi.push_back (36 + 12 * octave + step + (octave == 3 && step == 10 ? 4 : 0));
    const auto tones = keys (midi);
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::chords::ChordAnalysis::analyzeChord (tones));
}
BENCHMARK (BM_AnalyzeChordSixteenTones)->Unit (benchmark::kMicrosecond);

void BM_ProgressionTenThousandNotes (benchmark::State& state)
{
    // 200 root notes a beat apart, 49 tones each spread over their beat.
    std::mt19937 random (7);
    std::vector<Sonvale::Note> notes;
    std::vector<float> frequency (1);
    for (int segment = 0; segment < 200; ++segment)
        for (int i = 0; i < 50; ++i)
        {
            Sonvale::Note n;
            n.id = (int) notes.size() + 1;
            n.isRoot = i == 0;
            n.startBeat = (float) segment + (i == 0 ? 0.0f : 0.02f * (float) (random() % 50));
            notes.push_back (n);
            frequency.push_back (key (48 + (int) (random() % 24)));
        }
    std::shuffle (notes.begin(), notes.end(), random);
    const std::function<float (int)> frequencyOfNote = [&frequency] (int id) { return frequency[(std::size_t) id]; };
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::chords::analyzeProgression (notes, 0.0f, 201.0f, frequencyOfNote, nullptr));
}
BENCHMARK (BM_ProgressionTenThousandNotes)->Unit (benchmark::kMillisecond);

void BM_SuggestChords (benchmark::State& state)
{
    const std::vector<int> triad { 60, 64, 67 }, eight { 48, 55, 60, 64, 67, 70, 74, 77 };
    const auto& midi = state.range (0) == 3 ? triad : eight;
    const auto tones = keys (midi);
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::chords::ChordSuggestion::suggestChords (tones, midi, 50.0f));
}
BENCHMARK (BM_SuggestChords)->Arg (3)->Arg (8)->Unit (benchmark::kMicrosecond);
} // namespace
