#pragma once

// The effect browser's window: a component laid over its parent in full,
// drawing the floating panel inside itself, with a title bar to drag it by, a
// corner to resize it from, a close button and Escape. A press outside the
// panel closes the browser; one inside it does nothing.
//
// A panel at least 300 x 200 is remembered for the process whenever it is
// laid out, and written to the user preferences when it goes.
//
// Threads: message thread. Lifecycle: made by EffectBrowser::show and owned
// by nobody but its close (onClose, closeIfOpen), which deletes it; it owns
// its BrowserContainer.

#include "ui/BrowserPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace EffectBrowser
{
class BrowserContainer;

class BrowserOverlay : public juce::Component
{
public:
    static constexpr int titleBarHeight = 28;
    static constexpr int minPanelWidth = 300, minPanelHeight = 200;
    static constexpr int defaultWidth = 500, defaultHeight = 450;

    // Where the next panel opens: x and y -1 mean centred, a width or height 0 the default.
    static int savedX, savedY, savedWidth, savedHeight;

    BrowserOverlay (std::unique_ptr<BrowserContainer> container, const juce::String& title, bool noteEffects);
    ~BrowserOverlay() override;

    // Closes the browser; set by show.
    std::function<void()> onClose;
    // Runs a copy of onClose, which deletes this overlay.
    void runClose();

    BrowserContainer& getContainer() const noexcept { return *container; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    const juce::String& getTitle() const noexcept { return title; }
    juce::Colour getHeaderColour() const;
    void setPanelBounds (juce::Rectangle<int> bounds);
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }

    bool isInTitleBar (juce::Point<int> p) const noexcept;
    bool isInResizeGrip (juce::Point<int> p) const noexcept;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    std::unique_ptr<BrowserContainer> container;
    juce::TextButton closeButton;
    juce::Rectangle<int> panelBounds;
    juce::String title;
    bool noteEffects = false;
    ui::BrowserPanelGesture gesture;
};
} // namespace EffectBrowser
