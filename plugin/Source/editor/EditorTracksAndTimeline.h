#pragma once

// The main editor's calls on the track list and the transport, answered in
// EditorTracksAndTimeline.cpp alone, so an edit of those areas' headers
// recompiles that one file of the editor. A handle is made on the spot from
// the processor it is given.

#include "model/MetronomeEngine.h"
#include "model/Track.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"

#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::preview
{
struct MetronomeSettings;
}
namespace Automation
{
struct LaneId;
}

// The track list: the records, a track by id, the selected and aux tracks.
class EditorTracks
{
public:
    explicit EditorTracks (ProcessorFacets& p) noexcept : processor (p) {}

    const std::vector<Sonvale::Track>& getTracks() const;
    int trackIndexForId (int trackId) const;
    int getSelectedTrackId() const;
    void setSelectedTrackId (int trackId) const;
    const std::set<int>& getAuxTrackIds() const;
    bool isAuxPianoRollCollapsed() const;
    void setAuxPianoRollCollapsed (bool collapsed) const;

private:
    ProcessorFacets& processor;
};

// The tempo, signatures, start beat, playhead and loop section, and the transport and preview calls.
class EditorTimeline
{
public:
    explicit EditorTimeline (ProcessorFacets& p) noexcept : processor (p) {}

    float getPreviewBpm() const;
    double getPreviewStartBeat() const;
    bool isPreviewPlaying() const;
    bool isHostPlaying() const;
    double getPreviewPlayheadBeat() const;
    bool isLoopEnabled() const;
    double getLoopSectionStart() const;
    double getLoopSectionEnd() const;
    const TempoMap& getTempoMap() const;
    const TimeSignatureMap& getTimeSignatureMap() const;
    int getBeatsPerBar() const;
    int getBeatDenominator() const;
    float getGridSwingAmount() const;
    bool isGridSwingEnabled() const;
    int getGridSwingDivision() const;
    void setLoopSection (bool enabled, double startBeat, double endBeat) const;
    void seekTo (double beat) const;
    void shuttleStep (int direction) const;
    void shuttleStop() const;
    // Ends the preview of a key the musical typing held.
    void stopMidiNotePreview (int midiNote) const;
    void stopAllPreviews() const;
    bool isRecordingMidiInput() const;
    void setRecordMidiInput (bool on) const;
    void setPreviewBpm (double bpm) const;
    void setBaseTimeSignature (int numerator, int denominator) const;
    void setGridSwingAmount (float amount) const;
    void setGridSwingEnabled (bool enabled) const;
    void setGridSwingDivision (int division) const;
    Sonvale::preview::MetronomeSettings& getMetronomeSettings() const;
    MetronomeEngine& getMetronome() const;
    static Automation::LaneId tempoLaneId();
    // The recorded tempo lane (the last one of that id) has points.
    bool tempoLaneHasPoints() const;

private:
    ProcessorFacets& processor;
};
