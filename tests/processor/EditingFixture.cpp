/*
 * Defines the fixture helpers that set raw host parameters and reach the recording and undo
 * facets, whose headers the fixture's own header does not include.
 */
#include "EditingFixture.h"

#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/UndoSteps.h"
#include "support/HostParameters.h"

namespace editingtest
{
void EditingFixture::setParam (const char* id, float value)
{
    zibrotest::setRawParameter (p, id, value);
}

MidiCC::TrackCCAutomation& EditingFixture::ccAutomation (int trackId) { return p.getRecording().getCCAutomation (trackId); }

std::size_t EditingFixture::undoDepth() const { return p.getUndoSteps().undoDepth(); }
} // namespace editingtest
