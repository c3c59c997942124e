/*
 * Draws and measures popup menus, tooltips, title bars and alert boxes, and shows a content
 * component at a chosen scale. Menu and tooltip sizes are worked out from scale on each call,
 * while title bars, their buttons and alert boxes use fixed pixel sizes. A tooltip takes two steps
 * that share one set of metrics: getTooltipBounds sizes the box, then drawTooltip paints into it.
 * For a title bar, one method makes the buttons, another places them and a third paints the
 * ground, icon and title. ScaledContentHost works apart from this, with its own scale applied as a
 * transform.
 */
#include "ui/ScaledLookAndFeel.h"

#include "ui/UiFont.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>

ScaledLookAndFeel::ScaledLookAndFeel()
{
    setColourScheme (getDarkColourScheme());
}

ScaledLookAndFeel::~ScaledLookAndFeel()
{
    menuHost = nullptr;
}

juce::Font ScaledLookAndFeel::getPopupMenuFont()
{
    return ui::font (13.5f * scale);
}

// A parent named in the options wins. Otherwise the menu becomes a child of menuHost when that is
// showing and holds the menu's target; nullptr lets the menu open as a desktop window of its own.
juce::Component* ScaledLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;

    auto* host = menuHost.get();
    // The weak reference reads as null once the host is deleted, and a menu placed inside a hidden
    // host would not be seen.
    if (host == nullptr || ! host->isShowing())
        return nullptr;

    // JUCE 7.0.5's options carry no separate top-level target; the target is all there is.
    auto* target = options.getTargetComponent();
    if (target == nullptr)
        return host;
    // A target in another window gets nullptr, so its menu does not open inside the host, away
    // from its control. isParentOf does not count a component as its own parent, hence the
    // separate equality test.
    return (host == target || host->isParentOf (target)) ? host : nullptr;
}

int ScaledLookAndFeel::getPopupMenuBorderSize()
{
    // The cast drops the fraction: a scale of 0.75 gives 1.5, so a border of 1.
    return (int) (2.0f * scale);
}

namespace
{
// Shared by measuring and painting, so the text lands in a box computed from the same font and
// padding.
struct TooltipMetrics
{
    juce::Font font;
    int padX, padY, offset, lineHeight;
};

TooltipMetrics tooltipMetrics (float s)
{
    const float fontHeight = 13.0f * s;
    // At a scale of 1.5 the font is 19.5 high, padX 13 (from 13.5), padY 9, offset 15 and
    // lineHeight 24.
    return { ui::font (fontHeight), (int) (9.0f * s), (int) (6.0f * s), (int) (10.0f * s),
             (int) std::ceil (fontHeight + 3.0f * s) };
}

juce::StringArray tooltipLines (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    return juce::StringArray::fromLines (text);
}
} // namespace

// Puts the tooltip below and right of the pointer, flips it to the other side where it would
// overrun the area, then clamps it inside.
juce::Rectangle<int> ScaledLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const float s = scale;
    const auto m = tooltipMetrics (s);

    juce::Rectangle<int> area;
    // The 4 pixel margin uses up a parent of 8 pixels or less in either direction; the area is
    // then empty and the display is used instead.
    if (parentArea.getWidth() >= 1 && parentArea.getHeight() >= 1)
        area = parentArea.reduced (4);
    if (area.getWidth() < 1 || area.getHeight() < 1)
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForPoint (screenPos);
        if (display == nullptr)
            display = displays.getPrimaryDisplay();
        // With no display at all the area stays empty and the returned bounds have zero size.
        area = display != nullptr ? display->userArea : juce::Rectangle<int>();
    }

    const auto lines = tooltipLines (tipText);
    int textW = 0;
    for (const auto& line : lines)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (m.font, line, 0.0f, 0.0f);
        // The widest line decides the width. Rounding up matters because drawTooltip does not
        // squeeze glyphs, so a box a fraction too narrow would not fit its line.
        textW = std::max (textW, (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()));
    }

    int width = textW + 2 * m.padX;
    // The width stays between 40 and a cap. At scale 1 in an area 300 wide the cap is min (420,
    // 288) = 288, so text of 500 plus 18 of padding is cut to 288. The inner max keeps the cap
    // itself from falling below 40.
    if (width < 40)
        width = 40;
    else
        width = std::min (width, std::max (40, std::min ((int) (420.0f * s), area.getWidth() - (int) (12.0f * s))));

    // Three lines at scale 1 need 3 * 16 + 12 = 60; empty text has no lines and falls back to the
    // minimum of 22.
    const int height = std::max (m.lineHeight * lines.size() + 2 * m.padY, (int) (22.0f * s));

    int x = screenPos.x + m.offset;
    // With the right edge at 800, the pointer at 750 and a width of 100, 760 + 100 overruns, so x
    // becomes 750 - 100 - 10 = 640.
    if (x + width > area.getRight())
        x = screenPos.x - width - m.offset;
    int y = screenPos.y + m.offset;
    if (y + height > area.getBottom())
        y = screenPos.y - height - m.offset;

    // The max with 0 keeps the upper limit from dropping below the lower one when the box is
    // larger than the area; it then starts at the area's edge and is cut to its size.
    x = juce::jlimit (area.getX(), area.getX() + std::max (0, area.getWidth() - width), x);
    y = juce::jlimit (area.getY(), area.getY() + std::max (0, area.getHeight() - height), y);
    return { x, y, std::min (width, area.getWidth()), std::min (height, area.getHeight()) };
}

void ScaledLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float s = scale;
    const auto m = tooltipMetrics (s);

    // The half-pixel inset puts the 1 pixel outline on whole pixels, so it stays sharp and inside
    // the component.
    const juce::Rectangle<float> body (0.5f, 0.5f, (float) std::max (0, width - 1), (float) std::max (0, height - 1));
    g.setColour (juce::Colour (0xf01a1a1a));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (juce::Colour (0x80ffffff));
    g.drawRoundedRectangle (body, 4.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (m.font);
    const juce::Rectangle<int> box (m.padX, m.padY, std::max (0, width - 2 * m.padX), std::max (0, height - 2 * m.padY));
    // Reverses the height sum: a height of 60 at scale 1 gives 48 / 16 = 3 lines. The inner max
    // guards the division, the outer one allows at least one line.
    const int maxLines = std::max (1, (height - 2 * m.padY) / std::max (1, m.lineHeight));
    g.drawFittedText (text, box, juce::Justification::centredLeft, maxLines, 1.0f);
}

// The empty body replaces the base class's frame, so resizable windows get none.
void ScaledLookAndFeel::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}

void ScaledLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width,
                                                    int height, int titleSpaceX, int titleSpaceWidth,
                                                    const juce::Image* icon, bool)
{
    if (width < 1 || height < 1)
        return;
    const bool active = window.isActiveWindow();

    ColorPalette::paintTitleBarGround (g, width, height);

    if (icon != nullptr && icon->isValid())
    {
        // Centred in the strip that leaves 132 pixels free at each end.
        const int size = std::min (24, height - 8);
        const int x = 132 + (std::max (1, width - 264) - size) / 2;
        const int y = (height - size) / 2;
        g.setOpacity (active ? 0.16f : 0.09f);
        // This fainter copy, one pixel down and right, acts as a shadow and has to be drawn before
        // the main icon.
        g.drawImageWithin (*icon, x + 1, y + 1, size, size, juce::RectanglePlacement::centred);
        g.setOpacity (active ? 0.33f : 0.18f);
        g.drawImageWithin (*icon, x, y, size, size, juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }

    const auto title = window.getName();
    if (title.isNotEmpty() && titleSpaceWidth >= 5)
    {
        g.setColour (juce::Colour (active ? 0xffaeb6c2 : 0xff6c7480));
        g.setFont (ui::font (13.0f, true));
        g.drawText (title, titleSpaceX, 0, titleSpaceWidth, height - 1, juce::Justification::centredLeft, true);
    }

    // A 92 pixel line centred near the bottom edge, from 254 to 346 in a bar 600 wide, fading in
    // from transparent on the left.
    const juce::Rectangle<float> accent ((float) width * 0.5f - 46.0f, (float) height - 2.0f, 92.0f, 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x006a8eff), accent.getX(), 0.0f, juce::Colour (0x806a8eff),
                                             accent.getRight(), 0.0f, false));
    g.fillRect (accent);
}

// The window that asks for the button takes ownership of it. Any other code gives nullptr.
juce::Button* ScaledLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::minimiseButton || buttonType == juce::DocumentWindow::maximiseButton
        || buttonType == juce::DocumentWindow::closeButton)
        return new ZibroTitleBarButton (buttonType);
    return nullptr;
}

void ScaledLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY,
                                                       int titleBarW, int titleBarH, juce::Button* minimiseButton,
                                                       juce::Button* maximiseButton, juce::Button* closeButton,
                                                       bool positionTitleBarButtonsOnLeft)
{
    // Both layouts keep 4 pixels to the edge and put the close button outermost. x moves only past
    // buttons that exist, so a missing one leaves no gap.
    constexpr int buttonW = 40;
    const int buttonH = std::max (1, titleBarH - 2);
    const int y = titleBarY + 1;

    if (positionTitleBarButtonsOnLeft)
    {
        int x = titleBarX + 4;
        for (auto* b : { closeButton, minimiseButton, maximiseButton })
            if (b != nullptr)
            {
                b->setBounds (x, y, buttonW, buttonH);
                x += buttonW;
            }
    }
    else
    {
        // 44 is one button plus the gap: in a bar 600 wide starting at 0, close sits at 556,
        // maximise at 516 and minimise at 476.
        int x = titleBarX + titleBarW - 44;
        for (auto* b : { closeButton, maximiseButton, minimiseButton })
            if (b != nullptr)
            {
                b->setBounds (x, y, buttonW, buttonH);
                x -= buttonW;
            }
    }
}

//==============================================================================
namespace
{
juce::String titleBarButtonName (int type)
{
    switch (type)
    {
        case juce::DocumentWindow::minimiseButton: return "minimise";
        case juce::DocumentWindow::maximiseButton: return "maximise";
        case juce::DocumentWindow::closeButton: return "close";
        default: return {};
    }
}
} // namespace

ZibroTitleBarButton::ZibroTitleBarButton (int type) : juce::Button (titleBarButtonName (type)), buttonType (type)
{
}

void ZibroTitleBarButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto b = getLocalBounds().toFloat();
    const juce::Rectangle<float> face (b.getX() + 6.0f, b.getY() + 5.0f, std::max (0.0f, b.getWidth() - 12.0f),
                                       std::max (0.0f, b.getHeight() - 10.0f));

    // Alpha is zero, so an idle button shows only its glyph over the title bar.
    auto background = juce::Colour (0x00202024);
    auto glyph = juce::Colour (0xffc9d1dc);
    if (isEnabled())
    {
        // Tested before the highlight, because a pressed button is usually under the pointer too.
        if (isDown)
        {
            background = juce::Colour (0xff313842);
            glyph = juce::Colours::white;
        }
        else if (isHighlighted)
        {
            background = juce::Colour (buttonType == juce::DocumentWindow::closeButton ? 0xff4a2328 : 0xff2a323c);
            glyph = juce::Colours::white;
        }
    }
    else
    {
        glyph = glyph.withAlpha (0.32f);
    }

    g.setColour (background);
    g.fillRoundedRectangle (face, 4.0f);

    // Centres an 11 x 11 glyph box: a 40 x 28 button has a 28 x 18 face, which puts gx at 14.5 and
    // gy at 8.5.
    const float gx = face.getX() + (face.getWidth() - 11.0f) * 0.5f;
    const float gy = face.getY() + (face.getHeight() - 11.0f) * 0.5f;
    g.setColour (glyph);
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        g.drawLine (gx, gy, gx + 11.0f, gy + 11.0f, 1.6f);
        g.drawLine (gx + 11.0f, gy, gx, gy + 11.0f, 1.6f);
    }
    else if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        g.drawLine (gx, gy + 5.5f, gx + 11.0f, gy + 5.5f, 1.8f);
    }
    else
    {
        g.drawRoundedRectangle (gx + 1.0f, gy + 1.0f, 9.0f, 9.0f, 1.5f, 1.4f);
    }
}

//==============================================================================
ScaledContentHost::ScaledContentHost (juce::Component* c, float newScale) : content (c)
{
    // The lower bound also keeps the divisions in resized() away from zero.
    scale = std::max (0.25f, newScale);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->setTransform (juce::AffineTransform::scale (scale));
        // The content must already have its size here, since the host's size is derived from it.
        // Local bounds ignore the transform, so this is the unscaled size.
        const auto contentSize = content->getLocalBounds();
        setSize (juce::roundToInt ((float) contentSize.getWidth() * scale),
                 juce::roundToInt ((float) contentSize.getHeight() * scale));
        // setSize has run resized(), which works back from the rounded size: 401 at 0.25 makes a
        // host of 100, and 100 / 0.25 is only 400.
        content->setBounds (contentSize); // rounding of the host's size must not shrink the content
    }
}

ScaledContentHost::~ScaledContentHost() = default;

// The host keeps its size, so the content's is recomputed: a host 600 wide going from scale 1 to 2
// gives content 300 wide. No size change means no automatic callback, hence the direct call to
// resized().
void ScaledContentHost::setScale (float newScale)
{
    scale = std::max (0.25f, newScale);
    if (content != nullptr)
        content->setTransform (juce::AffineTransform::scale (scale));
    resized();
    repaint();
}

void ScaledContentHost::resized()
{
    if (content != nullptr)
        content->setBounds (0, 0, juce::roundToInt ((float) getWidth() / scale),
                            juce::roundToInt ((float) getHeight() / scale));
}

void ScaledLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                      juce::TextLayout& textLayout)
{
    juce::ignoreUnused (textArea);
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    // Fill and clip start one pixel in, so the background painted next leaves the outline's
    // visible edge intact.
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // The text column starts 80 px in, as the window lays it out for an icon.
    constexpr int iconColumn = 80;
    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // The icon ends 66 pixels into the bounds, clear of the text column at 80.
        const juce::Rectangle<float> iconRect ((float) bounds.getX() + 14.0f, (float) bounds.getY() + 18.0f, 52.0f, 52.0f);
        juce::Path icon;
        juce::Colour colour;
        char character = '?';
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                              iconRect.getX(), iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            colour = juce::Colour (0xccff5a2a);
        }
        else
        {
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.6f);
        }
        juce::GlyphArrangement glyph;
        // Dropping the top quarter moves the character down into the wide part of the triangle: 52
        // becomes 39, then 31 after the inset.
        const auto glyphArea = iconRect.withTrimmedTop (iconRect.getHeight() * 0.25f).reduced (4.0f);
        glyph.addFittedText ({ glyphArea.getHeight() * 0.9f, juce::Font::bold }, juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                             glyphArea.getX(), glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(),
                             juce::Justification::centred, false);
        glyph.createPath (icon);
        // With even-odd filling the character, added to the same path, becomes a hole that shows
        // the background.
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        iconSpaceUsed = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Without an icon iconSpaceUsed is 0 and the text takes the full width.
    const juce::Rectangle<int> alertBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth() - iconSpaceUsed,
                                            bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, alertBounds.toFloat());
}
