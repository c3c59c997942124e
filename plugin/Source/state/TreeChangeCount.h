#pragma once

// Counts the changes of a value tree and its children (a property, a child
// added, removed or moved, the tree redirected to another), on whichever
// thread makes them, so a writer of the tree's text can tell the text it
// wrote before still holds. Lives no longer than the tree it watches.

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

namespace zibro::state
{
class TreeChangeCount final : private juce::ValueTree::Listener
{
public:
    explicit TreeChangeCount (juce::ValueTree& watched) : tree (watched) { tree.addListener (this); }
    ~TreeChangeCount() override { tree.removeListener (this); }
    TreeChangeCount (const TreeChangeCount&) = delete;
    TreeChangeCount& operator= (const TreeChangeCount&) = delete;

    std::uint64_t count() const noexcept { return changes.load (std::memory_order_acquire); }

private:
    void changed() noexcept { changes.fetch_add (1, std::memory_order_acq_rel); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
    void valueTreeRedirected (juce::ValueTree&) override { changed(); }

    juce::ValueTree& tree;
    std::atomic<std::uint64_t> changes { 0 };
};
} // namespace zibro::state
