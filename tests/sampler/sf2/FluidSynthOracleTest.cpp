// Cross-checks our player against the fluidsynth program, run as an oracle on
// the same bank and MIDI notes: the fundamentals must agree within 1 cent, and
// our loops must be no more clicky than its render. Skipped when fluidsynth is
// not installed.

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

struct MidiEvent
{
    double at;  // seconds
    std::vector<std::uint8_t> bytes;
};

// Format 0, 480 ticks per quarter at 120 bpm: 960 ticks per second.
std::vector<std::uint8_t> midiFileOf (std::vector<MidiEvent> events)
{
    std::stable_sort (events.begin(), events.end(), [] (const MidiEvent& a, const MidiEvent& b) { return a.at < b.at; });
    std::vector<std::uint8_t> track;
    long last = 0;
    auto varlen = [&track] (unsigned long v) {
        std::uint8_t buf[5];
        int n = 0;
        buf[n++] = v & 0x7f;
        while ((v >>= 7) != 0)
            buf[n++] = (std::uint8_t) (0x80 | (v & 0x7f));
        while (n > 0)
            track.push_back (buf[--n]);
    };
    for (const auto& e : events)
    {
        const long tick = std::lround (e.at * 960.0);
        varlen ((unsigned long) (tick - last));
        last = tick;
        track.insert (track.end(), e.bytes.begin(), e.bytes.end());
    }
    varlen (480);
    track.insert (track.end(), { 0xFF, 0x2F, 0x00 });
    std::vector<std::uint8_t> f { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k' };
    const auto len = (std::uint32_t) track.size();
    f.insert (f.end(), { (std::uint8_t) (len >> 24), (std::uint8_t) (len >> 16), (std::uint8_t) (len >> 8), (std::uint8_t) len });
    f.insert (f.end(), track.begin(), track.end());
    return f;
}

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

// One channel of a 16-bit or float WAV file.
std::vector<float> readWavChannel (const std::string& path, unsigned channel)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<std::uint8_t> b ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    if (b.size() < 12)
        return out;
    auto u16 = [&b] (std::size_t i) { return (unsigned) (b[i] | (b[i + 1] << 8)); };
    auto u32 = [&b] (std::size_t i) { return (std::uint32_t) (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | ((std::uint32_t) b[i + 3] << 24)); };
    unsigned format = 1, channels = 2, bits = 16;
    for (std::size_t pos = 12; pos + 8 <= b.size();)
    {
        const std::uint32_t size = u32 (pos + 4);
        if (std::memcmp (&b[pos], "fmt ", 4) == 0)
        {
            format = u16 (pos + 8);
            channels = u16 (pos + 10);
            bits = u16 (pos + 22);
        }
        else if (std::memcmp (&b[pos], "data", 4) == 0)
        {
            const std::size_t frameBytes = channels * bits / 8;
            const std::size_t end = std::min<std::size_t> (b.size(), pos + 8 + size);
            for (std::size_t frame = pos + 8; frame + frameBytes <= end; frame += frameBytes)
            {
                const std::size_t f = frame + std::min (channel, channels - 1) * bits / 8;
                if (format == 3 && bits == 32)
                {
                    float v;
                    std::memcpy (&v, &b[f], 4);
                    out.push_back (v);
                }
                else
                    out.push_back ((float) (std::int16_t) u16 (f) / 32768.0f);
            }
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return out;
}

std::vector<float> readWavLeft (const std::string& path) { return readWavChannel (path, 0); }

bool haveFluidSynth()
{
    return std::system ("command -v fluidsynth >/dev/null 2>&1") == 0;
}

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

namespace
{
struct PresetLevel
{
    int program;
    double ours, fluid;  // dB of the note's energy
};

double levelDb (const std::vector<float>& left, const std::vector<float>& right, double from, double to)
{
    double sum = 1.0e-20;
    const auto a = (std::size_t) (from * kRate), b = std::min ({ (std::size_t) (to * kRate), left.size(), right.size() });
    for (std::size_t i = a; i < b; ++i)
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
    return 10.0 * std::log10 (sum / (double) std::max<std::size_t> (1, b - a));
}

// One note per program (key 60, velocity 100) a second apart, rendered by
// both players; each note's level over its first half second.
std::vector<PresetLevel> presetLevels (const std::string& bank, const std::vector<int>& programs,
                                       const zibrotest::ScopedTempDir& dir)
{
    constexpr double kSpacing = 1.0, kLength = 0.6;
    std::vector<MidiEvent> events;
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const double on = 0.1 + kSpacing * (double) i;
        events.push_back ({ on - 0.05, { 0xC0, (std::uint8_t) programs[i] } });
        events.push_back ({ on, { 0x90, 60, 100 } });
        events.push_back ({ on + kLength, { 0x80, 60, 64 } });
    }
    const std::string mid = (dir.path() / "presets.mid").string();
    const std::string wav = (dir.path() / "presets.wav").string();
    writeFile (mid, midiFileOf (events));
    const std::string cmd = "fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 44100 -O float -T wav -F '" + wav + "' '" + bank
                            + "' '" + mid + "' >/dev/null 2>&1";
    if (std::system (cmd.c_str()) != 0)
        return {};
    const auto fluidL = readWavChannel (wav, 0), fluidR = readWavChannel (wav, 1);

    auto p = sf2::Player::loadFile (bank);
    if (p == nullptr)
        return {};
    p->setMaxVoices (512);
    p->setOutput (sf2::OutputMode::stereoInterleaved, (int) kRate, 0.0f);
    const int total = (int) ((0.1 + kSpacing * (double) programs.size()) * kRate);
    std::vector<float> st (2 * (std::size_t) total);
    int pos = 0;
    auto renderTo = [&] (double t) {
        const int frame = std::min (total, (int) std::lround (t * kRate));
        if (frame > pos)
            p->render (st.data() + 2 * pos, frame - pos, true);
        pos = std::max (pos, frame);
    };
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const double on = 0.1 + kSpacing * (double) i;
        renderTo (on);
        p->channelSetBankPreset (0, 0, programs[i]);
        p->channelNoteOn (0, 60, 100.0f / 127.0f);
        renderTo (on + kLength);
        p->channelNoteOff (0, 60);
    }
    renderTo ((double) total / kRate);
    std::vector<float> oursL ((std::size_t) total), oursR ((std::size_t) total);
    for (int i = 0; i < total; ++i)
    {
        oursL[(std::size_t) i] = st[2 * (std::size_t) i];
        oursR[(std::size_t) i] = st[2 * (std::size_t) i + 1];
    }
    std::vector<PresetLevel> levels;
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const double on = 0.1 + kSpacing * (double) i;
        levels.push_back ({ programs[i], levelDb (oursL, oursR, on + 0.02, on + 0.52),
                            levelDb (fluidL, fluidR, on + 0.02, on + 0.52) });
    }
    return levels;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace

// The level of each preset, and so the balance between presets, follows the
// reference player on real GM banks: attenuation generators, the default
// modulators (velocity to attenuation and filter) and the volume controllers.
TEST (FluidSynthOracle, PresetBalanceMatchesReference)
{
    if (! haveFluidSynth())
        GTEST_SKIP() << "fluidsynth not installed";
    const std::vector<int> programs { 0,  4,  11, 16, 19, 24, 27, 32, 33, 40, 42, 48, 52, 56,
                                      57, 60, 61, 65, 68, 71, 73, 80, 81, 88, 89, 104, 105 };
    int banks = 0;
    for (const std::string bank : { "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2" })
    {
        if (! std::filesystem::exists (bank))
            continue;
        ++banks;
        zibrotest::ScopedTempHome home; // fluidsynth and its sound libraries write into HOME
        zibrotest::ScopedTempDir dir;
        const auto levels = presetLevels (bank, programs, dir);
        ASSERT_EQ (levels.size(), programs.size()) << bank;
        std::vector<double> diffs;
        for (const auto& l : levels)
            diffs.push_back (l.ours - l.fluid);
        const double offset = median (diffs);
        std::vector<double> balance;
        std::string table;
        for (const auto& l : levels)
        {
            balance.push_back (std::abs (l.ours - l.fluid - offset));
            table += " " + std::to_string (l.program) + ":" + std::to_string (l.ours - l.fluid).substr (0, 5);
        }
        const double spread = median (balance);
        std::printf ("%s: level vs reference median %.2f dB, balance error median %.2f dB, max %.2f dB\n   %s\n",
                     bank.c_str(), offset, spread, *std::max_element (balance.begin(), balance.end()), table.c_str());
        // The whole render sits about 1 dB below the reference's; what
        // matters is that every preset sits there alike.
        EXPECT_LT (std::abs (offset), 1.5) << bank;
        EXPECT_LT (spread, 0.5) << bank;
    }
    if (banks == 0)
        GTEST_SKIP() << "no GM bank installed";
}
