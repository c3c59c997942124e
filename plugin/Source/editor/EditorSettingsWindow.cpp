// The settings window's entry points: the toolbar's settings button (and the
// video editor windows) toggle it over an anchor, the desktop program's
// options open it on its Audio tab, and an anchor about to go takes it with
// it. The editor owns the one menu and at most one overlay around it; every
// close goes through the overlay's onClose, which forgets the overlay before
// deleting it. Message thread.

#include "editor/PluginEditor.h"

#include "settings/SettingsMenuComponent.h"
#include "settings/SettingsOverlayComponent.h"

void SonvaleEditor::showSettingsPopup (juce::Component* anchor)
{
    if (settingsOverlay != nullptr)
    {
        settingsOverlay.reset();
        return;
    }
    settingsMenu.syncFromProcessor();
    settingsOverlay = std::make_unique<SettingsOverlayComponent> (settingsMenu);
    auto& overlay = *settingsOverlay;
    auto& parent = anchor != nullptr ? *anchor : static_cast<juce::Component&> (*this);
    overlay.setBounds (parent.getLocalBounds());
    // Closing from the overlay's own button, key or click is safe: nothing of it runs after the call.
    overlay.onClose = [this] { settingsOverlay.reset(); };
    parent.addAndMakeVisible (overlay);
    overlay.toFront (true);
}

void SonvaleEditor::showSystemSettings()
{
    settingsMenu.selectTab (SettingsMenuComponent::audioTab);
    if (settingsOverlay != nullptr)
        settingsOverlay->toFront (true);
    else
        showSettingsPopup (nullptr);
}

void SonvaleEditor::closeSettingsPopupIn (const juce::Component* anchor)
{
    if (settingsOverlay != nullptr && anchor != nullptr && settingsOverlay->getParentComponent() == anchor)
        if (settingsOverlay->onClose)
            settingsOverlay->onClose();
}
