// A VST3 bundle's Contents/Resources/moduleinfo.json as its maker shipped it:
// the scanner stamps the bundle with the version the file gives, read
// through the guarded text and JSON readers.

#include "hosting/VST3PluginScanner.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto bundle = [] {
        const auto b = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Fuzz.vst3");
        b.getChildFile ("Contents/x86_64-linux").createDirectory();
        b.getChildFile ("Contents/x86_64-linux/Fuzz.so").replaceWithText ("not a library");
        b.getChildFile ("Contents/Resources").createDirectory();
        return b;
    }();
    if (! bundle.getChildFile ("Contents/Resources/moduleinfo.json").replaceWithData (data, size))
        return 0;
    const auto stamp = VST3PluginScanner::stampOf (bundle.getFullPathName());
    if (! stamp.isKnown())
        std::abort();
    return 0;
}
