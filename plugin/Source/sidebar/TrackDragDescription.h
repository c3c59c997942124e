#pragma once

// The description a track dragged out of a track list carries inside the
// process: "zibro-track:" + "main" or "aux" (the list it left) + ":" + the
// track id + ":" + its processor's identity in lowercase hexadecimal. The
// identity is the processor's address as a number: a reader compares it with
// the processors it knows and never turns it back into a pointer, so a stale
// or forged description names no processor. Pure; any thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

class ProcessorFacets;

namespace TrackDrag
{
struct Description
{
    bool fromAuxList = false;
    int trackId = -1;
    std::uint64_t processorIdentity = 0;
};

std::uint64_t identityOf (const ProcessorFacets& processor) noexcept;
juce::String describe (bool fromAuxList, int trackId, const ProcessorFacets& processor);
// A valid description: the prefix (case-sensitive), at least three fields,
// an id of 0 or more and a non-zero identity; nothing otherwise.
std::optional<Description> parse (const juce::String& description);
} // namespace TrackDrag
