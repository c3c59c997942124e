// Note sources of the block cycle: DAW playback and live MIDI input run
// through the processor's tuned output; the preview transport, ghost notes
// and note previews through the preview emitters.

#include "playback/MidiGenerator.h"

#include "playback/RenderContext.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"

#include <algorithm>
#include <utility>

// Audio thread. Timeline notes from the render snapshot into the working
// buffer and the hosted streams; the CC lanes resend when playback asks.
void MidiGenerator::generateDAWPlaybackMidi (Playback::RenderContext& processor, double start, double end, double bpm,
                                             double sampleRate, int numSamples, bool hostPlaying, bool justStarted,
                                             bool jumped, bool justStopped, bool snapshotRebuilt) noexcept
{
    zibro::output::DawBlock pos;
    pos.startBeat = start;
    pos.endBeat = end;
    pos.bpm = bpm;
    pos.sampleRate = sampleRate;
    pos.numSamples = numSamples;
    pos.hostPlaying = hostPlaying;
    pos.justStarted = justStarted;
    pos.jumped = jumped;
    pos.justStopped = justStopped;
    pos.curveBeat = start;
    pos.snapshotRebuilt = snapshotRebuilt;
    pos.previewPlayedLastBlock = lastBlockPreviewPlaying;
    if (processor.generateDawPlayback (workingMidi, hosted, pos).resetSentCCValues)
        resetLastSentCCValues();
}

// Audio thread. Live MIDI: re-channelled, tuned and sent on, voices started.
void MidiGenerator::processIncomingMidi (Playback::RenderContext& processor, const juce::MidiBuffer& input) noexcept
{
    zibro::output::IncomingBlock settings;
    settings.selectedTrackId = processor.getSelectedTrackId();
    processor.processIncomingMidi (input, workingMidi, hosted, settings);
}

// Audio thread. The note-offs the message thread queued for ended previews,
// at offset 0. The list is swapped out under the lock, so the lock is held
// only for the swap and nothing is allocated.
void MidiGenerator::sendPendingPreviewNoteOffs (Playback::RenderContext& processor) noexcept
{
    const bool free = processor.previewQueues.tryWithTransportNotes ([this] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
        if (! lists.noteOffs.empty())
            std::swap (takenPreviewNoteOffs, lists.noteOffs);
    });
    if (! free)
        return; // taken by the message thread: they leave next block
    if (takenPreviewNoteOffs.empty())
        return;
    const bool mpe = processor.getUseMPE();
    for (const auto& e : takenPreviewNoteOffs)
        endPreviewNote (processor, workingMidi, e, 0, mpe, true);
    takenPreviewNoteOffs.clear();
}

// Audio thread. The end of one preview note on every route it took: the MIDI
// output, the hosted instrument's stream or legacy copy, its internal voice.
void MidiGenerator::endPreviewNote (Playback::RenderContext& processor, juce::MidiBuffer& out,
                                    const Sonvale::preview::PreviewGeneratedNote& e, int offset, bool mpe,
                                    bool stopVoice) noexcept
{
    const int channel = std::clamp ((int) e.channel, 1, 16);
    const int key = std::clamp ((int) e.midiNote, 0, 127);
    if (e.channel >= 1) // 0: the note never had an output channel
    {
        out.addEvent (juce::MidiMessage::noteOff (channel, key), offset);
        if (mpe)
        {
            out.addEvent (juce::MidiMessage::pitchWheel (channel, 8192), offset);
            if (! e.releasesMemberChannel)
                processor.releaseChannel (channel);
        }
        if (e.releasesMemberChannel)
            processor.getMemberChannelSource().releaseChannel (e.channel);
    }
    if (e.isHosted && e.hostedTrackIndex >= 0 && e.hostedInstance < 0)
    {
        const int hostedKey = e.hostedKey >= 0 ? std::clamp ((int) e.hostedKey, 0, 127) : key;
        if (auto* stream = hosted.stream (e.hostedTrackIndex); stream != nullptr && e.hostedChannel != 0)
        {
            stream->addEvent (juce::MidiMessage::noteOff (std::clamp ((int) e.hostedChannel, 1, 16), hostedKey), offset);
            stream->addEvent (juce::MidiMessage::noteOff (1, hostedKey), offset);
        }
        hosted.releaseChannel (e.hostedTrackIndex, e.hostedChannel);
        if (e.hostedKey >= 0)
            hosted.releaseMtsKey (e.hostedTrackIndex, e.hostedKey);
    }
    else if (e.isHosted && e.hostedTrackIndex >= 0)
        processor.legacyNoteEnd (e.hostedTrackIndex, e.hostedInstance, key, offset);
    if (stopVoice && e.hasInternalVoice)
        processor.stopInternalSynthVoice (e.noteId);
}

// Audio thread (a panic controller of live MIDI): every note the preview
// transport sounds ends at `offset`; the caller releases the voices. The
// note-off lists are only tried: while the message thread holds them (a few
// list operations) the panic is kept and the next block's transport pass
// ends the notes at its start, before it plays anything.
void MidiGenerator::endPreviewTransportNotes (Playback::RenderContext& processor, juce::MidiBuffer& out,
                                              int offset) noexcept
{
    const bool ran = processor.previewQueues.tryWithTransportNotes ([&] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
        const bool mpe = processor.getUseMPE();
        for (const auto& e : lists.sounding)
            endPreviewNote (processor, out, e, offset, mpe, false);
        lists.sounding.clear();
    });
    previewPanicPending = ! ran;
}

// Audio thread, with the note-off lists held: a panic the lists were busy for.
void MidiGenerator::endPanickedPreviewNotes (Playback::RenderContext& processor,
                                             std::vector<Sonvale::preview::PreviewGeneratedNote>& sounding) noexcept
{
    if (! std::exchange (previewPanicPending, false))
        return;
    const bool mpe = processor.getUseMPE();
    for (const auto& e : sounding)
        endPreviewNote (processor, workingMidi, e, 0, mpe, false);
    sounding.clear();
}

// Audio thread. One block of the program's own transport over the render
// snapshot, whose start order comes built with it.
void MidiGenerator::generatePreviewTransportMidi (Playback::RenderContext& processor, double bpm, double sampleRate,
                                                  int numSamples, bool snapshotRebuilt) noexcept
{
    if (! processor.previewTransportPlaying.load())
        return;
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (processor.getRenderFrequencyCache());
    const auto& snapshot = read.snapshot();
    const Sonvale::preview::TransportControls controls {
        &processor.previewTransportPlaying, &processor.previewPlayheadBeat, &processor.shuttleRate,
        &processor.previewResyncPending,    &processor.metronomeResetPending, &processor.loopEnabled,
        &processor.loopStartBeat,           &processor.loopEndBeat,
    };
    Sonvale::preview::TimelineView view;
    view.notes = snapshot.notes.view();
    if (snapshot.notesByStart.size() == snapshot.notes.size())
        view.notesByStart = snapshot.notesByStart;
    view.noteIndex = &snapshot.noteIndex;
    view.noteGroups = &snapshot.noteGroups;
    view.longestNoteLength = snapshot.longestNoteLength;

    Sonvale::preview::BlockContext context;
    const double playhead = processor.previewPlayheadBeat.load();
    const bool followHost = ! processor.isStandalone() && processor.rawParameter ("syncToHostTempo", 0.0f) > 0.5f;
    context.bpm = Sonvale::preview::resolvePreviewTempo (followHost, bpm, processor.getTempoMap().getTempoAtBeat (playhead),
                                                         (double) processor.getPreviewBpm());
    context.sampleRate = sampleRate;
    context.numSamples = numSamples;
    context.hostLooping = hostTransport.looping.load();
    context.hostLoopStart = hostTransport.loopStartPpq.load();
    context.hostLoopEnd = hostTransport.loopEndPpq.load();
    context.lastBlockBeat = lastBlockPreviewBeat;
    context.lastBlockPlaying = lastBlockPreviewPlaying;

    // The note-off lists are only tried. While the message thread holds them
    // (a few list operations: a stop's swap, a preview's look at what sounds)
    // the transport holds still for this block and goes on from the same
    // beat in the next, as after a late block; a rebuild it missed is passed
    // on, so the sounding notes still follow the new snapshot.
    context.rebuilt = snapshotRebuilt || previewRebuildMissed;
    previewOutput.bind (processor, *this, workingMidi, hosted, &snapshot.notes, &snapshot.notesByStart);
    Sonvale::preview::BlockPlan plan;
    const bool ran = processor.previewQueues.tryWithTransportNotes ([&] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
        endPanickedPreviewNotes (processor, lists.sounding);
        plan = previewEmitter.runBlock (previewOutput, controls, view, lists.sounding, lists.ghosts, context);
    });
    previewRebuildMissed = ! ran && context.rebuilt;
    if (ran && processor.previewTransportPlaying.load()) // a stop meanwhile returns an empty plan
        previewBlockStartBeat.store (plan.pos, std::memory_order_relaxed);
}

// Audio thread, while the program's own transport is stopped: the ghost
// notes between start and end. Skipped for the block when the message thread
// holds the note-off lock.
void MidiGenerator::generateGhostPreviewMidi (Playback::RenderContext& processor, double start, double end, double bpm,
                                              double sampleRate, int numSamples) noexcept
{
    processor.previewQueues.tryWithTransportNotes ([&] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
        endPanickedPreviewNotes (processor, lists.sounding);
        previewOutput.bind (processor, *this, workingMidi, hosted, nullptr);
        previewEmitter.clearHandledIds();
        previewEmitter.runGhostNotes (previewOutput, lists.sounding, lists.ghosts, start, end, bpm, sampleRate, numSamples);
    });
}

// Audio thread. Note previews the message thread requested: sounded,
// replaced or timed out; skipped for the block while the preview lock is busy.
void MidiGenerator::handlePreviewNotes (Playback::RenderContext& processor) noexcept
{
    previewNoteOutput.bind (processor, workingMidi, hosted);
    previewPlayer.run (previewNoteOutput, processor.previewQueues);
}
