// Pasted notes by track position with their CC, trimmed overlaps, missing lanes, and a render thread reading
// while a paste writes.

#include "ClipboardTestRig.h"

using namespace clipboardtest;

// The tests cover what a paste does to the song around it: which tracks receive the notes and
// lanes, what happens to older notes in the way, and whether rendering can go on meanwhile. Notes
// shift by track position towards the selected track, while CC lanes return to the track id they
// were copied from. Here the same check runs once with ids equal to positions and once with ids 21
// to 36, so code that mixes up ids and positions fails in the second round.
TEST (PianoRollClipboard, PastedNotesMoveByTrackPositionsAndTheirCCStaysOnItsTrack)
{
    for (const bool renumbered : { false, true })
    {
        ClipboardRig r (16);
        auto& roll = *r.roll;
        auto& tracks = r.p->getTrackSettings();
        if (renumbered)
        {
            // Ids only grow: 21 more tracks, then the first 21 removed.
            for (int i = 0; i < 21; ++i)
                ASSERT_GE (tracks.addTrack (false), 0);
            for (int id = 0; id <= 20; ++id)
                tracks.removeTrack (id);
        }
        const auto ids = r.trackIds();
        ASSERT_EQ (ids.size(), 16u);
        ASSERT_EQ (ids.front(), renumbered ? 21 : 0);
        zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, ids[1]);
        zibrotest::addStoredNote (*r.p, 62, 1.0f, 1.0f, ids[14]);
        setLane (*r.p, ids[1], 11, { { 0.0f, 0.3f }, { 1.0f, 0.6f } });
        r.timeSelection (0.0f, 2.0f);
        roll.copyNotesToClipboard();
        // The lane is cut back to one point, so that the points added by the paste can be counted.
        setLane (*r.p, ids[1], 11, { { 0.0f, 0.3f } });

        // The selected track sets the shift: from position 1 to 3 is +2. Position 14 would become
        // 16 and is held at 15.
        roll.setLocalSelectedTrack (ids[3]);
        r.timeSelection (8.0f, 10.0f);
        roll.pasteNotesFromClipboard();
        const auto made = notesById (r, roll.selectedNoteIds);
        ASSERT_EQ (made.size(), 2u);
        EXPECT_EQ (made[0].trackId, ids[3]) << "track position 1 -> 3";
        EXPECT_EQ (made[1].trackId, ids[15]) << "position 14 -> 15, the last track";
        // The remaining point at beat 0 plus pasted points at 8, 9 and 10 make four. The copied
        // edge value and the point at the same beat become one.
        EXPECT_EQ (pointsOf (*r.p, ids[1], 11).size(), 4u) << "the CC goes back to the track it came from";
        EXPECT_FALSE (hasLane (*r.p, ids[3], 11));
    }
}

// Pasted at beat 10, the copies start at 10 and 11 on key 60 and at 12 on key 64. The older notes
// are placed to meet them in three ways: overlapped, sharing a start, and on another key.
TEST (PianoRollClipboard, PasteTrimsOlderOverlapsNotThePastedNotesAndCreatesMissingLanes)
{
    ClipboardRig r;
    auto& roll = *r.roll;
    const auto first = zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f);
    zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
    zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    setLane (*r.p, 0, 7, { { 0.0f, 1.0f }, { 1.0f, 0.25f } });
    r.timeSelection (0.0f, 3.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardNotes.size(), 3u);
    {
        // The lanes are emptied under their lock after the copy, so the paste has to create the CC
        // 7 lane itself.
        auto& automation = r.p->getRecording().getCCAutomation (0);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        automation.lanes.clear();
    }
    const auto older = zibrotest::addStoredNote (*r.p, 60, 9.0f, 4.0f);
    const auto sameStart = zibrotest::addStoredNote (*r.p, 64, 12.0f, 1.0f);
    const auto otherKey = zibrotest::addStoredNote (*r.p, 65, 10.0f, 4.0f);
    // Only the start of this selection places the paste. The clipboard spans 3 beats, so its last
    // note still lands at 12, where the selection ends.
    r.timeSelection (10.0f, 12.0f);
    roll.pasteNotesFromClipboard();

    const auto made = notesById (r, roll.selectedNoteIds);
    ASSERT_EQ (made.size(), 3u);
    EXPECT_EQ (r.notes().findNoteById (sameStart.id), nullptr) << "an older note where a pasted one starts goes";
    EXPECT_FLOAT_EQ (r.notes().findNoteById (otherKey.id)->lengthBeats, 4.0f) << "another key is left alone";
    // The first copy lasts from 10 to 12 and overlaps the second at 11. The source notes
    // overlapped in the same way, so both keep 2 beats.
    EXPECT_FLOAT_EQ (made[0].lengthBeats, 2.0f) << "the pasted notes do not trim one another";
    EXPECT_FLOAT_EQ (made[1].lengthBeats, 2.0f);
    const auto* trimmed = r.notes().findNoteById (older.id);
    ASSERT_NE (trimmed, nullptr);
    // The older note began at 9 and lasted 4 beats; cut at 10, it keeps 1.
    EXPECT_FLOAT_EQ (trimmed->lengthBeats, 1.0f) << "the older note overlapped at 10 is cut there";
    EXPECT_NE (r.notes().findNoteById (first.id), nullptr);

    const auto lane = pointsOf (*r.p, 0, 7);
    ASSERT_FALSE (lane.empty());
    EXPECT_EQ (lane.front().beat, 0.0f);
    EXPECT_EQ (lane.front().value, 1.0f) << "a new CC 7 lane starts at (0, 1.0)";
    EXPECT_NEAR (lane[1].beat, 10.0f, 1e-5);
    EXPECT_NEAR (lane[1].value, 1.0f, 1e-5);
    EXPECT_NEAR (lane[2].beat, 11.0f, 1e-5);
    EXPECT_NEAR (lane[2].value, 0.25f, 1e-5);

    rolltest::undo (*r.p);
    EXPECT_TRUE (pointsOf (*r.p, 0, 7).empty()) << "undo takes the pasted lane back";
    EXPECT_FLOAT_EQ (r.notes().findNoteById (older.id)->lengthBeats, 4.0f);
}

// Each paste writes 40 notes, 20 links and two dense lanes while another thread renders. The final
// counts show that no write was lost.
TEST (PianoRollClipboard, ARenderThreadReadsWhileAPasteWritesNotesLinksAndLanes)
{
    ClipboardRig r (2);
    auto& roll = *r.roll;
    for (int i = 0; i < 40; ++i)
    {
        const auto n = zibrotest::addStoredNote (*r.p, 48 + i % 24, (float) i * 0.25f, 0.5f, i % 2);
        // Every odd note is linked to the one stored just before it, which relies on ids being
        // handed out consecutively.
        if (i % 2 == 1)
            zibrotest::addLink (*r.p, n.id, n.id - 1, 3, 2);
    }
    std::vector<Point> dense;
    for (int i = 0; i < 2000; ++i)
        dense.push_back ({ (float) i * 0.005f, (float) (i % 100) / 100.0f });
    setLane (*r.p, 0, 1, dense);
    setLane (*r.p, 1, 74, dense);
    r.timeSelection (0.0f, 10.0f);
    roll.copyNotesToClipboard();
    ASSERT_EQ (roll.clipboardLinks.size(), 20u);

    rolltest::prepareToPlay (*r.p, 48000.0, 256);
    rolltest::transportOf (*r.p).startPreviewTransport (false);
    {
        // The scope ends the renderer before releaseResources runs.
        rolltest::BackgroundRender renderer (*r.p);
        for (int round = 0; round < 4; ++round)
        {
            // Starts 12 beats apart leave room for the 10-beat material, whose last note ends at
            // 10.25, so no paste trims or removes notes of another and the totals stay exact.
            r.timeSelection (12.0f * (float) (round + 1), 12.0f * (float) (round + 1) + 10.0f);
            roll.pasteNotesFromClipboard();
            renderer.waitForBlocks (2);
        }
        EXPECT_GT (renderer.blocks(), 0);
    }
    rolltest::releaseResources (*r.p);
    // The originals and four pastes: 5 x 40 notes and 5 x 20 links.
    EXPECT_EQ (r.notes().getNotes().size(), 200u);
    EXPECT_EQ (r.notes().getLinks().size(), 100u);
}
