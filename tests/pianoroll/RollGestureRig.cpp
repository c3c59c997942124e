/*
 * Builds clips, CC lanes and mouse events for the roll tests and looks up the notes and clips that
 * result. Writes go through the processor's facets, and the lookups read the same facets back, so
 * a test can set up a clip, find one pass of a note and aim an event at its pixel. Tracks are
 * chosen by position in the list, while CC lanes go by track id.
 */
#include "RollEditRig.h"
#include "RollGestureRig.h"

#include "processor/Recording.h"
#include "support/EditingFixtures.h"

// Returns the track's id, not the clip's, since setLane and pointsOf need it. The clip's full
// length is passLength times passes: 3 passes of 4 beats make 12.
int rolltest::addLoopingClip (ProcessorFacets& p, int index, int clipId, float start, float passLength, int passes,
                              std::vector<int> keys, std::vector<int>* ids)
{
    auto& track = p.getTrackSettings().getTracksForEdit()[(size_t) index];
    editingtest::addMidiClip (p.getNotesAndLinks(), track, clipId, start, passLength * (float) passes, passes,
                              passLength, std::move (keys), ids);
    return track.id;
}

void rolltest::setLane (ProcessorFacets& p, int trackId, int cc, std::vector<MidiCC::AutomationPoint> points)
{
    auto& automation = p.getRecording().getCCAutomation (trackId);
    // Held while the lane is found or made and its points are replaced, so another holder of this
    // lock never meets a half-written lane.
    const juce::SpinLock::ScopedLockType held (automation.lock);
    automation.getOrCreateLane (cc).points = std::move (points);
}

std::vector<MidiCC::AutomationPoint> rolltest::pointsOf (ProcessorFacets& p, int trackId, int cc)
{
    auto& automation = p.getRecording().getCCAutomation (trackId);
    const juce::SpinLock::ScopedLockType held (automation.lock);
    // The matching lane's points are copied out before the lock is released. A missing lane and a
    // lane without points both give an empty vector.
    for (const auto& lane : automation.lanes)
        if (lane.cc == cc)
            return lane.points;
    return {};
}

juce::MouseEvent rolltest::dragAt (PianoRollComponent& roll, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (x, y);
    // The press position equals the current one, so the event reports no distance from its start;
    // the final true marks it as dragged.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &roll, &roll, now, at, now, 1, true);
}

juce::MouseEvent rolltest::eventAt (PianoRollComponent& roll, juce::Point<int> at, int flags, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &roll, &roll, now, at.toFloat(),
                             now, clicks, false);
}

std::optional<Sonvale::Note> rolltest::instance (ProcessorFacets& p, int clipId, int clipNoteId, int repeat)
{
    for (const auto& n : p.getNotesAndLinks().getTimelineNotes())
        if (n.fromClipId == clipId && (n.sourceNoteId >= 0 ? n.sourceNoteId : n.id) == clipNoteId
            && std::max (n.fromClipRepeatIndex, 0) == repeat && ! n.clipProjectionScratch)
            return n;
    return std::nullopt;
}

const Sonvale::Clip* rolltest::clipOf (ProcessorFacets& p, int trackIndex, int clipId)
{
    for (const auto& c : p.getTrackSettings().getTracks()[(size_t) trackIndex].clips)
        if (c.id == clipId)
            return &c;
    return nullptr;
}

juce::Point<int> rolltest::centreOf (const PianoRollComponent& roll, const Sonvale::Note& n)
{
    // The cast comes before the halving: 1.5 beats at 50 px give 75, then 37.
    return { roll.beatToX (n.startBeat) + (int) (n.lengthBeats * roll.pixelsPerBeat) / 2,
             roll.midiNoteToY (n.midiNote) + (int) roll.noteHeight / 2 };
}
