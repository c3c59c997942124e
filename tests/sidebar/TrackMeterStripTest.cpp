// The meter strip on a processor with two tracks: the meter step driven with
// chosen times and peaks written as the audio thread writes them, the strip's
// pictures probed by pixel, and its repaints counted in a window.

#include "sidebar/TrackMeterStrip.h"

#include "playback/OutputMeters.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"

#include "support/DisplayShots.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
struct StripRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    TrackMeterStrip strip { *p };

    StripRig()
    {
        p->getTrackSettings().initializeTracks (2);
        strip.trackId = trackId (1);
        strip.trackColour = juce::Colour (0xff3080f0);
        strip.setSize (200, 15);
    }
    ~StripRig() { zibrotest::pumpPending(); }

    int trackId (int position) const { return p->getTrackSettings().getTracks()[(std::size_t) position].id; }
    // What one audio block of the track at position 1 reports.
    void block (float left, float right, int clipped = 0)
    {
        p->getRenderContext().getOutputMeters().publishTrackPeak (1, left, right, clipped);
    }
    void setMeters (bool on) { p->getUserSettings().getUserPreferences().setTrackMetersEnabled (on); }
    void setVolume (float v) { p->getTrackSettings().setTrackVolume (strip.trackId, v); }

    juce::Image picture()
    {
        juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        juce::Graphics g (image);
        strip.paint (g);
        return image;
    }
};

TEST (TrackMeterStripMappings, LevelsAndVolumes)
{
    EXPECT_NEAR (TrackMeterStrip::levelFraction (0.5f), 0.8995f, 0.001f); // about -6 dBFS: about 90 %
    EXPECT_FLOAT_EQ (TrackMeterStrip::levelFraction (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (TrackMeterStrip::levelFraction (4.0f), 1.0f);
    EXPECT_NEAR (TrackMeterStrip::levelFraction (0.001f), 0.0f, 1e-6f); // -60 dBFS: empty
    EXPECT_GT (TrackMeterStrip::levelFraction (0.00102f), 0.002f);      // just above: a thin bar
    EXPECT_FLOAT_EQ (TrackMeterStrip::levelFraction (0.0001f), 0.0f);
    EXPECT_FLOAT_EQ (TrackMeterStrip::levelFraction (0.000001f), 0.0f);
    EXPECT_FLOAT_EQ (TrackMeterStrip::levelFraction (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (TrackMeterStrip::levelFraction (std::nanf ("")), 0.0f);

    EXPECT_NEAR (TrackMeterStrip::volumeToPosition (0.5011872f), 2.0f / 3.0f, 0.001f); // -6 dB
    EXPECT_FLOAT_EQ (TrackMeterStrip::volumeToPosition (2.0f), 1.0f);
    EXPECT_FLOAT_EQ (TrackMeterStrip::volumeToPosition (-1.0f), 0.0f);
    for (float v : { 0.0f, 0.1f, 0.5f, 0.8f, 1.0f })
        EXPECT_NEAR (TrackMeterStrip::positionToVolume (TrackMeterStrip::volumeToPosition (v)), v, 1e-6f);
}

TEST (TrackMeterStrip, AttackReleaseAndTheLongestStep)
{
    StripRig r;
    auto& s = r.strip;
    // The first step has no time before it: it moves nothing.
    r.block (1.0f, 0.0f);
    s.stepMeter (1000.0);
    EXPECT_FLOAT_EQ (s.levelLeft, 0.0f);

    r.block (1.0f, 0.0f);
    s.stepMeter (1016.0);
    EXPECT_NEAR (s.levelLeft, 0.274f, 0.001f); // 1 - e^(-0.016 / 0.05)
    EXPECT_FLOAT_EQ (s.levelRight, 0.0f);

    struct Case
    {
        const char* what;
        double elapsedMs;
        float expected;
    };
    const Case releases[] = {
        { "one tick of silence", 16.0, 0.974f },        // e^(-0.016 / 0.6)
        { "a pause of 2 s counts as 0.5 s", 2000.0, 0.4346f }, // e^(-0.5 / 0.6)
        { "a clock going back counts as no time", -50.0, 1.0f },
    };
    for (const auto& c : releases)
    {
        s.levelLeft = s.levelRight = 1.0f;
        s.stepMeter (s.lastTickMs + c.elapsedMs);
        EXPECT_NEAR (s.levelLeft, c.expected, 0.001f) << c.what;
        EXPECT_NEAR (s.levelRight, c.expected, 0.001f) << c.what;
    }

    // A peak below the level releases towards the peak, not towards 0.
    s.levelLeft = 1.0f;
    r.block (0.5f, 0.5f);
    const double before = s.lastTickMs;
    s.stepMeter (before + 16.0);
    EXPECT_NEAR (s.levelLeft, 0.5f + 0.5f * std::exp (-0.016f / 0.6f), 0.0001f);
}

TEST (TrackMeterStrip, TheStepTakesTheSidebarsMaximaAndOnlyThem)
{
    StripRig r;
    auto& meter = r.p->getRenderContext().getOutputMeters().getTrackMeter (1);
    r.block (0.3f, 0.6f);
    r.block (0.2f, 0.1f); // the maxima keep the larger
    r.strip.stepMeter (1000.0);
    r.strip.stepMeter (1016.0);
    EXPECT_FLOAT_EQ (meter.displayHeldL.load(), 0.0f);
    EXPECT_FLOAT_EQ (meter.displayHeldR.load(), 0.0f);
    EXPECT_FLOAT_EQ (meter.heldR.load(), 0.6f) << "the other pair is not the strip's";

    // An id that names no track reads nothing and leaves the meters alone.
    r.block (0.9f, 0.9f);
    r.strip.trackId = 999;
    r.strip.levelLeft = 0.5f;
    r.strip.stepMeter (1032.0);
    EXPECT_FLOAT_EQ (meter.displayHeldL.load(), 0.9f);
    EXPECT_LT (r.strip.levelLeft, 0.5f);
}

TEST (TrackMeterStrip, PeakingShowsFor900MsAfterAClip)
{
    StripRig r;
    auto& s = r.strip;
    s.stepMeter (1000.0);
    EXPECT_FALSE (s.clipHoldShown);

    r.block (1.0f, 0.2f); // a peak of exactly 0 dBFS
    s.stepMeter (2000.0);
    EXPECT_TRUE (s.clipHoldShown);
    s.stepMeter (2899.0);
    EXPECT_TRUE (s.clipHoldShown);
    s.stepMeter (2901.0);
    EXPECT_FALSE (s.clipHoldShown);

    // The clip counter growing does the same with lower peaks, and a later clip extends the hold.
    r.block (0.4f, 0.4f, 3);
    s.stepMeter (3000.0);
    EXPECT_TRUE (s.clipHoldShown);
    EXPECT_EQ (s.clipCount, 3);
    r.block (0.4f, 0.4f, 2);
    s.stepMeter (3500.0);
    s.stepMeter (4300.0);
    EXPECT_TRUE (s.clipHoldShown) << "held until 4400";
    s.stepMeter (4401.0);
    EXPECT_FALSE (s.clipHoldShown);
    r.block (0.4f, 0.4f);
    s.stepMeter (4420.0);
    EXPECT_FALSE (s.clipHoldShown) << "an unchanged counter is no clip";

    // The overlay: the strip red, "PEAKING" in white over it.
    r.block (1.2f, 1.2f);
    s.stepMeter (5000.0);
    const auto shot = r.picture();
    int red = 0, white = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            red += c.getRed() > 200 && c.getGreen() < 120 && c.getBlue() < 120;
            white += c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
        }
    EXPECT_GT (red, 200 * 15 / 2);
    EXPECT_GT (white, 20);
}

TEST (TrackMeterStrip, BarsAndKnobInPixels)
{
    StripRig r;
    auto& s = r.strip;
    r.setVolume (0.0f);
    const auto empty = r.picture();
    const auto inBar = [] (juce::Colour c) { return c.getBlue() > 100 && c.getAlpha() > 150; };

    // 0.5 fills about 90 % of 200 pixels.
    s.levelLeft = 0.5f;
    auto shot = r.picture();
    EXPECT_TRUE (inBar (shot.getPixelAt (177, 3)));
    EXPECT_FALSE (inBar (shot.getPixelAt (181, 3)));
    EXPECT_FALSE (inBar (shot.getPixelAt (100, 11))) << "the right bar is empty";

    // -60 dBFS draws nothing; just above it a sliver at the left edge.
    s.levelLeft = 0.001f;
    EXPECT_EQ (r.picture().getPixelAt (0, 3), empty.getPixelAt (0, 3));
    s.levelLeft = 0.00102f;
    EXPECT_NE (r.picture().getPixelAt (0, 3), empty.getPixelAt (0, 3));
    EXPECT_EQ (r.picture().getPixelAt (2, 3), empty.getPixelAt (2, 3));

    // -6 dB puts the 3-pixel knob at two thirds of the free 197 pixels: x 131.
    s.levelLeft = 0.0f;
    r.setVolume (0.5011872f);
    shot = r.picture();
    const auto knobish = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 200 && c.getAlpha() > 200; };
    EXPECT_FALSE (knobish (shot.getPixelAt (130, 7)));
    EXPECT_TRUE (knobish (shot.getPixelAt (132, 7)));
    EXPECT_FALSE (knobish (shot.getPixelAt (134, 7)));
}

// Which rows of the column at x hold any paint.
juce::String paintedRows (const juce::Image& image, int x)
{
    juce::String rows;
    for (int y = 0; y < image.getHeight(); ++y)
        rows << (image.getPixelAt (x, y).getAlpha() > 0 ? "#" : ".");
    return rows;
}

TEST (TrackMeterStrip, BarHeightsWithMetersOnAndOff)
{
    StripRig r;
    auto& s = r.strip;
    r.setVolume (0.0f); // the knob at x 0, away from the probed column
    struct Case
    {
        bool meters;
        int height;
        const char* rows;
    };
    const Case cases[] = {
        { true, 15, "#######.#######" },  // two bars of 7 with one pixel between
        { true, 4, "#.#." },
        { false, 15, "....#######...." }, // a 7-pixel volume bar from y 4
        { false, 5, "#####" },            // at least 4 high: 5 from y 0
        { false, 4, "####" },
    };
    for (const auto& c : cases)
    {
        r.setMeters (c.meters);
        s.setSize (200, c.height);
        const auto shot = r.picture();
        EXPECT_EQ (paintedRows (shot, 100).substring (0, (int) std::strlen (c.rows)), juce::String (c.rows))
            << c.meters << " h " << c.height;
    }

    // Meters off, the volume fills its part of the bar.
    r.setMeters (false);
    s.setSize (200, 15);
    r.setVolume (0.5011872f);
    const auto shot = r.picture();
    const auto blueish = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 30; };
    EXPECT_TRUE (blueish (shot.getPixelAt (60, 7)));
    EXPECT_FALSE (blueish (shot.getPixelAt (160, 7)));
}

TEST (TrackMeterStrip, TurningMetersOffClearsTheLevelsAndTakesNothing)
{
    StripRig r;
    auto& s = r.strip;
    s.stepMeter (1000.0);
    s.levelLeft = s.levelRight = 0.8f;
    r.setMeters (false);
    r.block (0.7f, 0.7f);
    s.stepMeter (1016.0);
    EXPECT_FALSE (s.metersEnabled);
    EXPECT_FLOAT_EQ (s.levelLeft, 0.0f);
    EXPECT_EQ (s.drawnLeft, -1);
    EXPECT_FLOAT_EQ (r.p->getRenderContext().getOutputMeters().getTrackMeter (1).displayHeldL.load(), 0.7f);

    r.setMeters (true);
    s.stepMeter (1032.0);
    EXPECT_TRUE (s.metersEnabled);
    EXPECT_GT (s.levelLeft, 0.0f) << "starts again from 0 and takes the peak waiting";
    EXPECT_LT (s.levelLeft, 0.7f);
}

// A sheet of strips for a look (sidebar-shots/meter-strips.png, or
// $ZIBRO_SIDEBAR_SHOTS): meters on with levels, peaking, meters off, at zoom 1
// and 2, over the sidebar's row colour.
TEST (TrackMeterStrip, SheetForALook)
{
    StripRig r;
    auto& s = r.strip;
    struct Row
    {
        bool meters;
        float left, right, volume, zoom;
        bool peaking;
        int height;
    };
    const Row rows[] = {
        { true, 0.5f, 0.25f, 0.8f, 1.0f, false, 15 },  { true, 0.9f, 0.7f, 0.5011872f, 1.0f, false, 15 },
        { true, 1.0f, 1.0f, 1.0f, 1.0f, true, 15 },    { true, 0.3f, 0.6f, 0.3f, 2.0f, false, 30 },
        { true, 1.0f, 0.9f, 0.6f, 2.0f, true, 30 },    { false, 0.0f, 0.0f, 0.5011872f, 1.0f, false, 15 },
        { false, 0.0f, 0.0f, 0.1f, 1.0f, false, 5 },   { false, 0.0f, 0.0f, 0.9f, 2.0f, false, 30 },
    };
    constexpr int width = 200, pad = 6;
    int sheetHeight = pad;
    for (const auto& row : rows)
        sheetHeight += row.height + pad;
    juce::Image sheet (juce::Image::ARGB, width + 2 * pad, sheetHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff24262c));
    int y = pad;
    for (const auto& row : rows)
    {
        r.setMeters (row.meters);
        r.setVolume (row.volume);
        s.verticalZoom = row.zoom;
        s.levelLeft = row.left;
        s.levelRight = row.right;
        s.clipHoldShown = row.peaking;
        s.setSize (width, row.height);
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (pad, y);
        s.paint (g);
        y += row.height + pad;
    }
    const auto file = zibrotest::shotsFolder ("ZIBRO_SIDEBAR_SHOTS", "sidebar-shots").getChildFile ("meter-strips.png");
    zibrotest::savePng (sheet.rescaled (sheet.getWidth() * 3, sheet.getHeight() * 3, juce::Graphics::lowResamplingQuality), file);
    EXPECT_TRUE (file.existsAsFile());
}

// The strip in a window, its paints counted.
using CountingStrip = zibrotest::PaintCounter<TrackMeterStrip>;

TEST (TrackMeterStripWindow, ASilentTrackNeverRepaints)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    StripRig r;
    CountingStrip strip (*r.p);
    strip.trackId = r.trackId (1);
    juce::Component window;
    window.setBounds (50, 50, 220, 40);
    window.addAndMakeVisible (strip);
    strip.setBounds (10, 10, 200, 15);
    window.addToDesktop (0);
    window.setVisible (true);
    const auto settle = [&] { zibrotest::settleWindow (window); };
    // Each check starts once the window is quiet and is tried up to three times.
    const auto paintsDuring = [&] (double& now, int ticks, bool loud) {
        zibrotest::waitForQuietPaints (window, strip.paints);
        const int before = strip.paints;
        for (int i = 0; i < ticks; ++i)
        {
            if (loud)
                r.block (0.05f + 0.4f * (float) (i % 2), 0.2f);
            strip.stepMeter (now += 16.0);
        }
        settle();
        return strip.paints - before;
    };
    settle();
    double now = 1000.0;
    strip.stepMeter (now); // the first decision always paints
    settle();
    int silentPaints = 1;
    for (int attempt = 0; attempt < 3 && silentPaints > 0; ++attempt)
        silentPaints = paintsDuring (now, 30, false);
    EXPECT_EQ (silentPaints, 0);
    EXPECT_GT (paintsDuring (now, 10, true), 0) << "the control: a sounding track repaints";
    window.removeFromDesktop();
}
} // namespace
