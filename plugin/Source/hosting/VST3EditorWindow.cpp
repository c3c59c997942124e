/*
 * Picks an editor in the constructor, hands it to the window as owned content and frees it in the
 * destructor, so editor and window share one lifetime.
 */
#include "hosting/VST3EditorWindow.h"

#include "theme/ColorPalette.h"

#include <cstdlib>

namespace
{
bool genericEditorsForced()
{
    const char* value = std::getenv ("ZIBRO_FORCE_GENERIC_PLUGIN_EDITORS");
    return value != nullptr && value[0] != '\0';
}
} // namespace

juce::String VST3EditorWindow::buildTitle (const juce::AudioPluginInstance* instance, int trackNumber, int effectIndex)
{
    juce::String title = instance != nullptr ? instance->getName() : juce::String ("Plugin Editor");
    // Both indexes are zero-based: track 0 with effect 1 gives "Name - Track 1 [FX 2]".
    title << " - Track " << (trackNumber + 1);
    if (effectIndex >= 0)
        title << " [FX " << (effectIndex + 1) << "]";
    return title;
}

VST3EditorWindow::VST3EditorWindow (juce::AudioPluginInstance* pluginInstance, int track, int effect,
                                    std::function<void()> closeAction, bool alwaysOnTop, bool useGenericEditor)
    : juce::DocumentWindow (buildTitle (pluginInstance, track, effect), ColorPalette::surfaceTabBtn,
                            juce::DocumentWindow::closeButton, true),
      instance (pluginInstance),
      trackNumber (track),
      effectIndex (effect),
      onClose (std::move (closeAction))
{
    // There is no editor to show, so the window stays empty and invisible.
    if (instance == nullptr)
        return;

    juce::AudioProcessorEditor* editor = nullptr;
    if (! useGenericEditor && ! genericEditorsForced() && instance->hasEditor())
        editor = instance->createEditorIfNeeded();
    // Also catches a plug-in that reports an editor but then returns null.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*instance);

    setContentOwned (editor, true);
    setResizable (true, false);
    centreWithSize (editor->getWidth(), editor->getHeight());
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (alwaysOnTop);
    setVisible (true);
    toFront (true);
}

VST3EditorWindow::~VST3EditorWindow()
{
    onClose = nullptr;
    // Deletes the editor now, while the instance it refers to is still alive.
    clearContentComponent();
}

void VST3EditorWindow::closeButtonPressed()
{
    // The owner forgets its reference (and may copy state) before the window goes.
    if (auto action = std::move (onClose))
    {
        onClose = nullptr;
        action();
    }
    // Must come last, as no member may be touched afterwards; the action must not delete the
    // window itself.
    delete this;
}
