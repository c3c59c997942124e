#pragma once

// The settings of a track's built-in synthesizers inside its Track element:
// "VAParams" for the virtual-analog engine and "Dx7Enhanced" (older
// documents: "Dx7ModMatrix") for the FM engine and its modulation matrix.
//
// Threads: inside a save or restore, under the session's state lock.

#include "state/DocumentElements.h"

#include <cstddef>

namespace zibro::state
{
// "VAParams", when the session holds a VA engine at the position.
void writeVaParams (ChildSink& track, std::size_t position, WriteContext&);
// Applies "VAParams" when the element has one, making the engine if needed.
void readVaParams (const juce::XmlElement& track, std::size_t position, const Sonvale::Track& record, ReadContext&);

// "Dx7Enhanced", when the record's FM settings or the slot's matrix differ from the defaults.
void writeFmSettings (ChildSink& track, std::size_t position, const Sonvale::Track& record, WriteContext&);
// Clears the matrix slots and the FM output filter, then applies "Dx7Enhanced"
// or, without one, the older "Dx7ModMatrix".
void readFmSettings (const juce::XmlElement& track, std::size_t position, Sonvale::Track& record, ReadContext&);

} // namespace zibro::state
