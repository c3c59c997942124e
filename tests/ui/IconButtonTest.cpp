/*
 * Paints icon buttons into offscreen images and compares the pixels, either between two
 * differently prepared buttons or between a button's layered face and the same face painted
 * directly. One helper builds a new button for every picture, while another paints a button handed
 * to it, so that anything it keeps from earlier paints takes part in the result. Some tests also
 * write contact sheets as PNG files to look at; their assertions are made separately on single
 * pictures and paths. Only the click test needs a desktop window, and it skips without a display.
 * Theme and layer switch are shared beyond a single button, so code that changes them sets them
 * again afterwards.
 */
#include "GuiRig.h"
#include "support/ImageCompare.h"

#include "theme/ColorPalette.h"
#include "theme/PaintLayers.h"
#include "theme/ThemeManager.h"
#include "ui/IconButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace uitest;

namespace
{
// One look of a button, kept an aggregate so that tables can name just the leading fields. For
// example { "down", true, true } is highlighted and pressed, with `on` false, no extra set-up and
// 32 pixels a side.
struct State
{
    const char* name;
    bool highlighted = false, down = false, on = false;
    // Runs after size, icon and toggle state are set, so it can replace any of them, as the
    // text-only states do with the icon. An empty function is skipped.
    std::function<void (IconButton&)> setUp = {};
    int size = 32;
};

// Calls paintButton directly with the wanted highlight and press, so no mouse or window is
// involved. The button keeps its logical size and only the graphics context is scaled: 32 pixels
// at scale 3 fill a 96 x 96 image.
juce::Image paintState (const State& s, juce::Path icon, float scale = 1.0f)
{
    IconButton b;
    b.setSize (s.size, s.size);
    b.setIcon (icon, 1.6f);
    b.setToggleState (s.on, juce::dontSendNotification);
    if (s.setUp)
        s.setUp (b);
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) s.size * scale), juce::roundToInt ((float) s.size * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    b.paintButton (g, s.highlighted, s.down);
    return image;
}

using zibrotest::maxChannelDifference;
using zibrotest::sameImage;

// A button's face comes from a layer: one more 8-bit premultiplied blend
// than painting it directly, a few levels at most.
constexpr int roundingLevels = 3;

// Paints `b` as its parent would, placed at `at` (logical, may be fractional)
// under `scale`, onto a ground of the base colour.
juce::Image paintPlaced (IconButton& b, juce::Point<float> at, float scale, bool highlighted = false, bool down = false)
{
    // The extra 12 logical pixels leave ground visible around the face at offsets near 6. A 32
    // pixel button at 1.25 gives (32 + 12) * 1.25 = 55.
    const int w = juce::roundToInt (((float) b.getWidth() + 12.0f) * scale);
    const int h = juce::roundToInt (((float) b.getHeight() + 12.0f) * scale);
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (ColorPalette::bgBase);
    // The offset is applied before the scale, so it is scaled too: x = 6.5 at 1.5 lands on device
    // pixel 9.75, between two pixels.
    g.addTransform (juce::AffineTransform::translation (at.x, at.y).scaled (scale));
    // Set after the transform, so the clip is in the button's own coordinates, as a parent
    // component would set it.
    g.reduceClipRegion (b.getLocalBounds());
    b.paintButton (g, highlighted, down);
    return image;
}

// The reference picture: the same paint with layers switched off. The switch has to be on again on
// return, or later paintPlaced calls would also paint directly and the comparisons would prove
// nothing.
juce::Image paintDirect (IconButton& b, juce::Point<float> at, float scale, bool highlighted = false, bool down = false)
{
    zibro::paintlayers::setLayersEnabledForTesting (false);
    auto image = paintPlaced (b, at, scale, highlighted, down);
    zibro::paintlayers::setLayersEnabledForTesting (true);
    return image;
}

// Lays images out in a row on a dark ground with a gap, for a look.
juce::Image sheet (const std::vector<juce::Image>& images, int gap = 12)
{
    // Starts with the left gap, and each image adds its width and one gap: two 32 pixel images
    // make 12 + 44 + 44 = 100. The height is that of the tallest image plus a gap above and below.
    int w = gap, h = 0;
    for (const auto& i : images)
    {
        w += i.getWidth() + gap;
        h = std::max (h, i.getHeight());
    }
    juce::Image out (juce::Image::ARGB, w, h + 2 * gap, true);
    juce::Graphics g (out);
    g.fillAll (ColorPalette::bgBase);
    int x = gap;
    for (const auto& i : images)
    {
        g.drawImageAt (i, x, gap);
        x += i.getWidth() + gap;
    }
    return out;
}

using IconFactory = juce::Path (*)();
// Holds functions rather than finished paths, so the paths are built when a test runs and not
// during static initialisation. The name labels failures.
const std::pair<const char*, IconFactory> toolbarIcons[] = {
    { "quantize", ToolbarIcons::quantize },           { "swing", ToolbarIcons::swing },
    { "gear", ToolbarIcons::gear },                   { "memoryCardSave", ToolbarIcons::memoryCardSave },
    { "memoryCardLoad", ToolbarIcons::memoryCardLoad }, { "newProject", ToolbarIcons::newProject },
    { "timeSelection", ToolbarIcons::timeSelection }, { "metronome", ToolbarIcons::metronome },
    { "multiTrack", ToolbarIcons::multiTrack },       { "arranger", ToolbarIcons::arranger },
    { "undock", ToolbarIcons::undock },               { "vpeTime", ToolbarIcons::vpeTime },
};
} // namespace

class IconButtonTest : public ::testing::Test
{
protected:
    // The body runs after `gui` is constructed, so JUCE is up by then. No window is opened here,
    // which lets the painting tests run without a display check.
    IconButtonTest() { prepareXServerForWindows(); }
    juce::ScopedJuceInitialiser_GUI gui;
};

// Writes every state at two scales for viewing, then checks chosen pairs. The checks compare whole
// pictures for being equal or different, so they need no stored reference image.
TEST_F (IconButtonTest, SheetOfEveryState)
{
    const auto group = [] (IconButton& b) { b.setGroupColour (ColorPalette::accentOrange); };
    const State states[] = {
        { "normal" },
        { "hover", true },
        { "down", true, true },
        { "on", false, false, true },
        { "on + down", true, true, true },
        { "on, accent", false, false, true, [] (IconButton& b) { b.setAccentColour (ColorPalette::accentGreen); } },
        { "group bar", false, false, false, group },
        { "group bar, hover", true, false, false, group },
        { "group bar, on", false, false, true, group },
        { "text only", false, false, false, [] (IconButton& b) { b.setIcon ({}, 1.6f); b.setButtonText ("BPM"); } },
        { "text only, on", false, false, true, [] (IconButton& b) { b.setIcon ({}, 1.6f); b.setButtonText ("BPM"); } },
        { "empty", false, false, false, [] (IconButton& b) { b.setIcon ({}, 1.6f); } },
        { "filled", false, false, false, [] (IconButton& b) { b.setIcon (ToolbarIcons::vpeTime(), 0.0f); } },
        { "under 10 px", false, false, false, group, 8 },
    };
    std::vector<juce::Image> at1, at3;
    for (const auto& s : states)
    {
        at1.push_back (paintState (s, ToolbarIcons::metronome()));
        at3.push_back (paintState (s, ToolbarIcons::metronome(), 3.0f));
    }
    savePng (sheet (at1), "icon_button_states");
    savePng (sheet (at3), "icon_button_states_x3");

    // Probes of what the sheet shows.
    const auto metronome = ToolbarIcons::metronome();
    // Unlike the sheet's "down", this one is not highlighted, so the difference from normal comes
    // from the press alone.
    EXPECT_FALSE (sameImage (paintState ({ "down", false, true }, metronome), paintState ({ "normal" }, metronome)));
    EXPECT_FALSE (sameImage (paintState ({ "on + down", false, true, true }, metronome),
                             paintState ({ "down", false, true }, metronome)))
        << "pressed while on keeps the accent border and icon colour";

    // At 8 pixels, a picture with the metronome must equal one with an empty path, which shows
    // that no part of the icon is painted.
    State tiny { "tiny", false, false, false, {}, 8 };
    State tinyWithBar = tiny;
    tinyWithBar.setUp = group;
    EXPECT_TRUE (sameImage (paintState (tiny, metronome), paintState (tiny, {}))) << "no icon room under 10 px";
    EXPECT_TRUE (sameImage (paintState (tiny, metronome), paintState (tinyWithBar, metronome)))
        << "a group bar of negative width is not drawn";

    // paintState sets the icon it is given and this set-up adds only text, so the same state
    // serves both with and without an icon.
    State text { "text", false, false, false, [] (IconButton& b) { b.setButtonText ("BPM"); } };
    EXPECT_FALSE (sameImage (paintState (text, {}), paintState ({ "empty" }, {}))) << "no icon: the text shows";
    EXPECT_TRUE (sameImage (paintState (text, metronome), paintState ({ "icon" }, metronome)))
        << "an icon hides the text";

    // Filled: the middle of vpeTime's block takes the icon colour; stroked leaves it as the face.
    State filled { "filled", false, false, false, [] (IconButton& b) { b.setIcon (ToolbarIcons::vpeTime(), 0.0f); } };
    // The empty path passed here is replaced by the set-up, whose stroke width of 0 selects
    // filling. (16, 16) is the middle of the 32 pixel button.
    const auto filledImage = paintState (filled, {});
    const auto strokedImage = paintState ({ "stroked" }, ToolbarIcons::vpeTime());
    EXPECT_NE (filledImage.getPixelAt (16, 16), strokedImage.getPixelAt (16, 16));
    EXPECT_EQ (filledImage.getPixelAt (16, 16).getRed(), ColorPalette::textSecondary.getRed());
}

// Every icon must fit the 16 x 16 box it is designed in. Each is drawn twice for the sheets: as a
// bare enlarged path with the box outlined, and on a real button.
TEST_F (IconButtonTest, SheetOfTheTwelveToolbarIcons)
{
    std::vector<juce::Image> large, buttons;
    for (auto [name, make] : toolbarIcons)
    {
        const auto path = make();
        // Stops the test here because an empty path has zero bounds, which would pass all four
        // limits below.
        ASSERT_FALSE (path.isEmpty()) << name;
        const auto b = path.getBounds();
        EXPECT_GE (b.getX(), 0.0f) << name;
        EXPECT_GE (b.getY(), 0.0f) << name;
        EXPECT_LE (b.getRight(), 16.0f) << name;
        EXPECT_LE (b.getBottom(), 16.0f) << name;

        juce::Image image (juce::Image::ARGB, 80, 80, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.drawRect (8, 8, 64, 64); // the 16 x 16 box
        // Scales first and then shifts, so the icon box maps onto the outline just drawn: 0 goes
        // to 8 and 16 goes to 16 * 4 + 8 = 72. The 1.6 stroke grows with it to 6.4 pixels.
        g.addTransform (juce::AffineTransform::scale (4.0f).translated (8.0f, 8.0f));
        g.setColour (ColorPalette::textSecondary);
        g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        large.push_back (image);
        buttons.push_back (paintState ({ name }, path, 2.0f));
    }
    savePng (sheet (large), "toolbar_icons");
    savePng (sheet (buttons), "toolbar_icon_buttons_x2");
}

TEST_F (IconButtonTest, ShiftIsInLastClickModifiersDuringTheCallback)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
    DesktopWindow window ({ 100, 100, 200, 100 });
    IconButton button;
    button.setBounds (10, 10, 28, 28);
    window.addAndMakeVisible (button);

    // Filled in by the callback, so the checks see the modifiers and toggle state as they were
    // during the click and not after it.
    bool sawShift = false, sawToggle = false;
    int clicks = 0;
    button.onClick = [&] {
        ++clicks;
        sawShift = button.lastClickModifiers.isShiftDown();
        sawToggle = button.getToggleState();
    };
    // The middle of the 28 pixel button, so both press and release fall inside it.
    const juce::Point<float> at (14, 14);
    // juce::Button makes its mouse handlers protected while juce::Component has them public, so
    // the calls go through the base reference.
    juce::Component& target = button; // the press and release as the window delivers them
    auto click = [&] (juce::ModifierKeys mods) {
        // The window's peer records the keys of an event before handing it on;
        // a toggling button's click reads them from there.
        const auto before = juce::ModifierKeys::currentModifiers;
        // A global, so it is set for the length of the click and then put back; otherwise Shift
        // would stay down for whatever runs next.
        juce::ModifierKeys::currentModifiers = mods;
        target.mouseDown (mouse (button, at, at, mods, false));
        // By the time of a release the mouse button is no longer held, so its flag is taken out
        // while Shift stays in.
        target.mouseUp (mouse (button, at, at, mods.withoutMouseButtons(), false));
        juce::ModifierKeys::currentModifiers = before;
    };

    click (shiftLeft());
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (sawShift);
    click (left());
    EXPECT_EQ (clicks, 2);
    EXPECT_FALSE (sawShift);

    // The earlier clicks did not toggle, so the button is still off and this click must turn it
    // on.
    button.setClickingTogglesState (true);
    click (shiftLeft());
    EXPECT_EQ (clicks, 3);
    EXPECT_TRUE (sawShift);
    EXPECT_TRUE (sawToggle) << "the toggle is already done when the callback runs";
}

// Changes one button step by step and compares each repaint with a new button given the same
// settings. A face kept from an earlier size, scale, icon or stroke would show up as a difference.
TEST_F (IconButtonTest, RepaintsFollowNewSizesIconsAndScales)
{
    auto paint = [] (IconButton& b, int size, float scale) {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) size * scale),
                           juce::roundToInt ((float) size * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        b.paintButton (g, false, false);
        return image;
    };
    auto fresh = [&] (int size, juce::Path icon, float stroke, float scale) {
        IconButton b;
        b.setSize (size, size);
        b.setIcon (icon, stroke);
        return paint (b, size, scale);
    };

    IconButton reused;
    reused.setSize (32, 32);
    reused.setIcon (ToolbarIcons::gear(), 1.6f);
    // The picture is dropped; the paint is there so that the button has already been drawn at 32
    // pixels before it grows to 40.
    paint (reused, 32, 1.0f);
    reused.setSize (40, 40);
    EXPECT_TRUE (sameImage (paint (reused, 40, 1.0f), fresh (40, ToolbarIcons::gear(), 1.6f, 1.0f)));
    EXPECT_TRUE (sameImage (paint (reused, 40, 2.0f), fresh (40, ToolbarIcons::gear(), 1.6f, 2.0f)));
    reused.setIcon (ToolbarIcons::swing(), 1.55f);
    EXPECT_TRUE (sameImage (paint (reused, 40, 2.0f), fresh (40, ToolbarIcons::swing(), 1.55f, 2.0f)));
    reused.strokeWidth = 0.0f; // a plain member write is seen too
    EXPECT_TRUE (sameImage (paint (reused, 40, 2.0f), fresh (40, ToolbarIcons::swing(), 0.0f, 2.0f)));
    // Both members are written without a setter, so nothing tells the button of the change. The
    // stroke returns from 0 to 1.6 to match the new button it is compared with.
    reused.icon = ToolbarIcons::arranger();
    reused.strokeWidth = 1.6f;
    EXPECT_TRUE (sameImage (paint (reused, 40, 1.0f), fresh (40, ToolbarIcons::arranger(), 1.6f, 1.0f)))
        << "the icon member written directly";
}

TEST_F (IconButtonTest, FaceLayerShowsWhatDirectPaintingShows)
{
    // Every state, painted directly and twice from the layer (made, then
    // reused), at scales and sub-pixel positions that put it off the grid.
    const auto group = [] (IconButton& b) { b.setGroupColour (ColorPalette::accentOrange); };
    const State states[] = {
        { "normal" },
        { "hover", true },
        { "down", true, true },
        { "on", false, false, true },
        { "on + down", true, true, true },
        { "on, accent", false, false, true, [] (IconButton& b) { b.setAccentColour (ColorPalette::accentGreen); } },
        { "group bar, on", false, false, true, group },
        { "text only", false, false, false, [] (IconButton& b) { b.setIcon ({}, 1.6f); b.setButtonText ("BPM"); } },
        { "filled", false, false, false, [] (IconButton& b) { b.setIcon (ToolbarIcons::vpeTime(), 0.0f); } },
        { "under 10 px", false, false, false, group, 8 },
        { "wide", false, false, true, group, 44 },
    };
    // With the 11 states and 3 places this makes 11 * 5 * 3 = 165 combinations, each painted three
    // times.
    const float scales[] = { 1.0f, 1.25f, 1.5f, 2.0f, 3.0f };
    // Even whole positions leave the pixel grid at some scales: 6 * 1.25 = 7.5.
    const juce::Point<float> places[] = { { 6.0f, 6.0f }, { 6.5f, 6.25f }, { 5.3f, 6.9f } };
    for (const auto& s : states)
        for (float scale : scales)
            for (auto at : places)
            {
                // A new button for each combination, so `first` cannot reuse a face from another
                // scale or place, and only `again` follows a layered paint of the same look.
                IconButton b;
                b.setSize (s.size, s.size);
                b.setIcon (ToolbarIcons::gear(), 1.6f);
                b.setToggleState (s.on, juce::dontSendNotification);
                if (s.setUp)
                    s.setUp (b);
                const auto direct = paintDirect (b, at, scale, s.highlighted, s.down);
                const auto first = paintPlaced (b, at, scale, s.highlighted, s.down);
                const auto again = paintPlaced (b, at, scale, s.highlighted, s.down);
                EXPECT_LE (maxChannelDifference (direct, first), roundingLevels)
                    << s.name << " at scale " << scale << ", " << at.x << "," << at.y;
                EXPECT_LE (maxChannelDifference (direct, again), roundingLevels)
                    << s.name << " at scale " << scale << ", " << at.x << "," << at.y;
            }
}

TEST_F (IconButtonTest, ReusedButtonFollowsEveryChangeAtOnce)
{
    // One button painted before and after each change: the second paint is
    // what painting directly shows after the change, not the kept face.
    ThemeManager::getInstance().resetToDefaultTheme();
    IconButton b;
    b.setSize (28, 28);
    b.setIcon (ToolbarIcons::metronome(), 1.6f);
    // What `apply` does to the button, theme or palette stays for the rows after it, while the
    // remaining fields count for their own row only. "toggled on" is therefore painted neither
    // hovered nor pressed although it follows "pressed", and "resized" is back at scale 2.
    struct Change
    {
        const char* name;
        std::function<void()> apply;
        bool highlighted = false, down = false;
        float scale = 2.0f;
        juce::Point<float> at { 6.0f, 6.0f };
    } changes[] = {
        { "unchanged", [] {} },
        { "Ember theme", [] {
             ThemeParams p;
             p.hueBase = p.hueAccent = 30.0f;
             ThemeManager::getInstance().setCurrentParams (p);
         } },
        { "default theme again", [] { ThemeManager::getInstance().resetToDefaultTheme(); } },
        { "hover", [] {}, true },
        { "pressed", [] {}, true, true },
        { "toggled on", [&] { b.setToggleState (true, juce::dontSendNotification); } },
        { "accent blue in the palette", [] { ColorPalette::accentBlue = juce::Colours::hotpink; } },
        { "accent colour", [&] { b.setAccentColour (ColorPalette::accentGreen); } },
        { "group colour", [&] { b.setGroupColour (ColorPalette::accentOrange); } },
        { "other group colour", [&] { b.groupColour = ColorPalette::accentPurple; } },
        { "scale 1.5", [] {}, false, false, 1.5f },
        { "half a pixel right", [] {}, false, false, 1.5f, { 6.5f, 6.0f } },
        { "resized", [&] { b.setSize (32, 28); } },
        { "icon written directly", [&] { b.icon = ToolbarIcons::gear(); } },
        { "stroke written directly", [&] { b.strokeWidth = 1.0f; } },
        { "text only", [&] { b.setIcon ({}, 1.6f); b.setButtonText ("BPM"); } },
        { "text changed", [&] { b.setButtonText ("TAP"); } },
        { "toggled off", [&] { b.setToggleState (false, juce::dontSendNotification); } },
    };
    // Painted with the same defaults as the first row, so "unchanged" asks for the same look a
    // second time.
    auto previous = paintPlaced (b, { 6.0f, 6.0f }, 2.0f);
    for (const auto& c : changes)
    {
        c.apply();
        // The layered paint comes straight after the change and before the direct one, so it has
        // to notice the change by itself.
        const auto after = paintPlaced (b, c.at, c.scale, c.highlighted, c.down);
        EXPECT_LE (maxChannelDifference (after, paintDirect (b, c.at, c.scale, c.highlighted, c.down)), roundingLevels)
            << c.name;
        // The names are plain character pointers; the std::string makes this compare text and not
        // addresses. The row left out is the one that has nothing new to show.
        if (std::string (c.name) != "unchanged")
        {
            EXPECT_FALSE (sameImage (after, previous)) << c.name << " shows no change";
        }
        // Each row is compared with the one just before it, so "default theme again" has to differ
        // from the Ember picture and not from the start.
        previous = after;
    }
    // The theme manager is a single shared instance, so the default theme is set again for the
    // tests that run later in this process.
    ThemeManager::getInstance().resetToDefaultTheme();
}

