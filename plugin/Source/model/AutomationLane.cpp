/*
 * Evaluates, names, saves and looks up automation curves. A store finds a lane by comparing
 * identities and creates it with a default chosen by type; addPoint keeps the points in beat
 * order, which the binary search in interpolate relies on. Saving leaves out attributes whose
 * absence loads back as an equivalent value, so the reader's defaults and the writer's conditions
 * must change together. The type number steers the display name, identity, default value and saved
 * attributes, so a new type has to be considered in each of those places.
 */
#include "model/AutomationLane.h"

#include "safeio/UntrustedText.h"
#include "vocal/ExpressionCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Automation
{
namespace
{
juce::String ccDisplayName (int cc)
{
    switch (cc)
    {
        case 1: return "Mod Wheel (CC1)";
        case 7: return "Volume (CC7)";
        case 10: return "Pan (CC10)";
        case 11: return "Expression (CC11)";
        case 64: return "Sustain (CC64)";
        case 71: return "Resonance (CC71)";
        case 74: return "Cutoff (CC74)";
        default: return "CC " + juce::String (cc);
    }
}

// Types for which noteId is part of the identity and is saved.
bool isPerNoteType (int type) noexcept { return type >= 14 && type <= 18; }
// Types whose vst3Name toXml writes out.
bool usesName (int type) noexcept { return type >= 6 && type <= 9; }
} // namespace

juce::String LaneId::getDisplayName() const
{
    const int s = subParam;
    switch (type)
    {
        case 0: return "Volume";
        case 1: return "Pan";
        case 2: return ccDisplayName (s);
        case 3: return "Tempo";
        case 4:
            // The bound keeps s within the range looked up in the parameter table; other numbers
            // get a generic label.
            if (s >= 0 && s <= 8)
                return "DS " + juce::String (ExpressionCurves::getParamInfo (s).name);
            // Numbers from 1000 up carry an offset: 1003 reads as "DS Spkr #3".
            if (s >= 1000)
                return "DS Spkr #" + juce::String (s - 1000);
            return "DS Expr " + juce::String (s);
        case 5:
            if (s >= 0 && s <= 8)
                return "UTAU " + juce::String (ExpressionCurves::getParamInfo (s).name);
            return "UTAU Expr " + juce::String (s);
        case 6: return vst3Name;
        case 7:
            switch (s)
            {
                case 1: return "Attack";
                case 2: return "Decay";
                case 3: return "Sustain";
                case 4: return "Release";
                default: return "Param " + juce::String (s);
            }
        case 8: return vst3Name;
        case 9:
            if (vst3Name.isNotEmpty())
                return vst3Name;
            return "Video clip " + juce::String (effectIndex) + " param " + juce::String (s);
        case 10:
            if (vst3Name.isNotEmpty())
                return vst3Name;
            return "Graph node " + juce::String (nodeId) + " port " + juce::String (portIndex);
        case 11: return "Track Mute";
        case 12: return "Reverb Size";
        case 13: return "Reverb Mix";
        case 14: return "Velocity";
        case 15: return "Pitch Offset";
        case 16: return "Cents";
        case 17: return "Note Mute";
        case 18: return "Root Note";
        default: return "Unknown";
    }
}

bool LaneId::sameLaneAs (const LaneId& other) const noexcept
{
    if (type != other.type || subParam != other.subParam || trackId != other.trackId || effectIndex != other.effectIndex)
        return false;
    // Only graph lanes look at these two, so differing node or port values never split a lane of
    // another type.
    if (type == 10 && (nodeId != other.nodeId || portIndex != other.portIndex))
        return false;
    if (isPerNoteType (type) && noteId != other.noteId)
        return false;
    return true;
}

// Gives the lane's value at beat x: the default when there are no points, the end values held flat
// outside them, and otherwise a blend of the two neighbours. The shape of a segment comes from the
// sCurve and tension of its right-hand point.
float AutomationLane::interpolate (float x) const noexcept
{
    if (points.empty())
        return defaultValue;
    if (x <= points.front().beat)
        return points.front().value;
    if (x >= points.back().beat)
        return points.back().value;

    // First point at or after x. Where interior points share a beat, the curve jumps: at that beat
    // the first of them is reached, and just after it the last of them starts the next segment.
    const auto next = std::lower_bound (points.begin(), points.end(), x,
                                        [] (const AutomationPoint& p, float beat) { return p.beat < beat; });
    // With sorted points the returns above already exclude both ends, but a NaN x fails every
    // comparison and lands on begin(), where next - 1 would step outside the list.
    if (next == points.begin() || next == points.end())
        return next == points.end() ? points.back().value : next->value;
    const auto& q = *next;
    const auto& p = *(next - 1);
    // Avoids dividing by a vanishing gap between neighbours.
    if (q.beat - p.beat < 0.0001f)
        return p.value;

    float f = (x - p.beat) / (q.beat - p.beat);
    if (q.sCurve > 0.001f)
    {
        // Eases in and out symmetrically around the middle, leaving 0, 0.5 and 1 in place. An
        // sCurve of 0.5 gives k = 4, so f = 0.25 becomes 0.5 * 0.5^4 = 0.03125.
        const float k = q.sCurve * 6.0f + 1.0f;
        f = f <= 0.5f ? 0.5f * std::pow (2.0f * f, k) : 1.0f - 0.5f * std::pow (2.0f * (1.0f - f), k);
    }
    if (std::abs (q.tension) > 0.001f)
    {
        // Tension bends the fraction already shaped by sCurve, so the order of the two steps
        // matters. Positive tension mixes in a cubic that starts slowly: t = 1 turns 0.5 into
        // 0.125.
        const float t = q.tension;
        if (t > 0.0f)
            f = (1.0f - t) * f + t * f * f * f;
        else
        {
            // Negative tension mixes in the mirrored cubic, which starts fast: t = -1 turns 0.5
            // into 1 - 0.125 = 0.875.
            const float g = 1.0f - f;
            f = (1.0f + t) * f - t * (1.0f - g * g * g);
        }
    }
    return p.value + f * (q.value - p.value);
}

void AutomationLane::addPoint (const AutomationPoint& point)
{
    points.push_back (point);
    // A stable sort keeps points on the same beat in the order they were added; an existing point
    // there is not replaced. Adding may move the points in memory, so pointers and iterators into
    // the list do not survive the call.
    std::stable_sort (points.begin(), points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.beat < b.beat; });
}

std::unique_ptr<juce::XmlElement> AutomationLane::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("AutomationLane");
    element->setAttribute ("type", laneId.type);
    element->setAttribute ("subParam", laneId.subParam);
    element->setAttribute ("trackId", laneId.trackId);
    // A negative index is left out because fromXml reads a missing one as -1; noteId below works
    // the same way.
    if (laneId.effectIndex >= 0)
        element->setAttribute ("effectIndex", laneId.effectIndex);
    if (usesName (laneId.type) && laneId.vst3Name.isNotEmpty())
        element->setAttribute ("vst3Name", laneId.vst3Name);
    if (laneId.type == 10)
    {
        element->setAttribute ("nodeId", laneId.nodeId);
        element->setAttribute ("portIndex", laneId.portIndex);
    }
    if (isPerNoteType (laneId.type) && laneId.noteId >= 0)
        element->setAttribute ("noteId", laneId.noteId);
    element->setAttribute ("default", defaultValue);

    for (const auto& point : points)
    {
        auto* child = element->createNewChildElement ("P");
        child->setAttribute ("b", point.beat);
        child->setAttribute ("v", point.value);
        // Uses the threshold at which interpolate starts to apply tension, so a dropped value has
        // no effect on the curve.
        if (std::abs (point.tension) > 0.001f)
            child->setAttribute ("t", point.tension);
        if (std::abs (point.sCurve) > 0.001f)
            child->setAttribute ("s", point.sCurve);
    }
    return element;
}

AutomationLane AutomationLane::fromXml (const juce::XmlElement& element)
{
    AutomationLane lane;
    // Through the guarded readers: JUCE's overflow on absurd digits.
    using zibro::safeio::untrustedIntAttribute;
    lane.laneId.type = untrustedIntAttribute (element, "type", 0);
    lane.laneId.subParam = untrustedIntAttribute (element, "subParam", 0);
    lane.laneId.trackId = untrustedIntAttribute (element, "trackId", -1);
    lane.laneId.effectIndex = untrustedIntAttribute (element, "effectIndex", -1);
    lane.laneId.vst3Name = element.getStringAttribute ("vst3Name");
    lane.laneId.nodeId = untrustedIntAttribute (element, "nodeId", -1);
    lane.laneId.portIndex = untrustedIntAttribute (element, "portIndex", -1);
    lane.laneId.noteId = untrustedIntAttribute (element, "noteId", -1);
    // Through the guarded reader (JUCE's sums exponent digits in an int); a value
    // beyond float reads as the attribute's default, since narrowing it is undefined.
    const auto floatAttribute = [] (const juce::XmlElement& e, const char* name, float absent) {
        // NaN and infinity also fail this comparison and give the default; 1e39 does too, being
        // above the largest float. Values are not clamped to 0..1.
        const double v = zibro::safeio::untrustedDoubleAttribute (e, name, absent);
        return std::abs (v) <= (double) std::numeric_limits<float>::max() ? static_cast<float> (v) : absent;
    };
    // A missing default loads as 0.5 whatever the type; defaultValueFor serves only lanes that
    // getLane creates.
    lane.defaultValue = floatAttribute (element, "default", 0.5f);

    for (auto* child : element.getChildWithTagNameIterator ("P"))
    {
        AutomationPoint point;
        point.beat = floatAttribute (*child, "b", 0.0f);
        point.value = floatAttribute (*child, "v", 0.5f);
        point.tension = floatAttribute (*child, "t", 0.0f);
        point.sCurve = floatAttribute (*child, "s", 0.0f);
        lane.points.push_back (point);
    }
    return lane;
}

// Results are on the lane's 0..1 scale, not in the parameter's own units.
float AutomationStore::defaultValueFor (const LaneId& id) noexcept
{
    switch (id.type)
    {
        case 0:
        case 14: return 1.0f;
        case 3: return 0.435f;
        case 11:
        case 13:
        case 17:
        case 18: return 0.0f;
        case 4:
        case 5:
        {
            const int s = id.subParam;
            if (s >= 0 && s <= 8)
            {
                const auto& info = ExpressionCurves::getParamInfo (s);
                // Rescales the parameter's own default to 0..1: a range of -12 to 12 with default
                // 0 would give 12 / 24 = 0.5.
                const float range = info.maxValue - info.minValue;
                // Catches an empty, reversed or NaN range before the division.
                if (! (range > 0.0f))
                    return 0.5f;
                return std::clamp ((info.defaultValue - info.minValue) / range, 0.0f, 1.0f);
            }
            if (s >= 1000)
                return 0.0f;
            return 0.5f;
        }
        default: return 0.5f;
    }
}

AutomationLane& AutomationStore::getLane (const LaneId& id)
{
    // A linear search in creation order. A match is returned as it stands, so the name and default
    // stored at creation stay even if id carries another name.
    for (auto& lane : lanes)
        if (lane.laneId.sameLaneAs (id))
            return lane;

    AutomationLane lane;
    lane.laneId = id;
    // The new lane has no points, so interpolate returns this value at every beat until one is
    // added.
    lane.defaultValue = defaultValueFor (id);
    lanes.push_back (std::move (lane));
    return lanes.back();
}
} // namespace Automation
