// Ghost notes (only the tracks not being edited, never in multi-track mode,
// aux tracks only when shown, at their resolved pitch) and the playhead
// markers (where they stand, when glows are dropped, the chord cursor's dashes).

#include "PianoRollRig.h"
#include "RollFacetCalls.h"

#include "processor/TrackSettings.h"

namespace
{
using rolltest::RollRig;

// Draws the ghost notes alone on a transparent image of the area.
juce::Image ghosts (RollRig& r, juce::Rectangle<int> area)
{
    // The image starts fully transparent, so any alpha above zero in the tests means that a ghost
    // was drawn there.
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    // Shifting the origin puts the area's top left corner at pixel 0, 0 while the roll keeps
    // drawing in its own coordinates.
    g.setOrigin (-area.getPosition());
    r.roll->drawGhostNotes (g, r.notes().getTimelineNotes(), r.notes().getLinks(), 0);
    return image;
}

TEST (PianoRollGhosts, OnlyNotesOfTracksNotEditedAreGhostsAuxOnlyWhenShown)
{
    RollRig r (3);
    r.roll->setLocalSelectedTrack (0);
    // High pitches keep the rows near the top: with 27 px rows, notes 120, 118 and 116 start at y
    // 189, 243 and 297, inside the 400 px area.
    zibrotest::addStoredNote (*r.p, 120, 0.0f, 2.0f, 0);
    zibrotest::addStoredNote (*r.p, 118, 0.0f, 2.0f, 1);
    zibrotest::addStoredNote (*r.p, 116, 0.0f, 2.0f, 2);
    const juce::Rectangle<int> area (0, 0, 200, 400);
    // Samples the middle of a 27 px row at x 40, well inside a note two beats long.
    auto at = [&] (const juce::Image& image, int midi) {
        return image.getPixelAt (40, r.roll->midiNoteToY (midi) + 13).getAlpha() > 0;
    };
    auto image = ghosts (r, area);
    EXPECT_FALSE (at (image, 120)) << "the edited track";
    EXPECT_TRUE (at (image, 118));
    EXPECT_TRUE (at (image, 116));

    r.p->getTrackSettings().moveTrackToAux (2);
    image = ghosts (r, area);
    EXPECT_TRUE (at (image, 118));
    EXPECT_FALSE (at (image, 116)) << "aux, not shown";
    r.roll->showAuxTracks = true;
    EXPECT_TRUE (at (ghosts (r, area), 116)) << "aux, shown";

    // Multi-track mode paints no ghost layer at all.
    r.roll->multiTrackMode = true;
    // The helper calls the ghost drawing directly, so this check needs a whole paint and counts
    // how often the layer ran.
    r.paint();
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::ghostNotes), 0);
}

// Fifty cents lift the 27 px row by 13.5 px. It then covers about top - 13.5 to top + 13.5, so top
// - 10 is painted and top + 20 is empty.
TEST (PianoRollGhosts, AGhostFiftyCentsUpIsDrawnHalfARowHigher)
{
    RollRig r (2);
    r.roll->setLocalSelectedTrack (0);
    zibrotest::addStoredNote (*r.p, 110, 0.0f, 2.0f, 1, 50.0f);
    const auto image = ghosts (r, { 0, 0, 200, 800 });
    const int top = r.roll->midiNoteToY (110);
    EXPECT_GT (image.getPixelAt (40, top - 10).getAlpha(), 0) << "reaches into the row above";
    EXPECT_EQ (image.getPixelAt (40, top + 20).getAlpha(), 0) << "leaves the bottom of its row";
}

TEST (PianoRollGhosts, ThePlayheadStandsAtItsPixelOrItsBeat)
{
    struct Case
    {
        float pixelX;
        double beat;
        float ppb;
        int x;
    };
    // A pixel position of zero or more wins over the beat: 120 is used although beat 7 would be at
    // 378. With -1 the beat decides, 4 * 50 = 200.
    const Case cases[] = { { 120.0f, 7.0, 54.0f, 120 }, { -1.0f, 4.0, 50.0f, 200 } };
    for (const auto& c : cases)
    {
        RollRig r;
        r.roll->pixelsPerBeat = c.ppb;
        r.roll->setDisplayedPlayhead (c.beat, true, true, c.pixelX);
        EXPECT_FLOAT_EQ (r.roll->displayedPlayheadX(), (float) c.x);
        // Beat 20 is at x 1000 or further, outside the 400 px image, so nothing drawn at the
        // preview start can colour the sampled pixels.
        rolltest::transportOf (*r.p).setPreviewStartBeat (20.0);
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        {
            juce::Graphics g (image);
            r.roll->drawPlayhead (g);
        }
        EXPECT_GT (image.getPixelAt (c.x, 100).getAlpha(), 150) << c.x;
        EXPECT_GT (image.getPixelAt (c.x + 6, 100).getAlpha(), 0) << "the glow of a small project";
        EXPECT_EQ (image.getPixelAt (c.x + 40, 100).getAlpha(), 0);
    }
}

TEST (PianoRollGhosts, BigProjectsLoseThePlayheadGlowsAndTheChordCursorIsDashed)
{
    struct Case
    {
        size_t notes, links;
        bool skipped;
    };
    // Reaching either limit alone is enough, 3000 notes or 2000 links, and the limit itself
    // already counts as reached.
    const Case cases[] = { { 2999, 1999, false }, { 3000, 1999, true }, { 2999, 2000, true } };
    for (const auto& c : cases)
        EXPECT_EQ (PianoRollComponent::playheadGlowsSkipped (c.notes, c.links), c.skipped) << c.notes << "/" << c.links;

    // Dashes are 5 px long and start every 8 px. Thirteen starts fit into 100 px, and the last
    // dash, from 96, is cut at the height instead of running to 101.
    const auto dashes = PianoRollComponent::chordCursorDashes (100.0f);
    ASSERT_EQ (dashes.size(), 13u);
    EXPECT_EQ (dashes.front(), std::make_pair (0.0f, 5.0f));
    EXPECT_EQ (dashes[1], std::make_pair (8.0f, 13.0f));
    EXPECT_EQ (dashes.back(), std::make_pair (96.0f, 100.0f));
}
} // namespace
