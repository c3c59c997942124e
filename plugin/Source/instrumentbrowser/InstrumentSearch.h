#pragma once

// The instrument search's matching, apart from any view: an index of every
// hosted instrument and every preset name the sound-font registry knows,
// lower-cased once, and the match of a query against it. A query matches
// where its whole lower-cased text (inner spaces included) is a substring of
// a preset name, or of a hosted instrument's name, descriptive name, maker
// and format joined by spaces. Results keep the sources' order: VST3
// instruments, then those of other formats, then each library in registry
// order with its presets in index order.
//
// Pure: no threads, no processor. Built on the message thread whenever the
// registry's view changes, matched on every keystroke.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace InstrumentBrowser
{
struct SearchIndex
{
    struct Hosted
    {
        juce::String name, identifier;
        bool vst3 = false;
        std::string haystack; // lower-cased UTF-8
    };
    struct Library
    {
        juce::String name;
        std::vector<juce::String> presetNames; // by preset index
        std::vector<std::string> lowerNames;   // lower-cased UTF-8, parallel
    };
    std::vector<Hosted> hosted;
    std::vector<Library> libraries;

    void addHosted (const juce::String& name, const juce::String& descriptiveName, const juce::String& maker,
                    const juce::String& format, const juce::String& identifier);
    void addLibrary (const juce::String& name, std::vector<juce::String> presetNames);
};

struct SearchMatches
{
    std::vector<int> vst3, otherHosted; // positions in SearchIndex::hosted
    struct LibraryMatches
    {
        int library = 0;          // position in SearchIndex::libraries
        std::vector<int> presets; // preset indices
    };
    std::vector<LibraryMatches> libraries;

    bool empty() const noexcept { return vst3.empty() && otherHosted.empty() && libraries.empty(); }
};

// The lower-cased UTF-8 form the index keeps.
std::string searchKey (const juce::String& text);
SearchMatches matchSearch (const SearchIndex& index, const juce::String& query);
} // namespace InstrumentBrowser
