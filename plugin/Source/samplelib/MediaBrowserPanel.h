#pragma once

// The editor's side panel: a header with the title and a close button, a
// left edge the user drags to change the width (200 to 400 px), and a content
// browser, by default a file browser (presets/FileBrowser.h) navigated to the
// last browsed folder on the panel's first layout; its owner may take that
// out and place its own browser in the panel. The owner reads the preferred
// width at every layout.
//
// Beside it, the stand-in of the sample browser: it holds the catalogue and
// the owner's callbacks and says that browsing is not available yet; it never
// activates an entry nor asks for an analysis itself.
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
    static constexpr int minWidth = 200, maxWidth = 400, headerHeight = 32, edgeGrip = 3;

    explicit MediaBrowserPanel (FileBrowser::Callbacks callbacks = {});
    ~MediaBrowserPanel() override;

    std::function<void()> onClose;

    void setTitle (const juce::String& text);
    const juce::String& getTitle() const noexcept { return title; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    int getPreferredWidth() const noexcept { return preferredWidth; }
    void setPreferredWidth (int width) noexcept { preferredWidth = width; }

    // The panel's own file list; null once its owner has taken it out.
    std::unique_ptr<FileBrowser::BrowserContainer> fileBrowser;
    void deleteFileBrowser();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::String title { "Samples" };
    juce::TextButton closeButton { juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) };
    int preferredWidth = 280;
    bool navigatedOnce = false;
    bool resizing = false;
    int resizeStartWidth = 0, resizeStartScreenX = 0;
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
