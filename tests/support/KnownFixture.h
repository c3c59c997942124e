#pragma once

// A fixture plug-in made known to a processor, as a scan would.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibrotest
{
inline juce::PluginDescription knowFixture (ProcessorFacets& p, const char* bundle)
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
