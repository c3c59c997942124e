#pragma once

// The session as a Duplicate document, for comparing two states of a
// processor: the save time and the dirty counter (it moves with every save
// request, not with the session) are left out.

#include "processor/ProcessorFacets.h"

namespace zibrotest
{
juce::String sessionText (ProcessorFacets& p);
} // namespace zibrotest
