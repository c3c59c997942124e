// The notes the processor hands the editor in step input: step lengths from
// the panel or the grid, and a chord within 80 ms as one step in timeout mode.

#include "EditorWiringRig.h"

#include "playback/output/IncomingMidi.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"

#include "support/MessagePump.h"

#include <set>
#include <thread>

namespace
{
using namespace editortest;

// Plays the processor's part in step input: keys go into the queue, the editor's callback is
// called, and the rig's clock is moved by hand. The editor gathers the keys as pending and turns
// them into notes of one shared start and length, which come from the step cursor and from the
// panel or the roll's grid. The message queue has to be pumped before the notes and refresh counts
// are read.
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
    // Choices 1 to 6 halve from 4 beats down to 0.125. Choice 0 and the unknown choice 9 fall back
    // to the grid, where a division of 2 gives 1/2 beat.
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
        rollFields (e.pianoRoll).snapDivision = c.snapDivision;
        rollFields (e.pianoRoll).timeSigDenominator = c.denominator;
        // Width and denominator matter when the division is 0. At 54 and 4, 54 / 2 = 27 passes but
        // 54 / 4 = 13.5 does not, so n is 2 and the length 0.5. At 54 and 8, 27 / 2 = 13.5 already
        // fails, which leaves 1.
        rollFields (e.pianoRoll).pixelsPerBeat = c.pixelsPerBeat;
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
    const int track = selectedTrackId (r.p());
    link.stepInputActive = true;
    link.stepCursorActive = true;
    link.stepCursorBeat = 2.0;
    e.stepInputPanel.commitMode = 1; // timeout
    e.stepInputPanel.lengthChoice = 3; // one beat
    e.stepInputPanel.autoAdvance = true;
    // Counted first because the new notes are looked up from this index on.
    const auto before = noteFacts (r.p()).size();

    keys.push ({ 60, 100 });
    link.onStepInputNotes();
    r.now += 50.0;
    keys.push ({ 64, 90 });
    link.onStepInputNotes();
    r.now += 70.0; // 70 ms since the last key
    // By now 120 ms have passed since the first key, so a wait measured from that key would have
    // committed already.
    link.onStepInputNotes();
    zibrotest::pumpPending();
    EXPECT_EQ (noteFacts (r.p()).size(), before);
    EXPECT_EQ (e.stepInputPending.size(), 2u);

    // 81 ms after the last key, just over the limit.
    r.now += 11.0;
    const auto refreshes = e.allViewRefreshRequests;
    link.onStepInputNotes();
    EXPECT_TRUE (e.stepInputPending.empty());
    zibrotest::pumpPending();
    const auto notes = noteFacts (r.p());
    ASSERT_EQ (notes.size(), before + 2);
    // A set, so the chord's notes may be stored in either order.
    std::set<int> pitches;
    for (std::size_t i = before; i < notes.size(); ++i)
    {
        pitches.insert (notes[i].midiNote);
        EXPECT_FLOAT_EQ (notes[i].startBeat, 2.0f);
        EXPECT_FLOAT_EQ (notes[i].lengthBeats, 1.0f);
        EXPECT_EQ (notes[i].trackId, track);
    }
    EXPECT_EQ (pitches, (std::set<int> { 60, 64 }));
    // Start 2.0 plus a step of 1.0. With auto advance on, the preview playhead and start move to
    // the same beat.
    EXPECT_EQ (link.stepCursorBeat.load(), 3.0) << "advanced by the step";
    EXPECT_EQ (r.p().getTransport().getPreviewPlayheadBeat(), 3.0);
    EXPECT_EQ (r.p().getTransport().getPreviewStartBeat(), 3.0);
    EXPECT_EQ (e.allViewRefreshRequests, refreshes + 1);

    // Step input off: the queue waits.
    link.stepInputActive = false;
    keys.push ({ 67, 100 });
    // Far beyond the 80 ms, so what holds the key back is the inactive flag and not the timeout.
    r.now += 500.0;
    link.onStepInputNotes();
    EXPECT_TRUE (e.stepInputPending.empty());
}
} // namespace
