#pragma once

// What a stand-in view or an editor's request list was asked, in order, for
// tests to read. It keeps the latest calls only: past `maxCalls` entries the
// oldest half goes, so a program that runs for days holds at most
// `maxCalls` texts however often it lays out, clicks or repaints. It is a
// vector, so tests read it as one (find, count, index, compare). Message
// thread, as the views that record.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <utility>
#include <vector>

class CallRecord : public std::vector<juce::String>
{
public:
    static constexpr std::size_t maxCalls = 512;

    void push_back (juce::String call)
    {
        if (size() >= maxCalls)
            erase (begin(), begin() + (std::ptrdiff_t) (maxCalls / 2));
        std::vector<juce::String>::push_back (std::move (call));
    }
    template <typename... Args>
    juce::String& emplace_back (Args&&... args)
    {
        push_back (juce::String (std::forward<Args> (args)...));
        return back();
    }
};
