#pragma once

// A host parameter's current value by id, for code that holds the parameter
// tree only by reference (the processors module stays out of its headers).

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace Playback
{
// Any thread, no allocation: fallback when the tree has no such id.
float rawParameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id, float fallback) noexcept;
} // namespace Playback
