/*
 * Paints a toolbar button through two caches and builds the icon shapes it can show. paintButton()
 * gathers what the face depends on into a key, renders paintFace() into a layer when the key or
 * the icon differs from the last one, and blits that layer; when no layer can be used it runs
 * paintFace() on the target itself. paintFace() keeps the fitted outline of the icon separately,
 * so a hover or toggle change renders the layer again without stroking the path again. The
 * ToolbarIcons functions each return a fresh path, ready for setIcon().
 */
#include "ui/IconButton.h"

#include "theme/ColorPalette.h"
#include "theme/PaintLayers.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

IconButton::IconButton() = default;

IconButton::~IconButton() = default;

void IconButton::setIcon (const juce::Path& path, float newStrokeWidth)
{
    icon = path;
    strokeWidth = newStrokeWidth;
    // Forces a new outline at the next paint. paintFace() also compares the icon itself, which
    // covers callers that assign the public member directly.
    fittedValid = false;
    repaint();
}

void IconButton::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    hasAccentColour = true;
    repaint();
}

void IconButton::setGroupColour (juce::Colour colour)
{
    groupColour = colour;
    hasGroupColour = true;
    repaint();
}

void IconButton::clicked (const juce::ModifierKeys& modifiers)
{
    // JUCE passes no modifiers to onClick or to button listeners, so a handler that cares about
    // Shift or Ctrl reads them here. JUCE calls clicked() before either of those, so the value
    // belongs to the current click.
    lastClickModifiers = modifiers;
    juce::TextButton::clicked (modifiers);
}

// The toggled state wins over hover, so a button that is on keeps one icon colour under the
// pointer. An accent that was set is used as it is; only the palette's blue is brightened.
juce::Colour IconButton::iconColour (bool isHighlighted) const
{
    const bool on = getToggleState();
    if (on && hasAccentColour)
        return accentColour;
    if (on)
        return ColorPalette::accentBlue.brighter (0.4f);
    if (isHighlighted)
        return ColorPalette::textSecondary.brighter (0.2f);
    return ColorPalette::textSecondary;
}

namespace
{
// The device pixels a face covers around its top left: the glow reaches
// 3.75 px outside the bounds.
juce::Rectangle<int> faceArea (juce::Rectangle<int> bounds, float scale)
{
    // The 3.75 is the outer glow ring of paintFace(): 3 px out plus half of its 1.5 px stroke. A
    // 24 x 24 button at scale 1.5 gets a margin of 6 + 2 = 8 and an area of 36 + 16 + 1 = 53
    // pixels a side, starting at -8.
    const int margin = (int) std::ceil (3.75f * scale) + 2;
    return { -margin, -margin, (int) std::ceil ((float) bounds.getWidth() * scale) + 2 * margin + 1,
             (int) std::ceil ((float) bounds.getHeight() * scale) + 2 * margin + 1 };
}
} // namespace

void IconButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // Everything but the text comes from the layer when one can be blitted;
    // a face larger than toolbar buttons ever are is painted directly.
    constexpr std::int64_t maxFacePixels = 512 * 512;
    const auto bounds = getLocalBounds();
    const auto at = zibro::paintlayers::place (g, {});
    const auto area = at ? faceArea (bounds, at->scale) : juce::Rectangle<int>();
    bool faceDrawn = false;
    // The product is taken in 64 bits so that a huge button cannot overflow before the comparison.
    // A 256 x 256 button at scale 2 covers 533 x 533 pixels, over the limit, and is painted
    // directly.
    if (at && (std::int64_t) area.getWidth() * area.getHeight() <= maxFacePixels)
    {
        const auto accent = hasAccentColour ? accentColour : ColorPalette::accentBlue;
        // Whatever paintFace() reads has to be in this key or be compared beside it, otherwise a
        // change would go on showing the old face. hasGroupColour is held next to the colour
        // because a group colour that was set may itself have the value 0.
        const FaceKey key { bounds.getWidth(), bounds.getHeight(), at->scale, at->phase.x, at->phase.y,
                            isHighlighted, isDown, getToggleState(), strokeWidth, accent.getARGB(),
                            hasGroupColour ? groupColour.getARGB() : 0u, hasGroupColour,
                            iconColour (isHighlighted).getARGB(), ColorPalette::surfaceBtnTop.getARGB(),
                            ColorPalette::surfaceBtnBottom.getARGB(), ColorPalette::surfaceHover.getARGB(),
                            ColorPalette::glassBorder.getARGB() };
        if (! face.image.isValid() || ! (faceKey == key) || faceIcon != icon)
        {
            face = zibro::paintlayers::render (*at, {}, area, [&] (juce::Graphics& lg)
                                               { paintFace (lg, isHighlighted, isDown); });
            faceKey = key;
            faceIcon = icon;
        }
        zibro::paintlayers::draw (g, face, *at);
        faceDrawn = true;
    }
    if (! faceDrawn)
    {
        // Drops the layer while it is not in use; the invalid image then makes the next paint that
        // can use a layer render a new one.
        face = {};
        paintFace (g, isHighlighted, isDown);
    }

    // The text is drawn over the face on every paint and is not part of the layer, which is why
    // the key need not hold it.
    if (icon.isEmpty())
    {
        g.setFont (ui::font (11.0f));
        g.setColour (getToggleState() ? ColorPalette::accentBlue.brighter (0.3f) : ColorPalette::textSecondary);
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
    }
}

void IconButton::paintFace (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const bool on = getToggleState();
    const auto accent = hasAccentColour ? accentColour : ColorPalette::accentBlue;

    // Face.
    juce::Colour top, bottom;
    // Pressed is tested before toggled: a button that is on and held down shows the pressed
    // gradient and no glow, while its border and icon keep their toggled colours.
    if (isDown)
    {
        top = ColorPalette::surfaceBtnBottom.darker (0.15f);
        bottom = ColorPalette::surfaceBtnTop;
    }
    else if (on)
    {
        top = ColorPalette::surfaceBtnTop.overlaidWith (accent.withAlpha (0.32f));
        bottom = ColorPalette::surfaceBtnBottom.overlaidWith (accent.withAlpha (0.14f));
    }
    else if (isHighlighted)
    {
        top = ColorPalette::surfaceHover;
        bottom = ColorPalette::surfaceBtnBottom;
    }
    else
    {
        top = ColorPalette::surfaceBtnTop;
        bottom = ColorPalette::surfaceBtnBottom;
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y, bottom, 0.0f, y + h, false));
    g.fillRoundedRectangle (b, 5.0f);

    // Glow.
    if (on && ! isDown)
    {
        // Strokes are centred on the rectangle's edge, so the first ring covers 0.25 to 2.75 px
        // outside the button and the second 2.25 to 3.75 px. A wider ring here needs the margin in
        // faceArea() to grow with it, or the layer would cut it off.
        g.setColour (accent.withAlpha (0.18f));
        g.drawRoundedRectangle (x - 1.5f, y - 1.5f, w + 3.0f, h + 3.0f, 6.0f, 2.5f);
        g.setColour (accent.withAlpha (0.08f));
        g.drawRoundedRectangle (x - 3.0f, y - 3.0f, w + 6.0f, h + 6.0f, 7.5f, 1.5f);
    }

    // Border.
    g.setColour (on ? accent.withAlpha (0.4f)
                    : (isHighlighted ? ColorPalette::glassBorder.brighter (0.5f) : ColorPalette::glassBorder));
    // The half pixel inset keeps the 0.8 px stroke inside the button, from 0.1 to 0.9 px off the
    // edge.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 5.0f, 0.8f);

    // Group bar; narrower than 10 pixels leaves a negative width, drawn as nothing.
    if (hasGroupColour && w - 10.0f > 0.0f)
    {
        g.setColour (groupColour.withAlpha (on ? 0.95f : (isHighlighted ? 0.85f : 0.62f)));
        // On a 24 x 24 button the bar runs from x = 5 to 19 and from y = 21 to 23, one pixel clear
        // of the bottom edge.
        g.fillRoundedRectangle (x + 5.0f, y + h - 3.0f, w - 10.0f, 2.0f, 1.0f);
    }

    // Shine.
    if (! isDown)
    {
        g.setColour (juce::Colours::white.withAlpha (on ? 0.18f : (isHighlighted ? 0.16f : 0.11f)));
        g.drawLine (x + 5.0f, y + 0.5f, x + w - 5.0f, y + 0.5f, 1.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f), 0.0f, y,
                                                 juce::Colours::transparentWhite, 0.0f, y + 6.0f, false));
        g.fillRoundedRectangle (x, y, w, 6.0f, 5.0f);
    }

    if (icon.isEmpty())
        return;
    const juce::Rectangle<float> box (x + 5.0f, y + 5.0f, std::max (0.0f, w - 10.0f), std::max (0.0f, h - 10.0f));
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;

    // What Graphics::strokePath would make, kept between paints.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The floats are compared exactly on purpose: the smallest difference in size, scale or stroke
    // means a new outline. The scale matters because it sets how finely the stroker follows
    // curves.
    if (! fittedValid || fittedFor != box || fittedScale != pixelScale || fittedStroke != strokeWidth
        || fittedSource != icon)
    {
        // Works on a copy, since icon has to keep its own coordinates for the next fit and for the
        // comparisons.
        auto shape = icon;
        // The fit goes by the path's real bounds, not by the nominal 16 x 16 box, and keeps the
        // proportions. The brackets of timeSelection() span 14 x 12 units, so in the 14 x 14 box
        // of a 24 x 24 button they are drawn at scale 1 and centred vertically.
        shape.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                  .getTransformToFit (shape.getBounds(), box));
        if (strokeWidth > 0.0f)
        {
            fittedIcon.clear();
            // Stroking comes after the fit, so the width is in button pixels however much the icon
            // was scaled. Half of it lies outside the box: 0.8 px for a 1.6 px stroke, well within
            // the 5 px inset.
            juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (fittedIcon, shape, {}, pixelScale);
        }
        else
        {
            fittedIcon = std::move (shape);
        }
        fittedSource = icon;
        fittedFor = box;
        fittedScale = pixelScale;
        fittedStroke = strokeWidth;
        fittedValid = true;
    }
    g.setColour (iconColour (isHighlighted));
    g.fillPath (fittedIcon);
}

//==============================================================================
namespace ToolbarIcons
{
namespace
{
// Each segment is an open sub-path of its own and does not join what p already holds. Code that
// adds another shape afterwards starts a new sub-path first, or it would go on from (x2, y2). A
// lone segment encloses no area, so it shows only when the icon is stroked.
void line (juce::Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

// The body common to the save and load icons, with its top right corner cut. The ticks end at y =
// 5.8, which leaves room for the arrows that start at y = 6.7.
void memoryCard (juce::Path& p)
{
    p.startNewSubPath (2.5f, 2.0f);
    p.lineTo (10.5f, 2.0f);
    p.lineTo (13.5f, 5.0f);
    p.lineTo (13.5f, 14.0f);
    p.lineTo (2.5f, 14.0f);
    p.closeSubPath();
    for (float cx : { 4.5f, 7.0f, 9.5f })
        line (p, cx, 4.0f, cx, 5.8f);
}
} // namespace

juce::Path quantize()
{
    juce::Path p;
    p.startNewSubPath (3.0f, 1.0f);
    p.lineTo (3.0f, 9.0f);
    p.quadraticTo (3.0f, 15.0f, 8.0f, 15.0f);
    p.quadraticTo (13.0f, 15.0f, 13.0f, 9.0f);
    p.lineTo (13.0f, 1.0f);
    line (p, 1.0f, 4.0f, 5.0f, 4.0f);
    line (p, 11.0f, 4.0f, 15.0f, 4.0f);
    return p;
}

juce::Path swing()
{
    // The control points at y = 2 and y = 14 lie beyond the curve's ends at 10 and 6, so it rises,
    // dips and rises again across the three posts.
    juce::Path p;
    for (float bx : { 1.0f, 8.0f, 15.0f })
        line (p, bx, 12.0f, bx, 4.0f);
    p.startNewSubPath (1.0f, 10.0f);
    p.cubicTo (4.0f, 2.0f, 10.0f, 14.0f, 15.0f, 6.0f);
    return p;
}

juce::Path gear()
{
    juce::Path p;
    constexpr float cx = 8.0f, cy = 8.0f, outer = 7.0f, inner = 5.0f;
    // One tooth takes 60 degrees. For i = 0 the points lie at 9 and 21 degrees on the outer radius
    // and at 30 and 51 on the inner one; the next tooth starts at 69.
    const float s = juce::MathConstants<float>::twoPi / 6.0f;
    bool first = true;
    auto point = [&] (float angle, float radius) {
        const float px = cx + radius * std::cos (angle), py = cy + radius * std::sin (angle);
        if (first)
            p.startNewSubPath (px, py);
        else
            p.lineTo (px, py);
        first = false;
    };
    for (int i = 0; i < 6; ++i)
    {
        const float a = s * (float) i;
        point (a + 0.15f * s, outer);
        point (a + 0.35f * s, outer);
        point (a + 0.5f * s, inner);
        point (a + s - 0.15f * s, inner);
    }
    p.closeSubPath();
    p.addEllipse (6.0f, 6.0f, 4.0f, 4.0f);
    return p;
}

juce::Path memoryCardSave()
{
    juce::Path p;
    memoryCard (p);
    line (p, 5.0f, 9.0f, 12.5f, 9.0f);
    p.startNewSubPath (10.2f, 6.7f);
    p.lineTo (12.5f, 9.0f);
    p.lineTo (10.2f, 11.3f);
    return p;
}

juce::Path memoryCardLoad()
{
    juce::Path p;
    memoryCard (p);
    // The same shaft as in memoryCardSave(), with the arrow head at the left end instead of the
    // right.
    line (p, 12.5f, 9.0f, 5.0f, 9.0f);
    p.startNewSubPath (7.3f, 6.7f);
    p.lineTo (5.0f, 9.0f);
    p.lineTo (7.3f, 11.3f);
    return p;
}

juce::Path newProject()
{
    juce::Path p;
    p.startNewSubPath (3.0f, 1.5f);
    p.lineTo (10.0f, 1.5f);
    p.lineTo (13.0f, 4.5f);
    p.lineTo (13.0f, 14.5f);
    p.lineTo (3.0f, 14.5f);
    p.closeSubPath();
    // The folded corner is an open sub-path that starts on the outline's own corner and ends on
    // its other one, so the fold meets the page without a gap.
    p.startNewSubPath (10.0f, 1.5f);
    p.lineTo (10.0f, 4.5f);
    p.lineTo (13.0f, 4.5f);
    line (p, 8.0f, 6.2f, 8.0f, 12.2f);
    line (p, 5.0f, 9.2f, 11.0f, 9.2f);
    return p;
}

juce::Path timeSelection()
{
    juce::Path p;
    p.startNewSubPath (3.0f, 2.0f);
    p.lineTo (1.0f, 2.0f);
    p.lineTo (1.0f, 14.0f);
    p.lineTo (3.0f, 14.0f);
    p.startNewSubPath (13.0f, 2.0f);
    p.lineTo (15.0f, 2.0f);
    p.lineTo (15.0f, 14.0f);
    p.lineTo (13.0f, 14.0f);
    line (p, 5.0f, 8.0f, 7.0f, 8.0f);
    line (p, 9.0f, 8.0f, 11.0f, 8.0f);
    return p;
}

juce::Path metronome()
{
    juce::Path p;
    p.startNewSubPath (4.0f, 15.0f);
    p.lineTo (8.0f, 1.0f);
    p.lineTo (12.0f, 15.0f);
    p.closeSubPath();
    line (p, 8.0f, 4.0f, 11.0f, 7.0f);
    line (p, 12.0f, 5.0f, 14.0f, 5.0f);
    return p;
}

juce::Path multiTrack()
{
    juce::Path p;
    for (float ry : { 3.0f, 6.5f, 10.0f })
    {
        // Rows are 3.5 units apart and the circles 3 high, which leaves half a unit between them;
        // ry + 1.5 puts each line level with its circle's centre.
        p.addEllipse (2.0f, ry, 3.0f, 3.0f);
        line (p, 7.0f, ry + 1.5f, 14.0f, ry + 1.5f);
    }
    return p;
}

juce::Path arranger()
{
    juce::Path p;
    p.addRoundedRectangle (2.0f, 2.5f, 8.0f, 3.0f, 1.0f);
    p.addRoundedRectangle (11.0f, 2.5f, 5.0f, 3.0f, 1.0f);
    p.addRoundedRectangle (4.0f, 6.5f, 10.0f, 3.0f, 1.0f);
    p.addRoundedRectangle (2.0f, 10.5f, 6.0f, 3.0f, 1.0f);
    p.addRoundedRectangle (9.0f, 10.5f, 7.0f, 3.0f, 1.0f);
    return p;
}

juce::Path undock()
{
    juce::Path p;
    p.addRectangle (2.0f, 6.0f, 9.0f, 9.0f);
    p.addRectangle (6.0f, 2.0f, 10.0f, 10.0f);
    line (p, 9.0f, 9.0f, 15.0f, 3.0f);
    p.startNewSubPath (11.5f, 3.0f);
    p.lineTo (15.0f, 3.0f);
    p.lineTo (15.0f, 6.5f);
    return p;
}

juce::Path vpeTime()
{
    juce::Path p;
    p.startNewSubPath (1.0f, 8.0f);
    p.lineTo (3.5f, 6.0f);
    p.lineTo (3.5f, 10.0f);
    p.closeSubPath();
    p.startNewSubPath (15.0f, 8.0f);
    p.lineTo (12.5f, 6.0f);
    p.lineTo (12.5f, 10.0f);
    p.closeSubPath();
    p.addRoundedRectangle (4.0f, 4.0f, 8.0f, 8.0f, 1.0f);
    return p;
}
} // namespace ToolbarIcons
