// Automation rows of the lane panel: one row per lane whatever its name,
// the close mark folding a row with data and removing an empty one, the
// header labels and colours, and the row's curve painting.

#include "LanesRig.h"

#include "theme/ColorPalette.h"
#include "vocal/ExpressionCurves.h"

using lanestest::LanesRig;
using lanestest::laneId;

namespace
{
// Takes the id by value, so the caller's copy keeps its own name and slot. An effectIndex of -1
// stands for the hosted instrument, 0 and up for a slot in the effect chain.
Automation::LaneId named (Automation::LaneId id, juce::String name, int effectIndex = -1)
{
    id.vst3Name = std::move (name);
    id.effectIndex = effectIndex;
    return id;
}

// Shows the first track at 40 px per beat, unscrolled and without the velocity lane, so the tests
// can compute pixel positions directly from beats.
struct RowsRig : LanesRig
{
    int t0 = 0;
    RowsRig()
    {
        t0 = trackId (0);
        panel->currentTrackId = t0;
        panel->velocityVisible = false;
        panel->setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
    }
    // Asking for a lane that is not stored creates it without points. Tests use this to store an
    // empty lane, and must avoid it where they check that nothing was created.
    Automation::AutomationLane& store (const Automation::LaneId& id)
    {
        return p->getRecording().getAutomationStore().getLane (id);
    }
};
} // namespace

TEST (AutomationRows, OneParameterUnderTwoNamesIsOneRow)
{
    RowsRig r;
    const int before = r.layoutCalls;
    // The name is not part of a row's identity, which is type, track, parameter and effect slot.
    // The second call therefore finds the existing row, keeps the first name and triggers no
    // further layout.
    r.panel->addVST3Lane (named (laneId (6, r.t0, 2), "Synth: Cutoff"));
    r.panel->addVST3Lane (named (laneId (6, r.t0, 2), "Other name"));
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_EQ (r.panel->vst3Lanes[0].vst3Name, "Synth: Cutoff");
    EXPECT_EQ (r.layoutCalls, before + 1);
    // Another slot or track is another lane.
    r.panel->addVST3Lane (named (laneId (6, r.t0, 2), "FX1 Verb: Cutoff", 0));
    r.panel->addVST3Lane (named (laneId (6, r.trackId (1), 2), "Synth: Cutoff"));
    EXPECT_EQ (r.panel->vst3Lanes.size(), 3u);
    // The saved view state follows.
    EXPECT_EQ (r.p->getRecording().getLanePanelUIState (false).visibleLanes.size(), 3u);
}

TEST (AutomationRows, TheCloseMarkFoldsARowWithPointsAndRemovesAnEmptyOne)
{
    RowsRig r;
    const auto withData = laneId (0, r.t0), empty = laneId (7, r.t0, 1);
    r.panel->addVST3Lane (withData);
    r.panel->addVST3Lane (empty);
    // This single point decides what the close mark does below: row 0 has data and folds, while
    // row 1 is stored but empty and goes away.
    r.store (withData).addPoint ({ 2.0f, 0.3f, 0.0f, 0.0f });
    r.store (empty); // stored, no points
    EXPECT_TRUE (r.panel->isVST3LaneExpanded (0)); // never folded: unfolded
    EXPECT_FALSE (r.panel->isVST3LaneExpanded (2));
    EXPECT_FALSE (r.panel->isVST3LaneExpanded (-1));

    // Closing the empty row first leaves the row with data at index 0 for the steps that follow.
    // The fold entry has to go with the row, or a lane added again later would inherit the old
    // state.
    r.panel->closeOrCollapseVST3Lane (1);
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_EQ (r.panel->vst3LaneExpanded.count (MidiCCLanePanel::getVST3LaneExpansionKey (empty)), 0u);

    // Measured after the empty row has gone, so that the difference below is exactly the one row
    // being folded.
    const int height = r.panel->getExpandedLanesHeight();
    r.panel->closeOrCollapseVST3Lane (0);
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_FALSE (r.panel->isVST3LaneExpanded (0));
    EXPECT_EQ (r.panel->getExpandedLanesHeight(), height - MidiCCLanePanel::laneHeight);
    // The data stay; a chip brings the row back.
    EXPECT_EQ (r.store (withData).points.size(), 1u);
    const auto chips = r.panel->getQuickAddChips();
    ASSERT_FALSE (chips.empty());
    EXPECT_EQ (chips[0].code, MidiCCLanePanel::automationLaneBase);
    EXPECT_EQ (chips[0].label, "Volume");

    r.panel->closeOrCollapseVST3Lane (5); // outside: nothing
    r.panel->removeVST3Lane (5);
    EXPECT_EQ (r.panel->vst3Lanes.size(), 1u);
    // Removing a row drops it and its fold state from the view only. The stored points belong to
    // the automation store and outlive the row.
    r.panel->removeVST3Lane (0);
    EXPECT_TRUE (r.panel->vst3Lanes.empty());
    EXPECT_TRUE (r.panel->vst3LaneExpanded.empty());
    EXPECT_EQ (r.store (withData).points.size(), 1u);
}

TEST (AutomationRows, HeaderLabelsAndColoursByLaneAndPosition)
{
    RowsRig r;
    struct Case
    {
        Automation::LaneId lane;
        const char* label;
    };
    // A name is cut after its last ": ", so "FX2 Comp: Ratio: Fine" becomes "Fine", and a name
    // without that separator is shown whole. The order matters, because the colour checks below
    // address these rows by index.
    const Case cases[] = {
        { named (laneId (6, r.t0, 0), "Synth: Cutoff"), "Cutoff" },
        { named (laneId (6, r.t0, 1), "FX2 Comp: Ratio: Fine", 1), "Fine" },
        { named (laneId (6, r.t0, 2), "NoSeparator"), "NoSeparator" },
        { laneId (4, r.t0, 2), "DS Tens" },
        { laneId (5, r.t0, 7), "U DYN" },
        { laneId (3, -1), "Tempo" },
        { laneId (0, r.t0), "Volume" },
        { laneId (7, r.t0, 1), "Attack" },
        { named (laneId (4, r.t0, 1001), "DS Spkr: Alto"), "Alto" },
    };
    for (const auto& c : cases)
        r.panel->addVST3Lane (c.lane);
    ASSERT_EQ (r.panel->vst3Lanes.size(), std::size (cases));
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (r.panel->getVST3LaneLabel (i), cases[i].label) << i;

    // Row 3 is the DiffSinger lane with parameter 2, so its colour comes from that parameter's
    // entry and not from the row's position.
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (3), ExpressionCurves::getParamInfo (2).colour());
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (5), juce::Colour (0xffe8a838));
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (6), ColorPalette::accentGreen);
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (7), ColorPalette::accentCyan);
    // Plug-in rows take the palette by position: removing an earlier row recolours later ones.
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (2), MidiCCLanePanel::getVST3LaneColor (2));
    // Row 8 is the speaker lane. It takes a palette colour as the plug-in rows do, here the one at
    // index 3.
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (8), MidiCCLanePanel::getVST3LaneColor (3));
    // The row that was at 2 and had palette colour 2 moves to 1 and must now show colour 1.
    r.panel->removeVST3Lane (0);
    EXPECT_EQ (r.panel->getVST3LaneHeaderColour (1), MidiCCLanePanel::getVST3LaneColor (1));
    // If these two palette entries were equal, the recolouring check above would pass even with no
    // change of colour.
    EXPECT_NE (MidiCCLanePanel::getVST3LaneColor (1), MidiCCLanePanel::getVST3LaneColor (2));
}

TEST (AutomationRows, TheCurveStartsAtBeatZeroAndDotsReachFivePixelsOutside)
{
    RowsRig r;
    const auto lane = named (laneId (6, r.t0, 0), "Synth: Cutoff");
    r.panel->addVST3Lane (lane);
    auto& stored = r.store (lane);
    // At 40 px per beat the line falls from full value to zero over 4 beats, which is 160 px.
    stored.addPoint ({ 0.0f, 1.0f, 0.0f, 0.0f });
    stored.addPoint ({ 4.0f, 0.0f, 0.0f, 0.0f });
    // Scrolled 100 px left of beat 0: nothing is drawn there.
    r.panel->setScrollAndZoom (-100, 40.0f, 4, 4, 0, 0.0f, true, 4);
    const auto paintBody = [&] {
        juce::Image image (juce::Image::ARGB, 400, 80, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        r.panel->paintVST3LaneCurve (g, { 60, 0, 340, 80 }, lane);
        return image;
    };
    auto image = paintBody();
    // The body starts at x 60, so with this scroll beat 0 lies at x 160. The scan ends before 150
    // because the dot of the first point reaches 5 px to its left, to about x 155.
    for (int x = 60; x < 150; x += 3)
        for (int y = 0; y < 80; y += 4)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << " " << y;
    // x 200 is beat 1, where the line is at 0.75, or about y 20 of 80. The pixel at y 60 is well
    // below it and can only be coloured by the fill under the curve.
    EXPECT_NE (image.getPixelAt (60 + 100 + 40, 60), juce::Colours::black); // under the falling curve

    // Each point shows a dot over its flat curve: above the line only there.
    stored.points.clear();
    // A value of 0.5 puts the line at y 40. The pixel at y 38 is just above it, so it is coloured
    // at x 220, the dot of beat 4, and stays black at x 160, beat 2.5, between two dots.
    for (float beat : { 0.0f, 4.0f, 8.0f })
        stored.addPoint ({ beat, 0.5f, 0.0f, 0.0f });
    r.panel->setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
    image = paintBody();
    EXPECT_NE (image.getPixelAt (60 + 160, 38), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (60 + 100, 38), juce::Colours::black);
}

TEST (AutomationRows, TheCurveIsDrawnFarFromBeatZeroAtTheWidestZoom)
{
    // 140,000 beats in at 200 px per beat a float sum of 1/200 beat no longer advances.
    RowsRig r;
    const auto lane = named (laneId (6, r.t0, 0), "Synth: Cutoff");
    r.panel->addVST3Lane (lane);
    auto& stored = r.store (lane);
    stored.addPoint ({ 140000.0f, 0.0f, 0.0f, 0.0f });
    stored.addPoint ({ 140010.0f, 0.0f, 0.0f, 0.0f });
    // Between 131,072 and 262,144 neighbouring floats are 1/64 beat apart. One pixel is 1/200
    // beat, less than half that gap, so adding it to a float beat rounds back to the same beat.
    // Each pixel's beat has to be derived without such a running sum.
    r.panel->setScrollAndZoom (140000 * 200, 200.0f, 4, 4, 0, 0.0f, true, 4);
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    {
        // The block ends the Graphics object before the pixels are read, so that all its drawing
        // has reached the image.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        r.panel->paintVST3LaneCurve (g, { 60, 0, 340, 80 }, lane);
    }
    // The flat line at the bottom reaches the body's right edge.
    EXPECT_NE (image.getPixelAt (390, 79), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (390, 40), juce::Colours::black);
}

TEST (AutomationRows, ARowWithoutStoredDataPaintsNoCurve)
{
    RowsRig r;
    const auto lane = laneId (0, r.t0);
    r.panel->addVST3Lane (lane);
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        r.panel->paintVST3LaneCurve (g, { 60, 0, 340, 80 }, lane);
    }
    for (int x = 60; x < 400; x += 5)
        for (int y = 0; y < 80; y += 5)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black);
    // Reads the list of lanes directly, because r.store() would create the very lane whose absence
    // is checked.
    EXPECT_TRUE (r.p->getRecording().getAutomationStore().lanes.empty()); // looking creates nothing
}
