/*
 * Hit testing and drawing share one integer tab width, so a press picks the tab drawn under it.
 */
#include "synthpanels/VAEditorTabs.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace vatabs
{
int tabAt (int width, juce::Point<float> p) noexcept
{
    const int tabWidth = width / tabCount;
    if (p.y < 0.0f || p.y >= tabHeight || p.x < 0.0f || tabWidth <= 0)
        return -1;
    const int t = (int) (p.x / (float) tabWidth);
    // Integer division can leave up to three spare pixels at the right edge. At width 203 a tab is
    // 50 wide, so x = 201 gives 4, which is past the last tab and counts as a miss.
    return t < tabCount ? t : -1;
}

void paint (juce::Graphics& g, int width, const std::array<juce::String, tabCount>& captions, int selected,
            juce::Colour selectedText)
{
    const int tabWidth = width / tabCount;
    g.setFont (ui::font (10.0f, true));
    for (int t = 0; t < tabCount; ++t)
    {
        const bool on = t == selected;
        g.setColour (on ? ColorPalette::accentBlue.withAlpha (0.85f) : ColorPalette::surfaceButton);
        g.fillRoundedRectangle ((float) (1 + t * tabWidth), 1.0f, (float) std::max (0, tabWidth - 2), 16.0f, 3.0f);
        g.setColour (on ? selectedText : ColorPalette::textMuted);
        g.drawText (captions[(size_t) t], t * tabWidth, 0, tabWidth, (int) tabHeight, juce::Justification::centred,
                    false);
    }
}
} // namespace vatabs
