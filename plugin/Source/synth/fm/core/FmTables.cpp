/*
 * Fills the sine table once, on the first get(), and keeps the sample rate and its reciprocal in
 * step.
 */
#include "synth/fm/core/FmTables.h"

#include <numbers>

namespace fmcore
{
SineTable::SineTable() noexcept
{
    // The extra entry, at a full cycle, gives the last point its slope.
    float table[kSize + 1];
    for (int i = 0; i <= kSize; ++i)
        table[i] = static_cast<float> (std::sin (2.0 * std::numbers::pi * i / kSize));
    for (int i = 0; i < kSize; ++i)
        points[i] = { table[i], table[i + 1] - table[i] };
}

const SineTable& SineTable::get() noexcept
{
    static const SineTable instance;
    return instance;
}

TuningState::TuningState() noexcept
{
    (void) SineTable::get();
}

void TuningState::setSampleRate (double newRate) noexcept
{
    rate = newRate > 1000.0 ? newRate : 44100.0;
    invRate = 1.0 / rate;
}
} // namespace fmcore
