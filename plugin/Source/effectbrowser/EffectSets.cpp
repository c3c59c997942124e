/*
 * Decides which library effects an effect set lets through, and derives a category's colour from a
 * hash of its name. The collection table is passed in with each call; only the basic list is held
 * here.
 */
#include "effectbrowser/EffectSets.h"

#include <cstdint>
#include <cstring>

namespace EffectBrowser
{
const std::unordered_set<std::string>& basicEffectNames()
{
    static const std::unordered_set<std::string> names {
        "EveryTrim",   "PurestGain", "PurestDualPan", "AutoPan",    "Wider",       "Srsly3",       "Flipity",    "Sidepass",
        "Baxandall",   "Parametric", "Hull2",         "SmoothEQ3",  "ToneSlant",   "Isolator3",    "CStrip2",    "ButterComp2",
        "Pyewacket",   "Logical4",   "Point",         "Swell",      "ADClip8",     "ClipOnly2",    "Gatelope",   "SoftGate",
        "Galactic",    "CreamCoat",  "ClearCoat",     "kPlate140",  "kCathedral5", "kStation",     "Reverb",     "PurestEcho",
        "TapeDelay2",  "StereoChorus", "Vibrato",     "Tremolo",    "Spiral",      "Tube2",        "Drive",      "PurestDrive",
        "DeBess",      "DeNoise",    "Air4",          "Exciter",    "ToTape8",     "GrooveWear"
    };
    return names;
}

namespace
{
bool collectionHolds (const Collections& collections, const char* collection, const std::string& name)
{
    // A collection the table lacks simply holds nothing, so the answer is false.
    const auto found = collections.find (collection);
    return found != collections.end() && found->second.count (name) > 0;
}
} // namespace

bool isOwnEffect (const std::string& name, const Collections& collections)
{
    return collectionHolds (collections, ownEffectsCollection, name);
}

bool isEffectInTier (int effectSet, const std::string& name, const Collections& collections)
{
    // Tested first, so that this set refuses even the program's own effects.
    if (effectSet == hostedOnlySet)
        return false;
    if (isOwnEffect (name, collections))
        return true;
    if (effectSet == fullSet)
        return true;
    if (basicEffectNames().count (name) > 0)
        return true;
    // Names that get here are neither own nor basic. Any set number other than the named ones
    // therefore behaves like the basic set.
    return effectSet == advancedSet && collectionHolds (collections, recommendedCollection, name);
}

juce::Colour categoryColour (const juce::String& name)
{
    const char* bytes = name.toRawUTF8();
    std::uint32_t h = 0;
    // The cast to signed char gives the same colour whether or not the platform's char is signed.
    // "AB" hashes to 65 * 31 + 66 = 2081, and 2081 mod 360 = 281, a hue of about 0.78.
    for (std::size_t i = 0, n = std::strlen (bytes); i < n; ++i)
        h = h * 31u + (std::uint32_t) (std::int32_t) (signed char) bytes[i];
    return juce::Colour::fromHSV ((float) (h % 360u) / 360.0f, 0.5f, 0.7f, 1.0f);
}
} // namespace EffectBrowser
