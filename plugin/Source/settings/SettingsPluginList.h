#pragma once

// The Plugins tab's list of found plug-ins: its own sorted copy of the
// scanner's list (taken under the scanner's lock), one 24-pixel row each.
// Message thread.

#include "settings/SettingsMenuComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VST3PluginScanner;

class SettingsMenuComponent::VST3PluginListModel : public juce::ListBoxModel
{
public:
    ~VST3PluginListModel() override;
    int getNumRows() override { return plugins.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    void refreshFromScanner (const VST3PluginScanner& scanner);
    // By manufacturer, then by name, both ignoring case; one maker's plug-ins
    // are those whose maker names are equal as written.
    static void sortForDisplay (juce::Array<juce::PluginDescription>& list);

    juce::Array<juce::PluginDescription> plugins;
};
