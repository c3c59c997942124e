#pragma once

// Stand-ins for the video views the main editor hosts, so it can hold them
// before they are built: the video browser of the side panel, the video
// viewport, the video editor's content (shown docked as a full-window
// overlay) and its undocked window. Calls are recorded in `calls` for tests.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class VideoBrowserComponent : public juce::Component
{
public:
    std::vector<juce::String> calls;
};

class VideoViewportComponent : public juce::Component
{
public:
    std::vector<juce::String> calls;
};

class VideoEditorContent : public juce::Component
{
public:
    std::vector<juce::String> calls;
};

class VideoEditorWindow : public juce::DocumentWindow
{
public:
    VideoEditorWindow() : juce::DocumentWindow ("Video Editor", juce::Colours::black, juce::DocumentWindow::allButtons) {}

    std::vector<juce::String> calls;
};
