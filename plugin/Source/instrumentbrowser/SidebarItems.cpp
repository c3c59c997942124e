/*
 * Paints the sidebar's source buttons and section headings. Which button looks selected follows
 * from JUCE's toggle state, which the shared radio group keeps to one button at a time among
 * siblings, so the painting code holds no selection of its own.
 */
#include "instrumentbrowser/SidebarItems.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
SidebarButton::SidebarButton (const juce::String& text, juce::Colour accent, const juce::String& badge)
    : juce::TextButton (text), accentColour (accent), badgeText (badge)
{
    // Both settings are needed: the first lets a click turn the button on, the second turns its
    // siblings off. A click on the lit button leaves it lit.
    setClickingTogglesState (true);
    setRadioGroupId (radioGroup);
}

void SidebarButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto b = getLocalBounds().toFloat();
    const bool on = getToggleState();
    // Selection wins over hover, so a lit button looks the same with the pointer on it.
    if (on)
    {
        g.setColour (accentColour.withAlpha (0.2f));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (accentColour);
        g.fillRoundedRectangle (b.getX(), b.getY(), 3.0f, b.getHeight(), 1.0f);
        g.setColour (accentColour.withAlpha (0.3f));
        g.drawRoundedRectangle (b, 3.0f, 1.0f);
    }
    else if (isMouseOver)
    {
        g.setColour (ColorPalette::surfaceHover);
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (b, 3.0f, 1.0f);
    }

    g.setColour (on ? ColorPalette::textPrimary : ColorPalette::textSecondary);
    g.setFont (ui::font (11.0f));
    // A 120-pixel button gives the smaller of 104 and 90, so 90. At 30 pixels or less the result
    // is zero or negative and the text is left out.
    const float textWidth = juce::jmin (juce::jmax (b.getWidth() - 16.0f, 0.0f), b.getWidth() - 30.0f);
    if (textWidth > 0.0f)
        g.drawText (getButtonText(), juce::Rectangle<float> (b.getX() + 8.0f, b.getY(), textWidth, juce::jmax (b.getHeight(), 0.0f)),
                    juce::Justification::centredLeft, true);

    if (badgeText.isNotEmpty())
    {
        g.setColour (ColorPalette::textMuted);
        g.setFont (ui::font (9.0f));
        // Normally a 20-pixel box that ends 6 pixels from the right edge: 94 to 114 on a 120-pixel
        // button. Below 26 pixels it starts at the left edge and shrinks, down to zero.
        const float badgeWidth = b.getWidth() < 26.0f ? juce::jmax (b.getWidth() - 6.0f, 0.0f) : 20.0f;
        g.drawText (badgeText,
                    juce::Rectangle<float> (b.getX() + b.getWidth() - juce::jmin (b.getWidth(), 26.0f), b.getY(), badgeWidth, b.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

void SectionLabel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (ColorPalette::glassBorder.withAlpha (0.4f));
    g.fillRect (4.0f, 2.0f, w - 8.0f, 1.0f);
    g.setColour (ColorPalette::textMuted);
    g.setFont (ui::font (9.5f, true));
    // The limits at zero keep a label smaller than its margins from asking for a negative size.
    g.drawText (text, juce::Rectangle<float> (4.0f, 4.0f, juce::jmax (w - 8.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f)),
                juce::Justification::centredLeft, true);
}
} // namespace InstrumentBrowser
