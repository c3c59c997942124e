// writeFloat's text equals JUCE's own double attribute text, for every kind
// of float: the writer formats most values itself.

#include "state/XmlValues.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace
{
const juce::Identifier valueId ("v");

struct FloatTextCheck
{
    juce::XmlElement ours { "a" }, juces { "b" };
    std::uint64_t mismatches = 0;
    float firstMismatch = 0.0f;

    void check (float value)
    {
        zibro::state::writeFloat (ours, valueId, value);
        juces.setAttribute (valueId, (double) value);
        if (ours.getStringAttribute (valueId) != juces.getStringAttribute (valueId) && mismatches++ == 0)
            firstMismatch = value;
    }
    void checkBits (std::uint32_t bits) { check (std::bit_cast<float> (bits)); }
    void expectNone() const { EXPECT_EQ (mismatches, 0u) << "first at " << (double) firstMismatch << " (bits " << std::bit_cast<std::uint32_t> (firstMismatch) << ")"; }
};

TEST (FloatText, EdgeCasesMatchJuce)
{
    FloatTextCheck c;
    constexpr auto lim = std::numeric_limits<float> {};
    for (const float v : { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.25f, 0.1f, 1.0e-5f, -1.0e-5f, 1.0e6f, -1.0e6f, 999999.94f,
                           999999.0f, 1.0e-4f, 1.0e-3f, 1.0e-2f, 1.0e1f, 1.0e2f, 1.0e3f, 1.0e4f, 1.0e5f, 16777216.0f,
                           lim.min(), lim.denorm_min(), -lim.denorm_min(), lim.max(), lim.lowest(), lim.epsilon(),
                           lim.infinity(), -lim.infinity(), lim.quiet_NaN(), -lim.quiet_NaN(), lim.signaling_NaN() })
    {
        c.check (v);
        c.check (std::nextafter (v, 0.0f));
        c.check (std::nextafter (v, lim.infinity()));
        c.check (std::nextafter (v, -lim.infinity()));
    }
    for (int i = -1000000; i <= 1000000; i += 7)
        c.check ((float) i);
    c.expectNone();
}

// The first and last mantissas of every exponent, both signs, and the
// values whose rounding to the written decimals is an exact tie (those with
// as many trailing zero bits as the tie needs).
TEST (FloatText, EveryExponentAndTiesMatchJuce)
{
    FloatTextCheck c;
    for (std::uint32_t sign = 0; sign < 2; ++sign)
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent)
        {
            const auto base = (sign << 31) | (exponent << 23);
            for (std::uint32_t m = 0; m < 64; ++m)
            {
                c.checkBits (base | m);
                c.checkBits (base | (0x7fffffu - m));
                c.checkBits (base | (m << 17));
            }
            for (std::uint32_t zeros = 8; zeros < 23; ++zeros)
                for (std::uint32_t odd = 1; odd < (1u << (23 - zeros)) && odd < 512; odd += 2)
                    c.checkBits (base | (odd << zeros));
        }
    c.expectNone();
}

TEST (FloatText, RandomFloatsMatchJuce)
{
    FloatTextCheck c;
    std::mt19937 rng (2718);
    std::uniform_real_distribution<float> beats (-64.0f, 4096.0f);
    for (int i = 0; i < 300000; ++i)
    {
        c.checkBits ((std::uint32_t) rng());
        c.check (beats (rng));
        c.check (std::round (beats (rng) * 960.0f) / 960.0f); // positions on a tick grid
    }
    c.expectNone();
}
} // namespace
