#pragma once

// A small movable, resizable panel floating inside the editor (a child
// component, not a desktop window) that hosts one content component under a
// title bar with a close button. Dragging and resizing keep the whole panel
// inside its parent and above its minimum size; every move and resize is
// written at once into a rectangle the caller owns, so the caller can show
// the panel again where the user left it.
//
// Threads: message thread only.
// Lifecycle: the owner makes it once, adds it hidden, sets onClose, shows and
// hides it on demand; the content and the rectangle belong to the caller and
// outlive the panel.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class FloatingPanel : public juce::Component
{
public:
    FloatingPanel (juce::Component& content, const juce::String& title, juce::Rectangle<int>& boundsRef,
                   int minWidth, int minHeight);
    ~FloatingPanel() override;

    std::function<void()> onClose; // close button and Escape; the panel does not hide itself

    static constexpr int titleBarHeight = 26;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::ResizableCornerComponent& getResizer() noexcept { return *resizer; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }

private:
    juce::Component& content;
    juce::String title;
    juce::Rectangle<int>& boundsRef;
    juce::TextButton closeButton;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    juce::ComponentDragger dragger;
};
