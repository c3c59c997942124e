// The lane panel on a plug-in processor in a temporary home, one controller
// lane of 10,000 points over 100 beats:
//   - the panel's paint at 1,400 px of lane body (target: under 2 ms);
//   - what that paint does under the track's spin lock, the copy of the
//     points in view (target: under 50 us);
//   - one freehand stroke step on that lane (target: under 1 ms);
//   - rdpSimplify of 10,000 points (target: under 5 ms);
//   - the paint with 200 automation clips of that controller over the lane
//     (target: under 3 ms).

#include "lanes/MidiCCLanePanel.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
using zibrobench::TempHome;

std::vector<MidiCC::AutomationPoint> tenThousandPoints()
{
    std::vector<MidiCC::AutomationPoint> points;
    for (int i = 0; i < 10000; ++i)
        points.push_back ({ 0.01f * (float) i, 0.5f + 0.45f * std::sin (0.05f * (float) i) });
    return points;
}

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
        auto& cc = processor->getRecording().getCCAutomation (track);
        cc.getOrCreateLane (1).points = tenThousandPoints();
        panel = std::make_unique<MidiCCLanePanel> (*processor, false);
        panel->stopTimer();
        panel->currentTrackId = track;
        panel->velocityVisible = false;
        panel->addLane (1);
        // 100 beats over 1,400 px: every point is in view.
        panel->setScrollAndZoom (0, 14.0f, 4, 4, 0, 0.0f, true, 4);
        panel->setSize (1460, 80);
    }
};

void BM_LanePaint10000Points1400px (benchmark::State& state)
{
    Rig rig;
    juce::Image image (juce::Image::ARGB, 1460, 80, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.panel->paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_LanePaint10000Points1400px)->Unit (benchmark::kMillisecond);

void BM_LanePaint200ClipsOver10000Points (benchmark::State& state)
{
    Rig rig;
    auto& clips = rig.processor->getTrackSettings().getTracksForEdit()[0].automationClips;
    for (int i = 0; i < 200; ++i)
    {
        Sonvale::AutomationClip clip;
        clip.id = i + 1;
        clip.trackId = rig.track;
        clip.startBeat = 0.5f * (float) i;
        clip.lengthBeats = 0.45f;
        clip.loopCount = i % 3 == 0 ? 2 : 1;
        clip.loopLengthBeats = 0.15f;
        for (int k = 0; k < 4; ++k)
            clip.ccAutomation.push_back ({ 1, 0.1f * (float) k, (i * 7 + k * 31) % 128 });
        clips.push_back (std::move (clip));
    }
    rig.panel->setSingleAutomationClipSelection (1, 1);
    juce::Image image (juce::Image::ARGB, 1460, 80, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.panel->paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_LanePaint200ClipsOver10000Points)->Unit (benchmark::kMillisecond);

// The paint's locked part: find the run in view and copy it out.
void BM_LanePaintLockedCopy10000Points (benchmark::State& state)
{
    Rig rig;
    auto& cc = rig.processor->getRecording().getCCAutomation (rig.track);
    std::vector<MidiCC::AutomationPoint> copy;
    copy.reserve (10000);
    for (auto _ : state)
    {
        const juce::SpinLock::ScopedLockType lock (cc.lock);
        int begin = 0, end = 0;
        lanes::visibleRun (cc.lanes[0].points, 14.0f, 0.0f, 1400.0f, begin, end);
        copy.assign (cc.lanes[0].points.begin() + begin, cc.lanes[0].points.begin() + end);
        benchmark::DoNotOptimize (copy.data());
    }
}
BENCHMARK (BM_LanePaintLockedCopy10000Points)->Unit (benchmark::kMicrosecond);

void BM_StrokeStepOn10000Points (benchmark::State& state)
{
    Rig rig;
    rig.panel->activeCCLane = 1;
    int x = 200;
    rig.panel->lastMousePosition = { x, 40 };
    for (auto _ : state)
    {
        // A 4 px drag step back and forth, so the lane keeps its size.
        const int next = x == 200 ? 204 : 200;
        rig.panel->handleDraw ({ next, (next / 3) % 80 }, 0, 80);
        rig.panel->lastMousePosition = { next, (next / 3) % 80 };
        x = next;
    }
}
BENCHMARK (BM_StrokeStepOn10000Points)->Unit (benchmark::kMicrosecond);

void BM_RdpSimplify10000Points (benchmark::State& state)
{
    const auto points = tenThousandPoints();
    for (auto _ : state)
        benchmark::DoNotOptimize (lanes::rdpSimplify (points, 0.04f));
}
BENCHMARK (BM_RdpSimplify10000Points)->Unit (benchmark::kMillisecond);
} // namespace
