/*
 * Unpacks the processor's saved state to XML, removes what changes without the session changing
 * and prints the rest; firstDifference then shows where two such texts part.
 */
#include "support/HostStateText.h"

#include "processor/ProcessorFacets.h"
#include "state/StatePacking.h"

namespace zibrotest
{
juce::String hostStateText (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    juce::String error;
    auto xml = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (xml == nullptr)
        return "unreadable: " + error;
    xml->removeAttribute ("saveTimestamp");
    if (auto* tree = xml->getChildByName ("APVTS"))
        if (auto* params = tree->getFirstChildElement())
            if (auto* dirty = params->getChildByAttribute ("id", "stateDirty"))
                params->removeChildElement (dirty, true);
    // Each lookup gives the first match, so the loop runs until no direct child of that name is
    // left.
    while (auto* history = xml->getChildByName ("UndoHistory"))
        xml->removeChildElement (history, true);
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}

juce::String firstDifference (const juce::String& a, const juce::String& b)
{
    int i = 0;
    while (i < a.length() && i < b.length() && a[i] == b[i])
        ++i;
    // Up to 80 characters each way: a difference at 100 shows 20 to 179, one at 30 starts at 0.
    // When one text begins the other, i is the shorter length.
    const int from = juce::jmax (0, i - 80);
    return "at " + juce::String (i) + ":\n  " + a.substring (from, i + 80) + "\n  " + b.substring (from, i + 80);
}
} // namespace zibrotest
