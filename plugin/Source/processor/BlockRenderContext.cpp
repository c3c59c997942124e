// The processor as the block sees it: each call goes to the area or member
// that owns the thing (the effect chains, graph and hosted instruments, lanes,
// latency alignment and meters are in BlockRenderContextChains.cpp).

#include "processor/BlockRenderContext.h"

#include "instances/GlobalInstanceRegistry.h"

#include "processor/ProcessorFacets.h"
#include "processor/NotePreviews.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/TuningSharing.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/TempoMap.h"
#include "model/TrackListView.h"
#include "playback/CallbackRef.h"
#include "playback/RenderContext.h"
#include "playback/output/ChannelPools.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/InternalVoices.h"
#include "playback/output/TuningQueue.h"
#include "playback/preview/PreviewServices.h"

// The base class is built before owner is set, so its shared state comes from a static function
// that takes the processor as an argument and touches no member of this object. That function asks
// the processor for its transport, note previews and tuned output, so all three must exist by now.
// The pointers in processorParts are still null here and stay so until bindProcessorParts is
// called.
BlockRenderContext::BlockRenderContext (ProcessorFacets& processor, std::atomic<bool>& browserAuditionActive) noexcept
    : Playback::RenderContext (sharedStateOf (processor, browserAuditionActive)), owner (processor)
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
// Asks the track list itself, as the next two do, while getRenderTracks reads the render copies.
// Code that pairs an index from here with a render track is therefore combining two sources.
int BlockRenderContext::getNumTracks() const noexcept { return owner.getTrackList().getNumTracks(); }
int BlockRenderContext::trackIndexForId (int trackId) const noexcept { return owner.getTrackList().trackIndexForId (trackId); }
int BlockRenderContext::getSelectedTrackId() const noexcept { return owner.getTrackList().getSelectedTrackId(); }
const TempoMap& BlockRenderContext::getTempoMap() const noexcept { return owner.getTransport().getTempoMap(); }
float BlockRenderContext::getPreviewBpm() const noexcept { return owner.getTransport().getPreviewBpm(); }
bool BlockRenderContext::isStandalone() const noexcept { return owner.isStandalone(); }
bool BlockRenderContext::isZodaInstance() const noexcept { return owner.isZodaInstance(); }
juce::AudioProcessorValueTreeState& BlockRenderContext::getParameters() noexcept { return owner.getParameters(); }
// Null when the host supplies no play head, so test it before use. JUCE lets its position be asked
// only from within processBlock.
juce::AudioPlayHead* BlockRenderContext::getHostPlayHead() const noexcept { return owner.getPlayHead(); }
// The processor's own record of the rate, kept apart from the rate in getHostSampleRate below,
// which comes from a different call on the processor. Choose between them on purpose.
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
// The fields come back by value in an optional, which is empty when there is no note to give, so
// check it before reading. The lookup goes to the tuned output, not to the render copies that
// answer getActualNoteFrequencySafe.
std::optional<Playback::VoiceNoteFields> BlockRenderContext::findInternalSynthNoteById (int noteId) const noexcept
{
    return owner.getTunedOutput().findInternalSynthNoteById (noteId);
}

// ---- steps of the block ----
void BlockRenderContext::applyPendingTrackParameterPushes() noexcept { owner.getTrackInstruments().applyPendingTrackParameterPushes(); }
void BlockRenderContext::applyPendingEngineReleases() noexcept { owner.getTransport().applyPendingEngineReleases(); }
void BlockRenderContext::updateSharedTuningForBlock() noexcept { owner.getTuningSharing().updateSharedTuningForBlock(); }
void BlockRenderContext::drainRoutedMidi (juce::MidiBuffer& out) noexcept
{
    // The processor's address is its identity in the registry. pushRoutedMidi passes the same
    // address, so both directions concern the same instance.
    GlobalInstanceRegistry::getRoutedMidi (&owner, out);
}
void BlockRenderContext::pushRoutedMidi (const juce::MidiBuffer& block) noexcept
{
    // Without outgoing routes the walk over the block's messages is skipped altogether.
    if (! GlobalInstanceRegistry::hasOutgoingRoutes (&owner))
        return;
    // What arrived over a route is passed on along this instance's own routes.
    // Chosen by their status byte before a message is made: the block also
    // carries tuning sysex, whose message would be made on the heap.
    for (const auto meta : block)
    {
        // Must come before the status byte is read, since an empty event has none. The upper bound
        // drops sysex of more than three bytes, while a note on, with its status and two data
        // bytes, just fits.
        if (meta.numBytes < 1 || meta.numBytes > 3)
            continue;
        // Clears the low four bits, which hold the channel, so one comparison covers all 16
        // channels: 0x93, a note on for channel 4, becomes 0x90.
        const auto kind = meta.data[0] & 0xf0;
        // Lets through note off, note on, controller and pitch bend, in that order. Polyphonic and
        // channel pressure (0xa0, 0xd0), program change (0xc0) and system messages (0xf0) stay
        // behind. What passes keeps its channel and its sample position in the block.
        if (kind == 0x80 || kind == 0x90 || kind == 0xb0 || kind == 0xe0)
            GlobalInstanceRegistry::pushRoutedMidi (&owner, meta.getMessage(), meta.samplePosition);
    }
}
void BlockRenderContext::requestPreviewTransportStart() noexcept { owner.getTransport().requestPreviewTransportStart(); }
bool BlockRenderContext::drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept
{
    return owner.getTransport().drainOutgoingTransportMidi (out);
}
zibro::output::DawPlayback::Result BlockRenderContext::generateDawPlayback (juce::MidiBuffer& out,
                                                                            zibro::output::HostedRouteState& hosted,
                                                                            const zibro::output::DawBlock& positions) noexcept
{
    zibro::output::DawPlayback::Result result;
    // The cache is fetched through this object's own getter, so playback reads the same
    // frequencies as any stage that calls getRenderFrequencyCache. The hosted route state is
    // passed by reference and may be changed by the call, as in processIncomingMidi.
    result.resetSentCCValues = owner.getTunedOutput().generateDawPlayback (out, hosted, positions, getRenderFrequencyCache());
    return result;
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
    // Goes through the function pointer given to bindProcessorParts, without a null test, so the
    // binding has to be done before the first call.
    processorParts.publishNoteTuning (owner, note, channel, frequency);
}
// Not noexcept, unlike its neighbours: an exception from the tuned output reaches the caller
// instead of ending the program.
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
// Hands back a bool where withInternalVoices returns nothing, so the caller has to look at the
// result before relying on anything fn was meant to do.
bool BlockRenderContext::tryWithInternalVoices (Playback::CallbackRef<void (zibro::output::InternalVoiceTable&)> fn) noexcept
{
    return owner.getTunedOutput().tryWithInternalVoices (fn);
}
// Gives out the table directly, with no callback around the access as in the two calls above.
zibro::output::InternalVoiceTable& BlockRenderContext::getInternalVoices() noexcept { return owner.getTunedOutput().getInternalVoices(); }
zibro::output::VoiceEngines& BlockRenderContext::getVoiceEngines() noexcept { return owner.getTunedOutput().getVoiceEngines(); }
void BlockRenderContext::startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept
{
    owner.getTunedOutput().startInternalSynthVoice (noteId, frequencyHz, trackId, startOffset);
}
// bank is a reference to a pointer, so the caller receives the address of a string and no copy. It
// may be used only as long as that string lives.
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
// Returns a pointer where getDx7VoiceManager returns a reference, so callers must allow for null.
// It takes a track index, not a track id; trackIndexForId converts.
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

// The block state refers to the processor's members of the same name and to
// those of its transport, previews and tuned output.
Playback::SharedBlockState BlockRenderContext::sharedStateOf (ProcessorFacets& p, std::atomic<bool>& browserAuditionActive) noexcept
{
    // The state built below refers to members of these objects, so they must stay in place for as
    // long as this context lives.
    auto& transport = p.getTransport();
    auto& previews = p.getNotePreviews();
    // Designated initialisers must follow the order in which SharedBlockState declares its
    // members, so a new entry goes at the matching position here. browserAuditionActive is the one
    // entry that arrives as an argument instead of being reached through the processor.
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
             .browserAuditionActive = browserAuditionActive,
             .mpeConfigurationSent = p.getTunedOutput().mpeConfigurationSent };
}
