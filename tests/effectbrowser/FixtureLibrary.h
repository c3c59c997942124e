#pragma once

// A library of a test's or a benchmark's own: categories, collections and
// registry entries, handed to a browser as its tables.

#include "effectbrowser/BrowserContainer.h"

#include <map>
#include <set>
#include <string>

namespace effectbrowsertest
{
struct FixtureLibrary
{
    std::map<std::string, std::set<std::string>> categories;
    EffectBrowser::Collections collections;
    // name -> (category, description); a name missing here has no registry entry
    std::map<std::string, std::pair<std::string, std::string>> entries;

    EffectBrowser::BrowserContainer::Library tables() const
    {
        return { &categories, &collections, [this] (const std::string& name) -> std::optional<EffectBrowser::BrowserContainer::Entry> {
                    const auto found = entries.find (name);
                    if (found == entries.end())
                        return std::nullopt;
                    return EffectBrowser::BrowserContainer::Entry { found->second.first, found->second.second };
                } };
    }
};
} // namespace effectbrowsertest
