#pragma once

// Stand-in for the session graph's editor window, held by the main editor
// (null until opened), so the editor can hold it before it is built. Its
// patch editor re-reads the graph document on refreshFromDoc; calls are
// recorded in `calls` for tests.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Sonvale::grid
{
class PatchEditor : public juce::Component
{
public:
    void refreshFromDoc() { calls.push_back ("refreshFromDoc"); }

    std::vector<juce::String> calls;
};

class PatchEditorWindow : public juce::DocumentWindow
{
public:
    PatchEditorWindow() : juce::DocumentWindow ("Session Graph", juce::Colours::black, juce::DocumentWindow::allButtons) {}

    PatchEditor patchEditor;
};
} // namespace Sonvale::grid
