// The resize edges through the mouse handlers on a real processor, the edge auto-pan carrying moved notes and
// Escape after a live synced clip-note move.

#include "NoteDragsTestRig.h"

#include "editing/NoteStore.h"

#include "pianoroll/NoteResizeModifier.h"

#include <cmath>
#include <map>

using namespace notedragstest;

// --- the resize ---

namespace
{
// Gives a point one pixel inside the bar's start or end, halfway down its row, so that a press
// there takes hold of the resize edge. It reads the stored note at the moment of the call, so
// after a resize, a cancel or a regenerated repetition the point has to be fetched again.
juce::Point<int> edgeOf (RollRig& r, int id, bool start)
{
    const auto n = stored (r, id);
    const auto h = r.roll->noteHandlesFor (n);
    return { start ? h.barLeft + 1 : h.barRight - 1, r.roll->midiNoteToY (n.midiNote) + (int) r.roll->noteHeight / 2 };
}
// Assumes 54 pixels per beat and rounds to a whole pixel: beat 5.1 is 275.4, so x is 275. A
// different zoom in the rig would shift the drag targets in this file.
int xOf (float beat) { return (int) std::lround (beat * 54.0f); }
} // namespace

TEST (PianoRollNoteResize, TheStartSnapsAndStopsAtTheShortestLength)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto undo = undoCount (*r.p);
    const auto at = edgeOf (r, note.id, true);
    m.down (at);
    ASSERT_NE (dynamic_cast<PianoRollComponent::NoteResizeModifier*> (roll.activeDragModifier.get()), nullptr);
    // Division 4 gives steps of 0.25 beat, so 5.1 snaps to 5.0. The end stays at beat 6, which
    // leaves a length of 1.
    m.drag ({ xOf (5.1f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 1.0f);
    m.drag ({ xOf (5.75f), at.y });
    // 5.95 would snap to 6.0, the note's own end, and leave no length. The start therefore stops
    // at 6 - 0.25 = 5.75, where the drag before had already put it.
    m.drag ({ xOf (5.95f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 0.25f) << "the grid step is the shortest length";
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.75f);

    // Escape puts it back and leaves no step.
    roll.cancelActiveDragModifier();
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 4.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 2.0f);
    EXPECT_EQ (undoCount (*r.p), undo);

    // With a grid finer than 1/16 the floor is 1/16 beat.
    roll.setSnapDivision (32);
    const auto end = edgeOf (r, note.id, false);
    m.down (end);
    // Beat 1 lies left of the note's start at 4, so the wanted length is negative. A step of 1/32
    // beat would allow 0.03125, but the floor of 0.0625 holds.
    m.drag ({ xOf (1.0f), end.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 0.0625f);
    m.up ({ xOf (1.0f), end.y });
    EXPECT_FLOAT_EQ (r.notes().getNoteStore().lastNoteLength, 0.0625f) << "new notes take the last length";
}

TEST (PianoRollNoteResize, ThreeSelectedGrowTogetherOrEndTogether)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 1.0f, 2.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 64, 5.0f, 0.5f);
    select (r, { a.id, b.id, c.id });
    const auto at = edgeOf (r, a.id, false);
    m.down (at);
    // The grabbed end goes from beat 1 to 2, and that change of +1 is added to the length of each
    // selected note: 1, 2 and 0.5 become 2, 3 and 1.5.
    m.drag ({ xOf (2.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, a.id).lengthBeats, 2.0f);
    EXPECT_FLOAT_EQ (stored (r, b.id).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, c.id).lengthBeats, 1.5f);
    // Shift switches the running drag from a shared change to a shared end. The pointer asks for
    // beat 4, but the last note starts at 5 and needs 0.25, so the common end is raised to 5.25
    // and the lengths become 5.25, 4.25 and 0.25.
    m.drag ({ xOf (4.0f), at.y }, left | shift);
    EXPECT_FLOAT_EQ (roll.resizeCommonEndBeat, 5.25f) << "no note ends before its start + the shortest length";
    for (const int id : { a.id, b.id, c.id })
        EXPECT_FLOAT_EQ (stored (r, id).startBeat + stored (r, id).lengthBeats, 5.25f) << id;
    m.up ({ xOf (4.0f), at.y }, shift);
    // -1 stands for no common end; the release has to put it back so that the value does not
    // outlive the gesture.
    EXPECT_FLOAT_EQ (roll.resizeCommonEndBeat, -1.0f);
}

TEST (PianoRollNoteResize, CtrlRipplesAndItsReleaseUndoesIt)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto later = zibrotest::addStoredNote (*r.p, 67, 7.0f, 1.0f, 0);
    const auto earlier = zibrotest::addStoredNote (*r.p, 55, 1.0f, 1.0f, 0);
    const auto at = edgeOf (r, note.id, false);
    m.down (at);
    // The end moves from 6 to 7, and the note starting at 7, behind the old end, is pushed by that
    // same beat to 8. The one at beat 1 lies before the resized note and stays.
    m.drag ({ xOf (7.0f), at.y }, left | ctrl);
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, later.id).startBeat, 8.0f) << "pushed by the length change";
    EXPECT_FLOAT_EQ (stored (r, earlier.id).startBeat, 1.0f);
    // The pointer is at the same place as before and only Ctrl is missing, so the later note's
    // return comes from the modifier alone; the resize itself stays.
    m.drag ({ xOf (7.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, later.id).startBeat, 7.0f) << "Ctrl let go: back";
    m.up ({ xOf (7.0f), at.y });
}

TEST (PianoRollNoteResize, ABouncedSampleFollowsItsLengthAndARepetitionResizesItsLoop)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    // The file does not exist, so what follows rests on the note's own fields. The rate starts at
    // 1.5 rather than 1 to show that the resize scales the present rate: 1.5 * 2 / 1 = 3.
    edit (r, note.id, [] (Sonvale::Note& n) {
        n.editDetails().samplePath = "/no/such/bounce.wav";
        n.bounced = true;
        n.editDetails().samplePlaybackRate = 1.5f;
    });
    const auto at = edgeOf (r, note.id, false);
    m.down (at);
    m.drag ({ xOf (5.0f), at.y });
    EXPECT_FLOAT_EQ (stored (r, note.id).lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (r, note.id).details().samplePlaybackRate, 3.0f) << "half the length, twice the rate";
    m.up ({ xOf (5.0f), at.y });

    // A plain sample note keeps its rate, except in the Shift stretch gesture.
    const auto plain = zibrotest::addStoredNote (*r.p, 72, 10.0f, 2.0f);
    edit (r, plain.id, [] (Sonvale::Note& n) { n.editDetails().samplePath = "/no/such/take.wav"; });
    const auto plainEnd = edgeOf (r, plain.id, false);
    m.down (plainEnd);
    m.drag ({ xOf (11.0f), plainEnd.y });
    EXPECT_FLOAT_EQ (stored (r, plain.id).lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (r, plain.id).details().samplePlaybackRate, 1.0f);
    m.up ({ xOf (11.0f), plainEnd.y });
    const auto stretchEnd = edgeOf (r, plain.id, false);
    // Shift is already down at the press here, which is what sets the stretch flag; it is checked
    // before any drag. Going from 1 beat to 2 then halves the rate from 1.0 to 0.5.
    m.down (stretchEnd, left | shift);
    ASSERT_TRUE (roll.resizeStretchesSample);
    m.drag ({ xOf (12.0f), stretchEnd.y }, left | shift);
    EXPECT_FLOAT_EQ (stored (r, plain.id).lengthBeats, 2.0f);
    EXPECT_NEAR (stored (r, plain.id).details().samplePlaybackRate, 0.5f, 1e-5f) << "stretched to twice the length";
    m.up ({ xOf (12.0f), stretchEnd.y }, shift);
    EXPECT_FALSE (roll.resizeStretchesSample);

    const auto source = zibrotest::addStoredNote (*r.p, 48, 20.0f, 1.0f);
    // The loop spans beats 20 to 22 and pitches 46 to 50, so the source at pitch 48 lies inside
    // it.
    const int loop = r.notes().createNoteLoop (20.0f, 22.0f, 50.0f, 46.0f, source.trackId);
    r.notes().addNoteToLoop (source.id, loop);
    r.notes().setLoopRepetitions (loop, 3);
    // The repetitions by iteration: the release regenerates them under new ids.
    const auto repetitions = [&] {
        std::vector<Sonvale::Note> found;
        for (const auto& n : r.notes().getNotes())
            if (n.sourceNoteId == source.id && n.loopIteration > 0)
                found.push_back (n);
        // Sorting by iteration gives the indexes below a fixed meaning, whatever order the store
        // keeps its notes in.
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.loopIteration < b.loopIteration; });
        return found;
    };
    auto reps = repetitions();
    ASSERT_GE (reps.size(), 2u);
    select (r, { reps[0].id });
    const auto end = edgeOf (r, reps[0].id, false);
    m.down (end);
    // The edge belongs to a repetition, yet the new length of 1.5 is written to the source note
    // and from there reaches the other repetitions.
    m.drag ({ xOf (reps[0].startBeat + 1.5f), end.y });
    m.up ({ xOf (reps[0].startBeat + 1.5f), end.y });
    EXPECT_FLOAT_EQ (stored (r, source.id).lengthBeats, 1.5f);
    // The ids fetched before the release are stale now, so the list has to be read again before a
    // repetition is looked up or grabbed.
    reps = repetitions();
    ASSERT_EQ (reps.size(), 3u);
    for (const auto& rep : reps)
        EXPECT_FLOAT_EQ (rep.lengthBeats, 1.5f) << rep.loopIteration;

    // Escape restores the repetitions too.
    const auto again = edgeOf (r, reps[0].id, false);
    m.down (again);
    m.drag ({ xOf (reps[0].startBeat + 0.5f), again.y });
    // During the drag the ids still hold, so the second repetition can be looked up directly; it
    // follows live although the first one is being dragged.
    ASSERT_FLOAT_EQ (stored (r, reps[1].id).lengthBeats, 0.5f);
    roll.cancelActiveDragModifier();
    EXPECT_FLOAT_EQ (stored (r, source.id).lengthBeats, 1.5f);
    for (const auto& rep : repetitions())
        EXPECT_FLOAT_EQ (rep.lengthBeats, 1.5f) << rep.loopIteration;
}

TEST (PianoRollNoteMove, TheEdgeAutoPanCarriesTheNotes)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (1);
    juce::Viewport viewport;
    viewport.setScrollBarsShown (false, false);
    // The false leaves ownership of the roll with the rig; the viewport must not delete it.
    viewport.setViewedComponent (&roll, false);
    viewport.setSize (600, 400);
    viewport.setViewPosition (1000, 1000);
    Mouse m { roll };
    // Content y 1200 is 200 pixels below the top of the view, mid-height, which keeps the pointer
    // away from the top and bottom edges. The note starts 100 pixels from the left.
    const int row = roll.yToMidiNote (1200);
    const auto note = zibrotest::addStoredNote (*r.p, row, 1100.0f / 54.0f, 1.0f);
    const auto at = centre (r, note.id);
    m.down (at);
    // The view covers x 1000 to 1600, so this is 10 pixels short of its right edge, near enough to
    // start the auto-pan.
    const juce::Point<int> edge (1000 + 590, at.y);
    m.drag (edge);
    const float before = stored (r, note.id).startBeat;
    ASSERT_TRUE (roll.autoPanActive);
    // Ten frames at 60 per second, with the clock moved on by hand before each callback. The mouse
    // sends nothing meanwhile, so any further movement of the note comes from the timer.
    for (int i = 0; i < 10; ++i)
    {
        r.clock.ms += 1000.0 / 60.0;
        roll.timerCallback();
    }
    EXPECT_GT (viewport.getViewPositionX(), 1000);
    EXPECT_GT (stored (r, note.id).startBeat, before) << "the notes follow the scroll";
    // The pointer has stayed put on screen while the roll slid under it, so its position in roll
    // coordinates has grown by the scrolled distance.
    m.up (edge + juce::Point<int> (viewport.getViewPositionX() - 1000, 0));
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollNoteMove, EscapeAfterALiveSyncedClipNoteMoveRestoresTheClip)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 7, 8.0f, 2.0f, 2, { 62 }, &ids);
    // The second pass is the one dragged, while the live check below reads the first. Only an edit
    // that reaches the clip's own note can show up there.
    const auto pass = rolltest::instance (*r.p, 7, ids[0], 1);
    ASSERT_TRUE (pass);
    const auto undo = undoCount (*r.p);
    const auto at = rolltest::centreOf (roll, *pass);
    m.down (at);
    ASSERT_FALSE (roll.linkedProjectionEdits.empty()) << "the press stands the instance as a scratch note";
    // One row is 27 pixels high, so this is one semitone up, from 62 to 63.
    m.drag (at + juce::Point<int> (0, -27));
    EXPECT_EQ (rolltest::instance (*r.p, 7, ids[0], 0)->midiNote, 63) << "the clip follows live";
    roll.cancelActiveDragModifier();
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ (rolltest::instance (*r.p, 7, ids[0], p)->midiNote, 62) << "pass " << p;
    EXPECT_EQ (undoCount (*r.p), undo);
}
