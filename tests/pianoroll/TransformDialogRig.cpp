/*
 * Gives the dialog tests a standalone processor, ways to add notes and undo, and a text of the
 * project to compare before and after a dialog. Tests take project() and the undo and redo depths
 * first, run a dialog and compare them again.
 */
#include "TransformDialogRig.h"

#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"

#include <sstream>

namespace dialogtest
{
DialogRig::DialogRig() : processor (createProcessor (ProcessorFlavour::standaloneProgram())) {}

DialogRig::~DialogRig() = default;

NotesAndLinks& DialogRig::notes() { return processor->getNotesAndLinks(); }

// Velocity is fixed at 100 and the note goes on the first track, so the processor must have at
// least one.
int DialogRig::add (int key, float start, float length)
{
    return notes().addNoteWithParams (key, start, length, 100, processor->getTrackSettings().getTracks().front().id);
}

// Items are written in store order, so a changed order reads as a change too. A note looks like
// "n1:60@0+2v100". Floats print with six significant digits, and finer differences do not show.
std::string DialogRig::project() const
{
    auto& area = processor->getNotesAndLinks();
    std::ostringstream out;
    for (const auto& n : area.getNotes())
        out << "n" << n.id << ":" << n.midiNote << "@" << n.startBeat << "+" << n.lengthBeats << "v" << n.velocity << " ";
    for (const auto& l : area.getLinks())
        out << "l" << l.id << ":" << l.slaveNoteId << ">" << l.masterNoteId << "=" << l.slaveHarmonic << "/"
            << l.masterHarmonic << "o" << l.octaveTranspose << " ";
    for (const auto& loop : area.getNoteLoops())
        out << "loop" << loop.id << " ";
    // The next ids are part of the text, so a cancelled preview that removed its notes but used up
    // ids would still differ.
    const auto counters = processor->getUndoSteps().captureTransformState();
    out << "next " << counters.nextNoteId << " " << counters.nextLinkId << " " << counters.nextLoopId;
    return out.str();
}

std::size_t DialogRig::undoDepth() const { return processor->getUndoSteps().undoDepth(); }
std::size_t DialogRig::redoDepth() const { return processor->getUndoSteps().redoDepth(); }
void DialogRig::undo() { processor->getUndoSteps().undo(); }

const juce::String& DialogRig::openDialogTitle() const
{
    return processor->getProgramServices().getEditorLink().openTransformDialog;
}

juce::TextButton* buttonWithText (juce::Component& dialog, const juce::String& text)
{
    // Searches direct children only and returns the first exact match, or null when there is none.
    for (auto* child : dialog.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}
} // namespace dialogtest
