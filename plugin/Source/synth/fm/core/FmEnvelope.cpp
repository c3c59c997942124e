/*
 * Moves operator attenuation and pitch through their segments one chunk at a time. setup() turns
 * patch bytes into targets and speeds, start() and release() pick the segment, and advance()
 * spends the chunk's time through moveToward(). Time left over at a target goes to the next
 * segment, so one call can cross several. A fresh start begins at the stored level 4, so setup()
 * has to come first.
 */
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
    // For example, 6 dB at 300 dB/s needs 0.02 s. The speed must be above zero.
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

void OperatorEnvelope::setup (const std::uint8_t* levels, const std::uint8_t* newRates, int rateScaling, int key, float staticDb) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        targets[i] = dx7::envelopeLevelDb (levels[i]);
        rates[i] = dx7::effectiveRate (newRates[i], rateScaling, key);
        speeds[i] = dx7::envelopeDbPerSecond (rates[i]);
    }
    offsetDb = staticDb;
    riseSpeed = 0.0;
    // The exact float comparison works because moveToward() assigns the target itself on arrival.
    if (segment < 4)
        settled = false; // a new level may be due
    else
        settled = current == targets[3];
    // A held note goes back to segment 2, so the next advance() travels to the new level 3 instead
    // of holding the old one.
    if (segment == 3)
        segment = 2;
}

void OperatorEnvelope::start (bool fromCurrent) noexcept
{
    if (! fromCurrent)
        current = targets[3];
    segment = 0;
    riseSpeed = 0.0;
    settled = false;
}

void OperatorEnvelope::release() noexcept
{
    segment = 4;
    riseSpeed = 0.0;
    settled = false;
}

void OperatorEnvelope::advance (double seconds) noexcept
{
    while (! settled && seconds > 0.0)
    {
        const int index = segment == 4 ? 3 : std::min (segment, 2);
        const float goal = targets[index];
        bool reached;
        if (goal < current)
        {
            // Rises run in the operator's total level (with its output
            // level): from the floor at most, in a straight line whose
            // length in time the rise table gives for its two ends.
            const float floor = dx7::kAttackFloorDb - offsetDb;
            // Larger values are quieter. With offsetDb 10 the floor is 42.5, so a rise from 90 to
            // 0 jumps to 42.5 at once; a goal of 60 lies below the floor and is reached without
            // using any time.
            if (current > floor)
            {
                current = std::max (goal, floor);
                riseSpeed = 0.0;
            }
            // The speed is worked out once per rise and kept across chunks; recomputing it from
            // each new position would bend the straight line. Zero marks a rise not yet started.
            if (riseSpeed <= 0.0 && goal < current)
            {
                const double span = dx7::riseFraction (goal + offsetDb) - dx7::riseFraction (current + offsetDb);
                const double duration = dx7::riseSeconds (rates[index]) * span;
                riseSpeed = duration > 0.0 ? (current - goal) / duration : 1.0e9;
            }
            reached = goal < current ? moveToward (current, goal, riseSpeed, seconds) : true;
        }
        else
            reached = moveToward (current, goal, speeds[index], seconds);
        if (! reached)
            break;
        riseSpeed = 0.0;
        if (segment < 2)
            ++segment;
        else
        {
            // A released envelope stays at 4, so stage() still tells it from a held one.
            if (segment == 2)
                segment = 3;
            settled = true;
        }
    }
}

bool OperatorEnvelope::finishedSilent (float extraDb) const noexcept
{
    // Both conditions matter: a silent level passed on the way to a louder one does not count. At
    // rest, 60 dB plus 30 dB extra reaches the 90 dB limit.
    return settled && current + extraDb >= kSilentDb;
}

double PitchEnvelope::rateToSemitonesPerSecond (int rate) noexcept
{
    return dx7::pitchEnvelopeSemitonesPerSecond (rate);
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
        // Without this break the segment would become 5 and index past the four targets.
        if (segment == 4)
            break;
        ++segment; // 2 -> 3 holds
    }
}
} // namespace fmcore
