/*
 * Turns the small integer parameters of a voice record into physical units: dB, octaves,
 * semitones, Hz, seconds and phase cycles. Each function is a pure lookup or formula over constant
 * tables, so there is no shared state and no required call order. Parameters are clamped before
 * they index a table, so values outside their range act like the nearest end. Where a table holds
 * only some of the settings, the functions interpolate between neighbours. Levels run through
 * scaledLevel() into outputLevelDb(), and rise times derive from the decay speeds, so changing
 * either source table moves several results at once.
 */
#include "synth/fm/core/Dx7Tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fmcore::dx7
{
namespace
{
// Attenuation index of levels 0..19; from 20 up it is level + 28.
constexpr std::array<std::uint8_t, 20> kLowLevels { 0, 5, 9, 13, 17, 20, 23, 25, 27, 29,
                                                     31, 33, 35, 37, 39, 41, 42, 43, 45, 46 };

// Pitch envelope in 1/32 octave for levels 0..16 and 86..99; the levels in
// between are linear (level - 50).
constexpr std::array<std::int8_t, 17> kPitchLow { -128, -116, -104, -95, -85, -76, -68, -61, -56,
                                                   -52, -49, -46, -43, -41, -39, -37, -35 };
constexpr std::array<std::int8_t, 14> kPitchHigh { 38, 40, 43, 46, 49, 52, 56, 61, 68, 76, 85, 95, 104, 127 };

// Measured LFO frequencies: every speed 0..10, then every fifth speed, and 99.
struct SpeedPoint
{
    int speed;
    double hz;
};
// Speeds must strictly ascend, because lfoSpeedHz() divides by the gap between neighbours, and the
// last must stay 99 so that every clamped speed falls inside a segment.
constexpr std::array<SpeedPoint, 29> kLfoSpeeds { {
    { 0, 0.062506 }, { 1, 0.124815 }, { 2, 0.311474 }, { 3, 0.435381 }, { 4, 0.619784 },
    { 5, 0.744396 }, { 6, 0.930495 }, { 7, 1.116390 }, { 8, 1.284220 }, { 9, 1.496880 },
    { 10, 1.567830 }, { 15, 2.423650 }, { 20, 3.208740 }, { 25, 3.999140 }, { 30, 4.800540 },
    { 35, 5.565760 }, { 40, 6.361550 }, { 45, 7.154020 }, { 50, 7.886420 }, { 55, 8.557260 },
    { 60, 9.334080 }, { 65, 11.011900 }, { 70, 15.770800 }, { 75, 20.118000 }, { 80, 24.731500 },
    { 85, 29.872700 }, { 90, 36.650200 }, { 95, 42.461600 }, { 99, 47.174400 },
} };

// Share of a full rise from the floor to each attenuation 0, 3.75 .. 52.5 dB.
constexpr std::array<double, 15> kRiseFraction { 1.0,    0.8236, 0.6818, 0.58,  0.488, 0.4072, 0.3346, 0.2828,
                                                 0.2278, 0.18,   0.1271, 0.0892, 0.055, 0.024,  0.0 };
// A full rise is this many times faster than a fall over the same span.
constexpr double kRiseSpeedRatio = 5.62;

// Pitch envelope speeds in cents per second at rates 0, 3, 6 .. 99.
constexpr std::array<double, 34> kPitchEnvelopeCentsPerSecond {
    614.4,   690.4,   777.0,   874.5,   981.7,   1104.9,  1239.5,  1396.8,  1573.4,  1769.6,  1991.1,  2239.5,
    2504.3,  2829.2,  3191.4,  3558.8,  4020.3,  4540.1,  5124.5,  5717.1,  6424.3,  7251.0,  8143.4,  9064.9,
    10301.3, 11402.0, 12910.9, 14799.1, 16645.7, 18234.1, 21446.2, 23887.3, 26688.7, 31360.5,
};

// LFO delay onset and ramp in seconds at delays 0, 3, 6 .. 99.
constexpr std::array<LfoDelayTimes, 34> kLfoDelays { {
    { 0.0, 0.0 },       { 0.0, 0.3285 },    { 0.0, 0.3362 },    { 0.0, 0.3505 },    { 0.0, 0.3693 },
    { 0.0026, 0.3939 }, { 0.0079, 0.4208 }, { 0.0160, 0.4522 }, { 0.0272, 0.4868 }, { 0.0445, 0.5200 },
    { 0.0610, 0.5623 }, { 0.0846, 0.6027 }, { 0.1142, 0.6422 }, { 0.1462, 0.6871 }, { 0.1858, 0.7303 },
    { 0.2312, 0.7734 }, { 0.2847, 0.8131 }, { 0.3434, 0.8547 }, { 0.4132, 0.8922 }, { 0.4895, 0.9309 },
    { 0.5726, 0.9672 }, { 0.6704, 0.9928 }, { 0.7750, 1.0205 }, { 0.8913, 1.0439 }, { 1.0193, 1.0580 },
    { 1.1537, 1.0754 }, { 1.3056, 1.0803 }, { 1.4662, 1.0838 }, { 1.6453, 1.0694 }, { 1.8345, 1.0549 },
    { 2.0405, 1.0315 }, { 2.2578, 1.0017 }, { 2.4920, 0.9605 }, { 2.7436, 0.9080 },
} };

// Tremolo depth in dB at depth 99 and full sensitivity. Each kAmpModDepthHalving units below 99
// halve the dB figure: depth 83 gives 19.85 dB, depth 67 about 9.9 dB.
constexpr float kAmpModFullDb = 39.7f;
constexpr float kAmpModDepthHalving = 16.0f;
constexpr std::array<float, 4> kAmpModSensitivity { 0.0f, 0.238f, 0.46f, 1.0f };

// Peak deviation in semitones at full depth, sensitivity 0..7.
constexpr std::array<float, 8> kPitchModSensitivity { 0.0f, 0.450584f, 0.900392f, 1.474744f,
                                                      2.587385f, 4.232292f, 6.982097f, 12.0f };

// The velocity curve: level steps per unit of sensitivity, in hundredths,
// for velocities 0..127 (0 is note-off and never sounds).
constexpr std::array<std::int16_t, 128> kVelocitySteps {
    0,    -1028, -972, -940, -911, -863, -846, -819, -781, -767, -728, -723, -700, -672, -660, -646,
    -628, -600,  -585, -581, -572, -546, -546, -523, -515, -500, -500, -481, -463, -454, -446, -437,
    -437, -400,  -400, -400, -391, -381, -367, -360, -354, -346, -337, -333, -319, -319, -309, -300,
    -300, -289,  -289, -267, -267, -254, -246, -246, -240, -240, -223, -223, -215, -215, -200, -191,
    -200, -177,  -172, -163, -160, -154, -154, -146, -146, -123, -119, -111, -109, -100, -100, -100,
    -100, -77,   -72,  -67,  -67,  -54,  -54,  -54,  -46,  -46,  -28,  -28,  -28,  -19,  -15,  0,
    0,    0,     0,    0,    0,    23,   28,   28,   33,   33,   33,   46,   46,   46,   54,   54,
    54,   72,    72,   72,   72,   81,   81,   81,   81,   89,   89,   92,   100,  100,  100,  100,
};

// Exponential level scaling in tenths of a step at depth 99, groups 0..28;
// further out it keeps doubling every three groups.
constexpr std::array<std::int16_t, 29> kExpScaling { 0,   3,   5,   8,   12,  15,  19,  24,  29,  36,   45,   56,   68,   85,  105,
                                                     135, 167, 205, 262, 325, 405, 505, 635, 796, 1005, 1235, 1530, 1930, 2390 };

// Decay speeds in dB per second at effective rates 0..99.
constexpr std::array<double, 100> kDecayDbPerSecond {
    0.324,  0.3531, 0.3849, 0.4195, 0.4573, 0.4984, 0.5433, 0.5922, 0.6455, 0.7036,
    0.7669, 0.8359, 0.9112, 0.9932, 1.083,  1.18,   1.29,   1.42,   1.54,   1.7,
    1.89,   2.27,   2.83,   3.09,   3.41,   3.78,   4.21,   4.72,   5.22,   5.85,
    6.63,   7.07,   7.56,   8.51,   9.73,   11.36,  12.23,  13.23,  14.71,  16.55,
    18.94,  20.67,  22.71,  24.77,  27.24,  30.3,   36.31,  45.28,  49.48,  54.42,
    60.61,  67.23,  75.71,  83.62,  93.39,  105.7,  113.2,  120.6,  135.6,  155.8,
    181.8,  195.1,  212.4,  235.3,  266.7,  300.0,  328.8,  358.2,  400.0,  436.4,
    480.0,  585.4,  727.3,  800.0,  857.1,  960.0,  1090.9, 1200.0, 1333.3, 1500.0,
    1714.3, 1791.0, 1935.5, 2142.9, 2500.0, 2926.8, 3157.9, 3333.3, 3750.0, 4137.9,
    4660.0, 5247.0, 5908.0, 6652.0, 7490.0, 8434.0, 9497.0, 10693.0, 12040.0, 13557.0,
};

// Equals Dx7Note::kFeedbackCycles, which describes the same feedback 7, so the two have to change
// together.
constexpr float kFeedbackFull = 0.25f;
constexpr float kFeedbackOctavesPerStep = 0.39f;

constexpr double kDetuneHzPerStep = 1.0 / 32.0;
} // namespace

// Puts a 0..99 level on a scale of 0..127 attenuation steps, where 127 is full level. The two
// parts meet without a reversal: level 19 gives 46 and level 20 gives 48.
int scaledLevel (int level) noexcept
{
    level = std::clamp (level, 0, 99);
    return level >= 20 ? level + 28 : kLowLevels[static_cast<std::size_t> (level)];
}

// Envelope levels share the output level curve, so an edit to that curve also changes the
// envelopes.
float envelopeLevelDb (int level) noexcept
{
    return outputLevelDb (level);
}

// Returns attenuation, so larger is quieter: level 99 gives 0 dB and level 0 gives 127 steps.
float outputLevelDb (int level) noexcept
{
    return static_cast<float> (127 - scaledLevel (level)) * kDbPerLevelStep;
}

int effectiveRate (int rate, int rateScaling, int key) noexcept
{
    // The products come before the division so that integer truncation happens once, at the end.
    // With scaling 7 on key 60 this is 7 * 39 * 43 / 700 = 16; keys up to 21 get no boost, and the
    // largest, on key 127, is 45.
    const int boost = std::clamp (rateScaling, 0, 7) * std::max (0, std::clamp (key, 0, 127) - 21) * 43 / 700;
    return std::min (99, std::clamp (rate, 0, 99) + boost);
}

double envelopeDbPerSecond (int effective) noexcept
{
    return kDecayDbPerSecond[static_cast<std::size_t> (std::clamp (effective, 0, 99))];
}

// Time of a full rise from the floor to 0 dB. The slowest table speed is above zero, so the
// division is defined for every rate.
double riseSeconds (int effective) noexcept
{
    return kAttackFloorDb / (kRiseSpeedRatio * envelopeDbPerSecond (effective));
}

double riseFraction (float attenuationDb) noexcept
{
    const double x = std::clamp (static_cast<double> (attenuationDb), 0.0, static_cast<double> (kAttackFloorDb)) / 3.75;
    // Capped at the last segment so that i + 1 stays inside the table. At 52.5 dB x is 14, i stays
    // 13 and t becomes 1, which yields the final entry, 0. At 10 dB, i is 2 and t is 2/3, giving
    // about 0.614.
    const auto i = std::min<std::size_t> (static_cast<std::size_t> (x), kRiseFraction.size() - 2);
    const double t = x - static_cast<double> (i);
    return kRiseFraction[i] + (kRiseFraction[i + 1] - kRiseFraction[i]) * t;
}

// Level 50 is the neutral pitch; level 0 gives -4 octaves and level 99 gives 127/32, just under
// +4.
float pitchEnvelopeOctaves (int level) noexcept
{
    level = std::clamp (level, 0, 99);
    int units = level - 50;
    if (level < 17)
        units = kPitchLow[static_cast<std::size_t> (level)];
    else if (level > 85)
        units = kPitchHigh[static_cast<std::size_t> (level - 86)];
    return static_cast<float> (units) / 32.0f;
}

double lfoSpeedHz (int speed) noexcept
{
    speed = std::clamp (speed, 0, 99);
    // Finds the first point at or above the speed and interpolates linearly from the one before.
    // Speed 97 lies halfway between 95 and 99, so it gives about 44.82 Hz; speed 0 lands in the
    // first segment with t = 0.
    for (std::size_t i = 1; i < kLfoSpeeds.size(); ++i)
        if (speed <= kLfoSpeeds[i].speed)
        {
            const SpeedPoint a = kLfoSpeeds[i - 1], b = kLfoSpeeds[i];
            const double t = static_cast<double> (speed - a.speed) / static_cast<double> (b.speed - a.speed);
            return a.hz + (b.hz - a.hz) * t;
        }
    return kLfoSpeeds.front().hz;
}

double pitchEnvelopeSemitonesPerSecond (int rate) noexcept
{
    rate = std::clamp (rate, 0, 99);
    // The cap at 32 keeps i + 1 within the 34 entries: rate 99 uses i = 32 with t = 1, the last
    // entry.
    const auto i = static_cast<std::size_t> (std::min (rate / 3, 32));
    const double t = (rate - 3.0 * static_cast<double> (i)) / 3.0;
    // Interpolates the logarithms, so equal rate steps within a segment multiply the speed by
    // equal factors. Rate 1 gives about 638.8 cents, returned as 6.39 semitones per second.
    return std::exp (std::log (kPitchEnvelopeCentsPerSecond[i]) * (1.0 - t) + std::log (kPitchEnvelopeCentsPerSecond[i + 1]) * t) / 100.0;
}

LfoDelayTimes lfoDelayTimes (int delay) noexcept
{
    delay = std::clamp (delay, 0, 99);
    // Delay 0 has to leave here: the first segment uses the ramp of delay 3 at both ends, so
    // without this return delay 0 would fade in over 0.3285 s instead of at once.
    if (delay == 0)
        return { 0.0, 0.0 };
    const auto i = static_cast<std::size_t> (std::min (delay / 3, 32));
    const double t = (delay - 3.0 * static_cast<double> (i)) / 3.0;
    const LfoDelayTimes a = kLfoDelays[i], b = kLfoDelays[i + 1];
    // Between delay 0 and 3 the ramp grows from nothing to its first measured length.
    const double rampA = i == 0 ? b.ramp : a.ramp;
    // Delay 20 has i = 6 and t = 2/3, giving an onset of about 0.0133 s and a ramp of about 0.442
    // s.
    return { a.onset + (b.onset - a.onset) * t, rampA + (b.ramp - rampA) * t };
}

float ampModDepthDb (float depth, int sensitivity) noexcept
{
    depth = std::clamp (depth, 0.0f, 99.0f);
    // The exponential never reaches zero; near depth 0 it would still leave about 0.54 dB of
    // tremolo at full sensitivity.
    if (depth <= 0.0f)
        return 0.0f;
    return ampModSensitivityShare (sensitivity) * kAmpModFullDb * std::exp2 ((depth - 99.0f) / kAmpModDepthHalving);
}

float ampModSensitivityShare (int sensitivity) noexcept
{
    return kAmpModSensitivity[static_cast<std::size_t> (std::clamp (sensitivity, 0, 3))];
}

float pitchModSensitivitySemitones (int pms) noexcept
{
    return kPitchModSensitivity[static_cast<std::size_t> (std::clamp (pms, 0, 7))];
}

// Returns a level change, not an attenuation: negative for soft notes, zero for velocities 95 to
// 100, positive above.
float velocityDb (int velocity, int sensitivity) noexcept
{
    const int perStep = kVelocitySteps[static_cast<std::size_t> (std::clamp (velocity, 0, 127))];
    // Rounds to the nearest whole step. floor() is needed because a plain cast would round
    // negative values towards zero: sensitivity 2 at velocity 90 is -0.56, which becomes -1 here
    // but would become 0 with the cast.
    const int steps = static_cast<int> (std::floor (std::clamp (sensitivity, 0, 7) * perStep / 100.0 + 0.5));
    return static_cast<float> (steps) * kDbPerLevelStep;
}

// Curves 0 and 3 are linear and the others exponential; 0 and 1 return positive dB, the rest
// negative. On the DX7, curves 0 and 1 cut the level, so a positive result is attenuation, the
// opposite sense to velocityDb().
float levelScalingDb (int curve, int depth, int group) noexcept
{
    depth = std::clamp (depth, 0, 99);
    if (depth == 0 || group <= 0)
        return 0.0f;
    int steps;
    if (curve == 0 || curve == 3)
        steps = depth * group / 15;
    else
    {
        const int last = static_cast<int> (kExpScaling.size()) - 1;
        const double tenths = group <= last ? kExpScaling[static_cast<std::size_t> (group)]
                                            : kExpScaling.back() * std::exp2 ((group - last) / 3.0);
        // 990 is depth 99 times the ten tenths in a step. Depth 99 at group 10 gives 4.5,
        // truncated to 4 steps; at group 31, three past the table, the last entry doubles to 478
        // steps.
        steps = static_cast<int> (depth * tenths / 990.0);
    }
    const float db = static_cast<float> (steps) * kDbPerLevelStep;
    // The sign is applied after truncation, so cut and boost have equal sizes for the same depth
    // and group.
    return (curve == 0 || curve == 1) ? db : -db;
}

float feedbackCycles (int feedback) noexcept
{
    feedback = std::clamp (feedback, 0, 7);
    return feedback == 0 ? 0.0f : kFeedbackFull * std::exp2 (kFeedbackOctavesPerStep * static_cast<float> (feedback - 7));
}

// Detune 7 is the centre; 0 and 14 give -0.21875 and +0.21875 Hz. As the offset is in Hz rather
// than cents, it is a wider interval on low keys than on high ones.
double detuneHz (int detune) noexcept
{
    return (std::clamp (detune, 0, 14) - 7) * kDetuneHzPerStep;
}
} // namespace fmcore::dx7
