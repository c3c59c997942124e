#pragma once

// The instrument browser's window: a component laid over its parent (the
// editor) in full, drawing the floating panel inside itself, with a title bar
// to drag it by, a corner to resize it from, a close button, Escape and the
// preview transport's key. A press outside the panel closes the browser.
//
// The panel's last bounds are kept for the process (and in the user
// preferences) when a panel at least 300 x 200 goes.
//
// Threads: message thread. Lifecycle: made by InstrumentBrowser::show and
// owned by nobody but its close procedure (onClose) or closeIfOpen, which
// delete it; it owns its BrowserContainer.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace InstrumentBrowser
{
class BrowserContainer;

class BrowserOverlay : public juce::Component
{
public:
    static constexpr int titleBarHeight = 28;
    static constexpr int minPanelWidth = 300, minPanelHeight = 200;

    // Where the next panel opens; a width of 0 until the preferences were read.
    static int savedX, savedY, savedWidth, savedHeight;

    explicit BrowserOverlay (std::unique_ptr<BrowserContainer> content);
    ~BrowserOverlay() override;

    // Closes the browser; set by show.
    std::function<void()> onClose;
    // Runs a copy of onClose, which deletes this overlay.
    void runClose();

    // The new size about the old panel's centre, kept inside the overlay.
    void resizePanelTo (int width, int height);
    BrowserContainer* getBrowserContent() const noexcept { return content.get(); }
    void setPanelBounds (juce::Rectangle<int> bounds);
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    bool isInTitleBar (juce::Point<int> p) const noexcept;
    bool isInResizeZone (juce::Point<int> p) const noexcept;
    void updateCursor (juce::Point<int> p);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    // The overlay keeps covering its parent.
    void parentSizeChanged() override;

private:
    std::unique_ptr<BrowserContainer> content;
    juce::TextButton closeButton;
    juce::Rectangle<int> panelBounds;
    bool dragging = false;
    juce::Point<int> dragStartMouse;
    juce::Rectangle<int> dragStartBounds;
    bool resizing = false;
};
} // namespace InstrumentBrowser
