// The block cycle of the playback generator: snapshot, transport, the note
// sources in their fixed order, the render, and the MIDI hand-over.

#include "playback/MidiGenerator.h"
#include "playback/MessageThread.h"

#include "playback/RenderAutomation.h"
#include "playback/TrackCCAccess.h"
#include "playback/RenderContext.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <bitset>
#include <cmath>

namespace
{
int wrappedChannel (int midiChannel) noexcept
{
    return ((midiChannel - 1) % 16 + 16) % 16 + 1;
}
} // namespace

namespace Playback
{
TrackCCAccess trackCCAutomation (Playback::RenderContext& processor, int trackIndex) noexcept
{
    if (auto* lanes = processor.peekTrackCCAutomation (trackIndex))
        return { *lanes, lanes->lock };
    static const MidiCC::TrackCCAutomation empty;
    return { empty, empty.lock };
}
} // namespace Playback

MidiGenerator::MidiGenerator()
{
    lastSentCCValue.resize ((size_t) maxTracks);
    resetLastSentCCValues();
    fmFilters.resize ((size_t) maxTracks);
    sidechainLeft.resize ((size_t) maxTracks);
    sidechainRight.resize ((size_t) maxTracks);
    sidechainPrevLeft.resize ((size_t) maxTracks);
    sidechainPrevRight.resize ((size_t) maxTracks);
    renderOutputMidi.reserve (256);
    // Room for the MIDI of 4096 notes; beyond it the buffers grow once with the project.
    workingMidi.ensureSize (workingMidiBytes);
    mutedMidi.ensureSize (65536);
    hosted.reserveAllTracks();
    legacyInstanceMidi.resize ((size_t) maxTracks);
    for (auto& instances : legacyInstanceMidi)
        for (auto& m : instances)
            m.ensureSize (256);
    takenPreviewNoteOffs.reserve (256);
    overlayPaths.reserve (256);
    overlayTailFlags.reserve (256);
    for (auto& row : incomingMpeChannel)
        row.fill (-1);
    automatedReverbMix.fill (-1.0f);
    sidechainProvider = [this] (int trackId, const float*& left, const float*& right) {
        return getSidechainSource (trackId, left, right);
    };
}

MidiGenerator::~MidiGenerator() = default;

void MidiGenerator::prepare (double, int maxBlock)
{
    maxBlock = std::max (1, maxBlock);
    ensureRenderBuffers (maxBlock);
    for (int i = 0; i < maxTracks; ++i)
    {
        for (auto* v : { &sidechainLeft[(size_t) i], &sidechainRight[(size_t) i], &sidechainPrevLeft[(size_t) i],
                         &sidechainPrevRight[(size_t) i] })
            v->assign ((size_t) maxBlock, 0.0f);
        sidechainCaptured[(size_t) i] = sidechainCapturedPrev[(size_t) i] = false;
    }
    // The render workers' buffers, one set per track that can render beside the audio thread.
    besideBlockSize = maxBlock;
    besideAudio.assign ((size_t) maxBesideBuffers * 3 * (size_t) maxBlock, 0.0f);
    for (auto& f : fmFilters)
        f = FmFilterState {};
    chainTail.reset();
    envelopeAutomated.reset();
    automatedReverbMix.fill (-1.0f);
}

void MidiGenerator::ensureTrackStateSize (int trackCount)
{
    trackCount = std::max (0, trackCount);
    if (hosted.trackCount() == trackCount)
        return;
    // Storage for every track exists from construction: a count change only
    // resets the entries, so a block never allocates for it.
    hosted.ensureTrackCount (trackCount);
    if (legacyInstanceMidi.size() < (size_t) trackCount)
        legacyInstanceMidi.resize ((size_t) trackCount);
    for (auto& instances : legacyInstanceMidi)
        for (auto& m : instances)
            m.clear();
    legacyTrackCount = trackCount;
}

int MidiGenerator::getLastSentCCValue (int trackIndex, int cc) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks || cc < 0 || cc > 127)
        return -1;
    return lastSentCCValue[(size_t) trackIndex][(size_t) cc];
}

void MidiGenerator::resetLastSentCCValues() noexcept
{
    for (auto& row : lastSentCCValue)
        row.fill (-1);
}

void MidiGenerator::readHostTransport (Playback::RenderContext& processor, bool& playing, double& ppq, double& tempo) noexcept
{
    playing = false;
    ppq = 0.0;
    tempo = 120.0;
    auto* playHead = processor.getHostPlayHead();
    if (playHead == nullptr)
        return;
    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return;
    hostTransport.isPlaying.store (position->getIsPlaying());
    processor.hostIsPlaying.store (position->getIsPlaying());
    if (const auto q = position->getPpqPosition())
    {
        ppq = *q;
        hostTransport.ppqPosition.store (ppq);
    }
    if (const auto bpm = position->getBpm())
        tempo = *bpm;
    hostTransport.looping.store (position->getIsLooping());
    processor.hostLooping.store (position->getIsLooping());
    if (const auto loop = position->getLoopPoints())
    {
        hostTransport.loopStartPpq.store (loop->ppqStart);
        hostTransport.loopEndPpq.store (loop->ppqEnd);
    }
    playing = position->getIsPlaying();
}

void MidiGenerator::generate (Playback::RenderContext& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Automation points recorded from host parameters since the last block
    // move into the automation store here once that recording exists.
    processor.applyPendingTrackParameterPushes();

    const int numTracks = processor.getNumTracks();
    try
    {
        ensureTrackStateSize (numTracks);
    }
    catch (...)
    {
        // Out of memory: the per-track MIDI state stays as it was for this block.
    }
    hosted.clearStreams();
    for (int t = 0; t < legacyTrackCount; ++t)
        for (auto& m : legacyInstanceMidi[(size_t) t])
            m.clear();

    if (processor.rawParameter ("useInternalSynth", 1.0f) <= 0.5f && ! buffer.hasBeenCleared())
        buffer.clear();

    double sampleRate = processor.getPreparedSampleRate();
    if (! (sampleRate > 0.0))
        sampleRate = processor.getHostSampleRate();
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    bool hostPlaying = false;
    double p = 0.0, tempo = 120.0;
    readHostTransport (processor, hostPlaying, p, tempo);
    // The DAW bridge asked for play while the host was stopped: the program's
    // own transport starts at the host position.
    if (hostPlaying && processor.bridgePlayRequest.exchange (false))
    {
        processor.previewStartBeat.store (p);
        processor.requestPreviewTransportStart();
    }

    const bool previewPlaying = processor.previewTransportPlaying.load();
    // A transport start queues its engine reset before it sets the playing
    // flag: applied here, after the flag is read, the reset reaches the FM and
    // VA engines before this block starts its first note.
    processor.applyPendingEngineReleases();
    const double previewBeatAtStart = processor.previewPlayheadBeat.load();
    previewBlockStartBeat.store (previewBeatAtStart, std::memory_order_relaxed);

    // The block's beat and tempo, published before anything renders: the
    // render and automation read these, never a host-only or preview-only value.
    {
        const double beat = hostPlaying ? p : previewBeatAtStart;
        double bpm = hostPlaying ? tempo : (double) processor.getPreviewBpm();
        if (processor.isStandalone())
            bpm = processor.getTempoMap().getTempoAtBeat (beat);
        if (! (bpm > 0.0) || ! std::isfinite (bpm))
            bpm = 120.0;
        blockBeat.store (beat, std::memory_order_relaxed);
        blockBpm.store (bpm, std::memory_order_relaxed);
    }

    workingMidi.clear();

    // The snapshot is built on the message thread; a block only notices that
    // a newer one arrived. A block run on the message thread (offline) still
    // brings it up to date first.
    if (Playback::isMessageThread())
        processor.refreshRenderSnapshot();
    const auto generationNow = processor.getRenderSnapshotGeneration();
    const bool snapshotRebuilt = generationNow != lastSnapshotGeneration;
    lastSnapshotGeneration = generationNow;
    // The host's buffer comes back from the swap below: room of a fixed size,
    // not one that grows with the project (a no-op once both buffers have it).
    workingMidi.ensureSize (workingMidiBytes);
    // Into the room just reserved: what other instances routed here.
    processor.drainRoutedMidi (workingMidi);

    sendPendingPreviewNoteOffs (processor);

    const int n = buffer.getNumSamples();
    const double blockBeats = (double) n / sampleRate * tempo / 60.0;
    const double end = p + blockBeats;
    const bool justStarted = hostPlaying && ! lastBlockHostPlaying;
    const bool justStopped = ! hostPlaying && lastBlockHostPlaying;
    const bool jumped = hostPlaying && lastBlockHostPlaying
                        && (p < lastBlockHostPpq - 0.1 || (lastBlockHostPpq >= 0.0 && p > lastBlockHostPpq + 1.5 * blockBeats));
    if (hostPlaying && lastBlockHostPlaying && previewPlaying)
    {
        bool move = jumped;
        if (hostTransport.looping.load() && p < lastBlockHostPpq - 0.1)
        {
            const double preview = processor.previewPlayheadBeat.load();
            move = ! (preview >= hostTransport.loopStartPpq.load() && preview < hostTransport.loopEndPpq.load());
        }
        if (move)
        {
            processor.previewPlayheadBeat.store (p);
            processor.previewResyncPending.store (true);
        }
    }

    generateDAWPlaybackMidi (processor, p, end, tempo, sampleRate, n, hostPlaying, justStarted, jumped, justStopped,
                             snapshotRebuilt);
    generatePreviewTransportMidi (processor, tempo, sampleRate, n, snapshotRebuilt);
    if (! previewPlaying)
        generateGhostPreviewMidi (processor, p, hostPlaying ? end : p, tempo, sampleRate, n);

    double shownTempo = tempo;
    if (processor.isStandalone())
        shownTempo = processor.getTempoMap().getTempoAtBeat (processor.previewPlayheadBeat.load());
    currentBpm.store (shownTempo, std::memory_order_relaxed);

    if (previewPlaying)
        emitCCLanes (processor, processor.previewPlayheadBeat.load());
    else if (hostPlaying)
        emitCCLanes (processor, p);

    processIncomingMidi (processor, midi);
    handlePreviewNotes (processor);

    lastBlockHostPlaying = hostPlaying;
    lastBlockHostPpq = p;
    lastBlockPreviewBeat = processor.previewPlayheadBeat.load();
    lastBlockPreviewPlaying = processor.previewTransportPlaying.load();

    processor.drainOutgoingTransportMidi (workingMidi);

    renderInternalSynthAudio (processor, buffer);
    for (const auto& m : renderOutputMidi)
        workingMidi.addEvent (m, 0);
    renderOutputMidi.clear();

    processor.updateSharedTuningForBlock();
    processor.pushRoutedMidi (workingMidi);

    if (processor.rawParameter ("muteMidiOutput", 0.0f) > 0.5f)
        applyMidiOutputMute (processor);

    midi.swapWith (workingMidi);
}

void MidiGenerator::emitCCLanes (Playback::RenderContext& processor, double position) noexcept
{
    const auto& tracks = processor.getRenderTracks();
    const int count = std::min (processor.getNumTracks(), (int) tracks.size());
    const float beat = (float) position;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        const auto access = Playback::trackCCAutomation (processor, i);
        const juce::SpinLock::ScopedTryLockType held (access.lock);
        if (! held.isLocked())
            continue;

        std::bitset<128> used;
        for (const auto& lane : access.automation.lanes)
            if (! lane.points.empty())
                used.set ((size_t) std::clamp ((int) lane.cc, 0, 127));
        for (const auto& clip : track.automationClips)
            for (const auto& e : clip.ccAutomation)
                if (e.cc >= 0 && e.cc < 128)
                    used.set ((size_t) e.cc);
        for (const auto& clip : track.clips)
            for (const auto& e : clip.ccAutomation)
                if (e.cc >= 0 && e.cc < 128)
                    used.set ((size_t) e.cc);
        if (used.none() || i >= maxTracks)
            continue;

        auto& row = lastSentCCValue[(size_t) i];
        for (int c = 0; c < 128; ++c)
        {
            if (! used.test ((size_t) c))
                continue;
            const float v = AutomationEval::getEffectiveCCValueAtBeat (
                processor, AutomationEval::findCCLane (access.automation, c), track.id, c, beat);
            if (v < 0.0f)
                continue;
            const int x = std::clamp ((int) std::lround (v * 127.0f), 0, 127);
            if (x == row[(size_t) c])
                continue;
            row[(size_t) c] = (int16_t) x;
            workingMidi.addEvent (juce::MidiMessage::controllerEvent (wrappedChannel (track.midiChannel), c, x), 0);
        }
    }
}

void MidiGenerator::applyMidiOutputMute (Playback::RenderContext&) noexcept
{
    mutedMidi.clear();
    for (const auto meta : workingMidi)
    {
        // A note-on with velocity 0 is a note-off and stays.
        if (meta.numBytes >= 3 && (meta.data[0] & 0xf0) == 0x90 && meta.data[2] != 0)
            continue;
        mutedMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition);
    }
    workingMidi.swapWith (mutedMidi);
}
