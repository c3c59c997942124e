#include "state/KeptElements.h"

#include "state/XmlValues.h"

namespace zibro::state
{
void KeptElements::beginRestore()
{
    for (auto& [tag, entry] : kept)
        entry.seenThisRestore = false;
}

namespace
{
// No writer of the document mixes text with child elements. JUCE's single-line
// writer cannot write such a mix (an element after text that has children of
// its own makes it print a null line break), so text beside elements is
// dropped from what is kept; text as an element's only content stays.
void dropTextBesideElements (juce::XmlElement& element)
{
    bool hasElementChild = false;
    for (auto* child : element.getChildIterator())
        hasElementChild = hasElementChild || ! child->isTextElement();
    if (! hasElementChild)
        return;
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        dropTextBesideElements (*child);
}
} // namespace

void KeptElements::keep (const juce::XmlElement& element, bool repeated)
{
    auto& entry = kept[element.getTagName()];
    if (! entry.seenThisRestore || ! repeated)
        entry.elements.clear();
    entry.seenThisRestore = true;
    auto copy = std::make_unique<juce::XmlElement> (element);
    dropTextBesideElements (*copy);
    entry.elements.push_back (std::move (copy));
}

void KeptElements::forget (const juce::String& tag)
{
    kept.erase (tag);
}

bool KeptElements::has (const juce::String& tag) const
{
    const auto* found = find (tag);
    return found != nullptr && ! found->empty();
}

const std::vector<std::unique_ptr<juce::XmlElement>>* KeptElements::find (const juce::String& tag) const
{
    const auto it = kept.find (tag);
    return it == kept.end() ? nullptr : &it->second.elements;
}

void KeptElements::writeTo (const juce::String& tag, juce::XmlElement& parent) const
{
    if (const auto* found = find (tag))
        for (const auto& e : *found)
            parent.addChildElement (new juce::XmlElement (*e));
}
} // namespace zibro::state
