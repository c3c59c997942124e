#include "synth/fm/core/FmEnvelope.h"

#include <algorithm>
#include <cmath>

namespace fmcore
{
namespace
{
// Rising segments skip the part of the range that cannot be heard anyway.
constexpr float kAttackJumpDb = 48.0f;
constexpr double kAttackSpeedFactor = 2.0;

// Moves value toward target at speed (units per second) for up to *seconds;
// returns true when the target was reached, leaving the unused time.
bool moveToward (float& value, float target, double speed, double& seconds) noexcept
{
    const double distance = std::abs (static_cast<double> (target) - value);
    const double needed = distance / speed;
    if (needed <= seconds)
    {
        value = target;
        seconds -= needed;
        return true;
    }
    const double step = speed * seconds;
    value = static_cast<float> (target > value ? value + step : value - step);
    seconds = 0.0;
    return false;
}
} // namespace

float levelToDb (int level) noexcept
{
    level = std::clamp (level, 0, 99);
    if (level == 0)
        return kSilentDb;
    if (level >= 20)
        return static_cast<float> (99 - level) * 0.75f;
    // Steeper below 20 so that the lowest levels fade to silence.
    return 59.25f + static_cast<float> (20 - level) * 2.5f;
}

double OperatorEnvelope::rateToDbPerSecond (double rate) noexcept
{
    rate = std::clamp (rate, 0.0, 127.0);
    return 24000.0 * std::exp2 ((rate - 99.0) / 6.5);
}

void OperatorEnvelope::setup (const std::uint8_t* rates, const std::uint8_t* levels, float rateDelta) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        targets[i] = levelToDb (levels[i]);
        speeds[i] = rateToDbPerSecond (std::min<int> (rates[i], 99) + static_cast<double> (rateDelta));
    }
    if (segment < 4)
        settled = false; // a new level may be due
    else
        settled = current == targets[3];
    if (segment == 3)
        segment = 2;
}

void OperatorEnvelope::start (bool fromCurrent) noexcept
{
    if (! fromCurrent)
        current = targets[3];
    segment = 0;
    settled = false;
}

void OperatorEnvelope::release() noexcept
{
    segment = 4;
    settled = false;
}

void OperatorEnvelope::advance (double seconds) noexcept
{
    while (! settled && seconds > 0.0)
    {
        const int index = segment == 4 ? 3 : std::min (segment, 2);
        const float goal = targets[index];
        double speed = speeds[index];
        if (goal < current)
        {
            if (current > kAttackJumpDb)
                current = std::max (goal, kAttackJumpDb);
            speed *= kAttackSpeedFactor;
        }
        if (! moveToward (current, goal, speed, seconds))
            break;
        if (segment < 2)
            ++segment;
        else
        {
            if (segment == 2)
                segment = 3;
            settled = true;
        }
    }
}

bool OperatorEnvelope::finishedSilent() const noexcept
{
    return settled && current >= kSilentDb;
}

float PitchEnvelope::levelToSemitones (int level) noexcept
{
    return static_cast<float> (std::clamp (level, 0, 99) - 50) * (48.0f / 50.0f);
}

double PitchEnvelope::rateToSemitonesPerSecond (int rate) noexcept
{
    return 4800.0 * std::exp2 ((std::clamp (rate, 0, 99) - 99.0) / 7.0);
}

void PitchEnvelope::setup (const std::uint8_t* rates, const std::uint8_t* levels) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        targets[i] = levelToSemitones (levels[i]);
        speeds[i] = rateToSemitonesPerSecond (rates[i]);
    }
    if (segment == 3)
        segment = 2;
}

void PitchEnvelope::start() noexcept
{
    current = targets[3];
    segment = 0;
}

void PitchEnvelope::release() noexcept { segment = 4; }

void PitchEnvelope::advance (double seconds) noexcept
{
    while (seconds > 0.0 && segment != 3)
    {
        const int index = segment == 4 ? 3 : segment;
        if (! moveToward (current, targets[index], speeds[index], seconds))
            break;
        if (segment == 4)
            break;
        ++segment; // 2 -> 3 holds
    }
}
} // namespace fmcore
