#pragma once

// Stand-in for the track device chain panel. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

class ProcessorFacets;

class DevicePanel : public juce::Component
{
public:
    explicit DevicePanel (ProcessorFacets& p) : processor (p) {}
    ProcessorFacets& processor;
    int panelHeight = 0; // what the panel wants; the editor gives it min(this, what is left)
    std::function<void()> onLayoutChanged;
    std::function<void (int trackId)> onInstrumentClicked, onOpenSynthEditor;
    std::function<std::set<int>()> getSelectedNoteIds;

    std::vector<juce::String> calls;
};
