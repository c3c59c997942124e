#pragma once

// The timeline views' calls on the track list and the transport, answered in
// ArrangerTracksAndTimeline.cpp alone, so an edit of those areas' headers
// recompiles that one file of the timeline views. A handle is made on the spot from
// the processor it is given.

#include "model/Track.h"
#include "model/TimeSignatureMap.h"

#include <vector>

class ProcessorFacets;
namespace Sonvale::preview
{
class TransportBridge;
}

// The track list: the records, a track by id, the selected and aux tracks.
class ArrangerTracks
{
public:
    explicit ArrangerTracks (ProcessorFacets& p) noexcept : processor (p) {}

    const std::vector<Sonvale::Track>& getTracks() const;
    std::vector<Sonvale::Track>& getTracksForEdit() const;
    int trackIndexForId (int trackId) const;
    int getSelectedTrackId() const;
    void setSelectedTrackId (int trackId) const;
    int addTrack (bool saveUndo) const;

private:
    ProcessorFacets& processor;
};

// The tempo, signatures, start beat, playhead and loop section, and the transport calls.
class ArrangerTimeline
{
public:
    explicit ArrangerTimeline (ProcessorFacets& p) noexcept : processor (p) {}

    float getPreviewBpm() const;
    double getPreviewStartBeat() const;
    bool isPreviewPlaying() const;
    bool isHostPlaying() const;
    double getPreviewPlayheadBeat() const;
    double getShuttleRate() const;
    bool isLoopEnabled() const;
    double getLoopStartBeat() const;
    double getLoopSectionEnd() const;
    const TimeSignatureMap& getTimeSignatureMap() const;
    float getGridSwingAmount() const;
    bool isGridSwingEnabled() const;
    int getGridSwingDivision() const;
    void setLoopSection (bool enabled, double startBeat, double endBeat) const;
    void setPreviewStartBeat (double beat) const;
    void movePreviewPlayhead (double beat) const;
    int addOrUpdateTimeSignatureMarker (double beat, int numerator, int denominator) const;
    bool removeTimeSignatureMarkerAtBeat (double beat, double tolerance) const;
    Sonvale::preview::TransportBridge* getTransportBridge() const;

private:
    ProcessorFacets& processor;
};
