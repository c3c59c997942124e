// Note sources of the block cycle: DAW playback and live MIDI input run
// through the processor's tuned output; the preview transport, ghost notes
// and note previews through the preview emitters.

#include "playback/MidiGenerator.h"

#include "processor/SonvaleProcessor.h"

#include <algorithm>

// Audio thread. Timeline notes from the render snapshot into the working
// buffer and the hosted streams; the CC lanes resend when playback asks.
void MidiGenerator::generateDAWPlaybackMidi (SonvaleProcessor& processor, double start, double end, double bpm,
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
void MidiGenerator::processIncomingMidi (SonvaleProcessor& processor, const juce::MidiBuffer& input) noexcept
{
    zibro::output::IncomingBlock settings;
    settings.selectedTrackId = processor.getSelectedTrackId();
    processor.processIncomingMidi (input, workingMidi, hosted, settings);
}

// Audio thread. The note-offs the message thread queued for ended previews,
// at offset 0. The list is swapped out under the lock, so the lock is held
// only for the swap and nothing is allocated.
void MidiGenerator::sendPendingPreviewNoteOffs (SonvaleProcessor& processor) noexcept
{
    {
        const juce::SpinLock::ScopedTryLockType held (processor.previewNoteOffLock);
        if (! held.isLocked())
            return; // taken by the message thread: they leave next block
        if (processor.previewNoteOffs.empty())
            return;
        std::swap (takenPreviewNoteOffs, processor.previewNoteOffs);
    }
    const bool mpe = processor.getUseMPE();
    for (const auto& e : takenPreviewNoteOffs)
    {
        const int channel = std::clamp ((int) e.channel, 1, 16);
        const int key = std::clamp ((int) e.midiNote, 0, 127);
        workingMidi.addEvent (juce::MidiMessage::noteOff (channel, key), 0);
        if (mpe)
        {
            workingMidi.addEvent (juce::MidiMessage::pitchWheel (channel, 8192), 0);
            processor.releaseChannel (channel);
        }
        if (e.isHosted && e.hostedTrackIndex >= 0 && e.hostedInstance < 0)
        {
            if (auto* stream = hosted.stream (e.hostedTrackIndex))
            {
                stream->addEvent (juce::MidiMessage::noteOff (std::clamp ((int) e.hostedChannel, 1, 16), key), 0);
                stream->addEvent (juce::MidiMessage::noteOff (1, key), 0);
            }
            hosted.releaseChannel (e.hostedTrackIndex, e.hostedChannel);
        }
        if (e.hasInternalVoice)
            processor.stopInternalSynthVoice (e.noteId);
    }
    takenPreviewNoteOffs.clear();
}

// Audio thread. The preview transport emits nothing yet.
void MidiGenerator::generatePreviewTransportMidi (SonvaleProcessor&, double, double, int, bool) noexcept {}

// Audio thread. Ghost notes emit nothing yet.
void MidiGenerator::generateGhostPreviewMidi (SonvaleProcessor&, double, double, double, double, int) noexcept {}

// Audio thread. Note previews play nothing yet.
void MidiGenerator::handlePreviewNotes (SonvaleProcessor&) noexcept {}
