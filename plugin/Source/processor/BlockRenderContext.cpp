// The processor as the block sees it: each call goes to the area or member
// that owns the thing, and the track mix's latency alignment.

#include "processor/BlockRenderContext.h"

#include "processor/SonvaleProcessor.h"
#include "processor/NotePreviews.h"
#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/TuningSharing.h"
#include "effects/AirwindowsReverb.h"
#include "effects/EffectChain.h"
#include "graph/engine/AudioModulation.h"
#include "graph/engine/EvalState.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"
#include "model/TempoMap.h"
#include "model/TrackListView.h"
#include "playback/CallbackRef.h"
#include "playback/OutputMeters.h"
#include "playback/RenderContext.h"
#include "playback/SampleChainTable.h"
#include "playback/output/ChannelPools.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/InternalVoices.h"
#include "playback/output/TuningQueue.h"
#include "playback/preview/PreviewServices.h"
#include "processor/ProcessorLimits.h"

namespace
{
constexpr int maxTracks = ProcessorLimits::maxTracks;

int nextPowerOfTwoAbove (int value) noexcept
{
    int size = 2;
    while (size <= value)
        size <<= 1;
    return size;
}
} // namespace

BlockRenderContext::BlockRenderContext (SonvaleProcessor& processor) noexcept
    : Playback::RenderContext (sharedStateOf (processor)), owner (processor)
{
}

// ---- the project as the block plays it ----
Sonvale::TrackListView BlockRenderContext::getRenderTracks() const noexcept { return owner.getRenderCopies().getRenderTracks(); }
const Automation::AutomationStore& BlockRenderContext::getRenderAutomation() const noexcept
{
    return owner.getRenderCopies().getRenderAutomation();
}
const std::vector<Sonvale::AutomationClip>& BlockRenderContext::getRenderTracklessClips() const noexcept
{
    return owner.getRenderCopies().getRenderTracklessClips();
}
bool BlockRenderContext::isRenderTrackAudible (int trackId) const noexcept { return owner.getRenderCopies().isRenderTrackAudible (trackId); }
int BlockRenderContext::getNumTracks() const noexcept { return owner.getTrackList().getNumTracks(); }
int BlockRenderContext::trackIndexForId (int trackId) const noexcept { return owner.getTrackList().trackIndexForId (trackId); }
int BlockRenderContext::getSelectedTrackId() const noexcept { return owner.getTrackList().getSelectedTrackId(); }
const TempoMap& BlockRenderContext::getTempoMap() const noexcept { return owner.getTransport().getTempoMap(); }
float BlockRenderContext::getPreviewBpm() const noexcept { return owner.getTransport().getPreviewBpm(); }
bool BlockRenderContext::isStandalone() const noexcept { return owner.isStandalone(); }
bool BlockRenderContext::isZodaInstance() const noexcept { return owner.isZodaInstance(); }
juce::AudioProcessorValueTreeState& BlockRenderContext::getParameters() noexcept { return owner.getParameters(); }
juce::AudioPlayHead* BlockRenderContext::getHostPlayHead() const noexcept { return owner.getPlayHead(); }
double BlockRenderContext::getPreparedSampleRate() const noexcept { return owner.getPreparedSampleRate(); }
double BlockRenderContext::getHostSampleRate() const noexcept { return owner.getSampleRate(); }

// ---- notes and their frequencies ----
const Sonvale::harmony::RealtimeFrequencyCache& BlockRenderContext::getRenderFrequencyCache() const noexcept
{
    return owner.getRenderCopies().getRenderFrequencyCache();
}
std::uint64_t BlockRenderContext::getRenderSnapshotGeneration() const noexcept
{
    return owner.getRenderCopies().getRenderSnapshotGeneration();
}
bool BlockRenderContext::refreshRenderSnapshot() noexcept { return owner.getRenderCopies().refreshRenderSnapshot(); }
float BlockRenderContext::getActualNoteFrequencySafe (int noteId, int channel) const noexcept
{
    return owner.getRenderCopies().getActualNoteFrequencySafe (noteId, channel);
}
std::optional<Playback::VoiceNoteFields> BlockRenderContext::findInternalSynthNoteById (int noteId) const noexcept
{
    return owner.getTunedOutput().findInternalSynthNoteById (noteId);
}

// ---- steps of the block ----
void BlockRenderContext::applyPendingTrackParameterPushes() noexcept { owner.getTrackInstruments().applyPendingTrackParameterPushes(); }
void BlockRenderContext::applyPendingEngineReleases() noexcept { owner.getTransport().applyPendingEngineReleases(); }
void BlockRenderContext::updateSharedTuningForBlock() noexcept { owner.getTuningSharing().updateSharedTuningForBlock(); }
void BlockRenderContext::requestPreviewTransportStart() noexcept { owner.getTransport().requestPreviewTransportStart(); }
bool BlockRenderContext::drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept
{
    return owner.getTransport().drainOutgoingTransportMidi (out);
}
zibro::output::DawPlayback::Result BlockRenderContext::generateDawPlayback (juce::MidiBuffer& out,
                                                                            zibro::output::HostedRouteState& hosted,
                                                                            const zibro::output::DawBlock& positions) noexcept
{
    return owner.getTunedOutput().generateDawPlayback (out, hosted, positions, getRenderFrequencyCache());
}
void BlockRenderContext::processIncomingMidi (const juce::MidiBuffer& in, juce::MidiBuffer& out,
                                              zibro::output::HostedRouteState& hosted,
                                              const zibro::output::IncomingBlock& settings) noexcept
{
    owner.getTunedOutput().processIncomingMidi (in, out, hosted, settings);
}

// ---- tuned output ----
bool BlockRenderContext::getUseMPE() const noexcept { return owner.getTunedOutput().getUseMPE(); }
int BlockRenderContext::getPitchBendRange() const noexcept { return owner.getTunedOutput().getPitchBendRange(); }
int BlockRenderContext::allocateChannel() noexcept { return owner.getTunedOutput().allocateChannel(); }
void BlockRenderContext::releaseChannel (int channel) noexcept { owner.getTunedOutput().releaseChannel (channel); }
zibro::output::MpeChannelPool& BlockRenderContext::getMpeChannelPool() noexcept { return owner.getTunedOutput().getMpeChannelPool(); }
void BlockRenderContext::publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept
{
    owner.publishMTSESPNoteTuning (note, channel, frequency);
}
void BlockRenderContext::sendMPEConfiguration (juce::MidiBuffer& out) { owner.getTunedOutput().sendMPEConfiguration (out); }
zibro::output::TuningQueue& BlockRenderContext::getTuningQueue() noexcept { return owner.getTunedOutput().getTuningQueue(); }
Sonvale::preview::MemberChannelSource& BlockRenderContext::getMemberChannelSource() noexcept
{
    return owner.getNotePreviews().getMemberChannelSource();
}

// ---- voices and instruments ----
void BlockRenderContext::withInternalVoices (Playback::CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept
{
    owner.getTunedOutput().withInternalVoices (fn);
}
bool BlockRenderContext::tryWithInternalVoices (Playback::CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept
{
    return owner.getTunedOutput().tryWithInternalVoices (fn);
}
zibro::output::InternalVoiceTable& BlockRenderContext::getInternalVoices() noexcept { return owner.getTunedOutput().getInternalVoices(); }
zibro::output::VoiceEngines& BlockRenderContext::getVoiceEngines() noexcept { return owner.getTunedOutput().getVoiceEngines(); }
void BlockRenderContext::startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept
{
    owner.getTunedOutput().startInternalSynthVoice (noteId, frequencyHz, trackId, startOffset);
}
bool BlockRenderContext::sampleNoteBank (int trackIndex, int trackId, const std::string*& bank, int& preset) noexcept
{
    return owner.getTunedOutput().sampleNoteBank (trackIndex, trackId, bank, preset);
}
void BlockRenderContext::stopInternalSynthVoice (int noteId) noexcept { owner.getTunedOutput().stopInternalSynthVoice (noteId); }
void BlockRenderContext::releaseSustainedInternalSynthVoices (int trackId) noexcept
{
    owner.getTunedOutput().releaseSustainedInternalSynthVoices (trackId);
}
SoundfontSynth& BlockRenderContext::getSoundfontSynth() noexcept { return owner.getTrackInstruments().getSoundfontSynth(); }
Dx7VoiceManager& BlockRenderContext::getDx7VoiceManager() noexcept { return owner.getTrackInstruments().getDx7VoiceManager(); }
Dx7VoiceManager* BlockRenderContext::peekTrackFmVoiceManager (int trackIndex) const noexcept
{
    return owner.getTrackInstruments().peekTrackFmVoiceManager (trackIndex);
}
VAVoiceManager* BlockRenderContext::peekTrackVaVoiceManager (int trackIndex) const noexcept
{
    return owner.getTrackInstruments().peekTrackVaVoiceManager (trackIndex);
}
Dx7PostFilter* BlockRenderContext::getTrackFmFilter (int trackIndex, int channel) noexcept
{
    return owner.getTrackInstruments().getTrackFmFilter (trackIndex, channel);
}
zibro::samples::SampleOverlayEngine& BlockRenderContext::getSampleOverlayEngine() noexcept
{
    return owner.getTrackInstruments().getSampleOverlayEngine();
}
Playback::SampleChainTable& BlockRenderContext::getSampleChains() noexcept { return owner.getTrackEffectChains().sampleChains; }
MidiGenerator& BlockRenderContext::getMidiGenerator() noexcept { return owner.midiGenerator; }
bool BlockRenderContext::beginGraphInstrumentBlock() noexcept { return owner.getSessionGraphs().beginGraphInstrumentBlock(); }
void BlockRenderContext::endGraphInstrumentBlock() noexcept { owner.getSessionGraphs().endGraphInstrumentBlock(); }
bool BlockRenderContext::renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat,
                                                double bpm) noexcept
{
    return owner.getSessionGraphs().renderGraphInstrument (trackId, left, right, numSamples, beat, bpm);
}
bool BlockRenderContext::tryWithHostedInstrument (int trackIndex,
                                                  Playback::CallbackRef<void (juce::AudioPluginInstance&)> fn) noexcept
{
    return owner.getPluginHosting().tryWithHostedInstrument (trackIndex, fn);
}
bool BlockRenderContext::runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept
{
    return owner.getPluginHosting().runNoteEffectsAt (trackIndex, scratch, midi);
}
void BlockRenderContext::disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                                      zibro::output::HostedRouteState& hosted) noexcept
{
    owner.getPluginHosting().disableFailedVST3Instrument (trackIndex, out, hosted);
}
void BlockRenderContext::muteNonFiniteVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                                      zibro::output::HostedRouteState& hosted) noexcept
{
    owner.getPluginHosting().muteNonFiniteVST3Instrument (trackIndex, out, hosted);
}
bool BlockRenderContext::renderLegacyInstrumentCopies (int trackIndex, float* left, float* right,
                                                       std::array<juce::MidiBuffer, 8>& streams, int numSamples) noexcept
{
    return owner.getPluginHosting().renderLegacyInstrumentCopies (trackIndex, left, right, streams, numSamples);
}
bool BlockRenderContext::legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset,
                                          bool withBendRange, int& instance) noexcept
{
    return owner.getPluginHosting().legacyNoteStart (trackIndex, cents, key, velocity, sampleOffset, withBendRange, instance);
}
void BlockRenderContext::legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept
{
    owner.getPluginHosting().legacyNoteEnd (trackIndex, instance, key, sampleOffset);
}
void BlockRenderContext::legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept
{
    owner.getPluginHosting().legacyRetune (trackIndex, instance, cents, sampleOffset);
}
void BlockRenderContext::legacyAllNotesOff (int trackIndex) noexcept { owner.getPluginHosting().legacyAllNotesOff (trackIndex); }

// ---- graph modulation ----
void BlockRenderContext::evaluateGridAudioModulation (double beat) noexcept { owner.getSessionGraphs().evaluateGridAudioModulation (beat); }
const std::vector<Sonvale::grid::AudioModulation::Entry>* BlockRenderContext::getGridModulations() const noexcept
{
    return owner.getSessionGraphs().getGridModulations();
}
const Sonvale::grid::EvalState* BlockRenderContext::getGridEvalState() const noexcept
{
    return owner.getSessionGraphs().getGridEvalState();
}
MidiCC::TrackCCAutomation* BlockRenderContext::peekTrackCCAutomation (int trackIndex) noexcept
{
    return owner.getRecording().peekTrackCCAutomation (trackIndex);
}

// ---- track output ----
AirwindowsEffectChain& BlockRenderContext::getTrackEffectChain (int trackIndex)
{
    return owner.getTrackEffectChains().getTrackEffectChain (trackIndex);
}
AirwindowsReverb* BlockRenderContext::getTrackReverb (int trackIndex) noexcept { return owner.getTrackEffectChains().getTrackReverb (trackIndex); }
Playback::OutputMeters& BlockRenderContext::getOutputMeters() noexcept { return owner.meters; }

// ---- the track mix ----
// Where prepareToPlay runs; never while a block runs.
void BlockRenderContext::prepare (int samplesPerBlock)
{
    const auto block = (std::size_t) juce::jmax (1, samplesPerBlock);
    trackScratchL.resize (block, 0.0f);
    trackScratchR.resize (block, 0.0f);
    alignmentDelaySize = nextPowerOfTwoAbove (juce::jmax (0, samplesPerBlock) + alignmentHeadroom);
    alignmentRings.assign ((std::size_t) maxTracks * 2 * (std::size_t) alignmentDelaySize, 0.0f);
    alignmentWriteIndex.fill (0);
    lastTrackGainL.fill (0.0f);
    lastTrackGainR.fill (0.0f);
    trackGainApplied.fill (false);
    lastMasterGain = -1.0f;
}

int BlockRenderContext::getTrackChainLatency (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0;
    return trackChainLatency[(size_t) trackIndex].load (std::memory_order_relaxed);
}

bool BlockRenderContext::isTrackLatencyBeyondAlignment (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return false;
    return trackLatencyBeyondAlignment[(size_t) trackIndex].load (std::memory_order_relaxed);
}

// Message thread (or the thread that just changed a chain).
int BlockRenderContext::updateTrackChainLatencies() noexcept
{
    const int count = juce::jmin ((int) owner.tracks.size(), maxTracks);
    int maxLatency = 0, minLatency = 0;
    for (int i = 0; i < maxTracks; ++i)
    {
        const int latency = i < count ? owner.getTrackEffectChains().trackChains[(size_t) i].getLatencySamples() : 0;
        trackChainLatency[(size_t) i].store (latency, std::memory_order_relaxed);
        maxLatency = juce::jmax (maxLatency, latency);
        if (i < count)
            minLatency = i == 0 ? latency : juce::jmin (minLatency, latency);
    }
    for (int i = 0; i < maxTracks; ++i)
    {
        const int beyond = trackChainLatency[(size_t) i].load (std::memory_order_relaxed) - minLatency;
        trackLatencyBeyondAlignment[(size_t) i].store (i < count && alignmentDelaySize > 0 && beyond > getMaxAlignmentDelay(),
                                                       std::memory_order_relaxed);
    }
    maxTrackChainLatency.store (maxLatency, std::memory_order_relaxed);
    return maxLatency;
}

// Audio thread.
void BlockRenderContext::mixTrackAlignedInto (int trackIndex, float gainL, float gainR, float* outL, float* outR,
                                              int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, (int) trackScratchL.size());
    if (n <= 0 || outL == nullptr)
        return;
    const bool tracked = trackIndex >= 0 && trackIndex < ProcessorLimits::maxTracks;

    float startL = gainL, startR = gainR;
    if (tracked)
    {
        const auto t = (size_t) trackIndex;
        if (trackGainApplied[t])
        {
            startL = lastTrackGainL[t];
            startR = lastTrackGainR[t];
        }
        lastTrackGainL[t] = gainL;
        lastTrackGainR[t] = gainR;
        trackGainApplied[t] = true;
    }
    const float stepL = (gainL - startL) / (float) n;
    const float stepR = (gainR - startR) / (float) n;
    const float* inL = trackScratchL.data();
    const float* inR = trackScratchR.data();

    int delay = 0;
    if (tracked && alignmentDelaySize > 0)
        delay = juce::jlimit (0, alignmentDelaySize - 1,
                              maxTrackChainLatency.load (std::memory_order_relaxed)
                                  - trackChainLatency[(size_t) trackIndex].load (std::memory_order_relaxed));

    if (delay > 0)
    {
        const int mask = alignmentDelaySize - 1;
        float* ringL = alignmentRings.data() + (size_t) trackIndex * 2 * (size_t) alignmentDelaySize;
        float* ringR = ringL + alignmentDelaySize;
        int w = alignmentWriteIndex[(size_t) trackIndex];
        for (int k = 0; k < n; ++k)
        {
            const float gl = startL + stepL * (float) k;
            const float gr = startR + stepR * (float) k;
            ringL[w] = inL[k];
            ringR[w] = inR[k];
            const int r = (w - delay) & mask;
            outL[k] += ringL[r] * gl;
            if (outR != nullptr)
                outR[k] += ringR[r] * gr;
            w = (w + 1) & mask;
        }
        alignmentWriteIndex[(size_t) trackIndex] = w;
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        outL[k] += inL[k] * (startL + stepL * (float) k);
        if (outR != nullptr)
            outR[k] += inR[k] * (startR + stepR * (float) k);
    }
}

// The block state refers to the processor's members of the same name and to
// those of its transport, previews and tuned output.
Playback::SharedBlockState BlockRenderContext::sharedStateOf (SonvaleProcessor& p) noexcept
{
    auto& transport = p.getTransport();
    auto& previews = p.getNotePreviews();
    return { .previewTransportPlaying = transport.previewTransportPlaying,
             .previewPlayheadBeat = transport.previewPlayheadBeat,
             .shuttleRate = transport.shuttleRate,
             .loopEnabled = transport.loopEnabled,
             .loopStartBeat = transport.loopStartBeat,
             .loopEndBeat = transport.loopEndBeat,
             .metronomeResetPending = transport.metronomeResetPending,
             .previewStartBeat = transport.previewStartBeat,
             .previewResyncPending = transport.previewResyncPending,
             .bridgePlayRequest = transport.bridgePlayRequest,
             .hostIsPlaying = transport.hostIsPlaying,
             .hostLooping = transport.hostLooping,
             .previewQueues = previews.getQueues(),
             .browserAuditionActive = p.browserAuditionActive,
             .mpeConfigurationSent = p.getTunedOutput().mpeConfigurationSent };
}
