// The plug-in scan cache as read at start-up: any bytes, through the
// scanner's guarded reader. A cache it reads writes out again as a document
// that reads back to the same lists.

#include "hosting/VST3PluginScanner.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    VST3PluginScanner scanner;
    juce::String why;
    if (! scanner.readCacheDocument (data, size, &why))
    {
        if (why.isEmpty())
            std::abort();
        return 0;
    }
    const auto text = scanner.createCacheXml()->toString();
    VST3PluginScanner again;
    if (! again.readCacheDocument (text.toRawUTF8(), text.getNumBytesAsUTF8(), &why)
        || again.getKnownTypes().size() != scanner.getKnownTypes().size()
        || again.getBlacklistedFiles() != scanner.getBlacklistedFiles()
        || again.getCustomScanPaths() != scanner.getCustomScanPaths())
        std::abort();
    return 0;
}
