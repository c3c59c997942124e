// Automation in the state document.

#include "state/TrackChildren.h"

namespace zibro::state
{
void writeTrackAutomationClips (ChildSink&, std::size_t, const Sonvale::Track&, WriteContext&) {}
void readTrackAutomationClips (const juce::XmlElement&, std::size_t, Sonvale::Track&, ReadContext&) {}
} // namespace zibro::state
