/*
 * Passes the lanes' reads on to the processor's note store access.
 */
#include "lanes/LaneNoteReads.h"

#include "processor/ProcessorFacets.h"
#include "processor/NoteStoreAccess.h"

NoteReads LaneNotes::read() const { return processor.getNoteStoreAccess().read(); }
