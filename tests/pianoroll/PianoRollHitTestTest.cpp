// What lies under a pixel: the note query's edges, flat and bent bands,
// ranking and overlap cycling on the test clock, the last-hit record; the
// link labels under Alt; the bend points within 8 px.

#include "RollGestureRig.h"

#include "model/PitchBendPoint.h"

namespace
{
// Gives a stored note the same bend at its start and its end, so the whole note is shifted by
// `semi` semitones. The id must exist, as the lookup is not checked. What comes back is a copy
// taken after the change.
Sonvale::Note withBend (NotesAndLinks& notes, int id, float semi)
{
    {
        // The lock covers only the edit and is released at the end of the block, before the change
        // is announced and the note is read again.
        const auto held = notes.lockNotes();
        auto* n = notes.findNoteForEdit (id);
        n->pitchBendPoints.push_back ({ 0.0f, semi });
        n->pitchBendPoints.push_back ({ 1.0f, semi });
    }
    notes.markNoteLinkDataChanged (true);
    return *notes.findNoteById (id);
}
} // namespace

TEST (PianoRollHitTest, EdgesAndBands)
{
    rolltest::RollRig r;
    auto& roll = *r.roll; // 54 px a beat, 27 px a row
    // Beat 1 to 2 is x 54 to 108. The start pixel belongs to the note and the end pixel does not,
    // so notes that touch do not share a pixel.
    const auto plain = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f);
    // 8 px wide with a bend: still tested as a flat row.
    const auto narrow = withBend (r.notes(), zibrotest::addStoredNote (*r.p, 72, 4.0f, 8.0f / 54.0f).id, 2.0f);
    // Bent up two rows over its whole length.
    const auto bent = withBend (r.notes(), zibrotest::addStoredNote (*r.p, 48, 6.0f, 1.0f).id, 2.0f);
    const int row60 = roll.midiNoteToY (60), row72 = roll.midiNoteToY (72), row48 = roll.midiNoteToY (48);
    const int bentX = roll.beatToX (6.0f) + 20;
    // The bent band: centre = top + 2 + h - 2 rows, h = (27 - 4) / 2.
    const float h = 11.5f, centre = (float) row48 + 2.0f + h - 2.0f * roll.noteHeight;

    struct Case
    {
        const char* what;
        int x, y, want;
    };
    const Case cases[] = {
        { "note start is inside", 54, row60 + 5, plain.id },
        { "note end is outside", 108, row60 + 5, -1 },
        { "last pixel is inside", 107, row60 + 5, plain.id },
        { "row bottom is outside", 60, row60 + 27, -1 },
        { "narrow bent note: its flat row", 217, row72 + 1, narrow.id },
        { "narrow bent note: not where the bend would lift it", 217, row72 - 40, -1 },
        { "bent note: its own row is empty", bentX, row48 + 13, -1 },
        { "bent note: two rows up", bentX, (int) centre, bent.id },
        { "bent band top", bentX, (int) (centre - h), bent.id },
        { "bent band end is outside", bentX, (int) (centre + h), -1 },
    };
    // The third argument ignores the track selection and the fourth marks a press; with both false
    // this is a plain hover query.
    for (const auto& c : cases)
        EXPECT_EQ (roll.findNoteAtPosition (c.x, c.y, false, false), c.want) << c.what;
}

TEST (PianoRollHitTest, RankingAndTheLastHit)
{
    rolltest::RollRig r (2);
    auto& roll = *r.roll;
    roll.setLocalSelectedTrack (0);
    const auto earlier = zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f, 0);
    const auto later = zibrotest::addStoredNote (*r.p, 60, 0.5f, 2.0f, 0);
    // Beat 1 lies inside all the notes stacked in this test, so only the ranking decides between
    // them.
    const int x = roll.beatToX (1.0f), y = roll.midiNoteToY (60) + 5;

    EXPECT_EQ (roll.findNoteAtPosition (x, y, false, false), later.id) << "the later note in the list wins";
    roll.selectedNoteIds = { earlier.id };
    EXPECT_EQ (roll.findNoteAtPosition (x, y, false, false), earlier.id) << "a selected note wins";
    ASSERT_TRUE (roll.lastHitTimelineAddress.has_value());
    EXPECT_EQ (roll.lastHitTimelineAddress->noteId, earlier.id);
    EXPECT_EQ (roll.lastHitClipId, -1);

    // The selected track's note beats a later, selected note of another track.
    const auto otherTrack = zibrotest::addStoredNote (*r.p, 60, 0.75f, 2.0f, 1);
    // Multi-track mode brings the other track's note into the query, so its losing is a matter of
    // rank.
    roll.multiTrackMode = true;
    roll.selectedNoteIds = { otherTrack.id };
    // Track comes before selection, and selection before list order. Neither note of track 0 is
    // selected now, so the later one wins again.
    EXPECT_EQ (roll.findNoteAtPosition (x, y, false, false), later.id);

    // A clip note records its clip and pass; a miss clears all of it.
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 5, 16.0f, 4.0f, 3, { 64 }, &ids);
    // The second pass of the loop. Its note has an id of its own, which the query returns, while
    // the recorded address keeps the id of the note stored in the clip.
    const auto pass1 = *rolltest::instance (*r.p, 5, ids[0], 1);
    const auto at = rolltest::centreOf (roll, pass1);
    EXPECT_EQ (roll.findNoteAtPosition (at.x, at.y, false, false), pass1.id);
    EXPECT_EQ (roll.lastHitClipId, 5);
    EXPECT_EQ (roll.lastHitRepeatIndex, 1);
    EXPECT_EQ (roll.lastHitClipTrackId, 0);
    EXPECT_EQ (roll.lastHitTimelineAddress->clipNoteId, ids[0]);
    // 300 px lower is about eleven rows down, where there is no note.
    EXPECT_EQ (roll.findNoteAtPosition (at.x, at.y + 300, false, false), -1);
    EXPECT_FALSE (roll.lastHitTimelineAddress.has_value());
    EXPECT_EQ (roll.lastHitClipId, -1);
    EXPECT_EQ (roll.lastHitRepeatIndex, -1);
    EXPECT_EQ (roll.lastHitClipTrackId, -1);
}

TEST (PianoRollHitTest, PressesCycleThroughStackedNotesOnTheClock)
{
    // The notes lie on three tracks, so the one on the selected track ranks first and is the
    // expected start of each cycle.
    rolltest::RollRig r (3);
    auto& roll = *r.roll;
    roll.multiTrackMode = true;
    roll.setLocalSelectedTrack (0);
    std::vector<int> stack;
    for (int t = 0; t < 3; ++t)
        stack.push_back (zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f, t).id);
    const int x = 40, y = roll.midiNoteToY (60) + 5;
    // Cycling needs the left button to be down, so it is held for the presses up to the point
    // where the modifiers are cleared.
    const rolltest::HeldKeys button (juce::ModifierKeys::leftButtonModifier);
    const auto press = [&] (int px) {
        const int hit = roll.findNoteAtPosition (px, y, false, true);
        roll.setLocalSelectedTrack (0); // the press switched tracks; the ranking stays the same
        return hit;
    };

    const int top = press (x);
    std::set<int> seen { top };
    // The clock counts milliseconds, so this is half a second, short enough to continue the cycle.
    r.clock.counter += 500;
    seen.insert (press (x + 14)); // 14 px away still cycles
    r.clock.counter += 500;
    seen.insert (press (x));
    EXPECT_EQ (seen, std::set<int> (stack.begin(), stack.end())) << "three presses visit all three";
    r.clock.counter += 500;
    EXPECT_EQ (press (x), top) << "and then the first again";

    // The clock has not moved: repeated presses advance even with no time between them.
    EXPECT_NE (press (x), top);
    EXPECT_EQ (press (x + 15), top) << "15 px away starts again";
    // This moves off the top note first; otherwise the check after the pause would pass without a
    // restart.
    EXPECT_NE (press (x + 15), top);
    r.clock.counter += 2000;
    EXPECT_EQ (press (x + 15), top) << "2 s later starts again";

    // Without the button held, presses do not cycle.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    // Two presses at one place and one time both give the top note, which separates this from a
    // cycle that merely restarted once.
    EXPECT_EQ (press (x), top);
    EXPECT_EQ (press (x), top);
}

TEST (PianoRollHitTest, APressSwitchesToTheHitTrack)
{
    rolltest::RollRig r (2);
    auto& roll = *r.roll;
    roll.setLocalSelectedTrack (0);
    roll.useLocalTrackSelection = true;
    roll.multiTrackMode = true;
    int told = -1;
    // Starts at -1 and changes only through the callback, so the two queries that must not switch
    // come first and the press last.
    roll.onTrackSelected = [&] (int id) { told = id; };
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, 1);
    const int y = roll.midiNoteToY (60) + 5;

    EXPECT_EQ (roll.findNoteAtPosition (10, y, true, true), n.id);
    EXPECT_EQ (told, -1) << "ignoring the track selection never switches";
    EXPECT_EQ (roll.findNoteAtPosition (10, y, false, false), n.id);
    EXPECT_EQ (told, -1) << "a hover never switches";
    EXPECT_EQ (roll.findNoteAtPosition (10, y, false, true), n.id);
    EXPECT_EQ (told, 1);
    // The press must both tell the listener and move the roll's own selection.
    EXPECT_EQ (roll.localSelectedTrackId, 1);
}

TEST (PianoRollHitTest, LinkLabelsOnlyWithAlt)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 67, 4.0f, 2.0f);
    const int link = zibrotest::addLink (*r.p, slave.id, master.id, 3, 2);
    // The area covers the full height of the roll, 128 rows of 27 px, so the label cannot fall
    // outside it.
    const auto labels = roll.prepareRelationshipData (true, r.notes().getTimelineNotes(), r.notes().getLinks(),
                                                      { 0, 0, 1000, 3456 });
    const auto label = std::find_if (labels.begin(), labels.end(), [link] (const auto& l) { return l.linkId == link; });
    ASSERT_NE (label, labels.end());
    // Cutting to whole pixels can only move x left of the label's centre or leave it there. That
    // is why x + 1 is certain to be on the right half and x - 2 on the left.
    const int x = (int) label->labelX, y = (int) label->labelY;

    EXPECT_EQ (roll.findLinkAtPosition (x, y), -1) << "without Alt";
    const rolltest::HeldKeys alt (juce::ModifierKeys::altModifier);
    EXPECT_EQ (roll.findLinkAtPosition (x + 1, y), link);
    EXPECT_TRUE (roll.linkHitOnRightHalf);
    EXPECT_EQ (roll.findLinkAtPosition (x - 2, y), link);
    EXPECT_FALSE (roll.linkHitOnRightHalf);
    // Half the width plus the margin is the last reach of the label; rounding up and adding one
    // puts the probe clearly past it.
    const int past = (int) std::ceil (label->labelX + label->labelWidth * 0.5f + 3.0f) + 1;
    EXPECT_EQ (roll.findLinkAtPosition (past, y), -1) << "beyond the 3 px margin";
}

TEST (PianoRollHitTest, BendPointsWithinEightPixels)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    roll.noteHeight = 20.0f; // the points sit on whole pixels
    // A copy is bent here and handed over by pointer; the stored note stays without bend points.
    auto note = zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f); // 108 px wide
    // Positions are fractions of the note's length: 0.5 of 108 px is x 54 and 0.55 is x 59.4. With
    // no bend, both lie in the middle of the row.
    note.pitchBendPoints.push_back ({ 0.5f, 0.0f });
    note.pitchBendPoints.push_back ({ 0.55f, 0.0f }); // 5.4 px to its right
    const int px = 54, py = roll.midiNoteToY (60) + 10;

    struct Case
    {
        const char* what;
        int x, y, want;
    };
    // At x 57 the second point is nearer, 2.4 px against 3, yet the first in the list wins. A
    // distance of exactly 8 px still counts; at x 63 the first is 9 px away and only the second is
    // in reach.
    const Case cases[] = {
        { "on the first point", px, py, 0 },
        { "the first of two within reach", px + 3, py, 0 },
        { "exactly 8 px away", px - 8, py, 0 },
        { "out of the first's reach, in the second's", px + 9, py, 1 },
        { "a row above", px, py - 20, -1 },
        { "beyond 8 px of both", px - 9, py, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (roll.findBendPointAtPosition (&note, c.x, c.y), c.want) << c.what;
    // Without a note the answer is the same as for a miss.
    EXPECT_EQ (roll.findBendPointAtPosition (nullptr, px, py), -1);
}

TEST (PianoRollHitTest, LinkLabelsOfLargeProjectsFollowEveryChange)
{
    rolltest::RollRig r (2);
    auto& roll = *r.roll;
    roll.multiTrackMode = true;
    // These notes start at beat 40, x 2160 and beyond, far from the linked pair, so they add to
    // the project's size without covering the label.
    for (int i = 0; i < 600; ++i) // past the size where labels are pushed apart
        zibrotest::addStoredNote (*r.p, 30, 40.0f + 0.25f * (float) i, 0.2f, 0);
    const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f, 2.0f, 0);
    const auto slave = zibrotest::addStoredNote (*r.p, 67, 4.0f, 2.0f, 1);
    const int link = zibrotest::addLink (*r.p, slave.id, master.id, 3, 2);
    // Computes the labels afresh from the current notes and zoom, giving the place where the hit
    // test must find the link. A missing label gives -1, -1.
    const auto labelNow = [&] {
        const auto labels = roll.computeRelationshipLabels (true, r.notes().getTimelineNotes(), r.notes().getLinks(),
                                                            { 0, 0, 4000, 3456 });
        const auto it = std::find_if (labels.begin(), labels.end(), [link] (const auto& l) { return l.linkId == link; });
        return it != labels.end() ? juce::Point<int> ((int) it->labelX, (int) it->labelY) : juce::Point<int> (-1, -1);
    };
    const rolltest::HeldKeys alt (juce::ModifierKeys::altModifier);

    const auto first = labelNow();
    EXPECT_EQ (roll.findLinkAtPosition (first.x, first.y), link);
    EXPECT_EQ (roll.findLinkAtPosition (first.x, first.y + 200), -1);

    // The slave moves four beats on: the label follows, the old place is empty.
    {
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (slave.id)->startBeat = 8.0f;
    }
    // Announced after the lock is released. The edit itself changes only the note's field, so this
    // call is what tells readers that their data is out of date.
    r.notes().markNoteLinkDataChanged (true);
    const auto moved = labelNow();
    // The old place can only be shown to be empty if the label really moved, so the test stops
    // here if it did not.
    ASSERT_NE (moved, first);
    EXPECT_EQ (roll.findLinkAtPosition (moved.x, moved.y), link);
    EXPECT_EQ (roll.findLinkAtPosition (first.x, first.y), -1);

    // The slave's track filtered out, then a different zoom.
    roll.setTrackFilter ({ 0 });
    // With one end of the link hidden the label must go too, although the notes and links
    // themselves have not changed.
    EXPECT_EQ (roll.findLinkAtPosition (moved.x, moved.y), -1);
    roll.clearTrackFilter();
    // The zoom is set as a bare field with no notification, so the hit test has to notice the new
    // value by itself.
    roll.pixelsPerBeat = 80.0f;
    const auto zoomed = labelNow();
    EXPECT_EQ (roll.findLinkAtPosition (zoomed.x, zoomed.y), link);
    EXPECT_EQ (roll.findLinkAtPosition (moved.x, moved.y), -1);
}
