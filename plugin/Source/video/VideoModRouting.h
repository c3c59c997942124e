#pragma once

// Sonvale::VideoModRouting: one modulation routing of the video canvas, from a
// modulation source (an envelope, an LFO, a track's level) to a video
// parameter. The project keeps its routings in a list; routings that the
// session node graph derives are marked and never stored, since the graph
// recreates them. Plain value record; saved as the flat attributes of one XML
// element. The modulation editor owns the meaning of the numbers.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Sonvale
{
struct VideoModRouting
{
    int32_t id = 0;
    int32_t sourceType = 0;   // 0 ADSR, 1 LFO, 2 track level
    int32_t sourceTrackId = -1;
    float adsrAttack = 0.01f;  // seconds
    float adsrDecay = 0.2f;
    float adsrSustain = 0.7f;  // 0..1
    float adsrRelease = 0.3f;
    int32_t lfoShape = 0;      // 0 sine, 1 triangle, 2 square, 3 saw
    float lfoRateHz = 1.0f;
    juce::String destination;  // target parameter path
    float depth = 1.0f;
    int32_t curve = 0;
    float smoothing = 0.0f;
    int32_t mode = 0;          // 0 add, 1 multiply, 2 replace
    bool enabled = true;
    bool derivedFromGraph = false; // made by the session graph; not saved

    void writeXml (juce::XmlElement& element) const;
    // Absent attributes keep their current (default) values.
    void readXml (const juce::XmlElement& element);
};
} // namespace Sonvale
