// What the desktop program hands to the editor: its action handler and its
// audio device, kept for the project buttons and the settings window.

#include "editor/PluginEditor.h"

void SonvaleEditor::setStandaloneActionHandler (std::function<void (int)> handler)
{
    standaloneActionHandler = std::move (handler);
}

void SonvaleEditor::setStandaloneAudioDeviceSettings (juce::AudioDeviceManager& deviceManager, juce::Value* muteInput,
                                                      bool offerMuteOption, int maxInputChannels,
                                                      int maxOutputChannels, bool showMidiOutputSelector)
{
    standaloneDeviceManager = &deviceManager;
    standaloneMuteInput = muteInput;
    standaloneOfferMuteOption = offerMuteOption;
    standaloneMaxInputChannels = maxInputChannels;
    standaloneMaxOutputChannels = maxOutputChannels;
    standaloneShowMidiOutputSelector = showMidiOutputSelector;
}

// The project browser and the save-as dialog are not built yet.
void SonvaleEditor::showProjectBrowser (juce::Component* anchor) { juce::ignoreUnused (anchor); }
void SonvaleEditor::showSaveAsNewProject (juce::Component* anchor) { juce::ignoreUnused (anchor); }
