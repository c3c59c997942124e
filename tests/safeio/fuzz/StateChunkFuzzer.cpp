// A host's stored state chunk, as setStateInformation receives it: JUCE's
// binary XML wrapper read through the guarded reader, then turned into the
// parameter tree as the processor does, written out and read once more.

#include "safeio/UntrustedText.h"

#include "../../support/FuzzXmlChunk.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    // Bare bytes as a wrapped chunk too, so the fuzzer need not find the header.
    const auto wrapped = zibrotest::wrappedXmlChunk (data, size);

    for (const auto& [bytes, count] : { std::pair<const void*, std::size_t> { data, size },
                                        std::pair<const void*, std::size_t> { wrapped.getData(), wrapped.getSize() } })
    {
        zibro::safeio::XmlLimits limits;
        limits.maxDepth = 256;
        auto xml = zibro::safeio::parseUntrustedXmlFromBinary (bytes, count, limits, error);
        if (xml == nullptr)
        {
            if (error.isEmpty())
                std::abort();
            continue;
        }
        const auto tree = juce::ValueTree::fromXml (*xml);
        const auto text = xml->toString();
        // JUCE's reader is lenient (stray entities, mismatched close tags), so
        // what it writes back need not read the same; it must read safely.
        juce::String again;
        (void) zibro::safeio::parseUntrustedXml (text, limits, again);
        (void) tree.toXmlString();
    }
    return 0;
}
