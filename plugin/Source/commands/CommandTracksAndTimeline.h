#pragma once

// The command server's calls on the track list and the transport, answered in
// CommandTracksAndTimeline.cpp alone, so an edit of those areas' headers
// recompiles that one file of the commands. A handle is made on the spot from
// the processor it is given.

#include "model/Track.h"
#include "model/TimeSignatureMap.h"

#include <vector>

class ProcessorFacets;

// The track list: the records, a track by id, the selected and aux tracks.
class CommandTracks
{
public:
    explicit CommandTracks (ProcessorFacets& p) noexcept : processor (p) {}

    const std::vector<Sonvale::Track>& getTracks() const;
    int trackIndexForId (int trackId) const;
    int getNumTracks() const;
    int getSelectedTrackId() const;
    std::vector<int>& getVisibleCCLanes (int trackId) const;

private:
    ProcessorFacets& processor;
};

// The tempo, signatures, start beat, playhead and loop section, and the transport calls.
class CommandTimeline
{
public:
    explicit CommandTimeline (ProcessorFacets& p) noexcept : processor (p) {}

    bool isPreviewPlaying() const;
    double getPreviewPlayheadBeat() const;
    const TimeSignatureMap& getTimeSignatureMap() const;
    int getBeatsPerBar() const;
    int getBeatDenominator() const;
    float getGridSwingAmount() const;
    bool isGridSwingEnabled() const;
    int getGridSwingDivision() const;

private:
    ProcessorFacets& processor;
};
