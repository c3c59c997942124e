#include "model/TempoMap.h"

#include "model/XmlNumber.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps a point only when the integral over it is defined.
bool sanitizePoint (TempoPoint& p) noexcept
{
    if (std::isnan (p.beat) || std::isinf (p.beat) || std::isnan (p.bpm))
        return false;
    p.bpm = std::clamp (p.bpm, TempoMap::minBpm, TempoMap::maxBpm);
    return true;
}

// The pure readers accept any list, so a tempo they cannot divide by or take
// the logarithm of is read as the nearest usable one.
double usableBpm (double bpm) noexcept
{
    if (std::isnan (bpm))
        return TempoMap::defaultBpm;
    return std::clamp (bpm, TempoMap::minBpm, TempoMap::maxBpm);
}

// Seconds spent over `length` beats while the tempo moves linearly from
// `fromBpm` to `toBpm`: 60 * length * ln(to/from) / (to - from).
double rampSeconds (double length, double fromBpm, double toBpm) noexcept
{
    if (! (length > 0.0))
        return 0.0;
    if (std::abs (toBpm - fromBpm) < TempoMap::constantTempoTolerance)
        return length * 60.0 / fromBpm;
    return std::log (toBpm / fromBpm) * length * 60.0 / (toBpm - fromBpm);
}

void sortByBeat (TempoMap::Points& points)
{
    std::stable_sort (points.begin(), points.end(),
                      [] (const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
}
} // namespace

void TempoMap::setPoints (Points newPoints)
{
    newPoints.erase (std::remove_if (newPoints.begin(), newPoints.end(),
                                     [] (TempoPoint& p) { return ! sanitizePoint (p); }),
                     newPoints.end());
    if (newPoints.empty())
        newPoints.push_back ({ 0.0, defaultBpm });
    sortByBeat (newPoints);

    const std::lock_guard<std::mutex> lock (mutex);
    points = std::move (newPoints);
    publishLocked();
}

TempoMap::Points TempoMap::getPoints() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return points;
}

double TempoMap::getTempoAtBeat (double beat) const noexcept
{
    const auto handle = published.read();
    return getTempoAtBeatImpl (*handle, beat);
}

double TempoMap::beatToSeconds (double beat) const noexcept
{
    const auto handle = published.read();
    return beatToSecondsImpl (*handle, beat);
}

double TempoMap::getTempoAtBeatImpl (const Points& p, double b) noexcept
{
    if (p.empty())
        return defaultBpm;
    if (p.size() == 1 || std::isnan (b) || b <= p.front().beat)
        return p.front().bpm;
    if (b >= p.back().beat)
        return p.back().bpm;

    // First point after b; it exists and is not the first, by the tests above.
    const auto next = std::upper_bound (p.begin(), p.end(), b,
                                        [] (double x, const TempoPoint& q) { return x < q.beat; });
    if (next == p.begin() || next == p.end())
        return p.front().bpm; // only reachable with an unsorted list
    const auto& k = *next;
    const auto& prev = *(next - 1);
    const double span = k.beat - prev.beat;
    if (! (span > 0.0))
        return prev.bpm;
    return prev.bpm + (b - prev.beat) / span * (k.bpm - prev.bpm);
}

double TempoMap::beatToSecondsImpl (const Points& p, double b) noexcept
{
    if (std::isnan (b))
        return 0.0;
    if (p.empty())
        return b * 60.0 / defaultBpm;
    if (b <= 0.0)
        return 0.0;

    // Walk the segments from beat 0; the tempo is constant from 0 to the first
    // point. Parts of segments before beat 0 are not counted.
    double e = 0.0;                     // running boundary (may be negative)
    double t0 = usableBpm (p.front().bpm); // tempo at e
    double seconds = 0.0;

    for (const auto& point : p)
    {
        const double c = point.beat;
        const double t1 = usableBpm (point.bpm);
        const double h = c - e;

        // Where counting starts in this segment, and the tempo there.
        const double from = std::max (e, 0.0);
        const double tFrom = (e < 0.0 && h > 0.0) ? t0 + (from - e) / h * (t1 - t0) : t0;

        if (b <= c)
        {
            if (! (h > 0.0) || ! (b - from > 0.0))
                return seconds;
            const double tb = t0 + (b - e) / h * (t1 - t0);
            return seconds + rampSeconds (b - from, tFrom, tb);
        }

        if (e < c && h > 0.0)
            seconds += rampSeconds (c - from, tFrom, t1);

        e = c;
        t0 = t1;
    }

    return seconds + (b - std::max (p.back().beat, 0.0)) * 60.0 / usableBpm (p.back().bpm);
}

std::unique_ptr<juce::XmlElement> TempoMap::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("TempoMap");
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& p : points)
    {
        auto* child = element->createNewChildElement ("TempoPoint");
        child->setAttribute ("beat", Sonvale::exactDecimal (p.beat));
        child->setAttribute ("bpm", Sonvale::exactDecimal (p.bpm));
    }
    return element;
}

void TempoMap::fromXml (const juce::XmlElement& element)
{
    // Through the guarded reader: JUCE's sums exponent digits in an int.
    using zibro::safeio::untrustedDoubleAttribute;
    Points read;
    for (const auto* child : element.getChildWithTagNameIterator ("TempoPoint"))
    {
        TempoPoint p { untrustedDoubleAttribute (*child, "beat", 0.0), untrustedDoubleAttribute (*child, "bpm", defaultBpm) };
        if (sanitizePoint (p))
            read.push_back (p);
    }
    if (read.empty())
        read.push_back ({ 0.0, defaultBpm });
    sortByBeat (read);

    const std::lock_guard<std::mutex> lock (mutex);
    points = std::move (read);
    publishLocked();
}

void TempoMap::reclaimRetired()
{
    const std::lock_guard<std::mutex> lock (mutex);
    published.reclaim();
}

void TempoMap::publishLocked()
{
    published.publish (points);
}
