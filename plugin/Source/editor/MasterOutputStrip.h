#pragma once

// The strip at the top of the editor's left column: "Master", a fader for the
// master volume, its value in decibels and, while "Track meters" is on, a
// stereo peak meter with a clip mark. A left click selects the master.
//
// The meters follow the processor's master peaks on a 16 ms timer with a
// 50 ms attack, a 600 ms release and a peak hold decaying over 1.5 s; the
// time step comes from an injectable clock (milliseconds) so the smoothing
// can be checked tick by tick. Only the 34-pixel meter area is repainted, and
// only when a bar moved by half a pixel or the clip mark changed.
//
// Threads: message thread. The peaks are written by the audio thread and read
// here without locking; a torn or stale value shows for one tick only.

#include "editor/PluginEditor.h"

#include <array>
#include <functional>

class SonvaleEditor::MasterOutputStrip : public juce::Component, public juce::Timer
{
public:
    using Clock = std::function<double()>; // milliseconds; empty: the high-resolution counter

    explicit MasterOutputStrip (ProcessorFacets& processor, Clock clock = {});
    ~MasterOutputStrip() override;

    static constexpr int stripHeight = 30;
    static constexpr int labelWidth = 42;
    static constexpr int reservedWithMeters = 72, reservedWithoutMeters = 38, readoutWidth = 38;
    static constexpr int meterWidth = 34, meterSteps = 68; // half-pixel steps
    static constexpr double attackSeconds = 0.05, releaseSeconds = 0.6, holdSeconds = 1.5, maxStepSeconds = 0.5;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // "-inf dB", "0.0 dB" or the decibels with one decimal.
    static juce::String formatReadout (float volume);
    // 0 below 0, 68 above 1, else trunc(level x 68).
    static int quantise (float level) noexcept;
    bool metersShown() const;

    ProcessorFacets& processor;
    TooltipSlider volumeSlider;
    std::function<void()> onClick;
    float smoothedLeft = 0.0f, smoothedRight = 0.0f;
    float peakHoldLeft = 0.0f, peakHoldRight = 0.0f;
    bool clipped = false;
    double lastLevelTimeMs = 0.0;
    std::array<int, 2> lastBarPixels { -1, -1 };
    bool metersShownLast = true;
    Clock clock;

    // What the timer asked to repaint: how often and the last area (for tests).
    int meterRepaints = 0;
    juce::Rectangle<int> lastMeterRepaintArea;

private:
    void volumeChanged();
    float masterVolume() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterOutputStrip)
};
