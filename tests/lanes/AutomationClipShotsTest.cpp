// Screenshots of automation clips: on controller lanes and an automation
// row, selected, looped, and the preview of a clip being drawn; the pixels
// checked are the blocks' tints against the bare lane.

#include "AutomationClipTestRig.h"

#include "support/MessagePump.h"

#include <cmath>

using lanestest::ClipRig;

namespace
{
juce::File shotsFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_LANES_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("lanes-shots");
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (AutomationClipShots, ClipsOnControllerAndAutomationLanes)
{
    ClipRig r;
    auto& p = r.panel();
    p.velocityVisible = false;
    std::vector<MidiCC::AutomationPoint> ramp { { 0.0f, 0.2f }, { 20.0f, 0.8f } };
    r.setPoints (r.t0, 1, ramp);
    r.setPoints (r.t0, 7, { { 0.0f, 1.0f } });
    p.addLane (1);
    p.addLane (7);
    const auto volume = lanestest::laneId (0, r.t0);
    p.vst3Lanes.push_back (volume);
    p.setSize (1100, p.getDesiredHeight());
    p.setScrollAndZoom (0, 50.0f, 4, 4, 0, 0.0f, true, 4);
    const auto bare = p.createComponentSnapshot (p.getLocalBounds());

    // Controller 1: a plain clip and a selected one; controller 7: a looped clip.
    r.clips().push_back (ClipRig::ccClip (1, 1.0f, 3.0f, 1, { { 0.0f, 20 }, { 1.5f, 110 }, { 2.9999f, 40 } }, "Swell"));
    r.clips().push_back (ClipRig::ccClip (2, 6.0f, 4.0f, 1, { { 0.0f, 100 }, { 3.9999f, 10 } }));
    auto looped = ClipRig::ccClip (3, 2.0f, 12.0f, 7, { { 0.0f, 30 }, { 1.0f, 120 }, { 2.0f, 30 } });
    looped.loopCount = 4;
    looped.loopLengthBeats = 3.0f;
    r.clips().push_back (looped);
    auto laneClip = ClipRig::laneClip (4, 4.0f, 12.0f, volume, { { 0.0f, 0.2f }, { 1.5f, 0.9f }, { 3.0f, 0.4f } });
    laneClip.loopCount = 2;
    laneClip.loopLengthBeats = 4.0f;
    r.clips().push_back (laneClip);
    p.setSingleAutomationClipSelection (2, 1);
    p.toggleAutomationClipSelection (4, volume);
    // The drawing preview on controller 7, beats 15 to 19.
    p.drawingAutomationClip = true;
    p.drawingAutomationClipCC = 7;
    p.drawingAutomationClipStartBeat = 19.0f;
    p.drawingAutomationClipCurrentBeat = 15.0f;

    const auto shot = p.createComponentSnapshot (p.getLocalBounds());
    zibrotest::savePng (shot, shotsFolder().getChildFile ("automationClips.png"));
    const auto at = [] (float beat) { return 60 + (int) std::lround (beat * 50.0f); };
    const int cc1 = 40, cc7 = 120, row = 200;
    EXPECT_NE (shot.getPixelAt (at (2.5f), 10), bare.getPixelAt (at (2.5f), 10)) << "clip 1's tint";
    EXPECT_NE (shot.getPixelAt (at (6.0f), cc1), bare.getPixelAt (at (6.0f), cc1)) << "clip 2's outline";
    EXPECT_NE (shot.getPixelAt (at (5.0f), cc7 - 30), bare.getPixelAt (at (5.0f), cc7 - 30)) << "the loop boundary";
    EXPECT_NE (shot.getPixelAt (at (17.0f), cc7 - 35), bare.getPixelAt (at (17.0f), cc7 - 35)) << "the preview";
    EXPECT_NE (shot.getPixelAt (at (5.0f), row - 30), bare.getPixelAt (at (5.0f), row - 30)) << "the lane clip";
    EXPECT_EQ (shot.getPixelAt (at (4.5f), 10), bare.getPixelAt (at (4.5f), 10)) << "between clips";

    // The selected clip's outline is stronger than the plain one's.
    const auto edge = [&] (float beat) { return shot.getPixelAt (at (beat), cc1).getBrightness(); };
    EXPECT_NE (edge (1.0f), edge (6.0f));
}
