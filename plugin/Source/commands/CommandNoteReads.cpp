/*
 * Gives commands their note access by forwarding to the processor: notes, timeline, reads and
 * change marks go to the note store access, resolved geometry to the note frequencies.
 */
#include "commands/CommandNoteReads.h"

#include "processor/ProcessorFacets.h"
#include "processor/NoteFrequencies.h"

const Sonvale::Note* CommandNotes::findNoteById (int id) const noexcept
{
    return processor.getNoteStoreAccess().findNoteById (id);
}

std::vector<Sonvale::Note> CommandNotes::getNotes() const
{
    return processor.getNoteStoreAccess().getNotes();
}

std::shared_ptr<const std::vector<Sonvale::Note>> CommandNotes::getTimelineNotesShared() const
{
    return processor.getNoteStoreAccess().getTimelineNotesShared();
}

// For reading notes and links together: the integrity report copies both through one such object,
// kept alive until the copying is done.
NoteReads CommandNotes::read() const { return processor.getNoteStoreAccess().read(); }

void CommandNotes::markNoteLinkDataChanged (bool scheduleStateUpdate) const
{
    processor.getNoteStoreAccess().markNoteLinkDataChanged (scheduleStateUpdate);
}

std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> CommandNotes::getResolvedNoteGeometrySnapshot() const
{
    return processor.getNoteFrequencies().getResolvedNoteGeometrySnapshot();
}
