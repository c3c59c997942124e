#include "ArrangerRig.h"

#include "processor/TunedOutput.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

std::size_t arrangertest::undoDepth (ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoStack().size(); }

void arrangertest::undo (ProcessorFacets& p) { p.getUndoSteps().undo(); }

void arrangertest::setChordCursorEnabled (ProcessorFacets& p, bool on) { p.getTunedOutput().setChordCursorEnabled (on); }

double arrangertest::chordCursorPosition (ProcessorFacets& p) { return p.getTunedOutput().getChordCursorPosition(); }

void arrangertest::placeChordCursor (ProcessorFacets& p, double beat)
{
    p.getTunedOutput().chordCursorEnabled = true;
    p.getTunedOutput().chordCursorBeat = beat;
}
