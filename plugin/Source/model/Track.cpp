#include "model/Track.h"

#include <limits>

namespace Sonvale
{
std::array<juce::Colour, numTrackColors> trackColors {
    juce::Colour (0xffff8800), juce::Colour (0xffff3322), juce::Colour (0xff00cc88), juce::Colour (0xffffcc00),
    juce::Colour (0xffcc44aa), juce::Colour (0xff00ddbb), juce::Colour (0xffff6600), juce::Colour (0xff4488ff),
    juce::Colour (0xffff2266), juce::Colour (0xff22dd55), juce::Colour (0xffffaa00), juce::Colour (0xff0099bb),
    juce::Colour (0xffff5533), juce::Colour (0xff44bb66), juce::Colour (0xffffaa44), juce::Colour (0xff9944ff),
};

namespace
{
// Track ids are never negative, but a bad id must not read outside the table.
juce::Colour trackColorForId (int id) noexcept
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
