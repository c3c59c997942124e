#pragma once

// The editing calls of the notes area that roll files make beside their
// reads (PianoRollNoteReads.h), answered in one file (PianoRollNoteEdits.cpp),
// so those files see neither the editing algorithms' header nor the area's
// read headers. Each does what the notes area's call of the same name does.
// Message thread.

#include <optional>
#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale
{
struct Note;
struct NoteLoop;
struct TimelineNoteAddress;
}

namespace pianoroll
{
// The new link's id, -1 when none was stored.
int createLink (ProcessorFacets& target, int slaveNoteId, int masterNoteId);
bool setLinkRatio (ProcessorFacets& target, int linkId, int slaveHarmonic, int masterHarmonic, bool cascade);
bool deleteTimelineNoteByAddress (ProcessorFacets& target, const Sonvale::TimelineNoteAddress& address);
void setLoopCrossfade (ProcessorFacets& target, int loopId, float beats);
int moveNotesToTrack (ProcessorFacets& target, const std::set<int>& noteIds, int trackId);
bool unbounceNote (ProcessorFacets& target, int noteId);
void addNote (ProcessorFacets& target, int midiNote, float startBeat);
int addNoteWithParams (ProcessorFacets& target, int midiNote, float startBeat, float lengthBeats, int velocity, int trackId);
void deleteNoteById (ProcessorFacets& target, int noteId);
void deleteLinkById (ProcessorFacets& target, int linkId);
// The new note's id, -1 when none was stored.
int addTimelineNoteTargetingClipByStart (ProcessorFacets& target, const Sonvale::Note& note, float startBeat,
                                         int trackId);
bool createLinkWithRatio (ProcessorFacets& target, int slaveNoteId, int masterNoteId, int slaveHarmonic,
                          int masterHarmonic, bool cascade, bool notify);
// Without the note lock held.
void onHarmonicLinksChanged (ProcessorFacets& target, const std::vector<int>& noteIds);
void resizeNoteLoop (ProcessorFacets& target, int loopId, float startBeat, float endBeat);
void resizeNoteLoopVertical (ProcessorFacets& target, int loopId, float topPitch, float bottomPitch);
void setLoopVerticalReps (ProcessorFacets& target, int loopId, int layersUp, int layersDown);
void setLoopRepetitions (ProcessorFacets& target, int loopId, int repetitions);
void regenerateLoopRepetitions (ProcessorFacets& target, int loopId);
void setNoteToEdoStep (ProcessorFacets& target, int noteId, int step);
void setNoteEdoMicroCents (ProcessorFacets& target, int noteId, float microCents);
void setLinkMasterHarmonic (ProcessorFacets& target, int linkId, int value);
void recalculateLinkRatio (ProcessorFacets& target, int linkId);
void materializeResolvedPitchForNotes (ProcessorFacets& target, const std::set<int>& noteIds, int octaves);
void detachNoteFromLoop (ProcessorFacets& target, int noteId);
void dissolveNoteLoop (ProcessorFacets& target, int loopId);
void deleteNoteLoop (ProcessorFacets& target, int loopId);
void resolveNoteOverlaps (ProcessorFacets& target, int noteId, const std::set<int>& protectedIds);
void addNoteToLoop (ProcessorFacets& target, int noteId, int loopId);
void propagateSourceNoteChange (ProcessorFacets& target, int noteId);
void updateCrossIterationPatternRatios (ProcessorFacets& target, int loopId);
void recalculateIntraLoopLinkRatios (ProcessorFacets& target, int noteId);
// Note lock held.
void repositionSlaveForCascade (ProcessorFacets& target, int linkId);
// Note lock held.
bool setTimelineNotePitchForLinkMutation (ProcessorFacets& target, int noteId, int key,
                                          std::optional<float> cents = std::nullopt);
} // namespace pianoroll
