#pragma once

// The host state (getStateInformation) of a processor as one line of text,
// for comparing two states of a session: the save time, the dirty counter
// (it moves with every save request, not with the session) and the undo
// history the host state carries along are left out.

#include <juce_core/juce_core.h>

class ProcessorFacets;

namespace zibrotest
{
juce::String hostStateText (ProcessorFacets& p);

// Where two texts first differ, with some context on both sides.
juce::String firstDifference (const juce::String& a, const juce::String& b);
} // namespace zibrotest
