#pragma once

// KeptElements: the stand-in for every part of the state document whose
// reader and writer this build does not have. A restore hands each such
// element here; the next save writes it back, byte for byte, in its place in
// the child order. So a session saved by a build that understands more
// survives a load and a save by this one.
//
// Each tag keeps either its last occurrence (the later one wins, as a reader
// would apply it) or, for tags the document repeats (one per track, chain or
// panel), every occurrence of the document that last carried the tag.
//
// Threads: used only inside a save or restore, under the session's state lock.

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

namespace zibro::state
{
class KeptElements
{
public:
    // A restore begins: tags not seen in this document keep their elements
    // until beginRestore is called again.
    void beginRestore();
    // An element of `tag` read from the document; `repeated` keeps every
    // occurrence of this document rather than the last one.
    void keep (const juce::XmlElement& element, bool repeated);
    // Drops what a tag kept (a full restore clears the session part it stands for).
    void forget (const juce::String& tag);
    void clear() { kept.clear(); }

    bool has (const juce::String& tag) const;
    // Appends copies of the kept elements of `tag` to `parent`.
    void writeTo (const juce::String& tag, juce::XmlElement& parent) const;
    const std::vector<std::unique_ptr<juce::XmlElement>>* find (const juce::String& tag) const;

private:
    struct Entry
    {
        std::vector<std::unique_ptr<juce::XmlElement>> elements;
        bool seenThisRestore = false;
    };
    std::map<juce::String, Entry> kept;
};
} // namespace zibro::state
