/*
 * Hands each roll edit to the notes area of the ProcessorFacets it is given, with no check, lock
 * or change mark of its own, so ids, ranges and lock state reach the editing code as the caller
 * left them. Nothing is remembered between calls, and any needed order is the caller's to keep.
 * Results pass back unchanged, except that createLink and addTimelineNoteTargetingClipByStart
 * reduce a result object to its id.
 */
#include "pianoroll/PianoRollNoteEdits.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"

namespace pianoroll
{
int createLink (ProcessorFacets& target, int slaveNoteId, int masterNoteId)
{
    // Only the id of the result survives. Both arguments are plain ints, so swapping slave and
    // master compiles and links the notes the other way round.
    return target.getNotesAndLinks().createLink (slaveNoteId, masterNoteId).linkId;
}

bool setLinkRatio (ProcessorFacets& target, int linkId, int slaveHarmonic, int masterHarmonic, bool cascade)
{
    return target.getNotesAndLinks().setLinkRatio (linkId, slaveHarmonic, masterHarmonic, cascade);
}

bool deleteTimelineNoteByAddress (ProcessorFacets& target, const Sonvale::TimelineNoteAddress& address)
{
    return target.getNotesAndLinks().deleteTimelineNoteByAddress (address);
}

void setLoopCrossfade (ProcessorFacets& target, int loopId, float beats)
{
    target.getNotesAndLinks().setLoopCrossfade (loopId, beats);
}

int moveNotesToTrack (ProcessorFacets& target, const std::set<int>& noteIds, int trackId)
{
    return target.getNotesAndLinks().moveNotesToTrack (noteIds, trackId);
}

bool unbounceNote (ProcessorFacets& target, int noteId)
{
    return target.getNotesAndLinks().unbounceNote (noteId);
}

void addNote (ProcessorFacets& target, int midiNote, float startBeat)
{
    target.getNotesAndLinks().addNote (midiNote, startBeat);
}

int addNoteWithParams (ProcessorFacets& target, int midiNote, float startBeat, float lengthBeats, int velocity, int trackId)
{
    return target.getNotesAndLinks().addNoteWithParams (midiNote, startBeat, lengthBeats, velocity, trackId);
}

void deleteNoteById (ProcessorFacets& target, int noteId)
{
    target.getNotesAndLinks().deleteNoteById (noteId);
}

void deleteLinkById (ProcessorFacets& target, int linkId)
{
    target.getNotesAndLinks().deleteLinkById (linkId);
}

// Takes no lock here because the caller already holds it. An absent cents value is passed on as
// absent, not turned into 0.
bool setTimelineNotePitchForLinkMutation (ProcessorFacets& target, int noteId, int key, std::optional<float> cents)
{
    return target.getNotesAndLinks().setTimelineNotePitchForLinkMutation (noteId, key, cents);
}

int addTimelineNoteTargetingClipByStart (ProcessorFacets& target, const Sonvale::Note& note, float startBeat,
                                         int trackId)
{
    // Only the note's id is kept from the result.
    return target.getNotesAndLinks().addTimelineNoteTargetingClipByStart (note, startBeat, trackId).noteId;
}

bool createLinkWithRatio (ProcessorFacets& target, int slaveNoteId, int masterNoteId, int slaveHarmonic,
                          int masterHarmonic, bool cascade, bool notify)
{
    return target.getNotesAndLinks().createLinkWithRatio (slaveNoteId, masterNoteId, slaveHarmonic, masterHarmonic,
                                                          cascade, notify);
}

void onHarmonicLinksChanged (ProcessorFacets& target, const std::vector<int>& noteIds)
{
    // A caller that has been writing must close its write scope before this call.
    target.getNotesAndLinks().onHarmonicLinksChanged (noteIds);
}

void resizeNoteLoop (ProcessorFacets& target, int loopId, float startBeat, float endBeat)
{
    // Both edges are absolute beats, so a caller dragging one edge passes the other at its present
    // value.
    target.getNotesAndLinks().resizeNoteLoop (loopId, startBeat, endBeat);
}

void resizeNoteLoopVertical (ProcessorFacets& target, int loopId, float topPitch, float bottomPitch)
{
    target.getNotesAndLinks().resizeNoteLoopVertical (loopId, topPitch, bottomPitch);
}

void setLoopVerticalReps (ProcessorFacets& target, int loopId, int layersUp, int layersDown)
{
    // Both counts are set together. A caller that changes one direction has to pass the loop's
    // stored count for the other.
    target.getNotesAndLinks().setLoopVerticalReps (loopId, layersUp, layersDown);
}

void setLoopRepetitions (ProcessorFacets& target, int loopId, int repetitions)
{
    // Passing the count the loop already has is a meaningful call:
    // propagateLoopChangesForSelectedNotes does so to have the copies rebuilt from edited sources.
    target.getNotesAndLinks().setLoopRepetitions (loopId, repetitions);
}

void regenerateLoopRepetitions (ProcessorFacets& target, int loopId)
{
    // The loop move in handleLoopMouseDrag calls this after its own writes are finished, so the
    // repeats are rebuilt from the moved sources.
    target.getNotesAndLinks().regenerateLoopRepetitions (loopId);
}

void repositionSlaveForCascade (ProcessorFacets& target, int linkId)
{
    target.getNotesAndLinks().repositionSlaveForCascade (linkId);
}

void addNoteToLoop (ProcessorFacets& target, int noteId, int loopId)
{
    // tryAddNoteToLoop first shifts the note onto the source region, then calls this.
    target.getNotesAndLinks().addNoteToLoop (noteId, loopId);
}

void propagateSourceNoteChange (ProcessorFacets& target, int noteId)
{
    // The loop commands pass the id of a source note here, never that of the repetition which was
    // edited.
    target.getNotesAndLinks().propagateSourceNoteChange (noteId);
}

void updateCrossIterationPatternRatios (ProcessorFacets& target, int loopId)
{
    // Called before setLoopRepetitions when selected loop notes are written back.
    target.getNotesAndLinks().updateCrossIterationPatternRatios (loopId);
}

void recalculateIntraLoopLinkRatios (ProcessorFacets& target, int noteId)
{
    target.getNotesAndLinks().recalculateIntraLoopLinkRatios (noteId);
}

void resolveNoteOverlaps (ProcessorFacets& target, int noteId, const std::set<int>& protectedIds)
{
    target.getNotesAndLinks().resolveNoteOverlaps (noteId, protectedIds);
}

void setNoteToEdoStep (ProcessorFacets& target, int noteId, int step)
{
    target.getNotesAndLinks().setNoteToEdoStep (noteId, step);
}

void setNoteEdoMicroCents (ProcessorFacets& target, int noteId, float microCents)
{
    target.getNotesAndLinks().setNoteEdoMicroCents (noteId, microCents);
}

void setLinkMasterHarmonic (ProcessorFacets& target, int linkId, int value)
{
    target.getNotesAndLinks().setLinkMasterHarmonic (linkId, value);
}

void recalculateLinkRatio (ProcessorFacets& target, int linkId)
{
    target.getNotesAndLinks().recalculateLinkRatio (linkId);
}

void materializeResolvedPitchForNotes (ProcessorFacets& target, const std::set<int>& noteIds, int octaves)
{
    target.getNotesAndLinks().materializeResolvedPitchForNotes (noteIds, octaves);
}

void detachNoteFromLoop (ProcessorFacets& target, int noteId)
{
    target.getNotesAndLinks().detachNoteFromLoop (noteId);
}

void dissolveNoteLoop (ProcessorFacets& target, int loopId)
{
    target.getNotesAndLinks().dissolveNoteLoop (loopId);
}

void deleteNoteLoop (ProcessorFacets& target, int loopId)
{
    target.getNotesAndLinks().deleteNoteLoop (loopId);
}
} // namespace pianoroll
