// The lane panel on screen: it repaints only when its view changes, and
// screenshots of lanes with curves, a metre change and a time selection
// (window tests skip without a display: run them under xvfb-run).

#include "LanesRig.h"

#include "processor/Transport.h"
#include "support/DisplayShots.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <cmath>
#include <functional>

using lanestest::LanesRig;

namespace
{
juce::File shotsFolder()
{
    return zibrotest::shotsFolder ("ZIBRO_LANES_SHOTS", "lanes-shots");
}

using CountingPanel = zibrotest::PaintCounter<MidiCCLanePanel>;

// Three controller lanes with curves on the first track, 1100 x 320.
void fillLanes (LanesRig& r)
{
    const int t = r.trackId (0);
    r.panel->currentTrackId = t;
    std::vector<MidiCC::AutomationPoint> wave, steps, ramp;
    // The point at beat 0 is written by hand and the loop starts at 1, so the lane has a single
    // point there. The wave ends at beat 20.
    wave.push_back ({ 0.0f, 0.0f });
    for (int i = 1; i <= 80; ++i)
        wave.push_back ({ 0.25f * (float) i, 0.5f + 0.45f * std::sin (0.35f * (float) i) });
    // Pairs 0.05 beats apart give almost upright jumps, 2.5 px wide at 50 px per beat.
    steps = { { 0.0f, 1.0f }, { 4.0f, 0.3f }, { 4.05f, 0.8f }, { 10.0f, 0.8f }, { 10.05f, 0.2f } };
    ramp = { { 0.0f, 0.5f }, { 6.0f, 1.0f }, { 14.0f, 0.0f } };
    r.setPoints (t, 1, wave);
    r.setPoints (t, 7, steps);
    r.setPoints (t, 10, ramp);
    for (int cc : { 1, 7, 10 })
        r.panel->addLane (cc);
    r.panel->velocityVisible = false;
    // The height follows from the visible lanes, so it is read after the lanes are added and the
    // velocity lane is hidden.
    r.panel->setSize (1100, r.panel->getDesiredHeight());
}
} // namespace

TEST (LanePanelShots, RepaintsOnlyWhenTheViewChanges)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    // Declared before the processor and the panel, so it is destroyed after both and they have the
    // temporary home for their whole life.
    zibrotest::ScopedTempHome home;
    auto p = lanestest::makeProcessor();
    p->getTrackSettings().initializeTracks (1);
    CountingPanel panel (*p, false);
    // Keeps the panel's own timer from asking for paints that would be counted against the calls
    // under test.
    panel.stopTimer();
    panel.setSize (400, 200);
    panel.addToDesktop (0);
    panel.setVisible (true);
    const auto settle = [&] { zibrotest::settleWindow (panel); };
    settle();
    // A component without a native window gets no paints from the window system, and every "no
    // repaint" check would then pass for nothing.
    ASSERT_NE (panel.getPeer(), nullptr);
    panel.setScrollAndZoom (10, 40.0f, 4, 4, 0, 0.2f, true, 4);
    // Each check starts once the window is quiet and is tried three times.
    const auto waitForQuiet = [&] { zibrotest::waitForQuietPaints (panel, panel.paints); };
    // True as soon as one of three attempts adds no paint. The window system may ask for a stray
    // paint during an attempt, but a call that really repaints does so in all three and gives
    // false.
    const auto paintsNone = [&] (const std::function<void()>& call) {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            waitForQuiet();
            // Read after the wait, so paints still pending from earlier steps are not charged to
            // the call.
            const int before = panel.paints;
            call();
            settle();
            if (panel.paints == before)
                return true;
        }
        return false;
    };
    waitForQuiet();
    // Shows that the counter works at all before its standing still is taken as a result.
    EXPECT_GT (panel.paints, 0);
    // One argument differs by 0.00005. So small a difference has to count as no change, otherwise
    // rounding in the caller would cause a repaint.
    EXPECT_TRUE (paintsNone ([&] { panel.setScrollAndZoom (10, 40.0f, 4, 4, 0, 0.20005f, true, 4); })) << "the same view";
    EXPECT_TRUE (paintsNone ([&] { panel.setTimeSelection (false, 0.0f, 0.0f); })) << "the same selection";
    waitForQuiet();
    const int after = panel.paints;
    panel.setTimeSelection (true, 1.0f, 2.0f);
    settle();
    EXPECT_GT (panel.paints, after);
    panel.removeFromDesktop();
}

TEST (LanePanelShots, LanesMetreChangeAndTimeSelection)
{
    LanesRig r;
    fillLanes (r);
    auto& panel = *r.panel;
    panel.setScrollAndZoom (0, 50.0f, 4, 4, 0, 0.0f, true, 4);
    // Taken before the marker is added; each later picture is compared with the one before it, so
    // a single change explains each difference.
    const auto lanesShot = panel.createComponentSnapshot (panel.getLocalBounds());
    zibrotest::savePng (lanesShot, shotsFolder().getChildFile ("lanes.png"));

    r.p->getTransport().addOrUpdateTimeSignatureMarker (8.0, 7, 8);
    panel.repaint();
    const auto metreShot = panel.createComponentSnapshot (panel.getLocalBounds());
    zibrotest::savePng (metreShot, shotsFolder().getChildFile ("lanesMetreChange.png"));
    // Beat 9 is no bar line in 4/4 but 7/8 counts half beats from 8: the beat line at 8.5 appears.
    const int x85 = 60 + (int) (8.5f * 50.0f);
    EXPECT_NE (metreShot.getPixelAt (x85, 40), lanesShot.getPixelAt (x85, 40));

    panel.setTimeSelection (true, 3.0f, 6.0f);
    const auto selectionShot = panel.createComponentSnapshot (panel.getLocalBounds());
    zibrotest::savePng (selectionShot, shotsFolder().getChildFile ("lanesTimeSelection.png"));
    // Beat 4 is at x 260, inside the selection's 210 to 360.
    EXPECT_NE (selectionShot.getPixelAt (60 + 4 * 50, 5), metreShot.getPixelAt (60 + 4 * 50, 5));
    // Beat 8 lies to the right of the selection. The 3 px step aside from the line drawn on the
    // beat itself.
    EXPECT_EQ (selectionShot.getPixelAt (60 + 8 * 50 + 3, 5), metreShot.getPixelAt (60 + 8 * 50 + 3, 5));
}

TEST (LanePanelShots, ADenseLaneIsDrawnAsOneBandWithoutGaps)
{
    LanesRig r;
    const int t = r.trackId (0);
    r.panel->currentTrackId = t;
    r.panel->velocityVisible = false;
    std::vector<MidiCC::AutomationPoint> many { { 0.0f, 0.5f } };
    // At 14 px per beat the points are 0.14 px apart, about seven to a pixel column. The last one,
    // at beat 99.99, falls just inside the right edge of the 1460 px panel.
    for (int i = 1; i < 10000; ++i)
        many.push_back ({ 0.01f * (float) i, 0.5f + 0.4f * std::sin (0.02f * (float) i) });
    r.setPoints (t, 1, many);
    r.panel->addLane (1);
    r.panel->setSize (1460, 80);
    r.panel->setScrollAndZoom (0, 14.0f, 4, 4, 0, 0.0f, true, 4);
    const auto shot = r.panel->createComponentSnapshot (r.panel->getLocalBounds());
    zibrotest::savePng (shot, shotsFolder().getChildFile ("lanesDense.png"));
    // Every column of the body holds the curve's colour somewhere.
    const auto c = MidiCCLanePanel::getCCColor (1);
    int emptyColumns = 0;
    // Starts 2 px into the body and stops 20 px before the panel's right edge, so the curve's two
    // ends are not judged.
    for (int x = 62; x < 1440; ++x)
    {
        bool found = false;
        for (int y = 0; y < 80 && ! found; ++y)
        {
            const auto p = shot.getPixelAt (x, y);
            // A close match is enough, since blending shifts the colour. The inner loop ends at
            // the first hit, as one such pixel per column proves there is no gap.
            found = std::abs (p.getRed() - c.getRed()) < 30 && std::abs (p.getGreen() - c.getGreen()) < 30
                    && std::abs (p.getBlue() - c.getBlue()) < 30;
        }
        emptyColumns += found ? 0 : 1;
    }
    EXPECT_EQ (emptyColumns, 0);
}
