#pragma once

// Performance controls shared by every note of one engine: pitch bend with
// its ranges, the operator switches and the four modulation sources (mod
// wheel, breath, foot, aftertouch), each with a range and the destinations it
// is assigned to. refresh() turns them into the three per-chunk modulation
// amounts the notes read. Written and read by whoever holds the engine's
// lock; refresh() runs on the audio thread.

#include <array>
#include <cstdint>

namespace fmcore
{
struct ControllerAssign
{
    int range = 0;        // 0..99
    bool pitch = false;   // drives LFO pitch modulation depth
    bool amplitude = false; // drives LFO amplitude modulation depth
    bool egBias = false;  // attenuates amplitude-sensitive operators
};

struct Controllers
{
    static constexpr int kBendCentre = 8192;

    int pitchBend = kBendCentre; // 0..16383
    int bendUpSemitones = 3;
    int bendDownSemitones = 3;
    std::uint8_t operatorSwitches = 0x3F; // operator 1 in bit 5 .. operator 6 in bit 0

    // Stored value of each MIDI controller number (0..127).
    std::array<std::int32_t, 128> values {};

    // Source inputs, 0..127.
    int modWheel = 0;
    int breath = 0;
    int foot = 0;
    int aftertouch = 0;
    ControllerAssign modWheelAssign, breathAssign, footAssign, aftertouchAssign;

    // Results of refresh(), each 0..1.
    float pitchMod = 0.0f;
    float ampMod = 0.0f;
    float egBias = 0.0f;

    // Audio thread, once per chunk.
    void refresh() noexcept;

    // Pitch bend in semitones from the wheel position and the ranges.
    float bendSemitones() const noexcept;
};
} // namespace fmcore
