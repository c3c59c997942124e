// Step input in the block: while it is on, incoming note-ons wait in the
// step-input queue for the editor (the held-key count following note-ons and
// -offs) instead of going on; and the editor's step-input, recorded-note and
// audio-record hooks are called from the async update after blocks, on the
// message thread.

#include "BlockRig.h"

#include "processor/EditorLink.h"
#include "processor/NotePreviews.h"
#include "processor/Transport.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "playback/output/IncomingMidi.h"

#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using blocktest::Rig;

int noteOnsIn (const juce::MidiBuffer& midi)
{
    int n = 0;
    for (const auto meta : midi)
        n += meta.getMessage().isNoteOn() ? 1 : 0;
    return n;
}

TEST (ProcessorStepInput, NoteOnsWaitInTheQueueOnlyWhileStepInputIsOn)
{
    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        Rig rig (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
        auto& link = rig.p->getProgramServices().getEditorLink();
        auto& incoming = rig.p->getTunedOutput().getIncomingMidi();
        link.stepInputActive = on;

        const auto block = [&] (std::initializer_list<juce::MidiMessage> messages) {
            rig.buffer.clear();
            rig.midi.clear();
            for (const auto& m : messages)
                rig.midi.addEvent (m, 0);
            rig.p->processBlock (rig.buffer, rig.midi);
        };
        block ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 64, (juce::uint8) 70) });
        EXPECT_EQ (noteOnsIn (rig.midi), on ? 0 : 2) << "step input keeps the keys from the output";
        EXPECT_EQ (incoming.stepInputHeldCount(), on ? 2 : 0);
        block ({ juce::MidiMessage::noteOff (1, 60) });
        EXPECT_EQ (incoming.stepInputHeldCount(), on ? 1 : 0);
        block ({ juce::MidiMessage::noteOff (1, 64), juce::MidiMessage::noteOff (1, 64) });
        EXPECT_EQ (incoming.stepInputHeldCount(), 0) << "never below 0";

        std::vector<std::pair<int, int>> queued;
        zibro::output::StepInputKey key;
        while (incoming.stepInputKeys().pop (key))
            queued.emplace_back (key.key, key.velocity);
        using Keys = std::vector<std::pair<int, int>>;
        const Keys expected = on ? Keys { { 60, 100 }, { 64, 70 } } : Keys {};
        EXPECT_EQ (queued, expected);
    }
}

// MIDI recording reaches the incoming path: keys held while the transport
// plays become recorded notes; a key left over from before a take's held-note
// clear does not.
TEST (ProcessorStepInput, RecordedKeysComeFromTheBlockOnlyWhileRecording)
{
    for (const bool recording : { false, true })
    {
        SCOPED_TRACE (recording ? "recording" : "not recording");
        Rig rig (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
        auto& incoming = rig.p->getTunedOutput().getIncomingMidi();
        rig.p->getNotePreviews().setRecordMidiInput (recording);
        rig.p->getTransport().setPreviewPlaying (true);
        const auto block = [&] (std::initializer_list<juce::MidiMessage> messages) {
            rig.buffer.clear();
            rig.midi.clear();
            for (const auto& m : messages)
                rig.midi.addEvent (m, 0);
            rig.p->processBlock (rig.buffer, rig.midi);
        };
        block ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        incoming.requestHeldNoteClear();
        rig.p->getTransport().setPreviewPlayheadBeat (1.0);
        block ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90) });
        rig.p->getTransport().setPreviewPlayheadBeat (2.0);
        block ({ juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (1, 64) });

        std::vector<int> keys;
        zibro::output::RecordedNote note;
        while (incoming.recordedNotes().pop (note))
            keys.push_back (note.midiNote);
        EXPECT_EQ (keys, recording ? std::vector<int> { 64 } : std::vector<int> {});
    }
}

TEST (ProcessorStepInput, EditorHooksRunFromTheAsyncUpdateOnTheMessageThread)
{
    Rig rig (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& link = rig.p->getProgramServices().getEditorLink();
    // An open editor is what lets the async update run; the generic one will do.
    auto* editor = rig.p->getAudioProcessor().createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    int step = 0, recorded = 0, audio = 0;
    bool offThread = false;
    const auto onMessageThread = [&] { offThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread(); };
    link.onStepInputNotes = [&] { ++step; onMessageThread(); };
    link.onRecordedNotes = [&] { ++recorded; onMessageThread(); };
    link.onAudioRecordStateChanged = [&] { ++audio; };

    rig.run (256);
    EXPECT_EQ (step, 0) << "not from the block itself";
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return step > 0 && recorded > 0; }));
    EXPECT_FALSE (offThread);
    EXPECT_EQ (audio, 0) << "the audio recording state did not change";

    link.clearEditorCallbacks();
    rig.p->getAudioProcessor().editorBeingDeleted (editor);
    delete editor;
}
} // namespace
