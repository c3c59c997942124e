// The pitch-bend, vibrato and CC automation commands. The audio thread reads
// a note's bend curve under the note lock and a track's controller lanes under
// its CC spin lock, so neither lock is held for more than a copy into storage
// reserved before it or a swap: new point lists and the replies are built
// outside. CC edits take no undo step but mark the state dirty, so autosave
// and the host's saved state keep them.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "model/MidiCCAutomation.h"
#include "model/PitchBendPoint.h"
#include "commands/CommandNoteReads.h"
#include "processor/NoteEdit.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "commands/CommandTracksAndTimeline.h"
#include "processor/VocalTracks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace zibro::commands
{
namespace
{
const juce::String ok ("\"ok\"");
const juce::String noteIdRequired ("\"error: noteId required\"");
const juce::String noteNotFound ("\"error: note not found\"");

using Object = juce::DynamicObject::Ptr;
using BendPoints = std::vector<Sonvale::PitchBendPoint>;

Object newObject() { return new juce::DynamicObject(); }

juce::String reply (const juce::var& value) { return juce::JSON::toString (value, true); }

// ---- bends ----

struct FreeNote
{
    int id = -1;
    int trackId = 0;
    float lengthBeats = 0.0f;
    BendPoints points;
};

// The note's id, track, length and bend points, or the refusal text.
std::optional<FreeNote> readFreeNote (const CommandNotes& notes, const juce::var& params, juce::String& refusal)
{
    const int id = getInt (params, "noteId", -1);
    if (! hasParam (params, "noteId") || id < 0)
    {
        refusal = noteIdRequired;
        return std::nullopt;
    }
    const auto reads = notes.read();
    const auto* note = reads.find (id);
    if (note == nullptr)
    {
        refusal = noteNotFound;
        return std::nullopt;
    }
    return FreeNote { id, note->trackId, note->lengthBeats, note->pitchBendPoints.toVector() };
}

// Swaps the prepared curve in, in the command's edit, and commits it; the old curve is freed after it.
void replaceBend (NoteEdit& edit, int noteId, const BendPoints& points)
{
    Sonvale::CompactVector<Sonvale::PitchBendPoint> next (points);
    {
        auto writes = edit.write();
        if (auto* note = writes.note (noteId))
            note->pitchBendPoints.swap (next);
    }
    edit.markChanged();
    edit.commit();
}

Sonvale::PitchBendPoint bendPointOf (const juce::var& source)
{
    Sonvale::PitchBendPoint point;
    point.pos = getFloat (source, "position", 0.0f);
    point.semi = getFloat (source, "semitones", 0.0f);
    point.tension = getFloat (source, "tension", 0.0f);
    point.sCurve = getFloat (source, "sCurve", 0.0f);
    return point;
}

juce::String setPitchBend (ProcessorFacets& processor, const juce::var& params)
{
    CommandNotes notes (processor);
    juce::String refusal;
    auto note = readFreeNote (notes, params, refusal);
    if (! note)
        return refusal;
    auto edit = CommandEditSteps (processor).beginEdit ("Set pitch bend");
    BendPoints points;
    if (const auto* list = params["points"].getArray())
    {
        // Kept in the order given: the client owns the curve.
        for (const auto& element : *list)
            points.push_back (bendPointOf (element));
    }
    else
    {
        points = std::move (note->points);
        points.push_back (bendPointOf (params));
        std::stable_sort (points.begin(), points.end(),
                          [] (const auto& a, const auto& b) { return a.pos < b.pos; });
    }
    replaceBend (edit, note->id, points);
    processor.getVocalTracks().notifyVocalTrackChanged (note->trackId);
    return ok;
}

juce::String getPitchBend (ProcessorFacets& processor, const juce::var& params)
{
    juce::String refusal;
    const auto note = readFreeNote (CommandNotes (processor), params, refusal);
    if (! note)
        return refusal;
    juce::Array<juce::var> list;
    for (const auto& point : note->points)
    {
        auto object = newObject();
        object->setProperty ("position", (double) point.pos);
        object->setProperty ("semitones", (double) point.semi);
        object->setProperty ("tension", (double) point.tension);
        object->setProperty ("sCurve", (double) point.sCurve);
        list.add (object.get());
    }
    return reply (list);
}

juce::String clearPitchBend (ProcessorFacets& processor, const juce::var& params)
{
    CommandNotes notes (processor);
    juce::String refusal;
    const auto note = readFreeNote (notes, params, refusal);
    if (! note)
        return refusal;
    auto edit = CommandEditSteps (processor).beginEdit ("Clear pitch bend");
    replaceBend (edit, note->id, {});
    return ok;
}

// The base curve's value at x (0..1), walking the points in stored order.
float baseCurveAt (const BendPoints& points, float x)
{
    float previousPosition = 0.0f, previousValue = points.front().semi;
    for (const auto& point : points)
    {
        if (point.pos >= x)
        {
            float c = point.pos - previousPosition > 0.0001f ? (x - previousPosition) / (point.pos - previousPosition) : 0.0f;
            if (point.sCurve > 0.001f)
            {
                const float k = point.sCurve * 6.0f + 1.0f;
                c = c <= 0.5f ? 0.5f * std::pow (2.0f * c, k) : 1.0f - 0.5f * std::pow (2.0f * (1.0f - c), k);
            }
            if (const float u = point.tension; std::abs (u) > 0.001f)
                c = u > 0.0f ? u * c * c * c + (1.0f - u) * c : (1.0f + u) * c - u * (1.0f - std::pow (1.0f - c, 3.0f));
            return previousValue + (point.semi - previousValue) * c;
        }
        previousPosition = point.pos;
        previousValue = point.semi;
    }
    return points.back().semi;
}

juce::String applyVibrato (ProcessorFacets& processor, const juce::var& params)
{
    CommandNotes notes (processor);
    juce::String refusal;
    const auto note = readFreeNote (notes, params, refusal);
    if (! note)
        return refusal;
    const float depthCents = getFloat (params, "depthCents", 50.0f);
    const float rateHz = getFloat (params, "rateHz", 5.5f);
    const bool triangle = getBool (params, "triangle", false);
    const float fadeInBeats = getFloat (params, "fadeInBeats", 0.0f);
    const float fadeOutBeats = getFloat (params, "fadeOutBeats", 0.0f);
    const float startPos = getFloat (params, "startPos", 0.0f);
    const float endPos = getFloat (params, "endPos", 1.0f);
    const bool additive = getBool (params, "additive", true);

    const float bpm = processor.getRawParameterValue ("previewBpm", 120.0f);
    const float secondsPerBeat = bpm > 1.0f ? 60.0f / bpm : 60.0f;
    const float fraction = endPos - startPos;
    const float segmentBeats = note->lengthBeats * fraction;
    const float seconds = secondsPerBeat * segmentBeats;
    if (! (seconds > 0.0f))
        return "\"error: zero-length segment\"";

    const float fadeIn = std::min (fadeInBeats / segmentBeats, 0.5f);
    const float fadeOut = std::min (fadeOutBeats / segmentBeats, 0.5f);
    // 30 points a cycle, between 11 and 501 points.
    const float wanted = rateHz * seconds * 30.0f;
    int count = std::isfinite (wanted) ? (int) std::clamp (wanted, -1.0e6f, 1.0e6f) : 500;
    count = std::max (std::min (count, 500), 10);

    const auto& base = note->points;
    const bool useBase = additive && ! base.empty();
    auto edit = CommandEditSteps (processor).beginEdit ("Apply vibrato");
    const float depth = depthCents / 100.0f;
    BendPoints points;
    points.reserve ((std::size_t) count + 1);
    for (int j = 0; j <= count; ++j)
    {
        const float t = (float) j / (float) count;
        const float position = startPos + fraction * t;
        const float elapsed = seconds * t;
        float wave;
        if (triangle)
        {
            const float x = rateHz * elapsed;
            wave = 4.0f * std::abs (x - std::floor (x) - 0.5f) - 1.0f;
        }
        else
        {
            wave = std::sin (elapsed * (6.2831855f * rateHz));
        }
        float envelope = t < fadeIn && fadeIn > 0.0f ? t / fadeIn : 1.0f;
        if (t > 1.0f - fadeOut && fadeOut > 0.0f)
            envelope = (1.0f - t) / fadeOut;
        const float offset = useBase ? baseCurveAt (base, std::clamp (position, 0.0f, 1.0f)) : 0.0f;
        Sonvale::PitchBendPoint point;
        point.pos = position;
        point.semi = offset + wave * depth * envelope;
        points.push_back (point);
    }
    replaceBend (edit, note->id, points);
    auto object = newObject();
    object->setProperty ("status", "ok");
    object->setProperty ("pointCount", (int) points.size());
    return reply (object.get());
}

// ---- controller lanes ----

float controllerDefault (int cc) { return (cc == 7 || cc == 11) ? 1.0f : (cc == 10 ? 0.5f : 0.0f); }

// Whether lane i is copied: every lane when cc is below 0, else the first of cc alone.
bool copiedLane (const std::vector<MidiCC::Lane>& lanes, std::size_t i, int cc) noexcept
{
    if (cc < 0)
        return true;
    if (lanes[i].cc != cc)
        return false;
    for (std::size_t j = 0; j < i; ++j)
        if (lanes[j].cc == cc)
            return false;
    return true;
}

// A copy of the track's lanes, or of the first lane of `cc` alone (cc of 0 or
// more). The lock is held only to measure and to copy into storage reserved
// before it, so nothing allocates while the audio thread may wait on it; a
// change between the steps starts over.
std::vector<MidiCC::Lane> copyLanes (const MidiCC::TrackCCAutomation& automation, int cc = -1)
{
    std::vector<MidiCC::Lane> copy;
    std::vector<std::size_t> sizes;
    for (;;)
    {
        std::size_t laneCount = 0;
        {
            const juce::SpinLock::ScopedLockType held (automation.lock);
            laneCount = automation.lanes.size();
        }
        copy.resize (laneCount);
        sizes.assign (laneCount, 0);
        {
            const juce::SpinLock::ScopedLockType held (automation.lock);
            if (automation.lanes.size() != laneCount)
                continue;
            for (std::size_t i = 0; i < laneCount; ++i)
                if (copiedLane (automation.lanes, i, cc))
                    sizes[i] = automation.lanes[i].points.size();
        }
        for (std::size_t i = 0; i < laneCount; ++i)
            copy[i].points.reserve (sizes[i]);
        std::size_t picked = laneCount; // the lane of cc, when one was copied
        {
            const juce::SpinLock::ScopedLockType held (automation.lock);
            bool fits = automation.lanes.size() == laneCount;
            for (std::size_t i = 0; fits && i < laneCount; ++i)
                fits = ! copiedLane (automation.lanes, i, cc) || automation.lanes[i].points.size() <= copy[i].points.capacity();
            if (! fits)
                continue;
            for (std::size_t i = 0; i < laneCount; ++i)
                if (copiedLane (automation.lanes, i, cc))
                {
                    copy[i].cc = automation.lanes[i].cc;
                    copy[i].points.assign (automation.lanes[i].points.begin(), automation.lanes[i].points.end());
                    picked = i;
                }
        }
        if (cc >= 0)
        {
            std::vector<MidiCC::Lane> one;
            if (picked < laneCount)
                one.push_back (std::move (copy[picked]));
            return one;
        }
        return copy;
    }
}

// Puts points into the track's first lane of cc, or appends a new lane of cc
// with them. The lane list is grown outside the lock, so under it the lanes
// only move; the points they replace leave in `points`, freed by the caller.
void storeLane (MidiCC::TrackCCAutomation& automation, int cc, std::vector<MidiCC::AutomationPoint>& points)
{
    for (;;)
    {
        std::size_t laneCount = 0;
        {
            const juce::SpinLock::ScopedLockType held (automation.lock);
            for (auto& lane : automation.lanes)
                if (lane.cc == cc)
                {
                    lane.points.swap (points);
                    return;
                }
            laneCount = automation.lanes.size();
        }
        std::vector<MidiCC::Lane> grown;
        grown.reserve (laneCount + 1);
        MidiCC::Lane added;
        added.cc = cc;
        added.points.swap (points);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        if (automation.lanes.size() != laneCount)
        {
            points.swap (added.points);
            continue;
        }
        for (auto& lane : automation.lanes)
            grown.push_back (std::move (lane));
        grown.push_back (std::move (added));
        automation.lanes.swap (grown);
        // The emptied old list goes with `grown`, after the lock.
        return;
    }
}

bool byBeat (const MidiCC::AutomationPoint& a, const MidiCC::AutomationPoint& b) noexcept { return a.beat < b.beat; }

// Lane::setPoint on a lane's points in one pass: the first point within
// 0.001 beat takes the value, else the point goes in after those at or before
// its beat, where setPoint's stable sort puts it. A lane out of order is
// left to setPoint itself, whose sort then reorders it.
void setPointInOnePass (std::vector<MidiCC::AutomationPoint>& points, float beat, float value)
{
    if (! std::is_sorted (points.begin(), points.end(), byBeat))
    {
        MidiCC::Lane lane;
        lane.points.swap (points);
        lane.setPoint (beat, value);
        points.swap (lane.points);
        return;
    }
    const float v = std::clamp (value, 0.0f, 1.0f);
    for (auto& point : points)
        if (std::abs (point.beat - beat) <= 0.001f)
        {
            point.value = v;
            return;
        }
    points.insert (std::upper_bound (points.begin(), points.end(), MidiCC::AutomationPoint { beat, v }, byBeat), { beat, v });
}

// The points that many Lane::setPoint calls from an empty lane leave: a point
// within 0.001 beat of one already set takes its value (the earliest such
// point, as setPoint's walk finds it), else it is added. Points set never lie
// within 0.001 beat of each other, so for beats given in ascending order only
// the last one set can take the next value: one pass. Any other order goes
// through an ordered map, O(n log n).
std::vector<MidiCC::AutomationPoint> pointsFromList (const juce::Array<juce::var>& list)
{
    std::vector<MidiCC::AutomationPoint> given;
    given.reserve ((std::size_t) list.size());
    for (const auto& element : list)
        given.push_back ({ getFloat (element, "beat", 0.0f), std::clamp (getFloat (element, "value", 0.5f), 0.0f, 1.0f) });

    std::vector<MidiCC::AutomationPoint> points;
    points.reserve (given.size());
    if (std::is_sorted (given.begin(), given.end(), byBeat))
    {
        for (const auto& p : given)
            if (! points.empty() && std::abs (points.back().beat - p.beat) <= 0.001f)
                points.back().value = p.value;
            else
                points.push_back (p);
        return points;
    }

    std::map<float, float> set;
    for (const auto& p : given)
    {
        bool replaced = false;
        for (auto it = set.lower_bound (p.beat - 0.002f); it != set.end() && it->first <= p.beat + 0.002f; ++it)
            if (std::abs (it->first - p.beat) <= 0.001f)
            {
                it->second = p.value;
                replaced = true;
                break;
            }
        if (! replaced)
            set.emplace (p.beat, p.value);
    }
    for (const auto& [beat, value] : set)
        points.push_back ({ beat, value });
    return points;
}

bool trackExists (ProcessorFacets& processor, int trackId)
{
    return CommandTracks (processor).trackIndexForId (trackId) >= 0;
}

juce::String invalidTrack() { return videoErrorJson ("invalid trackId"); }

juce::String getCCAutomation (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", 0);
    if (! trackExists (processor, trackId))
        return invalidTrack();
    const int cc = getInt (params, "ccNumber", -1);
    const auto lanes = copyLanes (processor.getRecording().getCCAutomation (trackId), cc);
    juce::Array<juce::var> list;
    for (const auto& lane : lanes)
    {
        juce::Array<juce::var> points;
        points.ensureStorageAllocated ((int) lane.points.size());
        for (const auto& point : lane.points)
        {
            auto object = newObject();
            object->setProperty ("beat", (double) point.beat);
            object->setProperty ("value", (double) point.value);
            points.add (object.get());
        }
        auto object = newObject();
        object->setProperty ("ccNumber", lane.cc);
        object->setProperty ("name", MidiCC::getCCName (lane.cc));
        object->setProperty ("points", points);
        list.add (object.get());
    }
    auto object = newObject();
    object->setProperty ("trackId", trackId);
    object->setProperty ("lanes", list);
    return reply (object.get());
}

juce::String setCCAutomation (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", 0);
    if (! trackExists (processor, trackId))
        return invalidTrack();
    const int cc = getInt (params, "ccNumber", -1);
    if (! hasParam (params, "ccNumber") || cc < 0 || cc > 127)
        return videoErrorJson ("ccNumber must be 0-127");

    // The new points are made outside the lock and swapped in under it; only
    // a single point's edit reads the lane it changes, copied alone.
    auto& automation = processor.getRecording().getCCAutomation (trackId);
    bool changed = true;
    MidiCC::Lane lane;
    lane.cc = cc;
    if (const auto* list = params["points"].getArray())
        lane.points = pointsFromList (*list);
    else
    {
        auto current = copyLanes (automation, cc);
        changed = current.empty();
        if (current.empty())
            lane.points.push_back ({ 0.0f, controllerDefault (cc) });
        else
            lane.points.swap (current.front().points);
        if (hasParam (params, "beat"))
        {
            setPointInOnePass (lane.points, getFloat (params, "beat", 0.0f), getFloat (params, "value", 0.5f));
            changed = true;
        }
    }
    const int pointCount = (int) lane.points.size();
    if (changed)
        storeLane (automation, cc, lane.points);

    auto& visible = CommandTracks (processor).getVisibleCCLanes (trackId);
    if (std::find (visible.begin(), visible.end(), cc) == visible.end())
    {
        visible.push_back (cc);
        changed = true;
    }
    if (changed)
        CommandEditSteps (processor).markStateDirty();

    auto object = newObject();
    object->setProperty ("ok", true);
    object->setProperty ("trackId", trackId);
    object->setProperty ("ccNumber", cc);
    object->setProperty ("pointCount", pointCount);
    return reply (object.get());
}

juce::String clearCCAutomation (ProcessorFacets& processor, const juce::var& params)
{
    const int trackId = getInt (params, "trackId", 0);
    if (! trackExists (processor, trackId))
        return invalidTrack();
    const int cc = getInt (params, "ccNumber", -1);
    auto& automation = processor.getRecording().getCCAutomation (trackId);
    bool changed = false;
    if (cc < 0)
    {
        std::vector<MidiCC::Lane> none;
        const juce::SpinLock::ScopedLockType held (automation.lock);
        changed = ! automation.lanes.empty();
        automation.lanes.swap (none);
        // The old lanes go with `none`, after the lock.
    }
    else
    {
        std::vector<MidiCC::AutomationPoint> reset { { 0.0f, controllerDefault (cc) } };
        const juce::SpinLock::ScopedLockType held (automation.lock);
        for (auto& lane : automation.lanes)
            if (lane.cc == cc)
            {
                lane.points.swap (reset);
                changed = true;
                break;
            }
    }
    if (changed)
        CommandEditSteps (processor).markStateDirty();
    auto object = newObject();
    object->setProperty ("ok", true);
    return reply (object.get());
}

using Handler = juce::String (*) (ProcessorFacets&, const juce::var&);

CommandHandler withSession (Handler handler, bool objectReplies)
{
    return [handler, objectReplies] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return objectReplies ? videoErrorJson ("no session") : juce::String ("\"error: no session\"");
        return handler (*context.processor, params);
    };
}
} // namespace

void registerBendAndAutomationCommands (CommandTable& table)
{
    table.add ("set_pitch_bend", withSession (&setPitchBend, false));
    table.add ("get_pitch_bend", withSession (&getPitchBend, false));
    table.add ("clear_pitch_bend", withSession (&clearPitchBend, false));
    table.add ("apply_vibrato", withSession (&applyVibrato, false));
    table.add ("set_cc_automation", withSession (&setCCAutomation, true));
    table.add ("get_cc_automation", withSession (&getCCAutomation, true));
    table.add ("clear_cc_automation", withSession (&clearCCAutomation, true));
}
} // namespace zibro::commands
