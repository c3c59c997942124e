#pragma once

// One key or gesture of the hint bar with what it does ("Shift+drag" /
// "loop region"). Either may be empty: an empty key shows the label alone.

#include <juce_core/juce_core.h>

#include <vector>

namespace zibro::hints
{
struct Segment
{
    juce::String key, label;
    bool operator== (const Segment&) const = default;
};

// A whole line of the bar: the plain text on the left, then the segments.
struct Hint
{
    juce::String text;
    std::vector<Segment> segments;
    bool operator== (const Hint&) const = default;
};
} // namespace zibro::hints
