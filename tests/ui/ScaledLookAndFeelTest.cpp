/*
 * Pins down the numbers a ScaledLookAndFeel hands to JUCE: menu border and font, the parent of a
 * popup menu, tooltip bounds, title bar buttons, icon and title. Most tests set laf.scale or
 * laf.menuHost and then call the look-and-feel's methods directly, as JUCE would. Drawing is
 * checked by painting into images and comparing pixels, so those tests need no window on screen.
 * Two tests open real windows and are skipped without a display. ScaledContentHost, which keeps a
 * component's size and a zoom factor in step, is tested here too.
 */
#include "GuiRig.h"

#include "shell/ZibroClientWindow.h"
#include "ui/ScaledLookAndFeel.h"

#include <gtest/gtest.h>
#include <set>

using namespace uitest;

// GoogleTest builds a new fixture for each test, so a scale or menu host set in one test does not
// reach the next. Members are destroyed in reverse order: laf goes while gui still keeps JUCE
// initialised.
class ScaledLookAndFeelTest : public ::testing::Test
{
protected:
    // The body runs after the members are built, so JUCE is already initialised at this call.
    ScaledLookAndFeelTest() { prepareXServerForWindows(); }
    juce::ScopedJuceInitialiser_GUI gui;
    ScaledLookAndFeel laf;
};

TEST_F (ScaledLookAndFeelTest, MenuBorderAndFontFollowTheScale)
{
    // The border is 2 x scale in whole pixels: 1.25 gives 2.5 and comes out as 2, not 3. The font
    // height is not rounded, so the same scale gives 16.875.
    const std::pair<float, int> cases[] = { { 1.0f, 2 }, { 1.25f, 2 }, { 1.5f, 3 }, { 3.0f, 6 } };
    for (auto [scale, border] : cases)
    {
        laf.scale = scale;
        EXPECT_EQ (laf.getPopupMenuBorderSize(), border) << scale;
        EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), 13.5f * scale);
    }
}

TEST_F (ScaledLookAndFeelTest, MenusOpenedInsideTheHostStayInIt)
{
    // GTEST_SKIP returns from the test body, so the windows below are never created without a
    // display.
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    DesktopWindow host ({ 100, 100, 400, 300 });
    juce::Component inside, elsewhere, namedParent;
    host.addAndMakeVisible (inside);
    DesktopWindow other ({ 600, 100, 200, 200 });
    other.addAndMakeVisible (elsewhere);
    other.addAndMakeVisible (namedParent);

    using Options = juce::PopupMenu::Options;
    // To JUCE a null parent means that the menu opens as a window of its own on the desktop.
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withTargetComponent (&inside)), nullptr)
        << "no host set";

    // From here the answer depends on the target: the host itself, a component inside it or no
    // target at all gives the host, while a target in another window gives null.
    laf.menuHost = &host;
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withTargetComponent (&inside)), &host);
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withTargetComponent (&host)), &host);
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options()), &host) << "no target at all";
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withTargetComponent (&elsewhere)), nullptr)
        << "a separate window opens its menu on the desktop";
    // A parent named in the options beats the host, even though the target lies inside the host.
    EXPECT_EQ (laf.getParentComponentForMenuOptions (
                   Options().withTargetComponent (&inside).withParentComponent (&namedParent)),
               &namedParent);

    // A menu put into a hidden host could not be seen, so the answer falls back to null. A parent
    // named in the options is still honoured.
    host.setVisible (false);
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withTargetComponent (&inside)), nullptr)
        << "a hidden host";
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withParentComponent (&namedParent)), &namedParent)
        << "the options' parent wins";

    {
        // The window dies at the closing brace while laf.menuHost was last set to it and is not
        // cleared by hand. The next call must notice that and give null instead of the old
        // address.
        auto gone = std::make_unique<DesktopWindow> (juce::Rectangle<int> (100, 100, 50, 50));
        laf.menuHost = gone.get();
    }
    EXPECT_EQ (laf.getParentComponentForMenuOptions (Options().withTargetComponent (&inside)), nullptr)
        << "a deleted host";
}

namespace
{
// One tooltip placement: the text, the pointer position it belongs to, the area it must stay in
// and the resulting box.
struct TipCase
{
    const char* what;
    float scale;
    juce::String text;
    juce::Point<int> at;
    juce::Rectangle<int> parent;
    juce::Rectangle<int> expected; // a width or height of -1 is not checked
};
} // namespace

TEST_F (ScaledLookAndFeelTest, TooltipBoundsKeepToTheirRules)
{
    const juce::Rectangle<int> parent (0, 0, 800, 600); // usable: (4, 4, 792, 592)
    // The box starts 10 x scale right of and below the pointer and is 16 x scale high per line
    // plus 12 x scale of padding: three lines give 3 x 16 + 12 = 60. At x 780 it would end at 830,
    // past the usable 796, so it flips to 780 - 10 - 40 = 730. At y 590 it flips to 590 - 10 - 28
    // = 552. In the 60 x 30 parent flipping does not help, so it is pushed to (4, 4) and its
    // height cut to 30 - 8 = 22.
    const TipCase cases[] = {
        { "a short word is 40 wide, 16 + 12 high", 1.0f, "Hi", { 100, 100 }, parent, { 110, 110, 40, 28 } },
        { "at scale 2 the lines and padding double", 2.0f, "Hi", { 100, 100 }, parent, { 120, 120, -1, 56 } },
        { "three lines", 1.0f, "one\ntwo\nthree", { 100, 100 }, parent, { 110, 110, -1, 60 } },
        { "flips left at the right edge", 1.0f, "Hi", { 780, 100 }, parent, { 730, 110, 40, 28 } },
        { "flips up at the bottom edge", 1.0f, "Hi", { 100, 590 }, parent, { 110, 552, 40, 28 } },
        { "pushed to the top left and cut", 1.0f, "a long tooltip text", { 30, 15 }, { 0, 0, 60, 30 },
          { 4, 4, 40, 22 } },
        { "an empty text", 1.0f, "", { 100, 100 }, parent, { 110, 110, 40, 22 } },
        { "an empty text at scale 2", 2.0f, "", { 100, 100 }, parent, { 120, 120, 40, 44 } },
    };
    for (const auto& c : cases)
    {
        laf.scale = c.scale;
        const auto r = laf.getTooltipBounds (c.text, c.at, c.parent);
        EXPECT_EQ (r.getX(), c.expected.getX()) << c.what;
        EXPECT_EQ (r.getY(), c.expected.getY()) << c.what;
        // Widths that depend on the font's measurements are given as -1, so the test does not hang
        // on the installed fonts.
        if (c.expected.getWidth() >= 0)
        {
            EXPECT_EQ (r.getWidth(), c.expected.getWidth()) << c.what;
        }
        if (c.expected.getHeight() >= 0)
        {
            EXPECT_EQ (r.getHeight(), c.expected.getHeight()) << c.what;
        }
    }

    laf.scale = 1.0f;
    // Sixty words in one line are far wider than the limit, so the box stops at the cap and the
    // text has to wrap.
    const auto wide = laf.getTooltipBounds (juce::String::repeatedString ("word ", 60), { 10, 10 }, parent);
    EXPECT_EQ (wide.getWidth(), 420) << "long lines stop at 420 x scale";
    // A text between the two limits gets a width of its own, neither the floor of 40 nor the cap
    // of 420.
    const auto mid = laf.getTooltipBounds ("A somewhat longer tooltip", { 10, 10 }, parent);
    EXPECT_GT (mid.getWidth(), 40);
    EXPECT_LT (mid.getWidth(), 420);
}

TEST_F (ScaledLookAndFeelTest, WindowButtonsAreMadeAndPlaced)
{
    // The codes are the bits of JUCE's TitleBarButtons. A sum such as 3 or 7 names several buttons
    // and so makes none, as the loop further down checks.
    const std::pair<int, const char*> made[] = { { 1, "minimise" }, { 2, "maximise" }, { 4, "close" } };
    for (auto [code, name] : made)
    {
        // The look-and-feel returns a bare pointer that the caller owns, so it goes straight into
        // a unique_ptr.
        std::unique_ptr<juce::Button> b (laf.createDocumentWindowButton (code));
        auto* zb = dynamic_cast<ZibroTitleBarButton*> (b.get());
        ASSERT_NE (zb, nullptr) << code;
        EXPECT_EQ (zb->buttonType, code);
        EXPECT_EQ (zb->getName(), juce::String (name));
    }
    for (int code : { 0, 3, 7, 8 })
        EXPECT_EQ (laf.createDocumentWindowButton (code), nullptr) << code;

    // The last argument keeps the window off the desktop, so this test runs without a display.
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    juce::TextButton minimise, maximise, close;
    // The bar spans x 10 to 510. Close ends 4 pixels before its right end, at 510 - 4 - 40 = 466,
    // and the others follow leftwards in steps of 40 with no gap. They start 1 pixel below the
    // bar's top and are 28 - 2 = 26 high.
    laf.positionDocumentWindowButtons (window, 10, 2, 500, 28, &minimise, &maximise, &close, false);
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (466, 3, 40, 26));
    EXPECT_EQ (maximise.getBounds(), juce::Rectangle<int> (426, 3, 40, 26));
    EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (386, 3, 40, 26));

    // With the buttons on the left the row starts at 10 + 4 = 14, and the order is close,
    // minimise, maximise, not a mirror image of the right-hand order.
    laf.positionDocumentWindowButtons (window, 10, 2, 500, 28, &minimise, &maximise, &close, true);
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (14, 3, 40, 26));
    EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (54, 3, 40, 26));
    EXPECT_EQ (maximise.getBounds(), juce::Rectangle<int> (94, 3, 40, 26));

    // Absent buttons leave no gap; a bar of 2 or less still gives 1-pixel buttons.
    laf.positionDocumentWindowButtons (window, 0, 0, 300, 2, &minimise, nullptr, &close, false);
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (256, 1, 40, 1));
    // Without a maximise button, minimise moves up into the place right beside close: 256 - 40 =
    // 216.
    EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (216, 1, 40, 1));
}

namespace
{
// Paints one title bar into a transparent image. Two calls that differ in a single argument give
// images whose differences come from that argument alone. The title may start at x 8 and take
// titleSpaceWidth pixels.
juce::Image titleBar (ScaledLookAndFeel& laf, juce::DocumentWindow& window, int width, int height,
                      const juce::Image* icon, int titleSpaceWidth)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    laf.drawDocumentWindowTitleBar (window, g, width, height, 8, titleSpaceWidth, icon, false);
    return image;
}

// Scans column by column from the left, so the result is the left edge of whatever differs, or -1
// for equal images. Both images must have the same size, as only a's size bounds the loops.
int firstDifferentColumn (const juce::Image& a, const juce::Image& b)
{
    for (int x = 0; x < a.getWidth(); ++x)
        for (int y = 0; y < a.getHeight(); ++y)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return x;
    return -1;
}
} // namespace

TEST_F (ScaledLookAndFeelTest, TitleBarIconIsCentredBetweenTheFreeEnds)
{
    juce::DocumentWindow window ("", juce::Colours::black, 0, false);
    juce::Image icon (juce::Image::ARGB, 24, 24, true);
    // A solid white icon differs from the bar right from its own first column, so the column found
    // is the icon's x.
    icon.clear (icon.getBounds(), juce::Colours::white);

    // The results fit a gap from 132 to width - 132 that counts as at least 1 pixel wide. At 300
    // it is 36 wide, so the 24-pixel icon starts at 132 + (36 - 24) / 2 = 138. At 200 and 264 it
    // is 1, and (1 - 24) / 2 is cut to -11, which gives 121.
    const std::pair<int, int> cases[] = { { 200, 121 }, { 264, 121 }, { 300, 138 } };
    for (auto [width, x] : cases)
    {
        const auto plain = titleBar (laf, window, width, 32, nullptr, 100);
        EXPECT_EQ (firstDifferentColumn (plain, titleBar (laf, window, width, 32, &icon, 100)), x) << width;
    }
    // Smaller bars shrink the icon to height - 8.
    const auto plain = titleBar (laf, window, 200, 20, nullptr, 100);
    // The icon is 20 - 8 = 12 pixels here; integer division cuts -11 / 2 to -5, so the column is
    // 127.
    EXPECT_EQ (firstDifferentColumn (plain, titleBar (laf, window, 200, 20, &icon, 100)), 132 + (1 - 12) / 2);
}

TEST_F (ScaledLookAndFeelTest, TitleNeedsFivePixelsOfSpace)
{
    juce::DocumentWindow unnamed ("", juce::Colours::black, 0, false);
    juce::DocumentWindow named ("Arranger", juce::Colours::black, 0, false);
    // With 4 pixels of space a named and an unnamed window must look the same. With 120 the first
    // difference may not lie left of the title space at x 8; a missing title would give -1 and
    // fail as well.
    const auto none = titleBar (laf, unnamed, 300, 28, nullptr, 4);
    EXPECT_EQ (firstDifferentColumn (none, titleBar (laf, named, 300, 28, nullptr, 4)), -1);
    EXPECT_GE (firstDifferentColumn (none, titleBar (laf, named, 300, 28, nullptr, 120)), 8);

    juce::Image empty (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (empty);
    laf.drawDocumentWindowTitleBar (named, g, 0, 28, 8, 100, nullptr, false); // draws nothing, no fault
    EXPECT_EQ (empty.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (ScaledLookAndFeelTest, ContentHostScalesItsContent)
{
    // Scales below 0.25, zero and negative ones included, are raised to 0.25. The host then takes
    // the scaled size of its content in whole pixels: 401 x 0.25 = 100.25 gives 100.
    for (float scale : { 0.0f, -1.0f, 0.1f })
    {
        auto* content = new juce::Component();
        content->setSize (401, 300);
        // The host gets the content as a bare pointer, and the test does not delete it itself.
        ScaledContentHost host (content, scale);
        EXPECT_FLOAT_EQ (host.getScale(), 0.25f) << scale;
        EXPECT_EQ (host.getWidth(), 100) << scale;
        EXPECT_EQ (host.getHeight(), 75) << scale;
        EXPECT_EQ (content->getWidth(), 401) << "the content keeps its own size";
    }

    auto* content = new juce::Component();
    content->setSize (400, 300);
    // Only the constructor sizes the host from its content: 400 x 1.5 = 600. After that the host's
    // size leads, and the content is laid out at host size divided by scale.
    ScaledContentHost host (content, 1.5f);
    EXPECT_EQ (host.getBounds(), juce::Rectangle<int> (0, 0, 600, 450));
    // The host stays at 600 x 450, so the content becomes 600 / 2 = 300 by 450 / 2 = 225.
    host.setScale (2.0f);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 300, 225));
    host.setSize (1000, 500);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 500, 250));
    // getBounds leaves the transform out, while getBoundsInParent applies it: the 500 x 250
    // content fills the whole 1000 x 500 host.
    EXPECT_EQ (content->getBoundsInParent(), juce::Rectangle<int> (0, 0, 1000, 500));
    // The clamp holds for setScale as well: 1000 / 0.25 = 4000.
    host.setScale (-3.0f);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 4000, 2000));
}

TEST_F (ScaledLookAndFeelTest, ShellWindowsTakeTheirButtonsFromTheLookAndFeel)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    // Has to come before the window is made, because the window takes its buttons from the
    // look-and-feel in force.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    {
        ZibroClientWindow window ("Piano roll", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window.useClientTitleBar();
        window.setBounds (100, 100, 800, 500);
        window.setVisible (true);

        const std::pair<juce::Button*, int> buttons[] = { { window.getCloseButton(), 4 },
                                                          { window.getMaximiseButton(), 2 },
                                                          { window.getMinimiseButton(), 1 } };
        for (auto [button, code] : buttons)
        {
            auto* zb = dynamic_cast<ZibroTitleBarButton*> (button);
            ASSERT_NE (zb, nullptr) << code;
            EXPECT_EQ (zb->buttonType, code);
        }
        const auto bar = window.getTitleBarArea();
        // The same layout as in the direct call, now through a real window: close starts 4 + 40 =
        // 44 before the bar's right end and minimise 4 + 3 x 40 = 124.
        EXPECT_EQ (window.getCloseButton()->getBounds(),
                   juce::Rectangle<int> (bar.getRight() - 44, bar.getY() + 1, 40, bar.getHeight() - 2));
        EXPECT_EQ (window.getMinimiseButton()->getX(), bar.getRight() - 124);
    }
    // The block above has already destroyed the window, so nothing there still uses laf when the
    // default is put back. laf itself goes with the fixture.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (ScaledLookAndFeelTest, SheetOfTitleBarButtonsAndATooltip)
{
    juce::DocumentWindow window ("Arranger", juce::Colours::black, 0, false);
    juce::Image icon (juce::Image::ARGB, 24, 24, true);
    {
        juce::Graphics ig (icon);
        ig.setColour (juce::Colours::white);
        ig.fillEllipse (2, 2, 20, 20);
    }
    // Three bars of 28 rows, then 120 rows for the tooltips.
    juce::Image sheet (juce::Image::ARGB, 900, 28 * 3 + 120, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff0b0d10));

    // Three bars: buttons normal, under the pointer, pressed.
    for (int row = 0; row < 3; ++row)
    {
        // setOrigin adds to the current origin and the clip only shrinks, so each row restores
        // both before the next one moves down.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (0, row * 28);
        g.reduceClipRegion (0, 0, 900, 28);
        laf.drawDocumentWindowTitleBar (window, g, 900, 28, 8, 300, &icon, false);
        for (int code : { 1, 2, 4 })
        {
            ZibroTitleBarButton b (code);
            b.setSize (40, 26);
            // Puts the buttons where the look-and-feel would: close at 856, maximise at 816,
            // minimise at 776.
            const int x = 900 - 44 - (code == 4 ? 0 : code == 2 ? 40 : 80);
            juce::Graphics::ScopedSaveState inner (g);
            g.setOrigin (x, 1);
            // Calling paintButton directly sets the state without a mouse: row 0 is (false,
            // false), row 1 (true, false) and row 2 (true, true).
            b.paintButton (g, row >= 1, row == 2);
        }
    }
    {
        juce::Graphics::ScopedSaveState save (g);
        laf.scale = 1.0f;
        // Only the size of these bounds is used; the place on the sheet comes from setOrigin.
        // laf.scale must be the same for measuring and drawing, or the text would not fit its box.
        const auto r = laf.getTooltipBounds ("Quantize (Q)\nSnap notes to the grid", { 20, 20 }, { 0, 0, 900, 400 });
        g.setOrigin (20, 28 * 3 + 10);
        laf.drawTooltip (g, "Quantize (Q)\nSnap notes to the grid", r.getWidth(), r.getHeight());
        laf.scale = 2.0f;
        const auto r2 = laf.getTooltipBounds ("Scale 2", { 20, 20 }, { 0, 0, 900, 400 });
        // Counts from the first tooltip's origin, so the second one starts 20 pixels to the right
        // of the first.
        g.setOrigin (r.getWidth() + 20, 0);
        laf.drawTooltip (g, "Scale 2", r2.getWidth(), r2.getHeight());
    }
    savePng (sheet, "title_bar_and_tooltips");

    // Each button's look differs between the three rows (normal, under the
    // pointer, pressed), the bar is painted over the sheet's background, and
    // the tooltip shows text on its box.
    const auto differingPixels = [&sheet] (juce::Rectangle<int> a, juce::Point<int> offset) {
        // Counts the pixels of area a that differ from the pixel at the given offset. The sheet is
        // captured by reference and read when called, after all the painting.
        int n = 0;
        for (int y = a.getY(); y < a.getBottom(); ++y)
            for (int x = a.getX(); x < a.getRight(); ++x)
                n += sheet.getPixelAt (x, y) != sheet.getPixelAt (x + offset.x, y + offset.y) ? 1 : 0;
        return n;
    };
    for (int code : { 1, 2, 4 })
    {
        const juce::Rectangle<int> button (900 - 44 - (code == 4 ? 0 : code == 2 ? 40 : 80), 1, 40, 26);
        EXPECT_GT (differingPixels (button, { 0, 28 }), 40) << "button " << code << ": normal and under the pointer";
        // Moving the area down by 28 compares the second row with the third.
        EXPECT_GT (differingPixels (button.translated (0, 28), { 0, 28 }), 40) << "button " << code << ": under the pointer and pressed";
    }
    EXPECT_NE (sheet.getPixelAt (450, 14), juce::Colour (0xff0b0d10)) << "the bar is painted";
    std::set<juce::uint32> tipColours;
    // These rows, 96 to 123, lie inside the first tooltip, which starts at (20, 94) and is 2 x 16
    // + 12 = 44 high. Smoothed glyph edges bring many shades, while a box without text would have
    // few.
    for (int y = 28 * 3 + 12; y < 28 * 3 + 40; ++y)
        for (int x = 24; x < 120; ++x)
            tipColours.insert (sheet.getPixelAt (x, y).getARGB());
    EXPECT_GT (tipColours.size(), 8u) << "the tooltip's text on its box";
}
