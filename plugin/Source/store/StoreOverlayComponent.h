#pragma once

// Stand-ins for the content catalogue: its full-window overlay and its
// detached window, both null in the main editor until the catalogue is
// opened, so the editor can hold them before they are built.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class StoreOverlayComponent : public juce::Component
{
public:
    std::vector<juce::String> calls;
};

class StoreDetachedWebView : public juce::DocumentWindow
{
public:
    StoreDetachedWebView() : juce::DocumentWindow ("Store", juce::Colours::black, juce::DocumentWindow::allButtons) {}

    std::vector<juce::String> calls;
};
