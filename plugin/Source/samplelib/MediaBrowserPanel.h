#pragma once

// Stand-ins for the side browser panel and its sample browser, so the main
// editor can hold and wire them before they are built. The panel is the
// frame: its title, its close button (the owner gives it its tooltip and the
// close callback) and its own file list, which an owner may take out. The
// sample browser holds the catalogue and the owner's callbacks and says that
// browsing is not available yet; it never activates an entry nor asks for an
// analysis itself. The panel's width is the one the user dragged it to; the
// editor reads it at every layout.
// Threads: message thread.

#include "log/CallRecord.h"
#include "presets/FileBrowser.h"
#include "samplelib/SampleCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class MediaBrowserPanel : public juce::Component
{
public:
    MediaBrowserPanel()
    {
        closeButton.onClick = [this] {
            if (onClose)
                onClose();
        };
        addAndMakeVisible (closeButton);
        addAndMakeVisible (*fileBrowser);
    }

    std::function<void()> onClose;

    void setTitle (const juce::String& text)
    {
        title = text;
        repaint();
    }
    const juce::String& getTitle() const noexcept { return title; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    // The panel's own file list; null once its owner has taken it out.
    std::unique_ptr<FileBrowser::BrowserContainer> fileBrowser = std::make_unique<FileBrowser::BrowserContainer>();
    void deleteFileBrowser()
    {
        if (fileBrowser != nullptr)
            removeChildComponent (fileBrowser.get());
        fileBrowser.reset();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId).darker (0.35f));
        g.setColour (findColour (juce::ResizableWindow::backgroundColourId).brighter (0.25f));
        g.fillRect (0, 0, 1, getHeight());
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (title, 12, 0, juce::jmax (0, getWidth() - 48), 32, juce::Justification::centredLeft, true);
    }
    void resized() override
    {
        closeButton.setBounds (getWidth() - 30, 4, 24, 24);
        if (fileBrowser != nullptr)
            fileBrowser->setBounds (4, 32, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 32));
    }

private:
    juce::String title;
    juce::TextButton closeButton { "x" };
};

class SampleBrowserComponent : public juce::Component
{
public:
    explicit SampleBrowserComponent (const SampleCatalog& samples) : catalog (samples) {}

    // What the owner connects: an entry to play (with the sync-to-tempo
    // switch), the path that previews now (relative to the samples folder,
    // empty when none) and its progress, and the request to analyse the
    // entries that lack audio facts.
    std::function<void (const SampleCatalog::Entry&, bool syncToTempo)> onEntryActivated;
    std::function<juce::String()> nowPreviewingPath;
    std::function<float()> previewProgress;
    std::function<void()> onAnalyseRequested;

    void rebuildKeyFilterItems() { calls.push_back ("rebuildKeyFilterItems"); }
    void rebuildList() { calls.push_back ("rebuildList"); }
    CallRecord calls;

    const SampleCatalog& getCatalog() const noexcept { return catalog; }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (14.0f);
        g.drawFittedText (TRANS ("Sample browser: not available yet"), getLocalBounds().reduced (8).removeFromTop (48),
                          juce::Justification::centred, 2);
    }

private:
    const SampleCatalog& catalog;
};
