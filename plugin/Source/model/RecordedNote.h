#pragma once

#include <cstdint>

namespace Sonvale
{
// A note played in while recording, waiting for the editor to insert it.
struct RecordedNote
{
    int32_t midiNote = 60;
    float startBeat = 0.0f;
    float lengthBeats = 0.0f;
    int32_t velocity = 100;
    int32_t trackId = 0;
};
} // namespace Sonvale
