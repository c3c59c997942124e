#pragma once

// What each track plays: the instrument choice, its sound-font bank and
// preset, the FM and virtual-analogue engines of the track slots, and the
// engine settings pushed into them at block start.

#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The engines are held in TrackInstrumentEngines (processor/TrackInstrumentEngines.h),
// so this header leaves out their headers: a caller that uses an engine includes its header.
class Dx7PostFilter;
class Dx7PresetManager;
class Dx7VoiceManager;
class SampleCatalog;
class SoundfontLoadWorker;
class SoundfontRegistry;
class SoundfontSynth;
class VAVoiceManager;
struct TrackInstrumentEngines;
namespace Dx7Mod
{
class Dx7ModMatrix;
}
namespace Sonvale::grid
{
class ControlEngine;
struct EvalState;
}
namespace zibro::samples
{
class SampleAssetPool;
class SampleOverlayEngine;
}

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class TrackInstruments
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit TrackInstruments (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~TrackInstruments();
    TrackInstruments (const TrackInstruments&) = delete;
    TrackInstruments& operator= (const TrackInstruments&) = delete;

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
    // Whether a sidechain from the source track reaches the target a block
    // late: the target renders before the source (ranked by instrument kind,
    // then by track order). False when either is missing or both are one.
    bool sidechainSourceRendersLate (int sourceTrackId, int targetTrackId) const;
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

    // --- what the instrument browser keeps here (ProcessorBrowserServices.cpp) ---
    // The audition flag: while it is set the render plays the preview engine
    // (getDx7VoiceManager). Any thread; written with an exchange.
    void setDx7PreviewActive (bool active) noexcept;
    bool isDx7PreviewActive() const noexcept;
    // Message thread: the flag off and every voice of the preview engine
    // keyed up, under the voice lock the audition render takes.
    void silenceDx7Preview();
    // Message thread: fn runs on the preview engine under the voice lock the
    // audition render takes (waiting for a block in progress), so a change
    // never meets a render half way.
    void withDx7Preview (const std::function<void (Dx7VoiceManager&)>& fn);
    // Message thread: the preset's patch is copied under the preset list's
    // lock, then loaded into the preview engine under the voice lock (never
    // both held at once). An index outside the list changes nothing (false).
    bool loadDx7PreviewPreset (int globalIndex);
    // The sound font last chosen in the browser's sidebar; empty at start.
    const juce::String& getLastBrowsedSoundfont() const noexcept { return browserSoundfontName; }
    void setLastBrowsedSoundfont (const juce::String& name) { browserSoundfontName = name; }
    // Message thread: loads a registered sound font on the browser's load
    // worker, off this thread; `done` then runs on the message thread, loaded
    // or not, unless the processor is going by then.
    void loadSoundfontInBackground (const juce::String& name, std::function<void (bool loaded)> done);
    // The worker those loads run on (joined before the registry goes).
    SoundfontLoadWorker& getBrowserLoadWorker();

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

    // --- engines (ProcessorEngines.cpp) ---
    Sonvale::grid::ControlEngine& getControlEngine() noexcept { return controlEngine; }
    Sonvale::grid::EvalState& getEvalState() noexcept { return evalState; }

    Dx7PresetManager& getDx7PresetManager() noexcept;
    zibro::samples::SampleAssetPool& getSampleAssetPool() noexcept;
    // The sound fonts known to the sample player and their loader threads.
    SoundfontRegistry& getSoundfontRegistry() noexcept { return soundfontRegistry; }
    const SoundfontRegistry& getSoundfontRegistry() const noexcept { return soundfontRegistry; }

    // --- the sample catalogue (ProcessorSampleCatalog.cpp) ---
    const SampleCatalog& getSampleCatalog() const noexcept;
    // Message thread: starts the catalogue's start-up once, on its own thread.
    void ensureSampleCatalogReadyAsync();
    // How many times that start-up was begun: at most once per processor.
    int getSampleCatalogStartCount() const noexcept { return sampleCatalogStarts.load(); }
    // Message thread, during teardown.
    void joinSampleCatalogThread();
    // Message thread: a downloaded pack folder indexed into the catalogue,
    // which is then saved. The start-up thread writes the catalogue alone
    // while it runs, so this waits for it first. Entries added.
    int indexDownloadedSamplePack (const juce::File& packFolder, const juce::File& samplesFolder);
    // Message thread: an edit of the catalogue once the start-up thread is
    // done with it (joined first); saved when the edit answers true.
    void editSampleCatalog (const std::function<bool (SampleCatalog&)>& edit);

    // Message thread: the track's FM / VA voice manager, created on first use;
    // null for an index outside the tracks.
    Dx7VoiceManager* getTrackFmVoiceManager (int trackIndex);
    VAVoiceManager* getTrackVaVoiceManager (int trackIndex);

    // --- per-track engine settings pushed at block start (ProcessorPushes.cpp) ---
    // Audio thread, at the start of every block: pushes the envelope, reverb
    // and filter settings that parameterChanged marked pending into the
    // track's FM / VA engines, reverb and FM filter pair. Allocation-free.
    void applyPendingTrackParameterPushes() noexcept;
    // The track slot's FM output filter for channel 0 (left) or 1 (right); null outside.
    Dx7PostFilter* getTrackFmFilter (int trackIndex, int channel) noexcept;
    // The shared engines: the sample player, the FM engine the instrument
    // browser auditions on, the sample-note overlay.
    SoundfontSynth& getSoundfontSynth() noexcept;
    Dx7VoiceManager& getDx7VoiceManager() noexcept;
    zibro::samples::SampleOverlayEngine& getSampleOverlayEngine() noexcept;
    // Audio thread: a track's FM / VA engine if it exists (never creates one).
    Dx7VoiceManager* peekTrackFmVoiceManager (int trackIndex) const noexcept;
    VAVoiceManager* peekTrackVaVoiceManager (int trackIndex) const noexcept;
    // The FM (or VA) engine slots, made or not; peek answers for each.
    std::size_t getTrackEngineSlotCount (bool fm) const noexcept { return fm ? trackFmVoiceManagers.size() : trackVaVoiceManagers.size(); }
    // Only while the audio thread is held out: the engines of a removed track
    // go and later tracks' move up; or a VA engine alone is dropped.
    void eraseTrackEngines (std::size_t position);
    void dropTrackVaVoiceManager (std::size_t position);

    void preparePreviewInstrumentForTrack (int trackId);
    void eraseTrackSlotOwners (std::size_t position);
    void loadDx7PatchInto (Dx7VoiceManager& engine, int globalIndex);
    // Message thread: a setter wrote the record (and the engines it reaches
    // itself); the audio thread's copy follows, and the filter pair is pushed.
    void refreshTrackMirror (int position, const char* suffix, float value);
    // Track slot owners of the reverbs and FM filter pairs (ProcessorPushes.cpp):
    // sized with the track list, and the slot of a removed track erased so
    // later tracks keep theirs. Only while the audio thread is held out.
    void resizeTrackSlotOwners (std::size_t count);
private:
    friend class SonvaleProcessor;
    void installGraphNodeKinds();
    void wireSampleOverlay();
    bool dx7Initialized = false;
    std::atomic<int> instrumentChangeCounter { 0 };
    // Stops every voice of a track slot's FM or VA engine at once: handed to
    // the audio thread while it runs, done here otherwise.
    void stopTrackEngineVoices (int trackIndex, bool fm);
    // prepareToPlay: every VA engine for the new rate, user tables loaded again.
    void reinitialiseVaEngines (double rate);

    // The engines, in their order of construction; the names below refer into them.
    std::unique_ptr<TrackInstrumentEngines> engines;
    Sonvale::grid::ControlEngine& controlEngine;
    Sonvale::grid::EvalState& evalState;
    // One per track slot, made with the slot; the slot's FM engine points at it,
    // so it lives on the heap and moves with the slot.
    std::vector<std::unique_ptr<Dx7Mod::Dx7ModMatrix>>& trackFmModMatrices;
    SoundfontSynth& soundfontSynth;
    SoundfontRegistry& soundfontRegistry;
    Dx7VoiceManager& dx7VoiceManager;
    std::vector<std::unique_ptr<Dx7VoiceManager>>& trackFmVoiceManagers;
    std::vector<std::unique_ptr<VAVoiceManager>>& trackVaVoiceManagers;
    std::vector<std::array<Dx7PostFilter, 2>>& trackFmFilters; // left, right
    Dx7PresetManager& dx7PresetManager;
    zibro::samples::SampleAssetPool& sampleAssetPool;
    zibro::samples::SampleOverlayEngine& sampleOverlayEngine;
    SampleCatalog& sampleCatalog;

    std::thread sampleCatalogThread; // joined before the engines (and the catalogue) go
    std::atomic<bool> sampleCatalogStarted { false };
    std::atomic<int> sampleCatalogStarts { 0 };

    juce::String browserSoundfontName;
    // Last, so it is joined first: its loads use the registry among the engines.
    std::unique_ptr<SoundfontLoadWorker> browserLoads;
};
