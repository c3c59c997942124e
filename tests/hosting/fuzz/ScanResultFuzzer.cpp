// The scan program's result document, which a plug-in under examination
// shares a process with: any bytes, through the scanner's guarded reader.
// Each description read has what the scanner's list needs.

#include "hosting/VST3PluginScanner.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::Array<juce::PluginDescription> found;
    if (! VST3PluginScanner::readScanResult (data, size, found) && ! found.isEmpty())
        std::abort();
    juce::KnownPluginList list;
    for (const auto& description : found)
    {
        list.addType (description);
        (void) VST3PluginScanner::getCapabilities (description);
        (void) VST3PluginScanner::getSubcategoryDisplayName (description);
    }
    return 0;
}
