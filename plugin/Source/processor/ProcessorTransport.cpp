// The program's own transport: start, stop, shuttle, tempo, and the MIDI
// Machine Control messages for the host. The per-block advance lives in the
// preview emitters (playback/preview).

#include "processor/ProcessorFacets.h"
#include "playback/MessageThread.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/NotePreviews.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"
#include "processor/PluginHosting.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"

#include "playback/preview/PreviewTransportEmitter.h"
#include "playback/preview/TransportLogic.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/TempoMap.h"
#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Copies the message into a fixed-size event, so the audio thread can later pass it on without
// handling a MidiMessage.
Sonvale::preview::TransportMidiEvent toEvent (const juce::MidiMessage& message)
{
    Sonvale::preview::TransportMidiEvent event;
    // Bytes beyond the event's buffer are cut off; the size is limited first so that the copy
    // cannot run past it.
    event.size = std::min<int> (message.getRawDataSize(), (int) sizeof (event.bytes));
    std::memcpy (event.bytes, message.getRawData(), (size_t) event.size);
    return event;
}

// Null means that the store has no tempo lane, and callers must allow for that.
const Automation::AutomationLane* findTempoLane (const Automation::AutomationStore& store)
{
    const auto id = Transport::tempoLaneId();
    for (const auto& lane : store.lanes)
        if (lane.laneId.sameLaneAs (id))
            return &lane;
    return nullptr;
}
} // namespace

const TimelineState& ProcessorFacets::getTimelineState() const noexcept { return *transport; }

TimelineState::TimelineState (ProcessorFacets& processor) : owner (processor) {}

TimelineState::~TimelineState() = default;

Transport::Transport (ProcessorFacets& processor) : TimelineState (processor)
{
    // Both maps start with an entry at beat 0, so a lookup has a tempo and a signature before
    // anything is set.
    tempoMap.setPoints ({ TempoPoint { 0.0, TempoMap::defaultBpm } });
    timeSignatureMap.reset (4, 4);
}

Transport::~Transport() = default;

void Transport::beginExport (std::thread::id thread) noexcept
{
    // The id goes in before the flag, so a thread that sees the export running also finds the
    // right thread id.
    exportThreadId.store (thread);
    exportInProgress.store (true);
}

// Answers false on the exporting thread itself, which lets that thread go on while others are told
// to keep away.
bool Transport::isExportingOnOtherThread() const noexcept
{
    return exportInProgress.load() && std::this_thread::get_id() != exportThreadId.load();
}

void Transport::setLoopSection (bool enabled, double startBeat, double endBeat) noexcept
{
    // The block reads the three one by one: the loop is off while its section
    // moves, so no block loops over a half-written section.
    if (loopStartBeat.load() != startBeat || loopEndBeat.load() != endBeat)
        loopEnabled.store (false);
    loopStartBeat.store (startBeat);
    loopEndBeat.store (endBeat);
    // Written last: a block that sees the loop switched on again finds both new ends in place. If
    // only the switch changes, the loop is not turned off on the way.
    loopEnabled.store (enabled);
}

// Message thread. The lists the audio thread appends to get their room here.
void Transport::reservePreviewLists()
{
    // Room for every note the transport can track as sounding.
    owner.getNotePreviews().getQueues().reserve (Sonvale::preview::PreviewTransportEmitter::workingSetCapacity, 64);
}

// Returns the beat at which the playhead should begin, moved back by the count-in. Two bars of
// four beats, each a quarter long, take 8 beats off: a start at 12 becomes 4, and a start at 0
// becomes -8. The playhead can therefore be negative during a count-in. Outside the standalone
// program the start is returned unchanged.
double Transport::armMetronomeForStart (double start) noexcept
{
    if (! owner.isStandalone())
        return start;
    auto& metronome = getMetronomeSettings();
    const auto signature = timeSignatureMap.getSignatureAtBeat (start);
    // The signature at the start must be set first, because the bar length below is read back from
    // the metronome.
    metronome.setTimeSignature (signature.numerator, signature.denominator, signature.beat);
    const int bars = metronome.countInBars.load();
    if (bars >= 1 && metronome.enabled.load())
    {
        // Bars of the signature as the metronome clamped it.
        const double back = bars * metronome.beatsPerBar.load() * metronome.beatLengthQuarters.load();
        if (back > 0.0)
            start -= back;
    }
    return start;
}

// The direct start for the message thread: the slow steps are finished before the transport runs.
// requestPreviewTransportStart is the variant that runs first and does them later.
void Transport::startPreviewTransport (bool notifyBridge)
{
    shuttleRate.store (0.0);
    reservePreviewLists();
    runTransportStartSteps (notifyBridge);

    // Reset the click grid and arm the count-in, then run.
    metronomeResetPending.store (true);
    const double start = armMetronomeForStart (previewStartBeat.load());
    previewPlayheadBeat.store (start);
    previewResyncPending.store (true);
    // Raised after the playhead and the reset and resync flags, so the first block that sees the
    // transport running starts from the right beat.
    previewTransportPlaying.store (true);

    if (notifyBridge && transportBridge != nullptr)
        transportBridge->sendTransportPlay();
}

// The slow part of a start: previews end so that they do not sound into the
// playback. Message thread.
void Transport::runTransportStartSteps (bool)
{
    owner.getNotePreviews().stopAllPreviews();
    owner.getPluginHosting().syncLegacyCopiesFromPrimaries();
}

// Starts at once without waiting, so the audio thread may call it. The bridge is not notified
// here.
void Transport::requestPreviewTransportStart() noexcept
{
    shuttleRate.store (0.0);
    metronomeResetPending.store (true);
    const double start = armMetronomeForStart (previewStartBeat.load());
    previewPlayheadBeat.store (start);
    previewResyncPending.store (true);
    previewTransportPlaying.store (true);
    // Waiting, locking and loading belong to the message thread. From the
    // audio thread only a flag is raised; the message thread's render-state
    // poll runs the steps (posting a message could allocate or lock).
    if (Playback::isMessageThread())
        deferredTransportSteps.triggerAsyncUpdate();
    else
        deferredTransportPending.store (true, std::memory_order_release);
}

// By now the transport may already be running, so this does only the list room and the slow steps,
// and leaves playhead and flags alone.
void Transport::DeferredTransportSteps::handleAsyncUpdate()
{
    owner.deferredTransportStarts.fetch_add (1);
    owner.reservePreviewLists();
    owner.runTransportStartSteps (false);
}

void Transport::runDeferredTransportSteps()
{
    // The exchange reads and clears the flag in one step. Several requests between two polls end
    // in a single run, and one that arrives after the exchange waits for the next poll.
    if (deferredTransportPending.exchange (false, std::memory_order_acq_rel))
        deferredTransportSteps.handleAsyncUpdate();
}

// Ends the notes still held in a recording at the current playhead, so it has to run before the
// playhead is moved away.
void Transport::closeHeldRecordedNotes()
{
    owner.getNotePreviews().closeHeldNotes ((float) previewPlayheadBeat.load());
}

void Transport::releaseEnginesForStop()
{
    if (internalVoiceControl != nullptr)
        internalVoiceControl->releaseAllVoices();

    // The FM and virtual-analog engines render without a lock on the audio
    // thread: their release is handed over and applied before they render.
    using Request = Sonvale::preview::EngineReleaseQueue::Request;
    using Kind = Sonvale::preview::EngineReleaseQueue::Kind;
    const auto& instruments = owner.getTrackInstruments();
    // The argument selects which engine slots are counted, true for FM and false for virtual
    // analog. Slots without an engine are skipped, so no request is queued for them.
    for (size_t i = 0; i < instruments.getTrackEngineSlotCount (true); ++i)
        if (instruments.peekTrackFmVoiceManager ((int) i) != nullptr)
            engineReleases.push (Request { Kind::fmAllVoices, (int32_t) i, -1 });
    for (size_t i = 0; i < instruments.getTrackEngineSlotCount (false); ++i)
        if (instruments.peekTrackVaVoiceManager ((int) i) != nullptr)
            engineReleases.push (Request { Kind::vaAllVoices, (int32_t) i, -1 });
    // The audition engine belongs to no track, so its request carries no engine index or key.
    engineReleases.push (Request { Kind::auditionFmAllVoices, -1, -1 });
}

// Stops playback, ends what is sounding and returns to the start beat. Pass false when the stop
// came from the bridge, so that it is not sent back there.
void Transport::stopPreviewTransport (bool notifyBridge)
{
    shuttleRate.store (0.0);
    previewTransportPlaying.store (false);

    // Must come before the last line rewinds the playhead; otherwise held notes would end at the
    // start beat and not where recording stopped.
    if (owner.getNotePreviews().recordMidiInput.load())
        closeHeldRecordedNotes();

    if (notifyBridge && transportBridge != nullptr)
    {
        // The bridge is told the start beat before the stop, which matches the place where this
        // transport comes to rest.
        transportBridge->sendTransportPosition (previewStartBeat.load());
        transportBridge->sendTransportStop();
    }

    {
        // The next block sends their note-offs. The sounding list is swapped
        // for one with the same room, made outside the lock.
        std::vector<NotePreviews::PreviewGeneratedNote> ended;
        ended.reserve (512);
        owner.getNotePreviews().getQueues().withTransportNotes (
            [&ended] (Sonvale::preview::PreviewQueues::TransportLists& lists) { lists.sounding.swap (ended); });
        // Works on the swapped-out list after the lock has been released, so the queue is not held
        // while the note-offs are prepared.
        owner.getNotePreviews().queuePreviewNoteOffs (ended.data(), ended.size());
    }

    releaseEnginesForStop();
    previewPlayheadBeat.store (previewStartBeat.load());
}

void Transport::togglePreviewTransport()
{
    if (previewTransportPlaying.load())
        stopPreviewTransport (true);
    else
        startPreviewTransport (true);
}

void Transport::shuttleStep (int direction)
{
    const bool playing = previewTransportPlaying.load();
    // The new rate, and whether to start or resync, are decided from the rate and playing state
    // before this step changes either.
    const auto step = Sonvale::preview::nextShuttleRate (shuttleRate.load(), direction, playing);
    if (step.startsTransport)
        startPreviewTransport (true);
    // Stored after the start, because startPreviewTransport sets the rate to 0 and would wipe it
    // out.
    shuttleRate.store (step.rate);
    if (step.resync)
        previewResyncPending.store (true);
}

// Ends a shuttle where it is, while an ordinary stop goes back to the start beat. With the start
// at 4 and a shuttle that has reached 20, both start beat and playhead end at 20; with no shuttle
// rate set, the playhead returns to 4.
void Transport::shuttleStop()
{
    const double old = shuttleRate.exchange (0.0);
    if (! previewTransportPlaying.load())
        return;
    // Read before the stop, which rewinds the playhead. A negative beat from a count-in is raised
    // to 0.
    const double playhead = previewPlayheadBeat.load();
    const double p = playhead > 0.0 ? playhead : 0.0;
    stopPreviewTransport (true);
    if (old == 0.0)
        return;
    previewStartBeat.store (p);
    previewPlayheadBeat.store (p);
    previewResyncPending.store (true);
    if (transportBridge != nullptr)
        transportBridge->sendTransportPosition (p);
}

// Sets where the next start begins and where a stop returns to, without moving the playhead.
// Infinite and NaN beats are ignored and negative ones become 0.
void Transport::setPreviewStartBeat (double beat) noexcept
{
    if (std::isfinite (beat))
        previewStartBeat.store (std::max (0.0, beat));
}

// Moves start beat and playhead together, so a later stop returns to the sought position. The
// bridge receives the stored start beat, which is already limited to 0 or more.
void Transport::seekTo (double beat)
{
    if (! std::isfinite (beat))
        return;
    setPreviewStartBeat (beat);
    movePreviewPlayhead (beat);
    if (transportBridge != nullptr)
        transportBridge->sendTransportPosition (previewStartBeat.load());
}

// Moves only the playhead. The two flags ask for a resync and a new click grid, since notes and
// clicks worked out for the old position no longer fit.
void Transport::movePreviewPlayhead (double beat) noexcept
{
    if (! std::isfinite (beat))
        return;
    previewPlayheadBeat.store (std::max (0.0, beat));
    previewResyncPending.store (true);
    metronomeResetPending.store (true);
}

void Transport::setPreviewBpm (double bpm)
{
    if (std::isnan (bpm))
        return;
    // Infinity survives the NaN test above and is brought to the nearest limit here.
    const double b = std::clamp (bpm, TempoMap::minBpm, TempoMap::maxBpm);
    const double old = getPreviewBpm();
    owner.setRawParameterNotifyingHost ("previewBpm", (float) b);

    const auto* lane = findTempoLane (owner.getRecording().getAutomationStore());
    // Two or more points count as real tempo automation, and then neither the map nor the lane is
    // changed. A lane with one point or none is treated as a constant tempo and replaced.
    const bool automated = lane != nullptr && lane->points.size() > 1;
    if (! automated)
    {
        tempoMap.setPoints ({ { 0.0, b } });
        if (lane != nullptr)
        {
            auto& editable = owner.getRecording().getAutomationStore().getLane (tempoLaneId());
            // The old point goes first, so at most one is left at beat 0. Its value is the tempo's
            // place in the lane's range: with 20 to 250 bpm, 120 is stored as 100 / 230, about
            // 0.435.
            editable.points.clear();
            // The lane holds 20..250 bpm. A faster tempo leaves it without
            // points, so it no longer claims a tempo and the map rules.
            if (b >= tempoLaneMinBpm && b <= tempoLaneMaxBpm)
                editable.addPoint ({ 0.0f, (float) ((b - tempoLaneMinBpm) / (tempoLaneMaxBpm - tempoLaneMinBpm)), 0.0f, 0.0f });
            owner.getRenderCopies().requestRenderRebuild(); // the block reads its own copy of the lanes
        }
    }

    // While a shared setting is being applied, the value is not broadcast again, which would echo
    // it back.
    if (! applyingSharedSetting)
        owner.broadcastSetting ("previewBpm", b);
    juce::ignoreUnused (old);
}

// Turns beats into the hours, minutes, seconds and frames of a locate message, using the host's
// tempo or 120 when it gives none. At 120 bpm, 251 beats are 125.5 seconds: 0 h, 2 min, 5 s and 15
// frames. Negative or non-finite beats count as 0.
void Transport::setPlayheadPosition (double beats)
{
    double tempo = 120.0;
    if (auto* head = owner.getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                tempo = *bpm;
    const double total = std::max (0.0, std::isfinite (beats) ? beats : 0.0) / tempo * 60.0;
    const int hours = (int) std::min (23.0, std::floor (total / 3600.0));
    const double rest = total - hours * 3600.0;
    const int minutes = (int) std::min (59.0, std::floor (rest / 60.0));
    const double secondsPart = rest - minutes * 60.0;
    const int seconds = (int) std::min (59.0, std::floor (secondsPart));
    // What is left is a fraction of a second, counted in thirtieths and rounded down.
    const int frames = (int) std::floor ((secondsPart - seconds) * 30.0);
    const auto message = juce::MidiMessage::midiMachineControlGoto (hours, minutes, seconds, frames);
    queueTransportMidi (message);
}

// Decides by the host's playing state, not by the program's own transport, and only queues a
// request for the host.
void Transport::toggleTransport()
{
    const auto command = hostIsPlaying.load() ? juce::MidiMessage::mmc_stop : juce::MidiMessage::mmc_play;
    const auto message = juce::MidiMessage::midiMachineControlCommand (command);
    queueTransportMidi (message);
}

void Transport::queueTransportMidi (const juce::MidiMessage& message)
{
    // The lock covers only the append. The audio side merely tries for it, so a writer here does
    // not make it wait.
    const juce::ScopedLock held (transportLock);
    outgoingTransportMidi.push_back (toEvent (message));
}

// Returns false when the lock is taken; the messages then stay queued for a later call.
bool Transport::drainOutgoingTransportMidi (juce::MidiBuffer& out) noexcept
{
    {
        const juce::ScopedTryLock held (transportLock);
        if (! held.isLocked())
            return false;
        // Swapping keeps the locked part short and lets the two vectors trade places, so their
        // storage is used again and again.
        std::swap (outgoingTransportMidi, audioSideTransportMidi);
    }
    for (const auto& event : audioSideTransportMidi)
        out.addEvent (event.bytes, event.size, 0);
    // Needed before the next swap, which hands this list to the writers: events left in it would
    // be sent a second time. Clearing keeps the capacity.
    audioSideTransportMidi.clear();
    return true;
}

// Follows the bridge without answering it. A play only raises a request flag for other code to
// pick up, while a stop acts at once with notification off. A stop reported while the host is
// looping is ignored, and so is a state that already matches.
void Transport::handleBridgeTransportState (bool bridgePlaying)
{
    const bool playing = previewTransportPlaying.load();
    if (bridgePlaying && ! playing)
        bridgePlayRequest.store (true);
    else if (! bridgePlaying && playing && ! hostLooping.load())
        stopPreviewTransport (false);
}

void Transport::applyPendingEngineReleases() noexcept
{
    using Kind = Sonvale::preview::EngineReleaseQueue::Kind;
    engineReleases.drain ([this] (const Sonvale::preview::EngineReleaseQueue::Request& r) {
        // Both engines are looked up afresh for each request, since the queue holds only an index.
        // Each case checks its own pointer for null.
        auto* fm = owner.getTrackInstruments().peekTrackFmVoiceManager (r.engineIndex);
        auto* va = owner.getTrackInstruments().peekTrackVaVoiceManager (r.engineIndex);
        switch (r.kind)
        {
            case Kind::fmKey:
                if (fm != nullptr)
                    fm->noteOff (r.key);
                break;
            case Kind::vaKey:
                if (va != nullptr)
                    va->noteOff (r.key);
                break;
            case Kind::fmAllVoices:
                if (fm != nullptr)
                    fm->allNotesOff();
                break;
            case Kind::vaAllVoices:
                if (va != nullptr)
                {
                    // Held keys are forgotten first, then each active voice gets its note-off, so
                    // voices fade through their release. vaResetAllVoices goes through a reset of
                    // the engine instead.
                    va->heldCount = 0;
                    for (auto& voice : va->voices)
                        if (voice.active)
                            voice.modState.noteOff();
                }
                break;
            case Kind::auditionFmAllVoices:
                if (owner.getTrackInstruments().getDx7VoiceManager().isInitialised())
                    owner.getTrackInstruments().getDx7VoiceManager().allNotesOff();
                break;
            // Stops the voices immediately, unlike fmAllVoices, which lets them go as a note-off
            // does.
            case Kind::fmStopAllVoices:
                if (fm != nullptr)
                    fm->stopAllVoicesImmediately();
                break;
            case Kind::vaResetAllVoices:
                if (va != nullptr)
                    va->resetAllVoices();
                break;
        }
    });
}

// Null is accepted and means there are no internal voices to release; releaseEnginesForStop checks
// for it.
void Transport::setInternalVoiceControl (Sonvale::preview::InternalVoiceControl* control) noexcept
{
    internalVoiceControl = control;
}

Sonvale::preview::MetronomeSettings& Transport::getMetronomeSettings() noexcept
{
    return metronomeSettings;
}

Sonvale::preview::EngineReleaseQueue& Transport::getEngineReleaseQueue() noexcept
{
    return engineReleases;
}

// Counts completed handovers: it rises each time the slow start steps run from the async update or
// the poll, not for a direct start.
std::uint64_t Transport::getDeferredTransportStartCount() const noexcept
{
    return deferredTransportStarts.load();
}

int TimelineState::getBeatDenominator() const noexcept
{
    return beatDenominator.load();
}

float TimelineState::getGridSwingAmount() const noexcept
{
    return gridSwingAmount;
}

bool TimelineState::isGridSwingEnabled() const noexcept
{
    return gridSwingEnabled;
}

int TimelineState::getGridSwingDivision() const noexcept
{
    return gridSwingDivision;
}

// This overload allows editing; the const one in TimelineState gives readers the same list without
// that right.
std::vector<Sonvale::AutomationClip>& Transport::getMasterAutomationClips() noexcept
{
    return masterAutomationClips;
}

const std::vector<Sonvale::AutomationClip>& TimelineState::getMasterAutomationClips() const noexcept
{
    return masterAutomationClips;
}

AreaPtr<Transport> ProcessorFacets::makeTransport (ProcessorFacets& facets)
{
    return AreaPtr<Transport> (new Transport (facets));
}

void dropArea (Transport* area) noexcept { delete area; }
