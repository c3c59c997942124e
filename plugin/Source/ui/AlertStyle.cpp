#include "ui/AlertStyle.h"

#include "theme/ColorPalette.h"

namespace ui
{
void styleAlertFor (juce::AlertWindow& window, juce::Component& opener)
{
    window.setColour (juce::AlertWindow::backgroundColourId, ColorPalette::bgBase);
    window.setColour (juce::AlertWindow::textColourId, ColorPalette::textPrimary);
    if (auto* top = opener.getTopLevelComponent(); top != nullptr && top != &opener)
        window.setTransform (top->getTransform());
}
} // namespace ui
