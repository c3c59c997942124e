/*
 * Finds a plug-in's name by comparing identifier strings over a list deduplicated anew on each
 * call, so a lookup costs a full pass.
 */
#include "processor/KnownPluginNames.h"

#include "hosting/VST3PluginScanner.h"

bool findKnownVst3PluginName (VST3PluginScanner& scanner, const juce::String& pluginId, juce::String& name)
{
    const auto known = VST3PluginScanner::deduplicatePlugins (scanner.getKnownPluginList().getTypes(), true);
    for (const auto& description : known)
        if (description.createIdentifierString() == pluginId)
        {
            name = description.name;
            return true;
        }
    // The caller's name is left untouched here.
    return false;
}
