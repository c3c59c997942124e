/*
 * Reads a host parameter's current value with a relaxed atomic load, or returns the caller's
 * fallback for an unknown id.
 */
#include "playback/RenderContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Playback
{
float RenderContext::rawParameter (const char* id, float fallback) noexcept
{
    if (auto* value = getParameters().getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    return fallback;
}
} // namespace Playback
