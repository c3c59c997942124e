// Note drawing: the colour functions of the colour modes, link roles across
// clip repeats, velocity and mute shading, the bend ribbon's width gate, the
// active track on top, the large-pass cost cuts, outline precedence and the
// badges. Notes are drawn straight onto a transparent image, so what a pixel
// shows is the note alone.

#include "PianoRollRig.h"

#include "preferences/UserPreferences.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

namespace
{
using rolltest::RollRig;
using PR = PianoRollComponent;

TEST (PianoRollNotes, IntervalAndPrimeLimitColoursFollowTheirTables)
{
    struct Case
    {
        // The ratio is a over b. The CB columns hold the expected results of the CB variants of
        // the two colour functions.
        int a, b;
        juce::Colour interval;
        juce::uint32 intervalCB, prime, primeCB;
    };
    // Interval colours follow the ratio folded into one octave: 4/1 lands on the octave colour,
    // and 2/3 doubles to 4/3, a fourth. Prime colours follow the highest prime instead, so 2/3
    // shares its prime colours with 3/2.
    const Case cases[] = {
        { 3, 2, ColorPalette::intervalP5, 0xff99bbff, 0xff4488ff, 0xff0066cc },
        { 7, 4, ColorPalette::intervalm7, 0xff00aacc, 0xffdd6600, 0xffff6600 },
        { 2, 1, ColorPalette::intervalOctave, 0xfff0f0f0, 0xfff0f0f0, 0xffffffff },
        { 4, 1, ColorPalette::intervalOctave, 0xfff0f0f0, 0xfff0f0f0, 0xffffffff },
        { 1, 1, ColorPalette::intervalOctave, 0xfff0f0f0, 0xfff0f0f0, 0xffffffff },
        { 0, -3, ColorPalette::intervalOctave, 0xfff0f0f0, 0xfff0f0f0, 0xffffffff }, // harmonics below 1 count as 1
        { 5, 4, ColorPalette::intervalM3, 0xffffcc00, 0xff44cc44, 0xffffcc00 },
        { 11, 8, ColorPalette::intervalTritone, 0xffcc33aa, 0xffcc44cc, 0xff99ccff },
        { 13, 8, ColorPalette::intervalm6, 0xff001f88, 0xffee3333, 0xffff99cc },
        { 17, 16, ColorPalette::intervalm2, 0xff3366ff, 0xff888888, 0xff555555 },
        { 2, 3, ColorPalette::intervalP4, 0xffaaaaaa, 0xff4488ff, 0xff0066cc }, // below the master: folded up
    };
    for (const auto& c : cases)
    {
        // Names the ratio in a failure message, since the four checks look alike for every row.
        SCOPED_TRACE (juce::String (c.a) + "/" + juce::String (c.b));
        EXPECT_EQ (PR::getIntervalColour (c.a, c.b), c.interval);
        EXPECT_EQ (PR::getIntervalColourCB (c.a, c.b).getARGB(), c.intervalCB);
        EXPECT_EQ (PR::getPrimeLimitColour (c.a, c.b).getARGB(), c.prime);
        EXPECT_EQ (PR::getPrimeLimitColourCB (c.a, c.b).getARGB(), c.primeCB);
    }
}

TEST (PianoRollNotes, HighestPrimeFactors)
{
    // Numbers below 2 have no prime factor and give 1. A repeated factor counts once as itself (64
    // gives 2, 9 gives 3), a prime gives itself, and 588 = 2 * 2 * 3 * 7 * 7 gives 7.
    const std::pair<int, int> cases[] = { { 1, 1 }, { 0, 1 }, { -5, 1 }, { 2, 2 }, { 64, 2 }, { 9, 3 },
                                          { 77, 11 }, { 97, 97 }, { 2 * 2 * 3 * 49, 7 } };
    for (const auto& [n, p] : cases)
        EXPECT_EQ (PR::highestPrimeFactor (n), p) << n;
    EXPECT_EQ (PR::ratioHighestPrime (6, 4), 3);
    // The ratio is reduced first: 14/7 is 2/1 and gives 2, where the unreduced numbers would give
    // 7.
    EXPECT_EQ (PR::ratioHighestPrime (14, 7), 2);
    EXPECT_EQ (PR::ratioHighestPrime (0, 0), 1);
}

// A roll whose notes are drawn straight onto a transparent 800 x 600 image.
struct DrawRig : RollRig
{
    juce::Image image { juce::Image::ARGB, 800, 600, true };
    // Switches off what would tint or cover the fill (glass and labels) and takes colour mode 0,
    // in which a single-track note shows its role colour. A case that needs one of these turns it
    // on itself.
    explicit DrawRig (int tracks = 1) : RollRig (tracks)
    {
        auto& prefs = p->getUserSettings().getUserPreferences();
        prefs.setGlassmorphismEnabled (false);
        roll->noteColorMode = 0;
        roll->showNoteLabels = false;
        roll->setLocalSelectedTrack (0);
    }
    juce::Image draw (const std::vector<Sonvale::Note>& notes, const std::vector<Sonvale::HarmonicLink>& links = {},
                      int activeTrack = 0)
    {
        // A new image for each draw, not a cleared one. JUCE images share their pixels when
        // copied, so clearing would also wipe the images returned by earlier calls, which some
        // cases keep for comparison.
        image = juce::Image (juce::Image::ARGB, 800, 600, true);
        juce::Graphics g (image);
        roll->drawNotes (g, notes, links, activeTrack);
        return image;
    }
    // The note's colour just inside its top-left corner, where the gradient is still its base colour.
    juce::Colour baseAt (const Sonvale::Note& n) const
    {
        // Five pixels in from the left and the top clears the outline. The point must lie inside
        // the 800 x 600 image, which is why the notes here have high pitches and early beats.
        return image.getPixelAt ((int) (n.startBeat * roll->pixelsPerBeat) + 5, roll->midiNoteToY (n.midiNote) + 5);
    }
};

// Velocity is 127 so that the fill has its full saturation unless a case lowers it. The note is
// never stored; it exists only in the list handed to the draw.
Sonvale::Note note (int id, int midi, float start, float length = 4.0f, int track = 0)
{
    Sonvale::Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = track;
    n.velocity = 127;
    return n;
}

void expectColour (juce::Colour got, juce::Colour want, const char* what, int tolerance = 12)
{
    // Each channel may differ by the tolerance on its own. Alpha is compared too, so a fill that
    // is too transparent fails even when its hue is right.
    EXPECT_NEAR (got.getRed(), want.getRed(), tolerance) << what;
    EXPECT_NEAR (got.getGreen(), want.getGreen(), tolerance) << what;
    EXPECT_NEAR (got.getBlue(), want.getBlue(), tolerance) << what;
    EXPECT_NEAR (got.getAlpha(), want.getAlpha(), tolerance) << what;
}

// A role colour as a note of full velocity shows it.
juce::Colour fullVelocity (juce::Colour c) { return c.withSaturation (1.0f).withAlpha (1.0f); }

TEST (PianoRollNotes, ClipRepeatsShowTheLinkOfTheirOwnRepeatAndACrossRepeatLinkMarksTheLaterOne)
{
    // Clip 5 played twice: clip notes 100 (A) and 101 (B), each projected once per repeat.
    auto instance = [] (int id, int midi, float start, int source, int repeat) {
        // An instance has a negative id of its own and names the clip note it shows as its source.
        // The repeat index is what tells two instances of the same source apart.
        auto n = note (id, midi, start, 1.5f);
        n.fromClipId = 5;
        n.sourceNoteId = source;
        n.fromClipRepeatIndex = repeat;
        return n;
    };
    // The second repeat is the first one shifted by four beats, with the same pitches and sources.
    // The last note ends at beat 7.5, which is 375 pixels at this zoom.
    const std::vector<Sonvale::Note> notes { instance (-10, 120, 0.0f, 100, 0), instance (-11, 116, 2.0f, 101, 0),
                                             instance (-20, 120, 4.0f, 100, 1), instance (-21, 116, 6.0f, 101, 1) };
    struct Case
    {
        const char* what;
        // The second value is the slave's id and the third the master's, followed by the ratio.
        // The ids may be those of clip notes or of projected instances.
        Sonvale::HarmonicLink link;
        // Indexes into the roll's role colours: 0 is unlinked, 1 master, 2 slave. In the last two
        // cases the ends are swapped but the roles are not, because across repeats the later
        // instance is the slave whichever end the link names.
        int roles[4]; // of -10, -11, -20, -21
    };
    const Case cases[] = {
        { "B over A in the clip: every repeat", { 1, 101, 100, 5, 4, 0 }, { 1, 2, 1, 2 } },
        { "instances of one repeat: by their sources", { 1, -11, -10, 5, 4, 0 }, { 1, 2, 1, 2 } },
        { "repeat 0's B named master of repeat 1's A: the later note is the slave",
          { 1, -20, -11, 5, 4, 0 }, { 0, 1, 2, 0 } },
        { "the same the other way round", { 1, -11, -20, 5, 4, 0 }, { 0, 1, 2, 0 } },
    };
    for (const auto& c : cases)
    {
        DrawRig r;
        r.roll->pixelsPerBeat = 50.0f;
        r.roll->noteHeight = 12.0f;
        r.draw (notes, { c.link });
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (juce::String (c.what) + ", note " + juce::String (notes[(size_t) i].id));
            expectColour (r.baseAt (notes[(size_t) i]), fullVelocity (r.roll->roleColours[c.roles[i]]), "role");
        }
    }
}

TEST (PianoRollNotes, VelocityAndMuteShadeTheFill)
{
    DrawRig r;
    r.roll->pixelsPerBeat = 50.0f;
    r.roll->noteHeight = 20.0f;
    // Three pitches two semitones apart put the notes on separate rows, so no fill blends into
    // another.
    auto loudMuted = note (1, 120, 0.0f), silent = note (2, 118, 0.0f), loud = note (3, 116, 0.0f);
    loudMuted.muted = true;
    silent.velocity = 0;
    r.draw ({ loudMuted, silent, loud });
    const auto c = r.roll->roleColours[0];
    expectColour (r.baseAt (loud), fullVelocity (c), "velocity 127");
    // The image starts transparent, so the fill's alpha of 0.5 can be read straight from the pixel
    // instead of being mixed with a background.
    expectColour (r.baseAt (loudMuted), fullVelocity (c).withMultipliedSaturation (0.2f).withAlpha (0.5f),
                  "muted at 127: saturation 0.2, alpha 0.5");
    expectColour (r.baseAt (silent), c.withSaturation (0.68f).withMultipliedBrightness (0.78f).withAlpha (1.0f),
                  "velocity 0: saturation 0.68, 0.78 of the brightness");
}

TEST (PianoRollNotes, ABendRibbonNeedsMoreThanEightPixels)
{
    DrawRig r;
    r.roll->pixelsPerBeat = 40.0f;
    r.roll->noteHeight = 10.0f;
    // The first value of a bend point runs from 0 at the note's start to 1 at its end, the second
    // is in semitones. The bend therefore climbs three rows over the whole note, however long it
    // is.
    auto bent = [] (int id, float start, float length) {
        auto n = note (id, 100, start, length);
        n.pitchBendPoints.push_back ({ 0.0f, 0.0f });
        n.pitchBendPoints.push_back ({ 1.0f, 3.0f });
        return n;
    };
    const auto narrow = bent (1, 1.0f, 0.2f), wide = bent (2, 4.0f, 2.0f); // 8 and 80 px
    r.draw ({ narrow, wide });
    // The top of the notes' own row. The wide note spans x 160 to 240, so at 236 it is 76/80 along
    // and bent by 2.85 semitones, about 28 pixels up; its centre is then near row - 23, and row -
    // 25 falls inside it.
    const int row = r.roll->midiNoteToY (100);
    // The ribbon's right end rides three rows up; the narrow note stays a box in its row.
    EXPECT_GT (r.image.getPixelAt (4 * 40 + 76, row - 25).getAlpha(), 200);
    // In its own row the wide note leaves nothing at this x: the ribbon takes the place of the box
    // and is not added to it.
    EXPECT_EQ (r.image.getPixelAt (4 * 40 + 76, row + 5).getAlpha(), 0);
    EXPECT_GT (r.image.getPixelAt (40 + 4, row + 5).getAlpha(), 200);
    // Halfway along, a ribbon would stand 1.5 rows up (the point handles sit at its ends).
    EXPECT_EQ (r.image.getPixelAt (40 + 4, row - 10).getAlpha(), 0);
}

TEST (PianoRollNotes, TheActiveTracksNotesAreDrawnLast)
{
    DrawRig r (2);
    // With several tracks shown, the expected fill is the track's own colour and not a role
    // colour.
    r.roll->multiTrackMode = true;
    r.roll->pixelsPerBeat = 50.0f;
    r.roll->noteHeight = 20.0f;
    // Both notes cover exactly the same pixels, so the one drawn last is the one that shows.
    const auto onTrack0 = note (1, 100, 0.0f, 4.0f, 0), onTrack1 = note (2, 100, 0.0f, 4.0f, 1);
    const auto& tracks = r.p->getTrackSettings().getTracks();
    const auto colour0 = fullVelocity (juce::Colour (tracks[0].color.argb));
    const auto colour1 = fullVelocity (juce::Colour (tracks[1].color.argb));
    // If the two tracks had the same colour, the checks below would pass in either drawing order.
    ASSERT_NE (colour0, colour1);
    // In plain list order the second note would cover the first, so seeing track 0's colour here
    // proves the reordering.
    r.draw ({ onTrack0, onTrack1 }, {}, 0);
    expectColour (r.baseAt (onTrack0), colour0, "track 0 active, though listed first");
    r.draw ({ onTrack0, onTrack1 }, {}, 1);
    expectColour (r.baseAt (onTrack0), colour1, "track 1 active");
}

TEST (PianoRollNotes, FromThreeThousandNotesNarrowUnselectedNotesLoseLabelsAndGlass)
{
    struct Case
    {
        int count;
        bool selected;
        bool glassDrawn, labelDrawn;
    };
    // At 2999 notes the narrow note keeps both extras and at 3000 it loses both. Selecting it
    // brings back the label but not the glass.
    const Case cases[] = { { 2999, false, true, true }, { 3000, false, false, false }, { 3000, true, false, true } };
    for (const auto& c : cases)
    {
        DrawRig r;
        r.roll->pixelsPerBeat = 50.0f;
        // One note is measured and the rest only raise the count: they start at beat 101, x 5050,
        // far outside the 800-pixel image. The limit thus goes by the length of the list, not by
        // what is visible.
        std::vector<Sonvale::Note> notes;
        notes.push_back (note (1, 120, 0.0f, 1.5f)); // 75 px: narrow
        for (int i = 1; i < c.count; ++i)
            notes.push_back (note (i + 1, 100, 100.0f + (float) i, 0.5f)); // off to the right
        if (c.selected)
            r.roll->selectedNoteIds.insert (1);
        // Changes just the two switches between draws. The selection is the same in all three
        // images, so its outline cancels out in the comparison.
        auto drawWith = [&] (bool glass, bool labels) {
            r.p->getUserSettings().getUserPreferences().setGlassmorphismEnabled (glass);
            r.roll->showNoteLabels = labels;
            return r.draw (notes);
        };
        const auto plain = drawWith (false, false);
        // Compares the first 120 columns over the full height, enough to hold the 75-pixel note. A
        // single differing pixel counts as a difference, so a drawn extra is detected without
        // knowing what it looks like.
        auto same = [] (const juce::Image& a, const juce::Image& b) {
            for (int y = 0; y < a.getHeight(); y += 1)
                for (int x = 0; x < 120; ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;
            return true;
        };
        const auto label = juce::String (c.count) + (c.selected ? " selected" : "");
        EXPECT_EQ (! same (plain, drawWith (true, false)), c.glassDrawn) << label;
        EXPECT_EQ (! same (plain, drawWith (false, true)), c.labelDrawn) << label;
    }
}

TEST (PianoRollNotes, OutlinesTakeSelectionThenLinkDragThenLoop)
{
    struct Case
    {
        const char* what;
        bool selected, dragSource;
        int loopId, iteration;
        juce::Colour edge;
    };
    // The first row sets two conditions at once to test precedence; the other two show each
    // remaining outline alone. A loop id of -1 means the note is in no loop.
    const Case cases[] = {
        { "selected link-drag source: white only", true, true, -1, 0, juce::Colours::white },
        { "link-drag source", false, true, -1, 0, ColorPalette::accentOrange },
        { "loop source", false, false, 3, 0, juce::Colour (0xff00bfff) },
    };
    for (const auto& c : cases)
    {
        DrawRig r;
        r.roll->pixelsPerBeat = 50.0f;
        r.roll->noteHeight = 20.0f;
        auto n = note (7, 100, 1.0f);
        n.loopId = c.loopId;
        n.loopIteration = c.iteration;
        if (c.selected)
            r.roll->selectedNoteIds.insert (7);
        r.roll->isDraggingLinkLine = c.dragSource;
        r.roll->linkLineSourceNoteId = c.dragSource ? 7 : -1;
        r.draw ({ n });
        // Just outside the body's left edge only the outline paints.
        const auto edge = r.image.getPixelAt (50 + 1, r.roll->midiNoteToY (100) + 10);
        SCOPED_TRACE (c.what);
        // The outline is partly transparent on the empty image, so this first makes sure that
        // something was painted. The colour is then compared at full alpha and with a wider
        // tolerance.
        EXPECT_GT (edge.getAlpha(), 60);
        expectColour (edge.withAlpha (1.0f), c.edge.withAlpha (1.0f), c.what, 40);
    }
    // A repeat's outline is fainter than its source's.
    auto loopEdgeAlpha = [] (int iteration) {
        DrawRig r;
        r.roll->pixelsPerBeat = 50.0f;
        r.roll->noteHeight = 20.0f;
        auto n = note (7, 100, 1.0f);
        n.loopId = 3;
        n.loopIteration = iteration;
        r.draw ({ n });
        return r.image.getPixelAt (51, r.roll->midiNoteToY (100) + 10).getAlpha();
    };
    // The margin of 20 alpha levels keeps a rounding difference from passing as a fainter outline.
    EXPECT_GT (loopEdgeAlpha (0), loopEdgeAlpha (1) + 20);
}

// Two passes of one clip note share its id: with an address selected only
// that pass draws selected; selected by id alone, both do.
TEST (PianoRollNotes, RepeatsSharingAnIdDrawSelectedByAddressOrAllById)
{
    DrawRig r;
    r.roll->pixelsPerBeat = 50.0f;
    r.roll->noteHeight = 20.0f;
    // The same id and pitch on purpose: the repeat index set below is the one field besides the
    // start that differs, so the id alone cannot tell the passes apart.
    auto first = note (7, 100, 1.0f, 2.0f), second = note (7, 100, 5.0f, 2.0f);
    for (auto* n : { &first, &second })
    {
        n->fromClipId = 3;
        n->sourceNoteId = 7;
    }
    first.fromClipRepeatIndex = 0;
    second.fromClipRepeatIndex = 1;
    // White is the selection outline, sampled one pixel right of the note's start. Alpha is tested
    // as well as the channels because the outline is translucent.
    const auto edgeIsWhite = [&r] (const Sonvale::Note& n) {
        const auto edge = r.image.getPixelAt ((int) (n.startBeat * 50.0f) + 1, r.roll->midiNoteToY (100) + 10);
        return edge.getAlpha() > 60 && edge.getRed() > 230 && edge.getGreen() > 230 && edge.getBlue() > 230;
    };

    r.roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (second));
    r.draw ({ first, second });
    EXPECT_FALSE (edgeIsWhite (first)) << "the other pass of the shared id";
    EXPECT_TRUE (edgeIsWhite (second));

    // Dropping the addresses leaves id 7 selected, since adding the address had put it in the id
    // selection too. With no address to narrow it, the id matches both passes.
    r.roll->selectedTimelineAddresses.clear();
    r.draw ({ first, second });
    EXPECT_TRUE (edgeIsWhite (first));
    EXPECT_TRUE (edgeIsWhite (second));
}

TEST (PianoRollNotes, TheSnowflakeBadgeStandsLeftOfTheRootBadge)
{
    DrawRig r;
    r.roll->pixelsPerBeat = 50.0f;
    r.roll->noteHeight = 27.0f;
    auto n = note (1, 110, 1.0f, 4.0f);
    n.isRoot = true;
    n.bounced = true;
    r.draw ({ n });
    const int right = 50 + 200, y = r.roll->midiNoteToY (110);
    // A badge is a square 8 pixels smaller than the row, here 19. The note ends at x 250, so with
    // a margin of 4 the root badge spans 227 to 246.
    const int s = 27 - 8;
    // Corners of the two squares, clear of their glyphs.
    const auto root = r.image.getPixelAt (right - 4 - s + 2, y + 3 + s - 3);
    // One more badge width and a gap of 2 to the left: this square spans 206 to 225 and is read at
    // x 208, as the root badge is at 229.
    const auto flake = r.image.getPixelAt (right - 4 - 2 * s - 2 + 2, y + 3 + s - 3);
    // The sum of the channel differences. Asking which of the two badge colours is nearer
    // tolerates shading or blending that an exact match would not.
    auto distance = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
             + std::abs (a.getBlue() - b.getBlue());
    };
    const auto gold = ColorPalette::accentGold, teal = ColorPalette::accentTeal;
    EXPECT_LT (distance (root, gold), distance (root, teal)) << root.toDisplayString (true);
    EXPECT_LT (distance (flake, teal), distance (flake, gold)) << flake.toDisplayString (true);
}

TEST (PianoRollNotes, AnEmptyListDrawsNothing)
{
    DrawRig r;
    r.draw ({});
    // A step of 7 pixels samples 86 rows of 115 points across the image, and the first painted one
    // ends the test.
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 7)
            ASSERT_EQ (r.image.getPixelAt (x, y).getAlpha(), 0);
}
} // namespace
