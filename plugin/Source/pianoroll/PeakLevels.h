#pragma once

// Max-abs levels of one channel over blocks of 16, 32, 64 ... samples, so
// that the peak of any range costs a few reads whatever its length. Apart
// from the roll's waveform cache so that the levels can be used without the
// roll, the sample pool and the render pipelines.

#include <vector>

namespace pianoroll
{
class PeakLevels
{
public:
    static constexpr int baseBlock = 16;

    void build (const float* samples, int count);
    // The largest |x| of samples[i0 .. i1), 0 <= i0 < i1 <= size(); `samples`
    // is the channel the levels were built from.
    float peak (const float* samples, int i0, int i1) const noexcept;
    int size() const noexcept { return count; }

private:
    int count = 0;
    std::vector<std::vector<float>> levels; // levels[k][b]: block b of baseBlock << k samples
};
} // namespace pianoroll
