#pragma once

// The processor as the playback generator and its render stages see it: each
// call goes to the area or member that owns the thing. It also holds what only
// the block uses: the track scratch buffers and the rings that line every
// track up with the slowest track chain, the bus and master chain tails, the
// master volume and its gain ramp, and the block's tempo.
//
// Threads: as Playback::RenderContext says; prepare runs where prepareToPlay
// runs, updateTrackChainLatencies where a chain changes (message thread).

#include "effects/EffectChain.h"
#include "playback/RenderContext.h"
#include "processor/ProcessorLimits.h"

#include <array>
#include <atomic>
#include <vector>

class MidiGenerator;
class ProcessorFacets;
class SonvaleProcessor;
namespace Playback
{
class OutputMeters;
}

class BlockRenderContext final : public Playback::RenderContext
{
public:
    // Made after the processor members its shared block state refers to:
    // the areas and the instrument browser's audition flag.
    BlockRenderContext (ProcessorFacets& processor, std::atomic<bool>& browserAuditionActive) noexcept;

    // What the block reaches of the processor beyond its areas; the processor
    // binds it once all of it exists, before any block runs.
    struct ProcessorParts
    {
        MidiGenerator* midiGenerator = nullptr;
        Playback::OutputMeters* meters = nullptr;
        // The processor's own route of a note's tuning to the MTS-ESP master.
        void (*publishNoteTuning) (ProcessorFacets&, int note, int channel, double frequency) noexcept = nullptr;
    };
    void bindProcessorParts (const ProcessorParts& parts) noexcept { processorParts = parts; }

    Sonvale::TrackListView getRenderTracks() const noexcept override;
    const Automation::AutomationStore& getRenderAutomation() const noexcept override;
    const std::vector<Sonvale::AutomationClip>& getRenderTracklessClips() const noexcept override;
    bool isRenderTrackAudible (int trackId) const noexcept override;
    int getNumTracks() const noexcept override;
    int trackIndexForId (int trackId) const noexcept override;
    int getSelectedTrackId() const noexcept override;
    const TempoMap& getTempoMap() const noexcept override;
    float getPreviewBpm() const noexcept override;
    bool isStandalone() const noexcept override;
    bool isZodaInstance() const noexcept override;
    juce::AudioProcessorValueTreeState& getParameters() noexcept override;
    juce::AudioPlayHead* getHostPlayHead() const noexcept override;
    double getPreparedSampleRate() const noexcept override;
    double getHostSampleRate() const noexcept override;

    const Sonvale::harmony::RealtimeFrequencyCache& getRenderFrequencyCache() const noexcept override;
    std::uint64_t getRenderSnapshotGeneration() const noexcept override;
    bool refreshRenderSnapshot() noexcept override;
    float getActualNoteFrequencySafe (int noteId, int channel = 0) const noexcept override;
    std::optional<Playback::VoiceNoteFields> findInternalSynthNoteById (int noteId) const noexcept override;

    void applyPendingTrackParameterPushes() noexcept override;
    void applyPendingEngineReleases() noexcept override;
    void updateSharedTuningForBlock() noexcept override;
    void drainRoutedMidi (juce::MidiBuffer& out) noexcept override;
    void pushRoutedMidi (const juce::MidiBuffer& block) noexcept override;
    void requestPreviewTransportStart() noexcept override;
    bool drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept override;
    zibro::output::DawPlayback::Result generateDawPlayback (juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                                                            const zibro::output::DawBlock& positions) noexcept override;
    void processIncomingMidi (const juce::MidiBuffer& in, juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                              const zibro::output::IncomingBlock& settings) noexcept override;

    bool getUseMPE() const noexcept override;
    int getPitchBendRange() const noexcept override;
    int allocateChannel() noexcept override;
    void releaseChannel (int channel) noexcept override;
    zibro::output::MpeChannelPool& getMpeChannelPool() noexcept override;
    void publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept override;
    void sendMPEConfiguration (juce::MidiBuffer& out) override;
    zibro::output::TuningQueue& getTuningQueue() noexcept override;
    Sonvale::preview::MemberChannelSource& getMemberChannelSource() noexcept override;

    void withInternalVoices (Playback::CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept override;
    bool tryWithInternalVoices (Playback::CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept override;
    zibro::output::InternalVoiceTable& getInternalVoices() noexcept override;
    zibro::output::VoiceEngines& getVoiceEngines() noexcept override;
    void startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept override;
    bool sampleNoteBank (int trackIndex, int trackId, const std::string*& bank, int& preset) noexcept override;
    void stopInternalSynthVoice (int noteId) noexcept override;
    void releaseSustainedInternalSynthVoices (int trackId) noexcept override;
    SoundfontSynth& getSoundfontSynth() noexcept override;
    Dx7VoiceManager& getDx7VoiceManager() noexcept override;
    Dx7VoiceManager* peekTrackFmVoiceManager (int trackIndex) const noexcept override;
    VAVoiceManager* peekTrackVaVoiceManager (int trackIndex) const noexcept override;
    Dx7PostFilter* getTrackFmFilter (int trackIndex, int channel) noexcept override;
    zibro::samples::SampleOverlayEngine& getSampleOverlayEngine() noexcept override;
    Playback::SampleChainTable& getSampleChains() noexcept override;
    MidiGenerator& getMidiGenerator() noexcept override;
    bool beginGraphInstrumentBlock() noexcept override;
    void endGraphInstrumentBlock() noexcept override;
    bool renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat,
                                double bpm) noexcept override;
    bool tryWithHostedInstrument (int trackIndex, Playback::CallbackRef<void (juce::AudioPluginInstance&)> fn) noexcept override;
    bool runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept override;
    void disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                      zibro::output::HostedRouteState& hosted) noexcept override;
    void muteNonFiniteVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                      zibro::output::HostedRouteState& hosted) noexcept override;
    bool renderLegacyInstrumentCopies (int trackIndex, float* left, float* right, std::array<juce::MidiBuffer, 8>& streams,
                                       int numSamples) noexcept override;
    bool legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset, bool withBendRange,
                          int& instance) noexcept override;
    void legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept override;
    void legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept override;
    void legacyAllNotesOff (int trackIndex) noexcept override;

    void evaluateGridAudioModulation (double beat) noexcept override;
    const std::vector<Sonvale::grid::AudioModulationEntry>* getGridModulations() const noexcept override;
    const Sonvale::grid::EvalState* getGridEvalState() const noexcept override;
    MidiCC::TrackCCAutomation* peekTrackCCAutomation (int trackIndex) noexcept override;

    AirwindowsEffectChain& getTrackEffectChain (int trackIndex) override;
    AirwindowsReverb* getTrackReverb (int trackIndex) noexcept override;
    Playback::OutputMeters& getOutputMeters() noexcept override;
    float* getTrackScratchL() noexcept override { return trackScratchL.data(); }
    float* getTrackScratchR() noexcept override { return trackScratchR.data(); }
    int getTrackScratchSize() const noexcept override { return (int) trackScratchL.size(); }
    // Audio thread, once per rendered track and block: adds the track scratch
    // buffers into out with the gains ramped from the previous call, delayed
    // so every track lines up with the slowest track chain. outR may be null.
    void mixTrackAlignedInto (int trackIndex, float gainL, float gainR, float* outL, float* outR,
                              int numSamples) noexcept override;

    // --- the track mix's own state ---
    static constexpr int alignmentHeadroom = 2047;
    // From prepareToPlay: sizes the scratch buffers and alignment rings for
    // the block size and starts every track's gain ramp afresh.
    void prepare (int samplesPerBlock);
    // Stores each track chain's present, unbypassed latency; gives the largest.
    // A track is marked when its latency exceeds the quickest track's by more
    // than the alignment delay can make up (the quicker tracks are delayed
    // only that far and play early against it); none is before prepare.
    int updateTrackChainLatencies() noexcept;
    int getTrackChainLatency (int trackIndex) const noexcept;
    int getMaxTrackChainLatency() const noexcept { return maxTrackChainLatency.load (std::memory_order_relaxed); }
    bool isTrackLatencyBeyondAlignment (int trackIndex) const noexcept;
    int getAlignmentDelaySize() const noexcept { return alignmentDelaySize; }
    // The longest delay a track is given to line up: the ring size less one.
    int getMaxAlignmentDelay() const noexcept { return juce::jmax (0, alignmentDelaySize - 1); }

    // --- the block's output stage (ProcessorBlock.cpp); audio thread ---
    static constexpr float chainSignalThreshold = 1.0e-7f;
    static constexpr float chainTailThreshold = 1.0e-6f;
    // The bus (track id -3) and master (track id -1) chains run while there is
    // signal and on silence until their own output has decayed.
    void runBusChain (float* left, float* right, int n, const AirwindowsEffectChain::SidechainProvider* provider) noexcept;
    void runMasterChain (float* left, float* right, int n, const AirwindowsEffectChain::SidechainProvider* provider) noexcept;
    // Standalone stereo blocks: ramps to the master volume, clips to +-1 and
    // records the pre-clip peaks (null buffers: only the ramp moves).
    void applyMasterGainAndClip (float* left, float* right, int n) noexcept;
    float getLastMasterGain() const noexcept { return lastMasterGain; }
    // Message thread (or a command marshalled to it): clamped to 0..1; a
    // repeat within 1e-6 does nothing. Sets the host parameter to match.
    void setMasterVolume (float volume);
    float getMasterVolumeTarget() const noexcept { return masterVolumeTarget.load (std::memory_order_relaxed); }
    // A restored or undone session's master volume: the host parameter is the caller's.
    void restoreMasterVolumeTarget (float volume) noexcept { masterVolumeTarget.store (volume); }
    // The block tempo: the tempo map's, else the preview tempo, else 120
    // (a value that is not above 0, or NaN, falls through).
    static double chooseBlockTempo (double mapTempo, double previewBpm) noexcept;
    // Any thread: written by the block's thread, read by the command server.
    double getBlockTempo() const noexcept { return blockTempo.load (std::memory_order_relaxed); }
    // The captured audio of a track id for this block (the playback
    // generator's captures, this block's or else the previous one's).
    bool getSidechainAudio (int trackId, int numSamples, const float*& left, const float*& right) const noexcept;
    std::vector<float>& getStereoScratch() noexcept { return stereoScratch; }
    bool isBusChainTailActive() const noexcept { return busChainTailActive; }
    bool isMasterChainTailActive() const noexcept { return masterChainTailActive; }

private:
    static Playback::SharedBlockState sharedStateOf (ProcessorFacets& processor, std::atomic<bool>& browserAuditionActive) noexcept;

    ProcessorFacets& owner;
    ProcessorParts processorParts;

    std::array<std::atomic<int>, ProcessorLimits::maxTracks> trackChainLatency {};
    std::atomic<int> maxTrackChainLatency { 0 };
    std::array<std::atomic<bool>, ProcessorLimits::maxTracks> trackLatencyBeyondAlignment {};
    int alignmentDelaySize = 0;
    std::vector<float> alignmentRings; // per track index: left ring, then right ring
    std::array<int, ProcessorLimits::maxTracks> alignmentWriteIndex {};
    std::array<float, ProcessorLimits::maxTracks> lastTrackGainL {}, lastTrackGainR {};
    std::array<bool, ProcessorLimits::maxTracks> trackGainApplied {};
    std::vector<float> trackScratchL, trackScratchR;
    bool busChainTailActive = false, masterChainTailActive = false;
    float lastMasterGain = -1.0f;

    friend class SonvaleProcessor;
    std::atomic<float> masterVolumeTarget { 1.0f }; // set from "masterVolume" by the processor's constructor
    std::atomic<double> blockTempo { 120.0 };
    int blockSamples = 0;
    std::vector<float> stereoScratch;
};
