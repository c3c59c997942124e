#pragma once

// Which built-in effects an effect set admits, and the colour of a category.
// Pure functions over the library's collection table, so they are tested on
// tables of the test's own.
//
// Effect sets: 0 "Basic" (the program's own utility effects and the basic
// list), 1 "Advanced" (those and the library's "Recommended" collection),
// 2 "Full" (every library effect), 3 "VST Only" (none).

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <string>
#include <unordered_set>

namespace EffectBrowser
{
using Collections = std::map<std::string, std::set<std::string>>;

inline constexpr int basicSet = 0, advancedSet = 1, fullSet = 2, hostedOnlySet = 3;
inline constexpr const char* ownEffectsCollection = "FennoWorks";
inline constexpr const char* recommendedCollection = "Recommended";

// The basic list: exact, case-sensitive names; a name the library lacks is
// never met. Built once and kept for the process.
const std::unordered_set<std::string>& basicEffectNames();

// Whether the set admits the library effect `name`.
bool isEffectInTier (int effectSet, const std::string& name, const Collections& collections);

// Whether `name` is one of the program's own utility effects.
bool isOwnEffect (const std::string& name, const Collections& collections);

// A colour from the name's UTF-8 bytes taken as signed chars (h = h * 31 +
// byte, wrapping in 32 bits), hue (h as unsigned mod 360) / 360, saturation
// 0.5, brightness 0.7.
juce::Colour categoryColour (const juce::String& name);
} // namespace EffectBrowser
