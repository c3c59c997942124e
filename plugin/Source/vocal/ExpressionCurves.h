#pragma once

// The nine per-frame performance parameters of sung phrases (gender,
// breathiness, tension, ...), with their fixed names, ranges, defaults and
// colours. Automation lanes, expression lanes and the state reader take names
// and defaults from here. The table never changes; any thread.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ExpressionCurves
{
enum ParamType : int
{
    Gender = 0,
    Breathiness,
    Tension,
    Energy,
    Expressiveness,
    Velocity,
    ToneShift, // cents
    Dynamics,
    SpeakerMorph,
    NumParams
};

struct ParamInfo
{
    const char* name;
    const char* shortName;
    float minValue;
    float maxValue;
    float defaultValue;
    juce::uint32 colourArgb;
    int baseline; // 1: the lane fills to the default value's line

    juce::Colour colour() const { return juce::Colour (colourArgb); }
};

// `type` must be 0..8 (not checked).
inline const ParamInfo& getParamInfo (int type) noexcept
{
    static constexpr std::array<ParamInfo, NumParams> infos { {
        { "Gender", "Gndr", -1.0f, 1.0f, 0.0f, 0xffbb86fc, 1 },
        { "Breathiness", "Brth", 0.0f, 1.0f, 0.5f, 0xff03dac6, 0 },
        { "Tension", "Tens", 0.0f, 1.0f, 0.5f, 0xffff9800, 0 },
        { "Energy", "Enrg", 0.0f, 1.0f, 0.5f, 0xff4caf50, 0 },
        { "Expressiveness", "Expr", 0.0f, 1.0f, 1.0f, 0xff2196f3, 0 },
        { "Velocity", "Vel", 0.5f, 2.0f, 1.0f, 0xffff5722, 0 },
        { "ToneShift", "Tone", -1200.0f, 1200.0f, 0.0f, 0xffe91e63, 1 },
        { "Dynamics", "DYN", 0.0f, 2.0f, 1.0f, 0xffcddc39, 0 },
        { "SpeakerMorph", "Spkr", 0.0f, 1.0f, 0.5f, 0xff9c27b0, 1 },
    } };
    return infos[static_cast<std::size_t> (type)];
}
} // namespace ExpressionCurves
