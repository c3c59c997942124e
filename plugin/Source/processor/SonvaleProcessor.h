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

#include "processor/ProcessorFlavour.h"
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
// --- tuned output ---
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/OutboundEvents.h"
#include "processor/ProcessorTunedOutput.h"
#include "hosting/HostedPluginReaper.h"
// --- end tuned output ---
// --- note editing, links, note loops: includes ---
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkRatios.h"
#include "harmony/SolvedProject.h"
#include "model/NoteLoop.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "model/AutomationClip.h"
// --- audio block ---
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
// --- end audio block ---
// --- input and parameter recording ---
#include "model/MidiCCAutomation.h"
#include "recording/InputTakeBuffer.h"
#include "recording/ParameterRecorder.h"
// --- end input and parameter recording ---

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

class SonvaleProcessor : public juce::AudioProcessor,
                         public VST3NoteExpressionProvider,
                         public ZodaUndoExtension,
                         public SettingsListener,
                         public juce::AudioProcessorValueTreeState::Listener,
                         private juce::Timer,
                         private juce::AsyncUpdater,
                         public zoda_juce_extensions::zoda_properties,
                         public zoda_juce_extensions::zoda_juce_audio_processor_capabilities,
                         public Playback::RenderContext
{
public:
    // Playback::RenderContext is what the playback generator sees of this
    // class: its methods are the ones of the same name declared below, its
    // shared block state refers to the members of the same name.
    juce::AudioPlayHead* getHostPlayHead() const noexcept override { return getPlayHead(); }
    double getHostSampleRate() const noexcept override { return getSampleRate(); }
    static constexpr int maxTracks = 256;
    static constexpr int numParameterTracks = 16;
    static constexpr int perTrackTableSize = 128;
    static constexpr int defaultCommandPort = 9900;
    static constexpr int dirtyIntervalMs = 2000;
    static constexpr int bridgeSyncIntervalMs = 500;
    static constexpr const char* perTrackParameterNames[10] = { "vol", "atk", "dec", "sus", "rel",
                                                                "rvb_size", "rvb_mix", "dx7_cutoff", "dx7_reso",
                                                                "dx7_drive" };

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
    bool isStandalone() const noexcept { return flavour.standalone; }
    bool isZodaInstance() const noexcept { return is_zoda; }
    juce::String getInstanceLabel() const { return instanceLabel; }
    juce::Colour getInstanceColour() const { return instanceColour; }
    bool queryTrackInfo();

    // --- parameters (ProcessorParameters.cpp) ---
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::String trackParamId (int trackIndex, const char* name);
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    // The working copy of "maxHarmonics" that harmonic-series searches use.
    int getHarmonicLimit() const noexcept { return intervalSettings.maxHarmonics.load (std::memory_order_relaxed); }
    float getMasterVolumeTarget() const noexcept { return masterVolumeTarget.load (std::memory_order_relaxed); }
    void setSuppressParameterCallbacks (bool suppress) noexcept { suppressParameterCallbacks.store (suppress); }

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

    // --- tracks (ProcessorTracks.cpp) ---
    void initializeTracks (int count);
    const std::vector<Sonvale::Track>& getTracks() const noexcept { return tracks; }
    std::vector<Sonvale::Track>& getTracksForEdit() noexcept
    {
        clipNoteIdIndex.invalidate(); // the caller may change clip note ids in place
        return tracks;
    }
    int getNumTracks() const noexcept { return publishedTrackCount.load (std::memory_order_acquire); }
    int getNextTrackId() const noexcept { return nextTrackId; }
    int getSelectedTrackId() const noexcept { return selectedTrackId; }
    const std::array<int, perTrackTableSize>& getTrackTable (int trackIndex) const { return trackTables[(size_t) trackIndex]; }

    // --- a track's sound source (ProcessorTrackMix.cpp); message thread ---
    // The track plays the internal sound-font synth with this bank and
    // preset; the second form takes the current bank (else the first loaded
    // one). An id naming no track changes nothing.
    // Also resolves the choice (an SFZ library member starts loading; a
    // registered sound font loads now) and counts as an instrument change.
    void setTrackInstrument (int trackId, const juce::String& soundFontName, int preset);
    void setTrackInstrument (int trackId, int preset);

    // --- a track's instrument choice (ProcessorTrackInstrument.cpp); message thread ---
    // Unknown ids: setters change nothing, getters answer for the first track.
    Sonvale::SynthType getTrackSynthType (int trackId) const;
    // Silences what the old type played (engines stay allocated), clears the
    // external flag, creates the new type's engine; never loads a sound.
    void setTrackSynthType (int trackId, Sonvale::SynthType type);
    void setTrackSoundfontBank (int trackId, int bank);
    void setTrackExternalInstrument (int trackId, bool external);
    // Instances clamped to 1..8; a hosted instrument is assigned again.
    void setTrackLegacyTuning (int trackId, bool enabled, int instances);
    // Writes the user's default instrument into every track's fields (no
    // engine, load, counter or dirty mark).
    void applyDefaultInstrumentToAllTracks();
    // The instrument name the track list, device panel and menus show.
    juce::String getTrackInstrumentDisplayName (int trackId);
    // Raised on every synth-type change and sound-font choice; panels compare.
    int getInstrumentChangeCounter() const noexcept { return instrumentChangeCounter.load(); }
    // The name a virtual-analogue track shows.
    static constexpr const char* vaSynthDisplayName = "Zibro VA Synth";

    // --- FM tracks and cartridges (ProcessorFmTracks.cpp); message thread ---
    // Once per processor: the preview engine's rate, the cartridge scan, the
    // first preset into the preview engine.
    void initDx7IfNeeded();
    bool isDx7Initialized() const noexcept { return dx7Initialized; }
    // Appends the cartridges of the search folders (each folder once, by its
    // canonical path); the list only grows.
    void scanDx7SyxFiles();
    // The folders scanDx7SyxFiles reads, in order, before de-duplication.
    static std::vector<juce::File> getDx7SearchFolders();
    // Null for an unknown id; creates and configures the engine on first use.
    Dx7VoiceManager* getOrCreateTrackDx7 (int trackId);
    void loadDx7PatchForTrack (int trackId);
    void setTrackDx7Patch (int trackId, int index);
    int getTrackDx7Patch (int trackId) const;
    // Values are stored as passed and applied clamped (1..16, 0..1, 0..1).
    void setTrackDx7Unison (int trackId, int voices, double detune, double spread);
    void setTrackDx7VoiceMode (int trackId, int voiceMode, int glideMode, float glideTime);
    void setTrackDx7Filter (int trackId, bool enabled, int type, int mode, float cutoff, float resonance, float drive);
    // The modulation matrix attached to the track slot's FM engine; null outside the tracks.
    Dx7Mod::Dx7ModMatrix* getTrackFmModMatrix (int trackIndex) noexcept;

    // --- virtual-analogue tracks (ProcessorVaTracks.cpp); message thread ---
    // Null for an unknown id; creates and initialises the engine on first use.
    VAVoiceManager* getOrCreateTrackVA (int trackId);
    // One named change from the VA editor; unknown or malformed names are ignored.
    void handleVAParamChange (int trackId, const juce::String& name, float value);
    // The table's index in the engine's bank (an existing table of the same
    // name is reused), or -1.
    int loadVAWavetableFile (int trackId, const juce::File& file);
    // The newest output samples, oldest first; returns the count copied.
    int readVAScope (int trackId, float* dest, int count);
    // A cycle of the table sampled at count points (at most 2048); 0 when invalid.
    int readVAWavetable (int trackId, int tableIndex, float* dest, int count);

    // --- Standard MIDI files (ProcessorMidiFiles.cpp); message thread ---
    // Replaces notes, links and (when the file plays any) tracks with the
    // file's; false, with nothing changed and no undo step, when the file
    // cannot be read as MIDI or the audio thread does not pause.
    bool importFromMidiFile (const juce::File& file, const juce::String& soundFontName);
    // The timeline as one MIDI track, MPE when a note is tuned away from
    // equal temperament; written atomically. False when it cannot be written.
    bool exportToMidiFile (const juce::File& file);

    // --- offline audio and stem export (ProcessorExport.cpp) ---
    // Blocking renders of the timeline on the calling thread (not the message
    // thread's audio callback; the device plays silence meanwhile). Every
    // output goes to an exclusively created sibling temporary that replaces
    // the target only on success: a cancel or failure keeps the previous file.
    // A negative start or end beat takes the default range's value.
    enum class ExportFormat : int { WAV = 0, FLAC = 1, OGG = 2, OPUS = 3, MP3 = 4 };
    struct ExportTarget
    {
        ExportFormat format = ExportFormat::WAV;
        int quality = -1; // negative: the format's default
    };
    bool exportToAudioFile (const juce::File& file, int bitDepth, int sampleRate, double startBeat, double endBeat,
                            ExportFormat format, int quality, bool dither);
    // One render written to <folder>/<file name without extension><format's extension> per target.
    bool exportToMultipleFormats (const juce::File& file, const std::vector<ExportTarget>& targets, int bitDepth,
                                  int sampleRate, double startBeat, double endBeat, bool dither);
    // One file per sounding track, rendered alone through a mask that leaves
    // the tracks' mute and solo flags untouched.
    bool exportStemsToFolder (const juce::File& folder, int bitDepth, int sampleRate, double startBeat, double endBeat,
                              ExportFormat format, int quality, bool dither);
    bool exportStemsMultiFormat (const juce::File& folder, const std::vector<ExportTarget>& targets, int bitDepth,
                                 int sampleRate, double startBeat, double endBeat, bool dither);
    // From 0 to two seconds past the end of the timeline (projected clip
    // notes and audio clips included).
    std::pair<double, double> getExportBeatRange() const;
    // Ids of the tracks that sound in the timeline, ascending.
    std::vector<int> getExportStemTrackIds() const;
    // Every hosted plug-in that plays (chain effects, graph-hosted plug-ins,
    // hosted instruments and note effects) renders offline or live; the
    // export's render state flips them (ProcessorHostedRealtime.cpp).
    void setHostedPluginsNonRealtime (bool nonRealtime);
    std::atomic<float> exportProgress { 0.0f };
    std::atomic<bool> exportCancelRequested { false };
    double exportMaxTailSeconds = 15.0; // clamped to 0..15 where used
    // --- note bounce and sample consolidation (ProcessorBounce.cpp); message thread ---
    // Each writes a new 24-bit WAV into the project's imported-samples folder
    // (through a hidden temporary, never over an existing file), takes an undo
    // snapshot and points the note at the file. The new path, or empty on
    // failure (logged; the note unchanged).
    // A singing note's piece of its rendered phrase; an already bounced note
    // gives its current path.
    juce::String bounceNoteToSample (int noteId);
    // A sample note's sample with its pitch deviation and time change baked in.
    juce::String consolidateNoteSample (int noteId);
    // --- DAWproject exchange (ProcessorDawProject.cpp); message thread ---
    // The projected timeline, tracks with their live chains, tempo and time
    // signature as an archive, written atomically; false when not written.
    bool exportToDawProjectFile (const juce::File& file);
    // Replaces notes, links and tracks with the archive's and rebuilds the
    // chains; false, with nothing changed and no undo step, when the archive
    // cannot be read or the audio thread does not pause.
    bool importFromDawProjectFile (const juce::File& file);
    // The report of the last successful import, plug-in lines included.
    const juce::String& getLastDawProjectImportReport() const noexcept { return lastDawProjectImportReport; }

    // --- note store (ProcessorNotes.cpp); message thread unless said ---
    const Sonvale::Note* findNoteById (int id) const noexcept { return noteStore.findNoteById (id); }
    // A stored note to change in place, recorded as changed for the next undo capture.
    Sonvale::Note* findNoteForEdit (int id) noexcept { return noteStore.findNoteForEdit (id); }
    Sonvale::ClipNote* findClipNoteById (int id) noexcept;
    const Sonvale::ClipNote* findClipNoteById (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const { return noteStore.copyNotes(); }
    std::shared_ptr<const std::vector<Sonvale::Note>> getTimelineNotesShared() const;
    std::vector<Sonvale::Note> getTimelineNotes() const { return *getTimelineNotesShared(); }
    std::optional<Sonvale::Note> findTimelineNoteById (int id) const;
    void rebuildNoteIdIndex() { noteStore.rebuildNoteIdIndex(); } // noteLock held
    void appendStoredNote (Sonvale::Note note);
    std::vector<Sonvale::Note> getNotesForChannel (int channel) const;
    std::set<int> getChannelsWithNotes() const;
    std::vector<Sonvale::ArrangerTimelineItem> getArrangerTimelineItems() const;
    int getArrangerContentBeats() const;
    bool getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const;
    juce::SpinLock& getNoteLock() const noexcept { return noteStore.lock(); }
    Sonvale::editing::NoteStore& getNoteStore() noexcept { return noteStore; }
    const Sonvale::editing::NoteStore& getNoteStore() const noexcept { return noteStore; }
    const Sonvale::editing::KeptLoopNotes& getKeptLoopNotes() const noexcept { return keptLoopNotes; } // message thread
    // Any thread, no lock taken: with false only the generation advances.
    void markNoteLinkDataChanged (bool scheduleStateUpdate);

    // --- track list (ProcessorTrackList.cpp); message thread ---
    // Id of the new track, -1 at 256 tracks or when the audio thread did not park in time.
    int addTrack (bool saveUndo);
    void removeTrack (int trackId);
    void moveTrackToAux (int trackId);
    const std::set<int>& getAuxTrackIds() const noexcept { return auxTrackIds; }
    bool isAuxPianoRollCollapsed() const noexcept { return auxPianoRollCollapsed; }
    void setAuxPianoRollCollapsed (bool collapsed) noexcept { auxPianoRollCollapsed = collapsed; }
    // An id naming no track selects the first track (-1 clears); a change is
    // signalled to the host as state other than parameters.
    void setSelectedTrackId (int trackId);
    Sonvale::editing::TrackChangeHandshake& getTrackChangeHandshake() noexcept { return trackHandshake; }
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

    // --- links and note frequencies (ProcessorFrequencies.cpp) ---
    // Copy of the links, taken under noteLock; any thread but the audio thread.
    std::vector<Sonvale::HarmonicLink> getLinks() const;
    // The link store itself: noteLock held (or message thread with no edit running).
    Sonvale::harmony::LinkStore& getLinkStore() noexcept { return linkStore; }
    const Sonvale::harmony::LinkStore& getLinkStore() const noexcept { return linkStore; }
    // Message thread, exact: projects and solves the whole project per call.
    // Takes no lock, so callers on other threads exclude edits first. The
    // second argument has no effect.
    float getActualNoteFrequency (int noteId, int channel = 0) const;
    // Any thread, lock- and allocation-free: reads the render snapshot the
    // audio block refreshes. 440 Hz for an id the snapshot does not know.
    float getActualNoteFrequencySafe (int noteId, int channel = 0) const noexcept;
    // Message thread (or a block run on it): rebuilds the render snapshot
    // when notes or links changed since it was built, under a try-lock of
    // noteLock; a busy lock keeps the old snapshot and counts a skip.
    // Allocates only when the model changed. True when the snapshot is current.
    // The audio thread never builds: it plays the newest published snapshot.
    bool refreshRenderSnapshot() noexcept;

    // --- what the block reads of the project (ProcessorFrequencies.cpp) ---
    // Any thread but the audio thread: asks for the render snapshot and the
    // render copy of tracks and automation to be rebuilt on the message
    // thread soon (bursts of requests are built once).
    void requestRenderRebuild() noexcept;
    // Like requestRenderRebuild after an edit of one track's own settings
    // (mix, name, envelope, channel) that changed nothing else: the next copy
    // takes a new record for that track and shares the others with the copy
    // before. From any thread but the message thread it asks for a full copy.
    void requestTrackRenderRebuild (int trackId) noexcept;
    // Message thread: builds and publishes whatever is out of date, frees
    // copies no block holds any more.
    void publishRenderState();
    // Audio thread inside a block: the copy of tracks, automation and
    // track-less automation clips the block plays. Outside a block, or in a
    // block run on the message thread (which alone writes the records), the
    // live records.
    Sonvale::TrackListView getRenderTracks() const noexcept;
    const Automation::AutomationStore& getRenderAutomation() const noexcept;
    const std::vector<Sonvale::AutomationClip>& getRenderTracklessClips() const noexcept;
    bool isRenderTrackAudible (int trackId) const noexcept;
    // The copy held by the running block, null outside one or on the message thread.
    const Playback::RenderProject* getBlockRenderProject() const noexcept { return blockProject.load (std::memory_order_relaxed); }
    std::size_t getRetiredRenderProjectCount() const noexcept { return renderProject.retiredCount(); }
    // Any thread: the newest published copy (for checks; hold briefly).
    Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle readPublishedRenderProject() const noexcept
    {
        return renderProject.read();
    }
    const Sonvale::harmony::RealtimeFrequencyCache& getRenderFrequencyCache() const noexcept { return renderFrequencies; }
    // Not the audio thread: frees snapshots the audio thread replaced.
    void collectRetiredRenderSnapshots() noexcept { renderFrequencies.collectRetired(); }
    std::uint64_t getRenderSnapshotSkipCount() const noexcept { return pbLocalSkippedRebuilds.load (std::memory_order_relaxed); }
    std::uint64_t getRenderSnapshotStaleRequests() const noexcept { return renderFrequencies.staleRequests(); }
    std::uint64_t getRenderSnapshotGeneration() const noexcept { return renderFrequencies.snapshotGeneration(); }

    // --- undo and redo (ProcessorUndoSeam.cpp); message thread ---
    using StateSnapshot = ::StateSnapshot;
    // One undo entry of the session, taken before an edit; bounded history,
    // clears redo; nothing while capture is suspended. Takes the note lock
    // itself: never call it while holding the lock. Returns the entry's
    // serial (0 when suspended), which discardUndoStep takes.
    std::uint64_t saveUndoState (const juce::String& label = {});
    // As saveUndoState, and records that `source` (another instance) made the edit.
    std::uint64_t saveUndoStateBy (SonvaleProcessor* source);
    // An entry restored from the serialized session alone (effect chains,
    // hosted plug-ins, graph nodes, video canvas, imports).
    std::uint64_t saveUndoStateSerialized();
    void undo() { undoInternal(); }
    void redo() { redoInternal(); }
    void undoInternal();
    void redoInternal();
    // Undoes in the instance that `source` edited last; false when there is none.
    static bool undoCrossInstanceEdit (SonvaleProcessor* source);
    // A cancelled gesture: removes the undo entry at index (0 the oldest), or
    // by its serial. Out of range / gone: nothing.
    void discardUndoState (std::size_t index);
    bool discardUndoStep (std::uint64_t serial);
    void suspendUndoCapture() noexcept { ++undoHistory.suppression(); }
    void resumeUndoCapture() noexcept
    {
        auto& count = undoHistory.suppression();
        for (int c = count.load(); c > 0 && ! count.compare_exchange_weak (c, c - 1);) {}
    }
    // True when an undo or redo snapshot still names the file.
    bool undoHistoryRefersTo (const juce::String& path) const;
    UndoHistory& getUndoHistoriesForEdit() noexcept { return undoHistory; }
    // Called after every undo or redo restore (the editor refreshes its windows).
    std::function<void()> onStateRestored;

    // Transform sessions: the note-level model taken when a transform opens
    // and put back before each preview, on cancel and before the apply.
    // Neither touches the undo history or pauses the audio thread.
    struct TransformStateSnapshot
    {
        std::vector<Sonvale::Note> notes;
        std::vector<Sonvale::HarmonicLink> links;
        std::vector<Sonvale::NoteLoop> noteLoops;
        int nextNoteId = 1;
        int nextLinkId = 1;
        int nextLoopId = 1;
    };
    TransformStateSnapshot captureTransformState() const;
    void restoreTransformState (const TransformStateSnapshot& snapshot);

    // --- note editing (ProcessorNoteEditing.cpp); message thread ---
    // None takes an undo snapshot except unbounceNote: callers do, first.
    struct TimelineNoteInsertResult
    {
        int noteId = -1;
        bool wroteToClip = false;
        int trackId = 0;
        int clipId = -1;
        int repeatIndex = 0;
    };
    void addNote (int midiNote, float startBeat);
    int addNoteWithParams (int midiNote, float startBeat, float lengthBeats, int velocity, int trackId);
    int addFreeformTimelineNote (const Sonvale::Note& note, float startBeat, int trackId);
    TimelineNoteInsertResult addTimelineNoteTargetingClipByStart (const Sonvale::Note& note, float startBeat, int trackId);
    TimelineNoteInsertResult addNoteWithParamsTargetingClipByStart (int midiNote, float startBeat, float lengthBeats,
                                                                    int velocity, int trackId);
    void resolveNoteOverlaps (int noteId, const std::set<int>& protectedIds);
    void deleteNoteById (int noteId);
    bool deleteTimelineNoteByAddress (const Sonvale::TimelineNoteAddress& address);
    void clearAllNotes();
    // Returns a bounced note to vocal rendering. Its rendered file is deleted
    // only inside the bounce folder and only when no undo snapshot needs it.
    bool unbounceNote (int noteId);
    static juce::File getBounceDirectory();
    // "edoStepsPerOctave" rounded; 12 means no grid.
    int getEdoStepsPerOctave() const;
    void snapNoteToActiveGrid (int noteId);
    void setNoteToEdoStep (int noteId, int step);
    void setNoteEdoMicroCents (int noteId, float microCents);

    // --- links (ProcessorLinks.cpp, ProcessorClipLinkPatterns.cpp); message thread ---
    // Why createLink made no link.
    enum class LinkRefusal
    {
        none,
        twelveTetOnly,
        duplicate,
        cycle,
        missingNote,
        harmonicsOutOfRange,
        takenAsClipPattern // not a refusal: the clip's pattern now carries the ratio
    };
    struct LinkCreation
    {
        int linkId = -1; // -1 when no link was stored
        LinkRefusal reason = LinkRefusal::none;
    };
    LinkCreation createLink (int slaveNoteId, int masterNoteId);
    bool createLinkWithRatio (int slaveNoteId, int masterNoteId, int slaveHarmonic, int masterHarmonic, bool cascade,
                              bool notify);
    bool setLinkRatio (int linkId, int slaveHarmonic, int masterHarmonic, bool cascade);
    void setLinkSlaveHarmonic (int linkId, int value);
    void setLinkMasterHarmonic (int linkId, int value);
    // One harmonic of a link, clamped to 1..the harmonic limit of links.
    void setLinkHarmonic (int linkId, int32_t Sonvale::HarmonicLink::*harmonic, int value);
    void recalculateLinkRatio (int linkId);
    void resnapLinkedNotes (const std::set<int>& noteIds);
    void shiftLinkOctave (int linkId, int octaves, const std::set<int>* keep);
    // Link edits solve only the linked groups they touch where that gives the
    // whole-project answer; off, every edit solves the whole project (the
    // reference the equivalence tests compare against). Message thread.
    void setPartialLinkSolves (bool enabled) noexcept { partialLinkSolves = enabled; }
    void deleteLinkById (int linkId);
    void removeAllLinksForNote (int noteId);
    // noteLock held by the caller; these take no lock.
    void updateLinkHarmonic (int linkId);
    void updateLinkHarmonic (int linkId, int targetMidiNote);
    void repositionSlaveForCascade (int linkId);
    bool setTimelineNotePitchForLinkMutation (int noteId, int key, std::optional<float> cents = std::nullopt);
    // Takes noteLock itself.
    void materializeResolvedPitchForNotes (const std::set<int>& noteIds, int octaves);
    // Without noteLock held.
    void onHarmonicLinksChanged (const std::vector<int>& noteIds);
    // The interval settings one ratio search reads.
    Sonvale::harmony::RatioSearchSettings getRatioSearchSettings() const;
    bool is12TETOnlyEffective() const;
    bool autoRootMasters = false;
    // Cross-iteration link patterns of looped clips; noteLock held by the caller.
    // `projected`: the timeline of the notes as they are, else projected here.
    bool storeClipCrossIterationLinkPatternIfNeeded (int slaveNoteId, int masterNoteId, int slaveHarmonic,
                                                     int masterHarmonic, int octaveTranspose,
                                                     const Sonvale::ProjectedTimeline* projected = nullptr);
    int regenerateClipLoopBoundaryLinks (int trackId, int clipId);
    bool updateClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link, int slaveHarmonic,
                                                              int masterHarmonic);
    bool removeClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link);

    // --- perfect harmony and project note ratios (ProcessorPerfectHarmony.cpp); message thread ---
    // Field names double as the command server's JSON keys.
    using PerfectHarmonyOptions = Sonvale::harmony::perfect::PerfectHarmonyOptions;
    using PerfectHarmonyResult = Sonvale::harmony::perfect::PerfectHarmonyResult;
    // Replaces the links among the selected stored notes by pure intervals.
    // Refusals are counters of the result; an early return changes nothing.
    PerfectHarmonyResult applyPerfectHarmony (const std::set<int>& noteIds, const PerfectHarmonyOptions& options);
    PerfectHarmonyResult applyPerfectHarmony (const std::set<int>& noteIds);
    // Each timeline note's just ratio to the root by its links; empty off 12-EDO.
    // Takes noteLock only to copy the links.
    std::vector<JIChord::ProjectNoteRatio> getProjectNoteRatios() const;

    // --- root-path tuning (ProcessorRootPathTune.cpp); message thread ---
    // Field names double as the command server's JSON keys.
    using RootPathTuneOptions = Sonvale::harmony::rootpath::RootPathTuneOptions;
    using RootPathTuneResult = Sonvale::harmony::rootpath::RootPathTuneResult;
    using RootPathTunePreviewZone = Sonvale::harmony::rootpath::RootPathTunePreviewZone;
    // Chooses a root per harmonic frame of the selection (empty: every note
    // off the aux tracks) and, with `apply`, links the notes to those roots.
    RootPathTuneResult optimizeRootPathTune (const std::set<int>& selectedNoteIds, const RootPathTuneOptions& options);
    RootPathTuneResult optimizeRootPathTune (const std::set<int>& selectedNoteIds);
    // The chord vocabulary root-path tuning fits frames against.
    void setRootPathChordTemplates (std::vector<Sonvale::chords::ChordTemplate> templates) { rootPathChordTemplates = std::move (templates); }

    // --- tuning shared between instances and MTS-ESP (ProcessorSharedTuning.cpp) ---
    // Message thread: publication as MTS-ESP master; logs the outcome.
    bool setPublishMTSESPMaster (bool enable, bool reinitializeStaleIPC);
    bool isPublishingMTSESPMaster() const noexcept { return publishMTSESPMaster; }
    bool isUsingMTSESP() const noexcept { return useMTSESP; }
    void setUseMTSESP (bool use) noexcept { useMTSESP = use; }
    // Audio thread: never wait (try-locks) and never allocate.
    void publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept;
    void updateSharedTuningFromMTSESP() noexcept;
    // The sounding slots are read by the caller under their own lock.
    void updateNoteSnapshotIfNeeded (const mts::SoundingNote* slots, size_t count) noexcept;
    int getLastSnapshotNoteCount() const noexcept { return noteSnapshotPublisher.lastPublishedCount(); }
    // Audio thread, once per block after the instruments rendered: publishes
    // the sounding DAW notes when their number changed, then mirrors an
    // outside MTS-ESP master's tuning on the registry's master instance.
    void updateSharedTuningForBlock() noexcept;
    // Message thread, after a restore released the state lock: re-applies the
    // restored master publication.
    void applyRestoredMtsPublication();
    bool isMasterInstance() const noexcept { return GlobalInstanceRegistry::isMasterInstance (this); }
    std::vector<NoteSnapshot> getCrossInstanceNoteSnapshots() const { return GlobalInstanceRegistry::getNoteSnapshots(); }
    SharedTuningTable getSharedTuning() const { return GlobalInstanceRegistry::getSharedTuning(); }
    bool hasSharedTuning() const { return GlobalInstanceRegistry::hasSharedTuning(); }

    // --- clip wrap and cut ---
    // (wrapping free notes into clips, deleting a track's free notes, cutting); message thread
    // (ProcessorClipWrap.cpp). Each success is one undo step, taken after every
    // refusal; a refusal changes nothing and sets the out ids to -1.
    // Every stored note of the track into one new clip named "Clip" under
    // fresh ids; the notes' links follow them. False for an unknown track or
    // one without stored notes.
    bool wrapTrackMidiInClip (int trackId, int* outClipId = nullptr);
    // Deletes the track's stored notes and every link touching them; false
    // when there was none (or no such track). Clips are left alone.
    bool deleteTrackFreeformMidi (int trackId);
    // The track's stored notes overlapping [rangeStart, rangeEnd) into a left
    // clip ending at cutBeat and a right clip starting there; a note across
    // the cut is split and its right piece takes a new id. The track's
    // controller points inside the two clips move into them as clip CC events.
    // False when the track is unknown, the range empty, no note overlaps it or
    // cutBeat is not strictly inside the notes' span.
    bool cutTrackMidiToClips (int trackId, float cutBeat, float rangeStart, float rangeEnd,
                              int* outLeftClipId = nullptr, int* outRightClipId = nullptr);
    // The same over the whole timeline.
    bool cutTrackMidiToClips (int trackId, float cutBeat, int* outLeftClipId = nullptr, int* outRightClipId = nullptr);
    // --- end clip wrap and cut ---

    // --- clip split and merge ---
    // (splitting, trimming, consolidating and dissolving clips); message thread.
    // Links of the notes these replace follow them to the new ids.
    // ProcessorClipSplit.cpp: splits a clip in two at a timeline beat strictly
    // inside it (one undo step); loop repetitions of a MIDI clip become plain
    // notes with new ids. Outputs -1 on entry, the halves' ids on success.
    bool splitMidiClipAtBeat (int trackId, int clipId, float splitBeat, int* outLeftClipId = nullptr,
                              int* outRightClipId = nullptr);
    // Rewrites a clip to [max(newStart, 0), + max(newLength, 0.1)); the content
    // comes from the given notes and events (null: the clip's own), as a drag
    // gesture passes what it captured at its start. No undo step: the gesture
    // takes one first. False only for an unknown track or clip.
    bool trimClipEdges (int trackId, int clipId, float newStart, float newLength,
                        const std::vector<Sonvale::ClipNote>* sourceNotes,
                        const std::vector<Sonvale::ClipCCAutomationEvent>* sourceEvents, bool keepLoopLayout);
    // ProcessorClipMerge.cpp: merges two or more MIDI clips of a track into one
    // new clip spanning them (one undo step).
    bool consolidateMidiClips (int trackId, const std::vector<int>& clipIds, int* outClipId = nullptr);
    // Turns MIDI clips (empty list: all of the track's) into stored notes, one
    // per clip note and pass, with their links, and their controller events
    // into the track's lanes (one undo step). False when nothing was dissolved.
    bool dissolveTrackMidiClips (int trackId, const std::vector<int>& clipIds);
    // --- end clip split and merge ---

    // --- clip placement and projections ---
    // (clip placement, copies, loop settings, diverged loop passes, editable projections); message thread
    // Each finds the track and the clip by id and refuses (false, nothing
    // changed, no undo entry) when either is missing.
    bool moveClip (int trackId, int clipId, float newStart, bool saveUndo);
    bool moveClipToTrack (int fromTrackId, int clipId, int toTrackId, float newStart);
    bool renameClip (int trackId, int clipId, const juce::String& name);
    bool deleteClip (int trackId, int clipId);
    bool duplicateClip (int trackId, int clipId, int* outClipId);
    bool setClipLoopCount (int trackId, int clipId, int count);
    bool setClipLengthForTest (int trackId, int clipId, float length);
    // True when the loop settings changed.
    bool activateClipLoopAtCurrentLength (int trackId, int clipId, float regionStart, float regionLength);
    bool setClipLoopRegion (int trackId, int clipId, float regionStart, float regionLength);
    bool setClipLoopEventMode (int trackId, int clipId, Sonvale::Clip::LoopEventMode mode);

    // One pass of a looping MIDI clip made its own clip (before and after it
    // the rest of the passes as up to two clips); fresh note ids, links follow.
    // Indexes are clamped to the passes; the out values are reset first.
    bool divergeMidiClipLoopInstance (int trackId, int clipId, int repeatIndex,
                                      const std::vector<Sonvale::ClipNote>& notes, int* outClipId);
    // As above, the pass's notes standing as scratch notes until they are
    // written back; pass 0 or below edits the clip itself.
    bool divergeMidiClipLoopInstanceToEditableProjection (int trackId, int clipId, int repeatIndex,
                                                          std::vector<int>* outScratchNoteIds, int* outClipId,
                                                          std::map<int, int>* outClipNoteToScratch);
    // The pass's notes become stored notes, its controller events the track's lanes.
    bool divergeAndDissolveClipRepeat (int trackId, int clipId, int repeatIndex, std::vector<int>* outNoteIds);

    // A clip note projected into one pass, edited as a scratch note.
    struct LinkedClipProjectionEdit
    {
        int32_t scratchNoteId = -1;
        int32_t trackId = -1;
        int32_t clipId = -1;
        int32_t clipNoteId = -1;
        int32_t repeatIndex = 0;
    };
    bool createLinkedMidiClipNoteEditableProjection (int trackId, int clipId, int clipNoteId, int repeatIndex,
                                                     int* outScratchNoteId, bool discardExisting, bool takeUndo);
    // True when some clip note changed (and for an empty list).
    bool syncLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits);
    // True when some clip note or link changed (and for an empty list).
    bool commitLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits);
    bool commitEditableProjectionToMidiClip (int trackId, int clipId, const std::vector<int>& noteIds);
    // Removes every scratch note; a clip whose content stands as scratch notes gets them back first.
    void discardEditableClipProjectionScratchNotes();

private:
    // After a clip edit: the change generation, and the samples the timeline now needs.
    // With preloadSamples, the timeline is projected to load the samples its
    // notes use (a whole-project cost, paid only when the edit touched one).
    void clipPlacementChanged (bool preloadSamples);
    void clipNotesChanged (bool preloadSamples);
    struct DivergedClips
    {
        Sonvale::Clip diverged;
        std::vector<Sonvale::Clip> remainder;                      // earlier passes, then later ones
        std::vector<Sonvale::editing::DivergedClipNoteIdRemap> remaps; // of the remainder, same order
    };
    DivergedClips splitClipAtPass (const Sonvale::Clip& source, int index, std::vector<Sonvale::ClipNote> notes);
    void reassignRemainderClips (DivergedClips& split, const Sonvale::Clip& source, int index, int& nextNoteId);
    // noteLock held. False, nothing changed, when the clip or every listed note is missing.
    bool writeNotesBackIntoClip (int trackId, int clipId, const std::vector<int>& noteIds);
    // Clips whose notes stand as scratch notes, with those notes' ids.
    struct PendingClipContentEdit
    {
        int trackId = -1, clipId = -1;
        std::vector<int> scratchNoteIds;
    };
    std::vector<PendingClipContentEdit> pendingClipContentEdits;

public:
    // --- end clip placement and projections ---

    // --- note loops (ProcessorNoteLoops.cpp); message thread ---
    // -1 when the end is not after the start.
    int createNoteLoop (float startBeat, float endBeat, float topPitch, float bottomPitch, int trackId);
    Sonvale::NoteLoop* findLoopById (int loopId) noexcept;
    std::vector<Sonvale::NoteLoop> getNoteLoops() const;
    void addNoteToLoop (int noteId, int loopId);
    void detachNoteFromLoop (int noteId);
    void propagateSourceNoteChange (int noteId);
    void resizeNoteLoop (int loopId, float startBeat, float endBeat);
    void resizeNoteLoopVertical (int loopId, float topPitch, float bottomPitch);
    void setLoopVerticalReps (int loopId, int layersUp, int layersDown);
    void setLoopCrossfade (int loopId, float beats);
    void dissolveNoteLoop (int loopId);
    void setLoopRepetitions (int loopId, int repetitions);
    void regenerateLoopRepetitions (int loopId);
    void deleteNoteLoop (int loopId);
    void replicateCrossIterationLinks (int loopId);
    void updateCrossIterationPatternRatios (int loopId);
    void recalculateIntraLoopLinkRatios (int noteId);
    int getNextLoopId() const noexcept { return nextLoopId.load(); }

    // --- resolved note geometry (ProcessorGeometry.cpp) ---
    // Solved frequency and drawing offset of every timeline note, cached per
    // change generation. Any thread (the message thread in practice); never
    // empty, possibly one generation old while another caller stores a newer one.
    using ResolvedNoteGeometry = Sonvale::harmony::ResolvedNoteGeometry;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;
    float getResolvedNoteFrequency (int noteId) const;         // 440 for an unknown id
    float getResolvedNoteVisualCentsOffset (int noteId) const; // 0 for an unknown id

    // --- interval-set settings (ProcessorIntervals.cpp); message thread ---
    Sonvale::harmony::IntervalSettings& getIntervalSettings() noexcept { return intervalSettings; }
    const Sonvale::harmony::IntervalSettings& getIntervalSettings() const noexcept { return intervalSettings; }
    const std::vector<Sonvale::IntervalRatio>& getActiveIntervals() const { return intervalSettings.getActiveIntervals(); }
    const std::vector<Sonvale::IntervalRatio>& getCustomIntervals() const noexcept { return intervalSettings.getCustomIntervals(); }
    const std::vector<Sonvale::IntervalRatio>& getCustomSubIntervals() const noexcept { return intervalSettings.getCustomSubIntervals(); }

    // --- transport and block state read by the audio block (ProcessorBlockState.cpp) ---
    // Written by the transport operations and the playback generator, read
    // by the block; all atomics, so any thread may read them.
    std::atomic<bool> previewTransportPlaying { false };
    std::atomic<double> previewPlayheadBeat { 0.0 };
    std::atomic<double> shuttleRate { 0.0 }; // 0 normal play, > 0 forward, < 0 backward multiple
    std::atomic<bool> loopEnabled { false };
    std::atomic<double> loopStartBeat { 0.0 }, loopEndBeat { 0.0 };
    std::atomic<bool> metronomeResetPending { false };
    std::atomic<bool> exportInProgress { false };
    std::atomic<std::thread::id> exportThreadId {};
    // During a stem render the one track id that sounds; -1 otherwise.
    std::atomic<int> exportSoloTrackId { -1 };
    bool hasLoopSection() const noexcept { return loopEnabled.load() && loopEndBeat.load() > loopStartBeat.load(); }
    double getLoopSectionEnd() const noexcept { return loopEndBeat.load(); }
    int getBeatsPerBar() const noexcept { return beatsPerBar.load (std::memory_order_relaxed); }
    float getPreviewBpm() const noexcept;

    // Track position of an id, -1 when no track has it; any thread, lock-free
    // against the published track count.
    int trackIndexForId (int trackId) const noexcept;
    MidiGenerator& getMidiGenerator() noexcept { return midiGenerator; }
    // The output's meters, rings and loudness sums (written by the block).
    Playback::OutputMeters& getOutputMeters() noexcept override { return meters; }

    // --- state-change timer (ProcessorStateTimer.cpp) ---
    void markNoteLinkDataChanged();
    // Also raises the autosave mark.
    void markStateDirty();
    // markStateDirty after an edit of one track's own settings: the render
    // copy renews only that track's record (requestTrackRenderRebuild).
    void markTrackStateDirty (int trackId);
    void setBitwigSyncMode (bool enabled);
    bool isStateDirtyPending() const noexcept { return stateDirtyPending.load(); }
    bool isStateTimerRunning() const { return isTimerRunning(); }
    int getStateTimerInterval() const { return getTimerInterval(); }
    std::uint64_t getNoteLinkGeneration() const noexcept { return noteLinkGeneration.load(); }
    bool isProjectModified() const noexcept { return projectModified; }
    void setProjectModified (bool modified) noexcept { projectModified = modified; }

    // --- current project, modified state and versions (ProcessorProject.cpp); message thread ---
    struct ProjectStateListener
    {
        virtual ~ProjectStateListener() = default;
        virtual void projectStateChanged() = 0;
    };
    // Listeners register themselves and may leave while being notified.
    void addProjectStateListener (ProjectStateListener* l) { projectStateListeners.add (l); }
    void removeProjectStateListener (ProjectStateListener* l) { projectStateListeners.remove (l); }
    // Stores the project and its file and clears the modified mark; notifies.
    void setCurrentProject (ProjectLibrary::ProjectInfo project, juce::File file);
    // Set (and notify) only on the change from not modified.
    void markProjectModified();
    void clearProjectModified();
    bool hasCurrentProject() const noexcept { return currentProject.has_value(); }
    const std::optional<ProjectLibrary::ProjectInfo>& getCurrentProject() const noexcept { return currentProject; }
    juce::File getCurrentProjectFile() const { return currentProjectFile; }
    // Saves over the current version through a temporary and an atomic
    // rename; false, with the modified mark kept and the reason logged, when
    // anything fails (or there is no current project).
    bool saveCurrentProject();
    // Writes the session as the next version and makes it current; false
    // with the project and modified mark unchanged when anything fails.
    bool saveCurrentProjectVersion();
    void clearCurrentProject();
    // One undo step: notes, links, loops, automation, the session graph and
    // the effect chains go; the tempo map is one point at the preview tempo;
    // the tracks are fresh defaults (one standalone, 16 in a plug-in) with
    // the default instrument; 4/4; a new project id; no current project.
    // Note, link and loop ids keep counting.
    void startNewProject();
    juce::String ensureProjectUUID();
    std::function<void()> onNewProject;

    // --- native, JI and Scala file exchange (ProcessorFileExchange.cpp); message thread ---
    // Exports write through the atomic writer; false (logged) when nothing was written.
    bool exportToZibroFile (const juce::File& file);
    bool exportToJiFile (const juce::File& file);
    // Imports read into local lists first: false with nothing changed and no
    // undo step when the file cannot be read; otherwise one undo step.
    bool importFromZibroFile (const juce::File& file);
    bool importFromJiFile (const juce::File& file);
    // Replaces the notes with one per scale degree and removes every link;
    // tracks stay. The mapping file may not exist.
    bool importFromScalaFile (const juce::File& scaleFile, const juce::File& keyboardMappingFile);
    void setVocalUpdatesSuspended (bool suspended) noexcept { vocalUpdatesSuspended.store (suspended); }
    void setBridgeEchoSuppressed (bool suppressed) noexcept { bridgeEchoSuppressed.store (suppressed); }
    std::function<void()> editorUpdateCallback;

    // --- theme and interface scale (ProcessorTheme.cpp) ---
    void setUIScaleFactor (float scale);
    float getUIScaleFactor() const noexcept { return uiScaleFactor; }
    void applyUserThemePreference();
    void saveCurrentThemeToUserPreferences();
    UserPreferences& getUserPreferences() noexcept { return preferences; }

    // --- neighbours ---
    bool hasCommandServer() const noexcept { return commandServer != nullptr; }
    bool hasFreezeWatchdog() const noexcept { return freezeWatchdog != nullptr; }
    int getCommandPort() const noexcept { return commandPort; }
    const mts::MtsEspClient& getMtsClient() const noexcept { return mtsClient; }
    const TempoMap& getTempoMap() const noexcept { return tempoMap; }
    const TimeSignatureMap& getTimeSignatureMap() const noexcept { return timeSignatureMap; }

    // --- engines (ProcessorEngines.cpp) ---
    Sonvale::grid::SessionGraph& getSessionGraph() noexcept { return sessionGraph; }
    Sonvale::grid::ControlEngine& getControlEngine() noexcept { return controlEngine; }
    Sonvale::grid::EvalState& getEvalState() noexcept { return evalState; }
    SoundfontSynth& getSoundfontSynth() noexcept { return soundfontSynth; }
    Dx7VoiceManager& getDx7VoiceManager() noexcept { return dx7VoiceManager; }
    Dx7PresetManager& getDx7PresetManager() noexcept { return dx7PresetManager; }
    zibro::samples::SampleAssetPool& getSampleAssetPool() noexcept { return sampleAssetPool; }
    zibro::samples::SampleOverlayEngine& getSampleOverlayEngine() noexcept { return sampleOverlayEngine; }
    // Message thread: the track's FM / VA voice manager, created on first use;
    // null for an index outside the tracks.
    Dx7VoiceManager* getTrackFmVoiceManager (int trackIndex);
    VAVoiceManager* getTrackVaVoiceManager (int trackIndex);
    // Message thread: called by the session graph after every recompile.
    void syncGridVideoRoutings();
    int getGridRoutingSyncCount() const noexcept { return gridRoutingSyncCount; }

    // --- node-graph instruments (ProcessorGraphInstruments.cpp) ---
    // One per track that ever needed one, kept while the processor lives
    // (switching instrument or deleting the track leaves it). The engine is
    // never replaced, so its address is the record's stable scope id.
    struct GraphInstrument
    {
        std::unique_ptr<Sonvale::grid::ZibroGraphEngine> engine;
        std::shared_ptr<Sonvale::grid::GraphDoc> doc; // shared with the patch editor
        juce::String name;
    };
    // Message thread. Creates the record (engine prepared, no document) when absent.
    GraphInstrument& getOrCreateTrackGraphInstrument (int trackId);
    // Message thread. Compiles a copy of doc (the default patch when empty)
    // and binds it to the track's engine; an empty name becomes "Patch".
    void setTrackGraphInstrumentDoc (int trackId, std::shared_ptr<Sonvale::grid::GraphDoc> doc, const juce::String& name);
    static std::shared_ptr<Sonvale::grid::GraphDoc> makeDefaultGraphInstrumentDoc();
    // 0 when the track has no record.
    juce::int64 trackGraphInstrumentScope (int trackId) const;
    // Message thread: the record, or null (never creates one).
    const GraphInstrument* findTrackGraphInstrument (int trackId) const;
    juce::SpinLock& getGraphInstrumentLock() noexcept { return graphInstrumentLock; }
    // Audio thread (the playback generator): one try of the lock per block;
    // a true begin is followed by one end. Between them renderGraphInstrument
    // plays the track's patch into left/right, false when it has no runnable plan.
    bool beginGraphInstrumentBlock() noexcept;
    void endGraphInstrumentBlock() noexcept;
    bool renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat, double bpm) noexcept;

    // --- parameter sinks and session-graph routings (ProcessorSinkTargets.cpp), message thread ---
    std::vector<GridSinkTargetOption> enumerateGridSinkTargets();
    int gridSinkCurrentOptionIndex (int sinkNodeId);
    int classifyGridSink (const Sonvale::grid::Node& node) const;
    static void writeSinkTargetPayload (Sonvale::grid::Node& node, const Sonvale::grid::SinkTarget& target);
    void applyGridSinkTarget (int sinkNodeId, const Sonvale::grid::SinkTarget& target);
    int createSessionGraphRouting (int sourceNodeId, int sourcePort, const Sonvale::grid::SinkTarget& target);
    void parkSessionGraphRouting (int sinkNodeId);
    void deleteSessionGraphRouting (int sinkNodeId);
    int sessionGraphPortalForSink (int sinkNodeId) const;
    std::vector<ModulationOnTarget> findSessionGraphModulationsForTarget (const Automation::LaneId& lane) const;
    int removeSessionGraphModulationForTarget (const Automation::LaneId& lane);

    // --- hosted plug-ins inside node graphs (ProcessorGraphHostedPlugins.cpp), message thread ---
    // One graph whose hosted nodes get backends: a chain's node-graph entry
    // or a track's graph instrument, identified by its engine's address.
    struct GraphHostScope
    {
        Sonvale::grid::ZibroGraphEngine* engine = nullptr;
        std::shared_ptr<Sonvale::grid::GraphDoc> doc;
        juce::int64 id = 0;
        std::function<void()> audioBarrier;     // returns once no block of the owner runs
        std::function<void()> onPayloadChanged; // recompiles the graph and syncs it again
    };
    struct HostedBackendEntry
    {
        std::shared_ptr<HostedPluginBackend> backend;
        juce::String pluginId;
        bool spawning = false;
    };
    void syncGraphHostedBackends (const GraphHostScope& scope);
    void syncChainEffectHostedBackends (AirwindowsEffectChain& chain, ChainEffect& effect);
    void syncTrackGraphInstrumentHostedBackends (int trackId);
    void syncAllHostedBackends();
    void liveRecompileGraphEffect (AirwindowsEffectChain& chain, ChainEffect& effect);
    void spawnHostedBackend (const GraphHostScope& scope, int nodeId, const Sonvale::grid::hostedplugin::Config& config,
                             bool isInstrument);
    void feedHostedLatency (const GraphHostScope& scope, int nodeId, int latencySamples);
    void reapHostedScope (juce::int64 scopeId);
    std::shared_ptr<HostedPluginBackend>* findReadyHostedEntry (juce::int64 scopeId, int nodeId);
    std::shared_ptr<HostedPluginBackend>* findReadyHostedEntry (ChainEffect& effect, int nodeId);
    bool openHostedPluginEditor (ChainEffect& effect, int nodeId, bool open);
    juce::Point<int> embedHostedPluginEditor (ChainEffect& effect, int nodeId, const juce::String& shmName, bool parkOffscreen);
    juce::Point<int> embedHostedPluginEditorByScope (juce::int64 scopeId, int nodeId, const juce::String& shmName,
                                                     bool parkOffscreen);
    bool closeHostedPluginEmbed (ChainEffect& effect, int nodeId);
    bool closeHostedPluginEmbedByScope (juce::int64 scopeId, int nodeId);
    bool sendHostedPluginEmbedInput (ChainEffect& effect, int nodeId, const juce::String& type, int x, int y, int button,
                                     int wheelDir, juce::int64 keysym, int modifiers);
    bool sendHostedPluginEmbedInputByScope (juce::int64 scopeId, int nodeId, const juce::String& type, int x, int y,
                                            int button, int wheelDir, juce::int64 keysym, int modifiers);
    const std::map<juce::int64, std::map<int, HostedBackendEntry>>& getHostedScopes() const noexcept { return hostedScopes; }

    // --- graph parameter sources and audio modulation (ProcessorGridModulation.cpp) ---
    // Message thread, on every recompile of the session graph: prepares the
    // evaluation for the plan (engine, parameter sources, room for the
    // observations) and hands it to the audio thread.
    void rebuildGridParamSources (const std::shared_ptr<const Sonvale::grid::CompiledGraph>& plan);
    // Audio thread, once per block before any instrument renders.
    void evaluateGridAudioModulation (double beat) noexcept override;
    const std::vector<Sonvale::grid::AudioModulation::Entry>* getGridModulations() const noexcept override;
    const Sonvale::grid::EvalState* getGridEvalState() const noexcept override;
    // Audio thread, graph-instrument render: the block's links and the
    // track's graph-port sink values go into its engine and state.
    void applyGridModulationToGraphInstrument (int trackId, Sonvale::grid::ZibroGraphEngine& engine,
                                               Sonvale::grid::EvalState& eval) noexcept;
    // The current value 0..1 of an audio target a parameter source reads.
    float readGridHostParam (const Sonvale::grid::SinkTarget& target) const noexcept;
    // One prepared evaluation; the audio thread is its only user once handed over.
    struct GridModulationSlot
    {
        mutable Sonvale::grid::AudioModulation modulation;
    };
    Sonvale::grid::GraphSnapshotHolderT<GridModulationSlot> gridModulationSlots;
    const GridModulationSlot* gridModulationInBlock = nullptr; // audio thread: pinned by the last evaluation
    // Sinks aimed at a track's own settings (volume, pan, envelope, mute,
    // reverb): the block queues a changed value, the message thread writes
    // the record on its render-state tick and the block's copy follows.
    struct GridTrackSetting
    {
        std::int32_t type = 0, subParam = 0, trackId = -1;
        float value = 0.0f;
    };
    zibro::recording::MultiWriterQueue<GridTrackSetting, 256> gridTrackSettings;
    void applyGridTrackSettings();
    void queueGridTrackSettings (const Sonvale::grid::AudioModulation& modulation) noexcept;
    Sonvale::grid::SoundingNoteWindow gridSoundingNotes; // audio thread

    // --- services (ProcessorServices.cpp) ---
    PresetManager& getPresetManager();
    bool connectBitwigBridge (int portA, int portB);
    bool holdsDawBridge() const noexcept { return bridgeHeld; }
    int getBridgePortA() const noexcept { return bridgePortA; }
    int getBridgePortB() const noexcept { return bridgePortB; }
    void ensureSampleCatalogReadyAsync();
    // --- plug-in scan cache (ProcessorPluginScan.cpp) ---
    // Message thread. Load reads the cache and, when there is one, starts an
    // incremental scan whose completion writes it again; save writes it (file
    // errors are ignored).
    void loadVST3ScanCache();
    void saveVST3ScanCache();
    static juce::File getVST3ScanCacheFile();
    const SampleCatalog& getSampleCatalog() const noexcept { return sampleCatalog; }
    const VST3PluginScanner& getVST3Scanner() const noexcept { return vst3Scanner; }
    VST3PluginScanner& getVST3Scanner() noexcept { return vst3Scanner; }
    juce::KnownPluginList& getKnownPluginList() noexcept { return vst3Scanner.getKnownPluginList(); }

    // --- hosted chain effects (ProcessorHostedEffects.cpp), message thread ---
    // The formats hosted plug-ins are created with (VST3), made on first use.
    juce::AudioPluginFormatManager& getPluginFormatManager();
    // --- hosting mode (ProcessorHostingMode.cpp) ---
    // Whether plug-ins loaded from now on run in the worker process: the
    // ZIBRO_SANDBOX_PLUGINS number (read once per process) is not 0, or the
    // "PluginHosting" preference's mode is 1. Loaded plug-ins stay where they are.
    bool sandboxHostingEnabled() const;
    // The plug-in host worker: ZIBRO_PLUGIN_HOST_BIN when it names a file, else
    // "ZibroPluginHost" beside the executable or in a build tree above it; the
    // path beside the executable when none exists. The variable and the build
    // tree count only for files owned by the user or root that nobody else
    // may write.
    static juce::File getPluginHostBinary();
    // A restored chain effect runs in the worker when sandbox hosting is on,
    // it has no sidechain source and the worker exists.
    bool shouldSandboxChainEffect (int sidechainSourceTrackId) const;
    // Background loads (worker starts) not yet finished, over every processor.
    static int getHostedLoadsInFlight() noexcept;

    // --- hosted instruments (ProcessorHostedInstruments.cpp), message thread ---
    // Replaces the track's hosted instrument by a new instance, in process
    // (asynchronously) or in the worker (started on a background thread).
    void loadVST3Instrument (int trackId, const juce::PluginDescription& description);
    void loadVST3InstrumentSandboxed (int trackId, const juce::PluginDescription& description);
    // Removes the instance, keeping its state in the track's vst3State.
    void unloadVST3Instrument (int trackId);
    // Loads the known instrument (or, failing that, effect) with that
    // identifier; an empty id unloads. The track keeps an unknown id.
    void setTrackVST3Plugin (int trackId, const juce::String& pluginId);
    juce::String getTrackVST3PluginId (int trackId) const;
    // -1..7; values outside are clamped.
    int getTrackHostedVST3TuningMode (int trackId) const;
    void setTrackHostedVST3TuningMode (int trackId, int mode);
    // The ready instance in the track's slot (owned by the slot), or null.
    juce::AudioPluginInstance* getVST3Instrument (int trackId);
    bool isVST3InstrumentReady (int trackId) const;
    // Audio thread: the slot's lock, ready flag and instance by track position.
    // Hold the lock while rendering the instance; null when not ready.
    juce::SpinLock& getVST3InstrumentLock (int trackIndex) noexcept { return hostedInstrumentLocks[(size_t) trackIndex]; }
    juce::AudioPluginInstance* getReadyVST3InstrumentAt (int trackIndex) noexcept;
    // Audio thread: the instance threw (see Playback::RenderContext).
    void disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                      zibro::output::HostedRouteState& hosted) noexcept override;

    // --- legacy multi-instance tuning (ProcessorLegacyTuning.cpp) ---
    // A track with the legacy flag plays its in-process instrument on 1..8
    // copies, each detuned as a whole. The copies are made when the
    // instrument loads and go with it; the audio thread try-locks the slot.
    // Message thread: the track's copies, or null.
    const LegacyTuningManager* getLegacyTuningManager (int trackId) const noexcept;
    // Audio thread, for the note emitters (see OutputHost) and the render.
    bool legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset, bool withBendRange,
                          int& instance) noexcept override;
    void legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept override;
    void legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept override;
    void legacyAllNotesOff (int trackIndex) noexcept override;
    bool renderLegacyInstrumentCopies (int trackIndex, float* left, float* right, std::array<juce::MidiBuffer, 8>& streams,
                                       int numSamples) noexcept override;
    // --- end legacy multi-instance tuning ---

    // --- note effects (ProcessorHostedInstruments.cpp), message thread ---
    // A hosted plug-in that transforms the track's MIDI before its hosted
    // instrument; the list owns it.
    struct NoteEffect
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String pluginId;
        juce::String name;
        juce::String manufacturer;
    };
    // Creates the plug-in asynchronously; a negative position inserts first,
    // one past the end appends.
    void insertNoteEffect (int trackId, int position, const juce::PluginDescription& description);
    void addNoteEffectInstance (int trackId, int position, std::unique_ptr<juce::AudioPluginInstance> instance,
                                const juce::String& pluginId, const juce::String& name,
                                const juce::String& manufacturer);
    void removeNoteEffect (int trackId, int index);
    int getNoteEffectCount (int trackId) const;
    const NoteEffect* getNoteEffect (int trackId, int index) const;
    // Audio thread: held while the track's note effects run.
    juce::SpinLock& getNoteEffectLock (int trackIndex) noexcept { return noteEffectLocks[(size_t) trackIndex]; }
    // Audio thread: the track's note effects on its MIDI (try-lock, skipped when busy).
    bool runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept;

    // --- hosted plug-in editors (ProcessorHostedEditors.cpp), message thread ---
    // In-process plug-ins open in a window of ours; sandboxed ones ask the
    // worker to show the plug-in's own window. Effect windows follow their
    // entry (by its effect id) and close when it is removed.
    void openVST3InstrumentEditor (int trackId);
    void closeVST3InstrumentEditor (int trackId);
    bool isVST3InstrumentEditorOpen (int trackId) const;
    void openVST3EffectEditor (int trackId, int effectIndex);
    void closeVST3EffectEditor (int trackId, int effectIndex);
    bool isVST3EffectEditorOpen (int trackId, int effectIndex) const;
    void closeAllVST3Editors();
    void closeAllVST3EditorsForTrack (int trackId);
    // Starts the worker for the placeholder entry effectId of a chain (-1 the
    // master chain, -3 the bus chain, else a track id) on a background thread;
    // once it runs, the proxy goes into that entry if it is still waiting.
    void loadChainVST3EffectSandboxed (int chainId, int effectId, const juce::PluginDescription& description,
                                       const juce::MemoryBlock& state);
    // Null for a chain id that names no chain.
    AirwindowsEffectChain* findChainForId (int chainId) noexcept;
    // Takes the chain's sandboxed plug-ins out of their entries (under the
    // chain's lock) and hands them to the reaper, before the entries go.
    void releaseChainPlugins (AirwindowsEffectChain& chain);
    // Waits until every sandboxed plug-in handed over for deletion is gone.
    void waitForPluginReaper() { pluginReaper->waitUntilIdle(); }
    const EffectRegistry& getEffectRegistry() const noexcept { return effectRegistry; }
    const SoundfontRegistry& getSoundfontRegistry() const noexcept { return soundfontRegistry; }
    SoundfontRegistry& getSoundfontRegistry() noexcept { return soundfontRegistry; }
    AirwindowsEffectChain& getTrackEffectChain (int trackIndex) { return trackChains[(size_t) trackIndex]; }
    AirwindowsEffectChain& getBusChain (bool secondBus) noexcept { return secondBus ? busChainB : busChainA; }
    // The per-sample chains: made on the message thread, found by the audio
    // thread through the table's published index.
    Playback::SampleChainTable& getSampleChains() noexcept { return sampleChains; }
    const DiffSingerRenderPipeline& getDiffSingerPipeline() const noexcept { return diffSingerPipeline; }
    const UtauRenderPipeline& getUtauPipeline() const noexcept { return utauPipeline; }
    DiffSingerRenderPipeline& getDiffSingerPipelineForEdit() noexcept { return diffSingerPipeline; }
    UtauRenderPipeline& getUtauPipelineForEdit() noexcept { return utauPipeline; }

    // --- vocal tracks: routing, resynthesis, snippet preview (ProcessorVocal*.cpp) ---
    // Message thread throughout. Voice, voicebank and resampler setters of
    // singing tracks; every edit of a vocal track ends in notifyVocalTrackChanged,
    // which does nothing while a note gesture holds re-rendering back.
    void setTrackDiffSingerVoice (int trackId, const juce::String& voice);
    juce::String getTrackDiffSingerVoice (int trackId) const;
    void setTrackUtauVoicebank (int trackId, const juce::String& path, const juce::String& name);
    void setUtauResamplerPath (const juce::String& path);
    juce::String getUtauResamplerPath() const;
    void notifyVocalTrackChanged (int trackId);
    void notifyDiffSingerTrackChanged (int trackId);
    void notifyUtauTrackChanged (int trackId);
    bool isVocalRerenderDeferred() const noexcept;
    DiffSingerSidecar* getDiffSingerClient() noexcept { return diffSingerClient.get(); }
    // Makes the DiffSinger client on the first voice set (the stand-in client unless set).
    std::function<std::unique_ptr<DiffSingerSidecar>()> diffSingerClientFactory;
    // The providers the render pipelines call (on the message thread).
    DiffSingerRenderPipeline::TrackRenderContext buildVocalTrackContext (int trackIndex) const;
    DiffSingerRenderPipeline::ExpressionFrames buildVocalExpressionFrames (int trackIndex, double startSec,
                                                                          double durationSec, int hopSize,
                                                                          int sampleRate) const;
    bool provideUtauNotes (int trackIndex, std::vector<Sonvale::Note>& notes, Sonvale::Track& track, double& bpm) const;
    // A freshly rendered phrase handed to the resynthesis engine for analysis.
    void handOffRenderedPhrase (std::uint64_t phraseHash, int trackIndex, int sampleRate, double startSec,
                                double durationSec);
    ExpressionCurves::ExpressionCurveStore& getExpressionCurveStore() noexcept { return expressionCurveStore; }
    PitchCurve::PitchCurveStore& getPitchCurveStore() noexcept { return pitchCurveStore; }
    PhonemeBoundary::VocalBlobCache& getVocalBlobCache() noexcept { return vocalBlobCache; }
    // Sample notes in vocal resynthesis mode.
    VocalResynthEngine* getOrCreateVocalResynthEngine();
    void wireVocalResynthCallbacks();
    void triggerVocalResynth (const Sonvale::Note& note);
    void resynthAllVocalForSample (const juce::String& samplePath);
    void handleVocalAnalysisReady (std::uint64_t phraseHash);
    void handleVocalBlobsReady (std::uint64_t phraseHash, std::vector<VocalSegmenter::NoteBlob> blobs);
    void handleVocalPitchCurveEdited (std::uint64_t phraseHash, const PitchCurve::PhraseF0& phrase);
    // A short cut of the track's rendered singing at a beat (noteId < 0) or
    // of the phrase that sings a note, played once at targetMidi.
    void triggerVocalSnippetPreview (double beat, int noteId, int targetMidi);
    // The export waits for these (any thread).
    bool anyVocalRendersPending() const;
    void waitForPendingVocalRenders (double timeoutSeconds);
    // --- end vocal tracks ---
    const UndoHistory& getUndoHistories() const noexcept { return undoHistory; }
    // Message thread: the lanes themselves. After changing them call
    // requestRenderRebuild (markStateDirty does), so the block's copy follows.
    Automation::AutomationStore& getAutomationStore() noexcept { return automationStore; }


    // --- tuned output (ProcessorTuningOutput.cpp, ProcessorOutboundEvents.cpp, ProcessorInternalVoices.cpp) ---
    using NoteExpressionEvent = zibro::output::NoteExpressionEvent;
    using InternalSynthVoice = zibro::output::InternalSynthVoice;
    using GeneratedNote = zibro::output::GeneratedNote;

    // Message thread: output settings as host parameters. A missing
    // parameter is skipped.
    void setSyncToHostTempo (bool on);
    void setMuteMidiOutput (bool on);
    void setUseIntervalSnapping (bool on);
    void setUseInternalSynth (bool on);
    void setPitchBendRange (int semitones); // clamped to 1..96, shared with other instances
    void setUseMPE (bool on);               // shared; does not change the mode here
    void setTuningOutputMode (int mode);    // clamped to 0..6; sets "useMPE" by the mode's family
    void setChordCursorEnabled (bool on) noexcept;
    // Message thread: a setting another instance shared; true when it was an output setting.
    bool applySharedOutputSetting (const juce::String& key, const juce::var& value);
    // Message thread: tempo and harmonic limit that incoming controllers set.
    void applyPendingIncomingControls();

    // Any thread. The VST3NoteExpressionProvider queries are declared with
    // the host extensions; the five queue queries live in ProcessorTuningOutput.cpp.
    int getPitchBendRange() const noexcept;
    bool getUseMPE() const noexcept;
    std::atomic<bool> chordCursorEnabled { false };
    std::atomic<double> chordCursorBeat { -1.0 };

    // Processor output member channels; any thread.
    int allocateChannel() noexcept { return mpeChannelPool.allocate(); }
    void releaseChannel (int channel) noexcept { mpeChannelPool.release (channel); }
    // Audio thread: MPE configuration into the block's output at offset 0.
    void sendMPEConfiguration (juce::MidiBuffer& out);
    zibro::output::MpeChannelPool& getMpeChannelPool() noexcept { return mpeChannelPool; }
    // For setMemberChannelSource: previews then share the output's pool.
    Sonvale::preview::MemberChannelSource& getOutputMemberChannels() noexcept { return outputMemberChannels; }
    bool mpeConfigurationSent = false; // audio thread
    zibro::output::TuningQueue& getTuningQueue() noexcept { return tuningQueue; }
    // The shared output state the emitters write through (audio thread).
    zibro::output::OutputRoutes getOutputRoutes (zibro::output::HostedRouteState& hosted) noexcept
    {
        // Nothing drains the tuning queue in the standalone program.
        tuningQueue.setEnabled (! isStandalone());
        return { mpeChannelPool, mpeConfigurationSent, tuningQueue, hosted };
    }
    zibro::output::OutputHost& getOutputHost() noexcept { return outputHost; }
    zibro::output::DawPlayback& getDawPlayback() noexcept { return dawPlayback; }
    zibro::output::IncomingMidi& getIncomingMidi() noexcept { return incomingMidi; }
    // The command server's thread reads the started notes under this lock.
    juce::SpinLock& getDawNotesLock() noexcept { return dawPlayback.notesLock(); }
    std::vector<GeneratedNote> copyDawGeneratedNotes();
    // Audio thread: the per-block values DAW playback needs besides positions.
    void fillDawBlockSettings (zibro::output::DawBlock& block) const noexcept;
    // Audio thread, the generator's DAW playback step: positions and edges
    // from the block cycle; plays the current render snapshot into `out` and
    // the hosted streams. Allocates only when the snapshot was rebuilt.
    zibro::output::DawPlayback::Result generateDawPlayback (juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                                                            const zibro::output::DawBlock& positions) noexcept;
    // Audio thread, the generator's incoming-MIDI step.
    void processIncomingMidi (const juce::MidiBuffer& in, juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                              const zibro::output::IncomingBlock& settings) noexcept;

    // ZODA capabilities and the block's outbound events (audio thread).
    bool supportsMPE() const noexcept { return true; }
    bool supportsOutboundEvents() override { return true; }
    bool supportsNoteDialectZoda (bool) override { return true; }
    bool prefersNoteDialectZoda (bool) override { return true; }
    void addOutboundEventsToQueue (const zoda_output_events* out, const juce::MidiBuffer& midi,
                                   int sampleOffset) noexcept override;

    // Internal synth voices; audio thread unless said.
    void startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept;
    bool sampleNoteBank (int trackIndex, int trackId, const std::string*& bank, int& preset) noexcept override;
    void stopInternalSynthVoice (int noteId) noexcept;
    void releaseSustainedInternalSynthVoices (int trackId) noexcept;
    void releaseVocalFallbackVoices (int trackId) noexcept;
    // Any thread (transport stop, previews): releases every voice, lifts every pedal.
    void releaseAllInternalSynthVoices() noexcept;
    // Audio thread: the fields of the render snapshot's note, else of a
    // stored note; nothing when none.
    std::optional<Playback::VoiceNoteFields> findInternalSynthNoteById (int noteId) const noexcept;
    zibro::output::InternalVoiceTable& getInternalVoices() noexcept { return internalVoices; }
    juce::SpinLock& getInternalVoiceLock() noexcept { return internalVoices.lock(); }
    zibro::output::VoiceEngines& getVoiceEngines() noexcept { return voiceEngines; }
    // --- end tuned output ---
    // --- playback generator ---
    // Rate of the last prepareToPlay, 0 before the first.
    double getPreparedSampleRate() const noexcept { return currentSampleRate; }
    // Audio thread: a track's FM / VA engine if it exists (never creates one).
    Dx7VoiceManager* peekTrackFmVoiceManager (int trackIndex) const noexcept
    {
        return trackIndex >= 0 && (size_t) trackIndex < trackFmVoiceManagers.size() ? trackFmVoiceManagers[(size_t) trackIndex].get() : nullptr;
    }
    VAVoiceManager* peekTrackVaVoiceManager (int trackIndex) const noexcept
    {
        return trackIndex >= 0 && (size_t) trackIndex < trackVaVoiceManagers.size() ? trackVaVoiceManagers[(size_t) trackIndex].get() : nullptr;
    }
    // The instrument browser sets this while it auditions an FM preset on the
    // processor's own FM engine (getDx7VoiceManager); the render plays it.
    std::atomic<bool> browserAuditionActive { false };
    // --- end playback generator ---
    // --- preview transport (ProcessorTransport.cpp) ---
    // The program's own transport: it plays the timeline when no host drives
    // playback. Message thread (and the command server's thread) unless said.
    // Starts (or restarts) from the start beat, with the count-in.
    void startPreviewTransport (bool notifyBridge);
    // Audio thread (the generator, when the host starts after a bridge play
    // request): sets the transport running at once without waiting or
    // locking; the slow steps of a start follow on the message thread.
    void requestPreviewTransportStart() noexcept;
    // Stops and returns the playhead to the start beat.
    void stopPreviewTransport (bool notifyBridge);
    void togglePreviewTransport();
    // Forward (>= 0) or backward (< 0) shuttle step; starts a stopped transport.
    void shuttleStep (int direction);
    // Ends a shuttle and stops, keeping the playhead where the shuttle left it.
    void shuttleStop();
    // Clamped to 20..999; rewrites a constant tempo map (and tempo lane).
    void setPreviewBpm (double bpm);
    double getPreviewStartBeat() const noexcept { return previewStartBeat.load(); }
    // Views: where playback starts and a stop returns.
    void setPreviewStartBeat (double beat) noexcept;
    // Views: moves the playhead; the next block re-collects what sounds there.
    void movePreviewPlayhead (double beat) noexcept;
    // Queue a MIDI Machine Control locate / play-stop for the host.
    void setPlayheadPosition (double beats);
    void toggleTransport();
    // Audio thread: moves the queued transport messages into `out` at offset
    // 0 when transportLock is free; false when it was busy.
    bool drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept;
    // The DAW bridge's transport callback (message thread).
    void handleBridgeTransportState (bool bridgePlaying);
    // Audio thread, before the FM and VA engines render: releases asked for
    // from other threads are applied here, where the engines are not rendering.
    void applyPendingEngineReleases() noexcept;
    // Any thread, lock-free: hands the signature in force at `startBeat` to
    // the metronome and gives the start moved back by its count-in
    // (standalone program only; the plug-in has no count-in).
    double armMetronomeForStart (double startBeat) noexcept;
    void setTransportBridge (Sonvale::preview::TransportBridge* bridge) noexcept { transportBridge = bridge; }
    void setInternalVoiceControl (Sonvale::preview::InternalVoiceControl* control) noexcept { internalVoiceControl = control; }
    // The metronome's shared switches and signature, as the transport and the
    // timeline settings read and write them.
    Sonvale::preview::MetronomeSettings& getMetronomeSettings() noexcept { return metronomeSettings; }
    Sonvale::preview::EngineReleaseQueue& getEngineReleaseQueue() noexcept { return engineReleases; }
    std::uint64_t getDeferredTransportStartCount() const noexcept { return deferredTransportStarts.load(); }

    std::atomic<double> previewStartBeat { 0.0 };
    std::atomic<bool> previewResyncPending { false };
    std::atomic<bool> bridgePlayRequest { false };
    std::atomic<bool> hostIsPlaying { false };
    std::atomic<bool> hostLooping { false };
    juce::CriticalSection transportLock;
    std::vector<Sonvale::preview::TransportMidiEvent> outgoingTransportMidi; // guarded by transportLock
    // --- end preview transport ---

    // --- timeline settings (ProcessorTimeline.cpp); message thread ---
    void setBeatsPerBar (int numerator);
    void setBeatDenominator (int denominator);
    void setBaseTimeSignature (int numerator, int denominator);
    // Index of the marker; a beat below 0.001 sets the base signature (0).
    int addOrUpdateTimeSignatureMarker (double beat, int numerator, int denominator);
    bool removeTimeSignatureMarkerAtBeat (double beat, double tolerance);
    void resetTimeSignatureMap (int numerator, int denominator);
    void setGridSwingAmount (float amount);
    void setGridSwingEnabled (bool enabled);
    void setGridSwingDivision (int division);
    int getBeatDenominator() const noexcept { return beatDenominator.load(); }
    float getGridSwingAmount() const noexcept { return gridSwingAmount; }
    bool isGridSwingEnabled() const noexcept { return gridSwingEnabled; }
    int getGridSwingDivision() const noexcept { return gridSwingDivision; }
    // Tempo map -> tempo lane. False (lane unchanged) when a tempo lies
    // outside what the lane holds (20..250 bpm).
    bool syncTempoMapToAutomationTempo (bool markDirty);
    // Tempo lane and track-less tempo clips -> tempo map and "previewBpm".
    void syncAutomationTempoToTempoMap (bool markDirty);
    // Applies a setting another instance shared; true when the key was one of these.
    bool applySharedTimelineSetting (const juce::String& key, const juce::var& value);
    // Automation clips that belong to no track (saved as the master automation).
    std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() noexcept { return masterAutomationClips; }
    const std::vector<Sonvale::AutomationClip>& getMasterAutomationClips() const noexcept { return masterAutomationClips; }
    // The tempo lane identity and its normalisation (20 + 230 x value bpm).
    static Automation::LaneId tempoLaneId();
    static constexpr double tempoLaneMinBpm = 20.0;
    static constexpr double tempoLaneMaxBpm = 250.0;
    bool applyingSharedSetting = false;
    // --- end timeline settings ---

    // --- previews (ProcessorPreviews.cpp) ---
    // Any thread but the audio thread; the audio thread sounds the queued
    // requests at its next block.
    using PendingPreview = Sonvale::preview::PendingPreview;
    using PreviewNote = Sonvale::preview::PreviewNote;
    using PreviewGeneratedNote = Sonvale::preview::PreviewGeneratedNote;
    using GhostNote = Sonvale::preview::GhostNote;
    using RecordedNote = Sonvale::preview::RecordedNote;
    static constexpr int heldNoteCount = 2176;        // 0..2047 incoming MIDI, 2048 + key previews
    static constexpr int previewHeldNoteBase = 2048;
    static constexpr int recordedNoteRingSize = 256;
    static constexpr int chordHoverFirstId = -10000;   // voice i plays as -10000 - i
    static constexpr int chordHoverVoices = 64;

    void triggerNotePreview (int noteId, int velocity, float gain = 1.0f);
    void triggerMidiNotePreview (int midiNote, int velocity, int trackId);
    // A frequency that is not finite and above 0 queues nothing.
    void triggerFrequencyPreview (float frequencyHz, int velocity, int trackId, int previewId);
    void triggerChordHoverFrequencyPreview (float frequencyHz, int velocity, int trackId, int voiceIndex);
    void stopChordHoverPreviews();
    void stopMidiNotePreview (int midiNote);
    void stopAllPreviews();
    void updatePreviewPitch (int noteId);
    void setGhostNotes (const std::vector<GhostNote>& notes);
    void clearGhostNotes();
    std::vector<GhostNote> getGhostNotes() const;
    void setRecordMidiInput (bool on) noexcept { recordMidiInput.store (on); }
    bool isRecordingMidiInput() const noexcept { return recordMidiInput.load(); }
    // Editor: takes the oldest recorded note; false when the ring is empty.
    bool takeRecordedNote (RecordedNote& out) noexcept;
    // Appends to the ring unless it is full (then the note is dropped: false).
    bool pushRecordedNote (const RecordedNote& note) noexcept;
    int getPitchBendRangeSetting() const noexcept;
    // The member-channel pool previews take channels from; a pool of our own
    // until the processor's output pool replaces it.
    void setMemberChannelSource (Sonvale::preview::MemberChannelSource* source) noexcept
    {
        memberChannels = source != nullptr ? source : &fallbackMemberChannels;
    }
    Sonvale::preview::MemberChannelSource& getMemberChannelSource() noexcept { return *memberChannels; }

    // Shared with the audio thread's preview emitters (the playback generator).
    juce::CriticalSection previewLock;                 // recursive; the audio thread only tries it
    std::vector<PendingPreview> pendingPreviews;       // previewLock
    std::vector<PreviewNote> activePreviews;           // previewLock
    juce::SpinLock previewNoteOffLock;
    std::vector<PreviewGeneratedNote> previewNoteOffs;       // previewNoteOffLock
    std::vector<PreviewGeneratedNote> previewTransportNotes; // previewNoteOffLock
    juce::SpinLock ghostNoteLock;
    std::vector<GhostNote> ghostNotes;                 // ghostNoteLock
    std::atomic<bool> ghostNotesChanged { false };
    std::atomic<bool> recordMidiInput { false };
    std::array<Sonvale::preview::HeldNote, heldNoteCount> heldNotes {};
    // --- end previews ---

    // ===================== --- audio block --- =====================
    // Preparation and release (ProcessorPrepare.cpp), the block itself
    // (ProcessorBlock.cpp), its measurements (ProcessorMeasurements.cpp) and
    // the metronome step (ProcessorMetronome.cpp).
    static constexpr int alignmentHeadroom = 2047;
    static constexpr float chainSignalThreshold = 1.0e-7f;
    static constexpr float chainTailThreshold = 1.0e-6f;

    // Message thread, or any thread that changes an effect chain: sums the
    // present, unbypassed latencies of every chain, stores them per track and
    // reports track side + bus + master to the host.
    void recomputeEffectChainLatency();
    // Audio thread, once per rendered track and block: adds the track scratch
    // buffers into out with the gains ramped from the previous call, delayed
    // so every track lines up with the slowest track chain. outR may be null.
    void mixTrackAlignedInto (int trackIndex, float gainL, float gainR, float* outL, float* outR, int numSamples) noexcept;
    float* getTrackScratchL() noexcept { return trackScratchL.data(); }
    float* getTrackScratchR() noexcept { return trackScratchR.data(); }
    int getTrackScratchSize() const noexcept { return (int) trackScratchL.size(); }
    std::vector<float>& getStereoScratch() noexcept { return stereoScratch; }
    int getTrackChainLatency (int trackIndex) const noexcept;
    int getMaxTrackChainLatency() const noexcept { return maxTrackChainLatency.load (std::memory_order_relaxed); }
    int getAlignmentDelaySize() const noexcept { return alignmentDelaySize; }
    // The rate of the last prepareToPlay (the export rate during an export).
    double getProcessorSampleRate() const noexcept { return currentSampleRate; }
    static int getPrepareCallCount() noexcept;

    // Audio thread: the captured audio of a track id for this block (the
    // playback generator's captures, this block's or else the previous one's).
    bool getSidechainAudio (int trackId, int numSamples, const float*& left, const float*& right) const noexcept;

    // Message thread: clamped to 0..1; a repeat within 1e-6 does nothing.
    void setMasterVolume (float volume);
    float getLastMasterGain() const noexcept { return lastMasterGain; }
    AirwindowsEffectChain& getMasterChain() noexcept { return busChainA; }    // track id -1
    AirwindowsEffectChain& getBusChainForMix() noexcept { return busChainB; } // track id -3
    bool isBusChainTailActive() const noexcept { return busChainTailActive; }
    bool isMasterChainTailActive() const noexcept { return masterChainTailActive; }
    double getBlockTempo() const noexcept { return blockTempo; }
    // The tempo this processor's tempo-synced effects read (its last block tempo).
    const zibroutils::HostTempo& getHostTempo() const noexcept { return hostTempo; }
    // The block tempo: the tempo map's, else the preview tempo, else 120
    // (a value that is not above 0, or NaN, falls through).
    static double chooseBlockTempo (double mapTempo, double previewBpm) noexcept;

    // A short cut of rendered vocal audio played once into the mix.
    struct VocalSnippet
    {
        juce::AudioBuffer<float> audio; // one or two channels
        int tag = 0;
        int sourceSampleRate = 0; // of the phrase the snippet was cut from
        double step = 1.0;     // source samples per output sample
        double position = 0.0; // read position in source samples
        float gain = 1.0f;
        bool finished = false; // set by the audio thread; freed on the message thread
    };
    // Message thread: appends under the snippet flag (spinning briefly).
    void queueVocalSnippet (VocalSnippet snippet);
    // Message thread: the snippet replaces every queued one (ProcessorVocalSnippets.cpp).
    void replaceVocalSnippets (VocalSnippet snippet);
    // Message thread: frees the snippets the audio thread has finished.
    void collectFinishedVocalSnippets();
    int getNumVocalSnippets() const noexcept { return (int) vocalSnippets.size(); }

    ReferenceAudioTrack& getReferenceTrack() noexcept { return referenceTrack; }
    FilePreviewPlayer& getFilePreviewPlayer() noexcept { return filePreviewPlayer; }
    // Message thread: the player of a clip's audio, held in the audio clip
    // cache under its lock; null removes the entry.
    void setAudioClipPlayer (int clipId, std::unique_ptr<ReferenceAudioTrack> player);
    VideoSidecar* getVideoSidecar() noexcept { return videoSidecar.get(); }
    void setVideoSidecar (std::unique_ptr<VideoSidecar> client) { videoSidecar = std::move (client); }
    VocalResynthEngine* peekVocalResynthEngine() noexcept { return vocalResynthEngine.get(); }
    MetronomeEngine& getMetronome() noexcept { return metronome; }

    // --- end audio block ---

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

    // --- autosave and recovery (ProcessorAutosave.cpp); message thread ---
    // The recovery writer; tests hand in their own to watch or hold writes.
    void setProjectStateStore (std::unique_ptr<ProjectStateStore> store);
    // wait: the snapshot is written on this thread once a running write has
    // finished; the result is whether it was written. Otherwise it is written
    // on the autosave thread; false only when a write is still running
    // (nothing started). Gives the session an instance id when it has none.
    bool writeAutosave (bool wait);
    // A pending autosave is written now (wait) and the pending mark cleared.
    void flushAutosaveIfPending();
    // Raised by every edit (undo saves, dirty marks, note and link changes):
    // the state timer turns it into a background write. Any thread.
    void markAutosavePending() noexcept;
    // The timer's rule, at nowMs: true when a background write was started.
    bool runAutosaveRule (juce::int64 nowMs);
    static constexpr juce::int64 quietAutosaveDelayMs = 1499;
    static constexpr juce::int64 longestAutosaveDelayMs = 29999;
    bool isAutosavePending() const noexcept { return autosavePending.load(); }
    bool isAutosaveInProgress() const noexcept { return autosaveInProgress.load(); }
    juce::int64 getLastAutosaveTimeMs() const noexcept { return lastAutosaveTimeMs; }
    juce::int64 getLastChangeTimeMs() const noexcept { return lastChangeTimeMs.load(); }
    juce::int64 getFirstPendingChangeTimeMs() const noexcept { return firstPendingChangeTimeMs.load(); }
    // The instance id the recovery file is named after (also kept in the
    // state document); created when first needed.
    juce::String getAutosaveSessionId();
    juce::File getRecoveryFile();

    struct RecoverySnapshot
    {
        juce::File file;
        juce::String instanceUUID;
        juce::Time saveTime;
        int noteCount = 0;
        int linkCount = 0;
    };
    // The readable recovery files, newest save time first.
    std::vector<RecoverySnapshot> getAvailableRecoverySnapshots() const;
    // Replaces notes, links and (when the file has tracks) tracks as one undo
    // step; false with nothing changed when the file cannot be read.
    bool loadRecoverySnapshot (const juce::File& file);

    // --- per-track engine settings pushed at block start (ProcessorPushes.cpp) ---
    // Audio thread, at the start of every block: pushes the envelope, reverb
    // and filter settings that parameterChanged marked pending into the
    // track's FM / VA engines, reverb and FM filter pair. Allocation-free.
    void applyPendingTrackParameterPushes() noexcept;
    // The track slot's reverb; null outside the tracks.
    AirwindowsReverb* getTrackReverb (int trackIndex) noexcept;
    // The track slot's FM output filter for channel 0 (left) or 1 (right); null outside.
    Dx7PostFilter* getTrackFmFilter (int trackIndex, int channel) noexcept;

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
    std::array<std::uint64_t, 4> getDebugSnapshotStats() const noexcept;

    // --- view state and file formats owned for other areas ---
    // The automation and CC lane panels' view state, main and auxiliary.
    struct LanePanelUIState
    {
        bool velocityVisible = true;
        bool velocityExpanded = true;
        std::map<int, bool> ccLaneExpanded;                  // controller number -> expanded
        std::vector<Automation::LaneId> visibleLanes;
        std::map<int, bool> laneExpanded;                    // expansion key -> expanded
    };
    LanePanelUIState& getLanePanelUIState (bool auxiliary) noexcept { return auxiliary ? auxLanePanelState : mainLanePanelState; }
    juce::AudioFormatManager& getAudioClipFormatManager() noexcept { return audioClipFormats; }
    juce::AudioFormatManager& getReferenceAudioFormatManager() noexcept { return referenceAudioFormats; }

    // --- state document (ProcessorStateDocument.cpp) ---
    // The whole session as the state document. Any thread that may wait
    // (never the audio thread), never while holding the note lock: both take it.
    void serializeState (juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory);
    StateSerializer::LoadOutcome deserializeState (const void* data, int size, StateSaveContext context);
    // The context of the host state; never changes.
    static constexpr StateSaveContext hostStateContext = StateSaveContext::Unspecified;
    // Why the last host state was not opened (it is kept and saved back
    // unchanged until the session is edited); empty after a good restore.
    juce::String getHostStateNotice() const { return documentState.heldHostState.notice(); }
    // The same notice for showing to the user: once per refused restore, then empty.
    juce::String takeHostStateNotice() { return documentState.heldHostState.takeNotice(); }
    // Counts host-state restores; the editor refreshes its views when it moves.
    std::uint64_t getStateRestoreGeneration() const noexcept { return stateRestoreGeneration.load(); }

    // --- audio input recording (ProcessorInputRecording.cpp) ---
    // Message thread unless said. Errors come back through `error` (may be null).
    // Arms a take of up to 300 s; true when armed (already armed: true, nothing changes).
    bool startAudioInputRecording (juce::String* error);
    // Audio thread, from processBlock: copies the block's input while armed
    // and the timeline plays; a busy buffer skips the block.
    void captureAudioInputForRecording (const juce::AudioBuffer<float>& input) noexcept;
    double getAudioInputRecordingDurationSeconds() const noexcept { return inputTake.durationSeconds(); }
    bool isAudioInputRecording() const noexcept { return inputRecording.load(); }
    void cancelAudioInputRecording();
    // Both finish operations disarm, then write the take; a take that could
    // not be written is kept (the next finish tries again, a cancel drops it).
    // The written file's full path, or empty.
    juce::String finishAudioInputRecordingToFile (double* durationSeconds, int* sampleRate, juce::String* error);
    // The take becomes the note's sample, with the pitch taken from the note.
    juce::String finishAudioInputRecordingToNote (int noteId, juce::String* error);
    std::atomic<bool> inputRecording { false };

    // --- host-parameter automation recording (ProcessorAutomationRecording.cpp) ---
    using VST3ParamRecorder = zibro::recording::ParameterRecorder;
    using TouchedParam = zibro::recording::TouchedParam;
    // Message thread. A recorder for the hosted effect at `slot` (0..15) of
    // the track's chain, replacing the one there (which leaves the instance
    // it listened to). Unknown track, null instance or bad slot: nothing.
    void attachEffectRecorder (int trackId, int slot, juce::AudioPluginInstance* instance);
    // Message thread: the recorder at that place leaves its instance and goes.
    // Call it while that instance is still alive.
    void detachEffectRecorder (int trackId, int slot, juce::AudioPluginInstance* instance);
    // Message thread, after a restore rebuilt the chains: a recorder for every
    // hosted effect in slots 0..15 of each track's chain.
    void attachRestoredEffectRecorders();
    // Message thread: recorded points into plug-in parameter lanes of the
    // automation store; the render copy follows. Runs on every render tick.
    void drainPendingAutoPoints();
    // Any thread: the plug-in parameter changed last ({0, 0, -1, -1, false} until one does).
    TouchedParam getLastTouchedParam() const noexcept { return lastTouchedParam.load(); }
    // Off by default: nothing records until armed.
    void setAutomationRecordArmed (bool armed) noexcept { automationRecordArmed.store (armed); }
    bool isAutomationRecordArmed() const noexcept { return automationRecordArmed.load(); }
    const VST3ParamRecorder* getEffectParamRecorder (int trackId, int slot) const noexcept;
    const VST3ParamRecorder* getInstrumentParamRecorder (int trackId) const noexcept;
    // Message thread (the owner of the track records): a normalised 0..1
    // value onto a track's own setting, and back. The last argument is unused.
    void applyHostParam (const Automation::LaneId& id, float value, int);
    float readHostParam (const Automation::LaneId& id, int) const;
    // The controller lanes of the track with this id (an unknown id: the first
    // entry for a negative id, else the entry at min(id, last)); the shared
    // empty set while the processor holds none. Take the entry's lock to read
    // or change its lanes.
    MidiCC::TrackCCAutomation& getCCAutomation (int trackId);
    const MidiCC::TrackCCAutomation& getCCAutomation (int trackId) const;
    MidiCC::TrackCCAutomation* peekTrackCCAutomation (int trackIndex) noexcept override;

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
    std::vector<Sonvale::chords::ChordTemplate> rootPathChordTemplates = Sonvale::chords::getChordTemplates();
    std::atomic<std::uint64_t> stateEditCount { 0 };

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void syncTrackFieldsFromMirrors();
    static void assignSoundFontInstrument (Sonvale::Track& track, const juce::String& soundFontName, int preset);
    juce::String currentSoundFontName() const;
    void seedTrackMirror (int trackIndex);
    void sendTrackParameter (int position, const char* suffix, float value);
    void applyTrackEngineADSR (int position, float a, float d, float s, float r) noexcept;
    zibro::fx::BuiltInEffect* findTrackReverbEffect (int trackId) const;
    void seedThemeFiles();
    void installGraphNodeKinds();
    void loadTranslations();
    void wireVocalPipelines();
    void joinBackgroundThreads();
    void wireSampleOverlay();
    void startUp();
    void shutDown();
    void addParameterListeners();
    void removeParameterListeners();
    void sendNotesToBitwig() {}
    // Track slot owners of the reverbs and FM filter pairs (ProcessorPushes.cpp):
    // sized with the track list, and the slot of a removed track erased so
    // later tracks keep theirs. Only while the audio thread is held out.
    void resizeTrackSlotOwners (std::size_t count);
    void eraseTrackSlotOwners (std::size_t position);
    // Hosted instruments and note effects of a removed track go (off the
    // lists first); later tracks' move up. Only while the audio thread is held out.
    void eraseHostedTrackSlots (std::size_t position);
    // Takes the instance out of its owner's hands: a sandboxed one is released
    // and deleted on the reaper's thread, any other here.
    void disposeHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance);
    void installVST3Instrument (int position, std::unique_ptr<juce::AudioPluginInstance> instance);
    std::unique_ptr<juce::AudioPluginInstance> takeVST3Instrument (int position);
    // Legacy copies (ProcessorLegacyTuning.cpp): made from the instrument
    // just installed at the position when its track has the flag; replaced
    // (null: dropped) under the slot's lock; the editor's edits given to all.
    void loadLegacyTuningCopies (int position, const juce::PluginDescription& description);
    void replaceLegacyTuningManager (int position, std::unique_ptr<LegacyTuningManager> manager);
    void syncLegacyTuningCopies (int trackId);
    // Message thread: a setter wrote the record (and the engines it reaches
    // itself); the audio thread's copy follows, and the filter pair is pushed.
    void refreshTrackMirror (int position, const char* suffix, float value);
    // Construction step for the initial tracks (ProcessorTracks.cpp).
    void applyStartupDefaultInstrument (int count);
    // Teardown steps of the project state (ProcessorAutosave.cpp).
    void saveProjectAtTeardown();
    void joinAutosaveThread();
    AutosaveSnapshot captureAutosaveSnapshot();
    void clearAutosavePending() noexcept;

    // --- preview transport ---
    struct DeferredTransportSteps : juce::AsyncUpdater
    {
        explicit DeferredTransportSteps (SonvaleProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;
        SonvaleProcessor& owner;
    };
    void runTransportStartSteps (bool notifyBridge);
    void closeHeldRecordedNotes();
    void releaseEnginesForStop();
    Sonvale::preview::MetronomeSettings metronomeSettings;
    Sonvale::preview::EngineReleaseQueue engineReleases;
    Sonvale::preview::TransportBridge* transportBridge = nullptr;
    Sonvale::preview::InternalVoiceControl* internalVoiceControl = nullptr;
    std::vector<Sonvale::preview::TransportMidiEvent> audioSideTransportMidi; // audio thread only
    void reservePreviewLists();
    std::atomic<std::uint64_t> deferredTransportStarts { 0 };
    DeferredTransportSteps deferredTransportSteps { *this };
    std::atomic<bool> deferredTransportPending { false };
    // --- end preview transport ---

    // --- timeline settings ---
    void updateMetronomeSignature (int numerator, int denominator, double beat) noexcept;
    void broadcastIfOwn (const char* key, const juce::var& value);
    std::atomic<int> beatDenominator { 4 };
    float gridSwingAmount = 0.0f;
    bool gridSwingEnabled = false;
    int gridSwingDivision = 4;
    std::vector<Sonvale::AutomationClip> masterAutomationClips;
    // --- end timeline settings ---

    // --- previews ---
    int choosePreviewTrack (int trackId) const noexcept;
    void preparePreviewInstrumentForTrack (int trackId);
    void stopSoundingPreview (const PreviewNote& preview);
    void queuePreviewNoteOffs (const PreviewGeneratedNote* offs, size_t count);
    Sonvale::preview::MemberChannelPool fallbackMemberChannels;
    Sonvale::preview::MemberChannelSource* memberChannels = &fallbackMemberChannels;
    std::array<RecordedNote, recordedNoteRingSize> recordedNotes {};
    std::atomic<int> recordedWriteIndex { 0 }, recordedReadIndex { 0 };
    juce::SpinLock recordedWriteLock; // incoming MIDI and previews both write
    // --- end previews ---

    ProcessorFlavour flavour;

    Sonvale::grid::SessionGraph sessionGraph;
    Sonvale::grid::ControlEngine controlEngine;
    Sonvale::grid::EvalState evalState;
    int gridRoutingSyncCount = 0;

    // node-graph instruments: the lock guards the map's structure and every
    // record's doc, name and bound plan; the audio thread only tries it.
    std::unordered_map<int, GraphInstrument> graphInstruments;
    juce::SpinLock graphInstrumentLock;
    int graphInstrumentBlockSize = 0; // of the last prepareToPlay
    zibro::graphinst::SoundingNotes graphInstrumentNotes;
    Sonvale::grid::EvalState graphInstrumentEval; // audio thread, notes reserved beforehand
    void reserveGraphInstrumentEval();
    double graphEngineRate() const noexcept;
    int graphEngineBlockSize() const noexcept;
    void prepareGraphInstruments (double rate, int blockSize);
    // hosted plug-ins of node graphs: scope id -> node id -> entry
    std::map<juce::int64, std::map<int, HostedBackendEntry>> hostedScopes;
    // Where a hosted node's plug-in file comes from: the scanned description
    // of the payload's plug-in id. The worker for graph nodes is always the
    // sandbox worker; both lookups stay behind these two members so the
    // hosting-mode code can take them over.
    std::optional<juce::PluginDescription> findKnownPluginForHostedNode (const Sonvale::grid::hostedplugin::Config& config) const;
    juce::File graphHostedWorkerBinary() const;

    UserPreferences preferences;
    SampleCatalog sampleCatalog;
    VST3PluginScanner vst3Scanner;
    std::unique_ptr<juce::AudioPluginFormatManager> pluginFormats;
    // Hosted instruments and note effects by track position (declared after
    // the formats, so they go first). Slots and lists change under their
    // locks; the audio thread try-locks them.
    std::array<std::unique_ptr<juce::AudioPluginInstance>, maxTracks> hostedInstruments;
    std::array<std::atomic<bool>, maxTracks> hostedInstrumentReady {};
    std::array<juce::SpinLock, maxTracks> hostedInstrumentLocks;
    std::array<std::vector<std::unique_ptr<NoteEffect>>, maxTracks> noteEffects;
    std::array<juce::SpinLock, maxTracks> noteEffectLocks;
    std::array<std::unique_ptr<LegacyTuningManager>, maxTracks> legacyTuningManagers;
    std::array<juce::SpinLock, maxTracks> legacyTuningLocks;
    // Open editor windows: instruments by track position, effects by (chain
    // id, effect id). Windows delete themselves when the user closes them.
    std::array<juce::Component::SafePointer<juce::DocumentWindow>, maxTracks> instrumentEditorWindows;
    std::map<std::pair<int, int>, juce::Component::SafePointer<juce::DocumentWindow>> effectEditorWindows;
    // Deletes sandboxed plug-ins off the message thread (stopping a worker
    // waits for it); shared with loads still running.
    std::shared_ptr<HostedPluginReaper> pluginReaper = std::make_shared<HostedPluginReaper>();
    juce::AudioProcessorValueTreeState parameters;
    // Tells the undo document when the parameter tree's text may differ.
    zibro::state::TreeChangeCount parameterTreeChanges { parameters.state };
    // The raw values the undo document's parameter mark reads, found once (under the state lock).
    std::vector<const std::atomic<float>*> parameterMarkValues;
    // "pitchBendRange", found once: the audio thread reads it per sounding note.
    std::atomic<float>* pitchBendRangeValue = nullptr;

    // tracks and the parallel per-track vectors
    std::vector<Sonvale::Track> tracks;
    std::vector<bool> trackChainTail;
    std::vector<std::vector<int>> visibleCCLanes;
    // Controller lanes by track position; entries never move while a block runs.
    std::vector<std::unique_ptr<MidiCC::TrackCCAutomation>> trackCCLanes;
    void resizeTrackCCLanes (std::size_t count);
    std::vector<std::array<int, perTrackTableSize>> trackTables;
    std::atomic<int> publishedTrackCount { 0 };
    int nextTrackId = 0;
    int selectedTrackId = 0;
    std::vector<AirwindowsReverb> trackReverbs;
    std::array<AirwindowsEffectChain, maxTracks> trackChains;
    AirwindowsEffectChain busChainA, busChainB; // track ids -1 and -3
    Playback::SampleChainTable sampleChains;
    EffectRegistry effectRegistry;

    TempoMap tempoMap;
    TimeSignatureMap timeSignatureMap;
    mts::MtsEspClient mtsClient;
    // Tuning sharing: the flags are message-thread settings the audio thread reads.
    std::atomic<bool> publishMTSESPMaster { false };
    std::atomic<bool> useMTSESP { false };
    MTSMasterWrapper mtsMaster;
    mts::SharedTuningMirror sharedTuningMirror;
    mts::NoteSnapshotPublisher noteSnapshotPublisher;
    // The block's sounding DAW notes as the snapshot publisher reads them.
    std::array<mts::SoundingNote, 256> soundingNoteScratch {};
    // A restored "publishMTSESPMaster", applied once the state lock is released.
    std::optional<bool> restoredMtsPublication;
    // Interval-set options over the parameter tree, the custom lists (empty
    // at start: the 13 default ratios apply then) and the harmonic limit.
    Sonvale::harmony::IntervalSettings intervalSettings { parameters, this };

    // instrument engines
    SoundfontSynth soundfontSynth;
    SoundfontRegistry soundfontRegistry { soundfontSynth }; // destroyed first: its threads load into the synth
    Dx7VoiceManager dx7VoiceManager;
    std::vector<std::unique_ptr<Dx7VoiceManager>> trackFmVoiceManagers;
    std::vector<std::unique_ptr<VAVoiceManager>> trackVaVoiceManagers;
    std::vector<std::array<Dx7PostFilter, 2>> trackFmFilters; // left, right
    // One per track slot, made with the slot; the slot's FM engine points at it,
    // so it lives on the heap and moves with the slot.
    std::vector<std::unique_ptr<Dx7Mod::Dx7ModMatrix>> trackFmModMatrices;
    Dx7PresetManager dx7PresetManager;
    bool dx7Initialized = false;
    std::atomic<int> instrumentChangeCounter { 0 };
    // Stops every voice of a track slot's FM or VA engine at once: handed to
    // the audio thread while it runs, done here otherwise.
    void stopTrackEngineVoices (int trackIndex, bool fm);
    void loadDx7PatchInto (Dx7VoiceManager& engine, int globalIndex);
    // prepareToPlay: every VA engine for the new rate, user tables loaded again.
    void reinitialiseVaEngines (double rate);

    std::array<TrackParameterMirror, numParameterTracks> trackMirrors;
    std::atomic<bool> trackFieldsSyncPending { false };

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    // Starts at 1 while the render snapshot starts at 0, so the first block builds one.
    std::atomic<std::uint64_t> noteLinkGeneration { 1 };
    std::atomic<bool> stateDirtyPending { false };
    Sonvale::editing::NoteStore noteStore { noteLinkGeneration };
    Sonvale::harmony::LinkStore linkStore; // guarded by noteLock
    // Ids clip notes may carry, kept between link edits; guarded by noteLock.
    mutable Sonvale::editing::ClipNoteIdIndex clipNoteIdIndex;
    // Where each clip note sits, kept per revision of a clip's notes; guarded by noteLock.
    mutable Sonvale::editing::ClipNoteLocator clipNoteLocator { &clipNoteIdIndex };
    // The clip notes by id and source, for solves of the link groups that reach them.
    mutable Sonvale::harmony::ClipNoteSources clipNoteSources;
    mutable Sonvale::harmony::StoredNoteStarts storedNoteStarts; // the partial link solves' starts of stored notes
    // Whether a clip note names a sample, kept per revision of a clip's notes; guarded by noteLock.
    Sonvale::editing::ClipSampleNames clipSampleNames { &clipNoteIdIndex };
    // Brings the kept clip note tables up to date after a load (ProcessorNotes.cpp).
    void keepClipNoteTablesAfterLoad();
    // The audio thread's snapshot of projected notes, links and solved
    // frequencies; generation 0 at start, so the first block builds one.
    Sonvale::harmony::RealtimeFrequencyCache renderFrequencies;
    Sonvale::harmony::RenderSnapshotBuilder renderSnapshotBuilder; // message thread
    // The projected notes the last longest length was worked out for (kept
    // alive, so a new list at the same address is never taken for it).
    std::shared_ptr<const Sonvale::harmony::ProjectedNotes> longestLengthNotes; // message thread
    double longestLengthKept = 0.0;                                            // message thread
    std::atomic<std::uint64_t> pbLocalSkippedRebuilds { 0 };
    mutable Sonvale::harmony::ResolvedGeometryCache resolvedGeometry;
    Sonvale::editing::TrackChangeHandshake trackHandshake;
    std::set<int> auxTrackIds;
    bool auxPianoRollCollapsed = false;
    bool bridgeSyncEnabled = false;
    bool bridgeImportInProgress = false;
    std::atomic<bool> bridgeEchoSuppressed { false };
    std::atomic<bool> vocalUpdatesSuspended { false };

    zibro::samples::SampleAssetPool sampleAssetPool;
    zibro::samples::SampleOverlayEngine sampleOverlayEngine;
    // Hands the sample overlay the samples the timeline's notes name.
    void loadTimelineSamples();

    // --- vocal tracks ---
    std::unique_ptr<DiffSingerSidecar> diffSingerClient; // outlives the pipeline that points at it
    ExpressionCurves::ExpressionCurveStore expressionCurveStore;
    PitchCurve::PitchCurveStore pitchCurveStore;
    PhonemeBoundary::VocalBlobCache vocalBlobCache;
    Sonvale::Track* findVocalTrack (int trackId) noexcept;
    // --- end vocal tracks ---
    DiffSingerRenderPipeline diffSingerPipeline;
    UtauRenderPipeline utauPipeline;
    juce::AudioFormatManager audioClipFormats, referenceAudioFormats;
    Automation::AutomationStore automationStore;
    LanePanelUIState mainLanePanelState, auxLanePanelState;
    UndoHistory undoHistory;
    UndoNoteRuns undoNoteReference; // the stored notes at the note store's last markUnchanged
    bool projectModified = false;
    std::optional<ProjectLibrary::ProjectInfo> currentProject;
    juce::File currentProjectFile;
    juce::ListenerList<ProjectStateListener> projectStateListeners;
    void notifyProjectStateListeners();
    void announceStateDirty();
    void armAutosaveTimer();
    // The native project text of the session, live chains captured into the track copies.
    std::string buildProjectText();
    // How one import swaps its model in; the defaults are those of the
    // native project, JI and Scala imports.
    struct ProjectContentsReplacement
    {
        bool serialisedUndoStep = false;    // the undo step holds the serialised project
        bool advanceLinkGeneration = false; // link readers see a new generation
        const char* refusedLog = "[Import] Refused: audio thread did not pause";
        std::function<void()> whilePaused;  // after the swap, before the audio thread resumes
    };
    // Message thread. Takes the undo step and replaces notes, links, their next
    // ids and (when newTracks holds any) the track list, with the audio thread
    // parked whenever tracks come along. False when it would not park.
    bool replaceProjectContents (std::vector<Sonvale::Note>&& notes, std::vector<Sonvale::HarmonicLink>&& links,
                                 std::vector<Sonvale::Track>* newTracks, int nextNote, int nextLink,
                                 const ProjectContentsReplacement& how);

    std::atomic<bool> suppressParameterCallbacks { false };

    // autosave state
    std::atomic<bool> autosavePending { false };
    std::atomic<juce::int64> lastChangeTimeMs { 0 }, firstPendingChangeTimeMs { 0 }; // 0 = unset
    juce::int64 lastAutosaveTimeMs = 0;
    std::atomic<bool> autosaveInProgress { false };
    std::thread autosaveThread;
    std::unique_ptr<ProjectStateStore> projectStateStore = std::make_unique<ProjectStateStore>();
    bool startUpComplete = false;

    juce::String instanceLabel { "Zibro" };
    juce::Colour instanceColour { juce::Colours::grey };
    bool hostTrackInfoSet = false;
    bool registeredWithRegistry = false;
    int bridgePortA = 8000, bridgePortB = 8001;
    bool bridgeHeld = false;

    std::atomic<float> masterVolumeTarget { 1.0f }; // set from "masterVolume" by the constructor
    bool hostUndoSupported = false;
    std::atomic<int> beatsPerBar { 4 };

    MidiGenerator midiGenerator;
    float uiScaleFactor = 1.0f;
    double currentSampleRate = 0.0;

    std::unique_ptr<PresetManager> presetManager;
    std::unique_ptr<CommandServer> commandServer;
    int commandPort = defaultCommandPort;
    std::thread sampleCatalogThread;
    std::atomic<bool> sampleCatalogStarted { false };
    std::unique_ptr<FreezeWatchdog> freezeWatchdog;
    bool logClientRegistered = false;
    bool listenersAdded = false;

    // --- tuned output ---
    friend class ProcessorVoiceEngines;
    friend class ProcessorOutputHost;
    void setParameterNotifying (const char* id, float plainValue);
    zibro::output::MpeChannelPool mpeChannelPool;
    zibro::output::TuningQueue tuningQueue;
    zibro::output::OutboundEventConverter outboundConverter;
    zibro::output::InternalVoiceTable internalVoices;
    zibro::output::DawPlayback dawPlayback;
    zibro::output::IncomingMidi incomingMidi;
    ProcessorVoiceEngines voiceEngines { *this };
    ProcessorOutputHost outputHost { *this };
    OutputMemberChannels outputMemberChannels { mpeChannelPool };
    std::array<juce::String, maxTracks> voiceBankSource;  // audio thread
    std::array<std::string, maxTracks> voiceBankNames;
    // --- end tuned output ---
    // --- note editing, links, note loops: state ---
    std::vector<Sonvale::NoteLoop> noteLoops; // guarded by noteLock
    std::atomic<int> nextLoopId { 1 };
    Sonvale::editing::KeptLoopNotes keptLoopNotes; // guarded by noteLock
    int resolveAdderTrackId (int requestedTrackId) const;
    void storeNewStoredNote (Sonvale::Note note);
    void deleteStoredNote (int noteId);
    void deleteClipNote (int noteId);
    Sonvale::harmony::SolvedProject solveProject() const; // noteLock held
    // noteLock held: a solve that answers for the notes and their linked
    // groups; the whole project's when a part cannot answer exactly.
    Sonvale::harmony::SolvedProject solveAround (const std::vector<int>& noteIds) const;
    // noteLock held: a free stored note no clip or projected note can share an id with.
    bool isPlainFreeNote (int noteId) const;
    bool partialLinkSolves = true;
    // noteLock held: re-places the slaves of the given links and everything below them.
    void cascadeLinks (const std::vector<int>& linkIds, const std::vector<int>& visitedNotes, const char* jumpTag);
    bool setPitchForLinkMutation (int noteId, int key, std::optional<float> cents, const Sonvale::harmony::SolvedProject* solved);
    void sendTuningToBitwig() {}

    // ===================== --- audio block state --- =====================
    void startCommandServerOnce();
    void runChainWithTail (AirwindowsEffectChain& chain, bool& tailActive, float* left, float* right, int n,
                           const AirwindowsEffectChain::SidechainProvider* provider) noexcept;
    void mixVocalTracks (float* left, float* right, int n, double seconds) noexcept;
    void mixAuditionSounds (float* left, float* right, int n) noexcept;
    void mixVocalSnippets (float* left, float* right, int n) noexcept;
    void mixAudioClips (float* left, float* right, int n, double playheadBeat) noexcept;
    void applyMasterGainAndClip (float* left, float* right, int n) noexcept;
    void runMetronomeStep (float* left, float* right, int n, double blockStartBeat) noexcept;
    void publishVideoTransport (const juce::AudioBuffer<float>& buffer, double blockStartBeat) noexcept;

    std::atomic<bool> commandServerStarted { false };
    std::array<std::atomic<int>, maxTracks> trackChainLatency {};
    std::atomic<int> maxTrackChainLatency { 0 };
    int alignmentDelaySize = 0;
    std::vector<float> alignmentRings;                 // per track index: left ring, then right ring
    std::array<int, maxTracks> alignmentWriteIndex {};
    std::array<float, maxTracks> lastTrackGainL {}, lastTrackGainR {};
    std::array<bool, maxTracks> trackGainApplied {};
    std::vector<float> trackScratchL, trackScratchR;
    std::vector<float> stereoScratch;
    bool busChainTailActive = false, masterChainTailActive = false;
    float lastMasterGain = -1.0f;
    double blockTempo = 120.0;
    zibroutils::HostTempo hostTempo;
    int blockSamples = 0;
    std::vector<float> monoMixScratch;
    std::array<float, maxTracks> auditionGains {}, auditionPans {};
    std::vector<VocalSnippet> vocalSnippets;
    std::atomic<int> vocalSnippetLock { 0 };
    ReferenceAudioTrack referenceTrack;
    std::map<int, std::unique_ptr<ReferenceAudioTrack>> audioClipCache;
    juce::String lastDawProjectImportReport;
    juce::SpinLock audioClipCacheLock;
    FilePreviewPlayer filePreviewPlayer;
    std::unique_ptr<VideoSidecar> videoSidecar;
    std::unique_ptr<VocalResynthEngine> vocalResynthEngine;
    MetronomeEngine metronome;
    Playback::OutputMeters meters;
    // --- end audio block state ---

    // --- input and parameter recording ---
    // Declared after the hosted instances and chains, so the recorders go
    // (leaving their instances) before any instance does.
    zibro::recording::InputTakeBuffer inputTake;
    std::atomic<bool> automationRecordArmed { false };
    zibro::recording::LastTouchedParam lastTouchedParam;
    std::unique_ptr<zibro::recording::PendingPointQueue> pendingAutoPoints = std::make_unique<zibro::recording::PendingPointQueue>();
    zibro::recording::RecordingSink recordingSink { automationRecordArmed, previewTransportPlaying, previewPlayheadBeat,
                                                    lastTouchedParam, *pendingAutoPoints };
    // By track position, moved with the track list.
    std::array<std::unique_ptr<VST3ParamRecorder>, maxTracks> instrumentParamRecorders;
    std::array<std::array<std::unique_ptr<VST3ParamRecorder>, 16>, maxTracks> effectParamRecorders;
    // The hosted-instrument slot got a new instance (or none): its recorder follows.
    void replaceInstrumentRecorder (int position, juce::AudioPluginInstance* instance);
    // Every effect recorder listening to an instance of this chain leaves it.
    void dropChainRecorders (const AirwindowsEffectChain& chain);
    // A removed track's recorders go; later tracks' move up.
    void eraseTrackRecorders (std::size_t position);
    // --- end input and parameter recording ---

    // --- render copies published to the audio thread ---
    struct RenderBlockScope;
    // Message thread, every poll: publishes stale render copies, copies host
    // parameter changes into the track records and wakes the editor when a
    // block asked (the audio thread only raises flags).
    void runRenderStateTick();
    int editorWakeTicks = 0;
    std::atomic<bool> editorWakePending { false };
    bool beginRenderBlock() noexcept; // false: the copy lags a track-list change
    void endRenderBlock() noexcept;
    void publishRenderProjectIfStale();
    void noteStateEdited(); // the saved-state side of markStateDirty
    Sonvale::SnapshotPublisher<Playback::RenderProject> renderProject;
    std::optional<Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle> blockProjectHandle; // audio thread
    // Written by the audio thread; an atomic because message-thread helpers
    // shared with the block (the MPE query) read it too.
    std::atomic<const Playback::RenderProject*> blockProject { nullptr };
    std::atomic<std::uint64_t> renderProjectRequests { 1 };
    std::uint64_t renderProjectBuiltRequest = 0;       // message thread
    std::uint64_t renderProjectNoteGeneration = 0;     // message thread
    std::uint64_t renderProjectTrackListVersion = ~std::uint64_t { 0 }; // message thread
    std::vector<int> renderChangedTrackIds; // message thread: tracks asked for one by one since the last copy
    struct RenderStateUpdater final : juce::Timer, juce::AsyncUpdater
    {
        explicit RenderStateUpdater (SonvaleProcessor& p) : owner (p) {}
        void timerCallback() override { owner.runRenderStateTick(); }
        void handleAsyncUpdate() override { owner.publishRenderState(); }
        SonvaleProcessor& owner;
    };
    // Polls for edits that advanced the note generation without asking.
    static constexpr int renderStatePollMs = 4;
    RenderStateUpdater renderStateUpdater { *this };

    // The links at the link store's last markLinksUnchanged (an undo capture or restore).
    UndoRecordRuns<Sonvale::HarmonicLink> undoLinkReference;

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
