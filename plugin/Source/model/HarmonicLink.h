#pragma once

#include <cstdint>

namespace Sonvale
{
// Ties a slave note to a master note by a just ratio:
//   f(slave) = f(master) * slaveHarmonic / masterHarmonic * 2^octaveTranspose.
// A link whose harmonic numbers are not both above 0, or whose notes do not
// both exist, constrains nothing; the frequency solver checks that, not this
// record. Kept by the processor in a list guarded by its note lock.
struct HarmonicLink
{
    int32_t id = 0;
    int32_t slaveNoteId = 0;
    int32_t masterNoteId = 0;
    int32_t slaveHarmonic = 0;
    int32_t masterHarmonic = 0;
    int32_t octaveTranspose = 0; // may be negative
};
} // namespace Sonvale
