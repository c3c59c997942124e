/*
 * Looks a parameter up by id and reads its atomic with a relaxed load, which orders no other
 * memory.
 */
#include "playback/ParameterValue.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Playback
{
float rawParameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id, float fallback) noexcept
{
    if (auto* value = parameters.getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    return fallback;
}
} // namespace Playback
