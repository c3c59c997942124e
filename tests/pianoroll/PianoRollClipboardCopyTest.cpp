// Copying the time selection or the selection with inner links and CC lanes, and pasting as one undo step.

#include "ClipboardTestRig.h"

using namespace clipboardtest;

// The tests drive copy and paste on a roll with its own processor and ruler, each rig starting
// from an empty song. A copy takes its notes from the ruler's time selection if there is one,
// otherwise from the selected notes, and stores beats relative to a start. A paste adds those
// offsets to the time selection's start, or to the snapped playhead, then selects the new notes
// and clears the time selection. The second paste relies on the clipboard surviving the first.
// Here the first rig copies by time and the second by selection, so their clipboards stay apart.
TEST (PianoRollClipboard, CopiesTheTimeSelectionOrTheSelectionWithTheirInnerLinks)
{
    ClipboardRig r;
    auto& roll = *r.roll;
    // It starts before the selection but sounds into it, so it is copied with a negative offset:
    // 1.5 - 2.0 = -0.5.
    const auto early = zibrotest::addStoredNote (*r.p, 60, 1.5f, 1.0f);
    zibrotest::addStoredNote (*r.p, 62, 4.0f, 1.0f);
    r.timeSelection (2.0f, 4.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardNotes.size(), 1u) << "a note starting at the end is not under the selection";
    EXPECT_EQ (roll.clipboardNotes[0].copiedNoteId, early.id);
    EXPECT_FLOAT_EQ (roll.clipboardNotes[0].offsetBeats, -0.5f);
    EXPECT_FLOAT_EQ (roll.clipboardNotes[0].note.lengthBeats, 1.0f) << "copied whole";
    // The span is the time selection's length, 4 - 2, not the extent of the copied note.
    EXPECT_FLOAT_EQ (roll.clipboardSpanBeats, 2.0f);

    ClipboardRig s;
    auto& roll2 = *s.roll;
    const auto master = zibrotest::addStoredNote (*s.p, 48, 0.0f, 1.0f);
    const auto a = zibrotest::addStoredNote (*s.p, 60, 8.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*s.p, 64, 9.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (*s.p, 67, 10.0f, 1.0f);
    // The slave comes first and the master second, then their harmonics and an optional octave.
    // The link from a to master has one end outside the selection, so only two of the three can be
    // copied.
    zibrotest::addLink (*s.p, b.id, a.id, 5, 4);
    zibrotest::addLink (*s.p, c.id, a.id, 3, 2, 1);
    zibrotest::addLink (*s.p, a.id, master.id, 2, 1);
    roll2.selectedNoteIds = { c.id, a.id, b.id };
    roll2.copyNotesToClipboard();
    ASSERT_EQ (roll2.clipboardNotes.size(), 3u);
    // Without a time selection, offsets count from the earliest selected note: 8, 9 and 10 become
    // 0, 1 and 2. The span runs to the last note's end, 11 - 8 = 3.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (roll2.clipboardNotes[i].offsetBeats, (float) i);
    EXPECT_FLOAT_EQ (roll2.clipboardSpanBeats, 3.0f);
    ASSERT_EQ (roll2.clipboardLinks.size(), 2u) << "the link to the unselected master stays behind";
    EXPECT_EQ (roll2.clipboardLinks[1].slaveNoteId, c.id);
    EXPECT_EQ (roll2.clipboardLinks[1].slaveHarmonic, 3);
    EXPECT_EQ (roll2.clipboardLinks[1].masterHarmonic, 2);
    EXPECT_EQ (roll2.clipboardLinks[1].octaveTranspose, 1);

    // Nothing selected, no time selection: the clipboard empties.
    roll2.selectedNoteIds.clear();
    s.log.clear();
    roll2.copyNotesToClipboard();
    EXPECT_TRUE (roll2.clipboardNotes.empty() && roll2.clipboardLinks.empty() && roll2.clipboardCCAutomation.empty());
    EXPECT_EQ (roll2.clipboardSpanBeats, 0.0f);
    ASSERT_FALSE (s.log.empty());
    EXPECT_EQ (s.log.back(), "[COPY] Copied 0 notes + 0 links + 0 CC lanes to clipboard, length=0");

    // Selected ids that no longer stand copy nothing and leave a span of 0, not a negative one.
    roll2.selectedNoteIds = { 9999 };
    roll2.copyNotesToClipboard();
    EXPECT_EQ (roll2.clipboardSpanBeats, 0.0f);
}

// Lanes are keyed by track id and CC number. Removing the first track makes ids and positions
// differ, so a copy that stored positions would miss both keys looked up here.
TEST (PianoRollClipboard, CopiesTheCCLanesOfEveryTrackByItsId)
{
    ClipboardRig r (3);
    auto& roll = *r.roll;
    // Ids that no longer match positions: the first track removed.
    const int added = r.p->getTrackSettings().addTrack (false);
    ASSERT_GE (added, 0);
    r.p->getTrackSettings().removeTrack (0);
    const auto ids = r.trackIds();
    ASSERT_EQ (ids.size(), 3u);
    ASSERT_NE (ids[0], 0);
    setLane (*r.p, ids[0], 1, { { 1.0f, 0.2f }, { 5.0f, 0.8f } });
    setLane (*r.p, ids[2], 74, { { 3.0f, 0.6f } });
    // The only note is on the first track, yet the last track's lane is copied as well: lanes
    // follow the time span, not the tracks of the copied notes.
    zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f, ids[0]);
    r.timeSelection (2.0f, 4.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardCCAutomation.size(), 2u);
    const auto lane = laneOf (1, { { 1.0f, 0.2f }, { 5.0f, 0.8f } });
    // Both lane points, at 1 and 5, lie outside 2..4, so the clipboard holds just the lane's
    // values at the two edges, at offsets 0 and 2.
    expectPoints (roll.clipboardCCAutomation.at (Key { ids[0], 1 }),
                  { { 0.0f, lane.getValueAtBeat (2.0f) }, { 2.0f, lane.getValueAtBeat (4.0f) } }, "CC 1");
    // The single point at beat 3 lands at offset 1, between two edge values that equal it.
    expectPoints (roll.clipboardCCAutomation.at (Key { ids[2], 74 }), { { 0.0f, 0.6f }, { 1.0f, 0.6f }, { 2.0f, 0.6f } },
                  "CC 74 of the last track, under its own id");
}

TEST (PianoRollClipboard, PastesAtTheSelectionStartAsOneUndoStepAndAgain)
{
    ClipboardRig r;
    auto& roll = *r.roll;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 9.0f, 1.0f);
    zibrotest::addLink (*r.p, b.id, a.id, 5, 4);
    roll.selectedNoteIds = { a.id, b.id };
    roll.copyNotesToClipboard();
    const auto clipboardBefore = roll.clipboardNotes.size();

    // Nothing to paste: no undo step.
    const auto undoBefore = undoCount (*r.p);
    {
        ClipboardRig empty;
        empty.roll->pasteNotesFromClipboard();
        EXPECT_EQ (undoCount (*empty.p), 0u);
    }

    std::set<int> firstPaste;
    // The two presses paste at beats 20 and 30. Each must add exactly one undo step for its two
    // notes and their link together.
    for (int press = 0; press < 2; ++press)
    {
        const auto before = r.notes().getNotes().size();
        r.timeSelection (20.0f + 10.0f * (float) press, 24.0f + 10.0f * (float) press);
        // Reset after setting the time selection, so the count below covers only the callback that
        // the paste causes by clearing it.
        r.rulerCallbacks = 0;
        roll.pasteNotesFromClipboard();
        EXPECT_EQ (undoCount (*r.p), undoBefore + 1 + (size_t) press);
        EXPECT_EQ (r.notes().getNotes().size(), before + 2);
        const auto made = notesById (r, roll.selectedNoteIds);
        ASSERT_EQ (made.size(), 2u) << "the pasted notes are the selection";
        EXPECT_FLOAT_EQ (made[0].startBeat, 20.0f + 10.0f * (float) press);
        EXPECT_FLOAT_EQ (made[1].startBeat, 21.0f + 10.0f * (float) press);
        const auto* link = zibrotest::linkBetween (r.notes(), made[1].id, made[0].id);
        ASSERT_NE (link, nullptr) << "the link among them is made again";
        EXPECT_EQ (link->slaveHarmonic, 5);
        EXPECT_EQ (link->masterHarmonic, 4);
        EXPECT_FALSE (r.ruler.hasSelection());
        EXPECT_EQ (r.rulerCallbacks, 1);
        EXPECT_EQ (roll.clipboardNotes.size(), clipboardBefore) << "the clipboard stays";
        // The set is empty on the first press, so this comparison takes effect on the second,
        // where reused ids would show up.
        for (const int id : roll.selectedNoteIds)
            EXPECT_EQ (firstPaste.count (id), 0u) << "new ids each time";
        firstPaste = roll.selectedNoteIds;
    }

    // A link with an octave above its ratio: the pasted slave sounds as the copied one.
    {
        ClipboardRig o;
        const auto root = zibrotest::addStoredNote (*o.p, 60, 0.0f, 1.0f);
        const auto high = zibrotest::addStoredNote (*o.p, 79, 1.0f, 1.0f);
        // A ratio of 3:2 plus one octave is three times the root, about 19 semitones, which is why
        // the slave is stored at 79. The paste has to carry the octave along with the harmonics
        // for the frequencies to agree.
        zibrotest::addLink (*o.p, high.id, root.id, 3, 2, 1);
        o.roll->selectedNoteIds = { root.id, high.id };
        o.roll->copyNotesToClipboard();
        o.timeSelection (8.0f, 10.0f);
        o.roll->pasteNotesFromClipboard();
        const auto made = notesById (o, o.roll->selectedNoteIds);
        ASSERT_EQ (made.size(), 2u);
        EXPECT_NEAR (o.notes().getActualNoteFrequency (made[1].id), o.notes().getActualNoteFrequency (high.id), 0.01);
    }

    // Without a time selection: at the playhead snapped to the grid.
    roll.snapDivision = 1;
    // The previous paste cleared the time selection, so the playhead decides: 40.4 snaps to 40.
    rolltest::transportOf (*r.p).setPreviewPlayheadBeat (40.4);
    roll.pasteNotesFromClipboard();
    EXPECT_FLOAT_EQ (notesById (r, roll.selectedNoteIds).front().startBeat, 40.0f);

    const auto links = r.notes().getLinks().size();
    rolltest::undo (*r.p);
    // Two original notes and three pastes of two make 8. Undoing the last paste leaves 6 and takes
    // away its one link.
    EXPECT_EQ (r.notes().getNotes().size(), 6u);
    EXPECT_EQ (r.notes().getLinks().size(), links - 1);
}
