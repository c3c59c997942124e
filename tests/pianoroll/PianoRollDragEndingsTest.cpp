// Cancel or destruction mid-drag, a velocity drag on the remote edit processor, and a replaced gesture's
// vocal suppression.

#include "DragModifiersTestRig.h"

#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"

#include <type_traits>

using namespace dragmodtest;

// Gestures are started through the rig's press helper or installed directly, then ended by cancel,
// by approval, by replacement or by destroying the roll. What a gesture leaves behind is checked
// in the processor, which outlives the roll: vocal suppression, temporary projection notes,
// velocities and undo steps. References to a modifier hold only until its gesture ends.
TEST (PianoRollDragModifiers, CancelOrDestructionMidDragEndsEverythingThePressStarted)
{
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "roll destroyed" : "deselect key");
        rolltest::RollRig r;
        auto& roll = *r.roll;
        std::vector<int> ids;
        rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60 }, &ids);
        roll.setLocalSelectedTrack (0);
        const auto source = *rolltest::instance (*r.p, 1, ids[0], 2);
        const auto undo = rolltest::undoCount (*r.p);

        // The press: hit, projection, undo step, modifier, vocal rendering off.
        const auto c = rolltest::centreOf (roll, source);
        // Clip instances are not edited in place: the hit gets an editable projection, and the
        // drag works on that note's id. A negative id would mean there is nothing to drag.
        const int scratch = roll.prepareEditableClipProjectionForHit (roll.findNoteAtPosition (c.x, c.y, false, true), c);
        ASSERT_GE (scratch, 0);
        auto& m = press<PianoRollComponent::VelocityModifier> (roll, scratch, c.y, 100);
        m.suppressVocalRenderWhileDragging();
        ASSERT_TRUE (r.notes().isVocalRenderSuppressed());
        m.update (dragAt (roll, (float) c.x, (float) c.y - 20.0f));
        // One pixel up is one velocity step: 20 px above the press turns 100 into 120.
        ASSERT_EQ (stored (r, scratch).velocity, 120);

        // Destroying the roll leaves the local reference dangling, which is why the checks on the
        // roll itself run only in the other case.
        if (destroy)
            r.roll.reset();
        else
            EXPECT_TRUE (roll.cancelActiveDragModifier());

        // The suppression is kept with the notes and not in the roll, so it would stay on for good
        // if an ending forgot to lift it.
        EXPECT_FALSE (r.notes().isVocalRenderSuppressed());
        EXPECT_EQ (r.notes().findNoteById (scratch), nullptr) << "the projection was committed";
        const auto back = rolltest::instance (*r.p, 1, ids[0], 2);
        ASSERT_TRUE (back.has_value());
        // The edit reached only the projection, so the instance in the clip still has its velocity
        // from before the press.
        EXPECT_EQ (back->velocity, 100);
        EXPECT_EQ (rolltest::undoCount (*r.p), undo);
        if (! destroy)
        {
            EXPECT_FALSE (roll.editableClipProjectionStands());
            EXPECT_FALSE (roll.isLinkedProjectionSourceNoteSuppressed (*back));
        }
    }
}

TEST (PianoRollDragModifiers, AVelocityDragEditsTheRemoteEditProcessorOnly)
{
    rolltest::RollRig r;
    auto remote = rolltest::makeProcessor();
    remote->getTrackSettings().initializeTracks (1);
    const auto here = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto there = zibrotest::addStoredNote (*remote, 60, 0.0f);
    // Equal ids make the test sharp: an edit sent to the wrong processor would find a real note
    // there and change it.
    ASSERT_EQ (here.id, there.id);
    auto& roll = *r.roll;
    roll.editProcessorProvider = [&remote] { return remote.get(); };
    roll.selectedNoteIds = { there.id };
    const auto undoHere = rolltest::undoCount (*r.p);

    auto& m = press<PianoRollComponent::VelocityModifier> (roll, there.id, 500, 100);
    // 30 px up from 100 would be 130, so the remote note ends at the limit of 127.
    m.update (dragAt (roll, 0, 470));
    roll.approveActiveDragModifier();
    EXPECT_EQ (remote->getNotesAndLinks().findNoteById (there.id)->velocity, 127);
    EXPECT_EQ (stored (r, here.id).velocity, 100);
    EXPECT_EQ (rolltest::undoCount (*r.p), undoHere) << "the undo step is the remote's";
    // The provider refers to a local that is destroyed before the rig, so it is cleared while both
    // still exist.
    roll.editProcessorProvider = nullptr;
}

TEST (PianoRollDragModifiers, AReplacedGestureTakesItsVocalSuppressionAlong)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    struct Case
    {
        const char* what;
        bool firstSuppresses, secondSuppresses, suppressedAfter;
    };
    const Case cases[] = {
        { "a note drag replaced by a property drag", true, false, false },
        { "a note drag replaced by another", true, true, true },
        { "a property drag replaced by a note drag", false, true, true },
    };
    for (const auto& c : cases)
    {
        // The second install ends the first gesture with no approve or cancel in between. In the
        // middle case the new drag has already asked for suppression while the old one still holds
        // it, so ending the old one must not switch it off.
        for (const bool suppresses : { c.firstSuppresses, c.secondSuppresses })
        {
            auto modifier = std::make_unique<rolltest::FakeDrag> (roll, 0);
            if (suppresses)
                modifier->suppressVocalRenderWhileDragging();
            roll.installDragModifier (std::move (modifier));
        }
        EXPECT_EQ (r.notes().isVocalRenderSuppressed(), c.suppressedAfter) << c.what;
        roll.approveActiveDragModifier();
        EXPECT_FALSE (r.notes().isVocalRenderSuppressed()) << c.what;
    }
}
