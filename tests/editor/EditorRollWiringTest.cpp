// The piano rolls' wiring: keyboard zoom around the anchor, the aux roll's
// zoom published to the shared timeline, dropping a track on the aux area,
// the aux toggle, note clicks in multi-track editing and the follow-mode keys.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "support/HostParameters.h"

namespace
{
using namespace editortest;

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
        e.resizeRollToContent (e.pianoRoll);
        e.pianoRollViewport.setViewPosition (e.pianoRollViewport.getViewPositionX(), c.viewY);
        ASSERT_EQ (e.pianoRollViewport.getViewPositionY(), c.viewY);
        rollFields (e.pianoRoll).geometryDirty = rollFields (e.pianoRoll).paintCacheDirty = rollFields (e.pianoRoll).layoutDirty = false;

        e.pianoKeyboard.onNoteHeightChanged (c.to, c.anchorY, c.anchorOffset);
        EXPECT_EQ (rollFields (e.pianoRoll).noteHeight, c.to);
        EXPECT_EQ (e.pianoKeyboard.noteHeight, c.to);
        EXPECT_EQ (e.pianoRoll.getHeight(), (int) (128.0f * c.to));
        EXPECT_TRUE (rollFields (e.pianoRoll).geometryDirty && rollFields (e.pianoRoll).paintCacheDirty && rollFields (e.pianoRoll).layoutDirty);
        // Where the roll is shorter than that, the viewport stops at the bottom.
        const int bottom = juce::jmax (0, e.pianoRoll.getHeight() - e.pianoRollViewport.getViewHeight());
        EXPECT_EQ (e.pianoRollViewport.getViewPositionY(), juce::jmin (bottom, c.expectY));
    }
}

TEST (EditorRollWiring, AuxZoomIsClampedAndPublishedOnceWithTheCounter)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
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
        rollFields (e.auxPianoRoll).pixelsPerBeat = c.width;
        e.auxPianoRoll.onZoomChanged();
        EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, c.published);
        EXPECT_EQ (e.sharedTimeline.changeCounter, counter + (c.counts ? 1u : 0u));
        EXPECT_FLOAT_EQ (rollFields (e.pianoRoll).pixelsPerBeat, c.published);
        EXPECT_FLOAT_EQ (rollFields (e.auxPianoRoll).pixelsPerBeat, c.published);
        EXPECT_FLOAT_EQ (e.beatRuler.beatWidth, c.published);
        EXPECT_EQ (rollFields (e.pianoRoll).totalBeats, 90);
        EXPECT_EQ (e.beatRuler.totalBeats, 90);
        EXPECT_EQ (e.pianoRoll.getWidth(), (int) (90.0f * c.published));
    }
}

TEST (EditorRollWiring, AuxToggleAndDrop)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (4);

    // No aux tracks: the toggle does nothing; a drop selects nothing.
    r.clearFlags();
    const bool collapsed = auxRollCollapsed (r.p());
    e.auxToggleButton.onClick();
    EXPECT_EQ (auxRollCollapsed (r.p()), collapsed);
    EXPECT_FALSE (r.allFlags());
    rollFields (e.auxPianoRoll).selectedTrackId = ids[0];
    e.auxDropZone.onTrackDropped();
    EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, -1);
    EXPECT_EQ (e.auxTrackSidebar.selectedTrackId, -1);
    EXPECT_EQ (e.auxPianoKeyboard.previewChannel, -1);

    moveTrackToAux (r.p(), ids[3]);
    moveTrackToAux (r.p(), ids[2]);
    // The roll's track is not an aux track: the smallest aux id.
    rollFields (e.auxPianoRoll).selectedTrackId = ids[0];
    r.clearFlags();
    e.auxDropZone.onTrackDropped();
    EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, ids[2]);
    EXPECT_EQ (e.auxTrackSidebar.selectedTrackId, ids[2]);
    EXPECT_EQ (e.auxPianoKeyboard.previewChannel, ids[2]);
    EXPECT_TRUE (r.allFlags());
    // An aux track stays.
    rollFields (e.auxPianoRoll).selectedTrackId = ids[3];
    e.auxDropZone.onTrackDropped();
    EXPECT_EQ (rollFields (e.auxPianoRoll).selectedTrackId, ids[3]);

    // With aux tracks the toggle flips the hidden flag and the aux side follows.
    for (int i = 0; i < 2; ++i)
    {
        const bool wasCollapsed = auxRollCollapsed (r.p());
        r.clearFlags();
        e.auxToggleButton.onClick();
        EXPECT_NE (auxRollCollapsed (r.p()), wasCollapsed);
        EXPECT_EQ (e.auxPianoRollShown, wasCollapsed);
        EXPECT_TRUE (r.allFlags());
    }
}

TEST (EditorRollWiring, AuxToggleMarksTheProjectInEitherFlavour)
{
    EDITOR_NEEDS_DISPLAY();
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        WiringRig r (standalone);
        auto ids = r.trackIds (2);
        moveTrackToAux (r.p(), ids[1]);
        setProjectModified (r.p(), false);
        const float dirtyBefore = standalone ? 0.0f : zibrotest::normalisedParameter (r.p(), "stateDirty");
        r.e().auxToggleButton.onClick();
        if (standalone)
            EXPECT_TRUE (EditorProjectState (r.p()).isProjectModified());
        else
            EXPECT_NEAR (zibrotest::normalisedParameter (r.p(), "stateDirty"), dirtyBefore + 0.0001f, 1.0e-6);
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
        e.pianoRoll.onNoteTrackClicked (c.clicked);
        EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, c.after);
        EXPECT_EQ (selectedTrackId (r.p()), c.clicked);
    }
}

TEST (EditorRollWiring, FollowModeKeysAreRecordedUpperCase)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.followPlayheadMode = false;
    e.pianoRoll.onKeyPressed (juce::KeyPress ('a'));
    EXPECT_TRUE (e.youtubeOverlayKeys.empty()) << "only in follow mode";

    e.followPlayheadMode = true;
    e.pianoRoll.onKeyPressed (juce::KeyPress ('a'));
    ASSERT_EQ (e.youtubeOverlayKeys.size(), 1u);
    EXPECT_EQ (e.youtubeOverlayKeys[0].keyCode, 'A');
    EXPECT_EQ (e.youtubeOverlayKeys[0].lastPressMs, r.now);
    EXPECT_EQ (e.heldKeysText, "A");

    // The same key later: its time moves, no second entry.
    r.now += 100.0;
    e.auxPianoRoll.onKeyPressed (juce::KeyPress ('A'));
    ASSERT_EQ (e.youtubeOverlayKeys.size(), 1u);
    EXPECT_EQ (e.youtubeOverlayKeys[0].lastPressMs, r.now);

    // A key without an overlay name is not recorded, but the overlay still
    // refreshes: the released A, pressed over 700 ms ago, goes.
    e.keyDownProbe = [] (int) { return false; };
    r.now += 1000.0;
    e.pianoRoll.onKeyPressed (juce::KeyPress (juce::KeyPress::playKey));
    EXPECT_TRUE (e.youtubeOverlayKeys.empty());
    EXPECT_EQ (e.heldKeysText, "");
}

TEST (EditorRollWiring, AuxRollEditsTheSelectedInstanceInInstanceMode)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    ProcessorRig other (true);
    auto& e = r.e();
    EXPECT_EQ (e.auxPianoRoll.getEditProcessor(), &r.p());
    e.trackSidebar.instanceMode = true;
    EXPECT_EQ (e.auxPianoRoll.getEditProcessor(), &r.p()) << "no instance selected";
    e.trackSidebar.selectedInstance = other.p.get();
    EXPECT_EQ (e.auxPianoRoll.getEditProcessor(), other.p.get());
    e.trackSidebar.instanceMode = false;
    EXPECT_EQ (e.auxPianoRoll.getEditProcessor(), &r.p());
}
} // namespace
