// The notes the processor hands the editor: step lengths from the panel or
// the grid, step input committed on an injected clock or at the last key's
// release, and recorded notes quantized.

#include "EditorWiringRig.h"

#include "editing/NoteStore.h"
#include "model/Note.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/output/IncomingMidi.h"
#include "processor/EditorLink.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"

#include "support/MessagePump.h"

#include <thread>

namespace
{
using namespace editortest;

std::vector<Sonvale::Note> notesOf (ProcessorFacets& p)
{
    std::vector<Sonvale::Note> out;
    for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
        out.push_back (n);
    return out;
}

TEST (EditorNotifications, StepLengthsFollowThePanelOrTheGrid)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        int choice, snapDivision, denominator;
        float pixelsPerBeat, length;
    };
    const Case cases[] = {
        { 1, 4, 4, 54.0f, 4.0f },   { 2, 4, 4, 54.0f, 2.0f },    { 3, 4, 4, 54.0f, 1.0f },
        { 4, 4, 4, 54.0f, 0.5f },   { 5, 4, 4, 54.0f, 0.25f },   { 6, 4, 4, 54.0f, 0.125f },
        { 0, 2, 4, 54.0f, 0.5f },   { 9, 4, 4, 54.0f, 0.25f },
        // A smart grid: the roll's adaptive division, the largest n of 32 … 2
        // with 4 × pixelsPerBeat / denominator / n >= 16, else 1.
        { 0, 0, 8, 54.0f, 1.0f },   { 0, 0, 4, 54.0f, 0.5f },    { 0, 0, 4, 128.0f, 0.125f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choice);
        e.stepInputPanel.lengthChoice = c.choice;
        e.pianoRoll.snapDivision = c.snapDivision;
        e.pianoRoll.timeSigDenominator = c.denominator;
        e.pianoRoll.pixelsPerBeat = c.pixelsPerBeat;
        EXPECT_FLOAT_EQ (e.stepInputLengthBeats(), c.length);
    }
}

TEST (EditorNotifications, StepInputChordWithin80MsIsOneStepInTimeoutMode)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    auto& keys = r.p().getTunedOutput().getIncomingMidi().stepInputKeys();
    const int track = r.tracks().getSelectedTrackId();
    link.stepInputActive = true;
    link.stepCursorActive = true;
    link.stepCursorBeat = 2.0;
    e.stepInputPanel.commitMode = 1; // timeout
    e.stepInputPanel.lengthChoice = 3; // one beat
    e.stepInputPanel.autoAdvance = true;
    const auto before = notesOf (r.p()).size();

    keys.push ({ 60, 100 });
    link.onStepInputNotes();
    r.now += 50.0;
    keys.push ({ 64, 90 });
    link.onStepInputNotes();
    r.now += 70.0; // 70 ms since the last key
    link.onStepInputNotes();
    zibrotest::pumpPending();
    EXPECT_EQ (notesOf (r.p()).size(), before);
    EXPECT_EQ (e.stepInputPending.size(), 2u);

    r.now += 11.0;
    const auto refreshes = e.allViewRefreshRequests;
    link.onStepInputNotes();
    EXPECT_TRUE (e.stepInputPending.empty());
    zibrotest::pumpPending();
    const auto notes = notesOf (r.p());
    ASSERT_EQ (notes.size(), before + 2);
    std::set<int> pitches;
    for (std::size_t i = before; i < notes.size(); ++i)
    {
        pitches.insert (notes[i].midiNote);
        EXPECT_FLOAT_EQ (notes[i].startBeat, 2.0f);
        EXPECT_FLOAT_EQ (notes[i].lengthBeats, 1.0f);
        EXPECT_EQ (notes[i].trackId, track);
    }
    EXPECT_EQ (pitches, (std::set<int> { 60, 64 }));
    EXPECT_EQ (link.stepCursorBeat.load(), 3.0) << "advanced by the step";
    EXPECT_EQ (r.p().getTransport().getPreviewPlayheadBeat(), 3.0);
    EXPECT_EQ (r.p().getTransport().getPreviewStartBeat(), 3.0);
    EXPECT_EQ (e.allViewRefreshRequests, refreshes + 1);

    // Step input off: the queue waits.
    link.stepInputActive = false;
    keys.push ({ 67, 100 });
    r.now += 500.0;
    link.onStepInputNotes();
    EXPECT_TRUE (e.stepInputPending.empty());
}

TEST (EditorNotifications, StepInputOnReleaseCommitsAtTheLastRelease)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& p = r.p();
    auto& link = p.getProgramServices().getEditorLink();
    link.stepInputActive = true;
    link.stepCursorBeat = -1.0; // the transport position
    p.getTransport().setPreviewStartBeat (6.0);
    e.stepInputPanel.commitMode = 0; // on release
    e.stepInputPanel.lengthChoice = 0;
    e.pianoRoll.snapDivision = 0;
    e.pianoRoll.timeSigDenominator = 4;
    e.pianoRoll.pixelsPerBeat = 128.0f; // a smart grid of eighths of a beat
    e.stepInputPanel.autoAdvance = false;
    const auto before = notesOf (p).size();

    // The real path: incoming MIDI through the audio block fills the queue and the held count.
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    const auto block = [&] (std::initializer_list<juce::MidiMessage> messages) {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        link.onStepInputNotes();
        zibrotest::pumpPending();
    };
    block ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 67, (juce::uint8) 80) });
    EXPECT_EQ (e.stepInputPending.size(), 2u);
    block ({ juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (e.stepInputPending.size(), 2u) << "one key still held";
    EXPECT_EQ (notesOf (p).size(), before);
    r.now += 10000.0; // time alone commits nothing in this mode
    block ({});
    EXPECT_EQ (notesOf (p).size(), before);
    block ({ juce::MidiMessage::noteOff (1, 67) });
    EXPECT_TRUE (e.stepInputPending.empty());
    const auto notes = notesOf (p);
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
    e.pianoRoll.snapDivision = 4; // a grid of 0.25
    struct Case
    {
        const char* name;
        bool quantize;
        float start, length, startAfter, lengthAfter;
    };
    const Case cases[] = {
        { "under half a step: one step", true, 1.06f, 0.1f, 1.0f, 0.25f },
        { "rounded to whole steps", true, 2.2f, 0.6f, 2.25f, 0.5f },
        { "not quantizing: as played", false, 3.06f, 0.1f, 3.06f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        link.quantizeRecording = c.quantize;
        const auto before = notesOf (p).size();
        const auto undo = undoCount (p);
        const auto refreshes = e.allViewRefreshRequests;
        ASSERT_TRUE (p.getNotePreviews().pushRecordedNote ({ 62, c.start, c.length, 77, track }));
        link.onRecordedNotes();
        EXPECT_EQ (undoCount (p), undo + 1);
        zibrotest::pumpPending();
        const auto notes = notesOf (p);
        ASSERT_EQ (notes.size(), before + 1);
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
