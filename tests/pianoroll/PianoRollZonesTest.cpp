// Root-path preview zones (chip text, boundary alpha, colours, when a chip
// fits, clearing) and the pitch reference strip's rows in twelve-tone and
// equal-division grids. The zones are set directly, as the tuning dialog would.

#include "PianoRollRig.h"

#include "harmony/RootPathTuner.h"
#include "support/HostParameters.h"
#include "theme/ColorPalette.h"

namespace
{
using rolltest::RollRig;
using Zone = PianoRollComponent::RootPathPreviewZone;

// Fields not set here keep the defaults of the zone type, so a test sets just what it is about.
Zone zone (float start, float end, int root = 60)
{
    Zone z;
    z.startBeat = start;
    z.endBeat = end;
    z.rootMidiNote = root;
    return z;
}

TEST (PianoRollZones, TheChipNamesRootKindChoiceNotesAndBoundary)
{
    struct Case
    {
        int root;
        bool generated;
        int kind, choice, notes;
        double strength;
        const char* label;
    };
    // The label joins root name, kind, choice, note count and boundary. A choice of -1 drops the #
    // part while 0 still prints, and a strength of 0 drops the b part. Key 130 is above the MIDI
    // range but is still named: 130 = 10 x 12 + 10 gives A#, octave 10 - 1 = 9. A root of -1
    // empties the whole label, whatever the other fields hold.
    const Case cases[] = {
        { 60, false, 0, 3, 5, 0.57, "C4 real #3 5n b0.57" },
        { 61, true, 1, -1, 2, 0.0, "C#4 virt 2n" },
        { 0, true, 2, 0, 0, 0.0, "C-1 borrow #0 0n" },
        { 71, true, 3, -1, 1, 1.0, "B4 repeat 1n b1.00" },
        { 69, true, 4, -1, 1, 0.0, "A4 local 1n" },
        { 69, true, 7, -1, 1, 0.0, "A4 anchor 1n" },
        { 130, false, 0, -1, 1, 0.0, "A#9 real 1n" },
        { -1, false, 0, 3, 5, 0.5, "" },
    };
    for (const auto& c : cases)
    {
        auto z = zone (0, 4, c.root);
        z.rootIsGenerated = c.generated;
        z.rootKind = c.kind;
        z.rootNoteId = c.choice;
        // The same id is repeated, so the label's figure counts entries, not distinct notes.
        z.noteIds.assign ((size_t) c.notes, 1);
        z.boundaryStrength = c.strength;
        EXPECT_EQ (PianoRollComponent::getRootPathPreviewZoneLabel (z), juce::String (c.label));
    }
}

TEST (PianoRollZones, BoundaryAlphaFollowsStrengthAndColoursRepeatByFour)
{
    // A straight line through the first two pairs would give 1.06 at strength 2 and -0.02 at -1;
    // the alpha is held at 0.78 and 0.28 instead.
    const std::pair<double, float> alphas[] = { { 0.0, 0.34f }, { 1.0, 0.70f }, { 2.0, 0.78f }, { -1.0, 0.28f } };
    for (const auto& [strength, alpha] : alphas)
        EXPECT_NEAR (PianoRollComponent::rootPathZoneBoundaryAlpha (strength), alpha, 1e-5f) << strength;
    RollRig r;
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (r.roll->getRootPathPreviewZoneColour (i + 4), r.roll->getRootPathPreviewZoneColour (i));
        EXPECT_EQ (r.roll->getRootPathPreviewZoneColour (i + 8), r.roll->getRootPathPreviewZoneColour (i));
    }
    // Without this, a single colour for every zone would pass the loop above.
    EXPECT_NE (r.roll->getRootPathPreviewZoneColour (0), r.roll->getRootPathPreviewZoneColour (1));
}

TEST (PianoRollZones, AChipNeedsMoreThan34PixelsOfZoneAnd24Visible)
{
    struct Case
    {
        const char* what;
        float endBeat; // the zone starts at 0; 10 px a beat
        int clipWidth;
        bool chip;
    };
    // At 10 px a beat, 4 beats make 40 px, over the 34 needed, and 3 beats make 30, under it. The
    // last case has the width but shows only 20 of the 24 px required.
    const Case cases[] = {
        { "40 px, all visible", 4.0f, 400, true },
        { "30 px", 3.0f, 400, false },
        { "40 px, 20 visible", 4.0f, 20, false },
    };
    for (const auto& c : cases)
    {
        RollRig r;
        r.roll->pixelsPerBeat = 10.0f;
        r.roll->setRootPathPreviewZones ({ zone (0.0f, c.endBeat, 130) }); // a chip, no band
        // The image starts fully transparent, so any alpha read later was drawn by the zones.
        juce::Image image (juce::Image::ARGB, 400, 100, true);
        {
            // The graphics context ends with this block, before the pixel is read, so the drawing
            // has reached the image.
            juce::Graphics g (image);
            // The clip stands in for the visible part of the roll. Even at 20 px wide it contains
            // the tested pixel at x = 8, so a missing chip there is not merely clipped away.
            g.reduceClipRegion (0, 0, c.clipWidth, 100);
            r.roll->drawRootPathPreviewZones (g);
        }
        // Inside the chip's box: the near-opaque chip fill, else only the faint zone fill.
        EXPECT_EQ (image.getPixelAt (8, 12).getAlpha() > 150, c.chip) << c.what;
    }
}

TEST (PianoRollZones, SettingMapsNotesToTheirZoneAndClearingEmpties)
{
    RollRig r;
    // Note 2 is put in both zones to show which one wins.
    auto a = zone (0, 4), b = zone (4, 8);
    a.noteIds = { 1, 2 };
    b.noteIds = { 2, 3 };
    r.roll->setRootPathPreviewZones ({ a, b });
    // The map holds indices into the zone list, not the zones themselves, so it has to be emptied
    // together with that list.
    EXPECT_EQ (r.roll->rootPathPreviewZoneByNoteId.at (1), 0u);
    EXPECT_EQ (r.roll->rootPathPreviewZoneByNoteId.at (2), 1u) << "the later zone";
    r.roll->clearRootPathPreviewZones();
    EXPECT_TRUE (r.roll->rootPathPreviewZones.empty());
    EXPECT_TRUE (r.roll->rootPathPreviewZoneByNoteId.empty());
    r.roll->clearRootPathPreviewZones(); // nothing to clear: no repaint asked, no change
    EXPECT_TRUE (r.roll->rootPathPreviewZones.empty());
}

TEST (PianoRollPitchStrip, TwelveToneRowsNameEveryNoteWithClampedFonts)
{
    struct Case
    {
        float noteHeight;
        float cFont, otherFont;
    };
    // At 20 px the fonts are 0.64 and 0.58 of the row height. The same factors would give 6.4 and
    // 5.8 at 10 px, and 25.6 and 23.2 at 40 px, so those rows show the limits 8 and 18.
    const Case cases[] = { { 10.0f, 8.0f, 8.0f }, { 40.0f, 18.0f, 18.0f }, { 20.0f, 12.8f, 11.6f } };
    for (const auto& c : cases)
    {
        RollRig r;
        r.roll->noteHeight = c.noteHeight;
        r.roll->updateSize();
        // The strip is as tall as all 128 rows, so none is left out and an index maps straight to
        // a key.
        const auto rows = r.roll->pitchReferenceRows ({ 0, 0, 60, (int) (128 * c.noteHeight) });
        ASSERT_EQ (rows.size(), 128u);
        // Rows run from the top down, so row i is key 127 - i: row 67 is 60, row 68 is 59 and row
        // 127 is 0.
        EXPECT_EQ (rows[67].label, "C4");
        EXPECT_TRUE (rows[67].root);
        EXPECT_FLOAT_EQ (rows[67].fontHeight, c.cFont) << c.noteHeight;
        EXPECT_FLOAT_EQ (rows[68].fontHeight, c.otherFont) << c.noteHeight;
        EXPECT_EQ (rows[127].label, "C-1");
        EXPECT_EQ (rows[67].colour, ColorPalette::pianoPreviewBlue);
    }
}

TEST (PianoRollPitchStrip, ThirtyOneStepsWithSmallRowsLabelOnlyTheAs)
{
    RollRig r;
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 31.0f);
    r.roll->noteHeight = 12.0f;
    r.roll->updateSize();
    // If the grid stayed twelve-tone, the labels below would say nothing about equal divisions.
    ASSERT_TRUE (r.roll->edoGridActive());
    const auto rows = r.roll->pitchReferenceRows ({ 0, 0, 60, r.roll->getHeight() });
    std::vector<juce::String> labels;
    for (const auto& row : rows)
        labels.push_back (row.label);
    for (const auto& l : labels)
        EXPECT_TRUE (l.startsWith ("A")) << l;
    // The loop above would also pass on an empty list, so the expected names are looked up as
    // well.
    for (const char* want : { "A3", "A4", "A5" })
        EXPECT_NE (std::find (labels.begin(), labels.end(), juce::String (want)), labels.end()) << want;

    // Rows of 11 px or more label every step.
    r.roll->noteHeight = 40.0f;
    r.roll->updateSize();
    // Twelve note heights of 40 px shared by 31 steps give about 15.5 px a step, so 400 px hold
    // about 25 rows. At the earlier 12 px a step had only about 4.6.
    EXPECT_GT (r.roll->pitchReferenceRows ({ 0, 4000, 60, 400 }).size(), 20u);
}
} // namespace
