// The piano roll's one file that calls the track list and transport areas.

#include "pianoroll/PianoRollTracksAndTimeline.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "processor/TimelineState.h"
#include "processor/Transport.h"
#include "playback/preview/PreviewServices.h"

const std::vector<Sonvale::Track>& RollTracks::getTracks() const { return processor.getTrackList().getTracks(); }
// isNoteVisibleInFilter takes a negative index to mean that no track has this id.
int RollTracks::trackIndexForId (int trackId) const { return processor.getTrackList().trackIndexForId (trackId); }
int RollTracks::getSelectedTrackId() const { return processor.getTrackList().getSelectedTrackId(); }
// The selection is read through the track list but written through the track settings. These
// methods are const because the handle holds only a reference: const covers the handle, not the
// processor behind it.
void RollTracks::setSelectedTrackId (int trackId) const { processor.getTrackSettings().setSelectedTrackId (trackId); }
const std::set<int>& RollTracks::getAuxTrackIds() const { return processor.getTrackList().getAuxTrackIds(); }

float RollTimeline::getPreviewBpm() const { return processor.getTimelineState().getPreviewBpm(); }
double RollTimeline::getPreviewStartBeat() const { return processor.getTimelineState().getPreviewStartBeat(); }
bool RollTimeline::isPreviewPlaying() const { return processor.getTimelineState().isPreviewPlaying(); }
double RollTimeline::getPreviewPlayheadBeat() const { return processor.getTimelineState().getPreviewPlayheadBeat(); }
// Whether looping is on and whether a section exists are separate questions, and the bounds below
// are handed on without asking either.
bool RollTimeline::isLoopEnabled() const { return processor.getTimelineState().isLoopEnabled(); }
bool RollTimeline::hasLoopSection() const { return processor.getTimelineState().hasLoopSection(); }
double RollTimeline::getLoopSectionStart() const { return processor.getTimelineState().getLoopSectionStart(); }
double RollTimeline::getLoopSectionEnd() const { return processor.getTimelineState().getLoopSectionEnd(); }
const TimeSignatureMap& RollTimeline::getTimeSignatureMap() const { return processor.getTimelineState().getTimeSignatureMap(); }
// From here the calls go to the transport, while the reads above come from the timeline state.
void RollTimeline::togglePreviewTransport() const { processor.getTransport().togglePreviewTransport(); }
void RollTimeline::countTimeSelectionStretch() const { processor.getTransport().countTimeSelectionStretch(); }
// The three values pass through unchanged: nothing here orders or clamps the two beats.
void RollTimeline::setLoopSection (bool enabled, double startBeat, double endBeat) const { processor.getTransport().setLoopSection (enabled, startBeat, endBeat); }
void RollTimeline::setPreviewStartBeat (double beat) const { processor.getTransport().setPreviewStartBeat (beat); }
// The header only forward-declares the bridge, so a caller that does more than hold or compare the
// pointer has to include its definition.
Sonvale::preview::TransportBridge* RollTimeline::getTransportBridge() const { return processor.getTransport().getTransportBridge(); }
