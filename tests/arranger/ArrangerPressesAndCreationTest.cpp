// The press table by row, panning with the middle button, and clips made from the beat or the time selection.

#include "ArrangerEditRig.h"

using namespace arrangeredittest;

namespace
{
// The press kinds not covered above, one row each: what the press does to the
// selection and the clips, and the undo steps it leaves.
TEST (ArrangerGestures, ThePressTableByRow)
{
    // Each row gets its own EditRig, so rows cannot affect each other. The undo count is read
    // after check, so it covers whatever act and check did.
    struct Row
    {
        const char* name;
        std::function<void (EditRig&)> act;
        std::function<void (EditRig&)> check;
        std::size_t undoSteps;
    };
    const Row rows[] = {
        { "right on a clip selects it, Shift adds",
          [] (EditRig& r) {
              // Beat 3 at y 20 falls on clip 1 in lane 0, which spans beats 2 to 6; beat 9 at y 60
              // falls on clip 2 in lane 1. Later rows reuse these points.
              r.mouse.click (EditRig::x (3), 20, rightButton());
              r.mouse.click (EditRig::x (9), 60, rightButton (shift));
          },
          [] (EditRig& r) { EXPECT_EQ (r.view->selection.size(), 2u); }, 0 },
        { "right on a selected clip keeps the selection",
          [] (EditRig& r) {
              r.view->addToSelection (r.trackId (0), 1);
              r.view->addToSelection (r.trackId (1), 2);
              r.mouse.click (EditRig::x (3), 20, rightButton());
          },
          [] (EditRig& r) { EXPECT_EQ (r.view->selection.size(), 2u); }, 0 },
        { "right below the lanes clears",
          [] (EditRig& r) {
              r.view->addToSelection (r.trackId (0), 1);
              r.mouse.click (EditRig::x (3), 150, rightButton());
          },
          [] (EditRig& r) { EXPECT_TRUE (r.view->selection.empty()); }, 0 },
        { "Shift toggles a clip with the pointer and the pen",
          [] (EditRig& r) {
              r.mouse.click (EditRig::x (3), 20, left (shift));
              r.mouse.click (EditRig::x (9), 60, left (shift));
              r.view->tool = ArrangerViewComponent::pen;
              // The first two clicks select clips 1 and 2; this one takes clip 1 out again, which
              // leaves clip 2 as the primary. The clip count of 2 checks that Shift with the pen
              // draws no new clip.
              r.mouse.click (EditRig::x (3), 20, left (shift));
          },
          [] (EditRig& r) {
              EXPECT_EQ (r.view->selection, std::vector<ClipRef> { ClipRef (r.trackId (1), 2) });
              EXPECT_EQ (r.view->primaryClipId, 2);
              EXPECT_EQ (r.clipCount(), 2);
          },
          0 },
        { "a held eraser deletes what it passes over",
          [] (EditRig& r) {
              r.view->tool = ArrangerViewComponent::eraser;
              // The press at beat 1 is before clip 1, so both deletions come from the drag, and
              // each takes its own undo step.
              r.mouse.gesture (EditRig::x (1), 20, { { EditRig::x (3), 20 }, { EditRig::x (9), 60 } });
          },
          [] (EditRig& r) { EXPECT_EQ (r.clipCount(), 0); }, 2 },
        { "the knife cuts free notes into clips",
          [] (EditRig& r) {
              zibrotest::addStoredNote (*r.p, 60, 12.0f, 2.0f, r.trackId (0));
              zibrotest::addStoredNote (*r.p, 62, 13.5f, 1.5f, r.trackId (0));
              r.view->tool = ArrangerViewComponent::knife;
              // Beat 13 falls inside the first note, which runs from 12 to 14, and before the
              // second, which starts at 13.5. Two new clips join clip 1 in the lane and become the
              // selection, all in one undo step.
              r.mouse.click (EditRig::x (13), 20);
          },
          [] (EditRig& r) {
              EXPECT_EQ (r.tracks()[0].clips.size(), 3u);
              EXPECT_EQ (r.view->selection.size(), 2u);
          },
          1 },
        { "Ctrl on the right edge loops the time selection's part, then the drag sizes it",
          [] (EditRig& r) {
              r.view->timeSelectionActive = true;
              r.view->timeSelectionStart = 3.0f;
              r.view->timeSelectionEnd = 4.0f;
              // The press is 2 pixels inside clip 1's right edge at beat 6. The loop start is
              // stored relative to the clip, 3 - 2 = 1, and the drag to beat 8 makes the length 8
              // - 2 = 6. Looping and sizing share one undo step.
              r.mouse.gesture (EditRig::x (6) - 2, 20, { { EditRig::x (8), 20 } }, left (ctrl));
          },
          [] (EditRig& r) {
              EXPECT_GE (r.clip (1)->loopCount, 2);
              EXPECT_FLOAT_EQ (r.clip (1)->loopStartBeat, 1.0f);
              EXPECT_FLOAT_EQ (r.clip (1)->lengthBeats, 6.0f);
          },
          1 },
        { "a loop boundary follows the pointer",
          [] (EditRig& r) {
              r.clip (1);
              auto& c = r.tracks()[0].clips[0];
              c.loopCount = 4;
              c.loopLengthBeats = 1.0f;
              // The clip starts at beat 2, so boundary 2 lies at 2 + 2 * 1 = 4. Dragged to beat 5,
              // it leaves (5 - 2) / 2 = 1.5 beats for each pass.
              r.mouse.gesture (EditRig::x (4), 20, { { EditRig::x (5), 20 } }); // boundary 2 at beat 4 to 5
          },
          [] (EditRig& r) { EXPECT_FLOAT_EQ (r.clip (1)->loopLengthBeats, 1.5f); }, 1 },
        { "a pen press on a clip moves it like the pointer",
          [] (EditRig& r) {
              r.view->tool = ArrangerViewComponent::pen;
              r.mouse.gesture (EditRig::x (4), 20, { { EditRig::x (5), 20 } });
          },
          [] (EditRig& r) {
              EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 3.0f);
              EXPECT_EQ (r.clipCount(), 2);
          },
          1 },
        { "a still press on a clip takes no step",
          [] (EditRig& r) { r.mouse.click (EditRig::x (4), 20); },
          [] (EditRig& r) { EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 2.0f); }, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EditRig r;
        row.act (r);
        row.check (r);
        EXPECT_EQ (r.undoSteps(), row.undoSteps);
        EXPECT_EQ (r.view->dragMode, DragMode::none);
    }
}

TEST (ArrangerGestures, TheMiddleButtonPansBothAxes)
{
    EditRig r;
    r.inViewport (400, 60);
    r.timeline.setScrollX (100);
    r.viewport.setViewPosition (100, 10);
    ASSERT_EQ (r.viewport.getViewPositionY(), 10);
    int views = 0, lastY = -1;
    r.view->onViewChanged = [&] { ++views; };
    r.view->onVerticalScroll = [&] (int y) { lastY = y; };
    const auto middle = juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier);
    r.mouse.press (200, 60, middle);
    // The content follows the pointer, so the scroll goes the opposite way: 50 pixels left gives
    // 100 + 50 = 150, and 5 up gives 10 + 5 = 15.
    r.mouse.drag (150, 55, middle);
    EXPECT_EQ (r.timeline.scrollX, 150);
    EXPECT_EQ (lastY, 15);
    EXPECT_GE (views, 1);
    // Measured from the press at (200, 60), 100 - 300 and 10 - 140 are both negative and are held
    // at 0.
    r.mouse.drag (500, 200, middle);
    EXPECT_EQ (r.timeline.scrollX, 0) << "stops at 0";
    EXPECT_EQ (lastY, 0);
    r.mouse.release (500, 200, middle);
    EXPECT_FALSE (r.view->middlePanActive);
    EXPECT_EQ (r.undoSteps(), 0u);
}

// --- clip creation and time-selection duplicate ---

TEST (ArrangerClipCreation, SpansFromTheBeatOrTheTimeSelectionAndIdsAfterTheHighest)
{
    EditRig r;
    const int t0 = r.trackId (0);
    // The highest id sits on the other track, so the first new id is 42 only if the search looks
    // beyond the target track.
    r.tracks()[1].clips[0].id = 41;
    struct Case
    {
        bool selection;
        float selStart, selEnd, beat;
        float start, length;
    };
    // Without a selection the clip starts at the given beat, with -3 raised to 0, and is 1 beat
    // long. With one, the beat is ignored and the selection gives the span; 2 to 2.05 is too short
    // and is widened to 0.1.
    const Case cases[] = { { false, 0, 0, -3.0f, 0.0f, 1.0f }, { true, 2.0f, 2.05f, 20.0f, 2.0f, 0.1f },
                           { true, 8.0f, 12.0f, 1.0f, 8.0f, 4.0f } };
    int expectedId = 42;
    for (const auto& c : cases)
    {
        r.view->timeSelectionActive = c.selection;
        r.view->timeSelectionStart = c.selection ? c.selStart : -1.0f;
        r.view->timeSelectionEnd = c.selection ? c.selEnd : -1.0f;
        const int id = r.view->createMidiClipAt (t0, c.beat);
        EXPECT_EQ (id, expectedId++);
        ASSERT_NE (r.clip (id), nullptr);
        EXPECT_NEAR (r.clip (id)->startBeat, c.start, 1e-6);
        EXPECT_NEAR (r.clip (id)->lengthBeats, c.length, 1e-6);
        EXPECT_EQ (r.view->selection, std::vector<ClipRef> { ClipRef (t0, id) });
    }
    // An unknown track id returns -1 and adds no undo step, so the total stays at the three from
    // the loop.
    EXPECT_EQ (r.view->createMidiClipAt (9999, 1.0f), -1);
    EXPECT_EQ (r.undoSteps(), 3u);

    EditRig empty;
    for (auto& t : empty.tracks())
        t.clips.clear();
    EXPECT_EQ (empty.view->createMidiClipAt (empty.trackId (1), 0.0f), 1);
}

TEST (ArrangerClipCreation, TimeSelectionDuplicateCopiesOverlappingClipsWithFreshNoteIds)
{
    EditRig r;
    auto& lane0 = r.tracks()[0].clips;
    lane0.clear();
    r.tracks()[1].clips.clear();
    Sonvale::ClipNote n;
    n.id = 700;
    auto& a = r.addClip (0, 1, 2.0f, 4.0f); // 2..6
    // The reference points into the lane's vector, so the note goes in before a later addClip on
    // lane 0 can move the elements.
    a.notes = std::vector<Sonvale::ClipNote> { n };
    r.addClip (1, 2, 7.0f, 2.0f);  // 7..9
    r.addClip (0, 3, 0.0f, 4.0f);  // ends at the start: not copied
    r.addClip (1, 4, 8.0f, 1.0f);  // starts at the end: not copied
    r.view->timeSelectionActive = true;
    r.view->timeSelectionStart = 4.0f;
    r.view->timeSelectionEnd = 8.0f;
    bool reported = false;
    r.view->onTimeSelectionChanged = [&] (bool, float, float) { reported = true; };

    // The range is 4 beats long, so copies land 4 beats later: 2 becomes 6 and 7 becomes 11. A
    // clip that only partly overlaps keeps its own start instead of being cut to the range. The
    // new ids follow the highest, 4.
    EXPECT_TRUE (r.key ('D'));
    ASSERT_NE (r.clip (5), nullptr);
    ASSERT_NE (r.clip (6), nullptr);
    EXPECT_EQ (r.clip (7), nullptr);
    EXPECT_FLOAT_EQ (r.clip (5)->startBeat, 6.0f);
    EXPECT_EQ (r.laneOf (5), 0);
    EXPECT_FLOAT_EQ (r.clip (6)->startBeat, 11.0f);
    EXPECT_EQ (r.laneOf (6), 1);
    // The range moves on by its own length, so a further press would work on beats 8 to 12.
    EXPECT_FLOAT_EQ (r.view->timeSelectionStart, 8.0f);
    EXPECT_FLOAT_EQ (r.view->timeSelectionEnd, 12.0f);
    EXPECT_FALSE (reported);
    EXPECT_EQ (r.view->selection.size(), 2u);
    EXPECT_EQ (r.view->primaryClipId, 6);
    EXPECT_EQ (r.undoSteps(), 1u);

    // Clip 1's copy has a note too, so if it kept the id 700 the set would be smaller than the
    // count.
    std::set<int> noteIds;
    int notes = 0;
    for (const auto& t : r.tracks())
        for (const auto& c : t.clips)
            for (const auto& cn : c.notes)
                noteIds.insert (cn.id), ++notes;
    EXPECT_EQ ((int) noteIds.size(), notes) << "no two clips share a note id";

    r.view->timeSelectionStart = 100.0f;
    r.view->timeSelectionEnd = 104.0f;
    EXPECT_TRUE (r.key ('D'));
    EXPECT_EQ (r.undoSteps(), 1u) << "nothing overlapped: no step";
}
} // namespace
