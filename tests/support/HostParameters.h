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
// The processor's parameters in the host's order: how many, and one set by
// its place (told to the host's listeners or, as a host may, not).
int parameterCount (ProcessorFacets& p);
void setParameterAt (ProcessorFacets& p, int index, float value, bool notifyHost);
// A property of the parameter tree itself (saved with the host state).
void setParameterTreeProperty (ProcessorFacets& p, const juce::Identifier& name, const juce::var& value);
// The parameter tree alone in the host's binary form, as states of the
// earliest versions were saved.
juce::MemoryBlock parameterTreeAsHostState (ProcessorFacets& p);
} // namespace zibrotest
