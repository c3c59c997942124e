// The arranger's mouse gestures: lane resizing, play-start clicks, rubber bands, moves, resizes, drawn clips,
// time selections and double clicks.

#include "ArrangerEditRig.h"

using namespace arrangeredittest;

namespace
{
// --- gestures ---

TEST (ArrangerGestures, ABoundaryPressResizesTheLaneAndSixPixelsOffReachesTheClip)
{
    EditRig r;
    auto& lane0 = r.tracks()[0];
    // The boundary between the lanes is at y 48. Dragging it 24 px down makes lane 0 72 px high,
    // and 72 / 48 gives the scale 1.5. Clip 1 lies at this beat too but must stay put, and a lane
    // height is not an undo step.
    r.mouse.gesture (EditRig::x (3), 48, { { EditRig::x (3), 72 } });
    EXPECT_FLOAT_EQ (lane0.laneHeightScale, 1.5f);
    EXPECT_EQ (r.clip (1)->startBeat, 2.0f);
    EXPECT_EQ (r.undoSteps(), 0u);

    // Back to 48 px, so that y 42 is again six pixels above the boundary and inside the clip's
    // rows.
    lane0.laneHeightScale = 1.0f;
    r.mouse.press (EditRig::x (3), 42);
    EXPECT_EQ (r.view->dragMode, DragMode::move);
    // Two beats to the right, which takes the clip's start from 2 to 4.
    r.mouse.drag (EditRig::x (5), 42);
    r.mouse.release (EditRig::x (5), 42);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 4.0f);
    EXPECT_EQ (r.undoSteps(), 1u);
}

TEST (ArrangerGestures, AStillClickMovesThePlayStartUnsnappedOrOnlyTheChordCursor)
{
    EditRig r;
    auto& transport = r.p->getTransport();
    // Clip 1 begins at x 108, so this press just misses it. Snapped to the half-beat grid the
    // result would be 2.0, not 1.85.
    r.mouse.click (100, 20); // beat 1.85: empty lane
    EXPECT_NEAR (transport.getPreviewStartBeat(), 100.0 / 54.0, 1e-5);
    EXPECT_NEAR (transport.getPreviewPlayheadBeat(), 100.0 / 54.0, 1e-5);

    // Had this drag counted as a click, the play start would have moved to 20 / 54, about beat
    // 0.37.
    r.mouse.gesture (20, 20, { { 30, 30 } }); // a rubber band
    EXPECT_NEAR (transport.getPreviewStartBeat(), 100.0 / 54.0, 1e-5);

    arrangertest::setChordCursorEnabled (*r.p, true);
    // With the chord cursor on, the click moves that cursor to 30 / 54 and leaves the play start
    // where the first click put it.
    r.mouse.click (30, 20);
    EXPECT_NEAR (arrangertest::chordCursorPosition (*r.p), 30.0 / 54.0, 1e-5);
    EXPECT_NEAR (transport.getPreviewStartBeat(), 100.0 / 54.0, 1e-5);
    EXPECT_EQ (r.undoSteps(), 0u);
}

TEST (ArrangerGestures, ShiftRubberBandReplacesTheSelection)
{
    EditRig r;
    r.view->addToSelection (r.trackId (0), 1);
    // The band runs up and to the right from an empty spot, x 405 to 594, and encloses clip 2 at
    // 432 to 540. Shift does not extend the selection here: clip 1, selected before, drops out.
    r.mouse.gesture (EditRig::x (7.5f), 90, { { EditRig::x (11), 60 } }, left (shift));
    ASSERT_EQ (r.view->selection.size(), 1u);
    EXPECT_EQ (r.view->selection[0], ClipRef (r.trackId (1), 2));
    EXPECT_EQ (r.view->primaryClipId, 2);
}

TEST (ArrangerGestures, OneClipBelowTheLanesMakesATrackTwoMoveInTimeOnly)
{
    EditRig r;
    r.mouse.press (EditRig::x (4), 20);
    // Two lanes end at y 96, so y 130 is below them. During the drag only the flag is set; the
    // release creates the track and puts the clip there, one beat later, and both together are a
    // single undo step.
    r.mouse.drag (EditRig::x (5), 130);
    EXPECT_TRUE (r.view->dragOverNewTrackLane);
    EXPECT_EQ (r.tracks().size(), 2u) << "the track comes at the release";
    r.mouse.release (EditRig::x (5), 130);
    ASSERT_EQ (r.tracks().size(), 3u);
    EXPECT_EQ (r.laneOf (1), 2);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 3.0f);
    EXPECT_EQ (r.view->selection[0].trackId, r.trackId (2));
    EXPECT_EQ (r.p->getTrackSettings().getSelectedTrackId(), r.trackId (2));
    EXPECT_FALSE (r.view->dragOverNewTrackLane);
    EXPECT_EQ (r.undoSteps(), 1u);

    // Two selected: only in time, each stopping at beat 0 (their spacing shrinks).
    r.view->clearSelection();
    r.view->addToSelection (r.trackId (2), 1); // at 3
    r.view->addToSelection (r.trackId (1), 2); // at 8
    // Three lanes now end at y 144, so y 170 would make a new track for a single clip, but with
    // two the vertical part is ignored. Sideways the drag is -9 beats: 8 - 9 and 3 - 9 are both
    // held at 0.
    r.mouse.gesture (EditRig::x (9), 60, { { EditRig::x (9), 170 }, { EditRig::x (0), 170 } });
    EXPECT_EQ (r.tracks().size(), 3u);
    EXPECT_FLOAT_EQ (r.clip (2)->startBeat, 0.0f);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 0.0f);
    EXPECT_EQ (r.laneOf (2), 1);
    EXPECT_EQ (r.undoSteps(), 2u);
}

TEST (ArrangerGestures, ResizesStopAtATenthOfABeatAndRestoreCutNotesOnTheWayBack)
{
    EditRig r;
    auto& clip = r.tracks()[0].clips[0];
    Sonvale::ClipNote n;
    n.id = 500;
    n.startBeat = 3.0f;
    n.lengthBeats = 1.0f;
    clip.notes = std::vector<Sonvale::ClipNote> { n };

    // Grabs the right edge two pixels inside and pulls it past the clip's start. The start stays
    // at 2 and the length stops at 0.1 instead of reaching zero or turning negative.
    r.mouse.gesture (EditRig::x (6) - 2, 20, { { EditRig::x (1), 20 } });
    EXPECT_FLOAT_EQ (r.clip (1)->lengthBeats, 0.1f);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 2.0f);

    // Length and notes are put back by hand so that the left-edge drag starts from a full clip;
    // writing them directly adds no undo step, which leaves one for each of the two drags.
    r.tracks()[0].clips[0].lengthBeats = 4.0f;
    r.tracks()[0].clips[0].notes = std::vector<Sonvale::ClipNote> { n };
    r.mouse.press (EditRig::x (2) + 2, 20);
    // A left-edge drag keeps the end at beat 6, so the start can go no further than 6 - 0.1 = 5.9.
    r.mouse.drag (EditRig::x (9), 20);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 5.9f);
    EXPECT_NEAR (r.clip (1)->lengthBeats, 0.1f, 1e-5);
    // Still the same drag, as the button was not released. The note must return with the edge, so
    // the trim cannot be worked out from notes already cut earlier in the drag.
    r.mouse.drag (EditRig::x (2), 20);
    r.mouse.release (EditRig::x (2), 20);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 2.0f);
    ASSERT_EQ (r.clip (1)->notes.size(), 1u) << "the note cut off comes back";
    EXPECT_EQ (r.undoSteps(), 2u);
}

TEST (ArrangerGestures, DrawnClipsGrowEitherWayAndAreAtLeastOneGridStep)
{
    EditRig r;
    r.view->tool = ArrangerViewComponent::pen;
    const int t0 = r.trackId (0);
    struct Case
    {
        const char* name;
        float press, to;
        float start, length;
    };
    // Ends snap to half beats: 12.2 becomes 12.0 for a length of 2, and 17.1 becomes 17.0, which
    // is then the start, with the press at 20 as the end. 30.1 snaps back to 30, so the length is
    // raised to one step of 0.5. The ranges avoid each other and clip 1, so each press meets empty
    // lane.
    const Case cases[] = {
        { "forwards", 10.0f, 12.2f, 10.0f, 2.0f },
        { "backwards ends at the anchor", 20.0f, 17.1f, 17.0f, 3.0f },
        { "a tiny drag gives one step", 30.0f, 30.1f, 30.0f, 0.5f },
    };
    std::size_t steps = 0;
    for (const auto& c : cases)
    {
        r.mouse.gesture (EditRig::x (c.press), 20, { { EditRig::x (c.to), 20 } });
        // The new clip's id is not known beforehand; drawing makes it the primary clip, and it is
        // found that way.
        const auto* made = r.clip (r.view->primaryClipId);
        ASSERT_NE (made, nullptr) << c.name;
        EXPECT_EQ (made->name, "Clip");
        EXPECT_NEAR (made->startBeat, c.start, 1e-4) << c.name;
        EXPECT_NEAR (made->lengthBeats, c.length, 1e-4) << c.name;
        EXPECT_EQ (r.laneOf (made->id), 0);
        EXPECT_EQ (r.undoSteps(), ++steps) << "one step, the creation's";
    }
    (void) t0;
}

TEST (ArrangerGestures, AStillTimeSelectionClickClearsItAndEachToolKeepsItsPress)
{
    EditRig r;
    std::vector<std::tuple<bool, float, float>> reports;
    r.view->onTimeSelectionChanged = [&] (bool a, float s, float e) { reports.emplace_back (a, s, e); };
    r.view->tool = ArrangerViewComponent::timeSelect;
    r.mouse.gesture (EditRig::x (1), 20, { { EditRig::x (3.1f), 20 } });
    EXPECT_TRUE (r.view->timeSelectionActive);
    EXPECT_FLOAT_EQ (r.view->timeSelectionStart, 1.0f);
    EXPECT_FLOAT_EQ (r.view->timeSelectionEnd, 3.0f);
    reports.clear();
    // Beat 4 lies on clip 1, yet with this tool the click only drops the time selection, reported
    // as inactive with -1 for both ends.
    r.mouse.click (EditRig::x (4), 20);
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back(), std::make_tuple (false, -1.0f, -1.0f));
    EXPECT_FALSE (r.view->timeSelectionActive);

    r.view->tool = ArrangerViewComponent::knife;
    // The cut snaps from 3.9 to 4.0 and splits clip 1 into 2..4 and 4..6; the right part becomes
    // primary.
    r.mouse.click (EditRig::x (3.9f), 20);
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u);
    EXPECT_EQ (r.view->selection.size(), 2u) << "both parts selected";
    EXPECT_FLOAT_EQ (r.clip (r.view->primaryClipId)->startBeat, 4.0f);

    r.view->tool = ArrangerViewComponent::eraser;
    r.mouse.click (EditRig::x (9), 60);
    EXPECT_EQ (r.clip (2), nullptr);
    // The split and the erasure are one step each; making and clearing a time selection adds none.
    EXPECT_EQ (r.undoSteps(), 2u);
}

TEST (ArrangerGestures, DoubleClicksWrapFreeNotesAndOpenVideoClipsBelowTheirMarkerBand)
{
    EditRig r;
    zibrotest::addStoredNote (*r.p, 60, 12.0f, 1.0f, r.trackId (0));
    zibrotest::addStoredNote (*r.p, 64, 13.0f, 1.0f, r.trackId (0));
    r.addClip (1, 9, 20.0f, 4.0f, Sonvale::Clip::kindVideo);
    std::vector<int> opened;
    r.view->onOpenVideoClip = [&] (int id) { opened.push_back (id); };

    // A double click in the upper band must not open the clip as well: `opened` holds a single 9
    // only after the second, lower double click.
    r.mouse.doubleClick (EditRig::x (21), 48 + 10); // upper band: adds a beat marker
    EXPECT_EQ (r.clip (9)->videoMarkers.size(), 1u);
    r.mouse.doubleClick (EditRig::x (21), 48 + 40);
    EXPECT_EQ (opened, std::vector<int> { 9 });

    // Selected beforehand so that the wrap can be seen to clear the selection.
    r.view->addToSelection (r.trackId (1), 2);
    r.mouse.doubleClick (EditRig::x (12.5f), 20);
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u) << "the free notes became a clip";
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.undoSteps(), 2u) << "the marker and the wrap";
}
} // namespace
