#pragma once

// What the desktop program's window hands to, and asks of, the editor it
// hosts. The main editor implements it; an editor without it (the framework's
// generic editor) is hosted without the shell hookup, and the project actions
// that need the editor do nothing.
//
// Threads: message thread.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

class StandaloneEditorHooks
{
public:
    virtual ~StandaloneEditorHooks() = default;

    // The editor's project commands call it with 4 (new), 5 (open from disk),
    // 7 (save), 8 (save version) and 9 (save as new). Replaces any earlier one.
    virtual void setStandaloneActionHandler (std::function<void (int)> handler) = 0;
    // For the editor's settings window: device selectors on this manager (none
    // when it is null), channels limited to the two limits, the "Mute audio
    // input" toggle bound to muteInput when offered and not null, a MIDI
    // output selector when asked for.
    virtual void setStandaloneAudioDeviceSettings (juce::AudioDeviceManager* deviceManager, juce::Value* muteInput,
                                                   bool offerMuteOption, int maxInputChannels, int maxOutputChannels,
                                                   bool showMidiOutputSelector) = 0;
    // The settings window on its audio device page.
    virtual void showSystemSettings() = 0;
    // Opens the project browser, or closes it when it is open.
    virtual void showProjectBrowser (juce::Component* anchor) = 0;
    virtual void showSaveAsNewProject (juce::Component* anchor) = 0;
};
