/*
 * Forwards the start of an edit to the notes and links area and the dirty mark to its own area,
 * keeping no state of the edit itself.
 */
#include "commands/CommandEditSteps.h"

#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/NotesAndLinks.h"

NoteEdit CommandEditSteps::beginEdit (const juce::String& label) { return processor.getNotesAndLinks().beginEdit (label); }

NoteEdit CommandEditSteps::beginSessionEdit (const juce::String& label)
{
    return processor.getNotesAndLinks().beginSessionEdit (label);
}

void CommandEditSteps::markStateDirty() { processor.getDirtyMarks().markStateDirty(); }
