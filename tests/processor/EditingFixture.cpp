#include "EditingFixture.h"

#include "processor/Recording.h"
#include "processor/UndoSteps.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace editingtest
{
void EditingFixture::setParam (const char* id, float value)
{
    auto* param = p.getParameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

MidiCC::TrackCCAutomation& EditingFixture::ccAutomation (int trackId) { return p.getRecording().getCCAutomation (trackId); }

std::size_t EditingFixture::undoDepth() const { return p.getUndoSteps().getUndoHistories().undoStack().size(); }
} // namespace editingtest
