// The editor's background, the toolbar band and the column divider.

#include "editor/PluginEditor.h"

#include "theme/ColorPalette.h"

void SonvaleEditor::paint (juce::Graphics& g)
{
    g.fillAll (ColorPalette::surfaceButton.darker (0.6f));
    if (! regions.topToolbar.isEmpty())
        ColorPalette::paintGlassPanel (g, regions.topToolbar.toFloat(), 0.0f);
    g.setColour (ColorPalette::glassBorder);
    if (! regions.leftColumn.isEmpty())
        g.drawVerticalLine (regions.leftColumn.getRight() - 1, (float) regions.leftColumn.getY(),
                            (float) regions.leftColumn.getBottom());
}

void SonvaleEditor::paintOverChildren (juce::Graphics& g) { juce::ignoreUnused (g); }

void SonvaleEditor::ToolbarSeparator::paint (juce::Graphics& g)
{
    g.setColour (ColorPalette::glassBorder);
    g.drawVerticalLine (getWidth() / 2, 4.0f, (float) getHeight() - 4.0f);
}
