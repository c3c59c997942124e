// The note clipboard: copy of the time selection's or the selection's notes,
// the links among them and every track's CC points over the span; paste at
// the time selection's start or the snapped playhead, the notes moved by the
// track positions between the selected track and the first copied note's.
//
// CC lanes are walked by the tracks' ids (an id no track has reaches no
// track's lanes). A lane's new point list is built outside its track's spin
// lock and swapped in under it, so the render's try-lock is missed only for a
// copy and a swap.

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "editing/NoteStore.h"
#include "model/Track.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "pianoroll/PianoRollSamples.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace
{
constexpr float pointTolerance = 0.001f; // as Lane::setPoint matches a point
constexpr float protectedBeat = 0.001f;  // points below it are never removed

// The ids in track order, so an index into the result is a track's position. positionOf and
// pastedTrackId rely on that.
std::vector<int> trackIdsOf (ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& track : RollTracks (p).getTracks())
        ids.push_back (track.id);
    return ids;
}

// The track's index in the list, or -1 for an id that is not in it. Callers have to test for -1
// before using it as an index.
int positionOf (const std::vector<int>& trackIds, int trackId)
{
    const auto it = std::find (trackIds.begin(), trackIds.end(), trackId);
    return it == trackIds.end() ? -1 : (int) (it - trackIds.begin());
}

// Both comparisons are strict, so touching does not count: for a span from 4 to 8, a note from 3
// to 4 is out and one from 3.5 to 4.5 is in.
bool overlapsSpan (const Sonvale::Note& note, float s, float e)
{
    return note.startBeat < e && note.startBeat + note.lengthBeats > s;
}

// The pasted notes, in order, that overlap a stored note of their track and
// key outside the paste: the only ones an overlap pass can change, as the
// notes it trims only get shorter. Each pass scans the whole project, so a
// paste of thousands of notes into open space skips them all.
std::vector<int> pastedNotesMeetingOthers (const RollNotes& notes, const std::vector<int>& newIds,
                                           const std::set<int>& pasted)
{
    // Grouped by track and key, so a pasted note is compared just with the notes it could collide
    // with.
    std::map<std::pair<int, int>, std::vector<std::pair<float, float>>> others;
    // Holds pointers to the stored notes, so no note may be written while this function uses them.
    std::unordered_map<int, const Sonvale::Note*> byId;
    std::vector<int> meeting;
    const auto reads = notes.read();
    const auto view = reads.store().notes();
    for (std::size_t i = 0; i < view.size(); ++i)
    {
        const auto& n = view[i];
        if (pasted.count (n.id) != 0)
            byId.emplace (n.id, &n);
        else
            others[{ n.trackId, n.midiNote }].emplace_back (n.startBeat, n.startBeat + n.lengthBeats);
    }
    for (const int id : newIds)
    {
        const auto found = byId.find (id);
        if (found == byId.end())
            continue; // written into a clip: no stored note to resolve
        const auto& a = *found->second;
        const auto bucket = others.find ({ a.trackId, a.midiNote });
        if (bucket == others.end())
            continue;
        // The same strict test as in overlapsSpan: a pasted note from 4 to 5 does not meet one
        // from 5 to 6.
        const float s = a.startBeat, e = a.startBeat + a.lengthBeats;
        if (std::any_of (bucket->second.begin(), bucket->second.end(),
                         [s, e] (const auto& b) { return s < b.second && e > b.first; }))
            meeting.push_back (id);
    }
    return meeting;
}
} // namespace

// Copies the lane's points between two beats, counted from the first of them, and adds the lane's
// values at both edges. The excerpt thus keeps its shape when the nearest points lie outside the
// span: for 4 to 8 with one point at 6 it holds beats 0, 2 and 4, provided the lane has values at
// the edges.
std::vector<MidiCC::AutomationPoint> PianoRollComponent::captureLanePoints (const MidiCC::Lane& lane, float from,
                                                                            float to)
{
    std::vector<MidiCC::AutomationPoint> captured;
    if (lane.points.empty())
        return captured;
    // A negative value means that the lane has none at this beat, so no edge point is made up.
    if (const float a = lane.getValueAtBeat (from); a >= 0.0f)
        captured.push_back ({ 0.0f, a });
    // The binary search needs the lane's points sorted by beat.
    const auto first = std::lower_bound (lane.points.begin(), lane.points.end(), from,
                                         [] (const MidiCC::AutomationPoint& p, float beat) { return p.beat < beat; });
    // A stored point exactly at the start follows the edge value at the same beat 0.
    // pasteLanePoints later folds the two into one.
    for (auto it = first; it != lane.points.end() && it->beat <= to; ++it)
        captured.push_back ({ it->beat - from, it->value });
    const float length = to - from;
    // The far edge gets a point unless the last one captured already lies within the tolerance of
    // it, which prevents a double point there.
    if (const float b = lane.getValueAtBeat (to);
        b >= 0.0f && (captured.empty() || std::abs (captured.back().beat - length) > pointTolerance))
        captured.push_back ({ length, b });
    return captured;
}

// Returns the lane with the span from at to at + length replaced by the copied points. It works on
// plain lists and touches no shared state, which is what lets the caller run it without the lock.
// Both the lane and the result are sorted by beat.
std::vector<MidiCC::AutomationPoint> PianoRollComponent::pasteLanePoints (
    const std::vector<MidiCC::AutomationPoint>& lane, const std::vector<MidiCC::AutomationPoint>& relative, float at,
    float length)
{
    using Point = MidiCC::AutomationPoint;
    const auto byBeat = [] (const Point& a, const Point& b) { return a.beat < b.beat; };
    std::vector<Point> kept;
    kept.reserve (lane.size());
    const float end = at + length;
    // Both ends are included: a paste at 8 with length 4 removes points at 8 and at 12. A point at
    // beat 0 survives a paste at 0, and a copied point landing there overwrites its value instead.
    for (const auto& point : lane)
        if (! (point.beat >= protectedBeat && point.beat >= at && point.beat <= end))
            kept.push_back (point);

    // setPoint one after another: the first point (in beat order) within the
    // tolerance takes the value, else a new point goes after those of its beat.
    // The new points are held apart and merged once, so a paste costs the
    // lane once rather than once per point.
    std::vector<Point> added;
    // The search starts and ends twice the tolerance away, so rounding in the subtraction cannot
    // hide a candidate; the exact test inside the loop decides. The returned pointer is valid
    // until the list next changes.
    const auto firstWithin = [] (std::vector<Point>& list, float beat) -> Point* {
        auto it = std::lower_bound (list.begin(), list.end(), beat - 2.0f * pointTolerance,
                                    [] (const Point& p, float b) { return p.beat < b; });
        for (; it != list.end() && it->beat <= beat + 2.0f * pointTolerance; ++it)
            if (std::abs (it->beat - beat) <= pointTolerance)
                return &*it;
        return nullptr;
    };
    for (const auto& rel : relative)
    {
        const float beat = at + rel.beat;
        const float value = std::clamp (rel.value, 0.0f, 1.0f);
        auto* inKept = firstWithin (kept, beat);
        auto* inAdded = firstWithin (added, beat);
        // With a match in both lists the earlier beat wins and a tie goes to the kept point, the
        // order in which one merged list would have been searched.
        if (inKept != nullptr && (inAdded == nullptr || inKept->beat <= inAdded->beat))
            inKept->value = value;
        else if (inAdded != nullptr)
            inAdded->value = value;
        else
            added.insert (std::upper_bound (added.begin(), added.end(), Point { beat, value }, byBeat),
                          Point { beat, value });
    }
    std::vector<Point> merged;
    merged.reserve (kept.size() + added.size());
    // For equal beats the merge puts kept points ahead of added ones.
    std::merge (kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter (merged), byBeat);
    return merged;
}

// Shifts a copied note's track by a number of positions and stops at the first or last track. With
// ids 3, 7 and 9, a note from 7 moved by 1 goes to 9, and moved by 5 it also goes to 9. A track
// that has since been removed gives the fallback, and an empty list returns the copied id
// unchanged.
int PianoRollComponent::pastedTrackId (const std::vector<int>& trackIds, int copiedTrackId, int offsetPositions,
                                       int fallbackTrackId)
{
    if (trackIds.empty())
        return copiedTrackId;
    const int position = positionOf (trackIds, copiedTrackId);
    if (position < 0)
        return fallbackTrackId;
    return trackIds[(size_t) std::clamp (position + offsetPositions, 0, (int) trackIds.size() - 1)];
}

// Replaces the clipboard's CC lanes with excerpts of the given span, stored under track id and CC
// number. Each track's lock is taken in turn and released before the next, so no two are held
// together.
void PianoRollComponent::copyCCAutomationToClipboard (float fromBeat, float toBeat)
{
    clipboardCCAutomation.clear();
    auto& recording = getEditProcessor()->getRecording();
    for (const int trackId : trackIdsOf (*getEditProcessor()))
    {
        const auto& automation = recording.getCCAutomation (trackId);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        for (const auto& lane : automation.lanes)
        {
            if (lane.points.empty())
                continue;
            auto points = captureLanePoints (lane, fromBeat, toBeat);
            if (! points.empty())
                clipboardCCAutomation[{ trackId, lane.cc }] = std::move (points);
        }
    }
}

// CC points ignore the track offset that the pasted notes get. A lane the track lacks is created
// first, so the copied points also land on a track that has lost that lane.
void PianoRollComponent::pasteCCAutomationFromClipboard (float atBeat)
{
    auto& p = *getEditProcessor();
    const auto trackIds = trackIdsOf (p);
    for (const auto& [key, points] : clipboardCCAutomation)
    {
        // Back to the track it was copied from; a removed track takes nothing.
        if (positionOf (trackIds, key.trackId) < 0)
            continue;
        auto& automation = p.getRecording().getCCAutomation (key.trackId);
        std::vector<MidiCC::AutomationPoint> current;
        {
            const juce::SpinLock::ScopedLockType held (automation.lock);
            current = automation.getOrCreateLane (key.ccNumber).points;
        }
        // Runs between the two locks on the local copy. The whole copied span is passed, so old
        // points are cleared even where the excerpt has none.
        auto written = pasteLanePoints (current, points, atBeat, clipboardSpanBeats);
        {
            const juce::SpinLock::ScopedLockType held (automation.lock);
            // The swap leaves the old points in written, which was declared outside this block, so
            // their memory is freed after the lock is released. The lane is looked up again
            // because a reference from the first lock could have gone stale.
            automation.getOrCreateLane (key.ccNumber).points.swap (written);
        }
    }
}

// Fills the clipboard from the time selection if there is one, otherwise from the selected notes.
// Offsets count from the start of the span, so a paste just adds its target beat. With neither
// selection the clipboard ends up empty.
void PianoRollComponent::copyNotesToClipboard()
{
    clipboardNotes.clear();
    clipboardLinks.clear();
    clipboardCCAutomation.clear();
    clipboardSpanBeats = 0.0f;

    const RollNotes notes (*getEditProcessor());
    const auto timeline = notes.getTimelineNotesShared();
    float s = 0.0f, e = 0.0f;
    if (beatRuler != nullptr && beatRuler->hasSelection())
    {
        s = beatRuler->selectionStartBeat;
        e = beatRuler->selectionEndBeat;
        // Notes that reach into the span are copied whole. One that starts before it gets a
        // negative offset: for a selection from 4, a note at 3.5 is stored with -0.5 and is pasted
        // half a beat before the target.
        for (const auto& note : *timeline)
            if (overlapsSpan (note, s, e))
                clipboardNotes.push_back ({ note.id, note.startBeat - s, note });
        clipboardSpanBeats = e - s;
    }
    else if (! selectedNoteIds.empty())
    {
        // Each id keeps a list, as more than one timeline note may carry the same id.
        std::unordered_map<int, std::vector<const Sonvale::Note*>> byId;
        for (const auto& note : *timeline)
            if (selectedNoteIds.count (note.id) != 0)
                byId[note.id].push_back (&note);
        // Starts at the largest float so that the first note sets it. The offsets need the final
        // minimum, which is why the notes are gathered in a second loop.
        s = std::numeric_limits<float>::max();
        e = 0.0f;
        for (const auto& [id, list] : byId)
            for (const auto* note : list)
            {
                s = std::min (s, note->startBeat);
                e = std::max (e, note->startBeat + note->lengthBeats);
            }
        // Follows the order of the selection and not of the timeline. The first entry matters,
        // since pasting takes its track as the origin of the track offset.
        for (const int id : selectedNoteIds)
            if (const auto found = byId.find (id); found != byId.end())
                for (const auto* note : found->second)
                    clipboardNotes.push_back ({ id, note->startBeat - s, *note });
        // Selected ids without a timeline note would leave the start at its huge initial value and
        // make the length meaningless. Zeroing both also skips the CC copy below.
        if (clipboardNotes.empty())
            s = e = 0.0f;
        clipboardSpanBeats = e - s;
    }

    for (const auto& copied : clipboardNotes)
        logLine ("[COPY] Note id=" + juce::String (copied.copiedNoteId) + " midi="
                 + juce::String (copied.note.midiNote) + " offset=" + juce::String (copied.offsetBeats));

    std::unordered_set<int> copiedIds;
    for (const auto& copied : clipboardNotes)
        copiedIds.insert (copied.copiedNoteId);
    // A link is kept just when both of its notes were copied; one that leads out of the copied
    // group has no counterpart to attach to.
    if (! copiedIds.empty())
        for (const auto& link : notes.getLinks())
            if (copiedIds.count (link.slaveNoteId) != 0 && copiedIds.count (link.masterNoteId) != 0)
                clipboardLinks.push_back ({ link.slaveNoteId, link.masterNoteId, link.slaveHarmonic,
                                            link.masterHarmonic, link.octaveTranspose });

    if (e > s)
        copyCCAutomationToClipboard (s, e);

    logLine ("[COPY] Copied " + juce::String ((int) clipboardNotes.size()) + " notes + "
             + juce::String ((int) clipboardLinks.size()) + " links + "
             + juce::String ((int) clipboardCCAutomation.size()) + " CC lanes to clipboard, length="
             + juce::String (clipboardSpanBeats));
}

// Adds the notes first, as links need their new ids, then restores links and selection, settles
// overlaps with notes already there, and pastes the CC lanes. An empty note clipboard ends it
// before an edit is begun.
void PianoRollComponent::pasteNotesFromClipboard()
{
    if (clipboardNotes.empty())
        return;
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    auto edit = PianoRollUndo (p).beginEdit ("Paste notes");

    const bool timeSelection = beatRuler != nullptr && beatRuler->hasSelection();
    // A time selection's start is used as it is; just the playhead is snapped to the grid.
    const float at = timeSelection ? beatRuler->selectionStartBeat
                                   : snapBeatToGridOnly ((float) RollTimeline (p).getPreviewPlayheadBeat());

    // Track ids only grow, so the offset is one of positions, not of ids.
    const auto trackIds = trackIdsOf (p);
    const int selectedTrack = getEffectiveSelectedTrackId();
    const int selectedPosition = positionOf (trackIds, selectedTrack);
    const int firstPosition = positionOf (trackIds, clipboardNotes.front().note.trackId);
    // With tracks 3, 7 and 9, a first note from 3 and track 9 selected give an offset of 2. If
    // either track is missing from the list the offset is 0 and notes go back to their own tracks.
    const int offset = selectedPosition >= 0 && firstPosition >= 0 ? selectedPosition - firstPosition : 0;
    // Takes notes whose track no longer exists: the selected track if it is valid, else the first
    // one.
    const int fallbackTrack = selectedPosition >= 0 ? selectedTrack : (trackIds.empty() ? 0 : trackIds.front());

    logLine ("[PASTE] Pasting " + juce::String ((int) clipboardNotes.size()) + " notes at beat " + juce::String (at)
             + " trackOffset=" + juce::String (offset));

    std::vector<int> newIds;
    std::unordered_map<int, int> newIdOf;
    newIds.reserve (clipboardNotes.size());
    for (const auto& copied : clipboardNotes)
    {
        auto note = copied.note;
        note.trackId = pastedTrackId (trackIds, note.trackId, offset, fallbackTrack);
        note.startBeat = at + copied.offsetBeats;
        // The copy may stem from a clip. Clearing its origin makes the pasted note independent of
        // that clip and its repeats.
        note.fromClipId = -1;
        note.fromClipRepeatIndex = 0;
        const int id = pianoroll::addTimelineNoteTargetingClipByStart (p, note, note.startBeat, note.trackId);
        // A note that was not added gets no entry in the id map, so its links drop out below as
        // well.
        if (id < 0)
            continue;
        newIds.push_back (id);
        newIdOf[copied.copiedNoteId] = id;
        logLine ("[PASTE] Created note id=" + juce::String (id) + " midi=" + juce::String (note.midiNote)
                 + " beat=" + juce::String (note.startBeat));
    }

    for (const auto& link : clipboardLinks)
    {
        // Translates both ends from copied to new ids, so the links join the pasted notes and
        // leave the originals alone.
        const auto slave = newIdOf.find (link.slaveNoteId), master = newIdOf.find (link.masterNoteId);
        if (slave != newIdOf.end() && master != newIdOf.end())
            pianoroll::createLinkWithRatio (p, slave->second, master->second, link.slaveHarmonic,
                                            link.masterHarmonic, true, true);
    }

    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    selectedNoteIds.insert (newIds.begin(), newIds.end());

    // Marks which notes are new, so overlaps among the pasted notes themselves are not counted as
    // meeting others.
    const std::set<int> pasted (newIds.begin(), newIds.end());
    for (const int id : pastedNotesMeetingOthers (notes, newIds, pasted))
        pianoroll::resolveNoteOverlaps (p, id, pasted);

    if (! clipboardCCAutomation.empty())
        pasteCCAutomationFromClipboard (at);

    // Cleared late because the target beat came from it; the ruler is then told of the change.
    if (timeSelection)
    {
        beatRuler->clearTimeSelection();
        beatRuler->notifySelectionChanged();
    }

    PianoRollSamples (p).ensureSamplesLoaded (notes.getTimelineNotes());
    for (const int id : newIds)
        tryAddNoteToLoop (id);
    refreshSwingMorphAnchorsForCurrentNotes (&selectedNoteIds.ids());

    invalidateRelationshipCache();
    // Comes after all notes, links and overlap trims are written, so whoever reacts to the mark
    // finds the finished paste.
    notes.markNoteLinkDataChanged (true);
    repaint();
}
