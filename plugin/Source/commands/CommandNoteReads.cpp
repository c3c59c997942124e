#include "commands/CommandNoteReads.h"

#include "processor/ProcessorFacets.h"
#include "processor/NoteFrequencies.h"

const Sonvale::Note* CommandNotes::findNoteById (int id) const noexcept
{
    return processor.getNoteStoreAccess().findNoteById (id);
}

Sonvale::Note* CommandNotes::findNoteForEdit (int id) const noexcept
{
    return processor.getNoteStoreAccess().findNoteForEdit (id);
}

std::vector<Sonvale::Note> CommandNotes::getNotes() const
{
    return processor.getNoteStoreAccess().getNotes();
}

std::shared_ptr<const std::vector<Sonvale::Note>> CommandNotes::getTimelineNotesShared() const
{
    return processor.getNoteStoreAccess().getTimelineNotesShared();
}

Sonvale::editing::ScopedNoteLock CommandNotes::lockNotes() const
{
    return processor.getNoteStoreAccess().lockNotes();
}

Sonvale::editing::NoteStore& CommandNotes::getNoteStore() const noexcept
{
    return processor.getNoteStoreAccess().getNoteStore();
}

void CommandNotes::markNoteLinkDataChanged (bool scheduleStateUpdate) const
{
    processor.getNoteStoreAccess().markNoteLinkDataChanged (scheduleStateUpdate);
}

Sonvale::harmony::LinkStore& CommandNotes::getLinkStore() const noexcept
{
    return processor.getNoteStoreAccess().getLinkStore();
}

std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> CommandNotes::getResolvedNoteGeometrySnapshot() const
{
    return processor.getNoteFrequencies().getResolvedNoteGeometrySnapshot();
}
