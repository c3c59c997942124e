#pragma once

// Stand-ins for the side browser panel and its sample browser, so the main
// editor can hold them before they are built: only what the editor uses, each
// call recorded in `calls` for tests. The panel's width is the one the user
// dragged it to; the editor reads it at every layout.
// Threads: message thread.

#include "presets/FileBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MediaBrowserPanel : public juce::Component
{
public:
    // The panel's file list.
    FileBrowser::BrowserContainer fileBrowser;
    std::vector<juce::String> calls;
};

class SampleBrowserComponent : public juce::Component
{
public:
    void rebuildKeyFilterItems() { calls.push_back ("rebuildKeyFilterItems"); }
    void rebuildList() { calls.push_back ("rebuildList"); }

    std::vector<juce::String> calls;
};
