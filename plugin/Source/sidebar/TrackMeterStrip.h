#pragma once

// The small strip in the lower half of a track row of the sidebar: the
// track's volume as a bar with a knob and, while the "Track meters"
// preference is on, its left and right output levels as two bars, with a red
// "PEAKING" overlay for 900 ms after the track clipped. The strip takes no
// mouse input: a drag on it changes the volume through the sidebar, with the
// volume mapping below.
//
// Threads: message thread. The levels come from the track's meter, which the
// audio thread raises; the meter step takes each of the sidebar's two maxima
// with one atomic exchange and reads the clip counter, so the audio thread
// never waits.
// Lifecycle: the sidebar makes one strip per track position, sets its track,
// colour and zoom before its bounds, and runs the meter step on every visible
// strip from its 16 ms timer with one clock reading per tick (the time comes
// from the caller, so a test chooses it). The overlay is painted as the last
// step decided, so a paint between ticks agrees with the tick.

#include <juce_gui_basics/juce_gui_basics.h>

class ProcessorFacets;

class TrackMeterStrip : public juce::Component
{
public:
    explicit TrackMeterStrip (ProcessorFacets& processor);

    void paint (juce::Graphics& g) override;

    // One meter step at nowMs (a juce::Time::getMillisecondCounterHiRes value);
    // repaints only when a bar moves by half a pixel or the overlay changes.
    void stepMeter (double nowMs);

    // The volume bar's position p (0..1) and the track's linear volume v are
    // tied by v = p^volumeExponent; volumes are first limited to 0..1.
    static constexpr float volumeExponent = 1.7032f;
    static float volumeToPosition (float volume) noexcept;
    static float positionToVolume (float position) noexcept;
    // The part of a bar a linear level fills: -60 dBFS empty, 0 dBFS full.
    static float levelFraction (float level) noexcept;

    static constexpr double clipHoldMs = 900.0;

    ProcessorFacets& processor;
    int trackId = -1;
    juce::Colour trackColour { 0xff707070 };
    float verticalZoom = 1.0f; // the sidebar's row scale
    float levelLeft = 0.0f, levelRight = 0.0f; // smoothed, linear
    int drawnLeft = -1, drawnRight = -1;       // bar lengths in half pixels at the last decision; -1 forces a repaint
    double lastTickMs = 0.0;                   // 0: no step yet
    double clipHoldUntilMs = 0.0;
    int clipCount = 0; // the track's clip counter as last seen
    bool metersEnabled = true;
    bool clipHoldShown = false;

private:
    int positionHint = -1; // where the track stood at the last step
    int findTrackPosition();
};
