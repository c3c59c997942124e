#include "AddLaneMenuRig.h"

#include "effects/EffectChain.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "support/NullProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Always reads 0.5 and ignores writes, so only its name and id matter to a test. The id comes from
// the position, "p0", "p1" and so on, which keeps parameters with equal names apart.
struct NamedParam final : juce::AudioPluginInstance::HostedParameter
{
    explicit NamedParam (juce::String n, int i) : name (std::move (n)), id ("p" + juce::String (i)) {}
    float getValue() const override { return 0.5f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    juce::String name, id;
};

// A hosted plug-in with the given name and parameter names.
class NamedPlugin final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    // Adds the parameters in the order of the array, so a parameter's index is the index of its
    // name there.
    NamedPlugin (juce::String pluginName, const juce::StringArray& params) : name (std::move (pluginName))
    {
        for (int i = 0; i < params.size(); ++i)
            addHostedParameter (std::make_unique<NamedParam> (params[i], i));
    }
    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
    juce::String name;
};
} // namespace

void addlanetest::installNamedInstrument (ProcessorFacets& p, int position, const juce::String& name,
                                          const juce::StringArray& params)
{
    p.getPluginHosting().installVST3Instrument (position, std::make_unique<NamedPlugin> (name, params));
}

// Effects are numbered from 0, so a count of 2 adds "Fx0" and "Fx1", each with Gain and Tone. The
// track must already have a chain; a count of 0 adds nothing.
void addlanetest::MenuRig::addHostedEffects (int trackId, int count)
{
    auto* chain = p->getTrackEffectChains().getEffectChain (trackId);
    for (int e = 0; e < count; ++e)
        chain->addVST3Effect (std::make_unique<NamedPlugin> ("Fx" + juce::String (e), juce::StringArray { "Gain", "Tone" }),
                              "fixture." + juce::String (e), "Fx" + juce::String (e), "Zibro", {});
}

bool addlanetest::hostsInstrument (ProcessorFacets& p, int trackId) { return p.getPluginHosting().getVST3Instrument (trackId) != nullptr; }
