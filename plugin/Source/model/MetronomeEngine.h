#pragma once

// The metronome of the standalone program: a short sine click on every
// counted beat of the time signature in force, higher and louder on the
// first beat of each bar.
//
// Threads: process, reset, triggerClick and renderClickSample run on the
// audio thread (the click state belongs to it); enabled, volume, count-in
// and the signature fields are single atomics the message thread writes.
// Lifecycle: prepare (sample rate, state cleared) from prepareToPlay; the
// state carries across blocks so a click runs on into the next one.

#include <atomic>
#include <cstdint>

class MetronomeEngine
{
public:
    static constexpr float downbeatFrequency = 1000.0f, beatFrequency = 800.0f;
    static constexpr float downbeatGain = 0.7f, beatGain = 0.45f;
    static constexpr double clickSeconds = 0.012, attackSeconds = 0.001;

    // prepareToPlay: takes the rate, zeroes the phase and the remaining click.
    void prepare (double rate) noexcept;
    // Audio thread (or the preview transport's start): no click, no phase.
    void reset() noexcept;
    // Audio thread. Adds the clicks of n samples from startBeat to both channels.
    void process (float* left, float* right, int numSamples, double bpm, double startBeat) noexcept;
    // Audio thread: the two halves of the click synthesis.
    void triggerClick (bool downbeat) noexcept;
    float renderClickSample() noexcept;

    // Any thread: n at least 1, 4 / d with d clamped to 1..32, from beat s.
    void setTimeSignature (int numerator, int denominator, double startBeat) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getLastClickIndex() const noexcept { return lastClickIndex; }
    int getRemainingClickSamples() const noexcept { return remainingClickSamples; }
    int getTotalClickSamples() const noexcept { return totalClickSamples; }
    float getClickFrequency() const noexcept { return clickFrequency; }
    double getPhase() const noexcept { return phase; }

    std::atomic<bool> previewTransportFlag { false };
    std::atomic<bool> enabled { false };
    std::atomic<float> volume { 0.6f };
    std::atomic<int> countInBars { 0 };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<double> beatLengthQuarters { 1.0 };
    std::atomic<double> signatureStartBeat { 0.0 };

private:
    double sampleRate = 44100.0;
    int lastClickIndex = -1;
    float clickFrequency = downbeatFrequency;
    float clickGain = downbeatGain;
    double phase = 0.0;
    int remainingClickSamples = 0;
    int totalClickSamples = 0;
};
