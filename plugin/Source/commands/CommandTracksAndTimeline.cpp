// The command server's one file that calls the track list and transport areas.

#include "commands/CommandTracksAndTimeline.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "processor/TimelineState.h"

// Each method fetches its area from processor anew and forwards the call, so a handle keeps no
// state of its own and is usable only while that processor lives. The list is handed on by
// reference; no copy is made here.
const std::vector<Sonvale::Track>& CommandTracks::getTracks() const { return processor.getTrackList().getTracks(); }
int CommandTracks::trackIndexForId (int trackId) const { return processor.getTrackList().trackIndexForId (trackId); }
int CommandTracks::getNumTracks() const { return processor.getTrackList().getNumTracks(); }
int CommandTracks::getSelectedTrackId() const { return processor.getTrackList().getSelectedTrackId(); }
// The const covers the handle alone: the vector comes back by non-const reference, so a caller can
// change it in place.
std::vector<int>& CommandTracks::getVisibleCCLanes (int trackId) const { return processor.getTrackSettings().getVisibleCCLanes (trackId); }

bool CommandTimeline::isPreviewPlaying() const { return processor.getTimelineState().isPreviewPlaying(); }
double CommandTimeline::getPreviewPlayheadBeat() const { return processor.getTimelineState().getPreviewPlayheadBeat(); }
const TimeSignatureMap& CommandTimeline::getTimeSignatureMap() const { return processor.getTimelineState().getTimeSignatureMap(); }
// Beats per bar and the denominator are fetched by separate calls, so the pair is consistent only
// if nothing edits the timeline in between.
int CommandTimeline::getBeatsPerBar() const { return processor.getTimelineState().getBeatsPerBar(); }
int CommandTimeline::getBeatDenominator() const { return processor.getTimelineState().getBeatDenominator(); }
float CommandTimeline::getGridSwingAmount() const { return processor.getTimelineState().getGridSwingAmount(); }
bool CommandTimeline::isGridSwingEnabled() const { return processor.getTimelineState().isGridSwingEnabled(); }
int CommandTimeline::getGridSwingDivision() const { return processor.getTimelineState().getGridSwingDivision(); }
