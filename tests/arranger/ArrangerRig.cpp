/*
 * Carries out the rig's helpers by reaching through the processor to its undo history, tuned
 * output and video sidecar, keeping no state of its own.
 */
#include "ArrangerRig.h"

#include "processor/MediaPlayback.h"
#include "processor/TunedOutput.h"
#include "processor/UndoSteps.h"
#include "video/VideoSidecar.h"

std::size_t arrangertest::undoDepth (ProcessorFacets& p) { return p.getUndoSteps().undoDepth(); }

void arrangertest::undo (ProcessorFacets& p) { p.getUndoSteps().undo(); }

void arrangertest::setChordCursorEnabled (ProcessorFacets& p, bool on) { p.getTunedOutput().setChordCursorEnabled (on); }

double arrangertest::chordCursorPosition (ProcessorFacets& p) { return p.getTunedOutput().getChordCursorPosition(); }

void arrangertest::placeChordCursor (ProcessorFacets& p, double beat)
{
    p.getTunedOutput().chordCursorEnabled = true;
    p.getTunedOutput().chordCursorBeat = beat;
}

void arrangertest::setVideoHelperProgram (ProcessorFacets& p, const juce::File& program)
{
    // Creates the sidecar if there is none yet, so the program can be set first.
    p.getMediaPlayback().getOrCreateVideoSidecar().helperProgram = program;
}

// Call this only once a sidecar exists, for example after setVideoHelperProgram, since it does not
// create one.
bool arrangertest::videoHelperRunning (ProcessorFacets& p) { return p.getMediaPlayback().getVideoSidecar()->isHelperRunning(); }
