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
constexpr std::array<SpeedPoint, 29> kLfoSpeeds { {
    { 0, 0.062506 }, { 1, 0.124815 }, { 2, 0.311474 }, { 3, 0.435381 }, { 4, 0.619784 },
    { 5, 0.744396 }, { 6, 0.930495 }, { 7, 1.116390 }, { 8, 1.284220 }, { 9, 1.496880 },
    { 10, 1.567830 }, { 15, 2.423650 }, { 20, 3.208740 }, { 25, 3.999140 }, { 30, 4.800540 },
    { 35, 5.565760 }, { 40, 6.361550 }, { 45, 7.154020 }, { 50, 7.886420 }, { 55, 8.557260 },
    { 60, 9.334080 }, { 65, 11.011900 }, { 70, 15.770800 }, { 75, 20.118000 }, { 80, 24.731500 },
    { 85, 29.872700 }, { 90, 36.650200 }, { 95, 42.461600 }, { 99, 47.174400 },
} };

// Peak deviation in semitones at full depth, sensitivity 0..7.
constexpr std::array<float, 8> kPitchModSensitivity { 0.0f, 0.450584f, 0.900392f, 1.474744f,
                                                      2.587385f, 4.232292f, 6.982097f, 12.0f };

// The velocity curve: index velocity / 2; 239 is neutral. One point is 1/8 of
// a 16-unit step per sensitivity step (see velocityDb).
constexpr std::array<std::uint8_t, 64> kVelocityCurve {
    0,   70,  86,  97,  106, 114, 121, 126, 132, 138, 142, 148, 152, 156, 160, 163,
    166, 170, 173, 174, 178, 181, 184, 186, 189, 190, 194, 196, 198, 200, 202, 205,
    206, 209, 211, 214, 216, 218, 220, 222, 224, 225, 227, 229, 230, 232, 233, 235,
    237, 238, 240, 241, 242, 243, 244, 246, 246, 248, 249, 250, 251, 252, 253, 254,
};
constexpr int kVelocityNeutral = 239;

// dB per second per counter step (see envelopeDbPerSecond).
constexpr double kEnvelopeDbPerStep = 60.7 / 1024.0;

constexpr float kFeedbackFull = 0.25f;
constexpr float kFeedbackOctavesPerStep = 0.39f;

constexpr double kDetuneCentsAtMiddleC = 1.45 / 7.0;
constexpr double kMiddleCHz = 261.6255653;
constexpr double kDetunePitchExponent = -0.57;
} // namespace

int scaledLevel (int level) noexcept
{
    level = std::clamp (level, 0, 99);
    return level >= 20 ? level + 28 : kLowLevels[static_cast<std::size_t> (level)];
}

float envelopeLevelDb (int level) noexcept
{
    return static_cast<float> (63 - (scaledLevel (level) >> 1)) * 2.0f * kDbPerLevelStep;
}

float outputLevelDb (int level) noexcept
{
    return static_cast<float> (127 - scaledLevel (level)) * kDbPerLevelStep;
}

int effectiveRate (int rate, int rateScaling, int key) noexcept
{
    const int boost = (std::clamp (rateScaling, 0, 7) * std::clamp (std::clamp (key, 0, 127) / 3 - 7, 0, 31)) >> 3;
    return std::min (63, (std::clamp (rate, 0, 99) * 41 >> 6) + boost);
}

double envelopeDbPerSecond (int q) noexcept
{
    q = std::clamp (q, 0, 63);
    return kEnvelopeDbPerStep * static_cast<double> (4 + (q & 3)) * std::exp2 (static_cast<double> (q >> 2));
}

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
    for (std::size_t i = 1; i < kLfoSpeeds.size(); ++i)
        if (speed <= kLfoSpeeds[i].speed)
        {
            const SpeedPoint a = kLfoSpeeds[i - 1], b = kLfoSpeeds[i];
            const double t = static_cast<double> (speed - a.speed) / static_cast<double> (b.speed - a.speed);
            return a.hz + (b.hz - a.hz) * t;
        }
    return kLfoSpeeds.front().hz;
}

float pitchModSensitivitySemitones (int pms) noexcept
{
    return kPitchModSensitivity[static_cast<std::size_t> (std::clamp (pms, 0, 7))];
}

float velocityDb (int velocity, int sensitivity) noexcept
{
    const int point = kVelocityCurve[static_cast<std::size_t> (std::clamp (velocity, 0, 127) >> 1)];
    // Sensitivity x distance from neutral, in eighths, rounded down to whole
    // 16-unit steps as the instrument does.
    const int steps = (std::clamp (sensitivity, 0, 7) * (point - kVelocityNeutral) + 7) >> 3;
    return static_cast<float> (steps * 16) * kDbPerUnit;
}

float feedbackCycles (int feedback) noexcept
{
    feedback = std::clamp (feedback, 0, 7);
    return feedback == 0 ? 0.0f : kFeedbackFull * std::exp2 (kFeedbackOctavesPerStep * static_cast<float> (feedback - 7));
}

double detuneCents (int detune, double hz) noexcept
{
    const int steps = std::clamp (detune, 0, 14) - 7;
    if (steps == 0 || ! (hz > 0.0))
        return 0.0;
    return steps * kDetuneCentsAtMiddleC * std::pow (hz / kMiddleCHz, kDetunePitchExponent);
}
} // namespace fmcore::dx7
