#pragma once

// Stand-in for the project browser, a full-window overlay of the main editor
// (null until opened), so the editor can hold it before it is built.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ProjectBrowserComponent : public juce::Component
{
public:
    std::vector<juce::String> calls;
};
