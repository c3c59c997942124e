#pragma once

// The per-chord transforms: strum, arpeggio and voicing spread, each with its
// parameters and the one-chord step it runs for every chord group with that
// group's values (values rounded to whole numbers where they pick an item or
// a count, a toggle on above 0.5). Each factory makes a fresh descriptor.
// Message thread.

#include "processor/PerChordSession.h"

#include <optional>

namespace PerChord
{
Descriptor makeStrumDescriptor();
Descriptor makeArpeggioDescriptor();
Descriptor makeVoicingDescriptor();
// "strum", "arpeggio", "voicing" or "voicing_spread"; none for any other kind.
std::optional<Descriptor> makeDescriptor (const juce::String& kind);
} // namespace PerChord
