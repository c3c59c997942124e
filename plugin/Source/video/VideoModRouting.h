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
// The numbers the routing fields hold for the names the modulation matrix
// speaks: sources numbered as the evaluation numbers them.
namespace videomod
{
enum SourceCode : int32_t
{
    notePitch = 0,
    noteVelocity = 1,
    clockBeatPhase = 9,
    harmLinkRatio = 19
};

enum CurveCode : int32_t
{
    linear = 0,
    exponential = 1,
    logarithmic = 2,
    sCurve = 3
};

enum ModeCode : int32_t
{
    add = 0,
    multiply = 1,
    replace = 2
};

// "Linear", "Exp", "Log", "SCurve"; any other text (letter case counts) is Linear.
int32_t curveCodeOf (juce::StringRef name) noexcept;
// "Add", "Multiply", "Replace"; any other text is Add.
int32_t modeCodeOf (juce::StringRef name) noexcept;
} // namespace videomod

struct VideoModRouting
{
    int32_t id = 0;
    int32_t sourceType = 9;   // a SourceCode value; ClockBeatPhase until chosen
    int32_t sourceTrackId = -1;
    float adsrAttack = 0.01f;  // seconds
    float adsrDecay = 0.2f;
    float adsrSustain = 0.7f;  // 0..1
    float adsrRelease = 0.3f;
    int32_t lfoShape = 0;      // 0 sine, 1 triangle, 2 square, 3 saw
    float lfoRateHz = 1.0f;
    juce::String destination;  // target parameter path
    float depth = 1.0f;
    int32_t curve = 0;         // a CurveCode value
    float smoothing = 0.0f;
    int32_t mode = 0;          // a ModeCode value
    bool enabled = true;
    bool derivedFromGraph = false; // made by the session graph; not saved

    void writeXml (juce::XmlElement& element) const;
    // Absent attributes keep their current (default) values.
    void readXml (const juce::XmlElement& element);
};
} // namespace Sonvale
