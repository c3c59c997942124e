// Preset levels against the fluidsynth program (see PresetBalance.h).

#include "PresetBalance.h"

#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sf2test
{
namespace
{
// Every time in this file becomes a frame index through this rate, and both players have to run at
// it: fluidsynth gets the same value spelled out as "-r 44100" in its command line.
constexpr double kRate = 44100.0;


// Adds the energy of both channels instead of averaging them, so equal signals on left and right
// read about 3 dB above one channel alone.
double levelDb (const std::vector<float>& left, const std::vector<float>& right, double from, double to)
{
    // The tiny seed keeps log10 away from zero: half a second of silence gives 1e-20 / 22050,
    // about -243 dB, instead of minus infinity.
    double sum = 1.0e-20;
    const auto a = (std::size_t) (from * kRate), b = std::min ({ (std::size_t) (to * kRate), left.size(), right.size() });
    for (std::size_t i = a; i < b; ++i)
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
    return 10.0 * std::log10 (sum / (double) std::max<std::size_t> (1, b - a));
}

// One note per program (key 60, velocity 100) a second apart, rendered by
// both players; each note's level over its first half second.
} // namespace

// Format 0, 480 ticks per quarter at 120 bpm: 960 ticks per second.
std::vector<std::uint8_t> midiFileOf (std::vector<MidiEvent> events)
{
    // Delta times are cast to unsigned below, so events have to be in time order. The stable sort
    // keeps events with equal times in the order the caller gave them.
    std::stable_sort (events.begin(), events.end(), [] (const MidiEvent& a, const MidiEvent& b) { return a.at < b.at; });
    std::vector<std::uint8_t> track;
    long last = 0;
    // Seven-bit groups are collected lowest first and then emitted in reverse, with the top bit
    // set on all but the last byte. 480 splits into 0x60 and 3, and is written as 0x83 0x60.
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
        // Rounds the absolute time, not the gap between events, so rounding errors do not add up
        // along the track.
        const long tick = std::lround (e.at * 960.0);
        varlen ((unsigned long) (tick - last));
        last = tick;
        track.insert (track.end(), e.bytes.begin(), e.bytes.end());
    }
    // The end-of-track event comes 480 ticks, half a second, after the last event, which leaves
    // room for a final release.
    varlen (480);
    track.insert (track.end(), { 0xFF, 0x2F, 0x00 });
    // 0x01E0 is the 480 ticks per quarter. No tempo event is added, so the MIDI default of 120 bpm
    // is what makes 960 ticks one second.
    std::vector<std::uint8_t> f { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k' };
    const auto len = (std::uint32_t) track.size();
    // MIDI chunk lengths are big-endian, unlike the little-endian RIFF sizes read further down.
    f.insert (f.end(), { (std::uint8_t) (len >> 24), (std::uint8_t) (len >> 16), (std::uint8_t) (len >> 8), (std::uint8_t) len });
    f.insert (f.end(), track.begin(), track.end());
    return f;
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
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". "fmt " has to come before
    // "data", because the walk stops at the data with whatever layout is known by then.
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
            // A data size that runs past the end of the file is cut to the bytes present, and an
            // incomplete last frame is dropped.
            const std::size_t end = std::min<std::size_t> (b.size(), pos + 8 + size);
            for (std::size_t frame = pos + 8; frame + frameBytes <= end; frame += frameBytes)
            {
                // A channel beyond the last one falls back to the last, so a mono file gives the
                // same samples for channels 0 and 1. In a stereo float file channel 1 starts 4
                // bytes into each 8-byte frame.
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
        // RIFF chunks start on even offsets, so an odd size is followed by one pad byte that the
        // size does not count.
        pos += 8 + size + (size & 1);
    }
    return out;
}

bool haveFluidSynth()
{
    // The shell's lookup succeeds with status 0 when the program is on the PATH; nothing is
    // rendered here.
    return std::system ("command -v fluidsynth >/dev/null 2>&1") == 0;
}

std::vector<PresetLevel> presetLevels (const std::string& bank, const std::vector<int>& programs,
                                       const std::filesystem::path& dir)
{
    // A note held for 0.6 s covers the whole measuring window and leaves 0.4 s of release before
    // the next one starts.
    constexpr double kSpacing = 1.0, kLength = 0.6;
    std::vector<MidiEvent> events;
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const double on = 0.1 + kSpacing * (double) i;
        // The program change goes out 50 ms ahead of its note, so the two never share a tick.
        events.push_back ({ on - 0.05, { 0xC0, (std::uint8_t) programs[i] } });
        events.push_back ({ on, { 0x90, 60, 100 } });
        events.push_back ({ on + kLength, { 0x80, 60, 64 } });
    }
    const std::string mid = (dir / "presets.mid").string();
    const std::string wav = (dir / "presets.wav").string();
    writeFile (mid, midiFileOf (events));
    // Reverb and chorus are switched off so that only the dry preset levels are compared, and the
    // float output is what readWavChannel takes through its 32-bit branch.
    const std::string cmd = "HOME='" + dir.string() + "' fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 44100 -O float -T wav -F '" + wav + "' '" + bank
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
    // Renders from the shared position up to an absolute time, so a channel call made between two
    // renderTo calls takes effect at that frame. A time already passed renders nothing, and the
    // end is clamped to the buffer.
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
        // The same velocity as the 100 in the MIDI file, scaled to the 0 to 1 range.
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
        // The window skips the first 20 ms of the note and ends 80 ms before its release. Both
        // renders are cut at the same times.
        levels.push_back ({ programs[i], levelDb (oursL, oursR, on + 0.02, on + 0.52),
                            levelDb (fluidL, fluidR, on + 0.02, on + 0.52) });
    }
    return levels;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle
// pair: 1, 2, 4, 9 gives 3. An empty list gives 0.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

const std::vector<int>& balancePrograms()
{
    static const std::vector<int> programs { 0,  4,  11, 16, 19, 24, 27, 32, 33, 40, 42, 48, 52, 56,
                                             57, 60, 61, 65, 68, 71, 73, 80, 81, 88, 89, 104, 105 };
    return programs;
}

// A plain gain difference between the players only moves the offset; the errors show presets that
// stray from it. Differences of -3, -2 and 1 dB give an offset of -2, errors of 1, 0 and 3, a
// median error of 1 and a maximum of 3.
Balance balanceOf (const std::vector<PresetLevel>& levels)
{
    Balance out;
    if (levels.empty())
        return out;
    std::vector<double> diffs;
    for (const auto& l : levels)
        diffs.push_back (l.ours - l.fluid);
    out.offset = median (diffs);
    std::vector<double> errors;
    for (const auto& l : levels)
    {
        errors.push_back (std::abs (l.ours - l.fluid - out.offset));
        // Keeps five characters, cut and not rounded: -2.345678 is shown as -2.34.
        out.table += " " + std::to_string (l.program) + ":" + std::to_string (l.ours - l.fluid).substr (0, 5);
    }
    out.medianError = median (errors);
    // The early return for no levels guarantees at least one error here, so the iterator can be
    // dereferenced.
    out.maxError = *std::max_element (errors.begin(), errors.end());
    return out;
}
} // namespace sf2test
