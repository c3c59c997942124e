/*
 * Forwards beginEdit to the processor's notes area and returns the resulting NoteEdit.
 */
#include "arranger/ArrangerUndo.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

NoteEdit ArrangerUndo::beginEdit (const juce::String& label) { return processor.getNotesAndLinks().beginEdit (label); }

