#pragma once

// Stand-ins for the video views the main editor hosts, so it can hold them
// before they are built: the video browser of the side panel, the video
// viewport, the video editor's content (shown docked as a full-window
// overlay) and its undocked window. Calls are recorded in `calls` for tests.
// Threads: message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The side panel's video browser: the owner's connections (the folder it
// shows, the import mode, thumbnails), its import-mode selector, folder and
// selected row. It lists nothing yet and says so.
class VideoBrowserComponent : public juce::Component
{
public:
    VideoBrowserComponent()
    {
        importModeSelector.addItem ("Beat-match", 1);
        importModeSelector.addItem ("Raw", 2);
        addAndMakeVisible (importModeSelector);
    }

    std::function<juce::String()> getFolder;
    std::function<void (const juce::String&)> setFolder;
    // 1 beat-match, 0 raw; the setter takes the selector's item id.
    std::function<int()> getImportMode;
    std::function<void (int itemId)> setImportMode;
    // A picture for a video file; an invalid image while none is ready.
    std::function<juce::Image (const juce::String& path)> thumbnailProvider;

    juce::ComboBox importModeSelector;
    juce::File currentFolder;
    int selectedRow = -1;

    // The folder the browser opens on: the user's videos folder.
    static juce::File defaultDirectory()
    {
        return juce::File::getSpecialLocation (juce::File::userMoviesDirectory);
    }
    // Nothing is listed yet.
    void rebuildList() {}
    CallRecord calls;

    void resized() override { importModeSelector.setBounds (8, 8, juce::jmin (160, juce::jmax (0, getWidth() - 16)), 24); }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (14.0f);
        g.drawFittedText (TRANS ("Video browser: not available yet"), getLocalBounds().reduced (8).withTrimmedTop (32).removeFromTop (48),
                          juce::Justification::centred, 2);
    }
};

// The video helper's browser thumbnails; none is ever ready here.
class VideoThumbnailCache
{
public:
    juce::Image getBrowserThumbnail (const juce::String& path) const
    {
        juce::ignoreUnused (path);
        return {};
    }
};

class VideoViewportComponent : public juce::Component
{
public:
    CallRecord calls;
};

class VideoEditorContent : public juce::Component
{
public:
    CallRecord calls;
};

class VideoEditorWindow : public juce::DocumentWindow
{
public:
    VideoEditorWindow() : juce::DocumentWindow ("Video Editor", juce::Colours::black, juce::DocumentWindow::allButtons) {}

    CallRecord calls;
};
