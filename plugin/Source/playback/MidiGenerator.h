#pragma once

// The playback generator: once per audio block it keeps the render snapshot
// of the timeline current, reads the host transport and publishes the block's
// beat and tempo, gathers the MIDI of every note source into one working
// buffer, renders every track's built-in instrument (sample player, sine
// fallback, FM, virtual analog, node graph, hosted instrument) through the
// track's output stage (insert chain, meters, sidechain capture, pan, level)
// into the block's audio, and hands the working buffer to the host as the
// block's MIDI output.
//
// Threads: generate() and everything it calls run on the audio thread (or the
// export thread) only. prepare() runs on the message thread while no block
// runs. The published transport values are atomics that any thread may read.
// Lifecycle: owned by the processor for its whole life; every buffer grows to
// the largest block seen and is reused, so steady playback allocates nothing.
//
// Render workers: with setRenderWorkers(n > 0) the SoundFont tracks (one task:
// they share one synth), each FM track and each virtual-analog track render
// their instruments concurrently, each into its own buffer, on n worker
// threads and the audio thread; the output stages (chains, meters, sidechain
// capture, the mix) stay on the audio thread in the serial order, so the
// block's output is bit for bit the serial one.

#include "playback/PreviewOutput.h"
#include "playback/RenderWorkerPool.h"
#include "playback/output/InternalVoices.h"
#include "playback/output/ChannelPools.h"
#include "playback/preview/PreviewTransportEmitter.h"
#include "playback/preview/PreviewTypes.h"
#include "synth/fm/Dx7PostFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <vector>

namespace Playback
{
class RenderContext;
}
class AirwindowsEffectChain;
class Dx7VoiceManager;
namespace juce
{
class AudioPluginInstance;
}
class VAVoiceManager;

namespace Sonvale::harmony
{
struct FrequencySnapshot;
}

class MidiGenerator
{
public:
    using SidechainProvider = std::function<bool (int, const float*&, const float*&)>;

    static constexpr int maxTracks = 256;
    static constexpr int pitchChunk = 64; // pitch curves are followed in steps of this many samples
    static constexpr int numLegacyInstances = 8;
    static constexpr int numHostedMemberChannels = 15; // channels 2..16
    // Controllers the CC lanes forward to the engines every block (91 apart).
    static constexpr std::array<int, 9> forwardCCs { 1, 2, 4, 7, 10, 11, 64, 71, 74 };
    // A copy of the internal voice table, as a render worker reads it.
    using VoiceSlots = std::array<zibro::output::InternalSynthVoice, zibro::output::InternalVoiceTable::numSlots>;

    // The forms of the track output stage.
    enum class OutputForm
    {
        samplePlayer, // volume applied after the chain
        tail,         // a sample-player track with nothing new but a chain tail
        instrument    // volume already applied to the instrument output
    };

    struct HostTransport
    {
        std::atomic<bool> isPlaying { false };
        std::atomic<double> ppqPosition { 0.0 };
        std::atomic<bool> looping { false };
        std::atomic<double> loopStartPpq { 0.0 }, loopEndPpq { 0.0 };
    };

    MidiGenerator();
    ~MidiGenerator();
    MidiGenerator (const MidiGenerator&) = delete;
    MidiGenerator& operator= (const MidiGenerator&) = delete;

    // Message thread, while no block runs (engine preparation): sizes the
    // render buffers and sidechain captures for the block (the processor
    // frees its voice slots beside it).
    void prepare (double sampleRate, int maxBlock);

    // Message (or export) thread, while no block runs: the number of render
    // worker threads (0: every track renders on the audio thread, as offline
    // renders do). Threads are made here, never on the audio thread.
    void setRenderWorkers (int count);
    int getRenderWorkers() const noexcept { return renderWorkers.workerCount(); }
    // The pool itself, for tests that run their own jobs on its threads
    // between blocks.
    Playback::RenderWorkerPool& getRenderWorkerPool() noexcept { return renderWorkers; }

    // Audio thread. On entry midi holds the block's incoming MIDI; on return
    // it holds the block's MIDI output.
    void generate (Playback::RenderContext& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    // Audio thread (every block) or a hosted-instrument loader. A negative
    // count counts as 0; a change of the count resets every per-track entry.
    void ensureTrackStateSize (int trackCount);

    // Audio thread, step of generate(): renders every built-in instrument of
    // the block into buffer (cleared first).
    void renderInternalSynthAudio (Playback::RenderContext& processor, juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, inside generate() (live All Notes Off / All Sound Off):
    // ends every note of the program's own transport on the output at
    // `offset` and on its hosted routes, and empties the list.
    void endPreviewTransportNotes (Playback::RenderContext& processor, juce::MidiBuffer& out, int offset) noexcept;

    // ---- block state, published at the start of every block (any thread reads) ----
    double getBlockBeat() const noexcept { return blockBeat.load (std::memory_order_relaxed); }
    double getBlockBpm() const noexcept { return blockBpm.load (std::memory_order_relaxed); }
    double getCurrentBpm() const noexcept { return currentBpm.load (std::memory_order_relaxed); }
    // Beat the program's own transport played this block from (after a loop
    // wrap or a jump); the playhead at block start when it did not play.
    double getPreviewBlockStartBeat() const noexcept { return previewBlockStartBeat.load (std::memory_order_relaxed); }
    const HostTransport& getHostTransport() const noexcept { return hostTransport; }

    // ---- sidechain (audio thread, inside the block) ----
    // The captured output of a track: this block's when it was rendered
    // already, else the previous block's; false when there is none.
    bool getSidechainSource (int trackId, const float*& left, const float*& right) const noexcept;
    const SidechainProvider& getSidechainProvider() const noexcept { return sidechainProvider; }

    // ---- per-track state (audio thread) ----
    juce::MidiBuffer* getHostedTrackMidi (int trackIndex) noexcept { return hosted.stream (trackIndex); }
    int getTrackStateSize() const noexcept { return hosted.trackCount(); }
    zibro::output::HostedRouteState& getHostedRoutes() noexcept { return hosted; }
    // The streams of a legacy-tuned track's instrument copies; null beyond the track count.
    std::array<juce::MidiBuffer, numLegacyInstances>* getLegacyInstanceMidi (int trackIndex) noexcept
    {
        return trackIndex >= 0 && trackIndex < legacyTrackCount ? &legacyInstanceMidi[(size_t) trackIndex] : nullptr;
    }
    // Value last written for a controller by the CC lanes, -1 = none.
    int getLastSentCCValue (int trackIndex, int cc) const noexcept;
    void resetLastSentCCValues() noexcept;
    bool isChainTailSet (int trackIndex) const noexcept { return trackIndex >= 0 && trackIndex < maxTracks && chainTail.test ((size_t) trackIndex); }

    // ---- automation results the block keeps (audio thread) ----
    // The stored record holds the user's settings; what automation made of
    // them lives here. The envelope a track's new voices start with: the
    // automated one once its lanes gave values, else the record's.
    std::array<float, 4> envelopeFor (int trackIndex, const std::array<float, 4>& stored) const noexcept
    {
        return trackIndex >= 0 && trackIndex < maxTracks && envelopeAutomated.test ((size_t) trackIndex)
                   ? automatedEnvelopes[(size_t) trackIndex]
                   : stored;
    }
    // The reverb send the controller-91 lane set, -1 when none did.
    float getAutomatedReverbMix (int trackIndex) const noexcept
    {
        return trackIndex >= 0 && trackIndex < maxTracks ? automatedReverbMix[(size_t) trackIndex] : -1.0f;
    }

private:
    struct RenderBlock
    {
        Playback::RenderContext* processor = nullptr;
        const Sonvale::harmony::FrequencySnapshot* snapshot = nullptr;
        float beat = 0.0f;
        double bpm = 120.0;
        double beatsPerSample = 0.0;
        double sampleRate = 44100.0;
        int numSamples = 0;
        float* outL = nullptr;
        float* outR = nullptr;
    };

    // What the render last gave a track's FM filter pair (the processor's),
    // so the track record's settings are pushed only when they change.
    struct FmFilterState
    {
        Dx7PostFilter::Settings applied;
        double sampleRate = 0.0;
        bool configured = false;
    };

    // cycle (MidiGenerator.cpp)
    void readHostTransport (Playback::RenderContext& processor, bool& playing, double& ppq, double& tempo) noexcept;
    void emitCCLanes (Playback::RenderContext& processor, double position) noexcept;
    void applyMidiOutputMute (Playback::RenderContext& processor) noexcept;

    // note sources whose full form lives elsewhere (NoteSources.cpp)
    void generateDAWPlaybackMidi (Playback::RenderContext&, double start, double end, double bpm, double sampleRate,
                                  int numSamples, bool hostPlaying, bool justStarted, bool jumped, bool justStopped,
                                  bool snapshotRebuilt) noexcept;
    void generatePreviewTransportMidi (Playback::RenderContext&, double bpm, double sampleRate, int numSamples,
                                       bool snapshotRebuilt) noexcept;
    void generateGhostPreviewMidi (Playback::RenderContext&, double start, double end, double bpm, double sampleRate,
                                   int numSamples) noexcept;
    void endPanickedPreviewNotes (Playback::RenderContext&, std::vector<Sonvale::preview::PreviewGeneratedNote>& sounding) noexcept;
    void processIncomingMidi (Playback::RenderContext&, const juce::MidiBuffer& input) noexcept;
    void handlePreviewNotes (Playback::RenderContext&) noexcept;
    void sendPendingPreviewNoteOffs (Playback::RenderContext&) noexcept;
    void endPreviewNote (Playback::RenderContext&, juce::MidiBuffer& out, const Sonvale::preview::PreviewGeneratedNote& note,
                         int offset, bool mpe, bool stopVoice) noexcept;

    // render (InstrumentRender.cpp)
    bool ensureRenderBuffers (int numSamples) noexcept;
    void forwardControllers (RenderBlock& block) noexcept;
    void renderSamplePlayerTracks (RenderBlock& block) noexcept;
    // After a sample-player track's render: silence when it produced
    // nothing, then its sample overlays and its output stage.
    void finishSamplePlayerTrack (RenderBlock& block, int trackId, int trackIndex, bool produced) noexcept;
    // Renders a track's sample-player voices into out (interleaved stereo).
    // With `frozen` it reads that copy of the voice table instead of the
    // table under its lock (a render worker does).
    bool renderSamplePlayerTrack (const RenderBlock& block, int trackId, float* out, const VoiceSlots* frozen) noexcept;
    bool sampleOverlaysSound (const RenderBlock& block) noexcept;
    bool mixSampleOverlaysForTrack (RenderBlock& block, int trackId) noexcept;
    void decayReleasedSlots (Playback::RenderContext& processor) noexcept;
    void renderSineFallback (RenderBlock& block, juce::AudioBuffer<float>& buffer) noexcept;
    void renderBrowserAudition (RenderBlock& block, juce::AudioBuffer<float>& buffer) noexcept;
    void handOverSidechains (int numSamples) noexcept;
    float bendSemitonesAt (const RenderBlock& block, int noteId, int chunkOffset) const noexcept;

    // engine tracks (EngineTracks.cpp)
    void renderFmTracks (RenderBlock& block) noexcept;
    void renderVaTracks (RenderBlock& block) noexcept;
    void renderGraphTracks (RenderBlock& block) noexcept;
    void renderHostedTracks (RenderBlock& block) noexcept;
    void renderHostedInstrument (RenderBlock& block, int trackIndex, float level) noexcept;
    // Under the slot's lock, with the slot's ready instance.
    void renderReadyHostedInstrument (RenderBlock& block, int trackIndex, float level,
                                      juce::AudioPluginInstance* instrument) noexcept;
    float instrumentLevel (const RenderBlock& block, int trackId, float volume) const noexcept;
    static bool fmEngineRenders (const Dx7VoiceManager* fm) noexcept;
    static bool vaEngineRenders (const VAVoiceManager* va) noexcept;
    // A track's instrument with its level into left/right (mono: FM scratch);
    // `frozen` as for renderSamplePlayerTrack.
    void renderFmTrackInto (const RenderBlock& block, int trackIndex, Dx7VoiceManager& fm, float level, float* left,
                            float* right, float* mono, const VoiceSlots* frozen) noexcept;
    void renderVaTrackInto (const RenderBlock& block, int trackIndex, VAVoiceManager& va, float level, float* left,
                            float* right, const VoiceSlots* frozen) noexcept;
    void followPitchesFm (const RenderBlock& block, int trackIndex, int chunkOffset, const VoiceSlots* frozen) noexcept;
    void followPitchesVa (const RenderBlock& block, int trackIndex, int chunkOffset, const VoiceSlots* frozen) noexcept;
    void applyFmFilter (const RenderBlock& block, int trackIndex, float* left, float* right) noexcept;

    // tracks rendered beside the audio thread (ParallelTrackRender.cpp)
    enum class BesideKind : std::uint8_t
    {
        samplerGroup, // every SoundFont track with a buffer, in track order
        fm,
        va
    };
    struct BesideTask
    {
        BesideKind kind = BesideKind::fm;
        int trackIndex = -1;
        int buffer = -1;
        float level = 0.0f;
        void* engine = nullptr;
    };
    struct BesideSampleTrack
    {
        int trackIndex = -1;
        int trackId = -1;
        int buffer = -1;
        bool produced = false;
    };
    static constexpr int maxBesideBuffers = Playback::RenderWorkerPool::maxTasks;
    // False (having changed nothing) when the block renders the serial way.
    bool renderTracksBeside (RenderBlock& block) noexcept;
    static void runBesideTask (void* generator, int task) noexcept;
    void renderBesideTask (int task) noexcept;
    float* besideBuffer (int buffer, int part) noexcept;

    // output stage (TrackOutputStage.cpp)
    void runOutputStage (RenderBlock& block, OutputForm form, int trackId, int trackIndex) noexcept;
    void captureSidechain (int trackId, int trackIndex, const float* left, const float* right, int numSamples) noexcept;

    HostTransport hostTransport;
    std::atomic<double> blockBeat { 0.0 }, blockBpm { 120.0 }, currentBpm { 120.0 }, previewBlockStartBeat { 0.0 };
    std::uint64_t lastSnapshotGeneration = 0;
    bool lastBlockHostPlaying = false;
    double lastBlockHostPpq = 0.0;
    double lastBlockPreviewBeat = 0.0;
    bool lastBlockPreviewPlaying = false;
    // Left over from a block that found the note-off lists busy.
    bool previewRebuildMissed = false;
    bool previewPanicPending = false;

    juce::MidiBuffer workingMidi;
    juce::MidiBuffer mutedMidi;
    std::vector<juce::MidiMessage> renderOutputMidi;

    std::array<std::array<int32_t, 128>, 16> incomingMpeChannel {};
    zibro::output::HostedRouteState hosted; // per track index: streams, member channels, retune memory
    std::vector<std::array<juce::MidiBuffer, numLegacyInstances>> legacyInstanceMidi; // storage for every track
    int legacyTrackCount = 0;
    std::vector<Sonvale::preview::PreviewGeneratedNote> takenPreviewNoteOffs; // swapped with the processor's list

    // preview transport and ghost notes
    Sonvale::preview::PreviewTransportEmitter previewEmitter;
    Playback::PreviewTransportOutput previewOutput;
    Sonvale::preview::SystemPreviewClock previewClock;
    Sonvale::preview::PreviewNotePlayer previewPlayer { previewClock };
    Playback::PreviewNoteOutput previewNoteOutput;
    std::vector<std::array<int16_t, 128>> lastSentCCValue; // by track index, 256 rows

    // render buffers
    std::vector<float> interleaved, trackLeft, trackRight, sampleLeft, sampleRight;
    std::vector<float> fmMono;
    // Hosted instruments and note effects render here (as many channels as
    // their buses ask, up to this many); sized with the other render buffers.
    static constexpr int hostedChannels = 16;
    juce::AudioBuffer<float> hostedAudio;
    static constexpr std::size_t workingMidiBytes = 65536;
    std::vector<const juce::String*> overlayPaths;
    std::vector<std::pair<juce::String, bool>> overlayTailFlags; // sample path -> its chain still rings
    bool overlaysCollected = false;
    std::vector<FmFilterState> fmFilters; // by track index
    std::bitset<maxTracks> chainTail;
    std::array<std::array<float, 4>, maxTracks> automatedEnvelopes {};
    std::bitset<maxTracks> envelopeAutomated;
    std::array<float, maxTracks> automatedReverbMix {};

    std::array<bool, maxTracks> sidechainCaptured {}, sidechainCapturedPrev {};
    std::vector<std::vector<float>> sidechainLeft, sidechainRight, sidechainPrevLeft, sidechainPrevRight;
    int sidechainSamples = 0;
    const Playback::RenderContext* sidechainOwner = nullptr;
    SidechainProvider sidechainProvider;

    // tracks rendered beside the audio thread: per buffer left, right and a
    // mono scratch of besideBlockSize samples each, made in prepare()
    std::vector<float> besideAudio;
    int besideBlockSize = 0;
    RenderBlock besideBlock;                       // the block the tasks render
    VoiceSlots samplerVoices {}, engineVoices {}; // the voice table as the serial order would read it
    std::array<BesideTask, Playback::RenderWorkerPool::maxTasks> besideTasks {};
    int besideTaskCount = 0;
    std::array<BesideSampleTrack, maxBesideBuffers> besideSampleTracks {};
    int besideSampleCount = 0;
    std::array<int, maxTracks> besideTaskOfTrack {}; // -1: renders on the audio thread
    std::array<float, maxTracks> besideLevel {};
    std::bitset<maxTracks> besideRenders;            // an FM or VA track with sounding voices
    // Last member: its threads stop before anything they touch goes.
    Playback::RenderWorkerPool renderWorkers;
};
