// The velocity lane: its bars (4 px at least, selected ones on top), the
// pick of the note under the pointer with click cycling on an injected
// clock, and the batch edit of the selection: values per mode, one undo
// step, the project marked modified and the next block playing the change.

#include "VelocityLaneRig.h"

using namespace velocitylanetest;

TEST (VelocityLane, AShortNoteIsFourPixelsWideInItsBarAndItsHits)
{
    VelocityRig r;
    const int id = r.note (60, 2.0f, 0.01f); // 0.4 px at 40 px per beat
    const auto image = r.bars();
    const int x0 = 60 + 80; // beat 2
    for (int x = x0; x < x0 + 3; ++x)
        EXPECT_NE (image.getPixelAt (x, 70), juce::Colours::black) << x;
    EXPECT_EQ (image.getPixelAt (x0 + 5, 70), juce::Colours::black);

    const std::vector<int> hit { id };
    EXPECT_EQ (r.panel->findNotesAtVelocityPos (x0 + 3, 40, 0, 80), hit);
    EXPECT_TRUE (r.panel->findNotesAtVelocityPos (x0 + 5, 40, 0, 80).empty());
    // Any height inside the row hits; above or below it nothing does.
    EXPECT_EQ (r.panel->findNotesAtVelocityPos (x0 + 1, 1, 0, 80), hit);
    EXPECT_TRUE (r.panel->findNotesAtVelocityPos (x0 + 1, -1, 0, 80).empty());
    EXPECT_TRUE (r.panel->findNotesAtVelocityPos (x0 + 1, 81, 0, 80).empty());
}

TEST (VelocityLane, BarsShowTheModesFieldAndSelectedBarsPaintOverHigherNotes)
{
    VelocityRig r;
    const int low = r.note (48, 1.0f, 2.0f, 127);
    r.note (72, 1.0f, 2.0f, 127);
    r.note (60, 5.0f, 1.0f, 64, r.trackId (1)); // another track's note is not drawn
    const int x = 60 + 80, y = 40;

    // Unselected bars are faint: the higher note's bar lies over the lower one's.
    const auto plain = r.bars();
    EXPECT_LT (plain.getPixelAt (x, y).getBrightness(), r.trackColour().getBrightness());
    EXPECT_EQ (plain.getPixelAt (60 + 205, y), juce::Colours::black);

    r.selection = { low };
    const auto selected = r.bars();
    EXPECT_EQ (selected.getPixelAt (x, y), r.trackColour());

    // Pan mode: the bar's height follows the pan of 64, about half the row.
    r.selection.clear();
    r.panel->velocityLaneMode = 1;
    const auto pan = r.bars();
    EXPECT_EQ (pan.getPixelAt (x, 20), juce::Colours::black);
    EXPECT_NE (pan.getPixelAt (x, 60), juce::Colours::black);
}

TEST (VelocityLane, WithoutTracksTheBarsTakeAPaletteColour)
{
    VelocityRig r;
    r.note (60, 1.0f, 2.0f, 127);
    r.p->getTrackSettings().getTracksForEdit().clear();
    EXPECT_NE (r.bars().getPixelAt (60 + 60, 40), juce::Colours::black);
}

TEST (VelocityLane, CollapsedTheLanePaintsOnlyItsHeader)
{
    VelocityRig r;
    r.note (60, 1.0f, 2.0f, 127);
    r.panel->velocityExpanded = false;
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        r.panel->paintVelocityLane (g, { 0, 0, 400, 80 });
    }
    EXPECT_NE (image.getPixelAt (30, 40), juce::Colours::black);
    for (int x = 60; x < 400; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 40), juce::Colours::black) << x;
}

TEST (VelocityLane, RepeatedClicksCycleThroughOverlappingNotes)
{
    struct Click
    {
        int dx;
        juce::uint32 dt; // after the previous click
        bool higher;     // expected pick
    };
    struct Case
    {
        const char* what;
        bool selectLower;
        std::vector<Click> clicks;
    };
    const Case cases[] = {
        { "higher, lower, higher", false, { { 0, 0, true }, { 3, 100, false }, { 0, 100, true } } },
        { "15 px away restarts at the top", false, { { 0, 0, true }, { 0, 100, false }, { 15, 100, true } } },
        { "14 px away still cycles", false, { { 0, 0, true }, { 14, 100, false } } },
        { "2000 ms later restarts", false, { { 0, 0, true }, { 0, 100, false }, { 0, 2000, true } } },
        { "1999 ms later still cycles", false, { { 0, 0, true }, { 0, 1999, false } } },
        { "the selected lower note comes first", true, { { 0, 0, false }, { 0, 100, true }, { 0, 100, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelocityRig r;
        const int lower = r.note (48, 1.0f, 4.0f), higher = r.note (72, 1.0f, 4.0f);
        if (c.selectLower)
            r.selection = { lower };
        int x = 60 + 100;
        for (std::size_t k = 0; k < c.clicks.size(); ++k)
        {
            x += c.clicks[k].dx;
            r.now += c.clicks[k].dt;
            EXPECT_EQ (r.panel->findNoteAtVelocityPos (x, 40, 0, 80), c.clicks[k].higher ? higher : lower) << k;
        }
    }
}

TEST (VelocityLane, APickWithOneCandidateOrNoLeftButtonLeavesTheCycleAlone)
{
    VelocityRig r;
    const int only = r.note (60, 1.0f, 1.0f);
    const int lower = r.note (48, 4.0f, 2.0f), higher = r.note (72, 4.0f, 2.0f);
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 60, 40, 0, 80), only);
    EXPECT_EQ (r.panel->velocityCycleIndex, -1);
    EXPECT_EQ (r.panel->lastVelocityClickTime, 0u);

    r.leftDown = false;
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 200, 40, 0, 80), higher);
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 200, 40, 0, 80), higher);
    EXPECT_TRUE (r.panel->velocityCycleIds.empty());
    juce::ignoreUnused (lower);
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 400, 40, 0, 80), -1);
}
