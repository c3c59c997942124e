/*
 * Makes a font from height and weight, passing a typeface name only when one is given.
 */
#include "ui/UiFont.h"

namespace ui
{
juce::Font font (float height, bool bold, const juce::String& typefaceName)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
    if (typefaceName.isEmpty())
        return juce::Font (height, style);
    return juce::Font (typefaceName, height, style);
}
} // namespace ui
