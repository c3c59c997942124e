#include "model/Track.h"

#include <limits>

namespace Sonvale
{
std::array<ArgbColour, numTrackColors> trackColors {
    ArgbColour (0xffff8800), ArgbColour (0xffff3322), ArgbColour (0xff00cc88), ArgbColour (0xffffcc00),
    ArgbColour (0xffcc44aa), ArgbColour (0xff00ddbb), ArgbColour (0xffff6600), ArgbColour (0xff4488ff),
    ArgbColour (0xffff2266), ArgbColour (0xff22dd55), ArgbColour (0xffffaa00), ArgbColour (0xff0099bb),
    ArgbColour (0xffff5533), ArgbColour (0xff44bb66), ArgbColour (0xffffaa44), ArgbColour (0xff9944ff),
};

namespace
{
// Track ids are never negative, but a bad id must not read outside the table.
ArgbColour trackColorForId (int id) noexcept
{
    const int index = ((id % numTrackColors) + numTrackColors) % numTrackColors;
    return trackColors[static_cast<size_t> (index)];
}
} // namespace

Track::Track (int trackId)
    : id (trackId)
{
    // Computed in 64 bits: the largest id must not overflow into UB.
    const auto oneBased = static_cast<juce::int64> (trackId) + 1;
    name = "Track " + juce::String (oneBased);
    midiChannel = oneBased > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                 : static_cast<int32_t> (oneBased);
    color = trackColorForId (trackId);
}
} // namespace Sonvale
