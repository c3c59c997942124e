/*
 * Evaluates and edits controller curves and names the controllers. A lane is read by binary
 * search, so setPoint sorts after each insertion, and code that fills `points` directly must keep
 * that order. Nothing here takes the track's lock; callers hold it while the render may be reading
 * the lanes.
 */
#include "model/MidiCCAutomation.h"

#include <algorithm>
#include <map>

namespace MidiCC
{
float Lane::getValueAtBeat (float x) const noexcept
{
    const auto n = static_cast<int> (points.size());
    if (n == 0)
        return -1.0f;
    // The end values hold outside the points. Past these two returns x lies strictly between the
    // first and last beat, so a lane with one point never gets further.
    if (x <= points.front().beat)
        return points.front().value;
    if (x >= points.back().beat)
        return points.back().value;

    const auto firstAtOrAfter = std::lower_bound (points.begin(), points.end(), x,
                                                  [] (const AutomationPoint& p, float beat) { return p.beat < beat; });
    // The segment starts at the last point before x. For x exactly on a point, that point ends the
    // segment and t is 1, where the formula gives p2.
    const int i = std::max (static_cast<int> (firstAtOrAfter - points.begin()) - 1, 0);
    const int j = std::min (i + 1, n - 1);
    const float span = points[static_cast<std::size_t> (j)].beat - points[static_cast<std::size_t> (i)].beat;
    const float t = span > 0.0f ? (x - points[static_cast<std::size_t> (i)].beat) / span : 0.0f;

    // At either end of the lane a missing neighbour is replaced by the end point.
    auto value = [this, n] (int k) { return points[static_cast<std::size_t> (std::clamp (k, 0, n - 1))].value; };
    const float p0 = value (i - 1), p1 = value (i), p2 = value (i + 1), p3 = value (i + 2);
    const float v = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t
                            + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
    // The curve can overshoot its points: values 0, 1, 1, 0 at t = 0.5 give 1.125, cut to 1.
    return std::clamp (v, 0.0f, 1.0f);
}

void Lane::setPoint (float beat, float value)
{
    const float v = std::clamp (value, 0.0f, 1.0f);
    for (auto& point : points)
    {
        // A point that matches keeps its own beat, so the order holds without sorting.
        if (std::abs (point.beat - beat) <= 0.001f)
        {
            point.value = v;
            return;
        }
    }
    points.push_back ({ beat, v });
    std::stable_sort (points.begin(), points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.beat < b.beat; });
}

Lane& TrackCCAutomation::getOrCreateLane (int cc)
{
    for (auto& lane : lanes)
        if (lane.cc == cc)
            return lane;

    Lane lane;
    lane.cc = cc;
    const float initial = (cc == 7 || cc == 11) ? 1.0f : (cc == 10 ? 0.5f : 0.0f);
    lane.points.push_back ({ 0.0f, initial });
    lanes.push_back (std::move (lane));
    return lanes.back();
}

juce::String getCCName (int cc)
{
    static const std::map<int, const char*> names { { 1, "Mod Wheel" }, { 2, "Breath" },      { 4, "Foot" },
                                                    { 7, "Volume" },    { 10, "Pan" },        { 11, "Expression" },
                                                    { 64, "Sustain" },  { 71, "Resonance" }, { 74, "Cutoff" },
                                                    { 91, "Reverb Send" } };
    if (auto it = names.find (cc); it != names.end())
        return juce::String (it->second) + " (CC" + juce::String (cc) + ")";
    return "CC" + juce::String (cc);
}
} // namespace MidiCC
