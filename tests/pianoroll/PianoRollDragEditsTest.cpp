// Each drag is one edit: a committed drag is one undo step that undoes to
// the project before its press; a cancelled one (Escape) leaves the project
// as it was before the press, host state and every note, link and loop, and
// no undo step, for the move, the resize, the duplicate drag and the
// property drags alike.

#include "NoteDragsTestRig.h"

#include "processor/UndoSteps.h"
#include "support/HostStateText.h"

#include <functional>

using namespace notedragstest;

namespace
{
struct Drag
{
    const char* name;
    // Where the press lands (the roll's pixels) and its keys.
    std::function<juce::Point<int> (RollRig&, int note)> press;
    int flags;
};

// A project with links, a note loop and cents to keep: a master, its
// slave, and a note of a loop.
int linkedProject (RollRig& r)
{
    const auto master = zibrotest::addStoredNote (*r.p, 48, 0.0f, 8.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f, 0, 12.0f);
    zibrotest::addLink (*r.p, slave.id, master.id, 5, 2);
    const auto looped = zibrotest::addStoredNote (*r.p, 70, 10.0f, 1.0f);
    const int loop = r.notes().createNoteLoop (10.0f, 12.0f, 72.0f, 68.0f, 0);
    r.notes().addNoteToLoop (looped.id, loop);
    r.notes().setLoopRepetitions (loop, 2);
    return slave.id;
}

juce::Point<int> bodyOf (RollRig& r, int id)
{
    const auto n = stored (r, id);
    return { r.roll->beatToX (n.startBeat + n.lengthBeats * 0.5f), r.roll->midiNoteToY (n.midiNote) + 13 };
}

juce::Point<int> endOf (RollRig& r, int id)
{
    const auto n = stored (r, id);
    return { r.roll->beatToX (n.startBeat + n.lengthBeats) - 2, r.roll->midiNoteToY (n.midiNote) + 13 };
}

const Drag drags[] = {
    { "move", bodyOf, left },
    { "resize", endOf, left },
    { "duplicate", bodyOf, left | shift },
    { "velocity", bodyOf, left | juce::ModifierKeys::altModifier },
};
} // namespace

TEST (PianoRollDragEdits, ACancelledDragLeavesTheProjectAsItWasAndACommittedOneIsOneUndoStep)
{
    for (const auto& d : drags)
    {
        RollRig r;
        auto& roll = *r.roll;
        roll.setSnapDivision (4);
        Mouse m { roll };
        const int note = linkedProject (r);
        const auto before = zibrotest::hostStateText (*r.p);
        const auto notesBefore = r.notes().getNotes().size();
        const auto undo = undoCount (*r.p);

        // Escape mid-drag.
        const auto at = d.press (r, note);
        m.down (at, d.flags);
        m.drag (at + juce::Point<int> (2, 0), d.flags);
        m.drag (at + juce::Point<int> (108, -54), d.flags);
        ASSERT_NE (zibrotest::hostStateText (*r.p), before) << d.name << ": the drag changed nothing to cancel";
        EXPECT_TRUE (roll.cancelActiveDragModifier()) << d.name;
        m.up (at + juce::Point<int> (108, -54));
        EXPECT_EQ (undoCount (*r.p), undo) << d.name << ": no undo step";
        EXPECT_EQ (r.notes().getNotes().size(), notesBefore) << d.name;
        const auto after = zibrotest::hostStateText (*r.p);
        EXPECT_EQ (after, before) << d.name << ": " << zibrotest::firstDifference (before, after);

        // The same drag released: one step, which undoes to before the press.
        const auto again = d.press (r, note);
        m.down (again, d.flags);
        m.drag (again + juce::Point<int> (2, 0), d.flags);
        m.drag (again + juce::Point<int> (108, -54), d.flags);
        m.up (again + juce::Point<int> (108, -54));
        EXPECT_EQ (undoCount (*r.p), undo + 1) << d.name;
        EXPECT_NE (zibrotest::hostStateText (*r.p), before) << d.name;
        r.p->getUndoSteps().undo();
        EXPECT_EQ (zibrotest::hostStateText (*r.p), before) << d.name;
    }
}
