/*
 * Applies theme parameters and compares the palette's static colours with the recompute rules
 * written out again in the fixture's helpers. Each change goes through the ThemeManager singleton,
 * which rewrites the palette and then runs the theme callback. The palette is global and
 * overwritten in place, so a colour to be compared across two themes has to be copied before the
 * next change. The tests cover the default theme, named themes, extreme parameters, the colours no
 * theme moves, and the callback.
 */
#include "theme/ColorPalette.h"
#include "theme/ThemeManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using CP = ColorPalette;
using RYB = ColorPalette::RYB;

class PaletteRecompute : public ::testing::Test
{
public:
    // The palette outlives the test, so a theme left in place would colour whatever runs next in
    // the same process.
    void TearDown() override { ThemeManager::getInstance().resetToDefaultTheme(); }

    // Starts from a fresh ThemeParams, so nothing set by an earlier call carries over into this
    // one.
    static void apply (float hueBase, float hueAccent, float saturation, float saturationAccent, float brightness,
                       float contrast)
    {
        ThemeParams p;
        p.hueBase = hueBase;
        p.hueAccent = hueAccent;
        p.saturation = saturation;
        p.saturationAccent = saturationAccent;
        p.brightness = brightness;
        p.contrast = contrast;
        ThemeManager::getInstance().setCurrentParams (p);
    }

    // The recompute rules, written out: base surfaces and accents.
    static juce::Colour B (float hue, float s, float v, float saturation, float brightness, float contrast)
    {
        // Contrast stretches v around 0.5 first, brightness scales the result, and the clamp comes
        // last. With v 0.36, contrast 1 and brightness 0.8 the value is 0.288. The order matters:
        // contrast 0 with brightness 1.5 gives 0.75, where scaling first would give 0.5.
        return RYB::fromRYBHueDark (hue, juce::jlimit (0.0f, 1.0f, s * saturation),
                                    juce::jlimit (0.0f, 1.0f, ((v - 0.5f) * contrast + 0.5f) * brightness));
    }
    static juce::Colour A (float hue, float s, float l, float sA = 1.0f)
    {
        // Takes neither brightness nor contrast, as accents do not follow them. The multiplication
        // stays even for sA of 1, because its trip through HSB can round a channel.
        return RYB::fromRYBHue (hue, s, l).withMultipliedSaturation (sA);
    }
    static juce::Colour grey (int level) { return juce::Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level); }
};

// The colours that no theme moves.
std::vector<juce::Colour> fixedColours()
{
    // Holds copies, not references, so a list taken before a theme change keeps the old values to
    // compare with.
    std::vector<juce::Colour> v { CP::accentPink,      CP::accentCoral,    CP::accentSage,       CP::accentPeach,
                                  CP::accentViolet,    CP::accentDarkCyan, CP::accentLightBlue,  CP::accentGoldYellow,
                                  CP::shortcutRecording, CP::bitwigGreen,  CP::intervalSelected, CP::intervalOctave,
                                  CP::intervalm2,      CP::intervalM2,     CP::intervalm3,       CP::intervalM3,
                                  CP::intervalP4,      CP::intervalTritone, CP::intervalP5,      CP::intervalm6,
                                  CP::intervalM6,      CP::intervalm7,     CP::intervalM7,       CP::applyButton,
                                  CP::cancelButton,    CP::playheadGreen,  CP::loopOrange,       CP::chordHoverBlue,
                                  CP::helpPanelBlue,   CP::textDarkBg,     CP::glassBorderBlue,  CP::keyWhiteTop };
    for (const auto& c : CP::trackColors)
        v.push_back (c);
    for (const auto& c : CP::trackSetLight)
        v.push_back (c);
    return v;
}

TEST_F (PaletteRecompute, DefaultThemeDerivesFromTheWheel)
{
    ThemeManager::getInstance().resetToDefaultTheme();
    EXPECT_FLOAT_EQ (RYB::HUE_BASE, 252.0f);
    EXPECT_EQ (CP::bgBase, B (252.0f, 0.20f, 0.36f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ (CP::surfaceHighlight, B (252.0f, 0.30f, 0.78f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ (CP::sidebarItemBg, B (252.0f, 0.40f, 0.14f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ (CP::textNearWhite, grey (240));
    EXPECT_EQ (CP::textMuted, grey (153));
    EXPECT_EQ (CP::textRadioOff, grey (170));
    EXPECT_EQ (CP::textDarkBg, juce::Colour (0xff333333));
    // Accents come from the accent hue now, not from their start-up sources.
    EXPECT_EQ (CP::accentBlue, A (252.0f, 1.0f, 0.0f));
    // A literal, unlike the expectations built with the RYB helpers: those would still agree with
    // the palette if the wheel conversion itself changed, while this one would not.
    EXPECT_EQ (CP::accentBlue.toDisplayString (true), "FF0055FF");
    EXPECT_EQ (CP::sliderThumb, CP::accentBlue);
    EXPECT_EQ (CP::knobVolume, A (252.0f, 0.95f, 0.05f));
    EXPECT_EQ (CP::textInfoBlue, A (252.0f, 0.85f, 0.30f));
    EXPECT_EQ (CP::toggleBlueOn, RYB::fromRYBHueDark (252.0f, 0.55f, 0.35f));
    // Fixed accents at accent saturation 1 are their snapped colours.
    EXPECT_EQ (CP::accentRed, CP::snap (0xffff6b6b).withMultipliedSaturation (1.0f));
    EXPECT_EQ (CP::knobReverbMix, CP::snap (0xff4abfb0).withMultipliedSaturation (1.0f));
}

TEST_F (PaletteRecompute, EmberAndMidnight)
{
    apply (30.0f, 30.0f, 1.0f, 1.0f, 1.0f, 1.0f); // Ember
    EXPECT_FLOAT_EQ (RYB::HUE_BASE, 30.0f);
    EXPECT_FLOAT_EQ (RYB::HUE_ACCENT, 30.0f);
        EXPECT_EQ (CP::bgDeep, B (30.0f, 0.20f, 0.28f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ (CP::textBrightTint, RYB::fromRYBHue (30.0f, 0.15f, 0.92f));
    EXPECT_EQ (CP::textChord, RYB::fromRYBHue (30.0f, 0.15f, 0.65f));
    EXPECT_EQ (CP::accentBlue, A (30.0f, 1.0f, 0.0f));
    EXPECT_GT (CP::accentBlue.getRed(), CP::accentBlue.getBlue()); // the "blue" accent is orange-red now
    EXPECT_EQ (CP::pianoPreviewBlue, A (30.0f, 0.95f, 0.10f));
    EXPECT_EQ (CP::textMuted, grey (153));
    // Derived colours have to be rebuilt from the new base; one left over from the previous theme
    // would fail here.
    EXPECT_EQ (CP::glassPanelFill, CP::bgBase.withAlpha (0.94f));
    EXPECT_EQ (CP::circleMiddleRing, CP::accentBlue.withAlpha (0.53f));
    EXPECT_EQ (CP::labelDarkText, CP::bgBase);

    apply (252.0f, 252.0f, 0.6f, 1.0f, 0.8f, 1.0f); // Midnight
    // Here s is 0.20 x 0.6 = 0.12 and v is 0.36 x 0.8 = 0.288.
    EXPECT_EQ (CP::bgBase, B (252.0f, 0.20f, 0.36f, 0.6f, 0.8f, 1.0f));
    EXPECT_EQ (CP::surfaceActive, B (252.0f, 0.28f, 0.76f, 0.6f, 0.8f, 1.0f));
    // Makes sure the scaling is visible at all: the unscaled pair 0.28 and 0.76 must differ from
    // the scaled 0.168 and 0.608.
    EXPECT_NE (CP::surfaceActive, RYB::fromRYBHueDark (252.0f, 0.28f, 0.76f));
    EXPECT_EQ (CP::textNearWhite, grey (192));
    EXPECT_EQ (CP::textMuted, grey (122)); // 0.8 x 153 = 122.4, truncated
    // 0.8 x 102 = 81.6; rounding would give 82, so this level tells truncation from rounding,
    // which 122.4 does not.
    EXPECT_EQ (CP::textDim, grey (81));
    // Follows brightness but not saturation: 0.50 stays as it is although the theme's saturation
    // is 0.6.
    EXPECT_EQ (CP::toggleBlue, RYB::fromRYBHueDark (252.0f, 0.50f, 0.28f * 0.8f));
    EXPECT_EQ (CP::textBrightTint, RYB::fromRYBHue (252.0f, 0.15f, 0.92f)); // untouched by brightness
}

TEST_F (PaletteRecompute, ExtremeBrightnessAndContrast)
{
    apply (252.0f, 252.0f, 1.0f, 1.0f, 2.0f, 1.0f);
    // Doubled levels have to be capped before they are narrowed to 8 bits: 153 becomes 306, which
    // would otherwise wrap to 50.
    for (auto* c : { &CP::textNearWhite, &CP::textBrightest, &CP::textPrimary, &CP::textSecondary,
                     &CP::textTertiary, &CP::textMuted, &CP::textRadioOff })
        EXPECT_EQ (*c, grey (255));
    // Twice 102 and twice 85: these two levels stay below the cap and keep their difference.
    EXPECT_EQ (CP::textDim, grey (204));
    EXPECT_EQ (CP::textVeryDim, grey (170));
    // Every base surface with v of 0.5 or more reaches value 1.
    EXPECT_EQ (CP::surfaceBtnTop, RYB::fromRYBHueDark (252.0f, 0.24f, 1.0f));
    EXPECT_EQ (CP::borderSubtle, RYB::fromRYBHueDark (252.0f, 0.18f, 1.0f));
    // 0.46 x 2 = 0.92 falls just short of the clamp, so this surface does not reach full value.
    EXPECT_EQ (CP::bgRaised, B (252.0f, 0.20f, 0.46f, 1.0f, 2.0f, 1.0f));

    // Contrast 0 puts every base surface at value 0.5 x brightness.
    apply (252.0f, 252.0f, 1.0f, 1.0f, 1.5f, 0.0f);
    EXPECT_EQ (CP::bgDeep, RYB::fromRYBHueDark (252.0f, 0.20f, 0.75f));
    EXPECT_EQ (CP::surfaceHighlight, RYB::fromRYBHueDark (252.0f, 0.30f, 0.75f));
    EXPECT_EQ (CP::sidebarItemBg, RYB::fromRYBHueDark (252.0f, 0.40f, 0.75f));
    apply (252.0f, 252.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    // The two share hue and saturation and differ only in v, 0.28 against 0.36, so without
    // contrast they become the same colour.
    EXPECT_EQ (CP::bgDeep, CP::bgBase);
    EXPECT_EQ (CP::gridBarLine, RYB::fromRYBHueDark (252.0f, 0.12f, 0.5f));

    // Brightness 0: black text and surfaces.
    apply (252.0f, 252.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ (CP::textNearWhite, grey (0));
    EXPECT_EQ (CP::surfaceHighlight, juce::Colour (0xff000000));
}

TEST_F (PaletteRecompute, AccentSaturation)
{
    apply (252.0f, 252.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // A copy, needed because the next apply overwrites CP::bgBase.
    const auto tintedBase = CP::bgBase;

    apply (252.0f, 252.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    // Accents turn achromatic with their HSB brightness kept: the fully saturated wheel colour becomes white.
    EXPECT_EQ (CP::accentBlue, juce::Colour (0xffffffff));
    for (auto [now, source] : { std::pair { CP::accentRed, CP::snap (0xffff6b6b) },
                                std::pair { CP::accentGold, CP::snap (0xffffd700) },
                                std::pair { CP::knobRelease, CP::snap (0xffdb4a4a) },
                                std::pair { CP::knobVolume, RYB::fromRYBHue (252.0f, 0.95f, 0.05f) },
                                std::pair { CP::textInfoBlueBright, RYB::fromRYBHue (252.0f, 0.90f, 0.35f) } })
    {
        EXPECT_EQ (now.getRed(), now.getGreen());
        EXPECT_EQ (now.getGreen(), now.getBlue());
        // One 8-bit level of tolerance for the rounding on the way through HSB.
        EXPECT_NEAR (now.getBrightness(), source.getBrightness(), 1.0f / 255.0f);
    }
    EXPECT_EQ (CP::playheadOrange, CP::accentOrange);
    EXPECT_EQ (CP::knobSustain, CP::accentMagenta);
    // Surfaces keep their tint.
    EXPECT_EQ (CP::bgBase, tintedBase);
    // Equality with the earlier copy would also hold if both were grey; unequal channels show that
    // a tint is there.
    EXPECT_NE (CP::bgBase.getRed(), CP::bgBase.getBlue());

    // 3 behaves as 2 (held there when applied).
    apply (252.0f, 30.0f, 1.0f, 2.0f, 1.0f, 1.0f);
    const auto accentAt2 = CP::accentBlue, redAt2 = CP::accentRed, textAt2 = CP::textInfoBlue;
    apply (252.0f, 30.0f, 1.0f, 3.0f, 1.0f, 1.0f);
    EXPECT_EQ (CP::accentBlue, accentAt2);
    EXPECT_EQ (CP::accentRed, redAt2);
    EXPECT_EQ (CP::textInfoBlue, textAt2);
    // The comparisons above only show that 2 and 3 agree; this one ties the shared result to the
    // rule with a factor of 2.
    EXPECT_EQ (CP::textInfoBlue, A (30.0f, 0.85f, 0.30f, 2.0f));
}

TEST_F (PaletteRecompute, ThemeChangesLeaveTheFixedColoursAlone)
{
    const auto before = fixedColours();
    // The two themes push the parameters to opposite ends, saturation 2 then 0 and accent
    // saturation 0 then 2, so a listed colour that followed either one would show up.
    apply (30.0f, 285.0f, 2.0f, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ (fixedColours(), before);
    apply (180.0f, 180.0f, 0.0f, 2.0f, 0.3f, 2.0f);
    EXPECT_EQ (fixedColours(), before);
}

TEST_F (PaletteRecompute, EveryChangeRecomputesAndCallsBack)
{
    auto& themes = ThemeManager::getInstance();
    int calls = 0;
    juce::Colour seen;
    themes.onThemeChanged = [&]
    {
        ++calls;
        seen = CP::bgBase; // the palette is ready when the callback runs
    };
    // The counter belongs to the singleton and keeps running across tests, so only its increase
    // means anything.
    const int before = themes.paletteRebuildCount();
    apply (30.0f, 30.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // The callback captures locals of this test by reference while the manager lives on; left
    // installed, it could write to them after they are gone, for instance on a later theme change.
    themes.onThemeChanged = nullptr;
    EXPECT_EQ (themes.paletteRebuildCount(), before + 1);
    EXPECT_EQ (calls, 1);
    // If the callback ran before the recompute, seen would hold the previous theme's bgBase
    // instead.
    EXPECT_EQ (seen, B (30.0f, 0.20f, 0.36f, 1.0f, 1.0f, 1.0f));
}
} // namespace
