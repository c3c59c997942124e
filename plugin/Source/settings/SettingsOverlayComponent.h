#pragma once

// The settings window: a full-size overlay over the main editor (or another
// window of it, such as the video editor) that dims what lies under it and
// shows a centred glass panel titled "Settings" with the editor's settings
// menu in a vertical scroll view. It asks to be closed through onClose (its
// close button, Escape, a click outside the panel); the editor destroys it
// then, and the menu it shows, which it never owns, stays as it was.
//
// Threads: message thread. Lifecycle: made by each opening, destroyed by
// each close; while it lives it fills two of the menu's callbacks (through
// a weak reference), and empties them when it goes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SettingsMenuComponent;

class SettingsOverlayComponent : public juce::Component, private juce::KeyListener
{
public:
    explicit SettingsOverlayComponent (SettingsMenuComponent& menu);
    ~SettingsOverlayComponent() override;

    // Set by the owner; called to ask for the close, which destroys this.
    std::function<void()> onClose;

    SettingsMenuComponent& getMenu() const noexcept { return menu; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    bool isBackgroundDimmed() const noexcept { return dimBackground; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    // The menu's text fields take Escape for themselves: it is heard on them first.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void listenToTextFields (juce::Component& c, bool listen);

    SettingsMenuComponent& menu;
    juce::Viewport viewport;
    juce::TextButton closeButton;
    bool dimBackground = true;
    juce::Rectangle<int> panelBounds;

    void requestClose();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsOverlayComponent)
};
