/*
 * Paints the browser's category buttons, effect rows, description pane and glass background, and
 * sends a right press on a row to the row's own action. Badge places and the star outline are
 * worked out by static functions from the bounds they are given, and paintButton draws what they
 * return. One badge table drives both the placing and the drawing, so the two must walk it in the
 * same order.
 */
#include "effectbrowser/EffectRows.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace EffectBrowser
{
namespace
{
constexpr float corner = 3.0f;

// One capability and how it is shown. The pointer to member lets a single loop test the flags of
// any PluginCapabilities without naming them.
struct Badge
{
    bool PluginCapabilities::*flag;
    const char* letter;
    juce::uint32 argb;
};
// The order here decides the place on the row: the first flag that is set takes the rightmost
// badge, and later ones follow to its left.
constexpr Badge badges[] = { { &PluginCapabilities::mpe, "M", 0xFF2ECC71 },
                             { &PluginCapabilities::noteExpression, "N", 0xFF82B1FF },
                             { &PluginCapabilities::mtsEsp, "S", 0xFFBB86FC } };

void fillGlass (juce::Graphics& g, juce::Rectangle<float> b)
{
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassPanelTop, 0.0f, b.getY(), ColorPalette::glassPanelBottom, 0.0f,
                                             b.getBottom(), false));
    g.fillRect (b);
    // The glow fades to transparent 12 px below the top edge, so only that strip is filled over
    // the base gradient.
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow, 0.0f, b.getY(), juce::Colours::transparentBlack, 0.0f,
                                             b.getY() + 12.0f, false));
    g.fillRect (b.withHeight (12.0f));
    g.setColour (ColorPalette::glassTopShine);
    g.drawHorizontalLine ((int) b.getY(), b.getX(), b.getRight());
}
} // namespace

CategoryButton::CategoryButton (const juce::String& label, juce::Colour c, int n) : juce::TextButton (label), colour (c), count (n)
{
    // Buttons with the same group id under one parent exclude each other: turning one on turns the
    // others off, and a click on the lit one leaves it on.
    setClickingTogglesState (true);
    setRadioGroupId (1);
}

CategoryButton::~CategoryButton() = default;

void CategoryButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    if (getToggleState())
    {
        g.setColour (colour.withAlpha (0.2f));
        g.fillRoundedRectangle (b, corner);
        g.setColour (colour);
        g.fillRoundedRectangle (x, y, 3.0f, h, 1.0f);
        g.setColour (colour.withAlpha (0.3f));
        g.drawRoundedRectangle (b, corner, 1.0f);
    }
    else if (highlighted)
    {
        g.setColour (ColorPalette::surfaceHover);
        g.fillRoundedRectangle (b, corner);
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (b, corner, 1.0f);
    }
    g.setColour (getToggleState() ? ColorPalette::textPrimary : ColorPalette::textSecondary);
    g.setFont (ui::font (11.0f));
    // At width 200 the label's box is min(184, 170) = 170 wide, and a longer label ends in an
    // ellipsis. The last 26 px hold the count, aligned right.
    g.drawText (getButtonText(), juce::Rectangle<float> (x + 8.0f, y, juce::jmin (juce::jmax (w - 16.0f, 0.0f), w - 30.0f), h),
                juce::Justification::centredLeft, true);
    g.setColour (ColorPalette::textMuted);
    g.setFont (ui::font (9.0f));
    const float countWidth = juce::jmin (w, 26.0f);
    g.drawText (juce::String (count), juce::Rectangle<float> (x + w - countWidth, y, countWidth, h), juce::Justification::centredRight,
                false);
}

EffectButton::EffectButton (const juce::String& name, const juce::String& text, const juce::Colour& c)
    : juce::TextButton (name), description (text), colour (c)
{
    setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceControl);
    setColour (juce::TextButton::buttonOnColourId, colour.withAlpha (0.3f));
    setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    setColour (juce::TextButton::textColourOnId, ColorPalette::textPrimary);
}

EffectButton::~EffectButton() = default;

void EffectButton::mouseDown (const juce::MouseEvent& e)
{
    // Without an action a right press falls through to the base class and counts as an ordinary
    // press, which the instrument rows rely on.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        // The action may rebuild the page and delete this row: run a copy and touch nothing after.
        auto action = onRightClick;
        action();
        return;
    }
    juce::TextButton::mouseDown (e);
}

// Unset flags leave no gap, because the position moves left only after a square is added. For
// bounds of 200 by 26 at the origin, the first square lies at (176, 7), the second at x 162 and
// the third at x 148.
juce::Array<juce::Rectangle<float>> EffectButton::badgeSquares (juce::Rectangle<float> b, const PluginCapabilities& flags)
{
    juce::Array<juce::Rectangle<float>> squares;
    float bx = b.getRight() - 24.0f;
    const float by = b.getY() + b.getHeight() / 2.0f - 6.0f;
    for (const auto& badge : badges)
        if (flags.*badge.flag)
        {
            squares.add ({ bx, by, 12.0f, 12.0f });
            bx -= (float) badgeStep;
        }
    return squares;
}

juce::Path EffectButton::starPath (juce::Rectangle<float> b)
{
    // Bounds narrower than 20 px are used whole. For 200 by 26 the box is the strip from x 180 to
    // 200, reduced to 14 by 20, so the outer radius is 7, the inner one 2.66 and the centre (190,
    // 13).
    const auto box = (b.getWidth() < 20.0f ? b : b.withLeft (b.getRight() - 20.0f)).reduced (3.0f);
    const float outer = juce::jmin (box.getWidth(), box.getHeight()) / 2.0f, inner = outer * 0.38f;
    const auto centre = box.getCentre();
    juce::Path star;
    for (int k = 0; k < 5; ++k)
    {
        // Minus half pi points straight up, since y grows downwards. The five tips are 72 degrees
        // apart, and each inner point lies 36 degrees after its tip, so the ten points alternate
        // around the outline.
        const float angle = -juce::MathConstants<float>::halfPi + (float) k * juce::MathConstants<float>::twoPi / 5.0f;
        const auto outerPoint = centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * outer;
        const float innerAngle = angle + juce::MathConstants<float>::pi / 5.0f;
        const auto innerPoint = centre + juce::Point<float> (std::cos (innerAngle), std::sin (innerAngle)) * inner;
        if (k == 0)
            star.startNewSubPath (outerPoint);
        else
            star.lineTo (outerPoint);
        star.lineTo (innerPoint);
    }
    star.closeSubPath();
    return star;
}

void EffectButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // A pressed row takes the stronger tint even while highlighted, as down is tested first.
    g.setColour (down ? colour.withAlpha (0.25f) : highlighted ? colour.withAlpha (0.12f) : juce::Colours::black.withAlpha (0.15f));
    g.fillRoundedRectangle (b, corner);
    if (highlighted)
    {
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (b, corner, 1.0f);
    }
    g.setColour (colour.withAlpha (highlighted ? 0.8f : 0.4f));
    g.fillRoundedRectangle (x, y, 3.0f, h, 1.0f);

    g.setColour (highlighted ? ColorPalette::textPrimary : ColorPalette::textSecondary);
    g.setFont (ui::font (12.0f));
    // At width 200 the name's box runs from x 8 to x 174. The lower limit of 0 keeps a very narrow
    // row from asking for a negative width.
    g.drawText (getButtonText(), juce::Rectangle<float> (x + 8.0f, y, juce::jmax (0.0f, w - (float) textInset), h),
                juce::Justification::centredLeft, true);

    // There is one square for each set flag, in table order, so the index moves on only when a
    // badge is drawn. With only the second and third flags set, squares[0] belongs to "N" and
    // squares[1] to "S".
    const auto squares = badgeSquares (b, capabilities);
    int square = 0;
    for (const auto& badge : badges)
    {
        if (! (capabilities.*badge.flag))
            continue;
        const auto s = squares[square++];
        const auto c = juce::Colour (badge.argb);
        g.setColour (c.withAlpha (0.3f));
        g.fillEllipse (s);
        g.setColour (c.withAlpha (0.9f));
        g.drawEllipse (s, 1.2f);
        g.setColour (c);
        g.setFont (ui::font (9.0f, true));
        g.drawText (badge.letter, s, juce::Justification::centred, false);
    }

    // A favourite keeps its gold star at all times; other rows show a faint one only while
    // highlighted.
    if (isFavourite || highlighted)
    {
        g.setColour (isFavourite ? juce::Colour (0xFFFFD700) : ColorPalette::textMuted.withAlpha (0.3f));
        g.fillPath (starPath (b));
    }
}

void DescriptionPane::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (ColorPalette::surfaceInput.withAlpha (0.55f));
    g.fillRoundedRectangle (b, corner);
    g.setColour (ColorPalette::glassBorder);
    // The outline is centred on its path, so moving it in by half a pixel keeps the whole 1 px
    // stroke inside the bounds.
    g.drawRoundedRectangle (b.reduced (0.5f), corner, 1.0f);
    if (text.isEmpty())
        return;
    g.setColour (ColorPalette::textMuted);
    g.setFont (font);
    const auto r = getLocalBounds();
    // Text wraps onto at most three lines. The minimum scale of 1.0 keeps the letters from being
    // squeezed sideways to fit.
    g.drawFittedText (text, r.getX() + 10, r.getY() + 6, juce::jmax (0, r.getWidth() - 20), juce::jmax (0, r.getHeight() - 12),
                      juce::Justification::centredLeft, 3, 1.0f);
}

void ContentPanel::paint (juce::Graphics& g) { fillGlass (g, getLocalBounds().toFloat()); }
} // namespace EffectBrowser
