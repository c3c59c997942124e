#pragma once

// Four-rate/four-level envelopes of the voice format. Key-on runs from the
// current value through level 1, 2 and 3 (held while the key is down), key-up
// runs to level 4 and holds there. Both kinds advance by whole chunks.
//
// Operator envelopes work in dB of attenuation (0 = full level), so a segment
// is a straight line in dB, the way the instrument's decays sound. A rising
// segment first jumps over the inaudible bottom of the range, then rises at
// twice the falling speed. Pitch envelopes work in semitones (level 50 = no
// shift, 0 and 99 about four octaves down and up).

#include <cstdint>

namespace fmcore
{
// Attenuation of an envelope or output level byte (0..99); 0 is silence.
float levelToDb (int level) noexcept;
static constexpr float kSilentDb = 110.0f;

class OperatorEnvelope
{
public:
    // Takes the four rates and levels; rateDelta (rate-scaling boost, in rate
    // steps) speeds every segment. Keeps the current position, so a patch
    // change while the note sounds does not restart it.
    void setup (const std::uint8_t* rates, const std::uint8_t* levels, float rateDelta) noexcept;

    // Key-on. From silence (or level 4) unless fromCurrent is set.
    void start (bool fromCurrent) noexcept;
    void release() noexcept;
    void advance (double seconds) noexcept;

    float db() const noexcept { return current; }
    int stage() const noexcept { return segment; }
    // Holding at a silent level: nothing more will sound.
    bool finishedSilent() const noexcept;

    // dB per second of a segment for an effective rate (0..99 plus scaling).
    static double rateToDbPerSecond (double rate) noexcept;

private:
    float targets[4] { 0, 0, 0, kSilentDb };
    double speeds[4] { 1, 1, 1, 1 };
    float current = kSilentDb;
    int segment = 4; // 0..2 toward levels 1..3, 3 holding level 3, 4 toward/holding level 4
    bool settled = true;
};

class PitchEnvelope
{
public:
    void setup (const std::uint8_t* rates, const std::uint8_t* levels) noexcept;
    void start() noexcept;
    void release() noexcept;
    void advance (double seconds) noexcept;
    float semitones() const noexcept { return current; }

    static float levelToSemitones (int level) noexcept;
    static double rateToSemitonesPerSecond (int rate) noexcept;

private:
    float targets[4] {};
    double speeds[4] { 1, 1, 1, 1 };
    float current = 0.0f;
    int segment = 4;
};
} // namespace fmcore
