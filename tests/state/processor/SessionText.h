#pragma once

// The session as a Duplicate document, for comparing two states of a
// processor: the save time and the dirty counter (it moves with every save
// request, not with the session) are left out.

#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"

#include "state/StatePacking.h"
#include "state/StateSaveContext.h"

namespace zibrotest
{
inline juce::String sessionText (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    juce::String error;
    auto xml = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (xml == nullptr)
        return {};
    xml->removeAttribute ("saveTimestamp");
    if (auto* tree = xml->getChildByName ("APVTS"))
        if (auto* params = tree->getFirstChildElement())
            if (auto* dirty = params->getChildByAttribute ("id", "stateDirty"))
                params->removeChildElement (dirty, true);
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace zibrotest
