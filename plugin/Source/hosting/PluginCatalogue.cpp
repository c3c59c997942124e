// The browsers' read-only queries over the known-plug-in list. Each copies the
// list under the list lock, so callers may keep the result and a scan may run
// meanwhile.
#include "hosting/VST3PluginScanner.h"

#include <set>

juce::Array<juce::PluginDescription> VST3PluginScanner::getInstruments() const
{
    return deduplicatePlugins (getKnownTypes(), true);
}

juce::Array<juce::PluginDescription> VST3PluginScanner::getEffects() const
{
    return deduplicatePlugins (getKnownTypes(), false);
}

// Matches whole parts, case included. An empty result means the part says nothing useful, as with
// a bare "Fx", and tells the caller to fall back; a part without a row is returned unchanged.
juce::String VST3PluginScanner::normalizeSubcategory (const juce::String& part)
{
    static const std::pair<const char*, const char*> labels[] = {
        { "Dynamics", "Dynamics & Compression" },
        { "Restoration", "Restoration" },
        { "Reverb", "Reverbs" },
        { "Delay", "Delays" },
        { "Distortion", "Distortion" },
        { "Filter", "Filters" },
        { "Modulation", "Modulation" },
        { "EQ", "Equalizers" },
        { "Pitch Shift", "Pitch Shift" },
        { "Mastering", "Mastering" },
        { "Analysis", "Analyzers" },
        { "Spatial", "Spatial" },
        { "Surround", "Surround" },
        { "Tools", "Utilities" },
        { "Generator", "Generators" },
        { "Network", "Network" },
    };
    if (part.isEmpty() || part == "Fx")
        return {};
    for (const auto& [from, to] : labels)
        if (part == from)
            return to;
    return part;
}

// The last part of the category decides: "Fx|Reverb" gives "Reverb" and so "Reverbs". A plain "Fx"
// has no bar, is taken whole and yields no label, so the manufacturer names the group, or "Other"
// when that is empty too.
juce::String VST3PluginScanner::getSubcategoryDisplayName (const juce::PluginDescription& description)
{
    const auto& category = description.category;
    const int bar = category.lastIndexOfChar ('|');
    const auto lastPart = bar >= 0 ? category.substring (bar + 1) : category;
    if (auto label = normalizeSubcategory (lastPart); label.isNotEmpty())
        return label;
    if (description.manufacturerName.isNotEmpty())
        return description.manufacturerName;
    return "Other";
}

VST3PluginScanner::PluginGroups VST3PluginScanner::getEffectsBySubcategory() const
{
    PluginGroups groups;
    for (const auto& effect : getEffects())
        groups[getSubcategoryDisplayName (effect)].add (effect);
    return groups;
}

// Covers instruments and effects together, unlike the subcategory grouping.
VST3PluginScanner::PluginGroups VST3PluginScanner::getByManufacturer() const
{
    PluginGroups groups;
    std::set<juce::String> seen;
    // The first entry with a given name, manufacturer and format is kept and later ones are
    // skipped. The same plug-in in two formats therefore appears twice.
    for (const auto& plugin : getKnownTypes())
        if (seen.insert (plugin.name + "|" + plugin.manufacturerName + "|" + plugin.pluginFormatName).second)
            groups[plugin.manufacturerName].add (plugin);
    return groups;
}

// Worked out from the description on each call; nothing is stored.
PluginCapabilities VST3PluginScanner::getCapabilities (const juce::PluginDescription& description)
{
    return PluginCapabilities::detectFromDescription (description);
}
