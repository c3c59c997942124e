// The notes the processor hands the editor: step input committed at the last
// key's release, and recorded notes quantized to at least one step.

#include "EditorWiringRig.h"

#include "playback/output/IncomingMidi.h"
#include "processor/EditorLink.h"
#include "processor/NotePreviews.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "score/PianoKeyboardComponent.h"

#include "support/MessagePump.h"

#include <thread>

namespace
{
using namespace editortest;

// Covers two ways in which played notes reach the project through the editor link. Step input is
// fed with MIDI through the audio block and stays pending until no key is held, while recorded
// notes are pushed to the note previews and written when the callback runs. Both take their
// lengths from the roll's grid, and both need the message queue pumped before the results are
// read.
TEST (EditorNotifications, StepInputOnReleaseCommitsAtTheLastRelease)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& p = r.p();
    auto& link = p.getProgramServices().getEditorLink();
    link.stepInputActive = true;
    link.stepCursorBeat = -1.0; // the transport position
    // The negative cursor beat makes the step start here, so the notes below are expected at 6.0.
    p.getTransport().setPreviewStartBeat (6.0);
    e.stepInputPanel.commitMode = 0; // on release
    e.stepInputPanel.lengthChoice = 0;
    rollFields (e.pianoRoll).snapDivision = 0;
    rollFields (e.pianoRoll).timeSigDenominator = 4;
    // 4 × 128 / 4 = 128 pixels, and 128 / 8 = 16 just reaches the minimum while 128 / 16 = 8 does
    // not. The step is therefore 1/8 = 0.125 beats.
    rollFields (e.pianoRoll).pixelsPerBeat = 128.0f; // a smart grid of eighths of a beat
    e.stepInputPanel.autoAdvance = false;
    const auto before = noteFacts (p).size();

    // The real path: incoming MIDI through the audio block fills the queue and the held count.
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    // One round trip: the block queues the keys and updates the held count, then the callback
    // reads both, then the pump delivers what was posted. Calling the callback before the block
    // would show it the state of the round before.
    const auto block = [&] (std::initializer_list<juce::MidiMessage> messages) {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        // The buffer serves as input and output, so the last block's sound would otherwise be fed
        // back in.
        buffer.clear();
        p.processBlock (buffer, midi);
        link.onStepInputNotes();
        zibrotest::pumpPending();
    };
    block ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 67, (juce::uint8) 80) });
    EXPECT_EQ (e.stepInputPending.size(), 2u);
    // Key 67 is still down, so the held count does not reach zero and the chord stays together.
    block ({ juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (e.stepInputPending.size(), 2u) << "one key still held";
    EXPECT_EQ (noteFacts (p).size(), before);
    r.now += 10000.0; // time alone commits nothing in this mode
    // An empty block still runs the callback, which gives the editor a chance to commit on the
    // elapsed time.
    block ({});
    EXPECT_EQ (noteFacts (p).size(), before);
    // The release of the last held key commits both notes, including the one let go earlier.
    block ({ juce::MidiMessage::noteOff (1, 67) });
    EXPECT_TRUE (e.stepInputPending.empty());
    const auto notes = noteFacts (p);
    ASSERT_EQ (notes.size(), before + 2);
    for (std::size_t i = before; i < notes.size(); ++i)
    {
        EXPECT_FLOAT_EQ (notes[i].startBeat, 6.0f);
        EXPECT_FLOAT_EQ (notes[i].lengthBeats, 0.125f);
    }
    EXPECT_EQ (p.getTransport().getPreviewStartBeat(), 6.0) << "no advance";
    link.stepInputActive = false;
    p.releaseResources();
}

TEST (EditorNotifications, RecordedNotesAreQuantizedToAtLeastOneStep)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& p = r.p();
    auto& link = p.getProgramServices().getEditorLink();
    const int track = r.trackIds (2)[1];
    // Rounding counts in steps of this grid: 1.06 is 4.24 steps and goes to 4, which is 1.0, and
    // 2.2 is 8.8 steps and goes to 9, which is 2.25.
    rollFields (e.pianoRoll).snapDivision = 4; // a grid of 0.25
    struct Case
    {
        const char* name;
        bool quantize;
        float start, length, startAfter, lengthAfter;
    };
    // Lengths round the same way, but never to nothing: 0.1 is 0.4 steps and would become 0, so it
    // is raised to one step, while 0.6 is 2.4 steps and becomes 0.5.
    const Case cases[] = {
        { "under half a step: one step", true, 1.06f, 0.1f, 1.0f, 0.25f },
        { "rounded to whole steps", true, 2.2f, 0.6f, 2.25f, 0.5f },
        { "not quantizing: as played", false, 3.06f, 0.1f, 3.06f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        link.quantizeRecording = c.quantize;
        // Taken anew for each case, since the notes of earlier cases stay in the project.
        const auto before = noteFacts (p).size();
        const auto undo = undoCount (p);
        const auto refreshes = e.allViewRefreshRequests;
        ASSERT_TRUE (p.getNotePreviews().pushRecordedNote ({ 62, c.start, c.length, 77, track }));
        link.onRecordedNotes();
        // Checked before the pump: the undo step is taken inside the callback itself, and there is
        // one per delivery.
        EXPECT_EQ (undoCount (p), undo + 1);
        zibrotest::pumpPending();
        const auto notes = noteFacts (p);
        ASSERT_EQ (notes.size(), before + 1);
        // A tolerance, because the beats are floats and 3.06 or 0.1 have no exact binary form.
        EXPECT_NEAR (notes.back().startBeat, c.startAfter, 1.0e-5);
        EXPECT_NEAR (notes.back().lengthBeats, c.lengthAfter, 1.0e-5);
        EXPECT_EQ (notes.back().trackId, track);
        EXPECT_EQ (notes.back().velocity, 77);
        EXPECT_EQ (e.allViewRefreshRequests, refreshes + 1);
    }
    // An empty queue takes no undo step.
    const auto undo = undoCount (p);
    link.onRecordedNotes();
    EXPECT_EQ (undoCount (p), undo);
}
} // namespace
