/*
 * Fills the index and scans it. Texts are lower-cased once, as entries are added, so a keystroke
 * costs one lower-casing of the query plus plain substring searches. Results are positions in the
 * index's vectors, not copies, so they are to be read against the same, unchanged index.
 */
#include "instrumentbrowser/InstrumentSearch.h"

namespace InstrumentBrowser
{
std::string searchKey (const juce::String& text) { return text.toLowerCase().toStdString(); }

void SearchIndex::addHosted (const juce::String& name, const juce::String& descriptiveName, const juce::String& maker,
                             const juce::String& format, const juce::String& identifier)
{
    hosted.push_back ({ name, identifier, format == "VST3", searchKey (name + " " + descriptiveName + " " + maker + " " + format) });
}

void SearchIndex::addLibrary (const juce::String& name, std::vector<juce::String> presetNames)
{
    Library library { name, std::move (presetNames), {} };
    library.lowerNames.reserve (library.presetNames.size());
    for (const auto& preset : library.presetNames)
        library.lowerNames.push_back (searchKey (preset));
    libraries.push_back (std::move (library));
}

SearchMatches matchSearch (const SearchIndex& index, const juce::String& query)
{
    SearchMatches matches;
    const auto q = searchKey (query);
    // An empty query would be found at position 0 of every text, so it returns no matches here
    // instead of the whole index.
    if (q.empty())
        return matches;
    for (int i = 0; i < (int) index.hosted.size(); ++i)
        if (const auto& h = index.hosted[(size_t) i]; h.haystack.find (q) != std::string::npos)
            (h.vst3 ? matches.vst3 : matches.otherHosted).push_back (i);
    for (int l = 0; l < (int) index.libraries.size(); ++l)
    {
        const auto& names = index.libraries[(size_t) l].lowerNames;
        SearchMatches::LibraryMatches found { l, {} };
        for (int i = 0; i < (int) names.size(); ++i)
            if (names[(size_t) i].find (q) != std::string::npos)
                found.presets.push_back (i);
        // A library without a hit is left out, so SearchMatches::empty() is true exactly when
        // nothing matched.
        if (! found.presets.empty())
            matches.libraries.push_back (std::move (found));
    }
    return matches;
}
} // namespace InstrumentBrowser
