// One paint of the harmonic lattice view on a standalone processor with 1,000
// linked notes (250 four-note chords whose roots hang off one tonic, their
// thirds, fifths and sevenths off the roots), at 1000 x 700:
//   - the lattice with its edges and nodes (target: under 3 ms);
//   - the same with sheets, comma drift and comma pump (target: under 8 ms).
// The model does not change between paints, so the resolved geometry the
// overlays read is the cached snapshot, as in the window at 15 Hz.

#include "lattice/LatticeView.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
using zibrobench::TempHome;

void addProgression (NotesAndLinks& notes)
{
    const int tonic = notes.addNoteWithParams (48, 0.0f, 1000.0f, 100, 0);
    struct Step
    {
        int semitones, num, den;
    };
    const Step roots[] { { 7, 3, 2 }, { 5, 4, 3 }, { 9, 5, 3 }, { 2, 9, 8 }, { 4, 5, 4 }, { 10, 7, 4 }, { 3, 6, 5 } };
    for (int chord = 0; chord < 250; ++chord)
    {
        const auto& r = roots[chord % 7];
        const float start = 1.0f + (float) chord;
        const int root = notes.addNoteWithParams (48 + r.semitones, start, 1.0f, 100, 0);
        notes.createLinkWithRatio (root, tonic, r.num, r.den, false, false);
        const int third = notes.addNoteWithParams (52 + r.semitones, start, 1.0f, 100, 0);
        notes.createLinkWithRatio (third, root, 5, 4, false, false);
        const int fifth = notes.addNoteWithParams (55 + r.semitones, start, 1.0f, 100, 0);
        notes.createLinkWithRatio (fifth, root, 3, 2, false, false);
        if (chord < 249)
        {
            const int seventh = notes.addNoteWithParams (58 + r.semitones, start, 1.0f, 100, 0);
            notes.createLinkWithRatio (seventh, root, 7, 4, false, false);
        }
    }
}

void paintLattice (benchmark::State& state, bool overlays)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    addProgression (processor->getNotesAndLinks());
    LatticeView view (*processor);
    view.setSize (1000, 700);
    view.showSheets = view.showCommaDrift = view.showCommaPump = overlays;
    juce::Image image (juce::Image::ARGB, 1000, 700, true);
    {
        juce::Graphics g (image);
        view.paint (g); // the fit, and the snapshot built once
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
        benchmark::DoNotOptimize (view.placed.data());
    }
    state.counters["nodes"] = (double) view.placed.size();
}

void BM_LatticePaint1000LinkedNotes (benchmark::State& state) { paintLattice (state, false); }
void BM_LatticePaint1000LinkedNotesEveryOverlay (benchmark::State& state) { paintLattice (state, true); }
} // namespace

BENCHMARK (BM_LatticePaint1000LinkedNotes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LatticePaint1000LinkedNotesEveryOverlay)->Unit (benchmark::kMillisecond);
