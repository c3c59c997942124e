// The drag-modifier framework driven through update, approve and the one
// cancel path: the velocity drag (clamps, return, notice, previews on the
// clock), cancel restoring the press and the undo history by the gesture's
// own serial. The property gestures are in PianoRollPropertyDragsTest.cpp.

#include "DragModifiersTestRig.h"

#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"
#include "processor/NotePreviews.h"
#include "processor/UndoSteps.h"

#include <type_traits>

using namespace dragmodtest;

// The press helper starts a gesture with its press position and starting value, update moves it,
// and approve or cancel ends it. Values are worked out from the press and not from the previous
// update, which the tests show by dragging past a limit and back. Cancel restores both the note
// data and the undo history, and finds the gesture's own step by its serial. Time comes from the
// rig's clock, so the preview spacing is exact.
TEST (PianoRollDragModifiers, VelocityDragMovesEverySelectedNoteFromItsOwnVelocity)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f), b = zibrotest::addStoredNote (*r.p, 64, 2.0f);
    edit (r, a.id, [] (auto& n) { n.velocity = 90; });
    edit (r, b.id, [] (auto& n) { n.velocity = 120; });
    roll.selectedNoteIds = { a.id, b.id };
    const auto undo = rolltest::undoCount (*r.p);
    int velocityNotices = 0;
    roll.onVelocityChanged = [&] { ++velocityNotices; };

    // The press is at y 500 with velocity 90, so y 470 adds 30 to each selected note: 90 becomes
    // 120, and 120 would become 150 but stops at 127.
    auto& m = press<PianoRollComponent::VelocityModifier> (roll, a.id, 500, 90);
    EXPECT_TRUE (m.stopsPreviewsOnRelease()) << "the velocity drag sounds its note";
    EXPECT_FALSE (m.pansAtTheEdges());
    EXPECT_TRUE (roll.velocityDragActive);
    m.update (dragAt (roll, 10, 470));
    EXPECT_EQ (stored (r, a.id).velocity, 120);
    EXPECT_EQ (stored (r, b.id).velocity, 127) << "clamped";
    // The velocity for new notes follows the pressed note, not the other selected one.
    EXPECT_EQ (roll.newNoteVelocity, 120);
    // Subtracting 30 from the clamped 127 would give 97; getting 120 back shows that the clamp
    // loses nothing.
    m.update (dragAt (roll, 10, 500));
    EXPECT_EQ (stored (r, a.id).velocity, 90);
    EXPECT_EQ (stored (r, b.id).velocity, 120) << "back from its own press velocity";
    // 400 px down is far below the range. The floor is 1 and not 0, since MIDI reads a note-on
    // with velocity 0 as a note-off.
    m.update (dragAt (roll, 10, 900));
    EXPECT_EQ (stored (r, a.id).velocity, 1);
    // One notice for each of the three updates so far, all of which changed a velocity.
    EXPECT_EQ (velocityNotices, 3);

    // Back at the press before the release: no change notice, the undo step stays.
    m.update (dragAt (roll, 10, 500));
    const auto generation = r.notes().getNoteLinkGeneration();
    roll.approveActiveDragModifier();
    EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_EQ (rolltest::undoCount (*r.p), undo + 1);
    EXPECT_FALSE (roll.velocityDragActive);
    // The modifier is gone after the approval, so the reference from the first press must not be
    // used from here on.
    EXPECT_EQ (roll.activeDragModifier, nullptr);

    // Changed at the release: the notice.
    auto& again = press<PianoRollComponent::VelocityModifier> (roll, a.id, 500, 90);
    again.update (dragAt (roll, 10, 480));
    roll.approveActiveDragModifier();
    EXPECT_NE (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_EQ (stored (r, a.id).velocity, 110);
}

TEST (PianoRollDragModifiers, VelocityPreviewsAtMostOnePer100MsOnTheClock)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    edit (r, a.id, [] (auto& n) { n.velocity = 50; });
    auto& m = press<PianoRollComponent::VelocityModifier> (roll, a.id, 500, 50);
    // A request for the note replaces the one before: its velocity tells which step was heard last.
    const auto heard = [&] {
        // Reads the pending request for this note, or -1 if there is none, so a step that should
        // have sounded but did not cannot pass by accident.
        return r.p->getNotePreviews().getQueues().withRequests ([&] (auto& pending, auto&) {
            for (const auto& request : pending)
                if (request.noteId == a.id)
                    return request.velocity;
            return -1;
        });
    };

    struct Step
    {
        juce::uint32 atMs;
        int y, heardVelocity;
    };
    // At 5050 and 5099 the velocity moves to 70 and 80 unheard, and at 5100 the preview jumps from
    // 60 to 90. The step at 5301 also proves that 5300 was silent: a preview there would have
    // blocked this one for 100 ms and left 90 as the last heard.
    const Step steps[] = {
        { 5000, 490, 60 }, // the first change sounds at once
        { 5050, 480, 60 }, // within 100 ms: silent
        { 5099, 470, 60 },
        { 5100, 460, 90 }, // 100 ms after the last preview
        { 5300, 460, 90 }, // no change of velocity: nothing to hear
        { 5301, 450, 100 },
    };
    for (const auto& s : steps)
    {
        // The clock has to be set before the update, which reads it to decide whether a preview is
        // due.
        r.clock.counter = s.atMs;
        m.update (dragAt (roll, 10, (float) s.y));
        EXPECT_EQ (heard(), s.heardVelocity) << "at " << s.atMs;
    }
    roll.approveActiveDragModifier();
}

TEST (PianoRollDragModifiers, CancelRestoresThePressAndLeavesTheHistoryAsItWas)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    const auto wav = writeWav (2.0);
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f, 4.0f);
    // The fields that the gestures change get values of their own, so a cancel that reset them to
    // defaults instead of the press values would be noticed.
    edit (r, n.id, [&] (Sonvale::Note& s) {
        s.fadeInBeats = 0.5f;
        s.fadeOutBeats = 0.25f;
        s.editDetails().samplePath = wav.getFullPathName();
        s.editDetails().sampleOffsetSec = 0.5;
        s.sampleLoop = true;
        s.editDetails().sampleLoopLengthBeats = 2.0f;
        s.editDetails().sampleLoopCrossfadeBeats = 0.1f;
    });
    const int loop = r.notes().createNoteLoop (8.0f, 10.0f, 72.0f, 48.0f, 0);
    r.notes().setLoopRepetitions (loop, 2);
    // A step below the gesture's own: a cancel that removed one too many would take this one, and
    // the count would drop.
    r.p->getUndoSteps().saveUndoState ("the user's step");
    const auto before = stored (r, n.id);
    const auto loopBefore = r.notes().getNoteLoops();

    using Make = std::function<PianoRollComponent::DragModifier&()>;
    // The explicit reference return types matter: a plain lambda would return the modifier by
    // value instead of the one installed in the roll.
    const std::pair<const char*, Make> gestures[] = {
        { "velocity", [&]() -> auto& { return press<PianoRollComponent::VelocityModifier> (roll, n.id, 500, 100); } },
        { "fade in", [&]() -> auto& { return press<PianoRollComponent::NoteFadeModifier> (roll, n.id, true, 10, 0.5f); } },
        { "fade out", [&]() -> auto& { return press<PianoRollComponent::NoteFadeModifier> (roll, n.id, false, 200, 0.25f); } },
        { "sample slide", [&]() -> auto& { return press<PianoRollComponent::SampleSlideModifier> (roll, n.id, 100, 0.5); } },
        { "loop end", [&]() -> auto& { return press<PianoRollComponent::LoopEndModifier> (roll, n.id, 2.0f, 1.0f, true); } },
        { "sample crossfade",
          [&]() -> auto& { return press<PianoRollComponent::SampleLoopCrossfadeModifier> (roll, n.id, 108, 0.1f); } },
        { "loop crossfade", [&]() -> auto& { return press<PianoRollComponent::LoopCrossfadeModifier> (roll, loop, 200, 0.0f); } },
    };
    for (const auto& [what, make] : gestures)
    {
        // Counted afresh for each gesture, so a leaked step is blamed on the gesture that left it.
        const auto undo = rolltest::undoCount (*r.p);
        auto& m = make();
        m.update (dragAt (roll, 300, 300));
        // A second update at another place, so that undoing just the latest change would not be
        // enough. Both axes move because some of these drags follow x and others y.
        m.update (dragAt (roll, 350, 250));
        EXPECT_TRUE (roll.cancelActiveDragModifier()) << what;
        const auto after = stored (r, n.id);
        // Exact comparison is intended, floats included: cancel has to put the stored press values
        // back, not calculate its way to something close.
        EXPECT_EQ (after.velocity, before.velocity) << what;
        EXPECT_EQ (after.fadeInBeats, before.fadeInBeats) << what;
        EXPECT_EQ (after.fadeOutBeats, before.fadeOutBeats) << what;
        EXPECT_EQ (after.details().sampleOffsetSec, before.details().sampleOffsetSec) << what;
        EXPECT_EQ (after.details().sampleLoopLengthBeats, before.details().sampleLoopLengthBeats) << what;
        EXPECT_EQ (after.details().samplePlaybackRate, before.details().samplePlaybackRate) << what;
        EXPECT_EQ (after.details().sampleLoopCrossfadeBeats, before.details().sampleLoopCrossfadeBeats) << what;
        EXPECT_EQ (r.notes().getNoteLoops().front().crossfadeBeats, loopBefore.front().crossfadeBeats) << what;
        EXPECT_EQ (rolltest::undoCount (*r.p), undo) << what;
        EXPECT_EQ (roll.activeDragModifier, nullptr) << what;
        EXPECT_FALSE (roll.velocityDragActive || roll.sampleSlideActive) << what;
    }
    EXPECT_FALSE (roll.cancelActiveDragModifier()) << "nothing to cancel";
}

TEST (PianoRollDragModifiers, CancelDiscardsOnlyTheGesturesOwnStep)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    auto& undo = r.p->getUndoSteps();
    undo.saveUndoState ("the user's step");
    const auto base = rolltest::undoCount (*r.p);

    // An edit between the press and Escape keeps its own step.
    press<PianoRollComponent::VelocityModifier> (roll, n.id, 500, 100).update (dragAt (roll, 0, 480));
    // The history now holds the gesture's step with this one on top, base + 2. Removing simply the
    // newest would also give base + 1, but would throw away the wrong edit.
    undo.saveUndoState ("another edit");
    roll.cancelActiveDragModifier();
    EXPECT_EQ (rolltest::undoCount (*r.p), base + 1);

    // With capture suspended the press takes no step, and the cancel discards none.
    undo.suspendUndoCapture();
    // A serial of 0 means that no step was taken.
    EXPECT_EQ (roll.saveGestureUndoState(), 0u);
    auto& m = press<PianoRollComponent::VelocityModifier> (roll, n.id, 500, 100);
    // With this serial the cancel has nothing to look up, so it must leave the two steps already
    // in the history alone.
    EXPECT_EQ (m.undoSerial, 0u);
    m.update (dragAt (roll, 0, 470));
    roll.cancelActiveDragModifier();
    undo.resumeUndoCapture();
    EXPECT_EQ (rolltest::undoCount (*r.p), base + 1);
    // The velocity comes back although no undo step was saved, so the restore relies on the press
    // values and not on the history.
    EXPECT_EQ (stored (r, n.id).velocity, 100);
}
