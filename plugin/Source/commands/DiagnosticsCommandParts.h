#pragma once

// Pieces of the diagnostics commands that their tests and benchmarks reach
// directly.

#include <juce_core/juce_core.h>

namespace zibro::commands
{
// The non-empty lines among the last `lines` lines of the file, oldest first
// (a line ends at a line feed; a last line without one counts; a carriage
// return before the feed is dropped). Reads only the file's tail, so its cost
// follows the window, not the log. Empty for lines <= 0 or an unreadable file.
juce::StringArray tailLines (const juce::File& file, int lines);
} // namespace zibro::commands
