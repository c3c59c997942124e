/*
 * Finds which class of a plug-in file a description stands for, as a zero-based position. The
 * caller counts the file's known classes first and passes that count in, which decides whether the
 * scanner program has to run at all.
 */
#include "hosting/PluginDescriptionIndex.h"

#include "hosting/VST3PluginScanner.h"
#include "log/DebugLog.h"

namespace zibro::hosting
{
int countKnownClassesInFile (const juce::PluginDescription& description,
                             const juce::Array<juce::PluginDescription>& known)
{
    int count = 0;
    for (const auto& d : known)
        if (d.pluginFormatName == description.pluginFormatName && d.fileOrIdentifier == description.fileOrIdentifier)
            ++count;
    return count;
}

// Unique ids are tried over the whole list before any name. If entry 0 shares the name but entry 2
// has the id, the answer is 2.
int indexOfDescription (const juce::PluginDescription& description,
                        const juce::Array<juce::PluginDescription>& typesInFileOrder)
{
    for (int i = 0; i < typesInFileOrder.size(); ++i)
        if (typesInFileOrder.getReference (i).uniqueId == description.uniqueId)
            return i;
    for (int i = 0; i < typesInFileOrder.size(); ++i)
        if (typesInFileOrder.getReference (i).name == description.name)
            return i;
    return -1;
}

int findDescriptionIndexInFile (const juce::PluginDescription& description, int knownClassesInFile,
                                const juce::File& scannerProgram)
{
    // A count of 0, for a file not in the known list, also takes this short way.
    if (knownClassesInFile <= 1)
        return 0;
    const auto listed = VST3PluginScanner::scanFileWithProgram (scannerProgram, description.pluginFormatName,
                                                                description.fileOrIdentifier,
                                                                VST3PluginScanner::defaultFileTimeoutMs);
    // A scan that did not complete is treated like an absent class: both end in the logged
    // fallback to 0.
    const int index = listed.status == VST3PluginScanner::OutOfProcessScanResult::examined
                          ? indexOfDescription (description, listed.descriptions)
                          : -1;
    if (index >= 0)
        return index;
    appendDebugLog ("[Sandbox] class of " + description.name + " not found in " + description.fileOrIdentifier
                    + "; the worker creates its first class");
    return 0;
}
} // namespace zibro::hosting
