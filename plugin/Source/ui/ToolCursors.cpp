/*
 * Paints the pen, eraser and knife pictures on transparent images and turns each into a mouse
 * cursor. makeToolCursors gets the pictures from makeToolCursorImages and adds the hot spots,
 * whose coordinates refer to the drawn shapes, so the two must change together.
 */
#include "ui/ToolCursors.h"

#include "theme/ColorPalette.h"

namespace ui
{
ToolCursorImages makeToolCursorImages()
{
    ToolCursorImages made;
    const auto line = [] (juce::Graphics& g, float x0, float y0, float x1, float y1, float thickness) {
        g.drawLine (x0, y0, x1, y1, thickness);
    };
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        // The wide white strokes go first and the thin black ones over them, which leaves a light
        // rim that keeps the pen visible on dark grounds.
        line (g, 4, 20, 18, 6, 2.0f);
        line (g, 6, 20, 20, 6, 2.0f);
        g.fillEllipse (2, 18, 5, 5);
        g.setColour (juce::Colours::black);
        line (g, 4, 20, 18, 6, 1.0f);
        line (g, 6, 20, 20, 6, 1.0f);
        // Assigning a juce::Image shares its pixel data, so nothing is copied.
        made.pen = image;
    }
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        g.setColour (ColorPalette::textNearWhite);
        g.fillRoundedRectangle (3, 10, 18, 11, 2.0f);
        g.setColour (juce::Colours::white);
        // Covers the top 4 pixels of the body as a lighter edge; the outline comes last so that no
        // fill hides it.
        g.fillRoundedRectangle (3, 10, 18, 4, 2.0f);
        g.setColour (ColorPalette::textSecondary);
        g.fillRect (5, 18, 14, 3);
        g.setColour (ColorPalette::textDarkBg);
        g.drawRoundedRectangle (3, 10, 18, 11, 2.0f, 1.0f);
        made.eraser = image;
    }
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        juce::Path blade;
        blade.startNewSubPath (3, 21);
        blade.lineTo (21, 3);
        blade.lineTo (19, 5);
        blade.lineTo (5, 19);
        blade.closeSubPath();
        g.setColour (juce::Colours::white);
        g.fillPath (blade);
        g.setColour (juce::Colours::black);
        g.strokePath (blade, juce::PathStrokeType (1.0f));
        g.setColour (ColorPalette::noteSaddleBrown);
        line (g, 3, 21, 7, 17, 3.0f);
        made.knife = image;
    }
    return made;
}

void makeToolCursors (juce::MouseCursor& pencil, juce::MouseCursor& eraser, juce::MouseCursor& knife)
{
    const auto images = makeToolCursorImages();
    pencil = juce::MouseCursor (images.pen, 3, 21);
    // The eraser's body spans x 3 to 21 and ends at y 21, so this point is the middle of its lower
    // edge.
    eraser = juce::MouseCursor (images.eraser, 12, 21);
    knife = juce::MouseCursor (images.knife, 3, 21);
}
} // namespace ui
