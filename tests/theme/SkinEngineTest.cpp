/*
 * Tests that draw a knob from a skin folder's image strip and choose among installed skins. Tests
 * write folders holding a skin.json and PNG strips into the Themes folder, load them through
 * AssetBackedSkin or SkinManager, and render the knob into an image. Each strip frame has its own
 * fill colour, so one pixel near the corner tells which frame was drawn. Where the skin offers no
 * usable strip, the render is compared with ColorPalette's glass knob instead. SkinManager is
 * shared by the whole process, so the fixture selects the default skin again after each test.
 */
#include "Renders.h"

#include "support/ScopedTempHome.h"
#include "theme/ColorPalette.h"
#include "theme/SkinEngine.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
using themetest::render;
using themetest::savePng;
using zibroskin::AssetBackedSkin;
using zibroskin::SkinManager;

constexpr int frameSide = 32;

// Frame i's fill; its number is drawn in the middle, the corners keep the fill.
juce::Colour frameColour (int i, int variant = 0)
{
    // Red climbs by 4 and green falls by 3 per frame, so 64 frames fit without wrapping a byte:
    // frame 63 has red 252 and green 66. Blue carries the variant, 20, 120 or 220 for 0, 1 and 2;
    // a variant of 3 would wrap.
    return juce::Colour ((juce::uint8) (i * 4), (juce::uint8) (255 - i * 3), (juce::uint8) (variant * 100 + 20));
}

juce::Image filmstrip (int frames, bool vertical, int variant = 0)
{
    // Frames are laid end to end along one axis, so 8 vertical frames give an image of 32 x 256.
    juce::Image image (juce::Image::ARGB, vertical ? frameSide : frameSide * frames, vertical ? frameSide * frames : frameSide,
                       true);
    juce::Graphics g (image);
    for (int i = 0; i < frames; ++i)
    {
        const juce::Rectangle<int> frame (vertical ? 0 : i * frameSide, vertical ? i * frameSide : 0, frameSide, frameSide);
        g.setColour (frameColour (i, variant));
        g.fillRect (frame);
        g.setColour (juce::Colours::black);
        g.setFont (14.0f);
        // Reducing the 32-pixel frame by 6 on each side keeps the digits in a 20 x 20 box, clear
        // of the corner that shownFrame samples.
        g.drawText (juce::String (i), frame.reduced (6), juce::Justification::centred, false);
    }
    return image;
}

// The frame a render shows, read from its top-left corner; -1 when none matches.
int shownFrame (const juce::Image& image, juce::Point<int> corner, int frames, int variant = 0)
{
    // Two pixels in avoids the outermost edge, where a scaled frame can blend with what surrounds
    // it, yet stays outside the number's box. The match must be exact, so the caller has to pass
    // the variant the strip was made with.
    const auto c = image.getPixelAt (corner.x + 2, corner.y + 2);
    for (int i = 0; i < frames; ++i)
        if (c == frameColour (i, variant))
            return i;
    return -1;
}

juce::Image glassKnob (int w, int h, juce::Rectangle<float> bounds, float value)
{
    // The empty background colour is transparent, so render skips its fill and pixels the painter
    // leaves alone keep alpha 0.
    return render (w, h, {}, [&] (juce::Graphics& g) { ColorPalette::paintGlassKnob (g, bounds, juce::Colours::orange, value); });
}

juce::Image drawn (zibroskin::ISkin& skin, int w, int h, juce::Rectangle<float> bounds, float value)
{
    // The accent colour and background must stay the same as in glassKnob, or the comparisons
    // between the two would fail for reasons unrelated to the skin.
    return render (w, h, {}, [&] (juce::Graphics& g) { skin.drawKnob (g, bounds, juce::Colours::orange, value); });
}

class SkinEngine : public ::testing::Test
{
protected:
    // ListingAndChoosingByName expects Default to be active when it begins, so a choice left over
    // from another test would break it.
    void TearDown() override { SkinManager::get().useDefault(); }

    // A skin folder in the Themes folder with the given skin.json and, when
    // image is valid, the image at imagePath (relative to the folder).
    juce::File makeSkin (const juce::String& folderName, const juce::String& json, const juce::Image& image = {},
                         const juce::String& imagePath = "assets/knob.png") const
    {
        const auto folder = ZibroPaths::getThemesDirectory().getChildFile (folderName);
        folder.createDirectory();
        // Empty text leaves the folder without a skin.json at all, which is a different case from
        // a skin.json that cannot be parsed.
        if (json.isNotEmpty())
            folder.getChildFile ("skin.json").replaceWithText (json);
        if (image.isValid())
            zibrotest::savePng (image, folder.getChildFile (imagePath));
        return folder;
    }

    // The text is joined by hand without escaping, so name and orientation must not contain quotes
    // or backslashes. Empty arguments leave their key out altogether, which lets tests reach the
    // defaults for a missing name or orientation.
    static juce::String filmstripJson (int frames, const juce::String& orientation = {}, const juce::String& name = {})
    {
        juce::String json = "{";
        if (name.isNotEmpty())
            json << "\"name\": \"" << name << "\", ";
        // The type has a capital here but is lower case in the descriptions written out in the
        // tests; both spellings are expected to work. The file is named without "assets/",
        // although makeSkin puts it there by default, so the loader has to search that sub-folder.
        json << "\"assets\": {\"knob\": {\"type\": \"Filmstrip\", \"file\": \"knob.png\", \"frameCount\": " << frames;
        if (orientation.isNotEmpty())
            json << ", \"orientation\": \"" << orientation << "\"";
        return json + "}}}";
    }

    zibrotest::ScopedTempHome home;
};

TEST_F (SkinEngine, FilmstripFrameFollowsTheValue)
{
    const auto strip = filmstrip (64, true);
    savePng (strip, "filmstrip-64");
    AssetBackedSkin skin;
    ASSERT_TRUE (skin.loadFromFolder (makeSkin ("Numbers.zibroskin", filmstripJson (64), strip)));
    // The description has no name, so the skin takes the folder's name without its ".zibroskin"
    // ending.
    EXPECT_EQ (skin.name(), "Numbers");

    // The value is held to 0..1, scaled by the last frame index and rounded to the nearest: 0.5 x
    // 63 = 31.5 gives frame 32, 0.25 x 63 = 15.75 gives 16, and 1.7 is held to 1 and gives 63.
    struct Case
    {
        float value;
        int frame;
    } cases[] = { { 0.0f, 0 }, { 0.5f, 32 }, { 1.0f, 63 }, { 1.7f, 63 }, { -0.3f, 0 }, { 0.25f, 16 } };
    // One 40-pixel column per case; a seventh case would need a wider row, or its picture would
    // land outside the saved image.
    juce::Image row (juce::Image::ARGB, 40 * 6, 40, true);
    int column = 0;
    for (const auto& c : cases)
    {
        const auto image = drawn (skin, 40, 40, { 0.0f, 0.0f, 40.0f, 40.0f }, c.value);
        EXPECT_EQ (shownFrame (image, { 0, 0 }, 64), c.frame) << c.value;
        juce::Graphics (row).drawImageAt (image, 40 * column++, 0);
    }
    savePng (row, "filmstrip-knobs");
}

TEST_F (SkinEngine, OrientationWord)
{
    // The word is matched without regard to case, and anything other than "horizontal" means
    // vertical. For the last case filmstripJson writes no orientation key, so it covers the
    // default.
    struct Case
    {
        const char* word;
        bool horizontal;
    } cases[] = { { "Horizontal", true }, { "HORIZONTAL", true }, { "horizontal", true },
                  { "sideways", false }, { "", false } };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto strip = filmstrip (8, ! c.horizontal);
        AssetBackedSkin skin;
        ASSERT_TRUE (skin.loadFromFolder (makeSkin ("Orient" + juce::String (n++) + ".zibroskin", filmstripJson (8, c.word), strip)));
        // Eight frames have the last index 7, so 3/7 lands exactly on frame 3. A strip cut along
        // the wrong axis would not show that frame's fill at the corner.
        const auto image = drawn (skin, 32, 32, { 0.0f, 0.0f, 32.0f, 32.0f }, 3.0f / 7.0f);
        EXPECT_EQ (shownFrame (image, { 0, 0 }, 8), 3) << c.word;
    }
}

TEST_F (SkinEngine, FrameIsASquareCentredInTheBounds)
{
    AssetBackedSkin skin;
    ASSERT_TRUE (skin.loadFromFolder (makeSkin ("Wide.zibroskin", filmstripJson (4), filmstrip (4, true))));
    const auto image = drawn (skin, 120, 50, { 10.0f, 5.0f, 100.0f, 40.0f }, 1.0f);
    savePng (image, "filmstrip-wide-bounds");
    // 100 x 40: a 40 x 40 square at x + 30.
    EXPECT_EQ (image.getPixelAt (39, 25).getAlpha(), 0);
    // The square covers columns 40 to 79 and rows 5 to 44. The probes at 39, 80, 4 and 45
    // therefore sit one pixel outside it, and those at 40 and 79 just inside.
    EXPECT_EQ (image.getPixelAt (80, 25).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (40, 25).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (79, 25).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (60, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (60, 45).getAlpha(), 0);
    EXPECT_EQ (shownFrame (image, { 40, 5 }, 4), 3);
}

TEST_F (SkinEngine, WhatDrawsTheGlassKnobInstead)
{
    const juce::Rectangle<float> bounds { 0.0f, 0.0f, 48.0f, 48.0f };
    const auto glass = glassKnob (48, 48, bounds, 0.4f);
    // All of these load, because the description is a JSON object; only drawing falls back. The
    // strip is refused for having fewer than two frames, no asset entry, another type, a missing
    // or unreadable image, or a path that leaves the folder. In NotObject, a "knob" that is plain
    // text still hides the valid "knob.default".
    struct Case
    {
        const char* folder;
        juce::String json;
        // Puts a good strip in the folder, so that in those cases the description alone is what
        // causes the fallback.
        bool withImage;
    } cases[] = {
        { "One.zibroskin", filmstripJson (1), true },           // one frame: the glass knob
        { "Zero.zibroskin", filmstripJson (0), true },
        { "NoAssets.zibroskin", R"({"name": "Plain"})", false },
        { "NotObject.zibroskin", R"({"assets": {"knob": "knob.png", "knob.default": {"type": "filmstrip", "file": "knob.png", "frameCount": 8}}})", true },
        { "Type.zibroskin", R"({"assets": {"knob": {"type": "sprite", "file": "knob.png", "frameCount": 8}}})", true },
        { "NoFile.zibroskin", R"({"assets": {"knob": {"type": "filmstrip", "file": "missing.png", "frameCount": 8}}})", true },
        { "NotImage.zibroskin", R"({"assets": {"knob": {"type": "filmstrip", "file": "skin.json", "frameCount": 8}}})", false },
        { "Outside.zibroskin", R"({"assets": {"knob": {"type": "filmstrip", "file": "../outside.png", "frameCount": 8}}})", false },
    };
    // A readable strip really lies where "../outside.png" points from the skin folder, so that
    // case falls back because of the path and not because the file is absent.
    zibrotest::savePng (filmstrip (8, true), ZibroPaths::getThemesDirectory().getChildFile ("outside.png"));
    for (const auto& c : cases)
    {
        AssetBackedSkin skin;
        ASSERT_TRUE (skin.loadFromFolder (makeSkin (c.folder, c.json, c.withImage ? filmstrip (8, true) : juce::Image())))
            << c.folder;
        EXPECT_TRUE (themetest::sameImage (drawn (skin, 48, 48, bounds, 0.4f), glass)) << c.folder;
    }
}

TEST_F (SkinEngine, AssetLookupAndFallbackKey)
{
    // "knob.default" serves when "knob" is absent; the "assets" sub-folder is looked at before the folder itself.
    const auto folder = makeSkin ("Both.zibroskin",
                                  R"({"assets": {"knob.default": {"type": "filmstrip", "file": "knob.png", "frameCount": 8}}})",
                                  filmstrip (8, true, 1), "assets/knob.png");
    // The same file name now exists in both places. Variant 1 lies under assets and variant 2 in
    // the folder itself, so the blue channel tells which one was read.
    zibrotest::savePng (filmstrip (8, true, 2), folder.getChildFile ("knob.png"));
    AssetBackedSkin skin;
    ASSERT_TRUE (skin.loadFromFolder (folder));
    EXPECT_EQ (shownFrame (drawn (skin, 32, 32, { 0, 0, 32, 32 }, 1.0f), { 0, 0 }, 8, 1), 7);

    // With the sub-folder gone only variant 2 is left, and a newly made skin has to find it in the
    // folder itself.
    folder.getChildFile ("assets").deleteRecursively();
    AssetBackedSkin topLevel;
    ASSERT_TRUE (topLevel.loadFromFolder (folder));
    EXPECT_EQ (shownFrame (drawn (topLevel, 32, 32, { 0, 0, 32, 32 }, 1.0f), { 0, 0 }, 8, 2), 7);
}

TEST_F (SkinEngine, MoreFramesThanPixelsDrawsNothing)
{
    AssetBackedSkin skin;
    // The strip is 4 x 32 = 128 pixels high, so 1000 frames leave each less than one whole pixel.
    // The count is above one, so the glass knob does not step in either and the image stays empty.
    ASSERT_TRUE (skin.loadFromFolder (makeSkin ("Thin.zibroskin", filmstripJson (1000), filmstrip (4, true))));
    EXPECT_TRUE (themetest::isEmpty (drawn (skin, 40, 40, { 0, 0, 40, 40 }, 0.5f)));
    AssetBackedSkin huge;
    // "0}" occurs once in this text, at the frame count, so the replacement yields a count of
    // 1e300. That is far beyond an int and must end like any other count too large for the strip.
    ASSERT_TRUE (huge.loadFromFolder (makeSkin ("Huge.zibroskin", filmstripJson (0).replace ("0}", "1e300}"), filmstrip (4, true))));
    EXPECT_TRUE (themetest::isEmpty (drawn (huge, 40, 40, { 0, 0, 40, 40 }, 0.5f)));
}

TEST_F (SkinEngine, FoldersThatDoNotLoad)
{
    // Loading needs a folder whose skin.json parses to an object. The cases are no skin.json, an
    // array, text cut short, and no folder.
    AssetBackedSkin skin;
    EXPECT_FALSE (skin.loadFromFolder (makeSkin ("Empty.zibroskin", {})));
    EXPECT_FALSE (skin.loadFromFolder (makeSkin ("Array.zibroskin", "[1, 2]")));
    EXPECT_FALSE (skin.loadFromFolder (makeSkin ("Broken.zibroskin", "{\"name\":")));
    EXPECT_FALSE (skin.loadFromFolder (ZibroPaths::getThemesDirectory().getChildFile ("Absent.zibroskin")));
}

TEST_F (SkinEngine, ListingAndChoosingByName)
{
    auto& skins = SkinManager::get();
    makeSkin ("Numbers.zibroskin", filmstripJson (8), filmstrip (8, true));
    makeSkin ("Named.zibroskin", filmstripJson (8, {}, "Brass"), filmstrip (8, true));
    makeSkin ("Broken.zibroskin", "{\"name\":");
    makeSkin ("Plain.zibroskin", R"({"name": "Plain"})");
    makeSkin ("NoDescription.zibroskin", {});
    makeSkin ("NotASkin", filmstripJson (8), filmstrip (8, true));

    const auto listed = skins.availableSkins();
    // Default plus Numbers, Brass, Broken and Plain. NoDescription is left out for want of a
    // skin.json, and NotASkin because its folder lacks the ".zibroskin" ending.
    ASSERT_EQ (listed.size(), 5u);
    EXPECT_EQ (listed[0].name, "Default");
    EXPECT_TRUE (listed[0].path.isEmpty());
    const auto entry = [&listed] (const juce::String& name)
    {
        for (const auto& e : listed)
            if (e.name == name)
                return e;
        // A name that is not found gives an empty entry, whose hasAssets could look like a real
        // answer. The path check on Broken below shows that it is truly listed.
        return SkinManager::SkinEntry {};
    };
    EXPECT_TRUE (entry ("Numbers").hasAssets);
    EXPECT_TRUE (entry ("Brass").hasAssets);
    EXPECT_FALSE (entry ("Plain").hasAssets);
    EXPECT_FALSE (entry ("Broken").path.isEmpty()); // listed under its folder name
    EXPECT_FALSE (entry ("Broken").hasAssets);

    EXPECT_EQ (skins.activeName(), "Default");
    // The search ignores case, but activeName reports the spelling from the description.
    EXPECT_TRUE (skins.setActiveByName ("brass"));
    EXPECT_EQ (skins.activeName(), "Brass");
    EXPECT_FALSE (skins.setActiveByName ("Broken")); // listed, but no JSON object
    EXPECT_FALSE (skins.setActiveByName ("Nothing"));
    // A failed choice leaves the previous skin active, whether the name was unknown or its folder
    // could not be loaded.
    EXPECT_EQ (skins.activeName(), "Brass");
    EXPECT_TRUE (skins.setActiveByName ("Plain")); // no image: the glass knob
    EXPECT_TRUE (themetest::sameImage (drawn (skins.active(), 40, 40, { 0, 0, 40, 40 }, 0.3f),
                                       glassKnob (40, 40, { 0, 0, 40, 40 }, 0.3f)));

    EXPECT_TRUE (skins.setActiveByName ("DEFAULT"));
    EXPECT_EQ (skins.activeName(), "Default");
    EXPECT_EQ (skins.active().name(), "Default");
    // Moves away from Default first, so that the empty name on the next line has something to
    // undo.
    EXPECT_TRUE (skins.setActiveByName ("Numbers"));
    EXPECT_TRUE (skins.setActiveByName ({}));
    EXPECT_EQ (skins.activeName(), "Default");
}

TEST_F (SkinEngine, FirstListedOfEqualNamesWins)
{
    makeSkin ("TwinA.zibroskin", filmstripJson (8, {}, "Twin"), filmstrip (8, true, 1));
    makeSkin ("TwinB.zibroskin", filmstripJson (8, {}, "Twin"), filmstrip (8, true, 2));
    auto& skins = SkinManager::get();
    // The test does not assume which twin is listed first. It takes the first path from the
    // listing and expects the choice by name to agree with it.
    juce::String firstPath;
    for (const auto& e : skins.availableSkins())
        if (e.name == "Twin")
        {
            firstPath = e.path;
            break;
        }
    ASSERT_TRUE (firstPath.isNotEmpty());
    // Each twin's strip has its own blue value, so the frame drawn shows which folder was loaded,
    // which the shared name could not.
    const int variant = firstPath.endsWith ("TwinA.zibroskin") ? 1 : 2;
    ASSERT_TRUE (skins.setActiveByName ("TWIN"));
    EXPECT_EQ (shownFrame (drawn (skins.active(), 32, 32, { 0, 0, 32, 32 }, 0.0f), { 0, 0 }, 8, variant), 0);
}
} // namespace
