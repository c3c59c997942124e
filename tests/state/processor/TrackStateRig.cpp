/*
 * Carries sessions between processors as packed blocks of bytes. A save fills a block, which is
 * then either unpacked to XML for a test to read or handed to a processor to restore; XML written
 * by a test is wrapped in a root element and packed to take the same way in. Where an outcome is
 * checked, the assertion is fatal only to the helper, so the calling test runs on after a failure.
 */
#include "state/processor/TrackStateRig.h"

#include "processor/ProjectSession.h"
#include "state/StatePacking.h"
#include "state/StateSaveContext.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

namespace zibrotest
{
std::unique_ptr<juce::XmlElement> sessionDocument (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

juce::String tracksText (ProcessorFacets& p)
{
    const auto doc = sessionDocument (p);
    const auto* tracks = doc != nullptr ? doc->getChildByName ("Tracks") : nullptr;
    return tracks != nullptr ? tracks->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

void moveSession (ProcessorFacets& from, ProcessorFacets& to)
{
    juce::MemoryBlock block;
    from.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    ASSERT_EQ (to.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate),
               StateSerializer::LoadOutcome::restored);
}

void restoreText (ProcessorFacets& p, const juce::String& children)
{
    juce::MemoryBlock block;
    // The children must be well-formed XML, as parseXML gives null otherwise and its result is
    // dereferenced at once.
    zibro::state::packXml (*juce::parseXML ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>"), block);
    ASSERT_EQ (p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
}

void saveAndRestoreSession (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    // The outcome is not checked here, so callers have to look at the session afterwards.
    p.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate);
}
} // namespace zibrotest
