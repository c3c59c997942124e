#pragma once

// In-place iterative radix-2 complex FFT, shared by the wavetable builder and
// the onset detector. Twiddles are computed in double whatever the sample
// type, so long single-precision transforms keep their accuracy. The inverse
// is not scaled. Allocation-free; any thread.

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace zibro::dsp
{
// False (and the data unchanged) when the size is not a power of two >= 2.
template <typename T>
bool radix2Fft (std::vector<std::complex<T>>& data, bool inverse = false) noexcept
{
    const std::size_t n = data.size();
    if (n < 2 || (n & (n - 1)) != 0)
        return false;

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = sign * 2.0 * std::numbers::pi / static_cast<double> (len);
        const std::size_t half = len / 2;
        for (std::size_t k = 0; k < half; ++k)
        {
            const std::complex<T> w (static_cast<T> (std::cos (angle * static_cast<double> (k))),
                                     static_cast<T> (std::sin (angle * static_cast<double> (k))));
            for (std::size_t start = k; start < n; start += len)
            {
                const auto u = data[start];
                const auto v = data[start + half] * w;
                data[start] = u + v;
                data[start + half] = u - v;
            }
        }
    }
    return true;
}
} // namespace zibro::dsp
