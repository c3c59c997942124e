#pragma once

// The state document's moves between processors for the track list tests:
// compiled once, so the tests need not parse the serializer's headers.

#include "processor/ProcessorFacets.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace zibrotest
{
// The session as a Duplicate document.
std::unique_ptr<juce::XmlElement> sessionDocument (ProcessorFacets& p);
// Its Tracks element on one line, empty when there is none.
juce::String tracksText (ProcessorFacets& p);
// Restores from's session into to (a test failure when it is not restored).
void moveSession (ProcessorFacets& from, ProcessorFacets& to);
// Restores a Project document holding these children (the same check).
void restoreText (ProcessorFacets& p, const juce::String& children);
// A Duplicate save and its restore, as a host's copy would.
void saveAndRestoreSession (ProcessorFacets& p);
} // namespace zibrotest
