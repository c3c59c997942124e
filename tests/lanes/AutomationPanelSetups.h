#pragma once

// In AutomationPanelSetups.cpp, so that a test need not see hosting, effect
// chains or the vocal pipelines to give a track what the automation panel's
// selector offers for it.

#include <juce_core/juce_core.h>

class ProcessorFacets;

namespace automationpaneltest
{
// Makes the track at position a DiffSinger track singing voice of a fake
// client whose "Choir" voice has three speakers, two of them named.
void singWithFakeDiffSinger (ProcessorFacets& p, int position, const juce::String& voice);
// A hosted instrument with that many parameters named p0, p1, ...
void hostParamInstrument (ProcessorFacets& p, int position, int parameters);
void addParamEffect (ProcessorFacets& p, int trackId, int parameters, const juce::String& pluginId,
                     const juce::String& name);
} // namespace automationpaneltest
