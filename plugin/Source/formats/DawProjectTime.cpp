// Time in a DAWproject document: its tempo as a function of beats and of
// seconds, and the frames that place a timeline element's own times.

#include "formats/DawProjectImportRun.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::formats::dawproject
{
namespace
{
// A NaN or an infinity becomes the default tempo before clamping, because clamp would hand a NaN
// straight through. Every tempo stored here is therefore finite and within the project's range,
// which the divisions below rely on.
double usableBpm (double bpm) noexcept
{
    return std::clamp (std::isfinite (bpm) ? bpm : TempoMap::defaultBpm, TempoMap::minBpm, TempoMap::maxBpm);
}

// Sub-ramps in beats that stand for one ramp timed in seconds in the project's map.
constexpr int secondsRampSteps = 16;
} // namespace

// lastBpm copies firstBpm, which works because firstBpm is declared first. With no segments, the
// conversions use this one tempo everywhere.
DocumentTempo::DocumentTempo (double bpm) : firstBpm (usableBpm (bpm)), lastBpm (firstBpm)
{
}

DocumentTempo::DocumentTempo (double bpm, std::vector<Point> points, bool timedInSeconds) : DocumentTempo (bpm)
{
    // A NaN time would break the ordering the sort needs. If no point is left, the tempo stays
    // constant at bpm.
    points.erase (std::remove_if (points.begin(), points.end(), [] (const Point& p) { return ! std::isfinite (p.time); }),
                  points.end());
    if (points.empty())
        return;
    for (auto& p : points)
        p.bpm = usableBpm (p.bpm);
    // Stable, so points at the same time keep their document order. Such a pair is a step: the
    // first gets an empty segment, and the second sets the tempo from there on.
    std::stable_sort (points.begin(), points.end(), [] (const Point& a, const Point& b) { return a.time < b.time; });
    firstBpm = points.front().bpm;
    lastBpm = points.back().bpm;

    // Time 0 is beat 0 and second 0; before the first point its tempo holds.
    double beat = timedInSeconds ? points.front().time * firstBpm / 60.0 : points.front().time;
    // At 120 bpm, a first point at beat 8 lies at second 4, and one timed at second 4 lies at beat
    // 8.
    double second = timedInSeconds ? points.front().time : points.front().time * 60.0 / firstBpm;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        Segment s;
        s.beat = beat;
        s.second = second;
        s.fromBpm = s.toBpm = points[i].bpm;
        if (i + 1 < points.size())
        {
            const double extent = points[i + 1].time - points[i].time;
            // A ramp needs both a change of tempo and a positive extent. The ramp formulas divide
            // by the slope and by the extent, so anything else must stay held.
            if (! points[i].hold && std::abs (points[i + 1].bpm - s.fromBpm) > 1.0e-9 && extent > 0.0)
            {
                s.toBpm = points[i + 1].bpm;
                s.shape = timedInSeconds ? Shape::rampInSeconds : Shape::rampInBeats;
            }
            // The shape and the known extent must be set before the other extent is derived, since
            // the conversion reads both. A ramp from 60 to 120 over 4 seconds averages 90 bpm and
            // gives 6 beats.
            if (timedInSeconds)
            {
                s.seconds = extent;
                s.beats = beatsInto (s, extent);
            }
            else
            {
                s.beats = extent;
                s.seconds = secondsInto (s, extent);
            }
        }
        beat += s.beats;
        second += s.seconds;
        segments.push_back (s);
    }
}

double DocumentTempo::secondsInto (const Segment& s, double beats) noexcept
{
    switch (s.shape)
    {
        case Shape::rampInBeats:
        {
            // Integrates 60 / tempo over the beats, which gives a logarithm. From 60 to 120 over 4
            // beats k is 15, and the whole ramp takes 4 * ln 2, about 2.77 seconds. The lower
            // bound keeps the logarithm's argument positive.
            const double k = (s.toBpm - s.fromBpm) / s.beats;
            return 60.0 / k * std::log1p (std::max (k * beats / s.fromBpm, -0.999999));
        }
        case Shape::rampInSeconds:
        {
            const double m = (s.toBpm - s.fromBpm) / s.seconds;
            // Solves the quadratic in beatsInto for the seconds. Dividing by the sum of tempo and
            // root, rather than subtracting them, stays accurate for slight slopes. For 60 to 120
            // in 4 seconds, 6 beats give a root of 120 and 720 / 180 = 4 seconds.
            const double root = std::sqrt (std::max (0.0, s.fromBpm * s.fromBpm + 120.0 * m * beats));
            return 120.0 * beats / (s.fromBpm + root);
        }
        case Shape::held:
            break;
    }
    return beats * 60.0 / s.fromBpm;
}

double DocumentTempo::beatsInto (const Segment& s, double seconds) noexcept
{
    switch (s.shape)
    {
        case Shape::rampInBeats:
        {
            const double k = (s.toBpm - s.fromBpm) / s.beats;
            // The inverse of the logarithm in secondsInto. The clamp keeps the exponential finite.
            return s.fromBpm / k * std::expm1 (std::clamp (k * seconds / 60.0, -700.0, 700.0));
        }
        case Shape::rampInSeconds:
        {
            const double m = (s.toBpm - s.fromBpm) / s.seconds;
            return (seconds * s.fromBpm + 0.5 * m * seconds * seconds) / 60.0;
        }
        case Shape::held:
            break;
    }
    return seconds * s.fromBpm / 60.0;
}

double DocumentTempo::secondsAtBeat (double beat) const noexcept
{
    if (segments.empty())
        return beat * 60.0 / firstBpm;
    if (beat < segments.front().beat)
        return segments.front().second + (beat - segments.front().beat) * 60.0 / firstBpm;
    // The last segment starting at or before the beat: of a step, its later side.
    const auto next = std::upper_bound (segments.begin(), segments.end(), beat,
                                        [] (double b, const Segment& s) { return b < s.beat; });
    // The beat is not before the first segment here, so next is never begin() and the step back is
    // valid. The last segment is held, so it carries its tempo on without end.
    const auto& s = *(next - 1);
    return s.second + secondsInto (s, beat - s.beat);
}

double DocumentTempo::beatAtSeconds (double seconds) const noexcept
{
    if (segments.empty())
        return seconds * firstBpm / 60.0;
    if (seconds < segments.front().second)
        return segments.front().beat + (seconds - segments.front().second) * firstBpm / 60.0;
    const auto next = std::upper_bound (segments.begin(), segments.end(), seconds,
                                        [] (double t, const Segment& s) { return t < s.second; });
    const auto& s = *(next - 1);
    return s.beat + beatsInto (s, seconds - s.second);
}

std::vector<TempoPoint> DocumentTempo::projectPoints() const
{
    std::vector<TempoPoint> points;
    if (segments.empty())
        return { { 0.0, firstBpm } };
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const auto& s = segments[i];
        points.push_back ({ s.beat, s.fromBpm });
        if (i + 1 == segments.size())
            break;
        // A second point with the old tempo just where the next one starts makes a step instead of
        // a ramp. 120 held from beat 0 to a 90 at beat 8 gives (0, 120), (8, 120), (8, 90). A ramp
        // in beats needs nothing extra, as the next segment's point ends it.
        if (s.shape == Shape::held && segments[i + 1].fromBpm != s.fromBpm && s.beats > 0.0)
            points.push_back ({ segments[i + 1].beat, s.fromBpm });
        else if (s.shape == Shape::rampInSeconds)
            for (int step = 1; step < secondsRampSteps; ++step)
            {
                // Steps 1 to 15 only: the start is already in the list, and the next segment adds
                // the end. For 60 to 120 over 4 seconds, step 8 lies 2 seconds in, at 90 bpm and
                // 2.5 beats after the start.
                const double into = s.seconds * step / secondsRampSteps;
                points.push_back ({ s.beat + beatsInto (s, into),
                                    s.fromBpm + (s.toBpm - s.fromBpm) * step / secondsRampSteps });
            }
    }
    return points;
}

TimeFrame TimeFrame::inUnit (bool inSeconds, const DocumentTempo& tempo) const noexcept
{
    if (inSeconds == seconds)
        return *this;
    // Only the origin is converted. Times inside the element are added to it in the new unit, and
    // beatAt converts the sum, so a time in seconds follows the tempo changes it passes.
    return { inSeconds, inSeconds ? tempo.secondsAtBeat (origin) : tempo.beatAtSeconds (origin) };
}

TimeFrame TimeFrame::in (const juce::XmlElement& element, const DocumentTempo& tempo) const
{
    const auto unit = element.getStringAttribute ("timeUnit");
    if (unit == "seconds")
        return inUnit (true, tempo);
    if (unit == "beats")
        return inUnit (false, tempo);
    return *this;
}
} // namespace Sonvale::formats::dawproject
