// The arranger's edits on a real processor, driven by synthesized keys and
// mouse events: the selection and its callback, the keys, the inline rename,
// the gestures by press kind, drawn clips and the time-selection duplicate,
// each counted in undo steps.

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "model/Clip.h"
#include "processor/ClipEditing.h"
#include "processor/Transport.h"
#include "video/MediaClipOperations.h"

#include "support/NoteBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using namespace arrangertest;

// Two lanes of 48 px at 54 px a beat; clip 1 on lane 0 at beats 2..6, clip 2
// on lane 1 at 8..10. Snapping is adaptive: half a beat.
struct EditRig : ArrangerRig
{
    SynthesizedMouse mouse { *view };
    std::vector<int> selectedTracks;

    EditRig() : ArrangerRig (2)
    {
        addClip (0, 1, 2.0f, 4.0f).name = "Lead";
        addClip (1, 2, 8.0f, 2.0f).name = "Bass";
        view->setSize (3000, 200);
        view->onTrackSelected = [this] (int id) { selectedTracks.push_back (id); };
    }
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    std::size_t undoSteps() const { return arrangertest::undoDepth (*p); }
    const Sonvale::Clip* clip (int id)
    {
        for (auto& t : tracks())
            for (auto& c : t.clips)
                if (c.id == id)
                    return &c;
        return nullptr;
    }
    int laneOf (int clipId)
    {
        for (size_t i = 0; i < tracks().size(); ++i)
            for (auto& c : tracks()[i].clips)
                if (c.id == clipId)
                    return (int) i;
        return -1;
    }
    int clipCount()
    {
        int n = 0;
        for (auto& t : tracks())
            n += (int) t.clips.size();
        return n;
    }
    bool key (int code, int mods = 0) { return view->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }
};

// --- selection ---

TEST (ArrangerSelection, RemovalPicksTheLastRemainingEntryAndReAddingMakesItPrimaryAgain)
{
    EditRig r;
    const int t0 = r.trackId (0), t1 = r.trackId (1);
    r.view->addToSelection (t0, 1);
    r.selectedTracks.clear();
    r.view->removeFromSelection (t0, 1);
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.view->primaryClipId, -1);
    EXPECT_EQ (r.view->primaryTrackId, -1);
    EXPECT_TRUE (r.selectedTracks.empty()) << "removing the only clip fires nothing";

    r.view->addToSelection (t0, 1);
    r.view->addToSelection (t1, 2);
    r.view->addToSelection (t0, 7);
    r.selectedTracks.clear();
    r.view->removeFromSelection (t0, 7);
    EXPECT_EQ (r.view->primaryClipId, 2);
    EXPECT_EQ (r.selectedTracks, std::vector<int> { t1 });

    r.view->addToSelection (t0, 1);
    EXPECT_EQ (r.view->selection.size(), 2u) << "no duplicate entry";
    EXPECT_EQ (r.view->primaryClipId, 1);
    EXPECT_EQ (r.selectedTracks.back(), t0) << "re-adding fires again";
}

// --- keys ---

TEST (ArrangerKeys, ToolKeysDeleteAndTheThreeDuplicateForms)
{
    EditRig r;
    EXPECT_TRUE (r.key ('3'));
    EXPECT_TRUE (r.key ('3'));
    EXPECT_EQ (r.view->tool, ArrangerViewComponent::pen);
    EXPECT_TRUE (r.key ('5'));
    EXPECT_EQ (r.view->tool, ArrangerViewComponent::knife);
    EXPECT_TRUE (r.key ('1'));
    EXPECT_FALSE (r.key ('Q'));

    EXPECT_TRUE (r.key (juce::KeyPress::deleteKey)) << "used with nothing selected";
    EXPECT_EQ (r.clipCount(), 2);
    EXPECT_EQ (r.undoSteps(), 0u);

    const int forms[] = { 0, ctrl, shift };
    int expected = 2;
    for (int mods : forms)
    {
        r.view->clearSelection();
        r.view->addToSelection (r.trackId (0), 1);
        EXPECT_TRUE (r.key ('D', mods));
        EXPECT_EQ (r.clipCount(), ++expected) << "modifiers " << mods;
        EXPECT_EQ (r.view->selection.size(), 1u) << "the clip form leaves the selection";
    }
    EXPECT_EQ (r.undoSteps(), 3u);

    r.view->addToSelection (r.trackId (1), 2);
    EXPECT_TRUE (r.key (juce::KeyPress::backspaceKey));
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.clip (1), nullptr);
    EXPECT_EQ (r.clip (2), nullptr);
    EXPECT_EQ (r.undoSteps(), 5u) << "one step per deleted clip";
}

TEST (ArrangerKeys, TapsNeedTheModePlayingAndASelectionAndArmedNumbersCutAtTheSnappedPlayhead)
{
    EditRig r;
    Sonvale::MediaClipOperations ops;
    r.view->mediaOperations = &ops;
    auto& transport = r.p->getTransport();

    ops.beatTapMode = true;
    r.view->addToSelection (r.trackId (0), 1);
    EXPECT_FALSE (r.key ('X')) << "not playing";
    transport.setPreviewPlaying (true);
    r.view->clearSelection();
    EXPECT_FALSE (r.key ('Z')) << "nothing selected";
    r.view->addToSelection (r.trackId (1), 2);
    ops.beatTapMode = false;
    EXPECT_FALSE (r.key ('X')) << "mode off";
    ops.beatTapMode = true;
    EXPECT_TRUE (r.key ('X'));
    ASSERT_EQ (ops.calls.size(), 1u);
    EXPECT_EQ (ops.calls[0], "tap " + juce::String (r.trackId (1)) + " 2");

    ops.calls.clear();
    ops.multicamArmed = true;
    r.view->tool = ArrangerViewComponent::pointer;
    transport.setPreviewPlayheadBeat (3.3);
    EXPECT_TRUE (r.key ('2'));
    EXPECT_EQ (r.view->tool, ArrangerViewComponent::pointer) << "the tool is kept";
    ASSERT_EQ (ops.calls.size(), 2u);
    EXPECT_EQ (ops.calls[0], "cut 1 3.5");
    EXPECT_EQ (ops.calls[1], "sync ");
    transport.setPreviewPlaying (false);
}

// --- rename ---

TEST (ArrangerRename, EscapeKeepsReturnTrimsFocusLossCommitsEmptyIsAllowed)
{
    EditRig r;
    const int t0 = r.trackId (0);
    auto& field = r.view->clipNameEditor;

    r.view->beginClipRename (t0, 1);
    ASSERT_TRUE (field.isVisible());
    EXPECT_EQ (field.getText(), "Lead");
    EXPECT_EQ (field.getBounds(), juce::Rectangle<int> (112, 5, 208, 38));
    field.setText ("Other");
    r.view->cancelClipRename();
    EXPECT_FALSE (field.isVisible());
    EXPECT_EQ (r.clip (1)->name, "Lead");
    EXPECT_EQ (r.undoSteps(), 0u);

    struct Case
    {
        const char* typed;
        bool byFocusLoss;
        const char* stored;
    };
    const Case cases[] = { { "  Hook  ", false, "Hook" }, { "Verse", true, "Verse" }, { "   ", false, "" } };
    std::size_t steps = 0;
    for (const auto& c : cases)
    {
        r.view->beginClipRename (t0, 1);
        field.setText (c.typed);
        if (c.byFocusLoss)
            field.onFocusLost();
        else
            field.onReturnKey();
        EXPECT_FALSE (field.isVisible());
        EXPECT_EQ (r.clip (1)->name, juce::String (c.stored)) << c.typed;
        EXPECT_EQ (r.undoSteps(), ++steps);
        field.onFocusLost(); // hidden: no second commit
        EXPECT_EQ (r.undoSteps(), steps);
    }

    r.view->beginClipRename (t0, 1);
    r.p->getClipEditing().deleteClip (t0, 1);
    steps = r.undoSteps();
    field.onReturnKey();
    EXPECT_EQ (r.undoSteps(), steps) << "a deleted clip is not renamed";
    r.view->beginClipRename (t0, 99);
    EXPECT_FALSE (field.isVisible());
}

// --- gestures ---

TEST (ArrangerGestures, ABoundaryPressResizesTheLaneAndSixPixelsOffReachesTheClip)
{
    EditRig r;
    auto& lane0 = r.tracks()[0];
    r.mouse.gesture (EditRig::x (3), 48, { { EditRig::x (3), 72 } });
    EXPECT_FLOAT_EQ (lane0.laneHeightScale, 1.5f);
    EXPECT_EQ (r.clip (1)->startBeat, 2.0f);
    EXPECT_EQ (r.undoSteps(), 0u);

    lane0.laneHeightScale = 1.0f;
    r.mouse.press (EditRig::x (3), 42);
    EXPECT_EQ (r.view->dragMode, DragMode::move);
    r.mouse.drag (EditRig::x (5), 42);
    r.mouse.release (EditRig::x (5), 42);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 4.0f);
    EXPECT_EQ (r.undoSteps(), 1u);
}

TEST (ArrangerGestures, AStillClickMovesThePlayStartUnsnappedOrOnlyTheChordCursor)
{
    EditRig r;
    auto& transport = r.p->getTransport();
    r.mouse.click (100, 20); // beat 1.85: empty lane
    EXPECT_NEAR (transport.getPreviewStartBeat(), 100.0 / 54.0, 1e-5);
    EXPECT_NEAR (transport.getPreviewPlayheadBeat(), 100.0 / 54.0, 1e-5);

    r.mouse.gesture (20, 20, { { 30, 30 } }); // a rubber band
    EXPECT_NEAR (transport.getPreviewStartBeat(), 100.0 / 54.0, 1e-5);

    arrangertest::setChordCursorEnabled (*r.p, true);
    r.mouse.click (30, 20);
    EXPECT_NEAR (arrangertest::chordCursorPosition (*r.p), 30.0 / 54.0, 1e-5);
    EXPECT_NEAR (transport.getPreviewStartBeat(), 100.0 / 54.0, 1e-5);
    EXPECT_EQ (r.undoSteps(), 0u);
}

TEST (ArrangerGestures, ShiftRubberBandReplacesTheSelection)
{
    EditRig r;
    r.view->addToSelection (r.trackId (0), 1);
    r.mouse.gesture (EditRig::x (7.5f), 90, { { EditRig::x (11), 60 } }, left (shift));
    ASSERT_EQ (r.view->selection.size(), 1u);
    EXPECT_EQ (r.view->selection[0], ClipRef (r.trackId (1), 2));
    EXPECT_EQ (r.view->primaryClipId, 2);
}

TEST (ArrangerGestures, OneClipBelowTheLanesMakesATrackTwoMoveInTimeOnly)
{
    EditRig r;
    r.mouse.press (EditRig::x (4), 20);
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

    r.mouse.gesture (EditRig::x (6) - 2, 20, { { EditRig::x (1), 20 } });
    EXPECT_FLOAT_EQ (r.clip (1)->lengthBeats, 0.1f);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 2.0f);

    r.tracks()[0].clips[0].lengthBeats = 4.0f;
    r.tracks()[0].clips[0].notes = std::vector<Sonvale::ClipNote> { n };
    r.mouse.press (EditRig::x (2) + 2, 20);
    r.mouse.drag (EditRig::x (9), 20);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 5.9f);
    EXPECT_NEAR (r.clip (1)->lengthBeats, 0.1f, 1e-5);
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
    const Case cases[] = {
        { "forwards", 10.0f, 12.2f, 10.0f, 2.0f },
        { "backwards ends at the anchor", 20.0f, 17.1f, 17.0f, 3.0f },
        { "a tiny drag gives one step", 30.0f, 30.1f, 30.0f, 0.5f },
    };
    std::size_t steps = 0;
    for (const auto& c : cases)
    {
        r.mouse.gesture (EditRig::x (c.press), 20, { { EditRig::x (c.to), 20 } });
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
    r.mouse.click (EditRig::x (4), 20);
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back(), std::make_tuple (false, -1.0f, -1.0f));
    EXPECT_FALSE (r.view->timeSelectionActive);

    r.view->tool = ArrangerViewComponent::knife;
    r.mouse.click (EditRig::x (3.9f), 20);
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u);
    EXPECT_EQ (r.view->selection.size(), 2u) << "both parts selected";
    EXPECT_FLOAT_EQ (r.clip (r.view->primaryClipId)->startBeat, 4.0f);

    r.view->tool = ArrangerViewComponent::eraser;
    r.mouse.click (EditRig::x (9), 60);
    EXPECT_EQ (r.clip (2), nullptr);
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

    r.mouse.doubleClick (EditRig::x (21), 48 + 10); // upper band: adds a beat marker
    EXPECT_EQ (r.clip (9)->videoMarkers.size(), 1u);
    r.mouse.doubleClick (EditRig::x (21), 48 + 40);
    EXPECT_EQ (opened, std::vector<int> { 9 });

    r.view->addToSelection (r.trackId (1), 2);
    r.mouse.doubleClick (EditRig::x (12.5f), 20);
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u) << "the free notes became a clip";
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.undoSteps(), 2u) << "the marker and the wrap";
}

// The press kinds not covered above, one row each: what the press does to the
// selection and the clips, and the undo steps it leaves.
TEST (ArrangerGestures, ThePressTableByRow)
{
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
              r.mouse.gesture (EditRig::x (1), 20, { { EditRig::x (3), 20 }, { EditRig::x (9), 60 } });
          },
          [] (EditRig& r) { EXPECT_EQ (r.clipCount(), 0); }, 2 },
        { "the knife cuts free notes into clips",
          [] (EditRig& r) {
              zibrotest::addStoredNote (*r.p, 60, 12.0f, 2.0f, r.trackId (0));
              zibrotest::addStoredNote (*r.p, 62, 13.5f, 1.5f, r.trackId (0));
              r.view->tool = ArrangerViewComponent::knife;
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
    r.mouse.drag (150, 55, middle);
    EXPECT_EQ (r.timeline.scrollX, 150);
    EXPECT_EQ (lastY, 15);
    EXPECT_GE (views, 1);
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
    r.tracks()[1].clips[0].id = 41;
    struct Case
    {
        bool selection;
        float selStart, selEnd, beat;
        float start, length;
    };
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
    a.notes = std::vector<Sonvale::ClipNote> { n };
    r.addClip (1, 2, 7.0f, 2.0f);  // 7..9
    r.addClip (0, 3, 0.0f, 4.0f);  // ends at the start: not copied
    r.addClip (1, 4, 8.0f, 1.0f);  // starts at the end: not copied
    r.view->timeSelectionActive = true;
    r.view->timeSelectionStart = 4.0f;
    r.view->timeSelectionEnd = 8.0f;
    bool reported = false;
    r.view->onTimeSelectionChanged = [&] (bool, float, float) { reported = true; };

    EXPECT_TRUE (r.key ('D'));
    ASSERT_NE (r.clip (5), nullptr);
    ASSERT_NE (r.clip (6), nullptr);
    EXPECT_EQ (r.clip (7), nullptr);
    EXPECT_FLOAT_EQ (r.clip (5)->startBeat, 6.0f);
    EXPECT_EQ (r.laneOf (5), 0);
    EXPECT_FLOAT_EQ (r.clip (6)->startBeat, 11.0f);
    EXPECT_EQ (r.laneOf (6), 1);
    EXPECT_FLOAT_EQ (r.view->timeSelectionStart, 8.0f);
    EXPECT_FLOAT_EQ (r.view->timeSelectionEnd, 12.0f);
    EXPECT_FALSE (reported);
    EXPECT_EQ (r.view->selection.size(), 2u);
    EXPECT_EQ (r.view->primaryClipId, 6);
    EXPECT_EQ (r.undoSteps(), 1u);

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
