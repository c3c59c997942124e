/*
 * Passes four note edits straight through to the processor's notes area, which is fetched afresh
 * on each call, so no state is kept here between calls.
 */
#include "editor/EditorNoteEdits.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"

namespace EditorNoteEdits
{
int moveNotesToTrack (ProcessorFacets& processor, const std::set<int>& noteIds, int trackId)
{
    return processor.getNotesAndLinks().moveNotesToTrack (noteIds, trackId);
}

void resnapLinkedNotes (ProcessorFacets& processor, const std::set<int>& noteIds)
{
    processor.getNotesAndLinks().resnapLinkedNotes (noteIds);
}

int regrooveStoredNotes (ProcessorFacets& processor, const Sonvale::editing::GrooveGrid& oldGrid,
                         const Sonvale::editing::GrooveGrid& newGrid)
{
    return processor.getNotesAndLinks().regrooveStoredNotes (oldGrid, newGrid);
}

// Positions are float beats: a caller that holds a double, as step input does, narrows it before
// calling.
void addNoteWithParamsTargetingClipByStart (ProcessorFacets& processor, int midiNote, float startBeat,
                                            float lengthBeats, int velocity, int trackId)
{
    processor.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (midiNote, startBeat, lengthBeats, velocity, trackId);
}
} // namespace EditorNoteEdits
