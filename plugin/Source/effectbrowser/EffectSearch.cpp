/*
 * Matches lower-cased queries against names and takes the key of a hosted favourite apart.
 */
#include "effectbrowser/EffectSearch.h"

namespace EffectBrowser
{
bool matchesQuery (const juce::String& field, const juce::String& lowerQuery)
{
    return field.toLowerCase().contains (lowerQuery);
}

std::vector<BuiltInMatch> findBuiltInMatches (const std::map<std::string, std::set<std::string>>& fxByCategory,
                                              const juce::String& lowerQuery,
                                              const std::function<bool (const std::string&)>& admits)
{
    // The matches point into fxByCategory, so the table must outlive them unchanged.
    std::vector<BuiltInMatch> found;
    for (const auto& [category, names] : fxByCategory)
    {
        const bool categoryMatches = matchesQuery (juce::String::fromUTF8 (category.c_str()), lowerQuery);
        // A matching category brings in all its admitted effects, whatever their names. The admits
        // test comes last, so it runs only for names that match.
        for (const auto& name : names)
            if ((categoryMatches || matchesQuery (juce::String::fromUTF8 (name.c_str()), lowerQuery)) && admits (name))
                found.push_back ({ &category, &name });
    }
    return found;
}

bool splitHostedFavouriteKey (const juce::String& key, juce::String& name, juce::String& manufacturer)
{
    static const juce::String prefix ("vst3:");
    if (! key.startsWith (prefix))
        return false;
    // For example, "vst3:Echo|A|B" gives the name "Echo" and the manufacturer "A|B". Without the
    // prefix both outputs are left untouched.
    const auto rest = key.substring (prefix.length());
    name = rest.upToFirstOccurrenceOf ("|", false, false);
    manufacturer = rest.fromFirstOccurrenceOf ("|", false, false);
    return true;
}
} // namespace EffectBrowser
