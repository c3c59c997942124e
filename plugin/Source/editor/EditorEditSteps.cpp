/*
 * Hands each call straight to the processor's notes, undo or dirty-mark area; no count or flag is
 * kept here, so pairing suspend with resume is the caller's task.
 */
#include "editor/EditorEditSteps.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/UndoSteps.h"

NoteEdit EditorEditSteps::beginEdit (const juce::String& label) { return processor.getNotesAndLinks().beginEdit (label); }

void EditorEditSteps::suspendUndoCapture() noexcept { processor.getUndoSteps().suspendUndoCapture(); }
void EditorEditSteps::resumeUndoCapture() noexcept { processor.getUndoSteps().resumeUndoCapture(); }
void EditorEditSteps::markStateDirty() { processor.getDirtyMarks().markStateDirty(); }
