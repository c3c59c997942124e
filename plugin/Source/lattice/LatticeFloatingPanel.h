#pragma once

// The small window inside the editor that hosts the harmonic lattice view:
// a title bar to move it by, a close button, a resize corner, and Escape to
// close. The editor creates it on the first show of the lattice and only hides
// it afterwards; the bounds after the last move outlive panels, so a
// panel made by a later editor opens where the last one was left.
//
// Message thread only.

#include "lattice/LatticeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LatticeFloatingPanel : public juce::Component
{
public:
    static constexpr int titleHeight = 26;
    static constexpr int minWidth = 340, minHeight = 260;
    static constexpr int defaultWidth = 640, defaultHeight = 440;

    explicit LatticeFloatingPanel (ProcessorFacets& processor);
    ~LatticeFloatingPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    LatticeView& getView() noexcept { return view; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }

    // Where a new panel goes in a parent of this size: the saved bounds when
    // they have a size, else the default size centred; inside the parent.
    static juce::Rectangle<int> placementIn (juce::Rectangle<int> parentBounds);

    std::function<void()> onClose;
    // The bounds after the last mouse release on any panel of the process.
    static juce::Rectangle<int> savedBounds;

private:
    LatticeView view;
    juce::TextButton closeButton { juce::String::fromUTF8 ("\xc3\x97") };
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatticeFloatingPanel)
};
