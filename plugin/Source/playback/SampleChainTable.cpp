/*
 * Keeps one effect chain per path, in a list that owns the chains in creation order and in a
 * path-sorted index of plain pointers that is published for readers. chainFor() searches the list
 * first and, on a miss, prepares a chain, publishes a whole new index containing it and only then
 * appends it to the list.
 */
#include "playback/SampleChainTable.h"

#include <algorithm>

namespace Playback
{
namespace
{
// Has to order paths as the sort in chainFor() does, or the binary search in Index::find would
// miss entries.
bool pathBefore (const std::pair<juce::String, AirwindowsEffectChain*>& entry, const juce::String& path) noexcept
{
    return entry.first.compare (path) < 0;
}
} // namespace

AirwindowsEffectChain* SampleChainTable::Index::find (const juce::String& path) const noexcept
{
    const auto it = std::lower_bound (entries.begin(), entries.end(), path, pathBefore);
    return it != entries.end() && it->first == path ? it->second : nullptr;
}

AirwindowsEffectChain* SampleChainTable::find (const juce::String& path) const noexcept
{
    for (const auto& entry : owned)
        if (entry.first == path)
            return entry.second.get();
    return nullptr;
}

AirwindowsEffectChain& SampleChainTable::chainFor (const juce::String& path)
{
    if (auto* existing = find (path))
        return *existing;

    auto chain = std::make_unique<AirwindowsEffectChain>();
    chain->setSampleRate (sampleRate, blockSize);

    // The new index is complete before anything changes, so a failed
    // allocation leaves the table as it was.
    Index next;
    next.entries.reserve (owned.size() + 1);
    for (const auto& entry : owned)
        next.entries.emplace_back (entry.first, entry.second.get());
    next.entries.emplace_back (path, chain.get());
    std::sort (next.entries.begin(), next.entries.end(),
               [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });
    owned.reserve (owned.size() + 1); // so the append below cannot throw

    // Taken before chain is moved from. The chain stays at its heap address when owned
    // reallocates, so the pointers in published indexes remain valid.
    auto* made = chain.get();
    published.publish (std::move (next));
    owned.emplace_back (path, std::move (chain));
    return *made;
}

void SampleChainTable::setSampleRate (float rate, int block)
{
    sampleRate = rate;
    blockSize = block;
    for (auto& entry : owned)
        entry.second->setSampleRate (rate, block);
}
} // namespace Playback
