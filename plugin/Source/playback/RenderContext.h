#pragma once

// What the playback generator and its render stages reach of the processor
// that owns them: the block's copy of the project, the note frequencies, the
// internal voices and engines, the track output buffers and meters, the tuned
// output routes, and the transport and preview state the block shares with the
// message thread. The processor implements it; playback code sees nothing else
// of the processor, so the playback library does not depend on it.
//
// Threads: unless a method says otherwise, everything here is called by the
// audio thread (or an export thread) inside one block and must not block or
// allocate. The shared state's fields carry their own rules (atomics, or the
// calls of the preview queues).

#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"
#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/TrackListView.h"
#include "playback/CallbackRef.h"
#include "playback/output/ChannelPools.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/LegacyCopies.h"
#include "playback/output/InternalVoices.h"
#include "playback/output/TuningQueue.h"
#include "playback/OutputMeters.h"
#include "playback/ParameterValue.h"
#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
class AudioPluginInstance;
}

namespace Sonvale::grid
{
struct AudioModulationEntry;
struct EvalState;
} // namespace Sonvale::grid

namespace Sonvale::harmony
{
class RealtimeFrequencyCache;
}

namespace zibro::samples
{
class SampleOverlayEngine;
}

class AirwindowsEffectChain;
class AirwindowsReverb;
class Dx7PostFilter;
class Dx7VoiceManager;
class MidiGenerator;
class SoundfontSynth;
class VAVoiceManager;

namespace Playback
{
class SampleChainTable;

// What a voice start reads of the note it sounds.
struct VoiceNoteFields
{
    int trackId = -1;
    int velocity = 100, pan = 64, expression = 127;
    int sampleMode = 0;
};

// The transport, preview and ghost-note state the block shares with the
// processor's message-thread operations. Each field refers to the processor's
// own member of the same name.
struct SharedBlockState
{
    // the program's own transport (atomics)
    std::atomic<bool>& previewTransportPlaying;
    std::atomic<double>& previewPlayheadBeat;
    std::atomic<double>& shuttleRate;
    std::atomic<bool>& loopEnabled;
    std::atomic<double>& loopStartBeat;
    std::atomic<double>& loopEndBeat;
    std::atomic<bool>& metronomeResetPending;
    std::atomic<double>& previewStartBeat;
    std::atomic<bool>& previewResyncPending;
    std::atomic<bool>& bridgePlayRequest;
    // what the host's transport did in the last block
    std::atomic<bool>& hostIsPlaying;
    std::atomic<bool>& hostLooping;
    // note previews, the transport's sounding notes and queued note-offs, ghost notes
    Sonvale::preview::PreviewQueues& previewQueues;
    // the instrument browser auditions an FM preset on the processor's FM engine
    std::atomic<bool>& browserAuditionActive;
    // audio thread only
    bool& mpeConfigurationSent;
};

class RenderContext : public SharedBlockState, public zibro::output::LegacyCopies
{
public:
    explicit RenderContext (const SharedBlockState& shared) noexcept : SharedBlockState (shared) {}
    virtual ~RenderContext() = default;
    RenderContext (const RenderContext&) = delete;
    RenderContext& operator= (const RenderContext&) = delete;

    // ---- the project as the block plays it ----
    // The block's copy of tracks, automation and track-less automation clips
    // (the live records in a block run on the message thread).
    virtual Sonvale::TrackListView getRenderTracks() const noexcept = 0;
    virtual const Automation::AutomationStore& getRenderAutomation() const noexcept = 0;
    virtual const std::vector<Sonvale::AutomationClip>& getRenderTracklessClips() const noexcept = 0;
    virtual bool isRenderTrackAudible (int trackId) const noexcept = 0;
    virtual int getNumTracks() const noexcept = 0;
    // Track position of an id, -1 when no track has it.
    virtual int trackIndexForId (int trackId) const noexcept = 0;
    virtual int getSelectedTrackId() const noexcept = 0;
    virtual const TempoMap& getTempoMap() const noexcept = 0;
    virtual float getPreviewBpm() const noexcept = 0;
    virtual bool isStandalone() const noexcept = 0;
    virtual bool isZodaInstance() const noexcept = 0;
    virtual juce::AudioProcessorValueTreeState& getParameters() noexcept = 0;
    // A host parameter's current value; fallback when the tree has no such id.
    float rawParameter (const char* id, float fallback) noexcept { return rawParameterValue (getParameters(), id, fallback); }
    virtual juce::AudioPlayHead* getHostPlayHead() const noexcept = 0;
    // The rate the engines were prepared for (0 before), and the host's.
    virtual double getPreparedSampleRate() const noexcept = 0;
    virtual double getHostSampleRate() const noexcept = 0;

    // ---- notes and their frequencies ----
    virtual const Sonvale::harmony::RealtimeFrequencyCache& getRenderFrequencyCache() const noexcept = 0;
    virtual std::uint64_t getRenderSnapshotGeneration() const noexcept = 0;
    // Builds the render snapshot in a block run on the message thread; the
    // audio thread never calls it.
    virtual bool refreshRenderSnapshot() noexcept = 0;
    virtual float getActualNoteFrequencySafe (int noteId, int channel = 0) const noexcept = 0;
    virtual std::optional<VoiceNoteFields> findInternalSynthNoteById (int noteId) const noexcept = 0;

    // ---- steps of the block the processor runs ----
    virtual void applyPendingTrackParameterPushes() noexcept = 0;
    virtual void applyPendingEngineReleases() noexcept = 0;
    virtual void updateSharedTuningForBlock() noexcept = 0;
    // MIDI other instances routed to this one since the last block, added to `out`.
    virtual void drainRoutedMidi (juce::MidiBuffer& out) noexcept = 0;
    // The block's note, pitch-wheel and controller messages, to this instance's routes.
    virtual void pushRoutedMidi (const juce::MidiBuffer& block) noexcept = 0;
    virtual void requestPreviewTransportStart() noexcept = 0;
    virtual bool drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept = 0;
    virtual zibro::output::DawPlayback::Result generateDawPlayback (juce::MidiBuffer& out,
                                                                    zibro::output::HostedRouteState& hosted,
                                                                    const zibro::output::DawBlock& positions) noexcept = 0;
    virtual void processIncomingMidi (const juce::MidiBuffer& in, juce::MidiBuffer& out,
                                      zibro::output::HostedRouteState& hosted,
                                      const zibro::output::IncomingBlock& settings) noexcept = 0;

    // ---- tuned output ----
    virtual bool getUseMPE() const noexcept = 0;
    virtual int getPitchBendRange() const noexcept = 0;
    virtual int allocateChannel() noexcept = 0;
    virtual void releaseChannel (int channel) noexcept = 0;
    virtual zibro::output::MpeChannelPool& getMpeChannelPool() noexcept = 0;
    // Mirrors a note's tuning to an outside MTS-ESP tuning when this instance publishes one.
    virtual void publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept = 0;
    virtual void sendMPEConfiguration (juce::MidiBuffer& out) = 0;
    virtual zibro::output::TuningQueue& getTuningQueue() noexcept = 0;
    virtual Sonvale::preview::MemberChannelSource& getMemberChannelSource() noexcept = 0;

    // ---- voices and instruments ----
    // Calls fn with the live voice table under it (InternalVoiceTable): in a
    // block that finds the table busy fn is not called (a render sits the
    // block out); the try form never waits on any thread.
    virtual void withInternalVoices (CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept = 0;
    virtual bool tryWithInternalVoices (CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept = 0;
    virtual zibro::output::InternalVoiceTable& getInternalVoices() noexcept = 0;
    virtual zibro::output::VoiceEngines& getVoiceEngines() noexcept = 0;
    virtual void startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept = 0;
    // The bank and preset a sample-player note of the track at `trackIndex`
    // plays (null bank: the sample player's current one); false while it
    // plays nothing (a library preset whose member bank is still loading).
    virtual bool sampleNoteBank (int trackIndex, int trackId, const std::string*& bank, int& preset) noexcept = 0;
    virtual void stopInternalSynthVoice (int noteId) noexcept = 0;
    virtual void releaseSustainedInternalSynthVoices (int trackId) noexcept = 0;
    virtual SoundfontSynth& getSoundfontSynth() noexcept = 0;
    virtual Dx7VoiceManager& getDx7VoiceManager() noexcept = 0;
    virtual Dx7VoiceManager* peekTrackFmVoiceManager (int trackIndex) const noexcept = 0;
    virtual VAVoiceManager* peekTrackVaVoiceManager (int trackIndex) const noexcept = 0;
    virtual Dx7PostFilter* getTrackFmFilter (int trackIndex, int channel) noexcept = 0;
    virtual zibro::samples::SampleOverlayEngine& getSampleOverlayEngine() noexcept = 0;
    virtual SampleChainTable& getSampleChains() noexcept = 0;
    virtual MidiGenerator& getMidiGenerator() noexcept = 0;
    // Node-graph instruments: one try of their lock per block (false: none
    // renders this block); a true begin is followed by one end. Between them
    // renderGraphInstrument writes the track's patch into left and right and
    // returns false, writing nothing, when the track has no runnable patch.
    virtual bool beginGraphInstrumentBlock() noexcept = 0;
    virtual void endGraphInstrumentBlock() noexcept = 0;
    virtual bool renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat,
                                        double bpm) noexcept = 0;
    // Hosted instruments by track position (below 256). The block only tries
    // the slot's lock and holds it while fn renders the ready instance;
    // false, fn not called, when the lock is busy or no instance is ready.
    virtual bool tryWithHostedInstrument (int trackIndex, CallbackRef<void (juce::AudioPluginInstance&)> fn) noexcept = 0;
    // Runs the track's note effects in list order on its MIDI, each on the
    // cleared scratch audio; false, MIDI untouched, when their lock is busy.
    virtual bool runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept = 0;
    // The ready instance threw while it rendered: it stays silent until it
    // is loaded again, and every sounding DAW note routed to it gets a
    // note-off and a centred pitch wheel on its output channel in `out` (its
    // member channel on the hosted route is given back).
    virtual void disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                              zibro::output::HostedRouteState& hosted) noexcept = 0;
    // The ready instance gave a NaN or an infinity: muted as a thrown one is,
    // and its slot shows why until it is restarted or loaded again.
    virtual void muteNonFiniteVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                              zibro::output::HostedRouteState& hosted) noexcept = 0;
    // A track with legacy tuning plays on its instrument's copies, each bent
    // as a whole (the note calls come from LegacyCopies). The render adds the
    // copies into left/right and clears their streams; false without copies.
    virtual bool renderLegacyInstrumentCopies (int /*trackIndex*/, float* /*left*/, float* /*right*/,
                                               std::array<juce::MidiBuffer, 8>& /*streams*/, int /*numSamples*/) noexcept
    {
        return false;
    }

    // ---- graph modulation ----
    // Once per block before any instrument renders: the session graph's
    // parameter sources, control engine and audio sinks (none by default).
    virtual void evaluateGridAudioModulation (double /*beat*/) noexcept {}
    // The block's audio sink values and evaluation state; null before the
    // first evaluation or without a session graph.
    virtual const std::vector<Sonvale::grid::AudioModulationEntry>* getGridModulations() const noexcept { return nullptr; }
    virtual const Sonvale::grid::EvalState* getGridEvalState() const noexcept { return nullptr; }

    // The controller lanes of the track at this position; null when the
    // processor holds none. Read under the entry's own lock, only tried.
    virtual MidiCC::TrackCCAutomation* peekTrackCCAutomation (int /*trackIndex*/) noexcept { return nullptr; }

    // ---- track output ----
    virtual AirwindowsEffectChain& getTrackEffectChain (int trackIndex) = 0;
    virtual AirwindowsReverb* getTrackReverb (int trackIndex) noexcept = 0;
    virtual OutputMeters& getOutputMeters() noexcept = 0;
    virtual float* getTrackScratchL() noexcept = 0;
    virtual float* getTrackScratchR() noexcept = 0;
    virtual int getTrackScratchSize() const noexcept = 0;
    // Adds the track scratch buffers into out, lined up with the slowest track chain.
    virtual void mixTrackAlignedInto (int trackIndex, float gainL, float gainR, float* outL, float* outR,
                                      int numSamples) noexcept = 0;
};
} // namespace Playback
