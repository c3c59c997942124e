#include "synth/fm/core/FmEnvelope.h"

#include <algorithm>
#include <cmath>

namespace fmcore
{
namespace
{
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

// A rise toward goal (less attenuation): the distance to the ceiling above
// full level shrinks exponentially at speed / scale per second.
bool riseToward (float& value, float goal, double speed, double& seconds) noexcept
{
    const double ceiling = dx7::kAttackCeilingDb;
    const double k = speed / dx7::kAttackScaleDb;
    const double from = static_cast<double> (value) - ceiling;
    const double to = static_cast<double> (goal) - ceiling;
    const double needed = std::log (from / to) / k;
    if (needed <= seconds)
    {
        value = goal;
        seconds -= needed;
        return true;
    }
    value = static_cast<float> (ceiling + from * std::exp (-k * seconds));
    seconds = 0.0;
    return false;
}
} // namespace

void OperatorEnvelope::setup (const std::uint8_t* rates, const std::uint8_t* levels, int rateScaling, int key) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        targets[i] = dx7::envelopeLevelDb (levels[i]);
        speeds[i] = dx7::envelopeDbPerSecond (dx7::effectiveRate (rates[i], rateScaling, key));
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
        const double speed = speeds[index];
        bool reached;
        if (goal < current)
        {
            if (current > dx7::kAttackFloorDb)
                current = std::max (goal, dx7::kAttackFloorDb);
            reached = goal < current ? riseToward (current, goal, speed, seconds) : true;
        }
        else
            reached = moveToward (current, goal, speed, seconds);
        if (! reached)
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

bool OperatorEnvelope::finishedSilent (float extraDb) const noexcept
{
    return settled && current + extraDb >= kSilentDb;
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
