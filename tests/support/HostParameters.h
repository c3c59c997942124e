#pragma once

// A processor's host parameters, read and set as a host would, so that a
// test file needs no plug-in module of its own. A call on an id the
// processor has no parameter for fails the test (reads then give NaN).

#include <juce_core/juce_core.h>

class ProcessorFacets;

namespace zibrotest
{
bool hasParameter (ProcessorFacets& p, const juce::String& id);
// The value 0..1, as the host sees it.
float normalisedParameter (ProcessorFacets& p, const juce::String& id);
void setNormalisedParameter (ProcessorFacets& p, const juce::String& id, float value);
// The value in the parameter's own range; set through that range, the host told.
float rawParameter (ProcessorFacets& p, const juce::String& id);
void setRawParameter (ProcessorFacets& p, const juce::String& id, float value);
// A value in the parameter's own range as the 0..1 value the host would see.
float normalisedFromRaw (ProcessorFacets& p, const juce::String& id, float raw);
} // namespace zibrotest
