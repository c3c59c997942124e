// The lane panels' one file that calls the track list and transport areas.

#include "lanes/LaneTracksAndTimeline.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "processor/TimelineState.h"
#include "processor/Transport.h"
#include "model/AutomationClip.h"

#include <algorithm>

// Answers each call by asking the processor for the area concerned and passing the result straight
// through, so nothing is cached here and a handle holds only a reference to the processor. The
// read-only track list comes from getTrackList and the editable one from getTrackSettings, while
// tempo and signatures come from getTimelineState. A separate scan finds the highest clip id over
// the master and track lists.
const std::vector<Sonvale::Track>& LaneTracks::getTracks() const { return processor.getTrackList().getTracks(); }
std::vector<Sonvale::Track>& LaneTracks::getTracksForEdit() const { return processor.getTrackSettings().getTracksForEdit(); }
int LaneTracks::trackIndexForId (int trackId) const { return processor.getTrackList().trackIndexForId (trackId); }
int LaneTracks::getNumTracks() const { return processor.getTrackList().getNumTracks(); }
std::vector<int>& LaneTracks::getVisibleCCLanes (int trackId) const { return processor.getTrackSettings().getVisibleCCLanes (trackId); }

float LaneTimeline::getPreviewBpm() const { return processor.getTimelineState().getPreviewBpm(); }
const TimeSignatureMap& LaneTimeline::getTimeSignatureMap() const { return processor.getTimelineState().getTimeSignatureMap(); }
std::vector<Sonvale::AutomationClip>& LaneTimeline::getMasterAutomationClips() const { return processor.getTransport().getMasterAutomationClips(); }
void LaneTimeline::syncAutomationTempoToTempoMap (bool markDirty) const { processor.getTransport().syncAutomationTempoToTempoMap (markDirty); }

int largestAutomationClipId (const ProcessorFacets& processor)
{
    // Starting at 0 answers for a project without clips; master ids 3 and 7 with a track id 5 give
    // 7.
    int largest = 0;
    for (const auto& c : processor.getTimelineState().getMasterAutomationClips())
        largest = std::max (largest, c.id);
    for (const auto& t : processor.getTrackList().getTracks())
        for (const auto& c : t.automationClips)
            largest = std::max (largest, c.id);
    return largest;
}
