/*
 * Adds up the four modulation sources into capped amounts per destination, and converts the bend
 * wheel to semitones.
 */
#include "synth/fm/core/FmControllers.h"

#include <algorithm>

namespace fmcore
{
void Controllers::refresh() noexcept
{
    pitchMod = ampMod = egBias = 0.0f;
    auto add = [this] (int input, const ControllerAssign& assign) {
        // Input and range multiply: input 127 at range 50 adds about 0.505.
        const float amount = std::clamp (input, 0, 127) / 127.0f * std::clamp (assign.range, 0, 99) / 99.0f;
        if (assign.pitch) pitchMod += amount;
        if (assign.amplitude) ampMod += amount;
        if (assign.egBias) egBias += amount;
    };
    add (modWheel, modWheelAssign);
    add (breath, breathAssign);
    add (foot, footAssign);
    add (aftertouch, aftertouchAssign);
    // Two sources at full range would add up to 2, so each sum is capped.
    pitchMod = std::min (pitchMod, 1.0f);
    ampMod = std::min (ampMod, 1.0f);
    egBias = std::min (egBias, 1.0f);
}

float Controllers::bendSemitones() const noexcept
{
    // Position 0 gives the full down range; 16383 stops at 8191/8192 of the up range.
    const int offset = std::clamp (pitchBend, 0, 16383) - kBendCentre;
    const int range = offset >= 0 ? bendUpSemitones : bendDownSemitones;
    return static_cast<float> (offset) / kBendCentre * static_cast<float> (std::clamp (range, 0, 48));
}
} // namespace fmcore
