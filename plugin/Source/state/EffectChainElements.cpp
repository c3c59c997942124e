// Effect chains in the state document.

#include "state/TrackChildren.h"

namespace zibro::state
{
void writeTrackEffectChains (ChildSink&, std::size_t, const Sonvale::Track&, WriteContext&) {}
void readTrackInsertChain (const juce::XmlElement&, std::size_t, Sonvale::Track&, ReadContext&) {}
void readTrackNoteEffects (const juce::XmlElement&, std::size_t, Sonvale::Track&, ReadContext&) {}
} // namespace zibro::state
