// The rigs' recording media operations, compiled once: a test that watches
// the arranger's video and audio jobs need not parse the operations' header.

#include "EditorRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "processor/TrackSettings.h"
#include "video/MediaClipOperations.h"

namespace editortest
{
RecordingMediaOperations::RecordingMediaOperations (SonvaleEditor& e, ProcessorFacets* tracksOf)
    : editor (e), ops (std::make_unique<Sonvale::MediaClipOperations>())
{
    if (tracksOf != nullptr)
        ops->tracks = &tracksOf->getTrackSettings().getTracksForEdit();
    editor.arrangerView.mediaOperations = ops.get();
}

RecordingMediaOperations::~RecordingMediaOperations() = default;

std::vector<juce::String> RecordingMediaOperations::recordedCalls() const { return ops->recordedCalls(); }

void RecordingMediaOperations::setVideoHelperExists (bool exists) { ops->videoHelperExists = exists; }

void RecordingMediaOperations::detach() { editor.arrangerView.mediaOperations = nullptr; }
} // namespace editortest
