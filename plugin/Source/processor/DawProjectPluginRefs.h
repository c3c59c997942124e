#pragma once

// Matching the plug-in devices a DAWproject archive names against the
// plug-ins this system knows, for the processor's DAWproject import: effects
// become saved chain entries (placeholders with their state when nothing
// matches), instruments become track instrument assignments, and each
// reference gives one report line. Pure: works on the imported records only.
// Message thread.

#include "processor/DawProjectImportPlugins.h"
#include "formats/DawProject.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace Sonvale::dawproject
{
// The description a reference names, or null.
const juce::PluginDescription* findPluginForReference (const DawProjectExporter::ImportResult::PluginRef& ref,
                                                       const juce::Array<juce::PluginDescription>& known);

void resolveDawProjectPluginRefs (const std::vector<DawProjectExporter::ImportResult::PluginRef>& refs, bool master,
                                  std::vector<Track>& tracks, const juce::Array<juce::PluginDescription>& known,
                                  PluginResolution& out);
} // namespace Sonvale::dawproject
