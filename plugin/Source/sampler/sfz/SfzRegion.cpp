/*
 * Turns the opcode map of one region into typed, range-limited fields, and works out an envelope's
 * concrete times and levels for one note. applyOpcodes walks the map and offers a key to a chain
 * of handlers, which return whether they recognised it: words and note names first, then plain
 * numbers, then controller opcodes. The map is sorted by name, not by place in the text, so
 * whatever depends on several opcodes (key against lokey, the filter type, the velocity curve) is
 * settled before or after that walk. resolveEnvelope reads a finished spec and changes nothing in
 * it.
 */
#include "sampler/sfz/SfzRegion.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace sfz
{
namespace
{
// Reads a number from the front of `text` and ignores what follows it, so "12abc" gives 12.
// from_chars accepts neither leading blanks nor a plus sign, hence both are stepped over first.
bool parseFloat (const std::string& text, float& out) noexcept
{
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    if (b < e && *b == '+')
        ++b;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars (b, e, value);
    if (ec != std::errc() || ptr == b || ! std::isfinite (value))
        return false;
    out = (float) value;
    // Checked again after narrowing, since a value finite as a double can lie beyond a float's
    // range. `out` is already written by then, so a caller must not use it after false.
    return std::isfinite (out);
}

// Drops the fraction toward zero: "3.7" gives 3 and "-1.5" gives -1. The limit of 9.0e15 keeps the
// cast within int64_t, as converting a float outside that range is undefined.
bool parseInt (const std::string& text, int64_t& out) noexcept
{
    float f = 0.0f;
    if (! parseFloat (text, f) || std::fabs (f) > 9.0e15f)
        return false;
    out = (int64_t) f;
    return true;
}

// Splits "ampeg_attack_oncc110" into ("ampeg_attack", 110) for a known suffix.
bool splitCcSuffix (const std::string& key, const std::string& suffix, std::string& base, int& cc) noexcept
{
    // The last occurrence counts and the text before it becomes `base`: "xfin_locc20" split at
    // "locc" gives "xfin_" and 20. A caller that wants the suffix to be the whole name must also
    // test that `base` is empty.
    auto at = key.rfind (suffix);
    if (at == std::string::npos)
        return false;
    auto digits = key.substr (at + suffix.size());
    // Limiting the text to one to three digits means stoi cannot throw, which would end the
    // program in a noexcept function.
    if (digits.empty() || digits.size() > 3 || ! std::all_of (digits.begin(), digits.end(), [] (char c) { return std::isdigit ((unsigned char) c) != 0; }))
        return false;
    cc = std::stoi (digits);
    if (cc < 0 || cc > 127)
        return false;
    base = key.substr (0, at);
    return true;
}

float clampf (float v, float lo, float hi) noexcept { return std::min (hi, std::max (lo, v)); }

// Keeps one entry per controller, because resolveEnvelope adds up the whole list. "attack_oncc07"
// and "attack_oncc7" are different map keys but the same controller; the later one replaces the
// amount instead of doubling it.
void setCcAmount (std::vector<CcAmount>& list, int cc, float amount)
{
    for (auto& a : list)
        if (a.cc == cc)
        {
            a.amount = amount;
            return;
        }
    list.push_back ({ cc, amount });
}

// Finds or creates the controller's range, so that its low and high opcodes, which arrive
// separately, meet in one entry. The reference is good until the list next grows.
CcRange& ccRangeFor (std::vector<CcRange>& list, int cc, float defLo, float defHi)
{
    for (auto& r : list)
        if (r.cc == cc)
            return r;
    list.push_back ({ cc, defLo, defHi });
    return list.back();
}

// Times are held at 0 or above and levels within 0..100 percent. The vel2 amounts stay unlimited
// and may be negative; resolveEnvelope clamps the sum they go into.
bool applyEnvelopeOpcode (EnvelopeSpec& eg, const std::string& stage, float v)
{
    if (stage == "delay") eg.delay = std::max (0.0f, v);
    else if (stage == "start") eg.start = clampf (v, 0.0f, 100.0f);
    else if (stage == "attack") eg.attack = std::max (0.0f, v);
    else if (stage == "hold") eg.hold = std::max (0.0f, v);
    else if (stage == "decay") eg.decay = std::max (0.0f, v);
    else if (stage == "sustain") eg.sustain = clampf (v, 0.0f, 100.0f);
    else if (stage == "release") eg.release = std::max (0.0f, v);
    else if (stage == "depth") eg.depth = clampf (v, -12000.0f, 12000.0f);
    else if (stage == "vel2delay") eg.vel2delay = v;
    else if (stage == "vel2attack") eg.vel2attack = v;
    else if (stage == "vel2hold") eg.vel2hold = v;
    else if (stage == "vel2decay") eg.vel2decay = v;
    else if (stage == "vel2sustain") eg.vel2sustain = v;
    else if (stage == "vel2release") eg.vel2release = v;
    else return false;
    return true;
}

// Stores amounts for the seven stages that have a controller list; other stage names, such as
// depth, return false.
bool applyEnvelopeCc (EnvelopeSpec& eg, const std::string& stage, int cc, float v)
{
    std::vector<CcAmount>* list = nullptr;
    if (stage == "delay") list = &eg.delayCc;
    else if (stage == "start") list = &eg.startCc;
    else if (stage == "attack") list = &eg.attackCc;
    else if (stage == "hold") list = &eg.holdCc;
    else if (stage == "decay") list = &eg.decayCc;
    else if (stage == "sustain") list = &eg.sustainCc;
    else if (stage == "release") list = &eg.releaseCc;
    if (list == nullptr)
        return false;
    setCcAmount (*list, cc, v);
    return true;
}

// An unknown word returns `fallback`, which the caller sets to the region's present type, so a
// misspelt value changes nothing.
FilterType parseFilterType (const std::string& v, FilterType fallback) noexcept
{
    if (v == "lpf_1p") return FilterType::lpf1p;
    if (v == "hpf_1p") return FilterType::hpf1p;
    if (v == "bpf_1p") return FilterType::bpf1p;
    if (v == "lpf_2p") return FilterType::lpf2p;
    if (v == "hpf_2p") return FilterType::hpf2p;
    if (v == "bpf_2p") return FilterType::bpf2p;
    return fallback;
}

CrossfadeCurve parseCurve (const std::string& v) noexcept
{
    return v == "gain" ? CrossfadeCurve::gain : CrossfadeCurve::power;
}

int clampKey (int64_t v) noexcept { return (int) std::clamp<int64_t> (v, 0, 127); }

// Leaves `out` alone when the text is no note, so the region keeps its earlier key.
bool parseKey (const std::string& text, int& out) noexcept
{
    int k = parseNoteValue (text);
    if (k == -1000)
        return false;
    out = std::clamp (k, -1, 127); // -1 lets hikey=-1 disable a region
    return true;
}
} // namespace

// Blanks are dropped and case is ignored. A note name gives (octave + 1) * 12 + semitone: "f#3" is
// 4 * 12 + 6 = 54 and "eb-1" is 0 * 12 + 3 = 3. A first "b" is the note and a second one a flat,
// so "bb3" is 48 + 10 = 58.
int parseNoteValue (const std::string& raw) noexcept
{
    std::string text;
    for (char c : raw)
        if (c != ' ' && c != '\t' && c != '\r')
            text += (char) std::tolower ((unsigned char) c);
    if (text.empty())
        return -1000;
    if (std::isdigit ((unsigned char) text[0]) || text[0] == '-' || text[0] == '+')
    {
        int64_t v = 0;
        // Clamping to -999 keeps a real number, however low, apart from the -1000 that means
        // failure.
        return parseInt (text, v) ? (int) std::clamp<int64_t> (v, -999, 999) : -1000;
    }
    static constexpr int names[] = { 9, 11, 0, 2, 4, 5, 7 }; // a b c d e f g
    if (text[0] < 'a' || text[0] > 'g')
        return -1000;
    int semitone = names[text[0] - 'a'];
    size_t i = 1;
    if (i < text.size() && text[i] == '#') { ++semitone; ++i; }
    else if (i < text.size() && text[i] == 'b') { --semitone; ++i; }
    if (i >= text.size())
        return -1000;
    int64_t octave = 0;
    const char* b = text.data() + i;
    auto [ptr, ec] = std::from_chars (b, text.data() + text.size(), octave);
    // The octave must run to the end of the text, so "c4x" is refused, unlike a number with
    // trailing text.
    if (ec != std::errc() || ptr != text.data() + text.size() || octave < -2 || octave > 10)
        return -1000;
    return (int) ((octave + 1) * 12 + semitone);
}

namespace
{
// Opcodes whose value is a word or a note name. True when `key` is one.
bool applyWordOpcode (Region& r, const std::string& key, const std::string& value)
{
    // Claimed here without setting a field: applyOpcodes has already applied `key`, and a sample
    // name must not go on to the numeric handlers, even if it starts with digits.
    if (key == "sample" || key == "key")
        return true;
    if (key == "lokey") { int k; if (parseKey (value, k)) r.loKey = k; return true; }
    if (key == "hikey") { int k; if (parseKey (value, k)) r.hiKey = k; return true; }
    if (key == "pitch_keycenter") { int k; if (parseKey (value, k)) r.keycenter = clampKey (k); return true; }
    if (key == "sw_lokey" || key == "sw_hikey") return true;
    if (key == "loop_mode" || key == "loopmode")
    {
        // Set first and withdrawn for an unknown word, in which case loopMode keeps its value.
        r.loopModeSet = true;
        if (value == "no_loop") r.loopMode = LoopMode::noLoop;
        else if (value == "one_shot") r.loopMode = LoopMode::oneShot;
        else if (value == "loop_continuous") r.loopMode = LoopMode::loopContinuous;
        else if (value == "loop_sustain") r.loopMode = LoopMode::loopSustain;
        else r.loopModeSet = false;
        return true;
    }
    if (key == "trigger")
    {
        if (value == "release") r.trigger = Trigger::release;
        else if (value == "first") r.trigger = Trigger::first;
        else if (value == "legato") r.trigger = Trigger::legato;
        else r.trigger = Trigger::attack;
        return true;
    }
    if (key == "off_mode") { r.offMode = value == "normal" ? OffMode::normal : OffMode::fast; return true; }
    if (key == "fil_type" || key == "filtype") { r.filterType = parseFilterType (value, r.filterType); return true; }
    if (key == "xf_keycurve") { r.xfKeyCurve = parseCurve (value); return true; }
    if (key == "xf_velcurve") { r.xfVelCurve = parseCurve (value); return true; }
    if (key == "xf_cccurve") { r.xfCcCurve = parseCurve (value); return true; }
    return false;
}

// Sample range, loop, the conditions a region plays under, and voice limits.
bool applyPlayOpcode (Region& r, const std::string& key, float f, int64_t i)
{
    // Negative offsets and loop points become 0, so the -1 that means "from the file's loop"
    // remains the mark of an opcode not given. `end` is stored unclamped because -1 is a
    // meaningful value there. off_by also sets a flag, since group 0 can be named explicitly and
    // would otherwise look like the default.
    if (key == "offset") r.offset = std::max<int64_t> (0, i);
    else if (key == "end") r.end = i;
    else if (key == "loop_start" || key == "loopstart") r.loopStart = std::max<int64_t> (0, i);
    else if (key == "loop_end" || key == "loopend") r.loopEnd = std::max<int64_t> (0, i);
    else if (key == "lovel") r.loVel = (int) std::clamp<int64_t> (i, 0, 127);
    else if (key == "hivel") r.hiVel = (int) std::clamp<int64_t> (i, 0, 127);
    else if (key == "lochan") r.loChan = (int) std::clamp<int64_t> (i, 1, 16);
    else if (key == "hichan") r.hiChan = (int) std::clamp<int64_t> (i, 1, 16);
    else if (key == "lorand") r.loRand = clampf (f, 0.0f, 1.0f);
    else if (key == "hirand") r.hiRand = clampf (f, 0.0f, 1.0f);
    else if (key == "seq_length") r.seqLength = (int) std::clamp<int64_t> (i, 1, 100);
    else if (key == "seq_position") r.seqPosition = (int) std::clamp<int64_t> (i, 1, 100);
    else if (key == "rt_decay") r.rtDecay = clampf (f, 0.0f, 200.0f);
    else if (key == "group") r.group = i;
    else if (key == "off_by") { r.offBy = i; r.hasOffBy = true; }
    else if (key == "polyphony") r.polyphony = (int) std::clamp<int64_t> (i, 0, 256);
    else if (key == "note_polyphony") r.notePolyphony = (int) std::clamp<int64_t> (i, 0, 256);
    else return false;
    return true;
}

// Pitch, level and pan.
bool applyPitchAmpOpcode (Region& r, const std::string& key, float f, int64_t i)
{
    // Where two spellings share a field and both are given, the later name in sort order wins:
    // `tune` overrides `pitch`, and `bendup` overrides `bend_up`.
    if (key == "pitch_keytrack") r.keytrack = clampf (f, -1200.0f, 1200.0f);
    else if (key == "transpose") r.transpose = (int) std::clamp<int64_t> (i, -127, 127);
    else if (key == "tune" || key == "pitch") r.tune = clampf (f, -9600.0f, 9600.0f);
    else if (key == "bend_up" || key == "bendup") r.bendUp = clampf (f, -9600.0f, 9600.0f);
    else if (key == "bend_down" || key == "benddown") r.bendDown = clampf (f, -9600.0f, 9600.0f);
    else if (key == "volume") r.volume = clampf (f, -144.0f, 48.0f);
    else if (key == "amplitude") r.amplitude = clampf (f, 0.0f, 100.0f);
    else if (key == "pan") r.pan = clampf (f, -100.0f, 100.0f);
    else if (key == "amp_veltrack") r.ampVeltrack = clampf (f, -100.0f, 100.0f);
    else return false;
    return true;
}

// Key and velocity crossfade ranges.
bool applyCrossfadeOpcode (Region& r, const std::string& key, int64_t i)
{
    // clampKey serves velocities too, as both scales run 0..127.
    if (key == "xfin_lokey") r.xfinLoKey = clampKey (i);
    else if (key == "xfin_hikey") r.xfinHiKey = clampKey (i);
    else if (key == "xfout_lokey") r.xfoutLoKey = clampKey (i);
    else if (key == "xfout_hikey") r.xfoutHiKey = clampKey (i);
    else if (key == "xfin_lovel") r.xfinLoVel = clampKey (i);
    else if (key == "xfin_hivel") r.xfinHiVel = clampKey (i);
    else if (key == "xfout_lovel") r.xfoutLoVel = clampKey (i);
    else if (key == "xfout_hivel") r.xfoutHiVel = clampKey (i);
    else return false;
    return true;
}

bool applyFilterOpcode (Region& r, const std::string& key, const std::string& value, float f)
{
    // The floor of 1 Hz makes a cutoff above 0 mean that the opcode was given; applyOpcodes relies
    // on this when it settles the filter type.
    if (key == "cutoff") r.cutoff = clampf (f, 1.0f, 100000.0f);
    else if (key == "resonance") r.resonance = clampf (f, 0.0f, 40.0f);
    else if (key == "fil_keytrack") r.filKeytrack = clampf (f, -1200.0f, 1200.0f);
    else if (key == "fil_keycenter") { int k; if (parseKey (value, k)) r.filKeycenter = clampKey (k); }
    else if (key == "fil_veltrack") r.filVeltrack = clampf (f, -9600.0f, 9600.0f);
    else return false;
    return true;
}

// "amp_velcurve_N" points and the "ampeg_", "fileg_", "pitcheg_" envelopes.
bool applyCurveOpcode (Region& r, const std::string& key, float f)
{
    if (key.rfind ("amp_velcurve_", 0) == 0)
    {
        int64_t v = 0;
        if (parseInt (key.substr (13), v) && v >= 0 && v <= 127)
        {
            // The first point marks the whole table as not given. The array starts as zeros, and 0
            // is a valid level, so without the -1 fill fillVelocityCurve could not tell gaps from
            // points.
            if (! r.hasVelCurve)
                r.velCurve.fill (-1.0f);
            r.hasVelCurve = true;
            r.velCurve[(size_t) v] = clampf (f, 0.0f, 1.0f);
        }
        return true;
    }
    if (key.rfind ("ampeg_", 0) == 0 || key.rfind ("fileg_", 0) == 0 || key.rfind ("pitcheg_", 0) == 0)
    {
        EnvelopeSpec& eg = key[0] == 'a' ? r.ampeg : key[0] == 'f' ? r.fileg : r.pitcheg;
        // "pitcheg_" has 8 characters and the other two prefixes 6. What is left, such as
        // "attack_oncc110", is split again into stage and controller.
        std::string stage = key.substr (key[0] == 'p' ? 8 : 6);
        std::string base;
        int cc = 0;
        if (splitCcSuffix (stage, "_oncc", base, cc))
            applyEnvelopeCc (eg, base, cc, f);
        else
            applyEnvelopeOpcode (eg, stage, f);
        // Claimed even if the stage is unknown, so the key does not travel on to applyCcOpcode.
        return true;
    }
    return false;
}

// Controller modulation ("_onccN") and the controller ranges a region
// plays or crossfades in.
void applyCcOpcode (Region& r, const std::string& key, float f)
{
    std::string base;
    int cc = 0;
    if (splitCcSuffix (key, "_oncc", base, cc))
    {
        if (base == "amplitude") setCcAmount (r.amplitudeCc, cc, f);
        else if (base == "volume") setCcAmount (r.volumeCc, cc, f);
        else if (base == "pan") setCcAmount (r.panCc, cc, f);
        else if (base == "cutoff") setCcAmount (r.cutoffCc, cc, f);
        return;
    }
    struct RangeOpcode
    {
        const char* suffix;
        std::vector<CcRange> Region::*ranges;
        float defLo, defHi;
        bool upper;
    };
    // The defaults stand in for the bound that is not given: "locc64=63" alone makes the range
    // 63..127, and "xfin_hicc20=40" alone makes 0..40.
    static const RangeOpcode rangeOpcodes[] = {
        { "locc", &Region::ccConditions, 0.0f, 127.0f, false },
        { "hicc", &Region::ccConditions, 0.0f, 127.0f, true },
        { "xfin_locc", &Region::xfinCc, 0.0f, 0.0f, false },
        { "xfin_hicc", &Region::xfinCc, 0.0f, 0.0f, true },
        { "xfout_locc", &Region::xfoutCc, 127.0f, 127.0f, false },
        { "xfout_hicc", &Region::xfoutCc, 127.0f, 127.0f, true },
    };
    // The empty-base test picks the right row: "xfin_locc20" also ends in "locc20", but leaves
    // "xfin_" as base there and so goes on to its own row.
    for (const auto& o : rangeOpcodes)
        if (splitCcSuffix (key, o.suffix, base, cc) && base.empty())
        {
            auto& range = ccRangeFor (r.*o.ranges, cc, o.defLo, o.defHi);
            (o.upper ? range.hi : range.lo) = clampf (f, 0.0f, 127.0f);
            return;
        }
}

// Points not given lie on straight lines between the given ones; the ends
// default to 0 at velocity 0 and 1 at velocity 127.
void fillVelocityCurve (std::array<float, 128>& c)
{
    // Both ends are fixed first, so a given point lies on either side of a gap and no -1 survives.
    // With 1 at velocity 100 as the sole point, velocity 50 gets 0 + 1 * 50 / 100 = 0.5, and
    // 101..126 get 1.
    if (c[0] < 0.0f) c[0] = 0.0f;
    if (c[127] < 0.0f) c[127] = 1.0f;
    int last = 0;
    for (int v = 1; v < 128; ++v)
    {
        if (c[(size_t) v] < 0.0f)
            continue;
        // Fills behind `v` only, so the marks still to be tested ahead are untouched.
        for (int k = last + 1; k < v; ++k)
            c[(size_t) k] = c[(size_t) last] + (c[(size_t) v] - c[(size_t) last]) * (float) (k - last) / (float) (v - last);
        last = v;
    }
}
} // namespace

void applyOpcodes (Region& r, const OpcodeMap& opcodes)
{
    // `key` first so that explicit lokey/hikey/pitch_keycenter override it.
    if (auto it = opcodes.find ("key"); it != opcodes.end())
    {
        int k = 0;
        if (parseKey (it->second, k))
            r.loKey = r.hiKey = r.keycenter = k;
    }

    for (const auto& [key, value] : opcodes)
    {
        float f = 0.0f;
        int64_t i = 0;
        const bool isNum = parseFloat (value, f);
        // Clamped before the cast, so a huge value such as 1e20 becomes 9.0e15 instead of
        // overflowing int64_t.
        if (isNum)
            i = (int64_t) std::clamp (f, -9.0e15f, 9.0e15f);

        // Words are tried before the number test because "c4" or "loop_sustain" would fail it.
        // Past this point a value that is not a number is dropped.
        if (applyWordOpcode (r, key, value) || ! isNum)
            continue;
        // The chain stops at the first handler that knows the key. applyCcOpcode comes last and
        // returns nothing, so an unknown opcode ends there silently.
        if (! (applyPlayOpcode (r, key, f, i) || applyPitchAmpOpcode (r, key, f, i) || applyCrossfadeOpcode (r, key, i)
               || applyFilterOpcode (r, key, value, f) || applyCurveOpcode (r, key, f)))
            applyCcOpcode (r, key, f);
    }

    // A filter given only a cutoff is a two-pole low-pass, as the format defaults.
    if (r.cutoff > 0.0f && r.filterType == FilterType::none)
        r.filterType = FilterType::lpf2p;
    // Without a cutoff there is no filter, even if fil_type was given.
    if (r.cutoff <= 0.0f)
        r.filterType = FilterType::none;

    // Must wait for the whole map: as strings, "amp_velcurve_100" sorts before "amp_velcurve_20",
    // so points do not arrive in velocity order.
    if (r.hasVelCurve)
        fillVelocityCurve (r.velCurve);
}

// Adds base value, velocity share and controller share, then clamps the sum, so a negative amount
// can shorten a stage but not take it below 0. An attack of 0.1 with vel2attack -0.08 gives 0.02 s
// at velocity 127. `cc` needs 128 entries, the range splitCcSuffix lets through.
EnvelopeTimes resolveEnvelope (const EnvelopeSpec& s, float vel127, const float* cc) noexcept
{
    const float v = vel127 / 127.0f;
    auto sum = [cc] (const std::vector<CcAmount>& list) {
        float total = 0.0f;
        for (const auto& a : list)
            total += a.amount * cc[a.cc];
        return total;
    };
    // Times beyond an hour are taken as an hour: far past any musical use, and
    // their sample counts stay within range at any rate.
    auto time = [] (float seconds) { return std::clamp (seconds, 0.0f, 3600.0f); };
    EnvelopeTimes t;
    t.delay = time (s.delay + s.vel2delay * v + sum (s.delayCc));
    t.start = clampf (s.start + sum (s.startCc), 0.0f, 100.0f) / 100.0f;
    t.attack = time (s.attack + s.vel2attack * v + sum (s.attackCc));
    t.hold = time (s.hold + s.vel2hold * v + sum (s.holdCc));
    t.decay = time (s.decay + s.vel2decay * v + sum (s.decayCc));
    // Percent becomes 0..1 after clamping: a base of 0 with a controller amount of 100 at 0.5
    // gives 50, hence 0.5.
    t.sustain = clampf (s.sustain + s.vel2sustain * v + sum (s.sustainCc), 0.0f, 100.0f) / 100.0f;
    t.release = time (s.release + s.vel2release * v + sum (s.releaseCc));
    return t;
}
} // namespace sfz
