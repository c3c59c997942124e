#pragma once

// Stand-ins for the content catalogue: its full-window overlay and its
// detached window, both null in the main editor until the catalogue is
// opened, and the catalogue page's shared settings. Neither holds a web view
// yet: the overlay says the catalogue is not available and closes on a
// click or Escape; the window closes through its close button.
// Threads: message thread.

#include "log/CallRecord.h"
#include "store/SoundfontDownloader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The catalogue page: the category it opens first and its zoom, shared by
// every page of the process.
class StoreWebView : public juce::Component
{
public:
    static juce::String& initialCategory()
    {
        static juce::String category;
        return category;
    }
    static float& uiZoom()
    {
        static float zoom = 1.0f;
        return zoom;
    }
    // No page is loaded here, so there is nothing to navigate.
    void openCategory (const juce::String& category) { juce::ignoreUnused (category); }
};

class StoreOverlayComponent : public juce::Component
{
public:
    explicit StoreOverlayComponent (SoundfontDownloader& downloads) : downloader (downloads)
    {
        setWantsKeyboardFocus (true);
    }

    std::function<void()> onClose;
    // The page; null while the catalogue is not available.
    StoreWebView* getWebView() noexcept { return nullptr; }
    SoundfontDownloader& getDownloader() noexcept { return downloader; }
    CallRecord calls;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black.withAlpha (0.6f));
        const auto card = getLocalBounds().withSizeKeepingCentre (juce::jmin (420, getWidth()), juce::jmin (120, getHeight()));
        g.setColour (juce::Colour (0xff2a2d36));
        g.fillRoundedRectangle (card.toFloat(), 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (15.0f);
        g.drawFittedText (TRANS ("The content catalogue is not available yet"), card.reduced (16),
                          juce::Justification::centred, 2);
    }
    void mouseDown (const juce::MouseEvent&) override { close(); }
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key != juce::KeyPress::escapeKey)
            return false;
        close();
        return true;
    }

private:
    void close()
    {
        if (onClose)
            onClose();
    }
    SoundfontDownloader& downloader;
};

class StoreDetachedWebView : public juce::DocumentWindow
{
public:
    explicit StoreDetachedWebView (SoundfontDownloader& downloads)
        : juce::DocumentWindow ("Store", juce::Colours::black, juce::DocumentWindow::allButtons), downloader (downloads)
    {
    }

    std::function<void()> onClose;
    void closeButtonPressed() override
    {
        if (onClose)
            onClose();
    }
    SoundfontDownloader& getDownloader() noexcept { return downloader; }
    CallRecord calls;

private:
    SoundfontDownloader& downloader;
};
