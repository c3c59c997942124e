/*
 * Gives tests a do-nothing plug-in instance whose parameters can be moved from outside. The
 * constructor hands each parameter over to the plug-in, which owns it from then on, and a change
 * made through the plug-in reaches the parameter's listeners as well as its stored value.
 */
#pragma once

// A plug-in with `count` plain parameters ("p0", "p1", ...), for tests of
// what listens to hosted parameters.

#include "support/NullProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zibrotest
{
struct TestParam final : juce::AudioPluginInstance::HostedParameter
{
    explicit TestParam (int i) : id ("p" + juce::String (i)) {}
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int) const override { return id; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    juce::String id;
    float value = 0.5f;
};

class ParamPlugin final : public NullProcessor<juce::AudioPluginInstance>
{
public:
    explicit ParamPlugin (int count)
    {
        for (int i = 0; i < count; ++i)
            addHostedParameter (std::make_unique<TestParam> (i));
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Params"; }
    // Stores the value through setValue and then tells the listeners. `index` must be below the
    // constructor's count, since the looked-up pointer is used unchecked.
    void set (int index, float v) { getParameters()[index]->setValueNotifyingHost (v); }
};
} // namespace zibrotest
