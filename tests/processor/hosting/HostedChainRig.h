#pragma once

// Stored hosted entries of a track's effect chain, restored and captured in
// HostedChainRig.cpp so the chain tests need not build the track's records.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

class AirwindowsEffectChain;
class ProcessorFacets;

namespace hostingtest
{
// One hosted VST3 entry: the plug-in, its state, and the track that feeds its
// sidechain input (-1 none).
struct HostedEntry
{
    const juce::PluginDescription& plugin;
    const juce::MemoryBlock& state;
    int sidechainSourceTrackId = -1;
};

// Replaces the chain of the track with that id with the entries, as a load does.
void restoreHostedChain (ProcessorFacets& p, int trackId, std::initializer_list<HostedEntry> entries);

// The state sizes a save of the chain records, one per entry.
std::vector<std::size_t> capturedEffectStateSizes (const AirwindowsEffectChain& chain);
} // namespace hostingtest
