/*
 * Mixes the interface colours on a red-yellow-blue paint wheel and keeps them in static members. A
 * hue is split into paint parts, blended to RGB, stretched in contrast and then lightened or
 * darkened. The members get start-up values in the order written here, so a colour that reads
 * another must stand below it. recompute() later overwrites many of them from the theme's
 * parameters, first the hues, then the base colours, then those derived from them, and finally
 * releases the cached paint layers.
 */
#include "theme/ColorPalette.h"

#include "theme/ThemeManager.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// The wheel

float ColorPalette::RYB::HUE_BASE = 252.0f;
// Both hues start from plain literals, so they are set before the colour initialisers below run.
// recompute() replaces them with the theme's hues.
float ColorPalette::RYB::HUE_ACCENT = 252.0f;

// Splits the wheel into three sectors of 120 degrees with red at 0, yellow at 120 and blue at 240.
// Within a sector one part falls as the next rises, so the parts sum to 1 and the third is 0. Hue
// 252 gives r 0.1, y 0, b 0.9.
void ColorPalette::RYB::rybHueToComponents (float hue, float& r, float& y, float& b) noexcept
{
    // The second fmod brings negative hues into range: -30 becomes 330, and 750 becomes 30.
    const float h = std::fmod (std::fmod (hue, 360.0f) + 360.0f, 360.0f);
    if (h < 120.0f)
    {
        r = (120.0f - h) / 120.0f;
        y = h / 120.0f;
        b = 0.0f;
    }
    else if (h < 240.0f)
    {
        r = 0.0f;
        y = (240.0f - h) / 120.0f;
        b = (h - 120.0f) / 120.0f;
    }
    else
    {
        r = (h - 240.0f) / 120.0f;
        y = 0.0f;
        b = (360.0f - h) / 120.0f;
    }
}

// Interpolates between the eight corner colours, once per RGB channel. The corners are chosen so
// that yellow and blue make green, which a blend of RGB values would not give.
ColorPalette::RYB::RGB ColorPalette::RYB::rybToRgb (float r, float y, float b) noexcept
{
    // Corners of the paint cube, indexed (r, y, b): no paint is white, all three black-brown.
    struct Corner
    {
        float r, g, b;
    };
    static constexpr Corner white { 1.0f, 1.0f, 1.0f }, red { 1.0f, 0.0f, 0.0f }, yellow { 1.0f, 1.0f, 0.0f },
        blue { 0.163f, 0.373f, 0.6f }, orange { 1.0f, 0.5f, 0.0f }, purple { 0.5f, 0.0f, 0.5f },
        green { 0.0f, 0.66f, 0.2f }, black { 0.2f, 0.094f, 0.0f };

    // The digits of each name are the r, y and b coordinates of a corner, so c110 is red with
    // yellow, the orange corner. The three calls below must pass the corners in this order.
    const auto channel = [r, y, b] (float c000, float c100, float c010, float c110, float c001, float c101,
                                    float c011, float c111)
    {
        // Blends along r, then y, then b. For hue 60 (r 0.5, y 0.5, b 0) the result is (1, 0.625,
        // 0.25): a quarter of it is still the white corner, which stretch() can take out.
        const float c00 = lerp (c000, c100, r), c10 = lerp (c010, c110, r);
        const float c01 = lerp (c001, c101, r), c11 = lerp (c011, c111, r);
        return lerp (lerp (c00, c10, y), lerp (c01, c11, y), b);
    };
    return { channel (white.r, red.r, yellow.r, orange.r, blue.r, purple.r, green.r, black.r),
             channel (white.g, red.g, yellow.g, orange.g, blue.g, purple.g, green.g, black.g),
             channel (white.b, red.b, yellow.b, orange.b, blue.b, purple.b, green.b, black.b) };
}

// Moves each channel toward the place it has between the smallest and largest one. Amount 0 keeps
// the colour and 1 spreads it over the full 0..1, so (1, 0.625, 0.25) becomes (1, 0.5, 0).
ColorPalette::RYB::RGB ColorPalette::RYB::stretch (RGB c, float amount) noexcept
{
    const float mn = std::min ({ c.r, c.g, c.b });
    const float mx = std::max ({ c.r, c.g, c.b });
    // A grey has no spread, and the division below would be by zero.
    if (! (mn < mx))
        return c;
    const auto one = [mn, mx, amount] (float v) { return v + ((v - mn) / (mx - mn) - v) * amount; };
    return { one (c.r), one (c.g), one (c.b) };
}

namespace
{
using RGB = ColorPalette::RYB::RGB;

RGB wheelMix (float hue) noexcept
{
    float r, y, b;
    ColorPalette::RYB::rybHueToComponents (hue, r, y, b);
    return ColorPalette::RYB::rybToRgb (r, y, b);
}

// Goes the given part of the way to white: 0.5 with lightness 0.15 becomes 0.575, and lightness 1
// is white for any hue.
RGB lightened (RGB c, float lightness) noexcept
{
    const auto one = [lightness] (float v) { return juce::jlimit (0.0f, 1.0f, v + (1.0f - v) * lightness); };
    return { one (c.r), one (c.g), one (c.b) };
}

juce::Colour opaque (RGB c) noexcept
{
    return juce::Colour::fromFloatRGBA (c.r, c.g, c.b, 1.0f);
}
} // namespace

// Saturation here is the amount of stretch, so 0 gives the plain paint mix and not a grey.
// Lightening comes last, as stretching afterwards would undo it.
juce::Colour ColorPalette::RYB::fromRYBHue (float hue, float saturation, float lightness) noexcept
{
    return opaque (lightened (stretch (wheelMix (hue), saturation), lightness));
}

// Stretches fully, pulls the channels toward their mean by saturation, then scales by value.
// Saturation 0 does give a grey here. For bgDeep, hue 252 stretches to about (0, 0.33, 1) with
// mean 0.44; saturation 0.20 and value 0.28 then give roughly 25, 30, 40 out of 255.
juce::Colour ColorPalette::RYB::fromRYBHueDark (float hue, float saturation, float value) noexcept
{
    const auto c = stretch (wheelMix (hue), 1.0f);
    const float m = (c.r + c.g + c.b) / 3.0f;
    const auto one = [m, saturation, value] (float v)
    { return juce::jlimit (0.0f, 1.0f, (m + (v - m) * saturation) * value); };
    return opaque ({ one (c.r), one (c.g), one (c.b) });
}

// Tries 360 hues with 11 stretches and 11 lightness steps each, 43,560 candidates, by squared RGB
// distance. The alpha of the input is ignored. This is slow enough that snap() looks in its table
// first.
juce::Colour ColorPalette::RYB::findClosestRYBHue (juce::Colour colour, float lightness) noexcept
{
    const float tr = colour.getFloatRed(), tg = colour.getFloatGreen(), tb = colour.getFloatBlue();
    // Above any possible distance, which is at most 3 for channels in 0..1, so the first candidate
    // is taken.
    float bestDistance = 999.0f;
    int bestHue = 0;
    for (int hue = 0; hue < 360; ++hue)
    {
        const auto mix = wheelMix ((float) hue);
        for (int k = 0; k <= 10; ++k)
        {
            const auto stretched = stretch (mix, (float) k / 10.0f);
            for (int l = 0; l <= 10; ++l)
            {
                const auto c = lightened (stretched, (float) l / 10.0f);
                const float distance = (c.r - tr) * (c.r - tr) + (c.g - tg) * (c.g - tg) + (c.b - tb) * (c.b - tb);
                if (distance < bestDistance) // strictly: ties keep the lowest hue, then k, then l
                {
                    bestDistance = distance;
                    bestHue = hue;
                }
            }
        }
    }
    // Just the hue of the best match is kept. Its stretch and lightness served the comparison, and
    // the result is fully stretched at the caller's lightness.
    return fromRYBHue ((float) bestHue, 1.0f, lightness);
}

namespace
{
// Maps a fixed accent to its wheel hue, which spares the start-up code below a full search per
// colour. Being constexpr, it is ready before those initialisers run. Different sources may share
// a hue and then come out identical: 0xff4adb6e and 0xff00cc44 both have 193.
constexpr ColorPalette::SnappedColour snapTable[] = {
    { 0xff6a8eff, 256 }, { 0xffff6b6b, 3 },   { 0xffff9500, 68 },  { 0xffffbe0b, 82 },  { 0xff4adb6e, 193 },
    { 0xff4ecdc4, 212 }, { 0xff2ec4b6, 209 }, { 0xffc084fc, 278 }, { 0xffef476f, 322 }, { 0xffdb4a9e, 298 },
    { 0xffffd700, 94 },  { 0xffe07a5f, 27 },  { 0xff81b29a, 202 }, { 0xfff4a261, 52 },  { 0xff9b5de5, 276 },
    { 0xff118ab2, 229 }, { 0xffa0c4ff, 246 }, { 0xffffd166, 79 },  { 0xff4a9edb, 230 }, { 0xffdb9f4a, 57 },
    { 0xffdb4a4a, 336 }, { 0xffdba74a, 61 },  { 0xff7a5abf, 274 }, { 0xff4abfb0, 210 }, { 0xff6a6aae, 265 },
    { 0xff5a6aaa, 252 }, { 0xffffcc00, 89 },  { 0xff4caf50, 188 }, { 0xff88aaff, 253 }, { 0xff88bbff, 241 },
    { 0xff5a7eef, 257 }, { 0xff00cc44, 193 }, { 0xff00ccff, 219 }, { 0xff00ff00, 188 }, { 0xffff8800, 63 },
    { 0xff4a9eff, 242 }, { 0xffff4444, 8 },   { 0xffffaa44, 64 },  { 0xffaa44ff, 278 }, { 0xff4adbaa, 204 },
    { 0xff8b4513, 331 }, { 0xff4488ff, 252 },
};
} // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const ColorPalette::SnappedColour> ColorPalette::snappedColours() noexcept
{
    return snapTable;
}

// Keeps nothing of the source but its hue: the result is opaque, fully stretched and not
// lightened. The source must match a row exactly, alpha byte included.
juce::Colour ColorPalette::snap (juce::uint32 source) noexcept
{
    for (const auto& row : snapTable)
        if (row.source == source)
            return RYB::fromRYBHue ((float) row.hue, 1.0f, 0.0f);
    // Stops a debug build; a release build goes on to the search and still returns a colour.
    jassertfalse; // a new fixed accent: add its row (the palette test checks the hue)
    return RYB::findClosestRYBHue (juce::Colour (source), 0.0f);
}

// ---------------------------------------------------------------------------
// Start-up values, in dependency order: every alias and alpha variant follows
// the colour it reads.

namespace
{
// Reads HUE_BASE at the moment of the call, which is the literal above during start-up. B in
// recompute() is its counterpart with the theme's factors.
juce::Colour dark (float s, float v)
{
    return ColorPalette::RYB::fromRYBHueDark (ColorPalette::RYB::HUE_BASE, s, v);
}
juce::Colour clear (float hue, float s, float l)
{
    return ColorPalette::RYB::fromRYBHue (hue, s, l);
}
// Takes its own hue instead of HUE_BASE, for colours whose hue carries a meaning and must not turn
// with the theme.
juce::Colour fixedDark (float hue, float s, float v)
{
    return ColorPalette::RYB::fromRYBHueDark (hue, s, v);
}
// Slightly lightened and at 80 percent opacity: hue 60 is (1, 0.5, 0) before lightening and (1,
// 0.575, 0.15) after.
juce::Colour interval (float hue)
{
    return ColorPalette::RYB::fromRYBHue (hue, 1.0f, 0.15f).withAlpha (0.80f);
}
// The first byte is alpha, so a value without the leading ff would be transparent.
juce::Colour rgb (juce::uint32 argb)
{
    return juce::Colour (argb);
}
} // namespace

using CP = ColorPalette;

// These initialisers run while the program loads, so a static initialiser in another source file
// can't count on them. The s and v pairs are repeated in recompute(); change both places together,
// or the colour jumps at the first recompute.
juce::Colour CP::bgDeep = dark (0.20f, 0.28f), CP::bgDeepTop = dark (0.22f, 0.32f), CP::bgDeepBottom = dark (0.16f, 0.24f),
             CP::bgBase = dark (0.20f, 0.36f), CP::bgBaseTop = dark (0.22f, 0.40f), CP::bgBaseBottom = dark (0.18f, 0.32f),
             CP::bgRaised = dark (0.20f, 0.46f), CP::bgRaisedTop = dark (0.22f, 0.50f),
             CP::bgRaisedBottom = dark (0.18f, 0.42f), CP::bgBlackKeyLane = dark (0.25f, 0.30f),
             CP::bgWhiteKeyLane = dark (0.22f, 0.38f), CP::bgRootNoteLane = dark (0.30f, 0.42f);
juce::Colour CP::surfaceBtnTop = dark (0.24f, 0.62f), CP::surfaceBtnBottom = dark (0.20f, 0.52f),
             CP::surfaceInstrTop = dark (0.24f, 0.54f), CP::surfaceInstrBottom = dark (0.20f, 0.44f),
             CP::surfaceDeviceTop = dark (0.22f, 0.40f), CP::surfaceDeviceBottom = dark (0.18f, 0.32f),
             CP::surfaceChipTop = dark (0.20f, 0.54f), CP::surfaceChipBottom = dark (0.16f, 0.46f),
             CP::surfaceTabBtn = dark (0.22f, 0.46f), CP::surfaceSidebarItem = dark (0.25f, 0.44f),
             CP::surfaceInput = dark (0.22f, 0.28f), CP::surfaceInstrHdr = dark (0.22f, 0.50f),
             CP::surfaceButton = dark (0.22f, 0.58f), CP::surfaceControl = dark (0.25f, 0.60f),
             CP::surfaceChannel = dark (0.25f, 0.62f), CP::surfaceHover = dark (0.25f, 0.70f),
             CP::surfaceActive = dark (0.28f, 0.76f), CP::surfaceSlider = dark (0.30f, 0.72f),
             CP::surfaceHighlight = dark (0.30f, 0.78f);
juce::Colour CP::gridSubdivision = dark (0.18f, 0.46f), CP::gridBeatLine = dark (0.15f, 0.56f),
             CP::borderSubtle = dark (0.18f, 0.50f), CP::borderGrid = dark (0.15f, 0.66f),
             CP::borderMedium = dark (0.18f, 0.58f), CP::gridBarLine = dark (0.12f, 0.76f),
             CP::separator = dark (0.12f, 0.52f), CP::separatorDim = dark (0.12f, 0.42f),
             CP::scrollbarThumb = dark (0.18f, 0.56f);

// The greys appear again in recompute() as decimal levels, 0xf0 as G (240) and 0x99 as G (153).
// textDarkBg is not among them and keeps this value.
juce::Colour CP::textNearWhite = rgb (0xfff0f0f0), CP::textBrightest = rgb (0xffeeeeee),
             CP::textBrightTint = clear (CP::RYB::HUE_BASE, 0.15f, 0.92f), CP::textPrimary = rgb (0xffdddddd),
             CP::textSecondary = rgb (0xffcccccc), CP::textTertiary = rgb (0xffbbbbbb),
             CP::textQuaternary = rgb (0xffbbbbbb), CP::textMuted = rgb (0xff999999), CP::textDim = rgb (0xff666666),
             CP::textVeryDim = rgb (0xff555555), CP::textSubtle = dark (0.20f, 0.55f),
             CP::textDarkBg = rgb (0xff333333), CP::textRadioOff = rgb (0xffaaaaaa),
             CP::textChord = clear (CP::RYB::HUE_BASE, 0.15f, 0.65f);

// recompute() reassigns ten of these. Pink, coral, sage, peach, violet, dark cyan, light blue and
// gold yellow keep their start-up values under any theme.
juce::Colour CP::accentBlue = CP::snap (0xff6a8eff), CP::accentRed = CP::snap (0xffff6b6b),
             CP::accentOrange = CP::snap (0xffff9500), CP::accentYellow = CP::snap (0xffffbe0b),
             CP::accentGreen = CP::snap (0xff4adb6e), CP::accentTeal = CP::snap (0xff4ecdc4),
             CP::accentCyan = CP::snap (0xff2ec4b6), CP::accentPurple = CP::snap (0xffc084fc),
             CP::accentPink = CP::snap (0xffef476f), CP::accentMagenta = CP::snap (0xffdb4a9e),
             CP::accentGold = CP::snap (0xffffd700), CP::accentCoral = CP::snap (0xffe07a5f),
             CP::accentSage = CP::snap (0xff81b29a), CP::accentPeach = CP::snap (0xfff4a261),
             CP::accentViolet = CP::snap (0xff9b5de5), CP::accentDarkCyan = CP::snap (0xff118ab2),
             CP::accentLightBlue = CP::snap (0xffa0c4ff), CP::accentGoldYellow = CP::snap (0xffffd166);
// knobAttack and knobSustain copy accents by value, so this statement must follow the accents, and
// recompute() has to copy them again.
juce::Colour CP::knobVolume = CP::snap (0xff4a9edb), CP::knobAttack = CP::accentGreen,
             CP::knobDecay = CP::snap (0xffdb9f4a), CP::knobSustain = CP::accentMagenta,
             CP::knobRelease = CP::snap (0xffdb4a4a), CP::knobPan = CP::snap (0xffdba74a),
             CP::knobReverbSize = CP::snap (0xff7a5abf), CP::knobReverbMix = CP::snap (0xff4abfb0);
// The toggles and selectedButton use the base hue here but the accent hue in recompute(). The two
// hues start out equal at 252.
juce::Colour CP::sliderThumb = CP::snap (0xff6a6aae), CP::focusOutline = CP::snap (0xff5a6aaa),
             CP::toggleBlue = dark (0.50f, 0.28f), CP::toggleBlueOn = dark (0.55f, 0.35f),
             CP::selectedButton = dark (0.45f, 0.32f), CP::shortcutRecording = CP::snap (0xffffcc00),
             CP::bitwigGreen = CP::snap (0xff4caf50), CP::textInfoBlue = CP::snap (0xff88aaff),
             CP::textInfoBlueBright = CP::snap (0xff88bbff), CP::pianoPreviewBlue = CP::snap (0xff5a7eef);

// Literal colours, neither snapped to the wheel nor touched by recompute(), so tracks look the
// same under any theme.
juce::Colour CP::trackColors[16] = { rgb (0xffff8800), rgb (0xffff3322), rgb (0xff00cc88), rgb (0xffffcc00),
                                     rgb (0xffcc44aa), rgb (0xff00ddbb), rgb (0xffff6600), rgb (0xff4488ff),
                                     rgb (0xffff2266), rgb (0xff22dd55), rgb (0xffffaa00), rgb (0xff0099bb),
                                     rgb (0xffff5533), rgb (0xff44bb66), rgb (0xffffaa44), rgb (0xff9944ff) };
juce::Colour CP::trackSetPrimary[4] = { rgb (0xffcc8844), rgb (0xffcc5544), rgb (0xff55aa88), rgb (0xffccaa44) };
// Entry i is the lighter partner of trackSetPrimary[i], so keep both arrays in the same order.
juce::Colour CP::trackSetLight[4] = { rgb (0xffddaa66), rgb (0xffdd7766), rgb (0xff77ccaa), rgb (0xffddcc66) };
// Each interval has a hue of its own, fixed across themes. The selected one stands apart by being
// fully opaque.
juce::Colour CP::intervalSelected = rgb (0xffffff00), CP::intervalOctave = interval (240.0f),
             CP::intervalm2 = interval (0.0f), CP::intervalM2 = interval (30.0f), CP::intervalm3 = interval (276.0f),
             CP::intervalM3 = interval (120.0f), CP::intervalP4 = interval (168.0f),
             CP::intervalTritone = interval (300.0f), CP::intervalP5 = interval (60.0f),
             CP::intervalm6 = interval (312.0f), CP::intervalM6 = interval (96.0f), CP::intervalm7 = interval (204.0f),
             CP::intervalM7 = interval (348.0f);
juce::Colour CP::applyButton = fixedDark (180.0f, 0.45f, 0.25f), CP::cancelButton = fixedDark (0.0f, 0.40f, 0.20f);
// playheadGreen shares hue 193 with accentGreen and starts out identical, but it stays as it is
// when recompute() changes the accent's saturation.
juce::Colour CP::playheadGreen = CP::snap (0xff00cc44), CP::playheadCyan = CP::snap (0xff00ccff),
             CP::playheadDAW = CP::snap (0xff00ff00), CP::loopOrange = CP::snap (0xffff8800);
// The alpha goes on after snap(), which returns an opaque colour.
juce::Colour CP::circleActive = CP::snap (0xff4a9eff).withAlpha (0.90f), CP::progressionStart = CP::snap (0xffff4444),
             CP::progressionEnd = CP::snap (0xffffaa44), CP::progressionMid = CP::snap (0xffaa44ff);
// Hue 180 lies halfway between yellow and blue, so the wheel makes it green. greenTintText keeps
// that hue at value 0.82 to stand out on the dark greenTintBg at 0.15.
juce::Colour CP::fileTintMIDI = fixedDark (180.0f, 0.40f, 0.15f), CP::fileTintScala = fixedDark (285.0f, 0.40f, 0.15f),
             CP::fileTintAudio = fixedDark (60.0f, 0.40f, 0.15f), CP::soloBg = fixedDark (180.0f, 0.40f, 0.18f),
             CP::muteBg = fixedDark (60.0f, 0.38f, 0.20f), CP::greenTintBg = fixedDark (180.0f, 0.35f, 0.15f),
             CP::greenTintHover = fixedDark (180.0f, 0.35f, 0.25f),
             CP::greenTintText = fixedDark (180.0f, 0.20f, 0.82f);
juce::Colour CP::noteRatioLabel = CP::snap (0xff4adbaa).withAlpha (0.80f), CP::noteSaddleBrown = CP::snap (0xff8b4513);
// Neutral tones and overlays outside the theme. The black shadows differ by alpha alone: 0x18,
// 0x30 and 0x40 are about 9, 19 and 25 percent.
juce::Colour CP::keyBlackTop = rgb (0xff3a3a3a), CP::keyBlackBottom = rgb (0xff222222),
             CP::keyWhiteTop = rgb (0xfff8f8f8), CP::keyWhiteBottom = rgb (0xffe8e8e8),
             CP::shadowLight = rgb (0x18000000), CP::shadowMedium = rgb (0x30000000),
             CP::shadowStrong = rgb (0x40000000), CP::modalOverlay = rgb (0xaa000000),
             CP::transparent = rgb (0x00000000), CP::keyLabelWhite = rgb (0xffdddddd),
             CP::keyLabelBlack = rgb (0xff333333), CP::selectionFill = rgb (0x44ffffff),
             CP::hoverOverlay = rgb (0x44ffffff), CP::buttonHighlight = rgb (0x30ffffff),
             CP::subtleWhite = rgb (0x4dffffff), CP::previewYellow = rgb (0xffffff00);
// Must stand above helpPanelBlue, which copies it.
juce::Colour CP::chordHoverBlue = CP::snap (0xff4488ff);
// The tinted ones use the literal 0xff6a8eff and not accentBlue, so they keep their blue when the
// accent hue changes.
juce::Colour CP::glassTopShine = juce::Colours::white.withAlpha (0.11f),
             CP::glassLeftShine = juce::Colours::white.withAlpha (0.07f),
             CP::glassInnerGlow = juce::Colours::white.withAlpha (0.04f),
             CP::glassBorder = juce::Colours::white.withAlpha (0.09f),
             CP::glassBorderBlue = rgb (0xff6a8eff).withAlpha (0.22f),
             CP::glassHeaderBlue = rgb (0xff6a8eff).withAlpha (0.10f),
             CP::glassHeaderTint = rgb (0xff8080c0).withAlpha (0.08f),
             CP::glassActiveGlow = rgb (0xff6a8eff).withAlpha (0.12f),
             CP::knobWellDark = juce::Colours::black.withAlpha (0.55f),
             CP::knobWellRim = juce::Colours::white.withAlpha (0.08f),
             CP::knobWellTrack = juce::Colours::white.withAlpha (0.07f);

juce::Colour CP::linkBadgeBg = dark (0.45f, 0.15f), CP::fileTintJI = dark (0.50f, 0.18f),
             CP::sidebarDivider = dark (0.20f, 0.52f), CP::sidebarItemBg = dark (0.40f, 0.14f),
             CP::sidebarInstrText = dark (0.30f, 0.22f);

// Needs the backgrounds and accents above to be set already; moved higher up, these would take
// their alpha from a colour not yet initialised.
juce::Colour CP::timeSelectFill = CP::accentBlue.withAlpha (0.13f),
             CP::timeSelectBorder = CP::accentBlue.withAlpha (0.53f), CP::circleBg = CP::bgBase.withAlpha (0.80f),
             CP::circleGoldRing = CP::accentGold.withAlpha (0.90f),
             CP::circleMiddleRing = CP::accentBlue.withAlpha (0.53f),
             CP::previewLabelBg = CP::bgDeep.withAlpha (0.87f), CP::glassPanelFill = CP::bgBase.withAlpha (0.94f),
             CP::glassPanelTop = CP::bgBaseTop.withAlpha (0.96f),
             CP::glassPanelBottom = CP::bgBaseBottom.withAlpha (0.98f);
// Copies, not references: a change to accentOrange reaches these three only through the
// assignments in recompute().
juce::Colour CP::playheadOrange = CP::accentOrange, CP::linkOrange = CP::accentOrange,
             CP::externalButton = CP::accentOrange, CP::soloText = CP::accentGreen, CP::muteText = CP::knobDecay,
             CP::instanceTrackZoda = CP::knobVolume, CP::helpPanelBlue = CP::chordHoverBlue,
             CP::labelDarkText = CP::bgBase;

// ---------------------------------------------------------------------------
// Recompute

void ColorPalette::recompute()
{
    const auto& p = ThemeManager::getInstance().getCurrentParams();
    // The hues go first, because B and the tinted texts read HUE_BASE. Stored later, they would
    // leave the backgrounds in the previous theme's hue.
    RYB::HUE_ACCENT = p.hueAccent;
    RYB::HUE_BASE = p.hueBase;

    // Contrast spreads values around 0.5 before brightness scales them. With contrast 1.5 and
    // brightness 1, a value of 0.28 drops to 0.17 and 0.76 rises to 0.89. With the three factors
    // at 1 the result equals dark().
    const auto B = [&p] (float s, float v)
    {
        return RYB::fromRYBHueDark (RYB::HUE_BASE, juce::jlimit (0.0f, 1.0f, s * p.saturation),
                                    juce::jlimit (0.0f, 1.0f, ((v - 0.5f) * p.contrast + 0.5f) * p.brightness));
    };
    const auto G = [&p] (int n)
    {
        const float level = p.brightness * (float) n;
        // The level is limited before the cast to a byte: 240 at brightness 1.1 is 264 and would
        // otherwise wrap to 8. A level of 168.3 is cut to 168.
        const auto byte = (juce::uint8) (level <= 0.0f ? 0 : (level >= 255.0f ? 255 : (int) level)); // truncated
        return juce::Colour (byte, byte, byte);
    };
    // Up to 2, so a theme can strengthen the accents as well as fade them.
    const float sA = juce::jlimit (0.0f, 2.0f, p.saturationAccent);
    // Here s is the stretch of the paint mix, and the theme's saturation is applied to the
    // finished colour. T below puts it into the mix instead.
    const auto A = [&p, sA] (float s, float l)
    { return RYB::fromRYBHue (p.hueAccent, s, l).withMultipliedSaturation (sA); };
    // The accent hue in its dark form. Brightness applies but contrast does not, unlike in B.
    const auto T = [&p] (float s, float v)
    {
        return RYB::fromRYBHueDark (p.hueAccent, juce::jlimit (0.0f, 1.0f, p.saturationAccent * s),
                                    juce::jlimit (0.0f, 1.0f, p.brightness * v));
    };

    // Snapped once, on the first call, and kept.
    struct FixedAccents
    {
        // The values below are matched by position, with pan before release. Two swapped entries
        // would still compile.
        juce::Colour red, orange, yellow, green, teal, cyan, purple, magenta, gold, decay, pan, release, reverbSize,
            reverbMix;
    };
    static const FixedAccents k { snap (0xffff6b6b), snap (0xffff9500), snap (0xffffbe0b), snap (0xff4adb6e),
                                  snap (0xff4ecdc4), snap (0xff2ec4b6), snap (0xffc084fc), snap (0xffdb4a9e),
                                  snap (0xffffd700), snap (0xffdb9f4a), snap (0xffdba74a), snap (0xffdb4a4a),
                                  snap (0xff7a5abf), snap (0xff4abfb0) };
    // Starts from the kept colour and not from the current member, so repeated calls don't add up:
    // a factor of 0.5 applied twice to its own result would leave a quarter.
    const auto fixed = [sA] (juce::Colour c) { return c.withMultipliedSaturation (sA); };

    // Same pairs as the start-up values, now through the theme's saturation, contrast and
    // brightness.
    bgDeep = B (0.20f, 0.28f);
    bgDeepTop = B (0.22f, 0.32f);
    bgDeepBottom = B (0.16f, 0.24f);
    bgBase = B (0.20f, 0.36f);
    bgBaseTop = B (0.22f, 0.40f);
    bgBaseBottom = B (0.18f, 0.32f);
    bgRaised = B (0.20f, 0.46f);
    bgRaisedTop = B (0.22f, 0.50f);
    bgRaisedBottom = B (0.18f, 0.42f);
    bgBlackKeyLane = B (0.25f, 0.30f);
    bgWhiteKeyLane = B (0.22f, 0.38f);
    bgRootNoteLane = B (0.30f, 0.42f);
    surfaceBtnTop = B (0.24f, 0.62f);
    surfaceBtnBottom = B (0.20f, 0.52f);
    surfaceInstrTop = B (0.24f, 0.54f);
    surfaceInstrBottom = B (0.20f, 0.44f);
    surfaceDeviceTop = B (0.22f, 0.40f);
    surfaceDeviceBottom = B (0.18f, 0.32f);
    surfaceChipTop = B (0.20f, 0.54f);
    surfaceChipBottom = B (0.16f, 0.46f);
    surfaceTabBtn = B (0.22f, 0.46f);
    surfaceSidebarItem = B (0.25f, 0.44f);
    surfaceInput = B (0.22f, 0.28f);
    surfaceInstrHdr = B (0.22f, 0.50f);
    surfaceButton = B (0.22f, 0.58f);
    surfaceControl = B (0.25f, 0.60f);
    surfaceChannel = B (0.25f, 0.62f);
    surfaceHover = B (0.25f, 0.70f);
    surfaceActive = B (0.28f, 0.76f);
    surfaceSlider = B (0.30f, 0.72f);
    surfaceHighlight = B (0.30f, 0.78f);
    gridSubdivision = B (0.18f, 0.46f);
    gridBeatLine = B (0.15f, 0.56f);
    borderSubtle = B (0.18f, 0.50f);
    borderGrid = B (0.15f, 0.66f);
    borderMedium = B (0.18f, 0.58f);
    gridBarLine = B (0.12f, 0.76f);
    separator = B (0.12f, 0.52f);
    separatorDim = B (0.12f, 0.42f);
    scrollbarThumb = B (0.18f, 0.56f);
    linkBadgeBg = B (0.45f, 0.15f);
    fileTintJI = B (0.50f, 0.18f);
    sidebarDivider = B (0.20f, 0.52f);
    sidebarItemBg = B (0.40f, 0.14f);
    sidebarInstrText = B (0.30f, 0.22f);

    textNearWhite = G (240);
    textBrightest = G (238);
    // Follows the theme's base hue, but not its saturation or brightness; lightness 0.92 keeps it
    // close to white.
    textBrightTint = RYB::fromRYBHue (RYB::HUE_BASE, 0.15f, 0.92f);
    textPrimary = G (221);
    textSecondary = G (204);
    textTertiary = G (187);
    textQuaternary = G (187);
    textMuted = G (153);
    textDim = G (102);
    textVeryDim = G (85);
    textSubtle = B (0.20f, 0.55f);
    textRadioOff = G (170);
    textChord = RYB::fromRYBHue (RYB::HUE_BASE, 0.15f, 0.65f);

    // At start-up this is the snapped hue 256; from here on it is the theme's accent hue, whatever
    // colour that may be. The time selection and middle ring below follow it.
    accentBlue = A (1.0f, 0.0f);
    // These keep their hue in any theme and take just the accent saturation.
    accentRed = fixed (k.red);
    accentOrange = fixed (k.orange);
    accentYellow = fixed (k.yellow);
    accentGreen = fixed (k.green);
    accentTeal = fixed (k.teal);
    accentCyan = fixed (k.cyan);
    accentPurple = fixed (k.purple);
    accentMagenta = fixed (k.magenta);
    accentGold = fixed (k.gold);
    knobVolume = A (0.95f, 0.05f);
    knobDecay = fixed (k.decay);
    knobRelease = fixed (k.release);
    knobPan = fixed (k.pan);
    knobReverbSize = fixed (k.reverbSize);
    knobReverbMix = fixed (k.reverbMix);
    sliderThumb = A (1.0f, 0.0f);
    focusOutline = A (0.95f, 0.05f);
    toggleBlue = T (0.50f, 0.28f);
    toggleBlueOn = T (0.55f, 0.35f);
    selectedButton = T (0.45f, 0.32f);
    // Less stretch and more lightening make these paler than accentBlue in the same hue.
    textInfoBlue = A (0.85f, 0.30f);
    textInfoBlueBright = A (0.90f, 0.35f);
    pianoPreviewBlue = A (0.95f, 0.10f);

    // Derived colours read the values just assigned.
    knobAttack = accentGreen;
    knobSustain = accentMagenta;
    // The alphas repeat those of the start-up values, so change them in both places.
    timeSelectFill = accentBlue.withAlpha (0.13f);
    timeSelectBorder = accentBlue.withAlpha (0.53f);
    circleBg = bgBase.withAlpha (0.80f);
    circleGoldRing = accentGold.withAlpha (0.90f);
    circleMiddleRing = accentBlue.withAlpha (0.53f);
    previewLabelBg = bgDeep.withAlpha (0.87f);
    glassPanelFill = bgBase.withAlpha (0.94f);
    glassPanelTop = bgBaseTop.withAlpha (0.96f);
    glassPanelBottom = bgBaseBottom.withAlpha (0.98f);
    playheadOrange = linkOrange = externalButton = accentOrange;
    soloText = accentGreen;
    // Must come after knobDecay is assigned above, or the text would lag one theme behind.
    muteText = knobDecay;
    instanceTrackZoda = knobVolume;
    // chordHoverBlue is not reassigned in this function, so this keeps its start-up blue.
    helpPanelBlue = chordHoverBlue;
    labelDarkText = bgBase;

    // Layers of the old colours could never be shown again: free them now.
    releasePaintLayers();
}
