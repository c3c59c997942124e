/*
 * Serialises a session, unpacks it again and returns it as one line of XML without the parts that
 * change from save to save.
 */
#include "state/processor/SessionText.h"

#include "processor/ProjectSession.h"
#include "state/StatePacking.h"
#include "state/StateSaveContext.h"

namespace zibrotest
{
juce::String sessionText (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    juce::String error;
    auto xml = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    // A block that cannot be unpacked gives an empty string.
    if (xml == nullptr)
        return {};
    xml->removeAttribute ("saveTimestamp");
    // The dirty entry sits below the first child of APVTS; if a level is missing, nothing is
    // removed.
    if (auto* tree = xml->getChildByName ("APVTS"))
        if (auto* params = tree->getFirstChildElement())
            if (auto* dirty = params->getChildByAttribute ("id", "stateDirty"))
                params->removeChildElement (dirty, true);
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace zibrotest
