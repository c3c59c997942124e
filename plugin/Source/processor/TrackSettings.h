#pragma once

// The track list and each track's own settings: adding, removing and
// selecting tracks; name, mix, envelope, reverb and channel. The reads of
// the list are TrackList's; the chains and reverbs themselves are
// TrackEffectChains'. Message thread unless said.

#include "model/Track.h"
#include "processor/ProcessorLimits.h"
#include "processor/TrackList.h"

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
class TrackChangeHandshake; // editing/TrackChangeHandshake.h
}
namespace MidiCC
{
struct TrackCCAutomation; // model/MidiCCAutomation.h
}

class TrackSettings : public TrackList
{
    ProcessorFacets& owner;

public:
    explicit TrackSettings (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~TrackSettings();
    TrackSettings (const TrackSettings&) = delete;
    TrackSettings& operator= (const TrackSettings&) = delete;

    // --- tracks (ProcessorTracks.cpp) ---
    void initializeTracks (int count);
    std::vector<Sonvale::Track>& getTracksForEdit() noexcept;

    // The track's ordered list of visible controller lanes (the lanes panel's,
    // saved with the track): by the id's position, else by the id clamped to
    // the positions; with no tracks, an empty list no track owns.
    std::vector<int>& getVisibleCCLanes (int trackId)
    {
        if (visibleCCLanes.empty())
            return (noTrackVisibleCCLanes = {});
        int index = trackIndexForId (trackId);
        if (index < 0)
            index = juce::jlimit (0, (int) visibleCCLanes.size() - 1, trackId);
        return visibleCCLanes[(std::size_t) index];
    }

    const std::array<int, ProcessorLimits::perTrackTableSize>& getTrackTable (int trackIndex) const;

    // --- track list (ProcessorTrackList.cpp); message thread ---
    // Id of the new track, -1 at 256 tracks or when the audio thread did not park in time.
    // saveUndo: takes the undo step of the addition itself.
    int addTrack (bool saveUndo);
    // Unknown ids and the only track are left alone. The undo step the caller
    // took just before is restored from the whole session (the track's engines,
    // chain and hosted plug-ins come back with it); without one, it takes one.
    void removeTrack (int trackId);
    void moveTrackToAux (int trackId);
    void setAuxPianoRollCollapsed (bool collapsed) noexcept;
    // An id naming no track selects the first track (-1 clears); a change is
    // signalled to the host as state other than parameters.
    void setSelectedTrackId (int trackId);
    Sonvale::editing::TrackChangeHandshake& getTrackChangeHandshake() noexcept;
    std::size_t getTrackArrayLength (int which) const noexcept;

    // --- track mix and envelope (ProcessorTrackMix.cpp); message thread ---
    // Setters ignore unknown ids and mark the state dirty only on a change.
    void setTrackName (int trackId, const juce::String& name);
    void setTrackADSR (int trackId, float attack, float decay, float sustain, float release);
    void resetTrackADSR (int trackId);
    std::array<float, 4> getTrackADSR (int trackId) const;
    // The envelope that actually plays: unset (negative) values come from the
    // track's SFZ or SoundFont 2 instrument. A missing track gives 0, 0, 1, 0.
    void getEffectiveTrackADSR (int trackId, float& attack, float& decay, float& sustain, float& release) const;
    void setTrackReverbSize (int trackId, float size);
    void setTrackReverbMix (int trackId, float mix);
    void resetTrackReverb (int trackId);
    // A "Reverb" effect in the track's chain answers first; else the stored
    // value; 0.3 / 0 for an id naming no track.
    float getTrackReverbSize (int trackId) const;
    float getTrackReverbMix (int trackId) const;
    void setTrackVolume (int trackId, float volume);
    void setTrackPan (int trackId, float pan);
    void setTrackMuted (int trackId, bool muted);
    void setTrackSoloed (int trackId, bool soloed);
    void setTrackMidiChannel (int trackId, int channel);
    float getTrackVolume (int trackId) const;
    float getTrackPan (int trackId) const;
    bool getTrackMuted (int trackId) const;
    bool getTrackSoloed (int trackId) const;
    bool isAnySoloed() const;
    bool isTrackAudible (int trackId) const;
    // The track's chain latency exceeds what lining the tracks up can make
    // up for (see BlockRenderContext); false for an unknown id.
    bool isTrackLatencyBeyondAlignment (int trackId) const;

    // Construction step for the initial tracks (ProcessorTracks.cpp).
    void applyStartupDefaultInstrument (int count);
    static void assignSoundFontInstrument (Sonvale::Track& track, const juce::String& soundFontName, int preset);
    juce::String currentSoundFontName() const;
    void sendTrackParameter (int position, const char* suffix, float value);

private:
    friend class SonvaleProcessor;
    friend class TrackInstruments; // the block-start engine pushes
    friend class FileExchange;
    friend class ProcessorStateSession;
    friend class ProcessorUndoModel;
    friend class ProjectSession;
    friend class Recording;
    friend class RenderCopies;
    void applyTrackEngineADSR (int position, float a, float d, float s, float r) noexcept;

    // the parallel per-track vectors (the records are the notes model's tracks)
    std::vector<bool> trackChainTail;
    std::vector<std::vector<int>> visibleCCLanes;
    std::vector<int> noTrackVisibleCCLanes;
    // Controller lanes by track position; entries never move while a block runs.
    std::vector<std::unique_ptr<MidiCC::TrackCCAutomation>> trackCCLanes;
    std::vector<std::array<int, ProcessorLimits::perTrackTableSize>> trackTables;

    // By pointer, so this header leaves out the handshake's; the reference names it.
    const std::unique_ptr<Sonvale::editing::TrackChangeHandshake> ownedHandshake;
    Sonvale::editing::TrackChangeHandshake& trackHandshake;
};
