// Duplicate notes: the passage under the time selection (an insert: the free
// notes after it make room and the time selection moves onto the copy) or the
// selected notes, repeated one span later (rounded up to the grid), with the
// links among them, tied to their sources or the sources' masters when
// Auto-Link is on, and the CC points of the span written after its end.
// The caller takes the undo step and repaints.

#include "pianoroll/PianoRollComponent.h"

#include "arranger/BeatRulerComponent.h"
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
#include <unordered_set>

namespace
{
// Keeps the order in which link ids arrive, so links are repositioned below in the order they were
// made, and a link id handed back twice is repositioned only once.
void appendOnce (std::vector<int>& list, int id)
{
    if (std::find (list.begin(), list.end(), id) == list.end())
        list.push_back (id);
}
} // namespace

// Rounds the span up to whole cells of 1/division beat: 1.0 to 2.3 at division 4 is 5.2 cells, so
// 6 cells, an offset of 1.5 beats. A division below 1 counts as 1, which also keeps the final
// division away from zero.
float PianoRollComponent::duplicateOffsetBeats (float startBeat, float endBeat, int division)
{
    const float d = (float) std::max (1, division);
    // A span of whole cells keeps its length: end - start carries the rounding
    // of both ends (4.1 ... 8.1 gives 4.0000005), which must not add a cell.
    const float rounding = 4.0f * std::numeric_limits<float>::epsilon()
                           * std::max ({ 1.0f, std::abs (startBeat), std::abs (endBeat) });
    // Without the subtraction, 4.0000005 beats at division 4 would be 16.000002 cells and round up
    // to 17, or 4.25 beats instead of 4.
    return std::ceil ((endBeat - startBeat - rounding) * d) / d;
}

// The steps depend on their order: gather the sources, measure the offset, make room, add the
// copies, then clone links, since cloning needs the complete map from source id to copy id. The
// offset computed once here also shifts the CC points and the time selection, so all of them stay
// aligned.
void PianoRollComponent::duplicateNotes (bool inheritMaster)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);

    std::vector<Sonvale::Note> sources;
    float s = 0.0f, e = 0.0f;
    // A time selection wins over selected notes: when the ruler has one, selectedNoteIds is not
    // consulted for the sources.
    const bool insert = beatRuler != nullptr && beatRuler->hasSelection();
    if (insert)
    {
        s = beatRuler->selectionStartBeat;
        e = beatRuler->selectionEndBeat;
        // Overlap is enough, but touching is not: for a selection of 4 to 8, a note from 3 to 5 is
        // taken whole, while one ending at 4 or starting at 8 is left out.
        for (const auto& note : *notes.getTimelineNotesShared())
            if (note.startBeat < e && note.startBeat + note.lengthBeats > s)
                sources.push_back (note);
    }
    else if (! selectedNoteIds.empty())
    {
        // Starts at the largest float so the first note found sets it. Ids that no longer resolve
        // to a note are skipped, and if none resolves the function returns before s is used.
        s = std::numeric_limits<float>::max();
        e = 0.0f;
        for (const int id : selectedNoteIds)
            if (auto note = notes.findTimelineNoteById (id))
            {
                s = std::min (s, note->startBeat);
                e = std::max (e, note->startBeat + note->lengthBeats);
                sources.push_back (std::move (*note));
            }
    }
    if (sources.empty())
        return;

    const int division = snapDivision > 0 ? snapDivision : getEffectiveSnapDivisionForDenominator (beatDenominator);
    const float offset = duplicateOffsetBeats (s, e, division);

    std::unordered_set<int> sourceIds;
    for (const auto& note : sources)
        sourceIds.insert (note.id);

    // Into the step the caller took.
    auto edit = notes.continueLastStep();
    // Room is made before the copies exist. Done afterwards, this loop would also push the copies
    // that land at or after e.
    if (insert)
    {
        bool moved = false;
        {
            auto writes = edit.write();
            const auto view = writes.store().notes();
            for (std::size_t i = 0; i < view.size(); ++i)
            {
                const auto& note = view[i];
                // Only free notes move, not those projected from a clip or marked as scratch. A
                // note that starts before e stays put even if it rings on past e.
                if (note.fromClipId >= 0 || note.clipProjectionScratch || note.startBeat < e
                    || sourceIds.count (note.id) != 0)
                    continue;
                writes.noteAt (i).startBeat += offset;
                moved = true;
            }
        }
        if (moved)
            notes.markNoteLinkDataChanged (true);
    }

    logLine ("[DUPLICATE] Starting duplication of " + juce::String ((int) sources.size())
             + " notes, selectionLength=" + juce::String (offset));

    std::vector<int> newIds;
    std::map<int, int> newIdOf; // source id -> copy
    for (const auto& source : sources)
    {
        auto copy = source;
        copy.startBeat += offset;
        // -1 marks the copy as a free note, the same reading of fromClipId that the push loop
        // above relies on.
        copy.fromClipId = -1;
        copy.fromClipRepeatIndex = 0;
        if (autoLinkEnabled)
            copy.centsOffset = 0.0f;
        const int id = pianoroll::addTimelineNoteTargetingClipByStart (p, copy, copy.startBeat, copy.trackId);
        // A source whose copy could not be added gets no entry in newIdOf, so the link passes
        // below pass over it as if it had not been duplicated.
        if (id < 0)
            continue;
        newIds.push_back (id);
        newIdOf[source.id] = id;
        logLine ("[DUPLICATE] Cloned note " + juce::String (source.id) + " -> " + juce::String (id)
                 + " midi=" + juce::String (source.midiNote) + " beat=" + juce::String (source.startBeat) + " -> "
                 + juce::String (copy.startBeat));
    }

    std::vector<int> clonedLinks;
    // Read once, before the first link is cloned, and used again by the Auto-Link pass to find
    // masters outside the duplicated set.
    const auto links = notes.getLinks();
    for (const auto& link : links)
    {
        const auto slave = newIdOf.find (link.slaveNoteId), master = newIdOf.find (link.masterNoteId);
        // A link is cloned here only when both its ends were copied. One whose master stayed
        // outside is handled in the Auto-Link pass, and only with inheritMaster.
        if (slave == newIdOf.end() || master == newIdOf.end())
            continue;
        logLine ("[DUPLICATE LINK] Cloning link " + juce::String (link.id) + " (master="
                 + juce::String (link.masterNoteId) + " slave=" + juce::String (link.slaveNoteId)
                 + ") -> newMaster=" + juce::String (master->second) + " newSlave=" + juce::String (slave->second));
        if (const int made = copyHarmonicLinkToNewPair (link, slave->second, master->second); made >= 0)
        {
            appendOnce (clonedLinks, made);
            logLine ("[DUPLICATE LINK] Copied harmonic settings: ratio=" + juce::String (link.slaveHarmonic) + "/"
                     + juce::String (link.masterHarmonic) + " octave=" + juce::String (link.octaveTranspose));
        }
    }

    // Say A is duplicated and follows B, which is not: with inheritMaster the copy of A is linked
    // to B, otherwise to A itself. The copy falls back to its source only if neither the cloning
    // above nor the inheriting gave it a master.
    if (autoLinkEnabled)
        for (const auto& [sourceId, copyId] : newIdOf)
        {
            bool tied = hasIncomingHarmonicLink (copyId);
            if (inheritMaster)
                for (const auto& link : links)
                    if (link.slaveNoteId == sourceId && newIdOf.count (link.masterNoteId) == 0)
                        if (const int made = copyHarmonicLinkToNewPair (link, copyId, link.masterNoteId); made >= 0)
                        {
                            appendOnce (clonedLinks, made);
                            tied = true;
                        }
            if (! tied)
                pianoroll::createLink (p, copyId, sourceId);
        }

    // Runs after all links are in place, and one write access spans the whole loop; it is closed
    // before the change is announced below.
    if (! clonedLinks.empty())
    {
        auto writes = edit.write();
        for (const int linkId : clonedLinks)
            pianoroll::repositionSlaveForCascade (p, linkId);
    }
    if (! clonedLinks.empty())
        notes.markNoteLinkDataChanged (true);

    logLine ("[DUPLICATE CC] timeSelStart=" + juce::String (s) + " timeSelEnd=" + juce::String (e)
             + " selLen=" + juce::String (offset) + " push=" + (insert ? "yes" : "no"));
    auto& recording = p.getRecording();
    // Goes over all tracks, not just those of the sources, and over its own copy of the track
    // list.
    for (const auto& track : std::vector<Sonvale::Track> (RollTracks (p).getTracks()))
    {
        auto& automation = recording.getCCAutomation (track.id);
        std::vector<MidiCC::Lane> lanes;
        {
            // The lanes are copied out under the lock, so capturing, pasting and logging do not
            // hold up other users of the spin lock.
            const juce::SpinLock::ScopedLockType held (automation.lock);
            lanes = automation.lanes;
        }
        for (auto& lane : lanes)
        {
            const auto captured = captureLanePoints (lane, s, e);
            logLine ("[DUP CC] track=" + juce::String (track.id) + " cc=" + juce::String (lane.cc)
                     + " lanePoints=" + juce::String ((int) lane.points.size())
                     + " toCopy=" + juce::String ((int) captured.size()));
            if (captured.empty())
                continue;
            auto written = pasteLanePoints (lane.points, captured, e, offset);
            // Counted before the swap, because afterwards written holds the lane's old points.
            // They are freed when it goes out of scope, after the lock is released.
            const int count = (int) written.size();
            {
                const juce::SpinLock::ScopedLockType held (automation.lock);
                automation.getOrCreateLane (lane.cc).points.swap (written);
            }
            logLine ("[DUP CC] After insert: lanePoints=" + juce::String (count));
        }
    }

    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    selectedNoteIds.insert (newIds.begin(), newIds.end());

    if (insert)
    {
        // Moving both ends by the offset lets a repeated call continue the chain: 4 to 8 becomes 8
        // to 12, and the next copy lands at 12.
        beatRuler->selectionStartBeat += offset;
        beatRuler->selectionEndBeat += offset;
    }

    PianoRollSamples (p).ensureSamplesLoaded (notes.getTimelineNotes());
    for (const int id : newIds)
        tryAddNoteToLoop (id);
}
