// Untrusted host state: restore it, save the result, and check that a second
// restore and save of that gives the same document (ignoring the save time).

#include "../FakeSession.h"

#include "state/StatePacking.h"
#include "state/StateSerializer.h"

#include <cstdint>
#include <cstdlib>

namespace
{
std::unique_ptr<zibrotest::FakeSession> makeSession()
{
    auto s = std::make_unique<zibrotest::FakeSession>();
    Sonvale::Track track (0);
    Sonvale::Clip clip;
    clip.id = 1;
    clip.lengthBeats = 4.0f;
    clip.loopCount = 3;
    Sonvale::ClipNote cn;
    cn.id = 1000;
    clip.notes = { cn };
    track.clips = { clip };
    s->trackList = { track };
    return s;
}

juce::String saved (zibrotest::FakeSession& s, StateSaveContext context)
{
    juce::MemoryBlock block;
    StateSerializer::serialize (s, block, context, true);
    juce::String error;
    const auto root = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (root == nullptr)
        std::abort(); // our own output must always read back
    return zibrotest::withoutTimestamp (*root);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the context and whether the rest is wrapped as a
    // packed block (most inputs), so the fuzzer reaches the document reader.
    const auto context = static_cast<StateSaveContext> (data[0] & 3);
    const bool wrap = (data[0] & 4) == 0;
    juce::MemoryBlock block;
    if (wrap)
    {
        block.append ("VC2!", 4);
        const auto length = (juce::uint32) (size - 1);
        block.append (&length, 4);
        block.append (data + 1, size - 1);
    }
    else
        block.append (data + 1, size - 1);

    auto first = makeSession();
    if (StateSerializer::deserialize (*first, block.getData(), (int) block.getSize(), context)
        != StateSerializer::LoadOutcome::restored)
        return 0;

    // Duplicate keeps every id and counter, so its documents must be stable.
    juce::MemoryBlock copy;
    StateSerializer::serialize (*first, copy, StateSaveContext::Duplicate, true);
    auto second = makeSession();
    if (StateSerializer::deserialize (*second, copy.getData(), (int) copy.getSize(), StateSaveContext::Duplicate)
        != StateSerializer::LoadOutcome::restored)
        std::abort();
    if (saved (*first, StateSaveContext::Duplicate) != saved (*second, StateSaveContext::Duplicate))
        std::abort();
    return 0;
}
