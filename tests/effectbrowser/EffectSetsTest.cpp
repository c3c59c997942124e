// Which library effects each effect set admits, and the category colour.

#include "effectbrowser/EffectSets.h"

#include <gtest/gtest.h>

using namespace EffectBrowser;

TEST (EffectSets, EachSetAdmitsItsEffects)
{
    const Collections library { { "FennoWorks", { "FennoFilter", "Galactic" } }, { "Recommended", { "Chamber", "kPlate140" } } };
    const Collections noRecommended { { "FennoWorks", { "FennoFilter" } } };
    struct Case
    {
        const char* name;
        const Collections& collections;
        bool basic, advanced, full, hostedOnly;
    };
    const Case cases[] = {
        { "FennoFilter", library, true, true, true, false }, // the program's own
        { "Galactic", library, true, true, true, false },    // own and on the basic list
        { "kPlate140", library, true, true, true, false },   // basic list and recommended
        { "Chamber", library, false, true, true, false },    // recommended only
        { "Slew", library, false, false, true, false },      // none of them
        { "galactic", library, false, false, true, false },  // names are exact
        { "Chamber", noRecommended, false, false, true, false },
        { "EveryTrim", noRecommended, true, true, true, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isEffectInTier (basicSet, c.name, c.collections), c.basic) << c.name;
        EXPECT_EQ (isEffectInTier (advancedSet, c.name, c.collections), c.advanced) << c.name;
        EXPECT_EQ (isEffectInTier (fullSet, c.name, c.collections), c.full) << c.name;
        EXPECT_EQ (isEffectInTier (hostedOnlySet, c.name, c.collections), c.hostedOnly) << c.name;
    }
    EXPECT_EQ (basicEffectNames().size(), 46u);
    EXPECT_TRUE (basicEffectNames().count ("GrooveWear"));
    EXPECT_FALSE (isEffectInTier (basicSet, "FennoFilter", {})) << "without the collection it is a stranger";
}

TEST (EffectSets, CategoryColourHashesTheSignedUtf8Bytes)
{
    // Hues worked out by hand from the bytes; "Zürich" would give 231 with unsigned bytes.
    const std::pair<const char*, int> cases[] = { { "Filter", 224 }, { "filter", 16 }, { "Reverb", 314 }, { "", 0 } };
    for (const auto& [name, hue] : cases)
        EXPECT_EQ (categoryColour (name), juce::Colour::fromHSV ((float) hue / 360.0f, 0.5f, 0.7f, 1.0f)) << name;
    EXPECT_EQ (categoryColour (juce::String::fromUTF8 ("Z\xc3\xbcrich")), juce::Colour::fromHSV (335.0f / 360.0f, 0.5f, 0.7f, 1.0f));
}
