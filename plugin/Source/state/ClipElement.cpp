// The clips of a track.

#include "state/TrackChildren.h"

namespace zibro::state
{
void writeTrackClips (ChildSink&, std::size_t, const Sonvale::Track&, WriteContext&) {}
void readTrackClips (const juce::XmlElement&, std::size_t, Sonvale::Track&, ReadContext&) {}
} // namespace zibro::state
