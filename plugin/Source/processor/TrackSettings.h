#pragma once
// The track list and each track's own settings: adding, removing and
// selecting tracks; name, mix, envelope, reverb and channel. Message thread
// unless said.

#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "preferences/UserPreferences.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/Track.h"
#include "model/IntervalSets.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "harmony/mts/MtsEspClient.h"
#include "harmony/mts/SharedTuning.h"
#include "instances/MTSMasterWrapper.h"
#include "zoda/ZodaJuceExtensions.h"
#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/SessionGraph.h"
#include "graph/engine/HostedNodes.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/GraphInstrumentNotes.h"
#include "processor/GraphSinkTargets.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "graph/engine/AudioModulationNotes.h"
#include "hosting/LegacyTuningManager.h"
#include "hosting/VST3PluginScanner.h"
#include "model/AutomationLane.h"
#include "presets/PresetManager.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "samplelib/SampleCatalog.h"
#include "state/UndoHistory.h"
#include "state/SessionDocumentState.h"
#include "state/StateSerializer.h"
#include "state/TreeChangeCount.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "editing/ClipSampleNames.h"
#include "editing/KeptLoopNotes.h"
#include "editing/NoteStore.h"
#include "editing/TrackChangeHandshake.h"
#include "harmony/IntervalSettings.h"
#include "harmony/ClipNoteSources.h"
#include "harmony/StoredNoteStarts.h"
#include "harmony/LinkStore.h"
#include "harmony/PerfectHarmony.h"
#include "harmony/RootPathTuner.h"
#include "jichord/JIChordGenerator.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/ClipConversions.h"
#include "editing/ClipDivergence.h"
#include "playback/MidiGenerator.h"
#include "playback/RenderContext.h"
#include "playback/RenderProject.h"
#include "playback/SampleChainTable.h"
#include "model/TrackListView.h"
#include "model/SnapshotPublisher.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "state/ZodaUndoExtension.h"
#include "state/ProjectStateStore.h"
#include "presets/ProjectLibrary.h"
#include "effects/AirwindowsReverb.h"
#include "effects/HostTempo.h"
#include "synth/fm/Dx7PostFilter.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/OutboundEvents.h"
#include "processor/ProcessorTunedOutput.h"
#include "hosting/HostedPluginReaper.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkRatios.h"
#include "harmony/SolvedProject.h"
#include "model/NoteLoop.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "model/AutomationClip.h"
#include "analysis/ReferenceAudioTrack.h"
#include "playback/OutputMeters.h"
#include "model/MetronomeEngine.h"
#include "presets/FilePreviewPlayer.h"
#include "video/VideoSidecar.h"
#include "vocal/VocalResynthEngine.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalSegments.h"
#include "vocal/pipelines/DiffSingerSidecar.h"
#include <map>
#include "model/MidiCCAutomation.h"
#include "recording/InputTakeBuffer.h"
#include "recording/ParameterRecorder.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

class CommandServer;
class FreezeWatchdog;
class HostedPluginBackend;
namespace Sonvale
{
struct ProjectedTimeline;
}

class SonvaleProcessor;

class TrackSettings
{
    SonvaleProcessor& owner;

public:
    explicit TrackSettings (SonvaleProcessor& processor) noexcept : owner (processor) {}
    TrackSettings (const TrackSettings&) = delete;
    TrackSettings& operator= (const TrackSettings&) = delete;

    // --- tracks (ProcessorTracks.cpp) ---
    void initializeTracks (int count);
    const std::vector<Sonvale::Track>& getTracks() const noexcept;
    std::vector<Sonvale::Track>& getTracksForEdit() noexcept;

    int getNextTrackId() const noexcept;

    const std::array<int, ProcessorLimits::perTrackTableSize>& getTrackTable (int trackIndex) const;

    // --- track list (ProcessorTrackList.cpp); message thread ---
    // Id of the new track, -1 at 256 tracks or when the audio thread did not park in time.
    int addTrack (bool saveUndo);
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
private:
    friend class SonvaleProcessor;
    void applyTrackEngineADSR (int position, float a, float d, float s, float r) noexcept;
};
