#pragma once

// What the project exchange tests share: a plug-in processor, files in the
// test's home, the notes' ids in order, the undo depth and the chains'
// latency. The reads are compiled once (ExchangeTestHelpers.cpp), so the
// tests need not parse the undo history or the render context.

#include "processor/ProcessorFacets.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace exchangetest
{
inline ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

inline juce::File homeFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

std::vector<int> noteIds (const ProcessorFacets& p);

std::size_t undoDepth (const ProcessorFacets& p);

// Replaces the track list with that many fresh tracks; the tracks' names in order.
void initializeTracks (ProcessorFacets& p, int count);
std::vector<juce::String> trackNames (const ProcessorFacets& p);

// One step of the editor's undo.
void undoOnce (ProcessorFacets& p);

// The largest latency of the tracks' insert chains, as the render context has it.
int maxTrackChainLatency (const ProcessorFacets& p);
}
