#pragma once

// The processor: the one object a host creates, alive from start-up to
// shutdown. It owns the project model (tracks), the host parameters, the
// neighbouring services and the locks between the message thread and the
// audio thread. This class is a hub: each area of operations lives in its own
// Processor<Area>.cpp.
//
// Threads: constructed and destroyed on the message thread; parameterChanged
// runs on whatever thread changes a parameter (host automation included) and
// hands values to the audio thread through atomics; the timer and async
// updater run on the message thread.
//
// Lifecycle: construction registers with the log queue, installs the crash
// handler once per process, creates the tracks, registers with the instance
// registry and adds the parameter listeners; the destructor undoes it in
// reverse (see ProcessorConstruction.cpp). The standalone program saves the
// current project and writes a final autosave before its services go; any
// autosave still pending is written once the threads are joined.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "analysis/ReferenceAudioTrack.h"
#include "effects/HostTempo.h"
#include "harmony/IntervalSettings.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/MetronomeEngine.h"
#include "model/NoteLoop.h"
#include "model/Track.h"
#include "playback/MidiGenerator.h"
#include "playback/OutputMeters.h"
#include "preferences/UserPreferences.h"
#include "presets/FilePreviewPlayer.h"
#include "state/SessionDocumentState.h"
#include "state/StateSaveContext.h"
#include "state/StateSerializer.h"
#include "state/TreeChangeCount.h"
#include "state/ZodaUndoExtension.h"
#include "video/VideoSidecar.h"
#include "zoda/ZodaJuceExtensions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CommandServer;
class FreezeWatchdog;
class PresetManager;

// The notes, links and tracks: a base ahead of the facets, so made before
// every area and part of the processor and gone after them.
struct ProcessorNotesModel
{
    Sonvale::editing::ProjectNotes notesModel;
};

class SonvaleProcessor : private ProcessorNotesModel,
                         public ProcessorFacets,
                         public ProcessorLimits,
                         public VST3NoteExpressionProvider,
                         public ZodaUndoExtension,
                         public SettingsListener,
                         public juce::AudioProcessorValueTreeState::Listener,
                         private juce::Timer,
                         private juce::AsyncUpdater,
                         public zoda_juce_extensions::zoda_properties,
                         public zoda_juce_extensions::zoda_juce_audio_processor_capabilities
{
public:
    static constexpr int defaultCommandPort = 9900;
    static constexpr int dirtyIntervalMs = 2000;
    static constexpr int bridgeSyncIntervalMs = 500;

    explicit SonvaleProcessor (ProcessorFlavour flavour = ProcessorFlavour::detect());
    ~SonvaleProcessor() override;

    // --- juce::AudioProcessor (ProcessorConstruction.cpp) ---
    const juce::String getName() const override { return "Zibro"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // --- identity ---
    const ProcessorFlavour& getFlavour() const noexcept { return flavour; }
    bool isStandalone() const noexcept final { return flavour.standalone; }
    bool isZodaInstance() const noexcept final { return is_zoda; }
    juce::String getInstanceLabel() const final { return instanceLabel; }
    juce::Colour getInstanceColour() const final { return instanceColour; }
    bool queryTrackInfo() final;

    // --- parameters (ProcessorParameters.cpp) ---
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    juce::AudioProcessorValueTreeState& getParameters() noexcept final { return parameters; }
    // The working copy of "maxHarmonics" that harmonic-series searches use.
    int getHarmonicLimit() const noexcept final { return intervalSettings.maxHarmonics.load (std::memory_order_relaxed); }
    float getMasterVolumeTarget() const noexcept final { return masterVolumeTarget.load (std::memory_order_relaxed); }
    void setSuppressParameterCallbacks (bool suppress) noexcept final { suppressParameterCallbacks.store (suppress); }


    // --- state-change timer (ProcessorStateTimer.cpp) ---
    void markNoteLinkDataChanged() final;
    // Also raises the autosave mark.
    void markStateDirty() final;
    // markStateDirty after an edit of one track's own settings: the render
    // copy renews only that track's record (requestTrackRenderRebuild).
    void markTrackStateDirty (int trackId);
    void setBitwigSyncMode (bool enabled) final;
    bool isStateDirtyPending() const noexcept final { return stateDirtyPending.load(); }
    bool isStateTimerRunning() const final { return isTimerRunning(); }
    int getStateTimerInterval() const final { return getTimerInterval(); }
    std::uint64_t getNoteLinkGeneration() const noexcept final { return noteLinkGeneration.load(); }
    bool isProjectModified() const noexcept final { return projectModified; }
    void setProjectModified (bool modified) noexcept final { projectModified = modified; }

    // --- theme and interface scale (ProcessorTheme.cpp) ---
    void setUIScaleFactor (float scale) final;
    float getUIScaleFactor() const noexcept final { return uiScaleFactor; }
    void applyUserThemePreference() final;
    void saveCurrentThemeToUserPreferences() final;
    UserPreferences& getUserPreferences() noexcept final { return preferences; }

    // --- neighbours ---
    bool hasCommandServer() const noexcept final { return commandServer != nullptr; }
    bool hasFreezeWatchdog() const noexcept final { return freezeWatchdog != nullptr; }
    int getCommandPort() const noexcept final { return commandPort; }
    // Audio thread: the one route a sounding note's tuning takes to the MTS-ESP
    // master (TuningSharing); virtual, so a test can hear what note starts publish.
    virtual void publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept;

    // --- services (ProcessorServices.cpp) ---
    PresetManager& getPresetManager() final;
    bool connectBitwigBridge (int portA, int portB) final;
    bool holdsDawBridge() const noexcept final { return bridgeHeld; }
    int getBridgePortA() const noexcept { return bridgePortA; }
    int getBridgePortB() const noexcept { return bridgePortB; }


    bool supportsMPE() const noexcept { return true; }
    bool supportsOutboundEvents() override { return true; }
    bool supportsNoteDialectZoda (bool) override { return true; }
    bool prefersNoteDialectZoda (bool) override { return true; }
    void addOutboundEventsToQueue (const zoda_output_events* out, const juce::MidiBuffer& midi,
                                   int sampleOffset) noexcept override;
    // The instrument browser sets this while it auditions an FM preset on the
    // processor's own FM engine (TrackInstruments::getDx7VoiceManager); the render plays it.
    std::atomic<bool> browserAuditionActive { false };

    // ===================== --- audio block --- =====================
    // Preparation and release (ProcessorPrepare.cpp), the block itself
    // (ProcessorBlock.cpp), its measurements (ProcessorMeasurements.cpp) and
    // the metronome step (ProcessorMetronome.cpp).

    // Message thread, or any thread that changes an effect chain: sums the
    // present, unbypassed latencies of every chain, stores them per track
    // (BlockRenderContext) and reports track side + bus + master to the host.
    void recomputeEffectChainLatency() final;
    std::vector<float>& getStereoScratch() noexcept final { return stereoScratch; }
    // The rate of the last prepareToPlay (the export rate during an export).
    double getProcessorSampleRate() const noexcept final { return currentSampleRate; }
    static int getPrepareCallCount() noexcept;

    // Audio thread: the captured audio of a track id for this block (the
    // playback generator's captures, this block's or else the previous one's).
    bool getSidechainAudio (int trackId, int numSamples, const float*& left, const float*& right) const noexcept;

    // Message thread: clamped to 0..1; a repeat within 1e-6 does nothing.
    void setMasterVolume (float volume) final;
    double getBlockTempo() const noexcept final { return blockTempo; }
    // The tempo this processor's tempo-synced effects read (its last block tempo).
    const zibroutils::HostTempo& getHostTempo() const noexcept { return hostTempo; }
    // The block tempo: the tempo map's, else the preview tempo, else 120
    // (a value that is not above 0, or NaN, falls through).
    static double chooseBlockTempo (double mapTempo, double previewBpm) noexcept;


    ReferenceAudioTrack& getReferenceTrack() noexcept final { return referenceTrack; }
    FilePreviewPlayer& getFilePreviewPlayer() noexcept final { return filePreviewPlayer; }
    // Message thread: the player of a clip's audio, held in the audio clip
    // cache under its lock; null removes the entry.
    void setAudioClipPlayer (int clipId, std::unique_ptr<ReferenceAudioTrack> player) final;
    VideoSidecar* getVideoSidecar() noexcept { return videoSidecar.get(); }
    void setVideoSidecar (std::unique_ptr<VideoSidecar> client) final { videoSidecar = std::move (client); }
    MetronomeEngine& getMetronome() noexcept final { return metronome; }

    
    // --- message-thread chores while audio runs (ProcessorChores.cpp) ---
    // Message thread, ten times a second between prepareToPlay and
    // releaseResources: applies what the audio thread only stored (incoming
    // tempo and harmonic controllers) and frees what it let go (replaced
    // render snapshots, finished vocal snippets).
    void runMessageThreadChores();
    bool areMessageThreadChoresRunning() const { return choreTimer.isTimerRunning(); }
    static constexpr int choreIntervalMs = 100;

    // SettingsListener
    void onSettingChanged (juce::String key, juce::var value) override;

    // --- host extensions and diagnostics (ProcessorHostExtensions.cpp) ---
    // VST3NoteExpressionProvider: the queue queries read the tuning queue the
    // note emitters fill (ProcessorTuningOutput.cpp).
    bool hasPendingTunings() const override;
    double getTuningForNote (int note) const override;
    double getTuningForNote (int note, int channel) const override;
    void clearPendingTunings() override;
    std::vector<ContinuousTuningEvent> getAndClearContinuousTunings() override;
    int getTuningOutputMode() const override;
    int getTuningOutputModeForChannel (int channel) const override;
    // ZodaUndoExtension: host undo stays unsupported until the undo history exists.
    bool canUseHostUndo() const override;
    void notifyHostUndoStepCreated (std::string label) override;
    void onHostUndoRequest() override;
    void onHostRedoRequest() override;
    void setZodaUndoHostSupport (bool supported) override { hostUndoSupported = supported; }
    // Any thread, no lock: render-snapshot rebuilds skipped on a busy note
    // lock, stale real-time frequency lookups, the snapshot's generation and
    // the current note/link generation.
    std::array<std::uint64_t, 4> getDebugSnapshotStats() const noexcept final;

    // --- view state and file formats owned for other areas ---
    juce::AudioFormatManager& getAudioClipFormatManager() noexcept final { return audioClipFormats; }
    juce::AudioFormatManager& getReferenceAudioFormatManager() noexcept final { return referenceAudioFormats; }

    // --- state document (ProcessorStateDocument.cpp) ---
    // The whole session as the state document. Any thread that may wait
    // (never the audio thread), never while holding the note lock: both take it.
    void serializeState (juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory) final;
    StateSerializer::LoadOutcome deserializeState (const void* data, int size, StateSaveContext context) final;
    // The context of the host state; never changes.
    static constexpr StateSaveContext hostStateContext = StateSaveContext::Unspecified;
    // Why the last host state was not opened (it is kept and saved back
    // unchanged until the session is edited); empty after a good restore.
    juce::String getHostStateNotice() const final { return documentState.heldHostState.notice(); }
    // The same notice for showing to the user: once per refused restore, then empty.
    juce::String takeHostStateNotice() final { return documentState.heldHostState.takeNotice(); }
    // Counts host-state restores; the editor refreshes its views when it moves.
    std::uint64_t getStateRestoreGeneration() const noexcept final { return stateRestoreGeneration.load(); }
private:
    friend class ProcessorStateSession;
    friend class ProcessorUndoModel;
    // After a host-state restore: host parameters, tuning output, samples, generations.
    void finishHostStateRestore();
    std::atomic<std::uint64_t> stateRestoreGeneration { 0 };
    void saveHostState (juce::MemoryBlock& out);
    void loadHostState (const void* data, int size);
    // Changes whenever the session is edited.
    std::uint64_t getSessionEditMark() const noexcept;
    zibro::state::SessionDocumentState documentState;
    std::atomic<std::uint64_t> stateEditCount { 0 };

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void seedThemeFiles();
    void loadTranslations();
    void joinBackgroundThreads();
    void startUp();
    void shutDown();
    void addParameterListeners();
    void removeParameterListeners();
    void sendNotesToBitwig() {}

    ProcessorFlavour flavour;

    UserPreferences preferences;
    juce::AudioProcessorValueTreeState parameters;
    // Tells the undo document when the parameter tree's text may differ.
    zibro::state::TreeChangeCount parameterTreeChanges { parameters.state };
    // The raw values the undo document's parameter mark reads, found once (under the state lock).
    std::vector<const std::atomic<float>*> parameterMarkValues;
    // "pitchBendRange", found once: the audio thread reads it per sounding note.
    std::atomic<float>* pitchBendRangeValue = nullptr;

    // the track records (their parallel vectors are TrackSettings')
    std::vector<Sonvale::Track>& tracks { notesModel.tracks };

    // Interval-set options over the parameter tree, the custom lists (empty
    // at start: the 13 default ratios apply then) and the harmonic limit.
    Sonvale::harmony::IntervalSettings intervalSettings { parameters, this };


    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    // The note and link state lives in the notes model (made before the areas).
    std::atomic<std::uint64_t>& noteLinkGeneration { notesModel.noteLinkGeneration };
    std::atomic<bool> stateDirtyPending { false };
    Sonvale::editing::NoteStore& noteStore { notesModel.noteStore };
    Sonvale::harmony::LinkStore& linkStore { notesModel.linkStore };
    Sonvale::editing::ClipNoteIdIndex& clipNoteIdIndex { notesModel.clipNoteIdIndex };
    Sonvale::editing::ClipNoteLocator& clipNoteLocator { notesModel.clipNoteLocator };
    Sonvale::harmony::StoredNoteStarts& storedNoteStarts { notesModel.storedNoteStarts };
    Sonvale::editing::ClipSampleNames& clipSampleNames { notesModel.clipSampleNames };
    bool bridgeSyncEnabled = false;
    bool bridgeImportInProgress = false;
    std::atomic<bool> bridgeEchoSuppressed { false };

    juce::AudioFormatManager audioClipFormats, referenceAudioFormats;
    bool projectModified = false;
    void announceStateDirty();
    void armAutosaveTimer();

    std::atomic<bool> suppressParameterCallbacks { false };

    // autosave state
    std::atomic<bool> autosavePending { false };
    bool startUpComplete = false;

    juce::String instanceLabel { "Zibro" };
    juce::Colour instanceColour { juce::Colours::grey };
    bool hostTrackInfoSet = false;
    bool registeredWithRegistry = false;
    int bridgePortA = 8000, bridgePortB = 8001;
    bool bridgeHeld = false;

    std::atomic<float> masterVolumeTarget { 1.0f }; // set from "masterVolume" by the constructor
    bool hostUndoSupported = false;

    // Made after the members its shared block state refers to, gone after the generator that holds it.
    BlockRenderContext blockContext { *this };
    MidiGenerator midiGenerator;
    float uiScaleFactor = 1.0f;
    double currentSampleRate = 0.0;

    std::unique_ptr<PresetManager> presetManager;
    std::unique_ptr<CommandServer> commandServer;
    int commandPort = defaultCommandPort;
    std::unique_ptr<FreezeWatchdog> freezeWatchdog;
    bool logClientRegistered = false;
    bool listenersAdded = false;

    // --- tuned output ---
    friend class ProcessorVoiceEngines;
    friend class ProcessorOutputHost;
    // --- note editing, links, note loops: state ---
    std::vector<Sonvale::NoteLoop>& noteLoops { notesModel.noteLoops };
    std::atomic<int>& nextLoopId { notesModel.nextLoopId };

    // ===================== --- audio block state --- =====================
    void startCommandServerOnce();
    void mixVocalTracks (float* left, float* right, int n, double seconds) noexcept;
    void mixAuditionSounds (float* left, float* right, int n) noexcept;
    void mixAudioClips (float* left, float* right, int n, double playheadBeat) noexcept;
    void runMetronomeStep (float* left, float* right, int n, double blockStartBeat) noexcept;
    void publishVideoTransport (const juce::AudioBuffer<float>& buffer, double blockStartBeat) noexcept;

    std::atomic<bool> commandServerStarted { false };
    std::vector<float> stereoScratch;
    double blockTempo = 120.0;
    zibroutils::HostTempo hostTempo;
    int blockSamples = 0;
    std::vector<float> monoMixScratch;
    std::array<float, maxTracks> auditionGains {}, auditionPans {};
    ReferenceAudioTrack referenceTrack;
    std::map<int, std::unique_ptr<ReferenceAudioTrack>> audioClipCache;
    juce::SpinLock audioClipCacheLock;
    FilePreviewPlayer filePreviewPlayer;
    std::unique_ptr<VideoSidecar> videoSidecar;
    MetronomeEngine metronome;
    Playback::OutputMeters meters;
    
    // --- input and parameter recording ---
    
    // --- render copies published to the audio thread ---
    struct RenderBlockScope;
    // Message thread, every tick of the render copies' poll: publishes stale
    // render copies, copies host parameter changes into the track records and
    // wakes the editor when a block asked (the audio thread only raises flags).
    void runRenderStateTick();
    int editorWakeTicks = 0;
    std::atomic<bool> editorWakePending { false };
    void noteStateEdited(); // the saved-state side of markStateDirty

    friend class TrackSettings;
    friend class TrackInstruments;
    friend class ProcessorNotesHooks;
    friend class ClipEditing;
    friend class HarmonyTools;
    friend class RenderCopies;
    friend class UndoSteps;
    friend class TuningSharing;
    friend class FileExchange;
    friend class ProjectSession;
    friend class SessionGraphs;
    friend class PluginHosting;
    friend class VocalTracks;
    friend class TunedOutput;
    friend class Transport;
    friend class NotePreviews;
    friend class Recording;
    friend class BlockRenderContext;

    // Declared last, so it is gone before anything its callback touches.
    struct ChoreTimer final : juce::Timer
    {
        explicit ChoreTimer (SonvaleProcessor& p) : owner (p) {}
        void timerCallback() override { owner.runMessageThreadChores(); }
        SonvaleProcessor& owner;
    };
    ChoreTimer choreTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonvaleProcessor)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
