/*
 * Reaches parameters by id through the processor's parameter tree, or by place through its
 * AudioProcessor. Apart from hasParameter, the calls that take an id go through find, which
 * records a test failure for an unknown one. The caller then skips the set or returns NaN, so the
 * test runs on instead of following a null pointer.
 */
#include "support/HostParameters.h"

#include "processor/ProcessorFacets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <limits>

namespace zibrotest
{
namespace
{
juce::RangedAudioParameter* find (ProcessorFacets& p, const juce::String& id)
{
    auto* param = p.getParameters().getParameter (id);
    if (param == nullptr)
        ADD_FAILURE() << "no host parameter " << id;
    return param;
}

// NaN equals nothing, itself included, so a later equality check on a missing parameter fails too.
constexpr float missing = std::numeric_limits<float>::quiet_NaN();
} // namespace

bool hasParameter (ProcessorFacets& p, const juce::String& id) { return p.getParameters().getParameter (id) != nullptr; }

float normalisedParameter (ProcessorFacets& p, const juce::String& id)
{
    auto* param = find (p, id);
    return param != nullptr ? param->getValue() : missing;
}

void setNormalisedParameter (ProcessorFacets& p, const juce::String& id, float value)
{
    if (auto* param = find (p, id))
        param->setValueNotifyingHost (value);
}

float rawParameter (ProcessorFacets& p, const juce::String& id)
{
    // find goes first for its failure report; the raw lookup alone would just give null.
    const auto* raw = find (p, id) != nullptr ? p.getParameters().getRawParameterValue (id) : nullptr;
    return raw != nullptr ? raw->load() : missing;
}

void setRawParameter (ProcessorFacets& p, const juce::String& id, float value)
{
    // The notifying setter takes 0..1, so the value is converted first: in a linear range of 0 to
    // 10, 5 is sent as 0.5.
    if (auto* param = find (p, id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float normalisedFromRaw (ProcessorFacets& p, const juce::String& id, float raw)
{
    auto* param = find (p, id);
    return param != nullptr ? param->convertTo0to1 (raw) : missing;
}
int parameterCount (ProcessorFacets& p) { return p.getAudioProcessor().getParameters().size(); }

void setParameterAt (ProcessorFacets& p, int index, float value, bool notifyHost)
{
    // JUCE's array gives null for an index out of range, so a bad place ends in the failure below
    // and not in a stray read.
    auto* parameter = p.getAudioProcessor().getParameters()[index];
    if (parameter == nullptr)
        ADD_FAILURE() << "no host parameter at " << index;
    else if (notifyHost)
        parameter->setValueNotifyingHost (value);
    else
        parameter->setValue (value);
}

void setParameterTreeProperty (ProcessorFacets& p, const juce::Identifier& name, const juce::var& value)
{
    // No undo manager is passed, so the change adds no undo step.
    p.getParameters().state.setProperty (name, value, nullptr);
}
juce::MemoryBlock parameterTreeAsHostState (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    // copyState first writes pending parameter values into the tree, so a value set just before is
    // in the block.
    juce::AudioProcessor::copyXmlToBinary (*p.getParameters().copyState().createXml(), block);
    return block;
}
} // namespace zibrotest
