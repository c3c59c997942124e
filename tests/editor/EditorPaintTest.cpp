// What the editor paints itself: the project name with its modified star,
// the splitter only while the aux roll shows, and the held-key row, its
// shortened labels and its kept image. The screenshots are beside it.

#include "EditorPaintRig.h"

#include "editor/EditorProjectState.h"

#include "score/PianoKeyboardComponent.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
using namespace editortest;

// Ink is compared in three states of one editor: no project, an opened project and the same
// project marked modified. The last two differ by the star alone, so its ink has to raise the
// count.
TEST (EditorPaint, TheProjectNameShowsWithAStarWhileModifiedAndNotWithoutAProject)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    e.setSize (1400, 900);
    // The top 28 pixels of the roll's viewport, right half. The rectangle is taken once, so the
    // editor must keep its size until the last count.
    const auto band = e.pianoRollViewport.getBounds().withHeight (28);
    const auto nameArea = band.withTrimmedLeft (band.getWidth() / 2);
    // Counts the pixels that differ both from the pixel at (0, 14) and from the first pixel of
    // their own row. The second comparison keeps a background that changes from row to row out of
    // the count: a row of one colour adds 0 whatever that colour is.
    const auto nameInk = [&] {
        const auto image = r.paintOnly().getClippedImage (nameArea);
        const auto plain = image.getPixelAt (0, 14);
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y) != plain && image.getPixelAt (x, y) != image.getPixelAt (0, y);
        return ink;
    };

    EXPECT_EQ (e.projectTitle(), "");
    EXPECT_EQ (nameInk(), 0);
    r.openLibraryProject ("Evening Song");
    EXPECT_EQ (e.projectTitle(), "Evening Song");
    const int plainInk = nameInk();
    EXPECT_GT (plainInk, 0);
    EditorProjectState (*r.rig.p).markProjectModified();
    EXPECT_EQ (e.projectTitle(), "* Evening Song");
    EXPECT_GT (nameInk(), plainInk);
}

TEST (EditorPaint, TheSplitterIsPaintedOnlyWhileTheAuxRollShows)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    auto& p = *r.rig.p;
    // A track has to sit in the aux roll for that roll to show, which the assertion below confirms
    // before any pixel is read.
    moveTrackToAux (p, addTrack (p));
    e.setSize (1000, 700);
    ASSERT_TRUE (e.auxPianoRollShown);
    // Remembered now because the second half reads the same place after the roll is collapsed.
    const int y = e.auxSplitY;
    // x = 990 lies near the right edge of the 1000 wide editor, clear of the grip in the middle,
    // so the bare splitter colour is expected exactly.
    EXPECT_EQ (r.paintOnly().getPixelAt (990, y + 4), ColorPalette::borderMedium);
    // The grip's dots (2 x 2, anti-aliased) on the splitter.
    EXPECT_NE (r.paintOnly().getPixelAt (1000 / 2 - 13 + 12, y + 1), ColorPalette::borderMedium);

    // The collapse is set on the processor; the explicit resized() then lays the editor out again,
    // so the test does not depend on a notification arriving.
    setAuxRollCollapsed (p, true);
    e.resized();
    ASSERT_FALSE (e.auxPianoRollShown);
    EXPECT_EQ (e.auxSplitY, y); // kept, but not painted
    EXPECT_NE (r.paintOnly().getPixelAt (990, y + 4), ColorPalette::borderMedium);
}

// The layout is a static function of the view, the scroll bar thickness, the open bottom group and
// the labels, so its numbers are checked without painting.
TEST (EditorPaint, TheHeldKeyRowSitsLowInTheViewAndNeverAboveItsTop)
{
    EDITOR_NEEDS_DISPLAY(); // fonts
    using R = juce::Rectangle<int>;
    // The view is in editor coordinates, the labels are separated by spaces, and the last three
    // fields are expected results.
    struct Case
    {
        const char* name;
        R view;
        int group;
        const char* labels;
        int areaTop, areaHeight;
        float font;
    };
    // The area starts 36 below the view's top, or 20 below under the narrow rule. For the short
    // view the low area would be (100 - 36) - 12 - 62 + 28 = 18 high, so the narrow rule gives 100
    // - 40 = 60 instead. The last view is wide enough for the low area: (500 - 36) - 12 - 62 + 28
    // = 418.
    const Case cases[] = {
        // availH = (870 - 36) - 12 - 62 + 28 = 788, starting 36 below the view.
        { "wide view, two keys", { 220, 30, 1180, 870 }, 0, "Ctrl S", 66, 788, 34.0f },
        { "a sub-row open takes 28 more", { 220, 30, 1180, 870 }, 3, "Ctrl S", 66, 760, 34.0f },
        // Width 120 or less: 20 below, height - 40.
        { "narrow view", { 220, 30, 120, 400 }, 0, "A", 50, 360, 34.0f },
        // Too short for the low area: the narrow rule, centred, kept at y + 38.
        { "short view", { 220, 30, 600, 100 }, 0, "A", 50, 60, 34.0f },
        { "many keys in a narrow view", { 0, 0, 300, 500 }, 0, "Ctrl Shift Alt A B C D E F G H I", 36, 418, 22.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto labels = juce::StringArray::fromTokens (c.labels, " ", "");
        const int keys = labels.size();
        // The 12 is the scroll bar's thickness, which the height formula subtracts; the paint test
        // below passes the viewport's own value here.
        const auto row = SonvaleEditor::layoutHeldKeyRow (c.view, 12, c.group, labels);
        EXPECT_EQ (row.areaTop, c.areaTop);
        EXPECT_EQ (row.areaHeight, c.areaHeight);
        EXPECT_FLOAT_EQ (row.fontHeight, c.font);
        EXPECT_FLOAT_EQ (row.keyHeight, c.font + 18.0f);
        EXPECT_GE (row.keysY, (float) c.view.getY() + 38.0f);
        // Centred on the area, even when wider than the view.
        const int availW = juce::jmax (0, c.view.getWidth() - 40);
        // For the 1180 wide view at x = 220 this is 220 + 20 + 1140 / 2 = 810.
        EXPECT_NEAR (row.startX + row.total / 2.0f, (float) (c.view.getX() + 20 + availW / 2), 0.01f);
        ASSERT_EQ (row.keyWidths.size(), (std::size_t) keys);
        // Starts with the gaps, one fewer than the keys. At font 34 a gap is 16 + 0.48 * 34 =
        // 32.32 wide.
        float sum = (float) (keys - 1) * (16.0f + 0.48f * row.fontHeight);
        for (float kw : row.keyWidths)
        {
            // A short label still gets a key of at least 1.9 times the font height, 64.6 at font
            // 34.
            EXPECT_GE (kw, 1.9f * row.fontHeight);
            sum += kw;
        }
        EXPECT_FLOAT_EQ (row.total, sum);
    }

    // Near the bottom when there is room: keysY = top + availH - kh - 14.
    const auto low = SonvaleEditor::layoutHeldKeyRow ({ 220, 30, 1180, 870 }, 12, 0, { "Ctrl", "S" });
    // The key height is 34 + 18 = 52, which puts the keys at y = 788.
    EXPECT_FLOAT_EQ (low.keysY, 66.0f + 788.0f - 52.0f - 14.0f);
    // Too little room: centred, then held at y + 38.
    const auto shortRow = SonvaleEditor::layoutHeldKeyRow ({ 220, 30, 600, 100 }, 12, 0, { "S" });
    // Centred in the area from 50 to 110, a 52 high key would start at 54; the lower limit of 30 +
    // 38 = 68 wins.
    EXPECT_FLOAT_EQ (shortRow.keysY, 30.0f + 38.0f);
    // Many keys overflow the narrow view on both sides.
    juce::StringArray many;
    for (int i = 0; i < 12; ++i)
        many.add ("Shift");
    const auto wide = SonvaleEditor::layoutHeldKeyRow ({ 0, 0, 300, 500 }, 12, 0, many);
    // At font 22, as in the many-keys case above, twelve keys of at least 41.8 take over 501
    // before any gap, and the row is centred on x = 150.
    EXPECT_LT (wide.startX, 0.0f);
    EXPECT_GT (wide.startX + wide.total, 300.0f);
}

TEST (EditorPaint, ALabelWiderThanItsKeyIsShortenedWithAnEllipsis)
{
    EDITOR_NEEDS_DISPLAY();
    const auto font = ui::font (22.0f, true);
    // The key has the least width the row layout gives at font 22, 1.9 * 22 = 41.8, so a long
    // label cannot fit.
    const juce::Rectangle<float> key (100.0f, 50.0f, 1.9f * 22.0f, 40.0f);
    struct Case
    {
        const char* label;
        bool shortened;
    };
    for (const auto c : { Case { "Backspace", true }, Case { "Delete", true }, Case { "A", false } })
    {
        SCOPED_TRACE (c.label);
        auto glyphs = SonvaleEditor::heldKeyLabelGlyphs (c.label, font, key);
        // The glyph arrangement holds placed characters and no string, so the shown text is put
        // together again from them.
        juce::String shown;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        EXPECT_EQ (shown.endsWith ("..."), c.shortened) << shown;
        if (! c.shortened)
        {
            EXPECT_EQ (shown, c.label);
        }
        // From glyph 0 to the last (-1), white space included. Half a pixel is allowed on either
        // side for rounding.
        const auto box = glyphs.getBoundingBox (0, -1, true);
        EXPECT_GE (box.getX(), key.getX() - 0.5f);
        EXPECT_LE (box.getRight(), key.getRight() + 0.5f);
    }
}

// The overlay is blended from an image kept between paints; after each change
// it must still match the keys drawn directly. Blending them as one layer
// rounds differently by a few levels; a stale image is off by far more.
TEST (EditorPaint, TheKeptHeldKeyImageMatchesTheKeysDrawnDirectlyAfterEachChange)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    e.setSize (1400, 900);
    e.followPlayheadMode = true;
    // The palette colour is shared by the whole process. It is put back after the loop, which uses
    // EXPECT and no ASSERT, so a failed step cannot skip the restoring.
    const auto savedAccent = ColorPalette::accentBlue;

    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other: every change stays in force for the steps after it. The
    // second changes nothing, so the kept image may be used again there.
    const Step steps[] = {
        { "first paint", [&] { e.heldKeyLabels = { "Ctrl", "Shift", "S" }; } },
        { "same again", [] {} },
        { "other labels", [&] { e.heldKeyLabels = { "Alt", "Backspace" }; } },
        { "a key more", [&] { e.heldKeyLabels.add ("K"); } },
        { "view moved by whole pixels", [&] { e.setSize (1402, 900); } },
        { "view resized", [&] { e.setSize (1001, 701); } },
        { "bottom row opened", [&] { e.bottomBarGroup = 1; } },
        { "palette changed", [&] { ColorPalette::accentBlue = juce::Colours::orange; } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        // The steps write the labels directly, so the joined text is brought in line with them
        // here.
        e.heldKeysText = e.heldKeyLabels.joinIntoString (" + ");
        juce::Image kept (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Image direct (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        {
            // The inner block ends the Graphics object before the pixels are read. This image
            // takes the editor's normal path, with the overlay drawn by paintOverChildren.
            juce::Graphics g (kept);
            e.paint (g);
            e.paintOverChildren (g);
        }
        {
            juce::Graphics g (direct);
            // The same background, then the keys drawn straight onto it with a layout computed
            // afresh from the present viewport.
            e.paint (g);
            auto& v = e.activeViewport();
            e.drawHeldKeys (g, SonvaleEditor::layoutHeldKeyRow (v.getBounds(), v.getScrollBarThickness(),
                                                                e.bottomBarGroup, e.heldKeyLabels));
        }
        int worst = 0;
        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
            {
                const auto a = kept.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                // The largest difference in one colour channel over the whole picture, so a small
                // stale patch is not averaged away.
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()));
            }
        EXPECT_LE (worst, 6);
    }
    ColorPalette::accentBlue = savedAccent;
}
} // namespace
