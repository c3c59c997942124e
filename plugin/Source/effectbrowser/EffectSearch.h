#pragma once

// The effect search's matching and the favourite key's parts: pure functions,
// tested on their own and measured over large tables.
//
// A query matches a field when the field's lower-case form contains the
// query's lower-case form; nothing else is normalised (no words, no accents,
// no ranking) and results keep the order they were found in.

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace EffectBrowser
{
// lowerQuery is already lower case.
bool matchesQuery (const juce::String& field, const juce::String& lowerQuery);

struct BuiltInMatch
{
    const std::string* category;
    const std::string* name;
};

// The library effects a query lists, in category order then each category's
// order: those `admits` lets through whose category name or own name matches.
// Each effect at most once.
std::vector<BuiltInMatch> findBuiltInMatches (const std::map<std::string, std::set<std::string>>& fxByCategory,
                                              const juce::String& lowerQuery,
                                              const std::function<bool (const std::string&)>& admits);

// A hosted favourite key "vst3:" + name + "|" + manufacturer, split at the
// first "|" after the prefix (no "|": an empty manufacturer). False for a
// key without the prefix (a built-in effect's name).
bool splitHostedFavouriteKey (const juce::String& key, juce::String& name, juce::String& manufacturer);
} // namespace EffectBrowser
