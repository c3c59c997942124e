#pragma once

// Stand-in for the side browser's file list: its default folder (one setting
// for every browser of the process) and the list's refresh. Message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace FileBrowser
{
inline juce::File& userDefaultDirectory()
{
    static juce::File folder;
    return folder;
}
inline void setUserDefaultDirectory (const juce::File& folder) { userDefaultDirectory() = folder; }

class BrowserContainer : public juce::Component
{
public:
    void refresh() { calls.push_back ("refresh"); }
    CallRecord calls;
};
} // namespace FileBrowser
