#include "ui/BrowserPanel.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <utility>

namespace ui
{
bool isInBrowserTitleBar (juce::Rectangle<int> b, juce::Point<int> p, int titleBarHeight) noexcept
{
    return p.x >= b.getX() && p.x < b.getRight() - 30 && p.y >= b.getY() && p.y < b.getY() + titleBarHeight;
}

bool isInBrowserResizeGrip (juce::Rectangle<int> b, juce::Point<int> p) noexcept
{
    constexpr int grip = 16;
    return p.x >= b.getRight() - grip && p.x < b.getRight() && p.y >= b.getBottom() - grip && p.y < b.getBottom();
}

BrowserPanelGesture::Press BrowserPanelGesture::press (juce::Rectangle<int> panel, juce::Point<int> p, int titleBarHeight) noexcept
{
    moving = isInBrowserTitleBar (panel, p, titleBarHeight);
    resizing = ! moving && isInBrowserResizeGrip (panel, p);
    startPosition = p;
    startBounds = panel;
    return moving ? Press::move : resizing ? Press::resize : panel.contains (p) ? Press::insidePanel : Press::outsidePanel;
}

juce::Rectangle<int> BrowserPanelGesture::follow (juce::Rectangle<int> current, juce::Point<int> p, juce::Point<int> area,
                                                  juce::Point<int> minimum) const noexcept
{
    const auto delta = p - startPosition;
    if (moving)
    {
        const int x = juce::jlimit (0, juce::jmax (0, area.x - startBounds.getWidth()), startBounds.getX() + delta.x);
        const int y = juce::jlimit (0, juce::jmax (0, area.y - startBounds.getHeight()), startBounds.getY() + delta.y);
        return { x, y, juce::jmin (startBounds.getWidth(), area.x), juce::jmin (startBounds.getHeight(), area.y) };
    }
    if (resizing)
    {
        const int w = juce::jmax (0, juce::jmin (juce::jmax (startBounds.getWidth() + delta.x, minimum.x), area.x - current.getX()));
        const int h = juce::jmax (0, juce::jmin (juce::jmax (startBounds.getHeight() + delta.y, minimum.y), area.y - current.getY()));
        return current.withSize (w, h);
    }
    return current;
}

void paintBrowserPanel (juce::Graphics& g, juce::Rectangle<int> panel, juce::Colour header, const juce::String& title, int titleBarHeight)
{
    constexpr float corner = 8.0f;
    const auto b = panel.toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassPanelTop, 0.0f, y, ColorPalette::glassPanelBottom, 0.0f, y + h, false));
    g.fillRoundedRectangle (b, corner);
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow, 0.0f, y, juce::Colours::transparentBlack, 0.0f, y + 12.0f, false));
    g.fillRoundedRectangle (x, y, w, 12.0f, corner);
    g.setColour (ColorPalette::glassTopShine);
    g.drawLine (x + corner, y, x + w - corner, y, 1.0f);
    g.setColour (ColorPalette::glassBorderBlue);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), corner, 1.0f);

    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (b, corner);
        g.reduceClipRegion (clip);
        const float bar = (float) titleBarHeight;
        g.setGradientFill (juce::ColourGradient (header.withAlpha (0.16f), 0.0f, y, header.withAlpha (0.04f), 0.0f, y + bar, false));
        g.fillRect (x, y, w, bar);
        g.setColour (header.withAlpha (0.18f));
        g.fillRect (x, y + bar - 1.0f, w, 1.0f);
        g.setColour (ColorPalette::glassTopShine);
        g.fillRect (x, y, w, 1.0f);
    }

    g.setColour (ColorPalette::textBrightest);
    g.setFont (font (13.0f, true));
    g.drawText (title, juce::Rectangle<float> (x + 12.0f, y + 4.0f, 200.0f, 20.0f), juce::Justification::centredLeft, true);

    g.setColour (ColorPalette::textMuted.withAlpha (0.4f));
    const float r = x + w, bottom = y + h;
    for (const auto& [dx, dy] : { std::pair { 14.0f, 14.0f }, { 14.0f, 10.0f }, { 14.0f, 6.0f }, { 10.0f, 14.0f }, { 10.0f, 10.0f }, { 6.0f, 14.0f } })
        g.fillRect (r - dx, bottom - dy, 2.0f, 2.0f);
}
} // namespace ui
