#pragma once

// The pen, eraser and knife cursors the timeline views share (24 x 24, the
// pen's and knife's hot spot at the tip, the eraser's under its middle).

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
struct ToolCursorImages
{
    juce::Image pen, eraser, knife;
};
ToolCursorImages makeToolCursorImages();
void makeToolCursors (juce::MouseCursor& pencil, juce::MouseCursor& eraser, juce::MouseCursor& knife);
} // namespace ui
