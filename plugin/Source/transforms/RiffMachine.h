#pragma once

// The riff generator: a seeded random figure after the given notes, made
// only of the pitches (with their cents) those notes use. It creates notes
// through the processor and never changes or removes the given ones.
// Message thread (the processor's note operations take the note lock).

#include <cstdint>
#include <vector>

class ProcessorFacets;

namespace RiffMachine
{
struct Params
{
    float density = 0.6f; // chance of a note on each grid step; clamped to 0..1
    float length = 4.0f;  // beats of riff; at least one grid step
    std::uint32_t seed = 12345;
    float grid = 0.25f; // beats between riff positions and the length of each riff note; at least 0.01
};

// The ids of the notes it created, in creation (and time) order. Ids with no
// stored free note are skipped; none found, or a density, length or grid
// that is not finite, creates nothing. At most 65,536 steps are walked. The
// same notes, parameters and seed give the same riff.
std::vector<int> generate (ProcessorFacets& processor, const std::vector<int>& noteIds, const Params& params);
} // namespace RiffMachine
