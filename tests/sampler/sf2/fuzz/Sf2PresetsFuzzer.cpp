// A SoundFont as the instrument lists find it on disk: the quick preset
// scan reads its preset headers alone. Every preset listed has a header of
// the file behind it (38 bytes each), a name of at most 20 bytes, and the
// list comes sorted by bank, then program.

#include "sampler/Sf2PresetCache.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fuzz.sf2");
    if (! file.replaceWithData (data, size))
        return 0;
    const auto presets = readSf2PresetInfoQuick (file);
    if (presets.size() * 38 > size)
        std::abort();
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].name.size() > 20 || presets[i].index != (std::int32_t) i)
            std::abort();
        if (i > 0 && (presets[i - 1].bank > presets[i].bank
                      || (presets[i - 1].bank == presets[i].bank && presets[i - 1].program > presets[i].program)))
            std::abort();
    }
    return 0;
}
