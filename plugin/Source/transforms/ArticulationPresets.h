#pragma once

// Instrument presets of the articulation humanizer and the seeded pass that
// gives notes a player's small irregularities of timing, velocity and length
// within a preset's bounds. The pass edits notes in place; it creates and
// deletes none and leaves pitch, track and links alone. Message thread.

#include <juce_core/juce_core.h>

#include <vector>

class ProcessorFacets;

namespace ArticulationPresets
{
struct Preset
{
    const char* name;
    double timingJitter;   // beats; offset uniform in [-jitter, +jitter)
    int velocityJitter;    // change uniform in -jitter..+jitter
    double lengthScaleMin; // length factor uniform in [min, max)
    double lengthScaleMax;
};

// Piano, Strings, Guitar, Drums, Winds, in that order. Built once; any thread.
const std::vector<Preset>& all();

// The first preset whose name equals `name` ignoring case, or null.
const Preset* find (const juce::String& name);

// Humanizes the notes in id order; ids with no stored free note consume no
// draws. Start stays >= 0, velocity 1..127, length > 0.01 or exactly 0.01.
void apply (ProcessorFacets& processor, const std::vector<int>& noteIds, const Preset& preset, unsigned int seed);
} // namespace ArticulationPresets
