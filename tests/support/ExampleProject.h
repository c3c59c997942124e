#pragma once

// The example project of the native-file and recovery tests, and the views
// they compare it by.

#include "processor/ProcessorFacets.h"

#include <map>
#include <tuple>
#include <vector>

class AirwindowsEffectChain;

namespace zibrotest
{
bool addBuiltIn (AirwindowsEffectChain& chain, const char* name, std::vector<float> params);

// Three FM tracks at 90 bpm with a master effect: 18 free notes, 5 clips
// holding 20 notes, 27 links between them (some into clips) and a note loop.
void buildExample (ProcessorFacets& p);

// Every note that plays (free notes and the clips' notes on the timeline)
// with its solved frequency, in timeline order.
std::vector<std::tuple<int, float, int, float>> playedNotes (const ProcessorFacets& p);

// Each note id named by where the note is: "free k" or "track/clip/k".
std::map<int, juce::String> noteAddresses (const ProcessorFacets& p);

// The note loops with their notes named by address, and each free note's loop fields.
std::vector<juce::String> noteLoops (const ProcessorFacets& p);

std::vector<juce::String> linkEnds (const ProcessorFacets& p);

// The chain's effects by name with their parameter values.
std::vector<juce::String> chainNames (AirwindowsEffectChain& chain);
} // namespace zibrotest
