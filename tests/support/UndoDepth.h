#pragma once

// The number of steps on a processor's undo stack, for tests that only count
// them: compiled once, so they need not parse the undo history's headers.

#include <cstddef>

class ProcessorFacets;

namespace zibrotest
{
std::size_t undoDepth (const ProcessorFacets& p);
} // namespace zibrotest
