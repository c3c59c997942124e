#pragma once

// A floating window that shows the editor of an in-process hosted plug-in (a
// track's instrument or a chain effect): the plug-in's own editor, or JUCE's
// generic parameter editor when it has none, cannot make one, or generic
// editors are asked for (by the caller or by a non-empty
// ZIBRO_FORCE_GENERIC_PLUGIN_EDITORS in the environment).
//
// Lifecycle: visible from construction until the user closes it, which runs
// the close action and then deletes the window; the owner keeps only a weak
// reference. Deleting it from code runs no close action. The instance must
// outlive the window.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VST3EditorWindow : public juce::DocumentWindow
{
public:
    // trackNumber and effectIndex are shown one-based; effectIndex -1 means an instrument.
    VST3EditorWindow (juce::AudioPluginInstance* instance, int trackNumber, int effectIndex,
                      std::function<void()> onClose, bool alwaysOnTop, bool useGenericEditor);
    ~VST3EditorWindow() override;

    void closeButtonPressed() override;

    static juce::String buildTitle (const juce::AudioPluginInstance* instance, int trackNumber, int effectIndex);

private:
    juce::AudioPluginInstance* instance = nullptr;
    int trackNumber = 0;
    int effectIndex = -1;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VST3EditorWindow)
};
