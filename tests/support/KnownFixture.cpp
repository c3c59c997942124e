/*
 * Reads the plug-in types in a VST3 bundle and adds the first to the processor's known list; when
 * none is found, the list stays as it was and an empty description comes back.
 */
#include "support/KnownFixture.h"

#include "processor/PluginHosting.h"

namespace zibrotest
{
juce::PluginDescription knowFixture (ProcessorFacets& p, const char* bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
        return {};
    p.getPluginHosting().getKnownPluginList().addType (*found[0]);
    return *found[0];
}
} // namespace zibrotest
