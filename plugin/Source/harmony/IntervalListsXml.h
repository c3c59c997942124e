#pragma once

// The saved form of the two custom interval lists: elements "CustomIntervals"
// and "CustomSubIntervals" under the state root, each with one "Interval"
// child per entry carrying the integer attributes "num" and "den". The state
// serializer and the undo snapshots call these.
//
// Threads: message thread (the lists belong to it).

#include "harmony/IntervalSettings.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace Sonvale::harmony
{
std::unique_ptr<juce::XmlElement> intervalListToXml (const juce::String& tag, const std::vector<IntervalRatio>& list);
// Every "Interval" child as written, in document order; null gives an empty list.
std::vector<IntervalRatio> intervalListFromXml (const juce::XmlElement* element);

// Appends both elements to `state`.
void writeCustomIntervalLists (juce::XmlElement& state, const IntervalSettings& settings);
// Replaces both lists from the children of `state`; a missing element gives an
// empty list. Entries are admitted by the custom-list rule (positive terms,
// ascending, none within 1e-6 of another), so a list this program saved comes
// back unchanged, whether empty or holding the 13 default ratios, while a
// hand-edited one cannot bring in a zero or negative term.
void readCustomIntervalLists (const juce::XmlElement& state, IntervalSettings& settings);
} // namespace Sonvale::harmony
