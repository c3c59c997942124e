#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// JUCE's binary XML wrapper: magic, the text's length, the text and a zero.
std::vector<char> xmlChunk (const std::string& text, std::uint32_t declaredLength)
{
    std::vector<char> chunk;
    const auto put32 = [&chunk] (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            chunk.push_back ((char) ((v >> (8 * i)) & 0xFF));
    };
    put32 (0x21324356);
    put32 (declaredLength);
    chunk.insert (chunk.end(), text.begin(), text.end());
    chunk.push_back ('\0');
    return chunk;
}

std::vector<char> xmlChunk (const std::string& text) { return xmlChunk (text, (std::uint32_t) text.size()); }

// A host's stored chunk is not trusted: these once looped for ever in JUCE's
// parser or read past the end of the heap block.
TEST (ProcessorHostileState, RefusedChunksLeaveTheStateAlone)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto* volume = p.getParameters().getParameter ("masterVolume");
    volume->setValueNotifyingHost (0.5f);

    const std::string params = "<Parameters><PARAM id=\"masterVolume\" value=\"0.25\"/>";
    const std::vector<std::vector<char>> hostile {
        xmlChunk (params + "<?x?>b</Parameters>"),
        xmlChunk ("<a><?x?>b</a>"),
        xmlChunk ("<t\xEC"),
        xmlChunk ("<-\xFA"),
        xmlChunk (params + "<n>\xFA</n></Parameters>"),
        xmlChunk (std::string (3000, '<')),
        xmlChunk ("<!DOCTYPE P [<!ENTITY e \"x\">]>" + params + "</Parameters>"),
        std::vector<char> (10, 'V'),
        { 'V', 'C', '2', '!', '\x10' },
    };
    for (const auto& chunk : hostile)
    {
        p.setStateInformation (chunk.data(), (int) chunk.size());
        EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.5f);
    }
    p.setStateInformation (nullptr, 0);

    // A length past the chunk reads only what the chunk holds.
    auto longer = xmlChunk (params + "</Parameters>", 0x7FFFFFF0u);
    p.setStateInformation (longer.data(), (int) longer.size());
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.25f);

    juce::MemoryBlock saved;
    volume->setValueNotifyingHost (0.75f);
    p.getStateInformation (saved);
    volume->setValueNotifyingHost (0.1f);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.75f);
}
} // namespace
