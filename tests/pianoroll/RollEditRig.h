#pragma once

// What the roll's edit-command tests share: the notes made by a command,
// controller lanes set and read under their lock, and a repeat selection
// whose preparation is refused.

#include "PianoRollRig.h"
#include "RollGestureRig.h"

#include "model/MidiCCAutomation.h"

#include <map>
#include <set>
#include <vector>

namespace rolltest
{
inline std::set<int> idsOf (RollRig& r)
{
    std::set<int> ids;
    for (const auto& n : r.notes().getTimelineNotes())
        ids.insert (n.id);
    return ids;
}

// The notes made since `before`, by key.
inline std::map<int, Sonvale::Note> madeByKey (RollRig& r, const std::set<int>& before)
{
    std::map<int, Sonvale::Note> made;
    for (const auto& n : r.notes().getTimelineNotes())
        if (before.count (n.id) == 0)
            made[n.midiNote] = n;
    return made;
}

// A track's controller lane set and read under its lock (in RollGestureRig.cpp, apart from the recording area).
void setLane (ProcessorFacets& p, int trackId, int cc, std::vector<MidiCC::AutomationPoint> points);
std::vector<MidiCC::AutomationPoint> pointsOf (ProcessorFacets& p, int trackId, int cc);

// A repeat of a looping clip is selected and its clip can no longer be split: the preparation refuses.
inline void selectAnUnpreparableRepeat (RollRig& r)
{
    std::vector<int> clipNotes;
    addLoopingClip (*r.p, 0, 1, 8.0f, 4.0f, 2, { 60 }, &clipNotes);
    const auto repeat = instance (*r.p, 1, clipNotes[0], 1);
    ASSERT_TRUE (repeat.has_value());
    r.roll->addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (*repeat));
    for (auto& c : r.p->getTrackSettings().getTracksForEdit()[0].clips)
        c.lengthBeats = 0.0f;
    r.roll->onProjectionFailure = [] (const juce::String&) {};
}
} // namespace rolltest
