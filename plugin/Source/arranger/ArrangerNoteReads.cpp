/*
 * Hands every read on unchanged to the note store access, which is fetched from the processor anew
 * on each call. No result is kept here, so a caller that needs one consistent picture should hold
 * on to what it got.
 */
#include "arranger/ArrangerNoteReads.h"

#include "processor/ProcessorFacets.h"
#include "model/ClipConversions.h"
#include "processor/NoteStoreAccess.h"

std::vector<Sonvale::Note> ArrangerNotes::getNotes() const
{
    return processor.getNoteStoreAccess().getNotes();
}

std::vector<Sonvale::ArrangerTimelineItem> ArrangerNotes::getArrangerTimelineItems() const
{
    return processor.getNoteStoreAccess().getArrangerTimelineItems();
}

int ArrangerNotes::getArrangerContentBeats() const
{
    return processor.getNoteStoreAccess().getArrangerContentBeats();
}

bool ArrangerNotes::getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const
{
    return processor.getNoteStoreAccess().getTrackFreeformMidiBounds (trackId, minStart, maxEnd, count);
}
