#pragma once

// A fixture plug-in made known to a processor, as a scan would.

#include "processor/ProcessorFacets.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibrotest
{
juce::PluginDescription knowFixture (ProcessorFacets& p, const char* bundle);
} // namespace zibrotest
