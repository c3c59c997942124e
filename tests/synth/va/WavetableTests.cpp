/*
 * Builds wavetable banks in memory and compares their contents with values worked out
 * independently. A bank holds named tables, and every table checked here has twelve copies of one
 * cycle, called levels, with fewer harmonics as the level number rises. Tables come from the
 * built-in set, from loaded samples or from a list of harmonic strengths, and all three share one
 * index sequence and one capacity. The last test also checks the FFT helper by a round trip.
 */
#include "synth/va/Wavetable.h"

#include "SpectrumUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int N = VA::Wavetable::TABLE_SIZE;

// Widens one level to double for the spectrum helper. The level is used as an index without a
// range check, so callers must keep it within the table's levels.
std::vector<double> levelAsDouble (const VA::Wavetable& t, int level)
{
    const auto& l = t.levels[static_cast<std::size_t> (level)];
    return std::vector<double> (l.begin(), l.end());
}
} // namespace

TEST (VAWavetableBank, InitBuildsTheBuiltinsInOrder)
{
    VA::WavetableBank bank;
    EXPECT_EQ (bank.getTableCount(), 0);
    bank.init (48000.0);
    // This has to be an ASSERT: the name checks below index up to 31 and would read out of range
    // on a shorter list.
    ASSERT_EQ (bank.getTableCount(), 32);
    const auto names = bank.getTableNames();
    EXPECT_EQ (names[0], "Saw");
    EXPECT_EQ (names[1], "Square");
    EXPECT_EQ (names[2], "Triangle");
    EXPECT_EQ (names[3], "Pulse 25%");
    EXPECT_EQ (names[29], "Sub Bass");
    EXPECT_EQ (names[30], "Reese");
    EXPECT_EQ (names[31], "Growl");
    EXPECT_EQ (bank.getTable (12)->category, "Vocal");
    EXPECT_EQ (bank.findTable ("Metallic"), 10);
    EXPECT_EQ (bank.findTable ("metallic"), -1);

    for (int i = 0; i < 32; ++i)
    {
        const auto* t = bank.getTable (i);
        ASSERT_NE (t, nullptr);
        EXPECT_EQ (t->levelCount, 12);
        EXPECT_TRUE (t->path.empty());
        // Only level 0 is expected to peak at 1. Higher levels lose harmonics without being
        // rescaled, so their peaks may differ.
        float peak = 0.0f;
        for (float s : t->levels[0])
            peak = std::max (peak, std::abs (s));
        EXPECT_FLOAT_EQ (peak, 1.0f) << t->name;
    }

    // A second, listing-only bank built without init gives the same names.
    VA::WavetableBank listing;
    listing.generateBuiltinWaveforms();
    EXPECT_EQ (listing.getTableNames(), names);
}

TEST (VAWavetableBank, SineAndSawLevels)
{
    VA::WavetableBank bank;
    bank.init (44100.0);
    const auto* sine = bank.getTable (bank.findTable ("Sine"));
    ASSERT_NE (sine, nullptr);
    // A sine has no harmonics to drop, so all twelve levels must hold the same wave.
    for (int level = 0; level < 12; ++level)
        for (int k = 0; k < N; k += 7)
            ASSERT_NEAR (sine->levels[static_cast<std::size_t> (level)][static_cast<std::size_t> (k)], std::sin (2.0 * vatest::pi * k / N), 2e-6);

    // Level 11 of the saw is its fundamental alone, not renormalised.
    const auto* saw = bank.getTable (0);
    // Multiplying by a sine of one cycle, summing and scaling by 2 / N gives the strength of the
    // first harmonic, as the other harmonics cancel over a full cycle.
    double fundamental = 0.0;
    for (int k = 0; k < N; ++k)
        fundamental += saw->levels[0][static_cast<std::size_t> (k)] * std::sin (2.0 * vatest::pi * k / N);
    fundamental *= 2.0 / N;
    EXPECT_LT (fundamental, 0.6); // the normalised saw's peak includes all harmonics
    for (int k = 0; k < N; k += 5)
        ASSERT_NEAR (saw->levels[11][static_cast<std::size_t> (k)], fundamental * std::sin (2.0 * vatest::pi * k / N), 1e-5);
}

TEST (VAWavetableBank, NoEnergyAboveTheHarmonicLimitOfAnyLevel)
{
    VA::WavetableBank bank;
    bank.init (48000.0);
    // A user table with content up to half the table rate as well.
    std::vector<float> noise (N);
    // A fixed seed gives the same noise on every run. The unsigned multiply and add wrap by
    // definition, and the signed reading divided by 2^31 lands between -1 and 1.
    std::uint32_t seed = 99;
    for (auto& s : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float> (static_cast<std::int32_t> (seed)) / 2147483648.0f;
    }
    // The built-in tables take indices 0 to 31, so the first loaded one gets 32.
    ASSERT_EQ (bank.loadWaveform ("Noise", "User", noise.data(), N, "/tmp/noise.wav"), 32);

    for (int i = 0; i < bank.getTableCount(); ++i)
    {
        const auto* t = bank.getTable (i);
        // Level 0 is left out because its limit would be N >> 1, the highest harmonic the spectrum
        // can show, so nothing could lie above it.
        for (int level = 1; level < 12; ++level)
        {
            // The limit halves with each level: level 1 keeps N / 4 harmonics, level 2 keeps N /
            // 8. The max keeps the fundamental when the shift reaches 0.
            const int keep = std::max (1, N >> (level + 1));
            const auto m = vatest::magnitudes (levelAsDouble (*t, level), false);
            double above = 0.0, total = 0.0;
            for (int h = 1; h <= N / 2; ++h)
            {
                total += m[static_cast<std::size_t> (h)];
                if (h > keep)
                    above = std::max (above, m[static_cast<std::size_t> (h)]);
            }
            // Float storage leaves only rounding noise above the limit.
            ASSERT_LT (above, 1e-3) << t->name << " level " << level;
            // The relative check needs a non-zero total, or a silent level would divide by zero.
            if (total > 0.0)
            {
                ASSERT_LT (above / total, 1e-5) << t->name << " level " << level;
            }
        }
    }
}

TEST (VAWavetableBank, LoadWaveformCases)
{
    VA::WavetableBank bank;
    bank.init (48000.0);

    const float two[] = { 1.0f, -1.0f };
    const int tri = bank.loadWaveform ("Two", "User", two, 2, "/x/two.wav");
    ASSERT_EQ (tri, 32);
    const auto* t = bank.getTable (tri);
    EXPECT_EQ (t->path, "/x/two.wav");
    EXPECT_EQ (t->category, "User");
    // Two samples are stretched over N points, so point k reads source position 2k / N. N / 2
    // falls on the second sample, N / 4 at position 0.5 gives (1 - 1) / 2 = 0, and 3N / 4 at 1.5
    // blends the last sample with the first, as the cycle wraps.
    EXPECT_FLOAT_EQ (t->levels[0][0], 1.0f);
    EXPECT_FLOAT_EQ (t->levels[0][N / 2], -1.0f);
    EXPECT_NEAR (t->levels[0][N / 4], 0.0f, 1e-6f); // linear ramp down ...
    EXPECT_NEAR (t->levels[0][3 * N / 4], 0.0f, 1e-6f); // ... and back up towards x[0]

    // An existing name returns its index even with other data.
    const float other[] = { 0.2f, 0.5f, -0.1f };
    EXPECT_EQ (bank.loadWaveform ("Two", "User", other, 3, ""), tri);
    EXPECT_EQ (bank.loadWaveform ("Saw", "User", other, 3, ""), 0);

    const std::vector<float> zeros (4096, 0.0f);
    // Silence, fewer than two samples and a null pointer are all refused with -1, and the count
    // after them shows that a refused load takes up no slot.
    EXPECT_EQ (bank.loadWaveform ("Zeros", "User", zeros.data(), 4096, ""), -1);
    EXPECT_EQ (bank.loadWaveform ("One", "User", two, 1, ""), -1);
    EXPECT_EQ (bank.loadWaveform ("Null", "User", nullptr, 100, ""), -1);
    EXPECT_EQ (bank.getTableCount(), 33);

    // Damaged samples are read as silence rather than poisoning the table.
    const float bad[] = { 0.5f, std::nanf (""), -0.5f, INFINITY };
    const int cleaned = bank.loadWaveform ("Bad", "User", bad, 4, "");
    ASSERT_GE (cleaned, 0);
    for (float s : bank.getTable (cleaned)->levels[3])
        ASSERT_TRUE (std::isfinite (s));

    // Tables never move while the bank grows, up to its capacity.
    const VA::Wavetable* first = bank.getTable (0);
    const std::vector<float> cycle { 0.1f, 0.9f, -0.4f, -1.0f };
    // Each load must return the next free index. The names differ on purpose, since a repeated
    // name would return the older table and the bank would never fill.
    for (int i = bank.getTableCount(); i < VA::WavetableBank::MAX_TABLES; ++i)
        ASSERT_EQ (bank.loadWaveform ("U" + std::to_string (i), "User", cycle.data(), 4, ""), i);
    EXPECT_EQ (bank.getTable (0), first);
    EXPECT_EQ (bank.getTableCount(), 512);
    EXPECT_EQ (bank.loadWaveform ("Full", "User", cycle.data(), 4, ""), -1);
    // This call's result isn't looked at, so the unchanged count is what shows that a full bank
    // ignores it.
    bank.addFromHarmonics ("Full", "User", { 1.0 });
    EXPECT_EQ (bank.getTableCount(), 512);
    EXPECT_EQ (bank.getTable (512), nullptr);
    EXPECT_EQ (bank.getTable (-1), nullptr);

    // A second init starts over: loaded tables are dropped and the built-ins aren't added twice.
    bank.init (48000.0);
    EXPECT_EQ (bank.getTableCount(), 32);
    EXPECT_EQ (bank.findTable ("Two"), -1);
}

TEST (VAWavetableBank, HarmonicTablesAndFft)
{
    VA::WavetableBank bank;
    // No harmonics still makes a table, silent but with all its levels, so it takes index 0 and
    // the next one index 1.
    bank.addFromHarmonics ("Empty", "User", {});
    // Entry i is the strength of harmonic i + 1, so the fifth entry gives five cycles per table.
    // Its strength of 2 is scaled away and level 0 peaks at 1.
    bank.addFromHarmonics ("Fifth", "User", { 0.0, 0.0, 0.0, 0.0, 2.0 });
    const auto* empty = bank.getTable (0);
    for (float s : empty->levels[0])
        ASSERT_EQ (s, 0.0f);
    EXPECT_EQ (empty->levelCount, 12);
    const auto* fifth = bank.getTable (1);
    for (int k = 0; k < N; k += 11)
        ASSERT_NEAR (fifth->levels[0][static_cast<std::size_t> (k)], std::sin (5.0 * 2.0 * vatest::pi * k / N), 1e-6);
    // Level 8 keeps 4 harmonics: the fifth is gone.
    for (float s : fifth->levels[8])
        ASSERT_NEAR (s, 0.0f, 1e-6f);

    // Forward then inverse FFT gives the input back.
    std::vector<std::complex<double>> x (64);
    for (int i = 0; i < 64; ++i)
        x[static_cast<std::size_t> (i)] = { std::cos (i * 0.3), std::sin (i * 1.7) };
    auto y = x;
    // Bin 0 of the forward transform is the plain sum of the inputs.
    VA::FFTUtil::fft (y, false);
    EXPECT_NEAR (y[0].real(), [&] { double s = 0; for (auto& v : x) s += v.real(); return s; }(), 1e-9);
    // The inverse doesn't divide by the length, so the comparison divides by 64 itself.
    VA::FFTUtil::fft (y, true);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (std::abs (y[static_cast<std::size_t> (i)] / 64.0 - x[static_cast<std::size_t> (i)]), 0.0, 1e-12);
}
