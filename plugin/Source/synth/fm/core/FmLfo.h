#pragma once

// The voice's own LFO (speed, delay, key sync and wave from the six LFO bytes
// of the voice record), shared by every note of one engine and stepped once
// per 64-sample chunk. Its depths (pitch, amplitude) belong to the notes.
// All calls come from whoever holds the engine's lock; getsample/getdelay
// run on the audio thread.

#include <cstdint>

namespace fmcore
{
class Lfo
{
public:
    static constexpr int kChunk = 64;

    enum class Wave { triangle = 0, sawDown, sawUp, square, sine, sampleHold };

    // Message thread, before rendering.
    void setSampleRate (double rate) noexcept;

    // params: bytes 137..142 of the voice (speed, delay, pitch depth,
    // amplitude depth, key sync, wave). Keeps the phase.
    void reset (const std::uint8_t params[6]) noexcept;

    // Advances one chunk and returns the wave, unipolar 0..1 (1 is the top
    // of the pitch swing and no amplitude loss). From phase 0: the triangle
    // falls from its top, the square starts low, the saws start at their
    // ends, the sine rises from its middle.
    float getsample() noexcept;

    // Advances the delay one chunk and returns its fade-in, 0..1.
    float getdelay() noexcept;

    // Note start: restarts the delay, and the phase when key sync is on.
    void keydown() noexcept;

    // LFO frequency in Hz for a speed byte 0..99.
    static double speedToHz (int speed) noexcept;
    // Seconds of silence before the fade-in for a delay byte 0..99 (the
    // fade-in's length is dx7::lfoDelayTimes).
    static double delayToSeconds (int delay) noexcept;

private:
    double sampleRate = 44100.0;
    // A free-running LFO (key sync off) starts at phase 0, where a synced
    // one starts at key-on, as on the reference.
    std::uint32_t phase = 0;
    std::uint32_t increment = 0;
    Wave wave = Wave::triangle;
    bool keySync = false;
    std::uint32_t random = 0x2545F491u;
    // Sample and hold starts at the top of its swing, as the reference's
    // does, and takes a new value each time the phase wraps.
    float held = 1.0f;
    int speed = 0;
    int delay = 0;
    double delayElapsed = 0.0; // samples since keydown
    double delaySamples = 0.0;
    double rampSamples = 0.0;

    void updateRates() noexcept;
};
} // namespace fmcore
