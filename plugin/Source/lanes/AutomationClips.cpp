// Automation clips of the lane panel: their lists and ids, the value of a
// clip at a beat, and making, copying, deleting and looping clips. Every
// write changes the live records here on the message thread and then asks
// for a new render copy; a track's controller lanes are touched only under
// that track's spin lock.

#include "lanes/AutomationClipData.h"
#include "lanes/LaneEditSteps.h"
#include "lanes/MidiCCLanePanel.h"

#include "model/MidiCCAutomation.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "lanes/LaneTracksAndTimeline.h"

#include <algorithm>
#include <cmath>

namespace lanes::clips
{
int quantiseToCC (float value) noexcept
{
    // Values outside 0 to 1 are settled before the rounding, so a huge float or an infinity does
    // not reach the cast to int.
    if (value < 0.0f)
        return 0;
    if (value > 1.0f)
        return 127;
    return juce::jlimit (0, 127, (int) std::lround (value * 127.0f));
}

// Copies the five fields that identify a lane into the form a clip point stores. matches compares
// the same five, so a field added here has to be added there too.
Sonvale::AutomationClipLaneId toClipLane (const Automation::LaneId& id)
{
    return { id.type, id.subParam, id.trackId, id.effectIndex, id.vst3Name };
}

// vst3Name is compared exactly, so points of a hosted parameter are found only under the same text
// they were stored with.
bool matches (const Sonvale::AutomationClipLaneId& a, const Automation::LaneId& id) noexcept
{
    return a.laneType == id.type && a.subParam == id.subParam && a.trackId == id.trackId
           && a.effectIndex == id.effectIndex && a.vst3Name == id.vst3Name;
}

// Holds a beat inside the clip's half-open range, since the readers below skip beats at or past
// lengthBeats. In a clip of 4 beats the last place is 3.9999, and a beat of 5 lands there; a
// length of 0 leaves only beat 0.
static float clampBeat (const Sonvale::AutomationClip& clip, float beat) noexcept
{
    return juce::jlimit (0.0f, std::max (clip.lengthBeats - 0.0001f, 0.0f), beat);
}

// Beats count from the clip's start. An event of the same cc within the tolerance takes the new
// value but keeps its own beat; otherwise the event goes to the end of the list, which then needs
// sortEvents.
void addEvent (Sonvale::AutomationClip& clip, int cc, float beat, int value, float tolerance)
{
    // Clamping comes first so that the tolerance test sees the beat that would be stored: in a 4
    // beat clip, 4.0 and 7.0 both become 3.9999 and end up as one event.
    beat = clampBeat (clip, beat);
    for (auto& e : clip.ccAutomation)
        if (e.cc == cc && std::abs (e.beat - beat) <= tolerance)
        {
            e.value = value;
            return;
        }
    clip.ccAutomation.push_back ({ cc, beat, value });
}

// Works like addEvent, but within one lane's points and with the value held to 0 to 1. A point
// already within the tolerance is given the new value, tension and sCurve and stays on its beat.
void addPoint (Sonvale::AutomationClip& clip, const Sonvale::AutomationClipLaneId& lane, float beat, float value,
               float tension, float sCurve, float tolerance)
{
    beat = clampBeat (clip, beat);
    value = juce::jlimit (0.0f, 1.0f, value);
    for (auto& p : clip.points)
        if (p.laneId == lane && std::abs (p.beat - beat) <= tolerance)
        {
            p.value = value;
            p.tension = tension;
            p.sCurve = sCurve;
            return;
        }
    clip.points.push_back ({ lane, beat, value, tension, sCurve });
}

// Groups by controller, then orders by beat. The sort is stable, so events on the same beat keep
// the order in which they were added.
void sortEvents (Sonvale::AutomationClip& clip)
{
    std::stable_sort (clip.ccAutomation.begin(), clip.ccAutomation.end(), [] (const auto& a, const auto& b) {
        return a.cc != b.cc ? a.cc < b.cc : a.beat < b.beat;
    });
}

// Groups the points by type, subParam, trackId and effectIndex, then orders each group by beat.
// vst3Name takes no part in the order.
void sortPointsByLaneAndBeat (Sonvale::AutomationClip& clip)
{
    std::stable_sort (clip.points.begin(), clip.points.end(), [] (const auto& a, const auto& b) {
        const auto& x = a.laneId;
        const auto& y = b.laneId;
        if (x.laneType != y.laneType)
            return x.laneType < y.laneType;
        if (x.subParam != y.subParam)
            return x.subParam < y.subParam;
        if (x.trackId != y.trackId)
            return x.trackId < y.trackId;
        if (x.effectIndex != y.effectIndex)
            return x.effectIndex < y.effectIndex;
        return a.beat < b.beat;
    });
}

// Ignores the lane, which is enough for a new clip whose points all belong to one lane.
void sortPointsByBeat (Sonvale::AutomationClip& clip)
{
    std::stable_sort (clip.points.begin(), clip.points.end(),
                      [] (const auto& a, const auto& b) { return a.beat < b.beat; });
}

// Builds a temporary lane from the clip's points so that AutomationLane can do the curve work.
// Beats stay relative to the clip's start, points outside the clip's range are left out, and false
// means that nothing remained.
bool laneCurveOf (const Sonvale::AutomationClip& clip, const Automation::LaneId& id, Automation::AutomationLane& out)
{
    out.points.clear();
    out.defaultValue = 0.5f;
    for (const auto& p : clip.points)
        if (matches (p.laneId, id) && p.beat >= 0.0f && p.beat < clip.lengthBeats)
            out.points.push_back ({ p.beat, p.value, p.tension, p.sCurve });
    // The clip may store its points grouped by lane or in the order they were added, so the copy
    // is put in beat order before it is used as a curve.
    std::stable_sort (out.points.begin(), out.points.end(),
                      [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    return ! out.points.empty();
}

// Calls visit once per loop pass. A pass pairs a stretch of clip beats with the timeline beats it
// fills, so the two flatten functions need no separate case for a clip without passes.
template <typename Visit>
static void forEachPass (const Sonvale::AutomationClip& clip, Visit&& visit)
{
    const auto passes = Sonvale::getAutomationClipLoopPasses (clip);
    // Without passes one is made up that covers the clip once: 4 beats at beat 8 become source 0
    // to 4 on timeline 8 to 12.
    if (passes.empty())
    {
        Sonvale::ClipLoopPass whole;
        whole.timelineStartBeat = clip.startBeat;
        whole.timelineEndBeat = clip.startBeat + clip.lengthBeats;
        whole.sourceStartBeat = 0.0f;
        whole.sourceEndBeat = clip.lengthBeats;
        whole.firstPass = true;
        visit (whole);
        return;
    }
    for (const auto& pass : passes)
        visit (pass);
}

// Writes the events out at timeline beats, repeated for each pass. If a pass takes source 1 to 3
// to timeline 11, an event at 1.5 comes out at 1.5 - 1 + 11 = 11.5.
std::vector<Sonvale::ClipCCAutomationEvent> flattenEvents (const Sonvale::AutomationClip& clip)
{
    std::vector<Sonvale::ClipCCAutomationEvent> out;
    forEachPass (clip, [&] (const Sonvale::ClipLoopPass& pass) {
        // The source range excludes its end: in a pass over source 1 to 3 an event at 1 is written
        // and one at 3 is not.
        for (const auto& e : clip.ccAutomation)
            if (e.beat >= 0.0f && e.beat < clip.lengthBeats && e.beat >= pass.sourceStartBeat
                && e.beat < pass.sourceEndBeat)
                out.push_back ({ e.cc, e.beat - pass.sourceStartBeat + pass.timelineStartBeat, e.value });
    });
    return out;
}

// Does for one lane's points what flattenEvents does for controllers. The result runs pass by
// pass, and within a pass in the clip's stored order.
std::vector<Sonvale::AutomationClipPoint> flattenPoints (const Sonvale::AutomationClip& clip,
                                                         const Automation::LaneId& id)
{
    std::vector<Sonvale::AutomationClipPoint> out;
    forEachPass (clip, [&] (const Sonvale::ClipLoopPass& pass) {
        for (const auto& p : clip.points)
            if (matches (p.laneId, id) && p.beat >= 0.0f && p.beat < clip.lengthBeats
                && p.beat >= pass.sourceStartBeat && p.beat < pass.sourceEndBeat)
            {
                // The point is copied whole so that tension and sCurve come along; only the beat
                // is rewritten.
                auto q = p;
                q.beat = p.beat - pass.sourceStartBeat + pass.timelineStartBeat;
                out.push_back (q);
            }
    });
    return out;
}
} // namespace lanes::clips

using namespace lanes::clips;

// Looks at the lane identity alone, so a point outside the clip's length counts here although
// laneCurveOf leaves it out.
bool automationClipHasLane (const Sonvale::AutomationClip& clip, const Automation::LaneId& id)
{
    return std::any_of (clip.points.begin(), clip.points.end(), [&] (const auto& p) { return matches (p.laneId, id); });
}

// Stricter than the lane test above: an event counts only if it lies inside the clip's length.
bool MidiCCLanePanel::automationClipHasCC (const Sonvale::AutomationClip& clip, int cc)
{
    return std::any_of (clip.ccAutomation.begin(), clip.ccAutomation.end(), [&] (const auto& e) {
        return e.cc == cc && e.beat >= 0.0f && e.beat < clip.lengthBeats;
    });
}

// Nothing is reserved by this call. The new clip has to be in its list before the next id is asked
// for, or two clips could get the same number.
int getNextAutomationClipId (const ProcessorFacets& processor)
{
    return largestAutomationClipId (processor) + 1;
}

// Takes a timeline beat and returns -1 for no value, which stays distinct from lane values of 0 to
// 1. A clip of 4 beats at beat 8 answers from 8 up to, but not including, 12, and beat 9.5 is read
// at 1.5 on the clip's own curve.
float getAutomationClipLaneValueAtBeat (const Sonvale::AutomationClip& clip, const Automation::LaneId& id, float beat)
{
    if (clip.lengthBeats <= 0.0f || beat < clip.startBeat || beat >= clip.startBeat + clip.lengthBeats
        || ! automationClipHasLane (clip, id))
        return -1.0f;
    Automation::AutomationLane lane;
    // This can still fail after the lane test above, when all of the lane's points lie outside the
    // clip's length.
    if (! laneCurveOf (clip, id, lane))
        return -1.0f;
    return lane.interpolate (beat - clip.startBeat);
}

// --- lists ---

int MidiCCLanePanel::currentClipTrackId() const
{
    const auto tracks = LaneTracks (processor);
    if (tracks.getNumTracks() == 0)
        return -1;
    // An id that names no track falls back to the first track, just as currentTrackClips does, so
    // the id written into a clip agrees with the list the clip goes into.
    return tracks.trackIndexForId (currentTrackId) >= 0 ? currentTrackId : tracks.getTracks().front().id;
}

// Returns a borrowed pointer into the live track record, or null without tracks. It is good only
// while the track list stays as it is, so fetch it anew for each operation.
std::vector<Sonvale::AutomationClip>* MidiCCLanePanel::currentTrackClips()
{
    auto tracks = LaneTracks (processor);
    if (tracks.getNumTracks() == 0)
        return nullptr;
    // An unknown id gives a negative index, which max turns into the first track.
    const int index = std::max (0, tracks.trackIndexForId (currentTrackId));
    return &tracks.getTracksForEdit()[(std::size_t) index].automationClips;
}

const std::vector<Sonvale::AutomationClip>* MidiCCLanePanel::currentTrackClips() const
{
    return const_cast<MidiCCLanePanel*> (this)->currentTrackClips();
}

// Track id -1 stands for the master list; the automation panel builds its tempo lane with that id.
// Null comes back only for a track lane when there are no tracks.
std::vector<Sonvale::AutomationClip>* MidiCCLanePanel::clipsForLane (const Automation::LaneId& id)
{
    if (id.trackId == -1)
        return &LaneTimeline (processor).getMasterAutomationClips();
    auto tracks = LaneTracks (processor);
    if (tracks.getNumTracks() == 0)
        return nullptr;
    const int index = std::max (0, tracks.trackIndexForId (id.trackId));
    return &tracks.getTracksForEdit()[(std::size_t) index].automationClips;
}

const std::vector<Sonvale::AutomationClip>* MidiCCLanePanel::clipsForLane (const Automation::LaneId& id) const
{
    return const_cast<MidiCCLanePanel*> (this)->clipsForLane (id);
}

// Searches the master list first, then the tracks in order; a negative id means no clip. The
// pointer reaches into a vector, so adding or removing clips in that list can leave it dangling.
Sonvale::AutomationClip* MidiCCLanePanel::findAutomationClipById (int clipId)
{
    if (clipId < 0)
        return nullptr;
    for (auto& c : LaneTimeline (processor).getMasterAutomationClips())
        if (c.id == clipId)
            return &c;
    for (auto& t : LaneTracks (processor).getTracksForEdit())
        for (auto& c : t.automationClips)
            if (c.id == clipId)
                return &c;
    return nullptr;
}

const Sonvale::AutomationClip* MidiCCLanePanel::findAutomationClipById (int clipId) const
{
    return const_cast<MidiCCLanePanel*> (this)->findAutomationClipById (clipId);
}

// Only a track's own clips changed: that track's render record is renewed.
// The automation store or the master list changed: a full copy.
void MidiCCLanePanel::clipsChanged (int trackId, bool tempo)
{
    // Tempo comes first whatever the track id, because a tempo lane acts through the tempo map and
    // a renewed track record would not update that.
    if (tempo)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (true);
    else if (trackId >= 0 && LaneTracks (processor).trackIndexForId (trackId) >= 0)
        LaneEditSteps (processor).markTrackStateDirty (trackId);
    else
        LaneEditSteps (processor).markStateDirty();
}

// The functions that make or copy clips call this last, when list and selection agree, so a
// listener reads a finished state.
void MidiCCLanePanel::selectionChanged()
{
    if (onAutomationClipsChanged)
        onAutomationClipsChanged();
    repaint();
}

static std::vector<Sonvale::AutomationClip>::iterator findIn (std::vector<Sonvale::AutomationClip>& list, int id)
{
    return std::find_if (list.begin(), list.end(), [id] (const auto& c) { return c.id == id; });
}

// The result points into lanes guarded by automation.lock, so the caller takes the lock before the
// call and keeps it for as long as the pointer is used.
static MidiCC::Lane* findCCLane (MidiCC::TrackCCAutomation& automation, int cc)
{
    for (auto& lane : automation.lanes)
        if (lane.cc == cc)
            return &lane;
    return nullptr;
}

// --- making clips ---

bool MidiCCLanePanel::makeAutomationClipFromDrag (int cc, float beatA, float beatB, float valueA, float valueB)
{
    // Lifts the dragged stretch out of the controller's lane: its values are copied into a clip,
    // the lane's points there are erased, and then the clip joins the track's list.
    auto* list = currentTrackClips();
    if (list == nullptr || cc < 0 || cc > 127)
        return false;
    // The drag may run either way, and a start before beat 0 is cut to 0: a drag from 6 to -1
    // gives start 0 and end 6.
    const float start = std::max (std::min (beatA, beatB), 0.0f), end = std::max (beatA, beatB);
    const float length = end - start;
    if (length <= 0.001f)
        return false;
    // The values follow their beats: a drag from beat 6 at 0.2 to beat 2 at 0.9 makes a clip that
    // begins at 0.9 and ends at 0.2.
    const float valueStart = beatA <= beatB ? valueA : valueB, valueEnd = beatA <= beatB ? valueB : valueA;
    // All refusals come before this line, so a drag that makes nothing opens no edit.
    auto edit = LaneEditSteps (processor).beginEdit ("Make Automation Clip");

    const int trackId = currentClipTrackId();
    Sonvale::AutomationClip clip;
    clip.id = getNextAutomationClipId (processor);
    clip.trackId = trackId;
    clip.name = "CC" + juce::String (cc) + " Automation";
    clip.startBeat = start;
    clip.lengthBeats = length;
    {
        auto& automation = processor.getRecording().getCCAutomation (trackId);
        // Reading and erasing share one lock, so whoever else takes it finds the lane either
        // complete or with the whole stretch gone.
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        if (auto* lane = findCCLane (automation, cc))
        {
            // The curve's level at both edges is stored as an event of its own, so the clip begins
            // and ends right even where the lane has no point. The loop therefore takes only
            // points strictly between the edges.
            addEvent (clip, cc, 0.0f, quantiseToCC (lane->getValueAtBeat (start)));
            for (const auto& p : lane->points)
                if (p.beat > start && p.beat < end)
                    addEvent (clip, cc, p.beat - start, quantiseToCC (p.value));
            // The last event sits just inside the clip, since beat length itself is already
            // outside. It has to be read before the erase below, which changes the curve.
            addEvent (clip, cc, length - 0.0001f, quantiseToCC (lane->getValueAtBeat (end)));
            // The anchor below 0.001 beat belongs to the lane and stays.
            std::erase_if (lane->points,
                           [&] (const auto& p) { return p.beat >= 0.001f && p.beat >= start && p.beat <= end; });
        }
    }
    // The drag's own values are used only when the track has no lane for this controller;
    // otherwise the lane has already supplied the events.
    if (clip.ccAutomation.empty())
    {
        addEvent (clip, cc, 0.0f, quantiseToCC (valueStart));
        addEvent (clip, cc, length - 0.0001f, quantiseToCC (valueEnd));
    }
    sortEvents (clip);
    // Reads clip.id, so it comes before the clip is moved into the list.
    setSingleAutomationClipSelection (clip.id, cc);
    list->push_back (std::move (clip));
    clipsChanged (trackId, false);
    selectionChanged();
    return true;
}

bool MidiCCLanePanel::makeAutomationClipFromDrag (const Automation::LaneId& id, float beatA, float beatB,
                                                  float valueA, float valueB)
{
    // Follows the same steps as the controller version, but with points from the automation store,
    // which keep their float value, tension and sCurve instead of becoming whole controller steps.
    auto* list = clipsForLane (id);
    if (list == nullptr)
        return false;
    const float start = std::max (std::min (beatA, beatB), 0.0f), end = std::max (beatA, beatB);
    const float length = end - start;
    if (length <= 0.001f)
        return false;
    const float valueStart = beatA <= beatB ? valueA : valueB, valueEnd = beatA <= beatB ? valueB : valueA;
    auto edit = LaneEditSteps (processor).beginEdit ("Make Automation Clip");

    const auto laneIdentity = toClipLane (id);
    Sonvale::AutomationClip clip;
    clip.id = getNextAutomationClipId (processor);
    clip.trackId = id.trackId;
    clip.name = id.getDisplayName() + " Automation";
    clip.startBeat = start;
    clip.lengthBeats = length;
    auto& lane = processor.getRecording().getAutomationStore().getLane (id);
    if (! lane.points.empty())
    {
        addPoint (clip, laneIdentity, 0.0f, lane.interpolate (start), 0.0f, 0.0f);
        for (const auto& p : lane.points)
            if (p.beat > start && p.beat < end)
                addPoint (clip, laneIdentity, p.beat - start, p.value, p.tension, p.sCurve);
        addPoint (clip, laneIdentity, length - 0.0001f, lane.interpolate (end), 0.0f, 0.0f);
        // Points exactly on an edge go too, as the clip's edge points now hold their level.
        std::erase_if (lane.points, [&] (const auto& p) { return p.beat >= start && p.beat <= end; });
    }
    else
    {
        addPoint (clip, laneIdentity, 0.0f, valueStart, 0.0f, 0.0f);
        addPoint (clip, laneIdentity, length - 0.0001f, valueEnd, 0.0f, 0.0f);
    }
    sortPointsByBeat (clip);
    setSingleAutomationClipSelection (clip.id, id);
    list->push_back (std::move (clip));
    // The store's lane changed along with the clip list, so -1 asks for the full copy; type 3 is
    // the tempo lane and takes the tempo route.
    clipsChanged (-1, id.type == 3);
    selectionChanged();
    return true;
}

bool MidiCCLanePanel::makeAutomationClipFromTimeSelection (int cc)
{
    // A time selection carries no values to fall back on, unlike a drag, so this needs a
    // controller lane that already has points.
    auto* list = currentTrackClips();
    if (list == nullptr || cc < 0 || cc > 127 || ! hasTimeSelection)
        return false;
    const float start = std::max (std::min (timeSelectionStart, timeSelectionEnd), 0.0f);
    const float end = std::max (timeSelectionStart, timeSelectionEnd);
    const float length = end - start;
    if (length <= 0.001f)
        return false;
    const int trackId = currentClipTrackId();
    {
        // A controller without points makes nothing, and a refusal takes no undo step.
        auto& automation = processor.getRecording().getCCAutomation (trackId);
        // This lock ends before beginEdit, and the lane is looked up and tested again under the
        // second lock, because a pointer found here must not be used once the lock is gone.
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        const auto* lane = findCCLane (automation, cc);
        if (lane == nullptr || lane->points.empty())
            return false;
    }
    auto edit = LaneEditSteps (processor).beginEdit ("Make Automation Clip");

    Sonvale::AutomationClip clip;
    clip.id = getNextAutomationClipId (processor);
    clip.trackId = trackId;
    clip.name = "CC" + juce::String (cc) + " Automation";
    clip.startBeat = start;
    clip.lengthBeats = length;
    {
        auto& automation = processor.getRecording().getCCAutomation (trackId);
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        auto* lane = findCCLane (automation, cc);
        if (lane == nullptr || lane->points.empty())
            return false;
        addEvent (clip, cc, 0.0f, quantiseToCC (lane->getValueAtBeat (start)));
        for (const auto& p : lane->points)
            if (p.beat > start && p.beat < end)
                addEvent (clip, cc, p.beat - start, quantiseToCC (p.value));
        addEvent (clip, cc, length - 0.0001f, quantiseToCC (lane->getValueAtBeat (end)));
        std::erase_if (lane->points,
                       [&] (const auto& p) { return p.beat >= 0.001f && p.beat >= start && p.beat <= end; });
    }
    sortEvents (clip);
    setSingleAutomationClipSelection (clip.id, cc);
    list->push_back (std::move (clip));
    clipsChanged (trackId, false);
    selectionChanged();
    return true;
}

bool MidiCCLanePanel::makeAutomationClipFromTimeSelection (const Automation::LaneId& id)
{
    // Needs a selection longer than 0.001 beat and a lane with points, both tested before the edit
    // opens.
    if (! hasTimeSelection)
        return false;
    const float start = std::max (std::min (timeSelectionStart, timeSelectionEnd), 0.0f);
    const float end = std::max (timeSelectionStart, timeSelectionEnd);
    const float length = end - start;
    auto* list = clipsForLane (id);
    if (length <= 0.001f || list == nullptr)
        return false;
    if (processor.getRecording().getAutomationStore().getLane (id).points.empty())
        return false;
    auto edit = LaneEditSteps (processor).beginEdit ("Make Automation Clip");

    const auto laneIdentity = toClipLane (id);
    Sonvale::AutomationClip clip;
    clip.id = getNextAutomationClipId (processor);
    clip.trackId = id.trackId;
    clip.name = id.getDisplayName() + " Automation";
    clip.startBeat = start;
    clip.lengthBeats = length;
    auto& lane = processor.getRecording().getAutomationStore().getLane (id);
    addPoint (clip, laneIdentity, 0.0f, lane.interpolate (start), 0.0f, 0.0f);
    for (const auto& p : lane.points)
        if (p.beat > start && p.beat < end)
            addPoint (clip, laneIdentity, p.beat - start, p.value, p.tension, p.sCurve);
    addPoint (clip, laneIdentity, length - 0.0001f, lane.interpolate (end), 0.0f, 0.0f);
    std::erase_if (lane.points, [&] (const auto& p) { return p.beat >= start && p.beat <= end; });
    sortPointsByLaneAndBeat (clip);
    setSingleAutomationClipSelection (clip.id, id);
    list->push_back (std::move (clip));
    clipsChanged (-1, id.type == 3);
    selectionChanged();
    return true;
}

// --- copies, deletion, loop ---

bool MidiCCLanePanel::duplicateAutomationClip (int clipId, int cc)
{
    // Searches only the current track's clips. The copy is made whether or not it holds cc, which
    // decides just the selection afterwards.
    auto* list = currentTrackClips();
    if (list == nullptr || clipId < 0)
        return false;
    const auto it = findIn (*list, clipId);
    if (it == list->end())
        return false;
    // A full copy is taken first, because push_back may move the vector's storage and leave the
    // iterator dangling.
    Sonvale::AutomationClip copy = *it;
    copy.id = getNextAutomationClipId (processor);
    copy.trackId = currentClipTrackId();
    // The copy is placed where the original ends and then snapped: a clip of 4 beats at beat 8
    // asks for beat 12. A negative length counts as 0.
    copy.startBeat = snapBeat (it->startBeat + std::max (it->lengthBeats, 0.0f));
    copy.name = it->name.isEmpty() ? juce::String ("Automation Clip Copy") : it->name + " Copy";
    // Both this and the id are read before the move below, after which copy can no longer be
    // relied on.
    const bool holds = automationClipHasCC (copy, cc);
    const int copyId = copy.id;
    list->push_back (std::move (copy));
    if (holds)
        setSingleAutomationClipSelection (copyId, cc);
    else
        clearAutomationClipSelection();
    clipsChanged (currentClipTrackId(), false);
    selectionChanged();
    return true;
}

bool MidiCCLanePanel::duplicateAutomationClip (int clipId, const Automation::LaneId& id)
{
    auto* list = clipsForLane (id);
    if (list == nullptr || clipId < 0)
        return false;
    const auto it = findIn (*list, clipId);
    // A clip without points on this lane is refused here, so the copy can be selected under id
    // without a further test.
    if (it == list->end() || ! automationClipHasLane (*it, id))
        return false;
    Sonvale::AutomationClip copy = *it;
    copy.id = getNextAutomationClipId (processor);
    copy.trackId = id.trackId;
    copy.startBeat = snapBeat (it->startBeat + std::max (it->lengthBeats, 0.0f));
    copy.name = it->name.isEmpty() ? juce::String ("Automation Clip Copy") : it->name + " Copy";
    const int copyId = copy.id;
    list->push_back (std::move (copy));
    setSingleAutomationClipSelection (copyId, id);
    // Only a clip list changed, so the track's own record is enough; a master clip has id.trackId
    // -1 and ends in the full copy.
    clipsChanged (id.trackId, id.type == 3);
    selectionChanged();
    return true;
}

bool MidiCCLanePanel::deleteAutomationClip (int clipId)
{
    if (clipId < 0)
        return false;
    // The id does not tell which list holds the clip, so the master list and all tracks are
    // searched.
    std::size_t removed = std::erase_if (LaneTimeline (processor).getMasterAutomationClips(),
                                         [clipId] (const auto& c) { return c.id == clipId; });
    for (auto& t : LaneTracks (processor).getTracksForEdit())
        removed += std::erase_if (t.automationClips, [clipId] (const auto& c) { return c.id == clipId; });
    if (removed == 0)
        return false;
    // A key pairs a clip id with a cc, so one clip can be selected under several keys, and all of
    // them go.
    const auto keysRemoved = std::erase_if (selectedAutomationClips, [clipId] (const auto& k) { return k.clipId == clipId; });
    // An anchor on the deleted clip moves to the last key still selected, or to -1 for both fields
    // when none is left, so it does not name a clip that is gone.
    if (automationClipAnchorId == clipId)
    {
        if (selectedAutomationClips.empty())
            automationClipAnchorId = automationClipAnchorCC = -1;
        else
        {
            automationClipAnchorId = selectedAutomationClips.rbegin()->clipId;
            automationClipAnchorCC = selectedAutomationClips.rbegin()->cc;
        }
    }
    // The callback runs only if the selection lost a key; for a clip that was not selected the
    // repaint is enough.
    if (keysRemoved > 0 && onAutomationClipsChanged)
        onAutomationClipsChanged();
    LaneEditSteps (processor).markStateDirty();
    repaint();
    return true;
}

bool MidiCCLanePanel::activateAutomationClipLoopAtCurrentLength (int clipId)
{
    // Chooses the loop window in clip beats: the time selection where it overlaps the clip, else
    // the span of the clip's contents, else the whole clip.
    auto* clip = findAutomationClipById (clipId);
    if (clip == nullptr || clip->lengthBeats <= 0.0f)
        return false;
    const float length = clip->lengthBeats, maxStart = std::max (length - 0.001f, 0.0f);
    const float clipStart = clip->startBeat, clipEnd = clipStart + length;
    float loopStart = 0.0f, loopLength = std::max (length, 0.001f);
    const float selLo = std::min (timeSelectionStart, timeSelectionEnd);
    const float selHi = std::max (timeSelectionStart, timeSelectionEnd);
    const float overlapStart = std::max (clipStart, selLo), overlapEnd = std::min (clipEnd, selHi);
    // Reads loopStart by reference, so loopStart has to be set before each call. The span is kept
    // inside the clip and at 0.001 or more: with length 4 and loopStart 3, a span of 2 becomes 1.
    const auto fit = [&] (float span) {
        return span < 0.001f ? 0.001f : std::min (span, std::max (length - loopStart, 0.001f));
    };
    // For a clip from 8 to 12 and a selection from 9 to 14 the overlap is 9 to 12, which gives
    // loopStart 1 and loopLength 3.
    if (hasTimeSelection && overlapEnd - overlapStart > 0.001f)
    {
        loopStart = juce::jlimit (0.0f, maxStart, overlapStart - clipStart);
        loopLength = fit (overlapEnd - overlapStart);
    }
    else
    {
        bool any = false;
        float lo = 0.0f, hi = 0.0f;
        // Widens lo and hi over events and points alike; the first beat taken sets both, so the
        // initial zeros do not count as content.
        const auto take = [&] (float b) {
            if (b < 0.0f || b > length)
                return;
            lo = any ? std::min (lo, b) : b;
            hi = any ? std::max (hi, b) : b;
            any = true;
        };
        for (const auto& e : clip->ccAutomation)
            take (e.beat);
        for (const auto& p : clip->points)
            take (p.beat);
        if (any)
        {
            // Contents on a single beat still give a window: beat 1 alone makes u 1 and v 1.001.
            const float u = std::max (lo, 0.0f), v = std::min (std::max (hi, lo + 0.001f), length);
            loopStart = juce::jlimit (0.0f, maxStart, u);
            loopLength = fit (v - u);
        }
    }
    // A clip that already loops over this window, to within 0.0001 beat, is refused before an edit
    // is opened for no change.
    if (clip->loopCount >= 2 && std::abs (clip->loopStartBeat - loopStart) <= 0.0001f
        && std::abs (clip->loopLengthBeats - loopLength) <= 0.0001f)
        return false;
    auto edit = LaneEditSteps (processor).beginEdit ("Loop Automation Clip");
    clip = findAutomationClipById (clipId);
    clip->loopStartBeat = loopStart;
    clip->loopLengthBeats = loopLength;
    // Two is the smallest count treated as looping here; a higher count the clip already has is
    // kept.
    clip->loopCount = std::max (clip->loopCount, 2);
    LaneEditSteps (processor).markStateDirty();
    return true;
}
