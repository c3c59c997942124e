/*
 * Builds SoundFont banks in memory and measures the pitch of what is played from them. A test
 * fills a Bank, or takes the standard one, and build turns it into the bytes of a complete RIFF
 * file, which can be parsed directly, patched with findTag and poke32, or saved with writeFile.
 * Presets point to instruments and instruments to samples by position in the Bank's vectors,
 * through generators 41 and 53, so reordering a vector changes what those numbers mean. None of
 * these links are checked while building.
 */
#pragma once

// Writes small SoundFont 2 files for tests: samples, instruments and presets
// with raw generator lists, laid out as the format stores them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace sf2test
{
struct GenEntry
{
    std::uint16_t oper;
    std::uint16_t amount;  // raw 16 bits (signed values cast, ranges lo | hi << 8)
};

// Negative amounts keep their two's complement bits: -11959 is stored as 0xD149.
inline GenEntry gen (int oper, int amount) { return { (std::uint16_t) oper, (std::uint16_t) (std::int16_t) amount }; }
// The low bound sits in the low byte: keys 30 to 50 become 0x321E.
inline GenEntry range (int oper, int lo, int hi) { return { (std::uint16_t) oper, (std::uint16_t) (lo | (hi << 8)) }; }
// 1 s is 0 timecents and each doubling adds 1200, so 0.3 s gives -2084. The time has to be above
// zero.
inline int secondsToTimecents (double s) { return (int) std::lround (1200.0 * std::log2 (s)); }

// Generators are written in the order given. The format wants a key range first and the instrument
// or sample link last; a first zone without that link is global and supplies defaults to the
// others.
struct Zone
{
    std::vector<GenEntry> gens;
};

struct Sample
{
    std::string name;
    std::vector<std::int16_t> data;
    std::vector<std::uint8_t> low24;  // with it the bank is 24-bit: the "sm24" low byte of each frame
    std::uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample start
    std::uint32_t rate = 44100;
    std::uint8_t originalPitch = 60;
    std::int8_t correction = 0;
    std::uint16_t type = 1;
};

struct Instrument
{
    std::string name;
    std::vector<Zone> zones;
};

struct Preset
{
    std::string name;
    std::uint16_t program = 0, bank = 0;
    std::vector<Zone> zones;
};

struct Bank
{
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;
};

namespace detail
{
inline void put16 (std::vector<std::uint8_t>& o, std::uint32_t v) { o.push_back ((std::uint8_t) v); o.push_back ((std::uint8_t) (v >> 8)); }
// Low word first, so 0x12345678 is stored as 78 56 34 12.
inline void put32 (std::vector<std::uint8_t>& o, std::uint32_t v) { put16 (o, v & 0xffff); put16 (o, v >> 16); }
inline void putTag (std::vector<std::uint8_t>& o, const char* t) { o.insert (o.end(), t, t + 4); }
// Names fill a fixed field of 20 bytes: shorter ones are padded with zeros and longer ones cut.
inline void putName (std::vector<std::uint8_t>& o, const std::string& s)
{
    for (std::size_t i = 0; i < 20; ++i)
        o.push_back (i < s.size() ? (std::uint8_t) s[i] : 0);
}
// The size field leaves out the pad byte: a body of 5 bytes is written with size 5 but takes 14
// bytes in all.
inline void chunk (std::vector<std::uint8_t>& o, const char* tag, const std::vector<std::uint8_t>& body)
{
    putTag (o, tag);
    put32 (o, (std::uint32_t) body.size());
    o.insert (o.end(), body.begin(), body.end());
    if (body.size() & 1)
        o.push_back (0);
}
inline std::vector<std::uint8_t> list (const char* type, const std::vector<std::uint8_t>& body)
{
    // Sized once: gcc 12 takes a range insert after the tag for an overflow.
    std::vector<std::uint8_t> l (4 + body.size());
    std::copy (type, type + 4, l.begin());
    std::copy (body.begin(), body.end(), l.begin() + 4);
    return l;
}
} // namespace detail

inline std::vector<std::uint8_t> build (const Bank& bank)
{
    using namespace detail;
    std::vector<std::uint8_t> info;
    {
        std::vector<std::uint8_t> ifil;
        put16 (ifil, 2);
        put16 (ifil, 1);
        chunk (info, "ifil", ifil);
        std::vector<std::uint8_t> inam { 'T', 'e', 's', 't', 0, 0 };
        chunk (info, "INAM", inam);
    }
    std::vector<std::uint8_t> smpl, sm24, shdr;
    bool has24 = false;
    for (const auto& s : bank.samples)
    {
        // Positions in the sample headers count frames from the start of the pool, not bytes.
        const auto start = (std::uint32_t) (smpl.size() / 2);
        for (std::size_t i = 0; i < s.data.size(); ++i)
        {
            put16 (smpl, (std::uint16_t) s.data[i]);
            sm24.push_back (i < s.low24.size() ? s.low24[i] : 0);
        }
        // The format asks for at least 46 zero frames after each sample. A 40000-frame first
        // sample therefore puts the second at 40046.
        for (int i = 0; i < 46; ++i)
            put16 (smpl, 0);
        // Adds the low bytes of the guard frames, so that "sm24" keeps exactly one byte per frame
        // of "smpl".
        sm24.resize (smpl.size() / 2, 0);
        // One sample with low bytes makes the whole bank 24-bit; the others get zeros there.
        has24 = has24 || ! s.low24.empty();
        putName (shdr, s.name);
        put32 (shdr, start);
        put32 (shdr, start + (std::uint32_t) s.data.size());
        put32 (shdr, start + s.loopStart);
        put32 (shdr, start + s.loopEnd);
        put32 (shdr, s.rate);
        shdr.push_back (s.originalPitch);
        shdr.push_back ((std::uint8_t) s.correction);
        put16 (shdr, 0);
        put16 (shdr, s.type);
    }
    shdr.resize (shdr.size() + 46, 0);  // EOS

    // A bag entry holds only where a zone's generators begin; they end where the next entry
    // begins. The indices therefore run on across all presets or instruments: zones with 3 and 2
    // generators start at 0 and 3, and the closing entry says 5.
    auto zones = [] (const std::vector<Zone>& zs, std::vector<std::uint8_t>& bag, std::vector<std::uint8_t>& gens,
                     std::uint32_t& bagIndex, std::uint32_t& genIndex) {
        for (const auto& z : zs)
        {
            put16 (bag, genIndex);
            put16 (bag, 0);
            ++bagIndex;
            for (const auto& g : z.gens)
            {
                put16 (gens, g.oper);
                put16 (gens, g.amount);
                ++genIndex;
            }
        }
    };
    // No modulators are written, so both modulator chunks share this single zeroed 10-byte closing
    // record.
    std::vector<std::uint8_t> phdr, pbag, pgen, inst, ibag, igen, mod (10, 0);
    std::uint32_t bagIndex = 0, genIndex = 0;
    for (const auto& p : bank.presets)
    {
        putName (phdr, p.name);
        put16 (phdr, p.program);
        put16 (phdr, p.bank);
        // Has to be written before zones advances the index, since it names the first bag of this
        // preset.
        put16 (phdr, bagIndex);
        put32 (phdr, 0);
        put32 (phdr, 0);
        put32 (phdr, 0);
        zones (p.zones, pbag, pgen, bagIndex, genIndex);
    }
    // The closing records are needed to read the last real ones: this one ends the last preset's
    // bags, and the extra bag after it ends the last zone's generators.
    putName (phdr, "EOP");
    put16 (phdr, 0);
    put16 (phdr, 0);
    put16 (phdr, bagIndex);
    put32 (phdr, 0);
    put32 (phdr, 0);
    put32 (phdr, 0);
    put16 (pbag, genIndex);
    put16 (pbag, 0);
    put32 (pgen, 0);

    // Instruments have their own bag and generator tables, so counting starts over.
    bagIndex = genIndex = 0;
    for (const auto& i : bank.instruments)
    {
        putName (inst, i.name);
        put16 (inst, bagIndex);
        zones (i.zones, ibag, igen, bagIndex, genIndex);
    }
    putName (inst, "EOI");
    put16 (inst, bagIndex);
    put16 (ibag, genIndex);
    put16 (ibag, 0);
    put32 (igen, 0);

    std::vector<std::uint8_t> sdta, pdta;
    chunk (sdta, "smpl", smpl);
    if (has24)
        chunk (sdta, "sm24", sm24);
    // The format fixes the order of these nine chunks.
    chunk (pdta, "phdr", phdr);
    chunk (pdta, "pbag", pbag);
    chunk (pdta, "pmod", mod);
    chunk (pdta, "pgen", pgen);
    chunk (pdta, "inst", inst);
    chunk (pdta, "ibag", ibag);
    chunk (pdta, "imod", mod);
    chunk (pdta, "igen", igen);
    chunk (pdta, "shdr", shdr);

    std::vector<std::uint8_t> body;
    putTag (body, "sfbk");
    chunk (body, "LIST", list ("INFO", info));
    chunk (body, "LIST", list ("sdta", sdta));
    chunk (body, "LIST", list ("pdta", pdta));
    std::vector<std::uint8_t> file;
    chunk (file, "RIFF", body);
    return file;
}

// A sine of `period` samples, `cycles` long, looped over its second half.
inline Sample sineSample (const std::string& name, int period, int cycles, std::uint32_t rate, int rootKey,
                          double amplitude = 0.9)
{
    Sample s;
    s.name = name;
    s.rate = rate;
    s.originalPitch = (std::uint8_t) rootKey;
    const int n = period * cycles;
    for (int i = 0; i < n; ++i)
        s.data.push_back ((std::int16_t) std::lround (amplitude * 32767.0 * std::sin (2.0 * 3.14159265358979323846 * i / period)));
    // The loop starts on a whole period and ends one past the last frame, so the jump back keeps
    // the phase. 400 cycles of 100 frames loop from 20000 to 40000.
    s.loopStart = (std::uint32_t) (period * (cycles / 2));
    s.loopEnd = (std::uint32_t) n;
    return s;
}

// Standard test bank: three presets over one looped 440 Hz sine (rate 44000,
// period 100, root key 69).
//  0 "Sine" (0:0): looped, attack 0.001 s, release about 0.3 s
//  1 "Sine Decay" (0:1): sustain 0.5 (60 cB), decay 13.31 s, key range 0-127
//  2 "Kit" (128:0): not looped, exclusive class 1
inline Bank standardBank()
{
    Bank b;
    b.samples.push_back (sineSample ("sine440", 100, 400, 44000, 69));
    Instrument looped { "SineLoop", {} };
    // In generator terms, 34 is attack, 38 release, 54 set to 1 loops the sample, and 53 picks it.
    looped.zones.push_back ({ { gen (34, -11959), gen (38, secondsToTimecents (0.3)), gen (54, 1), gen (53, 0) } });
    Instrument decaying { "SineDecay", {} };
    decaying.zones.push_back ({ { gen (34, -11959) } });  // global zone: attack only
    decaying.zones.push_back ({ { range (43, 0, 127), gen (36, secondsToTimecents (13.31)), gen (37, 60), gen (54, 1),
                                  gen (53, 0) } });
    Instrument kit { "Kit", {} };
    // Without generator 54 the sample plays once, and keys outside 30 to 50 have no zone.
    kit.zones.push_back ({ { range (43, 30, 50), gen (57, 1), gen (53, 0) } });
    b.instruments = { looped, decaying, kit };
    b.presets.push_back ({ "Sine", 0, 0, { { { gen (41, 0) } } } });
    b.presets.push_back ({ "Sine Decay", 1, 0, { { { gen (41, 1) } } } });
    b.presets.push_back ({ "Kit", 0, 128, { { { gen (41, 2) } } } });
    return b;
}

inline void writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

// Sets a 32-bit little-endian value inside a built file.
inline void poke32 (std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (std::size_t) i] = (std::uint8_t) (v >> (8 * i));
}

// Returns the offset of the tag itself, so the size is at +4 and the content at +8. It compares
// raw bytes without following chunks, and gives npos when nothing matches.
inline std::size_t findTag (const std::vector<std::uint8_t>& bytes, const char* tag, std::size_t from = 0)
{
    for (std::size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp (bytes.data() + i, tag, 4) == 0)
            return i;
    return std::string::npos;
}

// Frequency of the strongest partial near `guess` (within +-range cents),
// from a Hann-windowed DTFT maximised on a fine grid.
inline double peakFrequency (const float* x, int n, int stride, double rate, double guess, double rangeCents = 60.0)
{
    // Correlates the windowed signal with a cosine and a sine at f. A stride of 2 reads one
    // channel of interleaved stereo.
    auto power = [&] (double f) {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * 3.14159265358979323846 * f / rate;
        for (int i = 0; i < n; ++i)
        {
            // The window fades both ends to zero to keep side lobes low; n has to be above 1 for
            // the division.
            const double h = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * i / (n - 1));
            re += h * x[(std::size_t) i * (std::size_t) stride] * std::cos (w * i);
            im -= h * x[(std::size_t) i * (std::size_t) stride] * std::sin (w * i);
        }
        return re * re + im * im;
    };
    double lo = guess * std::exp2 (-rangeCents / 1200.0), hi = guess * std::exp2 (rangeCents / 1200.0);
    double best = guess;
    // Each pass tries 25 points and narrows the range to one step either side of the best, a
    // twelfth of its width. Around 440 Hz with 60 cents the steps shrink from about 1.3 Hz to
    // below 0.001 Hz.
    for (int pass = 0; pass < 4; ++pass)
    {
        double bestP = -1.0;
        const int steps = 24;
        for (int s = 0; s <= steps; ++s)
        {
            const double f = lo + (hi - lo) * s / steps;
            const double p = power (f);
            if (p > bestP)
            {
                bestP = p;
                best = f;
            }
        }
        const double span = (hi - lo) / steps;
        lo = best - span;
        hi = best + span;
    }
    return best;
}

// Positive when a is the higher one: 880 against 440 gives 1200.
inline double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }
} // namespace sf2test
