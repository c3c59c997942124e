// The timeline views' one file that calls the track list and transport areas.

#include "arranger/ArrangerTracksAndTimeline.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "processor/TimelineState.h"
#include "processor/Transport.h"
#include "playback/preview/PreviewServices.h"

// Passes each call straight to one of the processor's areas and keeps no state beyond the
// processor reference. Track reads go to the track list, while track edits, selection and new
// tracks go to the track settings. Tempo, playhead, loop, signature and swing reads come from the
// timeline state, and the calls that change them or fetch the bridge go to the transport. Nothing
// is checked, clamped or cached here, so limits and failure results are those of the area called.
const std::vector<Sonvale::Track>& ArrangerTracks::getTracks() const { return processor.getTrackList().getTracks(); }
// The method is const yet gives writable tracks, because a const handle still refers to a
// non-const processor. Code that only reads should use getTracks, which goes to the track list
// instead.
std::vector<Sonvale::Track>& ArrangerTracks::getTracksForEdit() const { return processor.getTrackSettings().getTracksForEdit(); }
int ArrangerTracks::trackIndexForId (int trackId) const { return processor.getTrackList().trackIndexForId (trackId); }
int ArrangerTracks::getSelectedTrackId() const { return processor.getTrackList().getSelectedTrackId(); }
// The getter reads the track list but the change goes through the track settings, so the two calls
// meet only inside the processor.
void ArrangerTracks::setSelectedTrackId (int trackId) const { processor.getTrackSettings().setSelectedTrackId (trackId); }
int ArrangerTracks::addTrack (bool saveUndo) const { return processor.getTrackSettings().addTrack (saveUndo); }

float ArrangerTimeline::getPreviewBpm() const { return processor.getTimelineState().getPreviewBpm(); }
double ArrangerTimeline::getPreviewStartBeat() const { return processor.getTimelineState().getPreviewStartBeat(); }
bool ArrangerTimeline::isPreviewPlaying() const { return processor.getTimelineState().isPreviewPlaying(); }
// The host's flag is loaded afresh on each call, so two calls in one handler may differ. Keep the
// result in a local where one decision depends on it, as the arranger's key handler does.
bool ArrangerTimeline::isHostPlaying() const { return processor.getTimelineState().hostIsPlaying.load(); }
double ArrangerTimeline::getPreviewPlayheadBeat() const { return processor.getTimelineState().getPreviewPlayheadBeat(); }
double ArrangerTimeline::getShuttleRate() const { return processor.getTimelineState().getShuttleRate(); }
bool ArrangerTimeline::isLoopEnabled() const { return processor.getTimelineState().isLoopEnabled(); }
double ArrangerTimeline::getLoopStartBeat() const { return processor.getTimelineState().getLoopStartBeat(); }
double ArrangerTimeline::getLoopSectionEnd() const { return processor.getTimelineState().getLoopSectionEnd(); }
const TimeSignatureMap& ArrangerTimeline::getTimeSignatureMap() const { return processor.getTimelineState().getTimeSignatureMap(); }
float ArrangerTimeline::getGridSwingAmount() const { return processor.getTimelineState().getGridSwingAmount(); }
bool ArrangerTimeline::isGridSwingEnabled() const { return processor.getTimelineState().isGridSwingEnabled(); }
int ArrangerTimeline::getGridSwingDivision() const { return processor.getTimelineState().getGridSwingDivision(); }
// The loop's switch and both its beats travel in one call, so a caller changing one of them must
// pass the other two as well.
void ArrangerTimeline::setLoopSection (bool enabled, double startBeat, double endBeat) const { processor.getTransport().setLoopSection (enabled, startBeat, endBeat); }
void ArrangerTimeline::setPreviewStartBeat (double beat) const { processor.getTransport().setPreviewStartBeat (beat); }
void ArrangerTimeline::movePreviewPlayhead (double beat) const { processor.getTransport().movePreviewPlayhead (beat); }
int ArrangerTimeline::addOrUpdateTimeSignatureMarker (double beat, int numerator, int denominator) const { return processor.getTransport().addOrUpdateTimeSignatureMarker (beat, numerator, denominator); }
bool ArrangerTimeline::removeTimeSignatureMarkerAtBeat (double beat, double tolerance) const { return processor.getTransport().removeTimeSignatureMarkerAtBeat (beat, tolerance); }
// The pointer is handed on as it comes, without a null test.
Sonvale::preview::TransportBridge* ArrangerTimeline::getTransportBridge() const { return processor.getTransport().getTransportBridge(); }
