// Middle presses, gesture releases, link line releases and several gestures at once.

#include "ChordMenuRig.h"
#include "RollMouseRig.h"

#include "arranger/BeatRulerComponent.h"

using namespace mousetest;
using rolltest::undoCount;

TEST (PianoRollMouse, MiddlePressPansOrZoomsFromThePitchStrip)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    // A press and release without a drag shows that the mode is chosen at the press, from x alone,
    // and that the release clears both flags and restores the cursor.
    m.down (30, 500, middle);
    EXPECT_TRUE (roll.isViewDragging);
    EXPECT_TRUE (roll.viewDragZooms) << "inside the 60 px strip";
    m.up (30, 500);
    EXPECT_FALSE (roll.isViewDragging || roll.viewDragZooms);
    EXPECT_EQ (roll.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    m.down (60, 500, middle);
    EXPECT_FALSE (roll.viewDragZooms) << "x 60 is past the strip";
    m.up (60, 500);

    // In a viewport: a zoom drag stays within 8..80 px rows.
    juce::Viewport viewport;
    // The false leaves the roll owned by the rig, so the viewport must not delete it; it is
    // detached again at the end of the test.
    viewport.setViewedComponent (&roll, false);
    viewport.setBounds (0, 0, 800, 600);
    viewport.setViewPosition (0, 1000);
    for (const int dx : { -1000, 1000 })
    {
        // Mouse positions are in the roll's own coordinates, so the scroll offset is added to
        // reach the middle of the visible part. It is read on each pass because the zoom before
        // may have moved the view.
        const int stripY = viewport.getViewPositionY() + 300;
        m.down (10, stripY, middle);
        ASSERT_TRUE (roll.viewDragZooms);
        m.drag (10 + dx, stripY, middle);
        EXPECT_GE (roll.noteHeight, 8.0f);
        EXPECT_LE (roll.noteHeight, 80.0f);
        // The horizontal distance sets the row height: left shrinks, right grows. A drag of 1000
        // px is long enough to run into either limit, so the exact bound is expected.
        EXPECT_EQ (roll.noteHeight, dx < 0 ? 8.0f : 80.0f);
        m.up (10 + dx, stripY);
    }
    // Elsewhere a pan: the content follows the mouse.
    viewport.setViewPosition (200, 100);
    // Read back instead of assumed, since a viewport keeps its position within the content.
    // Dragging 50 px left and 20 px up must then move the view position by plus 50 and plus 20.
    const auto before = viewport.getViewPosition();
    m.down (400, 300, middle);
    ASSERT_FALSE (roll.viewDragZooms);
    m.drag (350, 280, middle);
    EXPECT_EQ (viewport.getViewPosition(), before + juce::Point<int> (50, 20));
    m.up (350, 280);
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollMouse, ReleaseOfAGestureApprovesItAndOffersTheNotesToLoops)
{
    RollRig r;
    auto& roll = *r.roll;
    // A loop over the notes' places made before them: they join it only when offered.
    const int loop = r.notes().createNoteLoop (0.0f, 4.0f, 64.0f, 60.0f, 0);
    const auto a = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 3.0f, 1.0f);
    ASSERT_LT (r.notes().findNoteById (a.id)->loopId, 0);
    // Stands in for a real drag: it gives a fixed answer on whether the note stayed at its press.
    // The approval is recorded through a pointer to the test's own flag, because the roll has let
    // go of the modifier by the time the flag is checked.
    struct StillMove : rolltest::FakeDrag
    {
        bool stayed;
        bool* approved;
        StillMove (PianoRollComponent& roll, bool s, bool* done) : FakeDrag (roll, 0), stayed (s), approved (done) {}
        bool noteStayedAtPress (int) const override { return stayed; }
        void approve() override { *approved = true; }
    };
    // The order matters. The first pass selects and offers only the first note, so the second note
    // is still outside the loop when the second pass offers both. The other way round, both would
    // already be members and the plain click would prove nothing about joining.
    for (const bool stayed : { true, false })
    {
        roll.selectedNoteIds = { b.id, a.id };
        roll.clickSelectNoteId = a.id;
        roll.calls.clear();
        const int commits = roll.projectionCommitChecks;
        bool approved = false;
        roll.installDragModifier (std::make_unique<StillMove> (roll, stayed, &approved));
        // No press comes before this release; the installed modifier and the click note id set
        // above are the state a press would have left.
        Mouse { roll }.up (10, 10);
        EXPECT_TRUE (approved);
        EXPECT_EQ (roll.activeDragModifier, nullptr);
        EXPECT_EQ (roll.clickSelectNoteId, -1);
        const std::set<int> selected = stayed ? std::set<int> { a.id } : std::set<int> { a.id, b.id };
        EXPECT_EQ (roll.selectedNoteIds, selected)
            << "a plain click on a note of a larger selection selects only it";
        EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
        for (const int id : roll.selectedNoteIds)
            EXPECT_EQ (r.notes().findNoteById (id)->loopId, loop) << "the selected notes are offered to the loops";
    }
}

TEST (PianoRollMouse, LinkLineReleases)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto source = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto target = zibrotest::addStoredNote (*r.p, 67, 2.0f, 1.0f);
    const auto third = zibrotest::addStoredNote (*r.p, 55, 4.0f, 1.0f);
    // Where a note is now (a link may have moved its slave).
    const auto at = [&] (const Sonvale::Note& n) { return rolltest::centreOf (roll, *r.notes().findTimelineNoteById (n.id)); };
    // Draws one link line and checks the state around it. The press and drag use the same
    // modifiers throughout, while the given flags reach only the release, so Alt counts at the
    // moment of letting go.
    const auto line = [&] (const Sonvale::Note& from, juce::Point<int> to, int flags = 0)
    {
        m.down (at (from).x, at (from).y, left | shift | ctrl);
        EXPECT_TRUE (roll.isDraggingLinkLine);
        m.drag (to.x, to.y, left | shift | ctrl);
        EXPECT_EQ (roll.linkLineEnd, to.toFloat());
        m.up (to.x, to.y, flags);
        EXPECT_FALSE (roll.isDraggingLinkLine);
        EXPECT_TRUE (roll.selectedNoteIds.empty());
    };

    auto steps = undoCount (*r.p);
    line (source, { 700, 900 });
    line (source, at (source));
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (undoCount (*r.p), steps) << "on nothing or on the source: no edit, no step";

    line (source, at (target));
    EXPECT_TRUE (hasLink (r, target.id, source.id)) << "the note under the pointer becomes the slave";
    steps = undoCount (*r.p);
    line (source, at (target));
    EXPECT_EQ (r.notes().getLinks().size(), 1u);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "an existing slave: no change but an undo step";

    // The target is the slave of the source here, so a line drawn from slave to master deletes
    // that link and adds none in the other direction.
    line (target, at (source));
    EXPECT_TRUE (r.notes().getLinks().empty()) << "a reverse link is removed";

    // Pitch 67 is 12 semitones above 55, which is the ratio 2 to 1. The target now has a master
    // other than the source, which the next two lines drawn either keep or replace.
    zibrotest::addLink (*r.p, target.id, third.id, 2, 1); // an octave: the target stays on its row
    line (source, at (target), alt);
    EXPECT_TRUE (hasLink (r, target.id, source.id));
    EXPECT_TRUE (hasLink (r, target.id, third.id)) << "with Alt the other master stays";
    for (const auto& l : r.notes().getLinks())
        if (l.masterNoteId == source.id)
            r.notes().deleteLinkById (l.id);
    // The target's remaining master is the third note, so this line must both add the source and
    // drop the third.
    line (source, at (target));
    EXPECT_TRUE (hasLink (r, target.id, source.id));
    EXPECT_FALSE (hasLink (r, target.id, third.id)) << "without Alt the slave keeps one master";
}

TEST (PianoRollMouse, ReleaseEndsTheFirstOfSeveralGestures)
{
    RollRig r;
    auto& roll = *r.roll;
    // The flags are set by hand to have three gestures active at once. The release must take the
    // phoneme boundary before the time and box selections, and reset its note id along with its
    // flag.
    roll.isDraggingPhonemeBoundary = true;
    roll.phonemeDragNoteId = 5;
    roll.isTimeSelecting = true;
    roll.isBoxSelecting = true;
    Mouse { roll }.up (10, 10);
    EXPECT_FALSE (roll.isDraggingPhonemeBoundary);
    EXPECT_EQ (roll.phonemeDragNoteId, -1);
    EXPECT_TRUE (roll.isTimeSelecting) << "only the first gesture ends";
    EXPECT_TRUE (roll.isBoxSelecting);
}
