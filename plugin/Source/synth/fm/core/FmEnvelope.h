#pragma once

// Four-rate/four-level envelopes of the voice format. Key-on runs from the
// current value through level 1, 2 and 3 (held while the key is down), key-up
// runs to level 4 and holds there. Both kinds advance by whole chunks.
//
// Operator envelopes work in dB of attenuation (0 = full level). A falling
// segment is a straight line in dB at the speed of its effective rate, the
// way the instrument's decays sound; a rising segment first jumps over the
// inaudible bottom of the range, then rises in a straight line in dB whose
// duration follows the rate and where in the range its ends lie. Pitch
// envelopes work in semitones. The curves are the tables of Dx7Tables.h.

#include "synth/fm/core/Dx7Tables.h"

#include <cstdint>

namespace fmcore
{
static constexpr float kSilentDb = dx7::kSilentDb;

class OperatorEnvelope
{
public:
    // Takes the four levels and rates, the keyboard rate scaling (0..7) with
    // the key it applies to, and the operator's fixed attenuation (output
    // level, scaling, velocity) that rises measure from. Keeps the current
    // position, so a patch change while the note sounds does not restart it.
    void setup (const std::uint8_t* levels, const std::uint8_t* rates, int rateScaling, int key, float staticDb) noexcept;

    // Key-on. From silence (or level 4) unless fromCurrent is set.
    void start (bool fromCurrent) noexcept;
    void release() noexcept;
    void advance (double seconds) noexcept;

    float db() const noexcept { return current; }
    int stage() const noexcept { return segment; }
    // Holding at a level that, with extraDb more attenuation (the operator's
    // output level), is silent: nothing more will sound.
    bool finishedSilent (float extraDb = 0.0f) const noexcept;

private:
    float targets[4] { 0, 0, 0, kSilentDb };
    double speeds[4] { 1, 1, 1, 1 };
    int rates[4] {}; // effective
    float offsetDb = 0.0f;
    double riseSpeed = 0.0; // of the rise under way, 0 until it starts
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

    static float levelToSemitones (int level) noexcept { return dx7::pitchEnvelopeOctaves (level) * 12.0f; }
    static double rateToSemitonesPerSecond (int rate) noexcept;

private:
    float targets[4] {};
    double speeds[4] { 1, 1, 1, 1 };
    float current = 0.0f;
    int segment = 4;
};
} // namespace fmcore
