#pragma once

// The lane panels' calls on the track list and the transport, answered in
// LaneTracksAndTimeline.cpp alone, so an edit of those areas' headers
// recompiles that one file of the lane panels. A handle is made on the spot from
// the processor it is given.

#include "model/Track.h"
#include "model/TimeSignatureMap.h"

#include <vector>

class ProcessorFacets;
namespace Sonvale
{
struct AutomationClip;
}

// The track list: the records, a track by id, the selected and aux tracks.
class LaneTracks
{
public:
    explicit LaneTracks (ProcessorFacets& p) noexcept : processor (p) {}

    const std::vector<Sonvale::Track>& getTracks() const;
    std::vector<Sonvale::Track>& getTracksForEdit() const;
    int trackIndexForId (int trackId) const;
    int getNumTracks() const;
    std::vector<int>& getVisibleCCLanes (int trackId) const;

private:
    ProcessorFacets& processor;
};

// The tempo, signatures, start beat, playhead and loop section, and the transport calls.
class LaneTimeline
{
public:
    explicit LaneTimeline (ProcessorFacets& p) noexcept : processor (p) {}

    float getPreviewBpm() const;
    const TimeSignatureMap& getTimeSignatureMap() const;
    std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() const;
    void syncAutomationTempoToTempoMap (bool markDirty) const;

private:
    ProcessorFacets& processor;
};

// The largest automation clip id of the master clips and every track's, 0 with none.
int largestAutomationClipId (const ProcessorFacets& processor);
