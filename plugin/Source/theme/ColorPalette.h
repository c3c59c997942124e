#pragma once

// The interface's one colour vocabulary: named colours that paint code reads
// directly, with no per-component scheme and no caching. Most are derived from
// the current theme (surfaces and borders from its base hue, highlights from
// its accent hue, both on a red-yellow-blue painter's wheel); the rest are
// fixed. Fixed named accents are snapped onto the same wheel so every hue of
// the interface lives on it. Also the glass painters (GlassPainters.cpp).
//
// Threads: message thread only. recompute writes plain statics that paint code
// reads without a lock; nothing on the audio thread reads the palette.
// Lifecycle: every colour has its start-up value from static initialisation
// (base hue 252), computed without any wheel search; the theme manager calls
// recompute on every theme change, the first time while the processor is
// constructed.

#include <juce_graphics/juce_graphics.h>

#include <span>

class ColorPalette
{
public:
    ColorPalette() = delete;

    // The red-yellow-blue wheel: hues in degrees, 0 red, 120 yellow, 240 blue;
    // any float is accepted and wrapped.
    class RYB
    {
    public:
        struct RGB
        {
            float r = 0.0f, g = 0.0f, b = 0.0f; // nominally 0..1
        };

        static float HUE_BASE;   // the theme's base hue, 252 at start
        static float HUE_ACCENT; // the theme's accent hue, 252 at start

        // Wheel hue to the three paint amounts: at most two are non-zero, summing to 1.
        static void rybHueToComponents (float hue, float& r, float& y, float& b) noexcept;
        // Trilinear mix over the paint cube.
        static RGB rybToRgb (float r, float y, float b) noexcept;
        static float lerp (float a, float b, float t) noexcept { return a + (b - a) * t; }
        // Stretches the channels towards full range: 0 keeps the mix, 1 maps the
        // smallest channel to 0 and the largest to 1, above 1 overshoots.
        static RGB stretch (RGB rgb, float amount) noexcept;

        // A clear wheel colour, lightened towards white (lightness 1 is white).
        static juce::Colour fromRYBHue (float hue, float saturation, float lightness) noexcept;
        // A dark, greyed wheel colour for backgrounds: saturation 0 is a grey of
        // the mix's mean level times value.
        static juce::Colour fromRYBHueDark (float hue, float saturation, float value) noexcept;
        // The fully saturated wheel colour whose hue best matches colour,
        // lightened by lightness. A brute-force search (360 x 11 x 11 candidates):
        // never call it while painting.
        static juce::Colour findClosestRYBHue (juce::Colour colour, float lightness) noexcept;
    };

    // A fixed colour snapped onto the wheel: its source and the hue that
    // findClosestRYBHue (lightness 0) finds for it, worked out ahead of time so
    // that neither start-up nor the first recompute searches. The palette test
    // repeats the search for every row.
    struct SnappedColour
    {
        juce::uint32 source; // opaque ARGB
        int hue;
    };
    static std::span<const SnappedColour> snappedColours() noexcept;
    // fromRYBHue (hue, 1, 0) of source's row; searches only for a source not in the table.
    static juce::Colour snap (juce::uint32 source) noexcept;

    // Re-derives every theme-dependent colour from ThemeManager's current
    // parameters and frees the painters' layers of the old colours. No search
    // and no allocation; repaints nothing (the theme manager's change
    // callback does).
    static void recompute();

    // The glass painters. They draw only with palette colours; the knob keeps
    // its body pre-rendered between paints (GlassPainters.cpp).
    // cornerRadius 0 gives a square panel, callers use 0, 6 or 8.
    static void paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius);
    static void paintGlassPanelHeader (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour tint);
    // The dimmed backdrop of a full-window overlay: modalOverlay, darkest half-way out from the centre.
    static void paintModalBackdrop (juce::Graphics& g, juce::Rectangle<float> bounds);
    // A window title bar's ground: the fixed dark gradient with a light top
    // line and a dark bottom line, whatever the theme.
    static void paintTitleBarGround (juce::Graphics& g, int width, int height);
    // value is the knob position 0..1; the arc sweeps 270 degrees clockwise from
    // the lower left. The circle is sized from the width alone.
    static void paintGlassKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent, float value);
    // Frees the knob bodies the painter keeps pre-rendered (bounded, keyed by
    // size, scale and the colours they show, so an old one is never shown);
    // recompute calls it on every theme change.
    static void releasePaintLayers();

    // Base-hue surfaces and borders.
    static juce::Colour bgDeep, bgDeepTop, bgDeepBottom, bgBase, bgBaseTop, bgBaseBottom, bgRaised, bgRaisedTop,
        bgRaisedBottom, bgBlackKeyLane, bgWhiteKeyLane, bgRootNoteLane;
    static juce::Colour surfaceBtnTop, surfaceBtnBottom, surfaceInstrTop, surfaceInstrBottom, surfaceDeviceTop,
        surfaceDeviceBottom, surfaceChipTop, surfaceChipBottom, surfaceTabBtn, surfaceSidebarItem, surfaceInput,
        surfaceInstrHdr, surfaceButton, surfaceControl, surfaceChannel, surfaceHover, surfaceActive, surfaceSlider,
        surfaceHighlight;
    static juce::Colour gridSubdivision, gridBeatLine, borderSubtle, borderGrid, borderMedium, gridBarLine, separator,
        separatorDim, scrollbarThumb;

    // Text.
    static juce::Colour textNearWhite, textBrightest, textBrightTint, textPrimary, textSecondary, textTertiary,
        textQuaternary, textMuted, textDim, textVeryDim, textSubtle, textDarkBg, textRadioOff, textChord;

    // Accents.
    static juce::Colour accentBlue, accentRed, accentOrange, accentYellow, accentGreen, accentTeal, accentCyan,
        accentPurple, accentPink, accentMagenta, accentGold, accentCoral, accentSage, accentPeach, accentViolet,
        accentDarkCyan, accentLightBlue, accentGoldYellow;
    static juce::Colour knobVolume, knobAttack, knobDecay, knobSustain, knobRelease, knobPan, knobReverbSize,
        knobReverbMix;
    static juce::Colour sliderThumb, focusOutline, toggleBlue, toggleBlueOn, selectedButton, shortcutRecording,
        bitwigGreen, textInfoBlue, textInfoBlueBright, pianoPreviewBlue;

    // Fixed colours.
    static juce::Colour trackColors[16];
    static juce::Colour trackSetPrimary[4];
    static juce::Colour trackSetLight[4];
    static juce::Colour intervalSelected, intervalOctave, intervalm2, intervalM2, intervalm3, intervalM3, intervalP4,
        intervalTritone, intervalP5, intervalm6, intervalM6, intervalm7, intervalM7;
    static juce::Colour applyButton, cancelButton;
    static juce::Colour playheadGreen, playheadCyan, playheadDAW, loopOrange;
    static juce::Colour circleActive, progressionStart, progressionEnd, progressionMid;
    static juce::Colour fileTintMIDI, fileTintScala, fileTintAudio, soloBg, muteBg, greenTintBg, greenTintHover,
        greenTintText;
    static juce::Colour noteRatioLabel, noteSaddleBrown;
    static juce::Colour keyBlackTop, keyBlackBottom, keyWhiteTop, keyWhiteBottom, shadowLight, shadowMedium,
        shadowStrong, modalOverlay, transparent, keyLabelWhite, keyLabelBlack, selectionFill, hoverOverlay,
        buttonHighlight, subtleWhite, previewYellow;
    static juce::Colour chordHoverBlue;
    static juce::Colour glassTopShine, glassLeftShine, glassInnerGlow, glassBorder, glassBorderBlue, glassHeaderBlue,
        glassHeaderTint, glassActiveGlow, knobWellDark, knobWellRim, knobWellTrack;

    // Base-hue extras.
    static juce::Colour linkBadgeBg, fileTintJI, sidebarDivider, sidebarItemBg, sidebarInstrText;

    // Derived from the colours above (alpha variants and aliases), after them.
    static juce::Colour timeSelectFill, timeSelectBorder, circleBg, circleGoldRing, circleMiddleRing, previewLabelBg,
        glassPanelFill, glassPanelTop, glassPanelBottom;
    static juce::Colour playheadOrange, linkOrange, externalButton, soloText, muteText, instanceTrackZoda,
        helpPanelBlue, labelDarkText;
};
