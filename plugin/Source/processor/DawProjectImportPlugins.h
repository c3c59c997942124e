#pragma once

// What a DAWproject import makes of the plug-in devices the archive names
// (see DawProjectPluginRefs.h), without the plug-in classes: the import's own
// file (ProcessorDawProject.cpp) includes this. Message thread.

#include "formats/DawProject.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

class VST3PluginScanner;

namespace Sonvale::dawproject
{
struct PluginResolution
{
    std::vector<Track::SerializedEffect> masterEffects;
    std::vector<std::pair<int, juce::String>> pendingInstrumentLoads; // track index, plug-in identifier
    juce::String report;
};

// The track devices, then the master's, matched against the plug-ins the scanner knows.
PluginResolution resolveImportedPlugins (const DawProjectExporter::ImportResult& result, std::vector<Track>& tracks,
                                         const VST3PluginScanner& scanner);
} // namespace Sonvale::dawproject
