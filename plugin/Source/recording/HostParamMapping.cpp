/*
 * Converts between 0..1 automation values and track fields through two switches over the same lane
 * types, one writing and one reading. Each case in one is the inverse of its partner in the other,
 * so a changed range or curve has to change in both. Envelope times follow an exponential curve,
 * which logPosition inverts with the logarithms of the same ranges.
 */
#include "recording/HostParamMapping.h"

#include <algorithm>
#include <cmath>

namespace zibro::recording
{
namespace
{
constexpr float shortestAttack = 0.001f; // envelope times: 0.001 x 5000^v (0.001..5 s)
constexpr float shortestRelease = 0.05f; // release: 0.05 x 100^v (0.05..5 s)
constexpr double lnAttackRange = 8.517193143918787; // ln 5000
constexpr double lnReleaseRange = 4.605170171086931; // ln 100

// Solves shortest x e^(lnRange x v) = seconds for v: a release of 0.5 s gives ln 10 / ln 100 =
// 0.5. Times past the range give more than 1, which readHostValue clamps.
float logPosition (float seconds, float shortest, double lnRange) noexcept
{
    if (seconds < shortest)
        return 0.0f;
    return (float) (std::log ((double) (seconds / shortest)) / lnRange);
}
} // namespace

int applyHostValue (Sonvale::Track& track, const Automation::LaneId& id, float value) noexcept
{
    // Comes before the clamp because std::clamp passes NaN through, and it would then reach the
    // track.
    if (! std::isfinite (value))
        return -1;
    const float v = std::clamp (value, 0.0f, 1.0f);
    switch (id.type)
    {
        case 0: track.volume = v; break;
        case 1: track.pan = 2.0f * v - 1.0f; break;
        case 7:
            switch (id.subParam)
            {
                case 1: track.adsrAttack = shortestAttack * std::pow (5000.0f, v); break;
                case 2: track.adsrDecay = shortestAttack * std::pow (5000.0f, v); break;
                case 3: track.adsrSustain = v; break;
                case 4: track.adsrRelease = shortestRelease * std::pow (100.0f, v); break;
                default: break;
            }
            break;
        // Exactly 0.5 leaves the track unmuted; reading back gives only 0 or 1.
        case 11: track.muted = v > 0.5f; break;
        case 12: track.reverbSize = v; return 0;
        case 13: track.reverbMix = v; return 1;
        default: break;
    }
    return -1;
}

float readHostValue (const Sonvale::Track& track, const Automation::LaneId& id) noexcept
{
    float result = 0.0f;
    switch (id.type)
    {
        case 0: result = track.volume; break;
        case 1: result = (track.pan + 1.0f) * 0.5f; break;
        case 7:
            switch (id.subParam)
            {
                case 1: result = logPosition (track.adsrAttack, shortestAttack, lnAttackRange); break;
                case 2: result = logPosition (track.adsrDecay, shortestAttack, lnAttackRange); break;
                case 3: result = track.adsrSustain; break;
                case 4: result = logPosition (track.adsrRelease, shortestRelease, lnReleaseRange); break;
                default: break;
            }
            break;
        case 11: result = track.muted ? 1.0f : 0.0f; break;
        case 12: result = track.reverbSize; break;
        case 13: result = track.reverbMix; break;
        default: break;
    }
    // Covers fields set elsewhere to NaN or out of range.
    return std::isfinite (result) ? std::clamp (result, 0.0f, 1.0f) : 0.0f;
}
} // namespace zibro::recording
