// Cross-checks our player against the fluidsynth program, run as an oracle on
// the same bank and MIDI notes: the fundamentals must agree within 1 cent, and
// our loops must be no more clicky than its render. Skipped when fluidsynth is
// not installed.

#include "PresetBalance.h"
#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Player.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace sf2test;

namespace
{
constexpr double kRate = 44100.0;

struct Note
{
    int key;
    double on, off;  // seconds
};

std::vector<std::uint8_t> midiFile (int program, const std::vector<Note>& notes)
{
    std::vector<MidiEvent> events { { 0.0, { 0xC0, (std::uint8_t) program } } };
    for (const auto& n : notes)
    {
        events.push_back ({ n.on, { 0x90, (std::uint8_t) n.key, 100 } });
        events.push_back ({ n.off, { 0x80, (std::uint8_t) n.key, 64 } });
    }
    return midiFileOf (std::move (events));
}

std::vector<float> readWavLeft (const std::string& path) { return readWavChannel (path, 0); }

std::vector<float> renderWithFluidSynth (const std::string& sf2Path, const std::string& midiPath, const std::string& wavPath)
{
    const std::string cmd = "fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 44100 -O float -T wav -F '" + wavPath + "' '" + sf2Path
                            + "' '" + midiPath + "' >/dev/null 2>&1";
    if (std::system (cmd.c_str()) != 0)
        return {};
    return readWavLeft (wavPath);
}

std::vector<float> renderWithOurs (const std::string& sf2Path, int program, const std::vector<Note>& notes, double seconds)
{
    auto p = sf2::Player::loadFile (sf2Path);
    if (p == nullptr)
        return {};
    p->setMaxVoices (512);
    p->setOutput (sf2::OutputMode::stereoInterleaved, (int) kRate, 0.0f);
    p->channelSetBankPreset (0, 0, program);
    const int total = (int) (seconds * kRate);
    std::vector<float> st (2 * (std::size_t) total);
    struct Ev { int frame; int key; bool on; };
    std::vector<Ev> evs;
    for (const auto& n : notes)
    {
        evs.push_back ({ (int) std::lround (n.on * kRate), n.key, true });
        evs.push_back ({ (int) std::lround (n.off * kRate), n.key, false });
    }
    std::stable_sort (evs.begin(), evs.end(), [] (const Ev& a, const Ev& b) { return a.frame < b.frame; });
    int pos = 0;
    for (const auto& e : evs)
    {
        if (e.frame > pos)
        {
            p->render (st.data() + 2 * pos, std::min (e.frame, total) - pos, true);
            pos = std::min (e.frame, total);
        }
        if (e.on)
            p->channelNoteOn (0, e.key, 100.0f / 127.0f);
        else
            p->channelNoteOff (0, e.key);
    }
    if (pos < total)
        p->render (st.data() + 2 * pos, total - pos, true);
    std::vector<float> left ((std::size_t) total);
    for (int i = 0; i < total; ++i)
        left[(std::size_t) i] = st[2 * (std::size_t) i];
    return left;
}

// Largest second difference relative to its RMS over a window: a click stands out.
double clickiness (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double worst = 0.0, sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from + 2; i < to && i < x.size(); ++i)
    {
        const double d = x[i] - 2.0 * x[i - 1] + x[i - 2];
        worst = std::max (worst, std::abs (d));
        sum += d * d;
        ++n;
    }
    return n == 0 || sum == 0.0 ? 0.0 : worst / std::sqrt (sum / (double) n);
}

void compareFundamentals (const std::string& sf2Path, int program, const std::vector<Note>& notes,
                          const std::vector<double>& guesses, bool checkExpected, const zibrotest::ScopedTempDir& dir)
{
    const std::string mid = (dir.path() / "notes.mid").string();
    const std::string wav = (dir.path() / "fluid.wav").string();
    writeFile (mid, midiFile (program, notes));
    const auto fluid = renderWithFluidSynth (sf2Path, mid, wav);
    ASSERT_FALSE (fluid.empty());
    const auto ours = renderWithOurs (sf2Path, program, notes, notes.back().off + 0.2);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto start = (std::size_t) ((notes[i].on + 0.1) * kRate);
        const int n = (int) (0.3 * kRate);
        ASSERT_LE (start + (std::size_t) n, fluid.size());
        ASSERT_LE (start + (std::size_t) n, ours.size());
        const double fFluid = peakFrequency (fluid.data() + start, n, 1, kRate, guesses[i]);
        const double fOurs = peakFrequency (ours.data() + start, n, 1, kRate, guesses[i]);
        EXPECT_NEAR (centsBetween (fOurs, fFluid), 0.0, 1.0) << "key " << notes[i].key;
        if (checkExpected)
        {
            EXPECT_NEAR (centsBetween (fOurs, guesses[i]), 0.0, 0.1) << "key " << notes[i].key;
        }
    }
}
} // namespace

TEST (FluidSynthOracle, FixtureFundamentalsAgree)
{
    if (! haveFluidSynth())
        GTEST_SKIP() << "fluidsynth not installed";
    zibrotest::ScopedTempHome home; // fluidsynth and its sound libraries write into HOME
    zibrotest::ScopedTempDir dir;
    const std::string bank = (dir.path() / "fixture.sf2").string();
    writeFile (bank, build (standardBank()));
    std::vector<Note> notes;
    std::vector<double> expected;
    int i = 0;
    for (int key : { 45, 57, 62, 69, 76, 81 })
    {
        notes.push_back ({ key, 0.1 + 0.6 * i, 0.1 + 0.6 * i + 0.5 });
        expected.push_back (440.0 * std::exp2 ((key - 69) / 12.0));
        ++i;
    }
    compareFundamentals (bank, 0, notes, expected, true, dir);
}

TEST (FluidSynthOracle, GmBankFundamentalsAgreeAndLoopsDoNotClick)
{
    const std::string gm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (! haveFluidSynth() || ! std::filesystem::exists (gm))
        GTEST_SKIP() << "fluidsynth or the GM bank not installed";
    zibrotest::ScopedTempHome home; // fluidsynth and its sound libraries write into HOME
    zibrotest::ScopedTempDir dir;
    // Drawbar organ: steady, looped, no vibrato.
    std::vector<Note> notes;
    std::vector<double> guesses;
    int i = 0;
    for (int key : { 48, 55, 60, 67, 72 })
    {
        notes.push_back ({ key, 0.1 + 0.6 * i, 0.1 + 0.6 * i + 0.5 });
        guesses.push_back (440.0 * std::exp2 ((key - 69) / 12.0));
        ++i;
    }
    compareFundamentals (gm, 16, notes, guesses, false, dir);

    // One long held note crosses its loop many times.
    const std::vector<Note> held { { 60, 0.05, 3.0 } };
    const std::string mid = (dir.path() / "held.mid").string();
    writeFile (mid, midiFile (16, held));
    const auto fluid = renderWithFluidSynth (gm, mid, (dir.path() / "held.wav").string());
    const auto ours = renderWithOurs (gm, 16, held, 3.0);
    ASSERT_GT (fluid.size(), (std::size_t) (2.9 * kRate));
    const auto from = (std::size_t) (0.5 * kRate), to = (std::size_t) (2.9 * kRate);
    EXPECT_LT (clickiness (ours, from, to), clickiness (fluid, from, to) * 1.5 + 1.0);
}

// The level of each preset, and so the balance between presets, follows the
// reference player on real GM banks: attenuation generators, the default
// modulators (velocity to attenuation and filter) and the volume controllers.
TEST (FluidSynthOracle, PresetBalanceMatchesReference)
{
    if (! haveFluidSynth())
        GTEST_SKIP() << "fluidsynth not installed";
    const auto& programs = balancePrograms();
    int banks = 0;
    for (const std::string bank : { "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2" })
    {
        if (! std::filesystem::exists (bank))
            continue;
        ++banks;
        zibrotest::ScopedTempHome home; // fluidsynth and its sound libraries write into HOME
        zibrotest::ScopedTempDir dir;
        const auto levels = presetLevels (bank, programs, dir.path());
        ASSERT_EQ (levels.size(), programs.size()) << bank;
        const auto b = balanceOf (levels);
        std::printf ("%s: level vs reference median %.2f dB, balance error median %.2f dB, max %.2f dB\n   %s\n",
                     bank.c_str(), b.offset, b.medianError, b.maxError, b.table.c_str());
        // The whole render sits about 1 dB below the reference's; what
        // matters is that every preset sits there alike.
        EXPECT_LT (std::abs (b.offset), 1.5) << bank;
        EXPECT_LT (b.medianError, 0.5) << bank;
    }
    if (banks == 0)
        GTEST_SKIP() << "no GM bank installed";
}
