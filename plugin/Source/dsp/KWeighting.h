#pragma once

// K-weighting of loudness measurement: a high-shelf pre-filter followed by a
// high-pass (the "RLB" curve), two biquads in transposed direct form II.
// The coefficients are derived for the actual sample rate from the analogue
// prototypes by the bilinear transform with pre-warping, so the response is
// the same at 44.1, 48 or 96 kHz (at 48 kHz they equal the published table,
// whose high-pass passband gain is kept at every rate).
//
// Threads: prepare on the thread that prepares audio; process on the audio
// thread, allocation-free. One filter per channel.

#include <cmath>

namespace zibro::dsp
{
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    void reset() noexcept { z1 = z2 = 0.0; }
};

class KWeightingFilter
{
public:
    // Analogue prototype of the pre-filter shelf and of the high-pass.
    static constexpr double shelfFrequency = 1681.974450955533;
    static constexpr double shelfGainDb = 3.999843853973347;
    static constexpr double shelfQ = 0.7071752369554196;
    static constexpr double highPassFrequency = 38.13547087602444;
    static constexpr double highPassQ = 0.5003270373238773;

    void prepare (double sampleRate) noexcept
    {
        const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
        {
            const double k = std::tan (M_PI * shelfFrequency / fs);
            const double vh = std::pow (10.0, shelfGainDb / 20.0);
            const double vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + k / shelfQ + k * k;
            shelf.b0 = (vh + vb * k / shelfQ + k * k) / a0;
            shelf.b1 = 2.0 * (k * k - vh) / a0;
            shelf.b2 = (vh - vb * k / shelfQ + k * k) / a0;
            shelf.a1 = 2.0 * (k * k - 1.0) / a0;
            shelf.a2 = (1.0 - k / shelfQ + k * k) / a0;
        }
        {
            const double k = std::tan (M_PI * highPassFrequency / fs);
            const double a0 = 1.0 + k / highPassQ + k * k;
            // The published 48 kHz stage has an unnormalised numerator (1, -2, 1),
            // a passband gain of a0 at 48 kHz; keep that gain at every rate.
            const double k48 = std::tan (M_PI * highPassFrequency / 48000.0);
            const double g = (1.0 + k48 / highPassQ + k48 * k48) / a0;
            highPass.b0 = g;
            highPass.b1 = -2.0 * g;
            highPass.b2 = g;
            highPass.a1 = 2.0 * (k * k - 1.0) / a0;
            highPass.a2 = (1.0 - k / highPassQ + k * k) / a0;
        }
        reset();
    }

    void reset() noexcept
    {
        shelf.reset();
        highPass.reset();
    }

    double process (double x) noexcept { return highPass.process (shelf.process (x)); }

    const Biquad& getShelf() const noexcept { return shelf; }
    const Biquad& getHighPass() const noexcept { return highPass; }

private:
    Biquad shelf, highPass;
};
} // namespace zibro::dsp
