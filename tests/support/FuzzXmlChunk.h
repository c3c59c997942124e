#pragma once

// Fuzz bytes wrapped as JUCE's binary XML chunk (AudioProcessor::
// copyXmlToBinary's layout: the magic number, the text's byte count, the
// text and a zero byte), so a fuzzer reaches a state reader with text of
// its own. Header-only.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace zibrotest
{
inline juce::MemoryBlock wrappedXmlChunk (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryBlock wrapped;
    {
        juce::MemoryOutputStream out (wrapped, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size);
        out.write (data, size);
        out.writeByte (0);
    }
    return wrapped;
}
} // namespace zibrotest
