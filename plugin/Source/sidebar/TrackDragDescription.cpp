/*
 * Turns a dragged track into text and back. describe() writes the fields and parse() checks them
 * again one by one, so the two must change together. Both sides get the processor's number from
 * identityOf() or compare against it.
 */
#include "sidebar/TrackDragDescription.h"

#include <cstring>

namespace TrackDrag
{
namespace
{
constexpr const char* prefix = "zibro-track:";

// All of the text as a hexadecimal number; 0 for anything else (0 is no identity).
std::uint64_t hexValue (const juce::String& text) noexcept
{
    // Sixteen digits fill 64 bits exactly; a seventeenth would push the first one out of the
    // value.
    if (text.isEmpty() || text.length() > 16)
        return 0;
    std::uint64_t value = 0;
    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit < 0)
            return 0;
        // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 16 + 15 = 31.
        value = (value << 4) | (std::uint64_t) digit;
    }
    return value;
}
} // namespace

std::uint64_t identityOf (const ProcessorFacets& processor) noexcept
{
    return (std::uint64_t) reinterpret_cast<std::uintptr_t> (&processor);
}

juce::String describe (bool fromAuxList, int trackId, const ProcessorFacets& processor)
{
    // Auxiliary track 3 of a processor at address 0x7f10 becomes "zibro-track:aux:3:7f10". A
    // negative id would carry a minus sign, which parse() refuses.
    return juce::String (prefix) + (fromAuxList ? "aux" : "main") + ":" + juce::String (trackId) + ":"
           + juce::String::toHexString ((juce::int64) identityOf (processor));
}

std::optional<Description> parse (const juce::String& description)
{
    if (! description.startsWith (prefix))
        return std::nullopt;
    const auto fields = juce::StringArray::fromTokens (description.substring ((int) std::strlen (prefix)), ":", "");
    // The id in decimal, at most nine digits so it fits an int.
    if (fields.size() < 3 || fields[1].isEmpty() || fields[1].length() > 9 || ! fields[1].containsOnly ("0123456789"))
        return std::nullopt;
    Description d;
    // Only the exact word "aux" sets the flag; another first field leaves it false.
    d.fromAuxList = fields[0] == "aux";
    d.trackId = fields[1].getIntValue();
    d.processorIdentity = hexValue (fields[2]);
    if (d.trackId < 0 || d.processorIdentity == 0)
        return std::nullopt;
    return d;
}
} // namespace TrackDrag
