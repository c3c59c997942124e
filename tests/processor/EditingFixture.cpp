#include "EditingFixture.h"

#include "processor/Recording.h"
#include "processor/UndoSteps.h"

namespace editingtest
{
MidiCC::TrackCCAutomation& EditingFixture::ccAutomation (int trackId) { return p.getRecording().getCCAutomation (trackId); }

std::size_t EditingFixture::undoDepth() const { return p.getUndoSteps().getUndoHistories().undoStack().size(); }
} // namespace editingtest
