// The bend tools' heavy steps on a small project:
//   - fitting a free-hand stroke of 2,000 samples onto one note (target: under 5 ms);
//   - baking the vibrato tool's one segment on a 16-beat note at 30 Hz, 501
//     points over a two-point bend (target: under 1 ms).

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using zibrobench::TempHome;

// Replaces the note's whole bend, so each iteration can start from the same state. The id must
// belong to an existing note, since the lookup result is dereferenced directly. The lock is
// released on return, before the caller goes on to the roll.
void setBend (NotesAndLinks& notes, int id, std::vector<Sonvale::PitchBendPoint> points)
{
    const auto held = notes.lockNotes();
    notes.findNoteForEdit (id)->pitchBendPoints = points;
}

void BM_FitA2000SampleStroke (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (1);
    auto& notes = processor->getNotesAndLinks();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    const int id = notes.addNoteWithParams (60, 1.0f, 16.0f, 100, roll.getEffectiveSelectedTrackId());
    const float y0 = (float) roll.midiNoteToY (60) + 13.0f;
    std::vector<juce::Point<float>> stroke;
    for (int i = 0; i < 2000; ++i)
    {
        const float t = (float) i / 2000.0f;
        // x is in beats and y in pixels. The stroke runs from beat 1 to just short of 17, the span
        // of the note, with almost two sine periods and a steady drift of 30 px. Halfway, at t =
        // 0.5, x is 9 and y is about 3.8 px less than y0.
        stroke.push_back ({ 1.0f + 16.0f * t, y0 - 40.0f * std::sin (t * 12.0f) - 30.0f * t });
    }
    for (auto _ : state)
    {
        // Without this, every pass after the first would fit onto a note that already carries the
        // previous result. The reset is part of the measured time.
        setBend (notes, id, {});
        benchmark::DoNotOptimize (roll.applyDrawBendToNote (id, stroke, true, false));
    }
}

void BM_BakeA16BeatVibratoAt30Hz (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (1);
    auto& notes = processor->getNotesAndLinks();
    PianoRollComponent roll (*processor);
    roll.updateSize();
    const int id = notes.addNoteWithParams (60, 1.0f, 16.0f, 100, roll.getEffectiveSelectedTrackId());
    Sonvale::PitchBendPoint a, b;
    b.pos = 1.0f;
    b.semi = 2.0f;
    PianoRollComponent::VibratoSegmentData segment;
    segment.depthCents = 50.0f;
    segment.rateHz = 30.0f;
    for (auto _ : state)
    {
        // Restores the two-point bend so that a baked result does not become the next pass's
        // input.
        setBend (notes, id, { a, b });
        // The tool's state is also set anew each pass, so no iteration depends on what
        // commitVibrato leaves behind. One segment goes with an empty list of splits.
        roll.vibratoNoteId = id;
        roll.vibratoSegments = { segment };
        roll.vibratoSplitPositions.clear();
        roll.commitVibrato();
    }
}
} // namespace

BENCHMARK (BM_FitA2000SampleStroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BakeA16BeatVibratoAt30Hz)->Unit (benchmark::kMillisecond);
