// The lane panel's velocity lane and automation rows on a plug-in processor
// in a temporary home, 1,400 px of lane body:
//   - the velocity lane of a track of 10,000 notes over 1,000 beats, 100
//     beats (1,000 bars) in view (target: under 3 ms);
//   - the same 10,000 notes squeezed into the view, 28 bars deep per pixel
//     column (reported, no target: the fills' pixels dominate);
//   - an automation row whose stored lane holds 10,000 points over 100
//     beats, every one in view (target: under 2 ms; the curve's value per
//     pixel column comes from interpolate's binary search).

#include "lanes/MidiCCLanePanel.h"
#include "model/Note.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using zibrobench::TempHome;

struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    std::unique_ptr<MidiCCLanePanel> panel;
    int track = 0;

    Rig()
    {
        processor->getTrackSettings().initializeTracks (1);
        track = processor->getTrackSettings().getTracks()[0].id;
        panel = std::make_unique<MidiCCLanePanel> (*processor, false);
        panel->stopTimer();
        panel->currentTrackId = track;
        // 100 beats over 1,400 px.
        panel->setScrollAndZoom (0, 14.0f, 4, 4, 0, 0.0f, true, 4);
        panel->setSize (1460, 80);
    }
};

void velocityLane (benchmark::State& state, float beatsPerNote)
{
    Rig rig;
    {
        auto& notes = rig.processor->getNotesAndLinks();
        for (int i = 0; i < 10000; ++i)
        {
            Sonvale::Note n;
            n.id = i + 1;
            n.midiNote = 36 + i % 48;
            n.startBeat = beatsPerNote * (float) i;
            n.lengthBeats = 0.25f;
            n.velocity = 1 + (i * 37) % 127;
            n.trackId = rig.track;
            notes.appendStoredNote (n);
        }
    }
    Sonvale::editing::NoteSelection selected;
    for (const auto& n : rig.processor->getNotesAndLinks().getNotes())
        if (n.id % 10 == 0)
            selected.insert (n.id);
    rig.panel->selectedNotesSource = &selected;
    juce::Image image (juce::Image::ARGB, 1460, 80, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.panel->paintVelocityLane (g, { 0, 0, 1460, 80 });
        benchmark::ClobberMemory();
    }
}

void BM_VelocityLane10000NotesOf1000BeatsInView100 (benchmark::State& state) { velocityLane (state, 0.1f); }
BENCHMARK (BM_VelocityLane10000NotesOf1000BeatsInView100)->Unit (benchmark::kMillisecond);

void BM_VelocityLane10000NotesAllInView (benchmark::State& state) { velocityLane (state, 0.01f); }
BENCHMARK (BM_VelocityLane10000NotesAllInView)->Unit (benchmark::kMillisecond);

void BM_AutomationRow10000Points1400px (benchmark::State& state)
{
    Rig rig;
    Automation::LaneId id;
    id.type = 6;
    id.trackId = rig.track;
    id.vst3Name = "Synth: Cutoff";
    auto& lane = rig.processor->getRecording().getAutomationStore().getLane (id);
    for (int i = 0; i < 10000; ++i)
        lane.points.push_back ({ 0.01f * (float) i, 0.5f + 0.45f * std::sin (0.05f * (float) i), 0.0f, 0.0f });
    rig.panel->velocityVisible = false;
    rig.panel->addVST3Lane (id);
    juce::Image image (juce::Image::ARGB, 1460, 80, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.panel->paintVST3Lane (g, { 0, 0, 1460, 80 }, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_AutomationRow10000Points1400px)->Unit (benchmark::kMillisecond);
} // namespace
