#pragma once

// The processor: the one object a host creates, alive from start-up to
// shutdown. It owns the project model (tracks), the host parameters and one
// object per area of operations (held by ProcessorFacets.h), each with its own header;
// what is left here is the host's processor, its timers and the block.
//
// Threads: constructed and destroyed on the message thread; parameterChanged
// runs on whatever thread changes a parameter (host automation included) and
// hands values to the audio thread through atomics; the timer and async
// updater run on the message thread.
//
// Lifecycle: construction registers with the log queue, installs the crash
// handler once per process, creates the tracks, registers with the instance
// registry and adds the parameter listeners; the destructor undoes it in
// reverse (see ProcessorConstruction.cpp, ProcessorStartUp.cpp and
// ProcessorShutDown.cpp). The standalone program saves the
// current project and writes a final autosave before its services go; any
// autosave still pending is written once the threads are joined.

#include "processor/ProcessorFacets.h"
#include "processor/ProcessorFlavour.h"
#include "processor/ProcessorLimits.h"
#include "processor/VST3NoteExpressionProvider.h"
#include "effects/HostTempo.h"
#include "harmony/IntervalSettings.h"
#include "instances/GlobalInstanceRegistry.h"
#include "state/TreeChangeCount.h"
#include "state/ZodaUndoExtension.h"
#include "zoda/ZodaJuceExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BlockRenderContext;
class MidiGenerator;
class TrackParameterMirrors;
struct ProcessorBlockParts;

namespace Playback
{
class OutputMeters;
}

namespace Sonvale
{
struct Track;
struct NoteLoop;
namespace editing
{
struct ProjectNotes;
class NoteStore;
class ClipNoteIdIndex;
class ClipNoteLocator;
class ClipSampleNames;
}
namespace harmony
{
class LinkStore;
class StoredNoteStarts;
}
}

// The notes, links and tracks: a base ahead of the facets, so made before
// every area and part of the processor and gone after them. Held by pointer,
// so this header leaves out the note and link stores.
struct ProcessorNotesModel
{
    ProcessorNotesModel();
    ~ProcessorNotesModel();
    std::unique_ptr<Sonvale::editing::ProjectNotes> ownedNotes;
    Sonvale::editing::ProjectNotes& notesModel;
};

class SonvaleProcessor : private ProcessorNotesModel,
                         public juce::AudioProcessor,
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
    explicit SonvaleProcessor (ProcessorFlavour flavour = ProcessorFlavour::detect());
    ~SonvaleProcessor() override;

    // --- juce::AudioProcessor (ProcessorConstruction.cpp, ProcessorHostCalls.cpp) ---
    // The host's calls have the same names on the facets; these are the processor's own.
    using juce::AudioProcessor::getBlockSize;
    using juce::AudioProcessor::getLatencySamples;
    using juce::AudioProcessor::getPlayHead;
    using juce::AudioProcessor::getSampleRate;
    using juce::AudioProcessor::getTotalNumInputChannels;
    using juce::AudioProcessor::getTotalNumOutputChannels;
    using juce::AudioProcessor::isNonRealtime;
    using juce::AudioProcessor::setLatencySamples;
    using juce::AudioProcessor::setPlayHead;
    using juce::AudioProcessor::setRateAndBufferSizeDetails;
    using juce::AudioProcessor::updateHostDisplay;
    using juce::AudioProcessor::setNonRealtime;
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
    bool isStandalone() const noexcept final { return flavour.standalone; }
    bool isZodaInstance() const noexcept final { return is_zoda; }
    bool runsCommandServer() const noexcept final { return flavour.runsCommandServer(); }
    void broadcastSetting (const juce::String& key, const juce::var& value) final
    {
        GlobalInstanceRegistry::broadcastSetting (this, key, value);
    }
    double getPreparedSampleRate() const noexcept final { return currentSampleRate; }
    std::shared_ptr<std::atomic<bool>> getAliveFlag() const final { return aliveFlag; }
    // The processor behind an area's facets: the one class that implements them.
    static SonvaleProcessor& of (ProcessorFacets& facets) noexcept { return static_cast<SonvaleProcessor&> (facets); }
    static const SonvaleProcessor& of (const ProcessorFacets& facets) noexcept
    {
        return static_cast<const SonvaleProcessor&> (facets);
    }

    // --- parameters (ProcessorParameters.cpp) ---
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void parameterChanged (const juce::String& parameterID, float newValue) final;
    juce::AudioProcessorValueTreeState& getParameters() noexcept final { return parameters; }
    // The working copy of "maxHarmonics" that harmonic-series searches use.
    int getHarmonicLimit() const noexcept final { return intervalSettings.maxHarmonics.load (std::memory_order_relaxed); }
    void setSuppressParameterCallbacks (bool suppress) noexcept final { suppressParameterCallbacks.store (suppress); }
    bool exchangeSuppressParameterCallbacks (bool suppress) noexcept final
    {
        return suppressParameterCallbacks.exchange (suppress);
    }
    TrackParameterMirrors& getTrackParameterMirrors() noexcept final { return *trackParameterMirrors; }
    const TrackParameterMirrors& getTrackParameterMirrors() const noexcept final { return *trackParameterMirrors; }

    // Audio thread: the one route a sounding note's tuning takes to the MTS-ESP
    // master (TuningSharing); virtual, so a test can hear what note starts publish.
    virtual void publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept;

    bool supportsMPE() const noexcept { return true; }
    bool supportsOutboundEvents() override { return true; }
    bool supportsNoteDialectZoda (bool) override { return true; }
    bool prefersNoteDialectZoda (bool) override { return true; }
    void addOutboundEventsToQueue (const zoda_output_events* out, const juce::MidiBuffer& midi,
                                   int sampleOffset) noexcept override;
    // The instrument browser sets this while it auditions an FM preset on the
    // processor's own FM engine (TrackInstruments::getDx7VoiceManager); the render plays it.
    std::atomic<bool> browserAuditionActive { false };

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

    // --- host extensions (ProcessorHostExtensions.cpp) ---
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

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    // Wires the areas to each other and to the block's parts (ProcessorWiring.cpp).
    void wireAreas();
    void startUp();   // ProcessorStartUp.cpp
    void startAreas(); // ProcessorAreasStartUp.cpp
    void startAreaServices();
    void shutDown();  // ProcessorShutDown.cpp
    // Parts of prepareToPlay (ProcessorPrepareEffects.cpp, ProcessorPrepareEngines.cpp).
    void prepareEffectChains (double rate, int samplesPerBlock);
    void prepareInstrumentEngines (double rate, int samplesPerBlock);
    void addParameterListeners();
    void removeParameterListeners();

    ProcessorFlavour flavour;

    juce::AudioProcessorValueTreeState parameters;
    // Tells the undo document when the parameter tree's text may differ.
    zibro::state::TreeChangeCount parameterTreeChanges { parameters.state };
    // The raw values the undo document's parameter mark reads, found once (under the state lock).
    std::vector<const std::atomic<float>*> parameterMarkValues;
    // "pitchBendRange", found once: the audio thread reads it per sounding note.
    std::atomic<float>* pitchBendRangeValue = nullptr;
    std::atomic<bool> suppressParameterCallbacks { false };

    // the track records (their parallel vectors are TrackSettings')
    std::vector<Sonvale::Track>& tracks;
    // The per-track host parameters as the audio thread reads them; by
    // pointer, so only their users include processor/TrackParameterMirrors.h.
    std::unique_ptr<TrackParameterMirrors> trackParameterMirrors;

    // Interval-set options over the parameter tree, the custom lists (empty
    // at start: the 13 default ratios apply then) and the harmonic limit.
    Sonvale::harmony::IntervalSettings intervalSettings { parameters, this };

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    // The note and link state lives in the notes model (made before the areas).
    // (bound in the constructor, where the notes model's type is complete)
    std::atomic<std::uint64_t>& noteLinkGeneration;
    Sonvale::editing::NoteStore& noteStore;
    Sonvale::harmony::LinkStore& linkStore;
    Sonvale::editing::ClipNoteIdIndex& clipNoteIdIndex;
    Sonvale::editing::ClipNoteLocator& clipNoteLocator;
    Sonvale::harmony::StoredNoteStarts& storedNoteStarts;
    Sonvale::editing::ClipSampleNames& clipSampleNames;
    std::vector<Sonvale::NoteLoop>& noteLoops;
    std::atomic<int>& nextLoopId;

    bool startUpComplete = false;
    bool registeredWithRegistry = false;
    bool logClientRegistered = false;
    bool listenersAdded = false;
    bool hostUndoSupported = false;

    // --- audio block state ---
    // Made after the members its shared block state refers to, gone after the
    // generator that holds it; held by pointer, so this header leaves out the
    // render context's (whoever uses it includes processor/BlockRenderContext.h).
    // (made and dropped in ProcessorWiring.cpp).
    struct BlockContextOwner
    {
        explicit BlockContextOwner (SonvaleProcessor& processor);
        ~BlockContextOwner();
        std::unique_ptr<BlockRenderContext> context;
    };
    BlockContextOwner ownedBlockContext { *this };
    BlockRenderContext& blockContext { *ownedBlockContext.context };
    // The playback generator and the output meters, held by pointer so this
    // header leaves out their headers (whoever uses them includes
    // processor/ProcessorBlockParts.h).
    struct BlockPartsOwner
    {
        BlockPartsOwner();
        ~BlockPartsOwner();
        std::unique_ptr<ProcessorBlockParts> parts;
    };
    BlockPartsOwner blockParts;
    MidiGenerator& midiGenerator { midiGeneratorOf (*blockParts.parts) };
    Playback::OutputMeters& meters { metersOf (*blockParts.parts) };
    static MidiGenerator& midiGeneratorOf (ProcessorBlockParts& parts) noexcept;
    static Playback::OutputMeters& metersOf (ProcessorBlockParts& parts) noexcept;
    // The rate of the last prepareToPlay (the export rate during an export).
    double currentSampleRate = 0.0;
    // The tempo this processor's tempo-synced effects read (its last block tempo).
    zibroutils::HostTempo hostTempo;
    struct RenderBlockScope;
    // The block's mix beside the generator, through the bus and master chains (ProcessorBlockMix.cpp).
    void mixBlockAudio (juce::AudioBuffer<float>& buffer, int n, bool stereo, double blockStartBeat);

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
    friend class DirtyMarks;
    friend class SessionGraphs;
    friend class PluginHosting;
    friend class VocalTracks;
    friend class TunedOutput;
    friend class Transport;
    friend class NotePreviews;
    friend class Recording;
    friend class UserSettings;
    friend class ProgramServices;
    friend class MediaPlayback;
    friend class BlockRenderContext;
    friend class ProcessorVoiceEngines;
    friend class ProcessorOutputHost;
    friend class ProcessorStateSession;
    friend class ProcessorUndoModel;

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
