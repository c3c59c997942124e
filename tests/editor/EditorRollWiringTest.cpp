// The rolls' wiring: the vertical zoom keeps the pitch under the anchor, the
// aux zoom is clamped and published, note clicks select tracks, and follow
// mode keys.

#include "EditorWiringRig.h"

#include "arranger/BeatRulerComponent.h"
#include "score/PianoKeyboardComponent.h"

namespace
{
using namespace editortest;

// The tests here build an editor in a WiringRig, write the fields a gesture would leave behind,
// and then call the view's callback member directly. The effects are read back from the other
// views, the shared timeline and the processor. Flags, counters and positions are set or noted
// before each call, so a change can only come from the callback. Here the keyboard's callback
// takes the new row height, the anchor's y in the view and an offset, and the roll and its
// viewport must both follow.
TEST (EditorRollWiring, VerticalZoomKeepsThePitchUnderTheAnchor)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        const char* name;
        float from, to;
        int viewY, anchorY, anchorOffset, expectY;
    };
    // The offset is added before the division: (600 + 100 + 20) / 12 is row 60, which at 24 a row
    // lies at 1440, less the anchor's 100 gives 1340. Zooming out, 1400 / 24 x 18 is 1050, so 950.
    // In the last case 110 / 24 x 6 is 27.5, and taking off 100 goes below zero, so the view stays
    // at 0.
    const Case cases[] = {
        // (600 + 100) / 12 rows under the anchor, at 24 a row: 1400 - 100.
        { "zoom in", 12.0f, 24.0f, 600, 100, 0, 1300 },
        { "the anchor's offset counts", 12.0f, 24.0f, 600, 100, 20, 1340 },
        { "zoom out", 24.0f, 18.0f, 1300, 100, 0, 950 },
        { "never above the top", 24.0f, 6.0f, 10, 100, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rollFields (e.pianoRoll).noteHeight = c.from;
        // The roll has to take its height for the old zoom before the viewport moves, because a
        // viewport limits its position to the content's size. The assertion below stops the case
        // if the start was not reached.
        e.resizeRollToContent (e.pianoRoll);
        e.pianoRollViewport.setViewPosition (e.pianoRollViewport.getViewPositionX(), c.viewY);
        ASSERT_EQ (e.pianoRollViewport.getViewPositionY(), c.viewY);
        // Cleared so that the check after the call shows the callback itself marked all three.
        rollFields (e.pianoRoll).geometryDirty = rollFields (e.pianoRoll).paintCacheDirty = rollFields (e.pianoRoll).layoutDirty = false;

        e.pianoKeyboard.onNoteHeightChanged (c.to, c.anchorY, c.anchorOffset);
        EXPECT_EQ (rollFields (e.pianoRoll).noteHeight, c.to);
        EXPECT_EQ (e.pianoKeyboard.noteHeight, c.to);
        // There is one row for each of the 128 MIDI pitches, so 24 a row makes 3072 pixels.
        EXPECT_EQ (rollComponent (e.pianoRoll).getHeight(), (int) (128.0f * c.to));
        EXPECT_TRUE (rollFields (e.pianoRoll).geometryDirty && rollFields (e.pianoRoll).paintCacheDirty && rollFields (e.pianoRoll).layoutDirty);
        // Where the roll is shorter than that, the viewport stops at the bottom.
        const int bottom = juce::jmax (0, rollComponent (e.pianoRoll).getHeight() - e.pianoRollViewport.getViewHeight());
        EXPECT_EQ (e.pianoRollViewport.getViewPositionY(), juce::jmin (bottom, c.expectY));
    }
}

// The aux roll's zoom goes through the shared timeline, which limits it to 4..200 and hands it to
// the main roll, the ruler and back to the aux roll. The cases run in order on one editor, each
// starting from the width the previous one published.
TEST (EditorRollWiring, AuxZoomIsClampedAndPublishedOnceWithTheCounter)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Set on the aux roll alone, so the 90 beats found later in the main roll and the ruler were
    // carried there by the zoom callback.
    rollFields (e.auxPianoRoll).totalBeats = 90;
    struct Case
    {
        const char* name;
        float width, published;
        bool counts;
    };
    const Case cases[] = {
        { "beyond 200", 500.0f, 200.0f, true },
        { "the same again", 300.0f, 200.0f, false },
        { "below 4", 1.0f, 4.0f, true },
        { "in range", 33.0f, 33.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto counter = e.sharedTimeline.changeCounter;
        // The raw width goes into the roll before the callback, which takes no argument and reads
        // it from there.
        rollFields (e.auxPianoRoll).pixelsPerBeat = c.width;
        rollFields (e.auxPianoRoll).onZoomChanged();
        EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, c.published);
        // 300 is limited to the 200 already published, so the counter stands still; a real change
        // moves it by exactly one.
        EXPECT_EQ (e.sharedTimeline.changeCounter, counter + (c.counts ? 1u : 0u));
        EXPECT_FLOAT_EQ (rollFields (e.pianoRoll).pixelsPerBeat, c.published);
        EXPECT_FLOAT_EQ (rollFields (e.auxPianoRoll).pixelsPerBeat, c.published);
        EXPECT_FLOAT_EQ (e.beatRuler.beatWidth, c.published);
        EXPECT_EQ (rollFields (e.pianoRoll).totalBeats, 90);
        EXPECT_EQ (e.beatRuler.totalBeats, 90);
        EXPECT_EQ (rollComponent (e.pianoRoll).getWidth(), (int) (90.0f * c.published));
    }
}

TEST (EditorRollWiring, NoteClicksSelectTracks)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (4);
    struct Case
    {
        const char* name;
        bool multiTrackEdit;
        std::set<int> before;
        int clicked;
        std::set<int> after;
    };
    // The set before the click and the edit mode decide together: outside multi-track edit a set
    // that holds the clicked track survives whole.
    const Case cases[] = {
        { "multi-track edit: only the clicked track", true, { ids[0], ids[1], ids[2] }, ids[2], { ids[2] } },
        { "a track of the set keeps the set", false, { ids[0], ids[1] }, ids[1], { ids[0], ids[1] } },
        { "a track outside the set replaces it", false, { ids[0], ids[1] }, ids[3], { ids[3] } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rollFields (e.pianoRoll).multiTrackEdit = c.multiTrackEdit;
        rollFields (e.pianoRoll).selectedTrackIds = c.before;
        rollFields (e.pianoRoll).onNoteTrackClicked (c.clicked);
        EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, c.after);
        // The processor's selected track becomes the clicked one in each case, even where the
        // roll's set is kept.
        EXPECT_EQ (selectedTrackId (r.p()), c.clicked);
    }
}

TEST (EditorRollWiring, FollowModeKeysAreRecordedUpperCase)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.followPlayheadMode = false;
    rollFields (e.pianoRoll).onKeyPressed (juce::KeyPress ('a'));
    EXPECT_TRUE (e.youtubeOverlayKeys.empty()) << "only in follow mode";

    e.followPlayheadMode = true;
    rollFields (e.pianoRoll).onKeyPressed (juce::KeyPress ('a'));
    ASSERT_EQ (e.youtubeOverlayKeys.size(), 1u);
    EXPECT_EQ (e.youtubeOverlayKeys[0].keyCode, 'A');
    EXPECT_EQ (e.youtubeOverlayKeys[0].lastPressMs, r.now);
    EXPECT_EQ (e.heldKeysText, "A");

    // The same key later: its time moves, no second entry.
    r.now += 100.0;
    rollFields (e.auxPianoRoll).onKeyPressed (juce::KeyPress ('A'));
    ASSERT_EQ (e.youtubeOverlayKeys.size(), 1u);
    EXPECT_EQ (e.youtubeOverlayKeys[0].lastPressMs, r.now);

    // A key without an overlay name is not recorded, but the overlay still
    // refreshes: the released A, pressed over 700 ms ago, goes.
    e.keyDownProbe = [] (int) { return false; };
    r.now += 1000.0;
    rollFields (e.pianoRoll).onKeyPressed (juce::KeyPress (juce::KeyPress::playKey));
    EXPECT_TRUE (e.youtubeOverlayKeys.empty());
    EXPECT_EQ (e.heldKeysText, "");
}
} // namespace
