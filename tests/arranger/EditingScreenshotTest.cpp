// Screenshots of the edits in flight, taken mid-gesture: a clip moved over
// the new-track lane, a rubber band, the rename fields of the arranger and
// the clip lane, and the clip lane with loops and free notes. The PNGs land
// in $ZIBRO_ARRANGER_SHOTS (default: arranger-shots in the working folder).

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "arranger/ClipLaneComponent.h"
#include "model/Clip.h"
#include "support/NoteBuilders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace arrangertest;


struct ShotRig : ArrangerRig
{
    SynthesizedMouse mouse { *view };
    ShotRig() : ArrangerRig (2)
    {
        addClip (0, 1, 1.0f, 4.0f).name = "Lead";
        auto& bass = addClip (1, 2, 6.0f, 8.0f);
        bass.name = "Bass";
        bass.loopCount = 4;
        bass.loopLengthBeats = 2.0f;
        addClip (1, 3, 15.0f, 3.0f).name = "Fill";
        inViewport (1000, 180);
    }
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
};

TEST (EditingScreenshots, AMoveOverTheNewTrackLane)
{
    ShotRig r;
    r.mouse.press (ShotRig::x (2), 20);
    r.mouse.drag (ShotRig::x (4), 120);
    ASSERT_TRUE (r.view->dragOverNewTrackLane);
    const auto image = shootArranger (r.viewport, "edit-move-new-track-lane");
    // The moved clip is drawn at its dragged start, on its own lane until the release.
    EXPECT_NE (image.getPixelAt (ShotRig::x (4), 20), image.getPixelAt (ShotRig::x (2), 20));
    r.mouse.release (ShotRig::x (4), 120);
}

TEST (EditingScreenshots, ARubberBand)
{
    ShotRig r;
    r.mouse.press (ShotRig::x (0.5f), 8);
    r.mouse.drag (ShotRig::x (16), 70);
    EXPECT_EQ (r.view->selection.size(), 3u);
    shootArranger (r.viewport, "edit-rubber-band");
    r.mouse.release (ShotRig::x (16), 70);
}

TEST (EditingScreenshots, RenameFieldsOfTheArrangerAndTheLane)
{
    ShotRig r;
    r.view->addToSelection (r.tracks()[1].id, 2);
    r.view->beginClipRename (r.tracks()[1].id, 2);
    r.view->clipNameEditor.setText ("Bass, second verse");
    shootArranger (r.viewport, "edit-rename-arranger");

    SharedTimelineState timeline;
    r.p->getTrackSettings().setSelectedTrackId (r.tracks()[0].id);
    ClipLaneComponent lane (*r.p, timeline);
    lane.setSize (600, 36);
    lane.beginClipRename (r.tracks()[0].id, 1);
    ASSERT_TRUE (lane.clipNameEditor.isVisible());
    shootArranger (lane, "edit-rename-lane");
}

TEST (EditingScreenshots, TheClipLane)
{
    ShotRig r;
    const int t = r.tracks()[1].id;
    r.p->getTrackSettings().setSelectedTrackId (t);
    for (int i = 0; i < 6; ++i)
        zibrotest::addStoredNote (*r.p, 60 + i, 0.5f + 0.5f * (float) i, 0.5f, t);
    SharedTimelineState timeline;
    ClipLaneComponent lane (*r.p, timeline);
    lane.setSize (1000, 36);
    lane.selectedClipId = 2;
    lane.timeSelectionActive = true;
    lane.timeSelectionStart = 15.0f;
    lane.timeSelectionEnd = 16.5f;
    const auto image = shootArranger (lane, "edit-clip-lane");
    EXPECT_NE (image.getPixelAt (ShotRig::x (7), 18), image.getPixelAt (ShotRig::x (5), 18));
}
} // namespace
