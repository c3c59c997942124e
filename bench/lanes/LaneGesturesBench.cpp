// One drag step of a point drag in the lane panel, 100 beats over 1,400 px,
// on a plug-in processor in a temporary home; the pointer swings 7 px (half
// a beat, 50 neighbours) back and forth, so each step passes other points:
//   - an automation row whose stored lane holds 10,000 points (target: under
//     0.5 ms);
//   - a controller lane of 10,000 points (target: under 0.5 ms; the step
//     copies the lane out and swaps it back under the track's spin lock).

#include "lanes/MidiCCLanePanel.h"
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
        panel->velocityVisible = false;
        panel->setScrollAndZoom (0, 14.0f, 4, 4, 0, 0.0f, true, 4);
        panel->setSize (1460, 160);
    }

    void swing (benchmark::State& state, int x, int y)
    {
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        panel->handlePress ({ x, y }, left);
        if (! panel->automationPointDragging && ! panel->ccPointDragging)
            state.SkipWithError ("the press grabbed no point");
        int at = x;
        for (auto _ : state)
        {
            at = at == x ? x + 7 : x;
            panel->handleDrag ({ at, y - (at - x) }, left);
        }
        panel->handleRelease ({ at, y }, left);
    }
};

float valueAt (int i) { return 0.5f + 0.45f * std::sin (0.05f * (float) i); }

void BM_AutomationPointDragStepOn10000Points (benchmark::State& state)
{
    Rig rig;
    Automation::LaneId volume;
    volume.type = 0;
    volume.trackId = rig.track;
    auto& lane = rig.processor->getRecording().getAutomationStore().getLane (volume);
    for (int i = 0; i < 10000; ++i)
        lane.points.push_back ({ 0.01f * (float) i, valueAt (i), 0.0f, 0.0f });
    rig.panel->addVST3Lane (volume);
    // Point 5,000 at beat 50 (x 760), row at the top.
    rig.swing (state, 60 + 700, (int) std::lround ((1.0f - valueAt (5000)) * 80.0f));
}
BENCHMARK (BM_AutomationPointDragStepOn10000Points)->Unit (benchmark::kMicrosecond);

void BM_ControllerPointDragStepOn10000Points (benchmark::State& state)
{
    Rig rig;
    auto& cc = rig.processor->getRecording().getCCAutomation (rig.track);
    auto& points = cc.getOrCreateLane (1).points;
    points.clear();
    for (int i = 0; i < 10000; ++i)
        points.push_back ({ 0.01f * (float) i, valueAt (i) });
    rig.panel->addLane (1);
    rig.swing (state, 60 + 700, (int) std::lround ((1.0f - valueAt (5000)) * 80.0f));
}
BENCHMARK (BM_ControllerPointDragStepOn10000Points)->Unit (benchmark::kMicrosecond);
} // namespace
