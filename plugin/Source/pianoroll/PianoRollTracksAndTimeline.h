#pragma once

// The piano roll's calls on the track list and the transport, answered in
// PianoRollTracksAndTimeline.cpp alone, so an edit of those areas' headers
// recompiles that one file of the roll. A handle is made on the spot from
// the processor the roll edits.

#include "model/Track.h"
#include "model/TimeSignatureMap.h"

#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::preview
{
class TransportBridge;
}

// The track list: the records, a track by id, the selected and aux tracks.
class RollTracks
{
public:
    explicit RollTracks (ProcessorFacets& p) noexcept : processor (p) {}

    const std::vector<Sonvale::Track>& getTracks() const;
    int trackIndexForId (int trackId) const;
    int getSelectedTrackId() const;
    void setSelectedTrackId (int trackId) const;
    const std::set<int>& getAuxTrackIds() const;

private:
    ProcessorFacets& processor;
};

// The tempo, signatures, start beat, playhead and loop section, and the transport keys.
class RollTimeline
{
public:
    explicit RollTimeline (ProcessorFacets& p) noexcept : processor (p) {}

    float getPreviewBpm() const;
    double getPreviewStartBeat() const;
    bool isPreviewPlaying() const;
    double getPreviewPlayheadBeat() const;
    bool isLoopEnabled() const;
    bool hasLoopSection() const;
    double getLoopSectionStart() const;
    double getLoopSectionEnd() const;
    const TimeSignatureMap& getTimeSignatureMap() const;
    void togglePreviewTransport() const;
    void countTimeSelectionStretch() const;
    void setLoopSection (bool enabled, double startBeat, double endBeat) const;
    void setPreviewStartBeat (double beat) const;
    Sonvale::preview::TransportBridge* getTransportBridge() const;

private:
    ProcessorFacets& processor;
};
