#pragma once

// The track list and each track's own settings: adding, removing and
// selecting tracks; name, mix, envelope, reverb and channel. Message thread
// unless said.

#include "editing/TrackChangeHandshake.h"
#include "effects/AirwindowsReverb.h"
#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "playback/SampleChainTable.h"
#include "processor/ProcessorLimits.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class TrackSettings
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit TrackSettings (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
        : owner (processor), model (notes)
    {
    }
    TrackSettings (const TrackSettings&) = delete;
    TrackSettings& operator= (const TrackSettings&) = delete;

    // --- tracks (ProcessorTracks.cpp) ---
    void initializeTracks (int count);
    const std::vector<Sonvale::Track>& getTracks() const noexcept;
    std::vector<Sonvale::Track>& getTracksForEdit() noexcept;

    int getNextTrackId() const noexcept;
    // Any thread, lock-free against the published track count.
    int getNumTracks() const noexcept;
    // Track position of an id, -1 when no track has it.
    int trackIndexForId (int trackId) const noexcept;
    int getSelectedTrackId() const noexcept;
    // By track position: its own chain and reverb (the audio thread, or the
    // message thread outside track-list changes).
    AirwindowsEffectChain& getTrackEffectChain (int trackIndex);
    AirwindowsReverb* getTrackReverb (int trackIndex) noexcept;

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
    const std::set<int>& getAuxTrackIds() const noexcept;
    bool isAuxPianoRollCollapsed() const noexcept;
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
    // -1 master chain, -3 bus chain, else the track's own chain; null for an id
    // naming no track, so an edit aimed at a missing track changes nothing.
    AirwindowsEffectChain* getEffectChain (int trackId);

    // Construction step for the initial tracks (ProcessorTracks.cpp).
    void applyStartupDefaultInstrument (int count);
    static void assignSoundFontInstrument (Sonvale::Track& track, const juce::String& soundFontName, int preset);
    juce::String currentSoundFontName() const;
    zibro::fx::BuiltInEffect* findTrackReverbEffect (int trackId) const;
    void sendTrackParameter (int position, const char* suffix, float value);

    // --- effect chains ---
    const EffectRegistry& getEffectRegistry() const noexcept { return effectRegistry; }
    AirwindowsEffectChain& getBusChain (bool secondBus) noexcept { return secondBus ? busChainB : busChainA; }
    AirwindowsEffectChain& getMasterChain() noexcept { return busChainA; }    // track id -1
    AirwindowsEffectChain& getBusChainForMix() noexcept { return busChainB; } // track id -3

    // Per-track parameter values as the audio thread sees them. The pending
    // mask says which engine settings must be pushed into the track's engines
    // at the next block start.
    struct TrackParameterMirror
    {
        static constexpr std::uint32_t envelopeChanged = 1u << 0;
        static constexpr std::uint32_t reverbChanged = 1u << 1;
        static constexpr std::uint32_t filterChanged = 1u << 2;

        std::atomic<float> volume { Sonvale::Track::defaultVolume };
        std::atomic<float> attack { -1.0f }, decay { -1.0f }, sustain { -1.0f }, release { -1.0f };
        std::atomic<float> reverbSize { 0.3f }, reverbMix { 0.0f };
        std::atomic<float> filterCutoff { 1000.0f }, filterResonance { 0.0f }, filterDrive { 0.0f };
        std::atomic<std::uint32_t> pending { 0 };
        std::atomic<std::uint32_t> fieldsChanged { 0 }; // bit per parameter, not yet copied into the record
    };
    const TrackParameterMirror& getTrackParameterMirror (int trackIndex) const { return trackMirrors[(size_t) trackIndex]; }

private:
    friend class SonvaleProcessor;
    friend class TrackInstruments; // the block-start engine pushes
    friend class BlockRenderContext;
    friend class FileExchange;
    friend class PluginHosting;
    friend class ProcessorStateSession;
    friend class ProcessorUndoModel;
    friend class ProjectSession;
    friend class Recording;
    friend class RenderCopies;
    friend class UndoSteps;
    void applyTrackEngineADSR (int position, float a, float d, float s, float r) noexcept;
    // Message thread: copies host parameter changes from the mirrors into the
    // track records (ProcessorParameters.cpp).
    void syncTrackFieldsFromMirrors();
    void seedTrackMirror (int trackIndex);

    // the parallel per-track vectors (the records are the notes model's tracks)
    std::vector<bool> trackChainTail;
    std::vector<std::vector<int>> visibleCCLanes;
    // Controller lanes by track position; entries never move while a block runs.
    std::vector<std::unique_ptr<MidiCC::TrackCCAutomation>> trackCCLanes;
    std::vector<std::array<int, ProcessorLimits::perTrackTableSize>> trackTables;
    std::atomic<int> publishedTrackCount { 0 };
    int nextTrackId = 0;
    int selectedTrackId = 0;
    std::vector<AirwindowsReverb> trackReverbs;
    std::array<AirwindowsEffectChain, ProcessorLimits::maxTracks> trackChains;
    AirwindowsEffectChain busChainA, busChainB; // track ids -1 and -3
    Playback::SampleChainTable sampleChains;
    EffectRegistry effectRegistry;

    std::array<TrackParameterMirror, ProcessorLimits::numParameterTracks> trackMirrors;
    std::atomic<bool> trackFieldsSyncPending { false };

    Sonvale::editing::TrackChangeHandshake trackHandshake;
    std::set<int> auxTrackIds;
    bool auxPianoRollCollapsed = false;
};
