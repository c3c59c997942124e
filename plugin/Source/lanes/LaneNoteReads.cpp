#include "lanes/LaneNoteReads.h"

#include "processor/ProcessorFacets.h"
#include "processor/NoteStoreAccess.h"

Sonvale::editing::ScopedNoteLock LaneNotes::lockNotes() const
{
    return processor.getNoteStoreAccess().lockNotes();
}

Sonvale::editing::NoteStore& LaneNotes::getNoteStore() const noexcept
{
    return processor.getNoteStoreAccess().getNoteStore();
}
