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

// Format 0, 480 ticks per quarter at 120 bpm: 960 ticks per second.
std::vector<std::uint8_t> midiFile (int program, const std::vector<Note>& notes)
{
    struct Event { long tick; std::vector<std::uint8_t> bytes; };
    std::vector<Event> events { { 0, { 0xC0, (std::uint8_t) program } } };
    for (const auto& n : notes)
    {
        events.push_back ({ std::lround (n.on * 960.0), { 0x90, (std::uint8_t) n.key, 100 } });
        events.push_back ({ std::lround (n.off * 960.0), { 0x80, (std::uint8_t) n.key, 64 } });
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });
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
        varlen ((unsigned long) (e.tick - last));
        last = e.tick;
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

// Left channel of a 16-bit or float WAV file.
std::vector<float> readWavLeft (const std::string& path)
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
            for (std::size_t f = pos + 8; f + frameBytes <= end; f += frameBytes)
            {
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
