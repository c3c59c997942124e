/*
 * Converts the two custom ratio lists to XML and back. Writing copies num and den as they stand.
 * Reading collects raw pairs first, then feeds them one at a time through the settings' add
 * methods, so the checks on a ratio live there and not in the parser.
 */
#include "harmony/IntervalListsXml.h"

#include "safeio/UntrustedText.h"

namespace Sonvale::harmony
{
namespace
{
constexpr const char* customTag = "CustomIntervals";
constexpr const char* customSubTag = "CustomSubIntervals";
constexpr const char* entryTag = "Interval";
} // namespace

std::unique_ptr<juce::XmlElement> intervalListToXml (const juce::String& tag, const std::vector<IntervalRatio>& list)
{
    auto element = std::make_unique<juce::XmlElement> (tag);
    for (const auto& r : list)
    {
        auto* child = element->createNewChildElement (entryTag);
        child->setAttribute ("num", r.num);
        child->setAttribute ("den", r.den);
    }
    return element;
}

std::vector<IntervalRatio> intervalListFromXml (const juce::XmlElement* element)
{
    std::vector<IntervalRatio> list;
    if (element == nullptr)
        return list;
    for (const auto* child : element->getChildWithTagNameIterator (entryTag))
    {
        IntervalRatio r;
        // A term read as 0 still enters this list; it is dropped later, when the add method
        // refuses terms that are not positive.
        r.num = zibro::safeio::untrustedIntAttribute (*child, "num", 0);
        r.den = zibro::safeio::untrustedIntAttribute (*child, "den", 0);
        list.push_back (r);
    }
    return list;
}

void writeCustomIntervalLists (juce::XmlElement& state, const IntervalSettings& settings)
{
    // release() gives up the pointer because the parent element owns and deletes its children.
    state.addChildElement (intervalListToXml (customTag, settings.getCustomIntervals()).release());
    state.addChildElement (intervalListToXml (customSubTag, settings.getCustomSubIntervals()).release());
}

void readCustomIntervalLists (const juce::XmlElement& state, IntervalSettings& settings)
{
    // Emptied first, since adding only merges into what is there. With 3/2 read, a following 6/4
    // is dropped as a duplicate.
    settings.setCustomIntervals ({});
    for (const auto& r : intervalListFromXml (state.getChildByName (customTag)))
        settings.addCustomInterval (r.num, r.den);
    settings.setCustomSubIntervals ({});
    for (const auto& r : intervalListFromXml (state.getChildByName (customSubTag)))
        settings.addCustomSubInterval (r.num, r.den);
}
} // namespace Sonvale::harmony
