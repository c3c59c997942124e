// Duplicate notes on a real processor, called as the key handler calls it
// (an undo step first): the offset rounded up to the grid, the insert over a
// time selection (later free notes pushed, the selection moved onto the copy,
// repeated presses end to end), the links among the copies, Auto-Link with
// and without inheriting the masters, the CC points of the span, an empty
// span, undo, and a render thread reading while a duplicate writes.

#include "DuplicateNotesTestRig.h"

using namespace duplicatenotestest;

TEST (PianoRollDuplicateNotesSteps, OffsetIsTheSpanRoundedUpToWholeCells)
{
    struct Case
    {
        float start, end;
        int division;
        float want;
    };
    for (const auto& c : { Case { 4.0f, 5.3f, 4, 1.5f }, Case { 8.0f, 12.0f, 1, 4.0f }, Case { 4.1f, 8.1f, 1, 4.0f },
                           Case { 12.7f, 16.7f, 8, 4.0f }, Case { 3.3f, 4.3f, 4, 1.0f }, Case { 3.3f, 4.31f, 4, 1.25f },
                           Case { 0.0f, 0.2f, 1, 1.0f }, Case { 1.0f, 1.75f, 8, 0.75f } })
        EXPECT_FLOAT_EQ (PianoRollComponent::duplicateOffsetBeats (c.start, c.end, c.division), c.want)
            << c.start << " ... " << c.end << " at " << c.division;
}

TEST (PianoRollDuplicateNotes, SelectedNotesRepeatOneRoundedSpanLaterAndTheirCCFromTheSpanEnd)
{
    DuplicateRig r;
    auto& roll = *r.roll;
    roll.snapDivision = 4;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 4.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 62, 5.0f, 0.3f);
    const auto c = zibrotest::addStoredNote (*r.p, 64, 5.5f, 1.0f);
    setLane (*r.p, 0, 1, { { 4.0f, 0.2f }, { 5.0f, 0.6f } });
    roll.selectedNoteIds = { a.id, b.id };
    r.press (false);

    const auto copies = r.selected();
    ASSERT_EQ (copies.size(), 2u);
    EXPECT_FLOAT_EQ (copies[0].startBeat, 5.5f);
    EXPECT_FLOAT_EQ (copies[1].startBeat, 6.5f);
    EXPECT_FLOAT_EQ (copies[1].lengthBeats, 0.3f);
    EXPECT_FLOAT_EQ (r.startOf (c.id), 5.5f) << "overlaps are left alone outside an insert";
    expectPoints (pointsOf (*r.p, 0, 1), { { 4.0f, 0.2f }, { 5.0f, 0.6f }, { 5.3f, 0.2f }, { 6.3f, 0.6f }, { 6.6f, 0.6f } },
                  "the span's points written from its end, 1.3 after its start");
}

TEST (PianoRollDuplicateNotes, InsertPushesLaterFreeNotesAndMovesTheTimeSelectionOntoTheCopy)
{
    DuplicateRig r;
    auto& roll = *r.roll;
    roll.snapDivision = 1;
    const auto before = zibrotest::addStoredNote (*r.p, 59, 2.0f, 1.0f);
    const auto inside = zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);
    const auto across = zibrotest::addStoredNote (*r.p, 62, 11.5f, 1.0f);
    const auto atEnd = zibrotest::addStoredNote (*r.p, 64, 12.0f, 1.0f);
    const auto later = zibrotest::addStoredNote (*r.p, 65, 20.0f, 1.0f);
    r.timeSelection (8.0f, 12.0f);
    r.press (false);

    const auto copies = r.selected();
    ASSERT_EQ (copies.size(), 2u);
    EXPECT_FLOAT_EQ (copies[0].startBeat, 12.0f);
    EXPECT_EQ (copies[0].midiNote, 60);
    EXPECT_FLOAT_EQ (copies[1].startBeat, 15.5f) << "a note across the span's end is copied";
    EXPECT_FLOAT_EQ (r.startOf (across.id), 11.5f) << "and stays";
    EXPECT_FLOAT_EQ (r.startOf (atEnd.id), 16.0f);
    EXPECT_FLOAT_EQ (r.startOf (later.id), 24.0f);
    EXPECT_FLOAT_EQ (r.startOf (before.id), 2.0f);
    EXPECT_FLOAT_EQ (r.startOf (inside.id), 8.0f);
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, 12.0f);
    EXPECT_FLOAT_EQ (r.ruler.selectionEndBeat, 16.0f);

    rolltest::undo (*r.p);
    EXPECT_EQ (r.notes().getNotes().size(), 5u);
    EXPECT_FLOAT_EQ (r.startOf (atEnd.id), 12.0f);
    EXPECT_FLOAT_EQ (r.startOf (later.id), 20.0f);

    // Three presses lay three copies end to end, the selection over the last.
    DuplicateRig t;
    t.roll->snapDivision = 1;
    zibrotest::addStoredNote (*t.p, 60, 8.0f, 1.0f);
    const auto after = zibrotest::addStoredNote (*t.p, 67, 13.0f, 1.0f);
    t.timeSelection (8.0f, 12.0f);
    for (int i = 0; i < 3; ++i)
        t.press (false);
    std::vector<float> starts;
    for (const auto& n : t.notes().getNotes())
        if (n.midiNote == 60)
            starts.push_back (n.startBeat);
    std::sort (starts.begin(), starts.end());
    EXPECT_EQ (starts, (std::vector<float> { 8.0f, 12.0f, 16.0f, 20.0f }));
    EXPECT_FLOAT_EQ (t.startOf (after.id), 25.0f);
    EXPECT_FLOAT_EQ (t.ruler.selectionStartBeat, 20.0f);
    EXPECT_FLOAT_EQ (t.ruler.selectionEndBeat, 24.0f);
}
