// Output and tuning settings, their queries and sharing, the processor's MPE
// member channels, and the adapter through which the note emitters reach the
// processor.

#include "processor/BlockRenderContext.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/TuningSharing.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/NotePreviews.h"

#include "playback/output/OutputModes.h"
#include "playback/output/TuningMessages.h"
#include "log/DebugLog.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "instances/GlobalInstanceRegistry.h"
#include "playback/output/ChannelPools.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/IncomingMidi.h"
#include "playback/output/InternalVoices.h"
#include "playback/output/OutboundEvents.h"
#include "playback/output/OutputHost.h"
#include "playback/output/TuningQueue.h"
#include "playback/preview/PreviewServices.h"
#include "processor/ProcessorTunedOutput.h"
#include "synth/va/VAVoiceManager.h"

#include <cmath>

// Keeps the tuned-output state and connects the processor's settings and render data to the output
// library. Setting changes are written as host parameters and, unless they are being applied from
// a shared session, broadcast as well. On the audio thread each call copies the caller's block,
// fills in the current settings and hands it to DAW playback or incoming MIDI together with the
// output routes. The library calls back through the host adapter, which forwards to the voices,
// engines and generator. Parts owns the objects that all of these paths share.
struct TunedOutput::Parts
{
    explicit Parts (ProcessorFacets& owner) : voiceEngines (owner), outputHost (owner) {}

    // Declared ahead of the adapter that keeps a reference to it, so the pool is constructed first
    // and destroyed last.
    zibro::output::MpeChannelPool mpeChannelPool;
    OutputMemberChannels outputMemberChannels { mpeChannelPool };
    zibro::output::TuningQueue tuningQueue;
    zibro::output::OutboundEventConverter outboundConverter;
    zibro::output::InternalVoiceTable internalVoices;
    zibro::output::DawPlayback dawPlayback;
    zibro::output::IncomingMidi incomingMidi;
    ProcessorVoiceEngines voiceEngines;
    ProcessorOutputHost outputHost;
};

// The reference members are bound to objects inside parts, so parts must be initialised before
// them. The order of the declarations in the class decides this, not the order of this list.
TunedOutput::TunedOutput (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor),
      model (notes),
      parts (std::make_unique<Parts> (processor)),
      mpeChannelPool (parts->mpeChannelPool),
      outputMemberChannels (parts->outputMemberChannels),
      tuningQueue (parts->tuningQueue),
      outboundConverter (parts->outboundConverter),
      internalVoices (parts->internalVoices),
      dawPlayback (parts->dawPlayback),
      incomingMidi (parts->incomingMidi),
      voiceEngines (parts->voiceEngines),
      outputHost (parts->outputHost)
{
}

// Defined here, where Parts is a complete type, because destroying the owning pointer needs its
// full definition.
TunedOutput::~TunedOutput() = default;

zibro::output::VoiceEngines& TunedOutput::getVoiceEngines() noexcept { return voiceEngines; }

// Message thread.
void TunedOutput::setParameterNotifying (const char* id, float plainValue)
{
    owner.setRawParameterNotifyingHost (id, plainValue);
}

void TunedOutput::setSyncToHostTempo (bool on) { setParameterNotifying ("syncToHost", on ? 1.0f : 0.0f); }
void TunedOutput::setMuteMidiOutput (bool on) { setParameterNotifying ("muteMidiOutput", on ? 1.0f : 0.0f); }
void TunedOutput::setUseIntervalSnapping (bool on) { setParameterNotifying ("useIntervalSnapping", on ? 1.0f : 0.0f); }
void TunedOutput::setUseInternalSynth (bool on) { setParameterNotifying ("useInternalSynth", on ? 1.0f : 0.0f); }

// Message thread.
void TunedOutput::setPitchBendRange (int semitones)
{
    // The limited value is both stored and broadcast, so the two cannot differ: 0 becomes 1 and
    // 200 becomes 96.
    const int n = juce::jlimit (1, 96, semitones);
    setParameterNotifying ("pitchBendRange", (float) n);
    // The flag is set while a value from another instance is applied; broadcasting then would send
    // that value back.
    if (! owner.getTransport().applyingSharedSetting)
        owner.broadcastSetting ("pitchBendRange", n);
}

// Message thread.
void TunedOutput::setUseMPE (bool on)
{
    // Writes useMPE alone; setTuningOutputMode is the setter that writes the mode and useMPE
    // together.
    setParameterNotifying ("useMPE", on ? 1.0f : 0.0f);
    if (! owner.getTransport().applyingSharedSetting)
        owner.broadcastSetting ("useMPE", on);
}

// Message thread.
void TunedOutput::setTuningOutputMode (int mode)
{
    // From here on only the clamped mode is used: for the log line, both parameters and the
    // broadcast.
    const int b = zibro::output::clampTuningOutputMode (mode);
    appendDebugLog ("[TuningOutput] set mode=" + juce::String (b));
    setParameterNotifying ("tuningOutputMode", (float) b);
    // Derived from the mode so that the two parameters agree. It is written directly rather than
    // through setUseMPE, which would broadcast a second setting for the one change.
    setParameterNotifying ("useMPE", zibro::output::modeUsesMpeBend (b) ? 1.0f : 0.0f);
    if (! owner.getTransport().applyingSharedSetting)
        owner.broadcastSetting ("tuningOutputMode", b);
}

void TunedOutput::setChordCursorEnabled (bool on) noexcept
{
    chordCursorEnabled.store (on);
    // Switching off also resets the beat to -1, so that an old position is not still there when
    // the cursor is switched on again. Switching on leaves the beat alone.
    if (! on)
        chordCursorBeat.store (-1.0);
}

// Message thread. Applied with the shared flag set, so nothing is sent back.
bool TunedOutput::applySharedOutputSetting (const juce::String& key, const juce::var& value)
{
    // The former value is put back at the end instead of plain false, so a call made while a
    // shared setting is already being applied does not clear the outer call's flag.
    const bool wasApplying = owner.getTransport().applyingSharedSetting;
    owner.getTransport().applyingSharedSetting = true;
    bool handled = true;
    // A useMPE value goes through the mode setter: true selects mode 0 and false mode 2, and the
    // useMPE parameter is then derived again from that mode.
    if (key == "pitchBendRange")
        setPitchBendRange ((int) value);
    else if (key == "tuningOutputMode")
        setTuningOutputMode ((int) value);
    else if (key == "useMPE")
        setTuningOutputMode ((bool) value ? 0 : 2);
    else
        handled = false;
    owner.getTransport().applyingSharedSetting = wasApplying;
    // False means the key is none of the three handled here; no setting has been changed.
    return handled;
}

// Message thread: the tempo and harmonic controllers store their values on
// the audio thread; setting the parameters here notifies the host.
void TunedOutput::applyPendingIncomingControls()
{
    float bpm = 0.0f;
    if (incomingMidi.takePendingPreviewBpm (bpm))
        setParameterNotifying ("previewBpm", bpm);
    int harmonics = 0;
    if (incomingMidi.takePendingMaxHarmonics (harmonics))
    {
        // Limited to 1 to 128 for the parameter and the broadcast alike, so a pending 200 is
        // stored and shared as 128.
        setParameterNotifying ("maxHarmonics", (float) juce::jlimit (1, 128, harmonics));
        if (! owner.getTransport().applyingSharedSetting)
            owner.broadcastSetting ("maxHarmonics", juce::jlimit (1, 128, harmonics));
    }
}

zibro::output::NotSentCounts TunedOutput::getNotSentCounts() const noexcept
{
    // The counts come from two places: the hosted routes keep their own for channels and MTS keys,
    // while the processor's pool and voice table supply the others. They are read one after
    // another, not as one consistent snapshot.
    const auto& hosted = owner.getRenderContext().getMidiGenerator().getHostedRoutes();
    zibro::output::NotSentCounts c;
    c.memberChannels = mpeChannelPool.notSent();
    c.hostedMemberChannels = hosted.notSentForChannels();
    c.mtsKeys = hosted.notSentForMtsKeys();
    c.internalVoices = internalVoices.notSent();
    return c;
}

// Takes from the same pool as the previews, but by allocate; the previews' adapter uses
// allocateFree, which gives no channel when the pool is full.
int TunedOutput::allocateChannel() noexcept { return mpeChannelPool.allocate(); }
void TunedOutput::releaseChannel (int channel) noexcept { mpeChannelPool.release (channel); }
zibro::output::MpeChannelPool& TunedOutput::getMpeChannelPool() noexcept { return mpeChannelPool; }
zibro::output::TuningQueue& TunedOutput::getTuningQueue() noexcept { return tuningQueue; }

// Audio thread.
void TunedOutput::sendMPEConfiguration (juce::MidiBuffer& out)
{
    // The configuration carries the bend range in force at this moment. The flag set after it is
    // part of the output routes, which is how the emitters learn that it has been written.
    zibro::output::writeMpeConfiguration (out, getPitchBendRange());
    mpeConfigurationSent = true;
}

// Command server thread.
std::vector<TunedOutput::GeneratedNote> TunedOutput::copyDawGeneratedNotes()
{
    std::vector<GeneratedNote> copy;
    // Reserved before the lock is taken, so copying up to 256 notes needs no allocation while the
    // spin lock is held.
    copy.reserve (256);
    const juce::SpinLock::ScopedLockType held (dawPlayback.notesLock());
    copy = dawPlayback.notes();
    return copy;
}

// Audio thread.
void TunedOutput::fillDawBlockSettings (zibro::output::DawBlock& block) const noexcept
{
    block.previewPlaying = owner.getTransport().isPreviewPlaying();
    block.zodaInstance = owner.isZodaInstance();
    block.mpeActive = getUseMPE();
    block.pitchBendRange = getPitchBendRange();
    // The switch is stored as a float, 1.0 for on and 0.0 for off, and is read back against the
    // midpoint.
    block.internalSynthOn = owner.getRawParameterValue ("useInternalSynth", 1.0f) > 0.5f;
    block.traceEnabled = isPlaybackTraceEnabledRT();
    block.mtsMasterPublishing = owner.getTuningSharing().isPublishingMTSESPMaster();
}

// Audio thread.
bool TunedOutput::generateDawPlayback (juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                                       const zibro::output::DawBlock& positions) noexcept
{
    // Plays from the processor's own render cache; the other overload lets the caller supply the
    // frequencies.
    return generateDawPlayback (out, hosted, positions, owner.getRenderCopies().getRenderFrequencyCache());
}

// Audio thread.
bool TunedOutput::generateDawPlayback (juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                                       const zibro::output::DawBlock& positions,
                                       const Sonvale::harmony::RealtimeFrequencyCache& frequencies) noexcept
{
    // The caller's block is const, so the settings go into a copy. Fields that
    // fillDawBlockSettings does not write, such as the positions, stay as the caller gave them.
    zibro::output::DawBlock block = positions;
    fillDawBlockSettings (block);
    // The read must stay open until generate returns: the view below holds plain pointers into the
    // snapshot, not copies of its notes and indexes.
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (frequencies);
    const auto& snapshot = read.snapshot();
    // The start order is built with the snapshot, off the audio thread.
    const zibro::output::RenderNotesView view { &snapshot.notes, &snapshot.noteIndex, &snapshot.notesByStart,
                                                snapshot.longestNoteLength, &snapshot.noteGroups };
    // Of the result only resetSentCCValues is passed on to the caller.
    return dawPlayback.generate (block, view, owner.getRenderCopies().getRenderTracks(), getOutputRoutes (hosted), outputHost, out)
        .resetSentCCValues;
}

// Audio thread.
void TunedOutput::processIncomingMidi (const juce::MidiBuffer& in, juce::MidiBuffer& out,
                                       zibro::output::HostedRouteState& hosted,
                                       const zibro::output::IncomingBlock& settings) noexcept
{
    // As for playback, the caller's settings are copied and the processor's current values written
    // over them, so whatever the caller put in these fields is ignored.
    zibro::output::IncomingBlock block = settings;
    block.tracks = owner.getRenderCopies().getRenderTracks();
    block.mpeActive = getUseMPE();
    block.pitchBendRange = getPitchBendRange();
    block.previewPlaying = owner.getTransport().isPreviewPlaying();
    block.previewPlayheadBeat = owner.getTransport().getPreviewPlayheadBeat();
    // A relaxed load reads the flag atomically but orders no other data with it; a change seen
    // late simply takes effect in a later block.
    block.stepInputEnabled = owner.getProgramServices().getEditorLink().stepInputActive.load (std::memory_order_relaxed);
    block.recordMidiInput = owner.getNotePreviews().isRecordingMidiInput();
    // Incoming MIDI is given the same playback object that generateDawPlayback runs, so both work
    // on one playback state.
    incomingMidi.process (block, in, out, getOutputRoutes (hosted), dawPlayback, outputHost);
}

float ProcessorOutputHost::noteFrequency (int noteId) noexcept { return processor.getRenderCopies().getActualNoteFrequencySafe (noteId, 0); }

void ProcessorOutputHost::startVoice (int noteId, float hz, int trackId, int sampleOffset) noexcept
{
    processor.getTunedOutput().startInternalSynthVoice (noteId, hz, trackId, sampleOffset);
}

void ProcessorOutputHost::stopVoice (int noteId) noexcept { processor.getTunedOutput().stopInternalSynthVoice (noteId); }
void ProcessorOutputHost::renameVoice (int fromId, int toId) noexcept { processor.getTunedOutput().getInternalVoices().renameNote (fromId, toId); }
void ProcessorOutputHost::releaseAllVoices() noexcept { processor.getTunedOutput().releaseAllInternalSynthVoices(); }

// Audio thread, before the engines render (so without their own lock, as the
// render reads them); under the voice table as previews drive the engines,
// and never lost: a block that finds the table busy makes it once it holds it.
void ProcessorOutputHost::releaseAllEngineVoices() noexcept
{
    // The sample synth is silenced at once, outside the voice table; only the FM and VA engines
    // wait for the table.
    processor.getTrackInstruments().getSoundfontSynth().allNotesOff();
    // The call may be kept and made in a later block, so it carries a plain pointer to this
    // adapter and captures nothing. The adapter and the table are both members of Parts, so the
    // pointer does not refer to anything local to this call.
    processor.getTunedOutput().getInternalVoices().callOrKeep (
        [] (void* context, const zibro::output::InternalVoiceTable::CallArgs&) noexcept {
            static_cast<ProcessorOutputHost*> (context)->releaseEngineVoicesHeld();
        },
        this, {});
}

// With the voice table held.
void ProcessorOutputHost::releaseEngineVoicesHeld() noexcept
{
    // Counted when the call is made, so a kept call covers the tracks present then, not those at
    // the time of the request.
    const int count = (int) processor.getRenderCopies().getRenderTracks().size();
    for (int i = 0; i < count; ++i)
    {
        // A track without an FM manager, or with one not yet initialised, is passed over.
        if (auto* fm = processor.getTrackInstruments().peekTrackFmVoiceManager (i); fm != nullptr && fm->isInitialised())
            fm->allNotesOff();
        if (auto* va = processor.getTrackInstruments().peekTrackVaVoiceManager (i))
        {
            // No key counts as held any more. Active voices then get a note-off in their
            // modulation state and remain marked active, so they are released rather than cut
            // here.
            va->heldCount = 0;
            for (auto& voice : va->voices)
                if (voice.active)
                    voice.modState.noteOff();
        }
    }
    // This manager belongs to no single track, so it is handled once, after the loop.
    if (processor.getTrackInstruments().getDx7VoiceManager().isInitialised())
        processor.getTrackInstruments().getDx7VoiceManager().allNotesOff();
}

void ProcessorOutputHost::setVoiceFade (int noteId, int value) noexcept
{
    processor.getTunedOutput().getInternalVoices().setFadeLevel (noteId, value, processor.getTunedOutput().getVoiceEngines());
}

bool ProcessorOutputHost::setTrackSustain (int trackIndex, bool held) noexcept
{
    // Read before the new state is stored, because the caller gets the former one and can tell a
    // change from a repeat: pressing an already held pedal returns true, a first press false.
    const bool was = processor.getTunedOutput().getInternalVoices().isSustainHeld (trackIndex);
    processor.getTunedOutput().getInternalVoices().setSustainHeld (trackIndex, held);
    return was;
}

void ProcessorOutputHost::releaseSustainedVoices (int trackId) noexcept
{
    processor.getTunedOutput().releaseSustainedInternalSynthVoices (trackId);
}

void ProcessorOutputHost::sampleSendMidiCC (int channel0, int controller, int value) noexcept
{
    processor.getTrackInstruments().getSoundfontSynth().sendMidiCC (channel0, controller, value);
}

void ProcessorOutputHost::endPreviewTransportNotes (juce::MidiBuffer& out, int sampleOffset) noexcept
{
    auto& context = processor.getRenderContext();
    context.getMidiGenerator().endPreviewTransportNotes (context, out, sampleOffset);
}

void ProcessorOutputHost::trace (const char* line) noexcept { appendDebugLogRT (line); }

// Building the routes also sets whether the queue is enabled. Both generateDawPlayback and
// processIncomingMidi build them as an argument, so this is done before either can queue a tuning
// message.
zibro::output::OutputRoutes TunedOutput::getOutputRoutes (zibro::output::HostedRouteState& hosted) noexcept
{
    // Nothing drains the tuning queue in the standalone program.
    tuningQueue.setEnabled (! owner.isStandalone());
    return { mpeChannelPool, mpeConfigurationSent, tuningQueue, hosted };
}

zibro::output::OutputHost& TunedOutput::getOutputHost() noexcept
{
    return outputHost;
}

zibro::output::DawPlayback& TunedOutput::getDawPlayback() noexcept
{
    return dawPlayback;
}

zibro::output::IncomingMidi& TunedOutput::getIncomingMidi() noexcept
{
    return incomingMidi;
}

Sonvale::preview::MemberChannelSource& TunedOutput::getOutputMemberChannels() noexcept
{
    return outputMemberChannels;
}

AreaPtr<TunedOutput> ProcessorFacets::makeTunedOutput (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<TunedOutput> (new TunedOutput (facets, notes));
}

// Matches the plain new in makeTunedOutput. The delete stands here, where the type is complete, so
// that the destructor runs; a null pointer does nothing.
void dropArea (TunedOutput* area) noexcept { delete area; }
