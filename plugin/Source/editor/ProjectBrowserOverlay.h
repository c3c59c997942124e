#pragma once

// The card over the main editor that holds the project browser: the editor
// behind it dimmed, the browser on a glass card in the middle. A press
// outside the card or Escape asks to close it; the editor deletes it then.
// Threads: message thread.

#include "presets/ui/ProjectBrowserComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ProcessorFacets;

class ProjectBrowserOverlayComponent : public juce::Component
{
public:
    explicit ProjectBrowserOverlayComponent (ProcessorFacets& processor);
    ~ProjectBrowserOverlayComponent() override;

    std::function<void()> onClose;
    std::function<void (const juce::File&)> onOpenProject;
    std::function<void()> onImport;

    ProjectBrowserComponent& getBrowser() noexcept { return browser; }
    juce::Rectangle<int> getCard() const noexcept { return card; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    ProjectBrowserComponent browser;
    juce::Rectangle<int> card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectBrowserOverlayComponent)
};
