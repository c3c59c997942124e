#pragma once

// Stand-in for the settings window the editor keeps as a member and shows as
// an overlay. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

class SettingsMenuComponent : public juce::Component
{
public:
    explicit SettingsMenuComponent (ProcessorFacets& p) : processor (p) {}

    ProcessorFacets& processor;
    std::function<void()> onSnapDivisionChanged, onTimeSigChanged, onBpmChanged, onMaxHarmonicsChanged;
    std::function<void (float)> onGuiScaleChanged;
    std::function<void()> onDisplayPreferencesChanged;

    void syncFromProcessor() { calls.push_back ("syncFromProcessor"); }

    std::vector<juce::String> calls;
};
