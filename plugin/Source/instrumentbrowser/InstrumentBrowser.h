#pragma once

// Stand-in for the floating instrument browser: its static calls, each
// counted for tests. show opens nothing yet and never reports a changed
// instrument. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ProcessorFacets;

class InstrumentBrowser
{
public:
    static void refreshIfOpen() { ++refreshCalls(); }
    static void closeIfOpen() { ++closeCalls(); }
    // The browser for one track of that processor, beside the anchor; a
    // position of (-1, -1) is the default placement. onChanged follows a
    // change of the track's instrument.
    static void show (ProcessorFacets& processor, int trackId, juce::Component* parent, juce::Component* anchor,
                      std::function<void()> onChanged, juce::Point<int> position, std::function<void (int)> onPick,
                      std::function<void()> onDismiss, std::function<void (int, int)> onPreset)
    {
        juce::ignoreUnused (processor, parent, anchor, onChanged, position, onPick, onDismiss, onPreset);
        ++showCalls();
        lastShownTrackId() = trackId;
    }

    static int& refreshCalls()
    {
        static int n = 0;
        return n;
    }
    static int& closeCalls()
    {
        static int n = 0;
        return n;
    }
    static int& showCalls()
    {
        static int n = 0;
        return n;
    }
    static int& lastShownTrackId()
    {
        static int id = -2;
        return id;
    }
};
