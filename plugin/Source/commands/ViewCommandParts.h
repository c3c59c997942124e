#pragma once

// Pieces of the view commands that their tests reach directly.

#include <juce_graphics/juce_graphics.h>

namespace zibro::commands
{
enum class PngWrite
{
    written,
    cannotOpen, // the path could not be made a new file of ours
    encodeFailed,
    writeFailed
};

// Deletes whatever is at file (a link itself, never what it points to), then
// creates it anew, O_EXCL and O_NOFOLLOW with mode 0600, so a name planted in
// a shared folder cannot redirect the write, and writes the image as PNG.
PngWrite writePngAsNewFile (const juce::Image& image, const juce::File& file);

// A size x size picture of the current knob skin at value (held to 0..1) on
// the palette's background; an invalid image for a size outside 1..4096.
juce::Image renderKnobProbe (float value, int size);
} // namespace zibro::commands
