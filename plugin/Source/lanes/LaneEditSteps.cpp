/*
 * Forwards each request to the facet that owns it, so lane sources reach the undo and dirty-mark
 * areas without including their headers.
 */
#include "lanes/LaneEditSteps.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"

NoteEdit LaneEditSteps::beginEdit (const juce::String& label) { return processor.getNotesAndLinks().beginEdit (label); }

void LaneEditSteps::markStateDirty() { processor.getDirtyMarks().markStateDirty(); }
void LaneEditSteps::markTrackStateDirty (int trackId) { processor.getDirtyMarks().markTrackStateDirty (trackId); }
