#pragma once

#include <cstdint>

namespace Sonvale
{
// One point of a note's pitch-bend curve. The point ends a segment and
// carries that segment's shape and vibrato. Positions are fractions 0..1 of
// the note's length; curve code expects points in ascending `pos` and does
// not sort them.
struct PitchBendPoint
{
    float pos = 0.0f;        // position in the note, 0..1
    float semi = 0.0f;       // bend in semitones
    float tension = 0.0f;    // > 0 slow start, < 0 fast start, 0 straight
    float sCurve = 0.0f;     // S-shape of the segment, 0 = none
    float vibDepth = 0.0f;   // cents
    float vibRate = 0.0f;    // Hz
    int32_t vibWave = 0;     // 0 sine, 1 triangle
    float vibFade = 0.0f;    // vibrato fade-in, fraction of the segment
    float vibFadeOut = 0.0f; // vibrato fade-out, fraction of the segment
};
} // namespace Sonvale
