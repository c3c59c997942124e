#pragma once

// The generated picture of a video clip (solid colour, gradient, text, still
// image, shader, particles or raymarch scene). Held by value in every
// Sonvale::Clip; a clip whose generator type is not none is a generator clip
// (clip kind 2). Plain value record with no lock of its own: copies are deep,
// moves leave the source's texts and parameter map empty.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>

namespace Sonvale
{
struct GeneratorSpec
{
    // Values of `type`; the wire names are the lower-case words.
    static constexpr int32_t typeNone = 0;
    static constexpr int32_t typeSolid = 1;
    static constexpr int32_t typeGradient = 2;
    static constexpr int32_t typeText = 3;
    static constexpr int32_t typeImage = 4;
    static constexpr int32_t typeShader = 5;
    static constexpr int32_t typeParticles = 6;
    static constexpr int32_t typeRaymarch = 7;

    int32_t type = typeNone;
    juce::String shaderSource;
    juce::String shaderLang { "glsl" };
    uint32_t colourA = 0xff000000u; // ARGB
    uint32_t colourB = 0xffffffffu; // ARGB
    float gradientAngle = 0.0f;     // degrees
    juce::String imagePath;
    std::map<juce::String, double> params; // uniform values, ordered by name

    // A raymarch scene: the starter source in "glsl", the camera at (0, 0, 5)
    // looking at the origin with a 45 degree field of view. Other fields stay.
    void seedRaymarchDefaults();
    // The GLSL a new raymarch clip starts with.
    static const juce::String& raymarchStarterSource();
};
} // namespace Sonvale
