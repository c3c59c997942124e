#include "sampler/sf2/Sf2Parser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>

namespace sf2
{
namespace
{
constexpr std::size_t kMaxRegions = 1u << 20;  // guards against zone fan-out in hostile files
// Zone work a bank may ask for: generator records read, instrument zones kept
// and preset-zone x instrument-zone pairs examined. Real banks need a small
// fraction of it; overlapping index tables or thousands of preset zones over
// one large instrument would otherwise cost time quadratic in the file.
constexpr std::size_t kMaxZoneWork = 1u << 21;
// The highest a region may raise its sample, key tracking, tuning and the
// full pitch modulation together: 20 octaves, already far past anything
// audible. Above it the voice's step through the sample grows towards 2^100
// and its position past what it can address.
constexpr double kMaxRegionSemitones = 240.0;

struct WorkBudget
{
    std::size_t left = kMaxZoneWork;
    bool spend (std::size_t n) noexcept
    {
        if (n > left)
        {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
    bool exhausted() const noexcept { return left == 0; }
};

std::uint16_t u16 (const std::uint8_t* p) noexcept { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::int16_t i16 (const std::uint8_t* p) noexcept { return (std::int16_t) u16 (p); }
std::uint32_t u32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}
bool tagIs (const std::uint8_t* p, const char* tag) noexcept { return std::memcmp (p, tag, 4) == 0; }

std::string fixedString (const std::uint8_t* p, std::size_t maxLen)
{
    std::size_t n = 0;
    while (n < maxLen && p[n] != 0)
        ++n;
    return std::string (reinterpret_cast<const char*> (p), n);
}

struct Span
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// An odd-sized chunk should be followed by a pad byte, but some widely shipped
// banks (SF3 files among them) leave it out. Where a chunk header whose tag is
// printable and whose size fits starts right at the end of the odd chunk, the
// pad is taken as missing, as other players read such files.
bool unpaddedChunkFollows (Span body, std::size_t pos) noexcept
{
    if (body.data[pos] == 0 || pos + 8 > body.size)
        return false;
    const std::uint8_t* h = body.data + pos;
    for (int i = 0; i < 4; ++i)
        if (h[i] < 0x20 || h[i] > 0x7e)
            return false;
    return u32 (h + 4) <= body.size - pos - 8;
}

// Walks the sub-chunks of one LIST body; calls f(id, span) for each. False on a
// chunk that runs past the body.
template <typename F>
bool forEachChunk (Span body, F&& f)
{
    std::size_t pos = 0;
    while (pos + 8 <= body.size)
    {
        const std::uint8_t* h = body.data + pos;
        const std::uint32_t sz = u32 (h + 4);
        if (sz > body.size - pos - 8)
            return false;
        f (h, Span { h + 8, sz });
        pos += 8 + (std::size_t) sz;
        if ((sz & 1u) != 0 && pos < body.size && ! unpaddedChunkFollows (body, pos))
            ++pos;
    }
    return true;
}

struct GenRecord
{
    std::uint16_t oper;
    std::uint8_t lo, hi;  // the two bytes of the amount
    int amount() const noexcept { return (std::int16_t) (lo | (hi << 8)); }
    int uamount() const noexcept { return lo | (hi << 8); }
};

struct ZoneGens
{
    std::array<int, kGenCount> value {};
    std::array<bool, kGenCount> set {};
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    bool keySet = false, velSet = false;
    bool hasTerminal = false;
    int terminal = -1;

    void apply (const GenRecord& g)
    {
        if (g.oper >= kGenCount)
            return;
        if (g.oper == (int) Gen::keyRange)
        {
            keyLo = g.lo;
            keyHi = g.hi;
            keySet = true;
            return;
        }
        if (g.oper == (int) Gen::velRange)
        {
            velLo = g.lo;
            velHi = g.hi;
            velSet = true;
            return;
        }
        const bool isUnsigned = g.oper == (int) Gen::instrument || g.oper == (int) Gen::sampleID
                                || g.oper == (int) Gen::sampleModes;
        value[g.oper] = isUnsigned ? g.uamount() : g.amount();
        set[g.oper] = true;
    }
};

ZoneGens instrumentDefaults()
{
    ZoneGens z;
    auto def = [&z] (Gen g, int v) { z.value[(int) g] = v; };
    def (Gen::initialFilterFc, 13500);
    for (Gen g : { Gen::delayModLFO, Gen::delayVibLFO, Gen::delayModEnv, Gen::attackModEnv, Gen::holdModEnv,
                   Gen::decayModEnv, Gen::releaseModEnv, Gen::delayVolEnv, Gen::attackVolEnv, Gen::holdVolEnv,
                   Gen::decayVolEnv, Gen::releaseVolEnv })
        def (g, -12000);
    def (Gen::scaleTuning, 100);
    def (Gen::keynum, -1);
    def (Gen::velocity, -1);
    def (Gen::overridingRootKey, -1);
    return z;
}

// Zone list [bagBegin, bagEnd) over a bag table and generator table; the first
// zone without the terminal generator is the global one.
struct ZoneList
{
    ZoneGens global;
    std::vector<ZoneGens> zones;
};

ZoneList readZones (Span bags, Span gens, std::size_t bagBegin, std::size_t bagEnd, Gen terminal, WorkBudget& work)
{
    ZoneList list;
    const std::size_t bagCount = bags.size / 4;
    const std::size_t genCount = gens.size / 4;
    if (bagCount == 0)
        return list;
    bagEnd = std::min (bagEnd, bagCount - 1);
    for (std::size_t b = bagBegin; b < bagEnd; ++b)
    {
        std::size_t g0 = u16 (bags.data + b * 4);
        std::size_t g1 = u16 (bags.data + (b + 1) * 4);
        g1 = std::min (g1, genCount);
        if (! work.spend (1 + (g1 > g0 ? g1 - g0 : 0)))
            return list;
        ZoneGens zone;
        for (std::size_t g = g0; g < g1; ++g)
        {
            const std::uint8_t* p = gens.data + g * 4;
            GenRecord rec { u16 (p), p[2], p[3] };
            zone.apply (rec);
            if (rec.oper == (int) terminal)
            {
                zone.hasTerminal = true;
                zone.terminal = rec.uamount();
                break;  // generators after the terminal one are ignored
            }
        }
        if (zone.hasTerminal)
            list.zones.push_back (zone);
        else if (b == bagBegin)
            list.global = zone;
    }
    return list;
}

ZoneGens overlay (const ZoneGens& base, const ZoneGens& local)
{
    ZoneGens z = base;
    for (int g = 0; g < kGenCount; ++g)
        if (local.set[g])
        {
            z.value[g] = local.value[g];
            z.set[g] = true;
        }
    // A local zone keeps the global range when it sets none of its own.
    if (local.keySet)
    {
        z.keyLo = local.keyLo;
        z.keyHi = local.keyHi;
        z.keySet = true;
    }
    if (local.velSet)
    {
        z.velLo = local.velLo;
        z.velHi = local.velHi;
        z.velSet = true;
    }
    z.hasTerminal = local.hasTerminal;
    z.terminal = local.terminal;
    return z;
}

bool presetLevelAllowed (int g) noexcept
{
    switch ((Gen) g)
    {
        case Gen::startAddrsOffset: case Gen::endAddrsOffset: case Gen::startloopAddrsOffset:
        case Gen::endloopAddrsOffset: case Gen::startAddrsCoarseOffset: case Gen::endAddrsCoarseOffset:
        case Gen::startloopAddrsCoarseOffset: case Gen::endloopAddrsCoarseOffset: case Gen::keynum:
        case Gen::velocity: case Gen::sampleModes: case Gen::exclusiveClass: case Gen::overridingRootKey:
        case Gen::instrument: case Gen::sampleID: case Gen::keyRange: case Gen::velRange:
            return false;
        default:
            return true;
    }
}

float timecents (int tc, int lo, int hi) noexcept
{
    // The lowest value (and the default) means instantaneous.
    if (tc <= -12000)
        return 0.0f;
    tc = std::clamp (tc, lo, hi);
    return (float) std::exp2 ((double) tc / 1200.0);
}

float absCentsToHz (int cents) noexcept { return (float) (8.176 * std::exp2 ((double) cents / 1200.0)); }

Region makeRegion (const std::array<int, kGenCount>& v, const SampleHeader& s, std::size_t poolSize)
{
    auto g = [&v] (Gen x) { return v[(int) x]; };
    auto clampGen = [&g] (Gen x, int lo, int hi) { return std::clamp (g (x), lo, hi); };
    Region r;

    auto addr = [] (std::int64_t base, int fine, int coarse) { return base + fine + (std::int64_t) coarse * 32768; };
    std::int64_t start = addr (s.start, g (Gen::startAddrsOffset), g (Gen::startAddrsCoarseOffset));
    std::int64_t end = addr (s.end, g (Gen::endAddrsOffset), g (Gen::endAddrsCoarseOffset));
    std::int64_t ls = addr (s.loopStart, g (Gen::startloopAddrsOffset), g (Gen::startloopAddrsCoarseOffset));
    std::int64_t le = addr (s.loopEnd, g (Gen::endloopAddrsOffset), g (Gen::endloopAddrsCoarseOffset));
    const auto pool = (std::int64_t) poolSize;
    start = std::clamp<std::int64_t> (start, 0, pool);
    end = std::clamp<std::int64_t> (end, start, pool);
    ls = std::clamp<std::int64_t> (ls, start, end);
    le = std::clamp<std::int64_t> (le, ls, end);
    r.start = (std::uint32_t) start;
    r.end = (std::uint32_t) end;
    r.loopStart = (std::uint32_t) ls;
    r.loopEnd = (std::uint32_t) le;
    switch (g (Gen::sampleModes) & 3)
    {
        case 1: r.loopMode = LoopMode::continuous; break;
        case 3: r.loopMode = LoopMode::untilRelease; break;
        default: r.loopMode = LoopMode::none; break;
    }
    if (r.loopEnd <= r.loopStart)
        r.loopMode = LoopMode::none;

    const int ork = g (Gen::overridingRootKey);
    r.rootKey = (ork >= 0 && ork <= 127) ? ork : (s.originalPitch <= 127 ? s.originalPitch : 60);
    const int keynum = g (Gen::keynum);
    r.keynum = (keynum >= 0 && keynum <= 127) ? keynum : -1;
    const int vel = g (Gen::velocity);
    r.fixedVelocity = (vel >= 1 && vel <= 127) ? vel : -1;
    r.tune = (float) clampGen (Gen::coarseTune, -120, 120) + (float) clampGen (Gen::fineTune, -99, 99) / 100.0f
             + (float) s.pitchCorrection / 100.0f;
    r.scaleTuning = (float) clampGen (Gen::scaleTuning, 0, 1200);
    r.attenuation = (float) clampGen (Gen::initialAttenuation, 0, 1440);
    r.pan = (float) clampGen (Gen::pan, -500, 500) / 1000.0f;
    r.exclusiveClass = std::max (0, g (Gen::exclusiveClass));
    r.sampleRate = (float) std::clamp<std::uint32_t> (s.sampleRate == 0 ? 44100u : s.sampleRate, 400u, 400000u);

    auto env = [&] (Gen delay, Gen attack, Gen hold, Gen decay, Gen release, Gen kHold, Gen kDecay) {
        Envelope e;
        e.delay = timecents (g (delay), -12000, 5000);
        e.attack = timecents (g (attack), -12000, 8000);
        e.hold = timecents (g (hold), -12000, 5000);
        e.decay = timecents (g (decay), -12000, 8000);
        e.release = timecents (g (release), -12000, 8000);
        e.keynumToHold = (float) std::clamp (g (kHold), -1200, 1200);
        e.keynumToDecay = (float) std::clamp (g (kDecay), -1200, 1200);
        return e;
    };
    r.volEnv = env (Gen::delayVolEnv, Gen::attackVolEnv, Gen::holdVolEnv, Gen::decayVolEnv, Gen::releaseVolEnv,
                    Gen::keynumToVolEnvHold, Gen::keynumToVolEnvDecay);
    const int sustainCb = clampGen (Gen::sustainVolEnv, 0, 1440);
    r.volEnv.sustain = sustainCb >= 1440 ? 0.0f : (float) std::pow (10.0, -(double) sustainCb / 200.0);
    r.modEnv = env (Gen::delayModEnv, Gen::attackModEnv, Gen::holdModEnv, Gen::decayModEnv, Gen::releaseModEnv,
                    Gen::keynumToModEnvHold, Gen::keynumToModEnvDecay);
    r.modEnv.sustain = 1.0f - (float) clampGen (Gen::sustainModEnv, 0, 1000) / 1000.0f;

    r.modLfoDelay = timecents (g (Gen::delayModLFO), -12000, 5000);
    r.modLfoFreq = absCentsToHz (clampGen (Gen::freqModLFO, -16000, 4500));
    r.vibLfoDelay = timecents (g (Gen::delayVibLFO), -12000, 5000);
    r.vibLfoFreq = absCentsToHz (clampGen (Gen::freqVibLFO, -16000, 4500));
    r.modLfoToPitch = (float) clampGen (Gen::modLfoToPitch, -12000, 12000);
    r.vibLfoToPitch = (float) clampGen (Gen::vibLfoToPitch, -12000, 12000);
    r.modEnvToPitch = (float) clampGen (Gen::modEnvToPitch, -12000, 12000);
    r.modLfoToFilterFc = (float) clampGen (Gen::modLfoToFilterFc, -12000, 12000);
    r.modEnvToFilterFc = (float) clampGen (Gen::modEnvToFilterFc, -12000, 12000);
    r.modLfoToVolume = (float) clampGen (Gen::modLfoToVolume, -960, 960);
    r.filterFc = (float) clampGen (Gen::initialFilterFc, 1500, 13500);
    r.filterQ = (float) clampGen (Gen::initialFilterQ, 0, 960);
    return r;
}

// 16-bit frames from little-endian bytes, written straight to `dst`.
void copyPcm16 (const std::uint8_t* src, std::size_t frames, std::int16_t* dst) noexcept
{
    if (frames == 0)
        return;
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy (dst, src, frames * 2);
    else
        for (std::size_t i = 0; i < frames; ++i)
            dst[i] = (std::int16_t) (std::uint16_t) (src[2 * i] | (src[2 * i + 1] << 8));
}

// The whole pool, appended in pieces to `out` (reserved by the caller, so
// every page is written once): 16-bit frames as they are, or with "sm24"
// floats exact to the 24th bit. Each piece's source bytes are handed back as
// soon as it is done.
template <typename Pool>
void convertPcmPool (Span smpl, Span sm24, std::size_t frames, Pool& out, const ConsumedBytes& consumed)
{
    using Sample = typename Pool::value_type;
    constexpr std::size_t kPiece = 1u << 12;
    Sample dst[kPiece];
    for (std::size_t first = 0; first < frames; first += kPiece)
    {
        const std::size_t n = std::min (kPiece, frames - first);
        const std::uint8_t* src = smpl.data + first * 2;
        if constexpr (std::is_same_v<Sample, float>)
        {
            const std::uint8_t* lo = sm24.data + first;
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = (float) ((i16 (src + 2 * i) * 256) | lo[i]) / 8388608.0f;
        }
        else
        {
            copyPcm16 (src, n, dst);
        }
        out.insert (out.end(), dst, dst + n);
        // The source is released in larger runs: page-sized drops cost a call each.
        if (consumed && ((first + n) % (kPiece * 64) == 0 || first + n == frames))
        {
            const std::size_t runStart = (first / (kPiece * 64)) * (kPiece * 64);
            consumed (smpl.data + runStart * 2, (first + n - runStart) * 2);
            if (sm24.data != nullptr)
                consumed (sm24.data + runStart, first + n - runStart);
        }
    }
}

// The 16-bit pool read in pieces through `read` (see parse) straight into
// the reserved pool. False when a read fails; `out` then holds what was read.
bool readPcm16Pool (const ReadBytes& read, std::size_t offset, std::size_t frames, Pool16& out)
{
    constexpr std::size_t kPiece = 1u << 20;
    for (std::size_t first = 0; first < frames; first += kPiece)
    {
        const std::size_t n = std::min (kPiece, frames - first);
        const std::size_t at = out.size();
        out.resize (at + n);
        std::int16_t* dst = out.data() + at;
        if (! read (offset + first * 2, dst, n * 2))
        {
            out.resize (at);
            return false;
        }
        if constexpr (std::endian::native != std::endian::little)
        {
            for (std::size_t i = 0; i < n; ++i)
            {
                std::uint8_t b[2];
                std::memcpy (b, dst + i, 2);
                dst[i] = (std::int16_t) (std::uint16_t) (b[0] | (b[1] << 8));
            }
        }
    }
    return true;
}

bool fail (std::string* error, const char* why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// The chunks of the "sdta" and "pdta" lists the reader needs.
struct SfbkChunks
{
    Span smpl, sm24, phdr, pbag, pgen, inst, ibag, igen, shdr;
    bool havePdta = false;
    bool sdtaWalked = true;
};

// "INFO": the format version and the bank's name.
void readInfoList (Span inner, SoundFontData& data)
{
    forEachChunk (inner, [&] (const std::uint8_t* ch, Span c) {
        if (tagIs (ch, "ifil") && c.size >= 4)
        {
            data.versionMajor = u16 (c.data);
            data.versionMinor = u16 (c.data + 2);
        }
        else if (tagIs (ch, "INAM"))
            data.bankName = fixedString (c.data, std::min<std::size_t> (c.size, 256));
    });
}

// "pdta": the preset, instrument and sample header tables; only the first list counts.
void readPdtaList (Span inner, SfbkChunks& k)
{
    k.havePdta = forEachChunk (inner, [&] (const std::uint8_t* ch, Span c) {
        if (tagIs (ch, "phdr")) k.phdr = c;
        else if (tagIs (ch, "pbag")) k.pbag = c;
        else if (tagIs (ch, "pgen")) k.pgen = c;
        else if (tagIs (ch, "inst")) k.inst = c;
        else if (tagIs (ch, "ibag")) k.ibag = c;
        else if (tagIs (ch, "igen")) k.igen = c;
        else if (tagIs (ch, "shdr")) k.shdr = c;
    });
}

// The LIST chunks of the RIFF body. False when a chunk runs past the file.
bool walkLists (Span riffBody, SoundFontData& data, SfbkChunks& k)
{
    return forEachChunk (riffBody, [&] (const std::uint8_t* h, Span body) {
        if (! tagIs (h, "LIST") || body.size < 4)
            return;
        const Span inner { body.data + 4, body.size - 4 };
        if (tagIs (body.data, "INFO"))
            readInfoList (inner, data);
        else if (tagIs (body.data, "sdta"))
        {
            // A wrong "smpl" size would otherwise leave the pool empty and
            // load a silent bank as if nothing were wrong.
            k.sdtaWalked = k.sdtaWalked && forEachChunk (inner, [&] (const std::uint8_t* ch, Span c) {
                if (tagIs (ch, "smpl"))
                    k.smpl = c;
                else if (tagIs (ch, "sm24"))
                    k.sm24 = c;
            });
        }
        else if (tagIs (body.data, "pdta") && ! k.havePdta)
            readPdtaList (inner, k);
    });
}

// The "shdr" records but the terminal one. True when any sample is compressed.
bool readSampleHeaders (Span shdr, std::vector<SampleHeader>& samples)
{
    const std::size_t sampleCount = shdr.size / 46 - 1;
    samples.reserve (sampleCount);
    bool compressed = false;
    for (std::size_t i = 0; i < sampleCount; ++i)
    {
        const std::uint8_t* p = shdr.data + i * 46;
        SampleHeader s;
        s.name = fixedString (p, 20);
        s.start = u32 (p + 20);
        s.end = u32 (p + 24);
        s.loopStart = u32 (p + 28);
        s.loopEnd = u32 (p + 32);
        s.sampleRate = u32 (p + 36);
        s.originalPitch = p[40];
        s.pitchCorrection = (std::int8_t) p[41];
        s.link = u16 (p + 42);
        s.type = u16 (p + 44);
        compressed = compressed || (s.type & 0x10) != 0;
        samples.push_back (std::move (s));
    }
    return compressed;
}

bool isRomSample (const SampleHeader& s) noexcept { return (s.type & 0x8000) != 0; }
bool isVorbisSample (const SampleHeader& s) noexcept { return (s.type & 0x10) != 0; }
bool hasStream (const SampleHeader& s, Span smpl) noexcept { return s.start < s.end && s.end <= smpl.size; }

// Where each sample of an SF3 bank goes in the fresh pool: `room` frames at
// `place`, then 46 guard frames. `decoded` and `overflowed` are filled as the
// streams decode.
struct Sf3Layout
{
    std::vector<std::size_t> place, room, decoded;
    std::vector<std::uint8_t> overflowed;
    std::size_t total = 0;
};

// Each sample's place is laid out from its stream's length.
Sf3Layout layOutSf3Pool (const std::vector<SampleHeader>& samples, Span smpl, std::size_t frames16)
{
    const std::size_t count = samples.size();
    Sf3Layout l;
    l.place.assign (count, 0);
    l.room.assign (count, 0);
    l.decoded.assign (count, 0);
    l.overflowed.assign (count, 0);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& s = samples[i];
        l.place[i] = l.total;
        if (isRomSample (s))
            continue;
        if (isVorbisSample (s))
            // A length no stream could reach is not trusted; a stream
            // longer than its room is decoded again when it is settled.
            l.room[i] = hasStream (s, smpl) ? std::min<std::size_t> (vorbisFrames (smpl.data + s.start, s.end - s.start),
                                                                     (std::size_t) (s.end - s.start) * 64)
                                            : 0;
        else
            l.room[i] = std::clamp<std::size_t> (s.end, std::min<std::size_t> (s.start, frames16), frames16)
                        - std::min<std::size_t> (s.start, frames16);
        l.total += l.room[i] + 46;
    }
    return l;
}

// The compressed streams decode straight into their places on several threads.
void decodeSf3Streams (const std::vector<SampleHeader>& samples, Span smpl, Pool16& pool, Sf3Layout& l,
                       const ConsumedBytes& consumed)
{
    const std::size_t count = samples.size();
    std::atomic<std::size_t> next { 0 };
    const auto decodeSome = [&] {
        for (std::size_t i; (i = next.fetch_add (1, std::memory_order_relaxed)) < count;)
        {
            const auto& s = samples[i];
            if (isRomSample (s) || ! isVorbisSample (s) || ! hasStream (s, smpl))
                continue;
            bool over = false;
            l.decoded[i] = decodeVorbisInto (smpl.data + s.start, s.end - s.start, pool.data() + l.place[i], l.room[i], over);
            l.overflowed[i] = over ? 1 : 0;
            if (consumed)
                consumed (smpl.data + s.start, s.end - s.start);
        }
    };
    const std::size_t streams = (std::size_t) std::count_if (samples.begin(), samples.end(), isVorbisSample);
    const std::size_t threads = std::min<std::size_t> ({ std::max (1u, std::thread::hardware_concurrency()), 8, streams / 8 + 1 });
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
    {
        try
        {
            helpers.emplace_back (decodeSome);
        }
        catch (...)
        {
            break;  // fewer helpers; this thread decodes the rest
        }
    }
    decodeSome();
    for (auto& h : helpers)
        h.join();
}

// Points every sample at its place in the new pool, copies the plain ones in,
// decodes again the streams that outgrew their room (at the pool's end) and
// silences what is left of each room. False when the pool would grow too large.
bool settleSf3Samples (std::vector<SampleHeader>& samples, Span smpl, std::size_t frames16, Pool16& pool,
                       const Sf3Layout& l, std::string* error)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        auto& s = samples[i];
        if (isRomSample (s))
            continue;
        auto newStart = (std::uint32_t) l.place[i];
        std::uint32_t frames = 0;
        if (isVorbisSample (s))
        {
            frames = (std::uint32_t) l.decoded[i];
            if (l.overflowed[i] != 0)
            {
                Pool16 whole;
                decodeVorbis (smpl.data + s.start, s.end - s.start, whole);
                if (pool.size() + whole.size() + 46 > 0xFFFFFFFFull)
                    return fail (error, "too much sample data");
                frames = 0;
                newStart = (std::uint32_t) pool.size();
                pool.insert (pool.end(), whole.begin(), whole.end());
                pool.resize (pool.size() + 46, 0);
                frames = (std::uint32_t) whole.size();
            }
            s.loopStart = newStart + std::min (s.loopStart, frames);
            s.loopEnd = newStart + std::min (s.loopEnd, frames);
        }
        else
        {
            const std::size_t first = std::min<std::size_t> (s.start, frames16);
            frames = (std::uint32_t) l.room[i];
            copyPcm16 (smpl.data + first * 2, frames, pool.data() + l.place[i]);
            const auto shift = [&] (std::uint32_t a) {
                return newStart + (std::uint32_t) (std::clamp<std::size_t> (a, first, first + frames) - first);
            };
            s.loopStart = shift (s.loopStart);
            s.loopEnd = shift (s.loopEnd);
        }
        // What the stream left of its room, and the guard frames, are silent.
        const std::size_t used = newStart == l.place[i] ? frames : 0;
        std::fill (pool.data() + l.place[i] + used, pool.data() + l.place[i] + l.room[i] + 46, std::int16_t (0));
        s.start = newStart;
        s.end = newStart + frames;
        s.type &= ~0x10;
    }
    return true;
}

// SF3: every sample is moved into a fresh 16-bit pool, sized once; compressed
// ones are decoded from their byte range, their loops are relative to the start.
bool loadSf3Pool (SoundFontData& data, Span smpl, std::size_t frames16, const ConsumedBytes& consumed, std::string* error)
{
    auto& pool = data.pool16;
    Sf3Layout layout = layOutSf3Pool (data.samples, smpl, frames16);
    if (layout.total > 0xFFFFFFFFull)
        return fail (error, "too much sample data");
    pool.resize (layout.total);
    decodeSf3Streams (data.samples, smpl, pool, layout, consumed);
    return settleSf3Samples (data.samples, smpl, frames16, pool, layout, error);
}

// The sample pool: floats when "sm24" adds the low bytes, 16-bit frames
// otherwise, each followed by 46 silent guard frames.
bool loadSamplePool (SoundFontData& data, const std::uint8_t* bytes, Span smpl, Span sm24, bool compressed,
                     const ConsumedBytes& consumed, const ReadBytes& read, std::string* error)
{
    const std::size_t frames16 = smpl.size / 2;
    if (sm24.data != nullptr && sm24.size < frames16)
        sm24 = {};
    if (compressed)
        return loadSf3Pool (data, smpl, frames16, consumed, error);
    if (sm24.data != nullptr)
    {
        data.pool.reserve (frames16 + 46);
        convertPcmPool (smpl, sm24, frames16, data.pool, consumed);
        data.pool.resize (frames16 + 46, 0.0f);
    }
    else
    {
        data.pool16.reserve (frames16 + 46);
        if (! read || ! readPcm16Pool (read, (std::size_t) (smpl.data - bytes), frames16, data.pool16))
        {
            data.pool16.clear();
            convertPcmPool (smpl, sm24, frames16, data.pool16, consumed);
        }
        data.pool16.resize (frames16 + 46, 0);
    }
    return true;
}

// Semitones above its root the region plays its sample at, at most: its
// highest key (or its fixed key), tuning and pitch modulation at full depth.
double highestPitch (const Region& r) noexcept
{
    const int key = r.keynum >= 0 ? r.keynum : (r.scaleTuning >= 0.0f ? r.keyHi : r.keyLo);
    return (double) (key - r.rootKey) * r.scaleTuning / 100.0 + r.tune
           + (std::abs (r.modLfoToPitch) + std::abs (r.vibLfoToPitch) + std::abs (r.modEnvToPitch)) / 100.0;
}

// Regions of one preset zone over the zones of its instrument, the preset's
// generators added to the instrument's. False past the region limit.
bool addZoneRegions (const ZoneGens& pzone, const ZoneList& iz, const ZoneGens& defaults, const SoundFontData& data,
                     std::size_t& regionTotal, Preset& preset)
{
    const ZoneGens instBase = overlay (defaults, iz.global);
    for (const auto& localI : iz.zones)
    {
        const ZoneGens izone = overlay (instBase, localI);
        const std::size_t sampleIndex = (std::size_t) izone.terminal;
        if (sampleIndex >= data.samples.size())
            continue;
        const SampleHeader& sh = data.samples[sampleIndex];
        if ((sh.type & 0x8000) != 0)
            continue;  // ROM samples are not in the file
        const int keyLo = std::max (pzone.keyLo, izone.keyLo), keyHi = std::min (pzone.keyHi, izone.keyHi);
        const int velLo = std::max (pzone.velLo, izone.velLo), velHi = std::min (pzone.velHi, izone.velHi);
        if (keyLo > keyHi || velLo > velHi)
            continue;
        if (++regionTotal > kMaxRegions)
            return false;
        std::array<int, kGenCount> v = izone.value;
        for (int g = 0; g < kGenCount; ++g)
            if (pzone.set[g] && presetLevelAllowed (g))
                v[g] += pzone.value[g];
        Region r = makeRegion (v, sh, data.poolFrames());
        if (r.end <= r.start)
            continue;
        r.keyLo = keyLo;
        r.keyHi = keyHi;
        r.velLo = velLo;
        r.velHi = velHi;
        r.sampleIndex = (int) sampleIndex;
        if (highestPitch (r) > kMaxRegionSemitones)
            continue;
        preset.regions.push_back (r);
    }
    return true;
}

// Presets: preset zones over instrument zones. False when the bank asks for
// more zone work or regions than allowed.
bool readPresets (const SfbkChunks& k, SoundFontData& data)
{
    const std::size_t presetCount = k.phdr.size / 38 - 1;
    const std::size_t instCount = k.inst.size / 22 - 1;
    std::size_t regionTotal = 0;
    data.presets.reserve (presetCount);
    const ZoneGens defaults = instrumentDefaults();
    WorkBudget work;
    // Each instrument's zones are read once, however many preset zones name it.
    std::vector<ZoneList> instZones (instCount);
    std::vector<bool> instRead (instCount, false);
    for (std::size_t i = 0; i < presetCount; ++i)
    {
        const std::uint8_t* p = k.phdr.data + i * 38;
        Preset preset;
        preset.name = fixedString (p, 20);
        preset.program = u16 (p + 20);
        preset.bank = u16 (p + 22);
        const ZoneList pz = readZones (k.pbag, k.pgen, u16 (p + 24), u16 (p + 38 + 24), Gen::instrument, work);
        if (work.exhausted())
            return false;
        for (const auto& localP : pz.zones)
        {
            const ZoneGens pzone = overlay (pz.global, localP);
            const std::size_t instIndex = (std::size_t) pzone.terminal;
            if (instIndex >= instCount)
                continue;
            if (! instRead[instIndex])
            {
                const std::uint8_t* ip = k.inst.data + instIndex * 22;
                instZones[instIndex] = readZones (k.ibag, k.igen, u16 (ip + 20), u16 (ip + 22 + 20), Gen::sampleID, work);
                instRead[instIndex] = true;
                // Kept zones are memory as well as time.
                if (work.exhausted() || ! work.spend (instZones[instIndex].zones.size() * 8))
                    return false;
            }
            const ZoneList& iz = instZones[instIndex];
            if (! work.spend (iz.zones.size()) || ! addZoneRegions (pzone, iz, defaults, data, regionTotal, preset))
                return false;
        }
        data.presets.push_back (std::move (preset));
    }
    return true;
}
} // namespace

std::size_t findBytes (const std::uint8_t* bytes, std::size_t size, std::size_t from, const char* tag) noexcept
{
    if (size < 4)
        return std::string::npos;
    for (std::size_t i = from; i + 4 <= size; ++i)
        if (bytes[i] == (std::uint8_t) tag[0] && tagIs (bytes + i, tag))
            return i;
    return std::string::npos;
}

bool repairChunkSizes (std::vector<std::uint8_t>& bytes) noexcept
{
    const std::size_t n = bytes.size();
    const std::uint8_t* b = bytes.data();
    if (n < 32 || ! tagIs (b, "RIFF") || ! tagIs (b + 8, "sfbk"))
        return false;

    auto findList = [&] (std::size_t from, const char* type) -> std::size_t {
        std::size_t pos = from;
        for (;;)
        {
            const std::size_t m = findBytes (b, n, pos, "LIST");
            if (m == std::string::npos)
                return m;
            if (m + 12 <= n && tagIs (b + m + 8, type))
                return m;
            pos = m + 4;
        }
    };
    const std::size_t s = findList (12, "sdta");
    if (s == std::string::npos)
        return false;
    const std::size_t p = findList (s + 12, "pdta");
    if (p == std::string::npos || ! (s + 20 < p))
        return false;

    auto put32 = [&bytes] (std::size_t at, std::uint32_t v) {
        bytes[at] = (std::uint8_t) v;
        bytes[at + 1] = (std::uint8_t) (v >> 8);
        bytes[at + 2] = (std::uint8_t) (v >> 16);
        bytes[at + 3] = (std::uint8_t) (v >> 24);
    };
    if (tagIs (b + s + 12, "smpl") && s + 20 <= n)
        put32 (s + 16, (std::uint32_t) (p - (s + 20)));
    put32 (s + 4, (std::uint32_t) (p - (s + 8)));
    put32 (4, (std::uint32_t) (n - 8));
    return true;
}

std::shared_ptr<const SoundFontData> parse (const std::uint8_t* bytes, std::size_t size, std::string* error,
                                            const ConsumedBytes& consumed, const ReadBytes& read)
{
    if (bytes == nullptr || size < 12 || ! tagIs (bytes, "RIFF") || ! tagIs (bytes + 8, "sfbk"))
        return fail (error, "not a SoundFont (RIFF sfbk) file"), nullptr;
    const std::uint32_t riffSize = u32 (bytes + 4);
    if (riffSize < 4 || riffSize > size - 8)
        return fail (error, "RIFF size does not match the file"), nullptr;

    auto data = std::make_shared<SoundFontData>();
    SfbkChunks k;
    if (! walkLists (Span { bytes + 12, (std::size_t) riffSize - 4 }, *data, k))
        return fail (error, "a chunk runs past the end of the file"), nullptr;
    if (! k.sdtaWalked)
        return fail (error, "damaged: the sample data chunk runs past its list"), nullptr;
    if (! k.havePdta || k.phdr.size < 76 || k.pbag.size < 4 || k.inst.size < 22 || k.ibag.size < 4 || k.shdr.size < 46)
        return fail (error, "missing or truncated preset data"), nullptr;

    // Without sample data no region can sound, and every copy would read from nowhere.
    if (k.smpl.size < 2)
        return fail (error, "the bank holds no sample data"), nullptr;
    const bool compressed = readSampleHeaders (k.shdr, data->samples);
    if (! loadSamplePool (*data, bytes, k.smpl, k.sm24, compressed, consumed, read, error))
        return nullptr;
    if (! readPresets (k, *data))
        return fail (error, "too many zones"), nullptr;
    return data;
}
} // namespace sf2
