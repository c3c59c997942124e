/*
 * Works out shuttle speeds, count-in length, tempo and the movement of the playhead over one audio
 * block, from its arguments alone. The chosen loop and resolved tempo are meant to feed
 * planPreviewBlock through BlockInput, and the resulting plan's pos and bpm then serve as the
 * block start and tempo for the sample offset functions. No state is kept here, so continuity
 * between blocks rests on the caller passing back the last beat and playing flag.
 */
#include "playback/preview/TransportLogic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sonvale::preview
{
ShuttleStep nextShuttleRate (double rate, int direction, bool playing) noexcept
{
    ShuttleStep step;
    step.startsTransport = ! playing;
    const double s = playing ? rate : 0.0;
    if (direction >= 0)
    {
        if (s > 0.0)
            step.rate = std::min (2.0 * s, maxShuttleRate);
        else if (s < 0.0)
        {
            // Reverse blocks never collect sounding notes and turning round is no jump, so resync
            // is what makes the first forward block restart them.
            step.rate = 1.0;
            step.resync = true;
        }
        else
            step.rate = playing ? 2.0 : 1.0;
    }
    else
        step.rate = s < 0.0 ? std::max (2.0 * s, -maxShuttleRate) : -1.0;
    return step;
}

double countInBeats (int bars, int numerator, int denominator) noexcept
{
    if (bars < 1)
        return 0.0;
    const int num = std::max (1, numerator);
    const int den = std::clamp (denominator, 1, 32);
    // Beats are quarter notes: 2 bars of 6/8 give 2 * 6 * 0.5 = 6.
    const double beats = (double) bars * num * (4.0 / den);
    return beats > 0.0 ? beats : 0.0;
}

double resolvePreviewTempo (bool followHost, double hostBpm, double mapBpm, double previewBpm) noexcept
{
    const double first = followHost ? hostBpm : mapBpm;
    if (first > 0.0)
        return first;
    if (previewBpm > 0.0)
        return previewBpm;
    return 120.0;
}

int64_t rawSampleOffset (double beat, double blockStart, double bpm, double sampleRate) noexcept
{
    if (! (bpm > 0.0) || ! (sampleRate > 0.0))
        return 0;
    const double samples = (beat - blockStart) / bpm * 60.0 * sampleRate;
    if (std::isnan (samples))
        return 0;
    // Clamping comes before the cast, because converting an out-of-range double to an integer is
    // undefined.
    constexpr double limit = (double) std::numeric_limits<int32_t>::max();
    return (int64_t) std::clamp (std::trunc (samples), -limit, limit);
}

int startOffsetInBlock (double beat, double blockStart, double bpm, double sampleRate, int numSamples) noexcept
{
    const auto t = rawSampleOffset (beat, blockStart, bpm, sampleRate);
    return (int) std::clamp<int64_t> (t, 0, std::max (0, numSamples - 1));
}

int endOffsetInBlock (double beat, double blockStart, double bpm, double sampleRate, int numSamples) noexcept
{
    const auto t = rawSampleOffset (beat, blockStart, bpm, sampleRate);
    if (t <= 0)
        return 0;
    // Ending one sample early lets a repeated key end before it restarts: a beat at sample 100
    // ends at 99 and starts at 100.
    return (int) std::min<int64_t> (t - 1, std::max (0, numSamples - 1));
}

LoopRegion chooseLoopRegion (bool loopEnabled, double loopStart, double loopEnd, bool hostLooping,
                             double hostLoopStart, double hostLoopEnd) noexcept
{
    if (loopEnabled && loopEnd > loopStart)
        return { true, loopStart, loopEnd };
    if (hostLooping && hostLoopEnd > hostLoopStart)
        return { true, hostLoopStart, hostLoopEnd };
    return {};
}

BlockPlan planPreviewBlock (const BlockInput& in, bool rebuilt) noexcept
{
    BlockPlan plan;
    plan.bpm = in.bpm;
    plan.blockBeats = in.sampleRate > 0.0 ? (double) in.numSamples / in.sampleRate * in.bpm / 60.0 : 0.0;
    // Rate 0 means normal speed, not standstill, and NaN is treated the same.
    const double r = std::isnan (in.shuttleRate) ? 0.0 : in.shuttleRate;
    double advance = plan.blockBeats;
    if (r < 0.0)
    {
        plan.reverse = true;
        advance = 0.0;
        plan.backDistance = -r * plan.blockBeats;
    }
    else if (r > 0.0)
        advance = r * plan.blockBeats;

    plan.pos = in.playheadBeat;
    plan.end = plan.pos + advance;
    if (in.loop.active)
    {
        if (plan.pos < in.loop.end)
            plan.end = std::min (plan.end, in.loop.end);
        else
        {
            // The overshoot is kept: with a loop of 4 to 8, pos 8.25 becomes 4.25. A block cut at
            // the loop end leaves the playhead on it, so the next block wraps here.
            plan.pos = plan.pos - in.loop.end + in.loop.start;
            plan.end = plan.pos + advance;
            plan.wrapped = true;
        }
    }

    if (! plan.wrapped && in.lastBlockBeat >= 0.0)
        plan.jumped = plan.pos < in.lastBlockBeat - 0.1 || plan.pos > in.lastBlockBeat + 1.5 * advance;

    plan.reset = ! in.lastBlockPlaying || plan.jumped || in.resyncPending || plan.reverse || plan.wrapped;
    // A rebuilt snapshot re-collects without a reset.
    plan.collectSounding = (plan.reset && ! plan.reverse) || (! plan.reset && rebuilt);
    plan.nextPlayhead = plan.reverse ? std::max (0.0, plan.pos - plan.backDistance) : plan.end;
    return plan;
}
} // namespace Sonvale::preview
