#pragma once

// The name of a known plug-in by its identifier, for files that show one
// without the plug-in classes (ProcessorTrackInstrument.cpp). Message thread.

#include <juce_core/juce_core.h>

class VST3PluginScanner;

// The name of the first of the scanner's known plug-ins (duplicates removed)
// with the identifier; false when none has it.
bool findKnownVst3PluginName (VST3PluginScanner& scanner, const juce::String& pluginId, juce::String& name);
