#pragma once

// Stand-in for the session graph's editor window, held by the main editor
// (null until opened), so the editor can hold it before it is built. Its
// patch editor re-reads the graph document on refreshFromDoc and keeps the
// stack of nested layers it has descended into (empty at the session graph);
// calls are recorded in `calls` for tests.
// Threads: message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Sonvale::grid
{
class PatchEditor : public juce::Component
{
public:
    void refreshFromDoc() { calls.push_back ("refreshFromDoc"); }
    void pushLayer (const juce::String& name)
    {
        calls.push_back ("pushLayer " + name);
        layers.push_back (name);
    }
    // One layer up; false when already at the top.
    bool ascend()
    {
        calls.push_back ("ascend");
        if (layers.empty())
            return false;
        layers.pop_back();
        return true;
    }
    int getDepth() const noexcept { return (int) layers.size(); }

    std::vector<juce::String> layers;

    CallRecord calls;
};

class PatchEditorWindow : public juce::DocumentWindow
{
public:
    PatchEditorWindow() : juce::DocumentWindow ("Session Graph", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        patchEditor.setSize (640, 420);
        setContentNonOwned (&patchEditor, true);
    }
    ~PatchEditorWindow() override { clearContentComponent(); }
    void closeButtonPressed() override { setVisible (false); }

    PatchEditor patchEditor;
};
} // namespace Sonvale::grid
