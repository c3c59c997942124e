// Beat-marker presses and drags on a real processor's clips: the marker zone
// and the modifier keys, the 5-pixel hit, the drag range and snapping, one
// undo step per drag, the live sync on an injected clock, the re-warp that
// ends each edit, snapping to whole beats and the marker dialog; plus a
// screenshot of a drag in flight.

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "model/Clip.h"
#include "processor/Transport.h"
#include "video/MediaClipOperations.h"
#include "video/VideoInspectorDialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace arrangertest;

// One lane of 96 px at 50 px a beat, snapping to whole beats; video clip 1
// at beats 2..10 with markers at clip beats 1, 2 and 3 (x = 150, 200, 250).
struct MarkerRig : ArrangerRig
{
    // The base class has already built the view when this runs, so the mouse can bind to it here.
    SynthesizedMouse mouse { *view };
    Sonvale::MediaClipOperations ops;
    // Time stands still unless a test moves it, so what depends on the clock gives the same result
    // on each run.
    juce::uint32 clock = 1000;
    // Callbacks the view wants run later are kept here and no test calls them, so none can fire in
    // the middle of a check.
    std::vector<std::function<void()>> scheduled;

    MarkerRig() : ArrangerRig (1)
    {
        timeline.pixelsPerBeat = 50.0f;
        view->baseLaneHeight = 96;
        view->snapDivision = 1;
        auto& clip = addClip (0, 1, 2.0f, 8.0f, Sonvale::Clip::kindVideo);
        clip.videoStretchMode = 1;
        // Each pair is source seconds, then clip beats. Half a second per beat is 120 BPM, the
        // tempo set below, so the markers start out bending nothing. They must stay in rising
        // order.
        clip.videoMarkers = { { 0.5, 1.0 }, { 1.0, 2.0 }, { 1.5, 3.0 } };
        view->setSize (1200, 200);
        ops.tracks = &tracks();
        ops.videoHelperExists = true;
        view->mediaOperations = &ops;
        // Both this and the next lambda capture the rig itself, so a rig must stay where it was
        // built and not be copied.
        view->millisecondClock = [this] { return clock; };
        view->scheduleAfter = [this] (int, std::function<void()> f) { scheduled.push_back (std::move (f)); };
        view->showVideoWarning = [] (const juce::String&, const juce::String&) {};
        // Tests that add a marker past the last one rely on this tempo: it turns the extra beats
        // into source seconds.
        p->getTransport().setPreviewBpm (120.0);
    }
    // Looked up anew on each call, because an undo may put other clip objects into the track.
    Sonvale::Clip& clip() { return tracks()[0].clips[0]; }
    int trackId() { return tracks()[0].id; }
    // x = 400 lies inside the clip, which spans 100 to 500, and right of all three markers.
    ArrangerViewComponent::ClipHit hit() { return view->classifyHit (400, 30); }
    // Four pixels below the clip's top edge, inside the marker zone; bottomY() is the same
    // distance above the bottom edge, outside it.
    int topY() { return (int) hit().y + 4; }
    int bottomY() { return (int) (hit().y + hit().height) - 4; }
    std::size_t undoSteps() const { return arrangertest::undoDepth (*p); }
    // Matches by prefix, so "video-stretch" counts every such call while a longer text with track,
    // clip and mode counts just the exact kind.
    int count (const juce::String& prefix)
    {
        int n = 0;
        for (const auto& c : ops.recordedCalls())
            n += c.startsWith (prefix) ? 1 : 0;
        return n;
    }
    // Lets a started re-warp job finish and its result arrive.
    void settle()
    {
        // The order matters: the job must end before its queued result can be pumped. Tests call
        // this before counting re-warps and before starting another edit.
        zibrotest::pumpUntil ([this] { return ! view->videoJobRunning.load(); });
        zibrotest::pumpPending();
    }
};

TEST (VideoMarkerGestures, TheRigHasItsClipWhereTheTestsPress)
{
    // Pins the geometry the other tests take for granted: beat 2 at 50 px a beat puts the clip at
    // x = 100, and marker 1 at clip beat 2 lands on 100 + 2 * 50 = 200.
    MarkerRig r;
    const auto h = r.hit();
    ASSERT_EQ (h.clipId, 1);
    EXPECT_FLOAT_EQ (h.x, 100.0f);
    EXPECT_EQ (r.view->videoMarkerTickIndexAt (h, 200, r.topY()), 1);
    EXPECT_EQ (r.view->videoMarkerTickIndexAt (h, 200, r.bottomY()), -1) << "below the marker zone";
}

TEST (VideoMarkerGestures, HoverOverAMarkerOffersItsDrag)
{
    MarkerRig r;
    juce::String hint;
    r.view->onHoverHint = [&] (const juce::String& text) { hint = text; };
    r.view->updateHover (202, r.topY());
    EXPECT_EQ (hint, "Drag beat marker to warp video; Alt+click adds or deletes markers");
    // Cleared so that the text of the first hover cannot be mistaken for an answer to the second.
    hint.clear();
    r.view->updateHover (202, r.bottomY());
    EXPECT_NE (hint, "Drag beat marker to warp video; Alt+click adds or deletes markers");
}

TEST (VideoMarkerGestures, AltAddsOrDeletesInTheZoneOnly)
{
    struct Case
    {
        const char* what;
        int x;
        bool top;
        std::size_t markers;
        // The three x values pin the hit distance as exclusive: 204 is 4 px from the marker at 200
        // and hits it, 205 is 5 px away and misses.
        std::size_t steps;
    } cases[] = {
        { "4 px from a marker deletes it", 204, true, 2, 1 },
        { "5 px away inserts one", 205, true, 4, 1 },
        { "in the lower part nothing", 204, false, 3, 0 },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so marker, undo and re-warp counts start from the same state.
        MarkerRig r;
        r.mouse.click (c.x, c.top ? r.topY() : r.bottomY(), left (alt));
        EXPECT_EQ (r.clip().videoMarkers.size(), c.markers) << c.what;
        EXPECT_EQ (r.undoSteps(), c.steps) << c.what;
        r.settle();
        EXPECT_EQ (r.count ("video-stretch"), c.steps > 0 ? 1 : 0) << c.what << ": each edit re-warps";
    }
}

TEST (VideoMarkerGestures, AudioClipsEditTheirOwnList)
{
    MarkerRig r;
    auto& clip = r.clip();
    clip.kind = Sonvale::Clip::kindAudio;
    clip.audioStretchMode = 1;
    clip.audioMarkers = clip.videoMarkers;
    clip.videoMarkers.clear();
    // x = 225 is clip beat 2.5, 25 px from the markers on either side, so Alt inserts. Marker 0
    // keeps its index and its place at x = 150 for the drag below.
    r.mouse.click (225, r.topY(), left (alt));
    EXPECT_EQ (clip.audioMarkers.size(), 4u);
    EXPECT_TRUE (clip.videoMarkers.empty());
    r.settle(); // else the drag's re-warp would wait for this one's job
    r.mouse.press (150, r.topY());
    EXPECT_TRUE (r.view->markerDragIsAudio);
    // x = 120 is clip beat 0.4, which is project beat 2.4 and snaps to 2, the clip's start.
    r.mouse.drag (120, r.topY());
    r.mouse.release (120, r.topY());
    EXPECT_DOUBLE_EQ (clip.audioMarkers[0].b, 0.0) << "snapped to the clip start";
    r.settle();
    // One re-warp for the Alt insert and one for the drag's release.
    EXPECT_EQ (r.count ("audio-stretch " + juce::String (r.trackId()) + " 1 1 0 undo"), 2);
    EXPECT_EQ (r.count ("sync"), 0) << "audio drags do not sync the video helper";
}

TEST (VideoMarkerGestures, CtrlGrabsOrCreatesAnywhereOverTheClip)
{
    MarkerRig r;
    // Below the marker zone a plain press would move the clip; Ctrl lifts that limit.
    r.mouse.press (200, r.bottomY(), left (ctrl));
    EXPECT_EQ (r.view->dragMode, DragMode::videoMarker);
    EXPECT_EQ (r.view->markerDragIndex, 1);
    EXPECT_FALSE (r.view->markerDragMoved);
    r.mouse.release (200, r.bottomY(), left (ctrl));
    EXPECT_EQ (r.undoSteps(), 0u) << "a press without movement takes no step";

    r.mouse.press (325, r.bottomY(), left (ctrl)); // clip beat 4.5, past the last marker
    ASSERT_EQ (r.clip().videoMarkers.size(), 4u);
    EXPECT_EQ (r.view->markerDragIndex, 3);
    // Creating the marker already counts as a change and has taken the undo step, so the drag that
    // follows must not take a second one.
    EXPECT_TRUE (r.view->markerDragMoved);
    // The new marker stays at 4.5 although the grid is whole beats: creation does not snap.
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[3].b, 4.5);
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[3].s, 2.25) << "pins what plays there: 1.5 s + 1.5 beats at 120";
    r.mouse.drag (400, r.bottomY(), left (ctrl));
    r.mouse.release (400, r.bottomY(), left (ctrl));
    EXPECT_EQ (r.undoSteps(), 1u) << "the creation's step covers the drag";
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[3].b, 6.0);
}

TEST (VideoMarkerGestures, PlainPressOffTheMarkersIsAClipGesture)
{
    MarkerRig r;
    r.mouse.press (225, r.topY());
    EXPECT_EQ (r.view->dragMode, DragMode::move);
    r.mouse.release (225, r.topY());
    r.mouse.press (200, r.bottomY());
    EXPECT_EQ (r.view->dragMode, DragMode::move) << "markers are grabbed in the zone only";
    r.mouse.release (200, r.bottomY());
}

TEST (VideoMarkerGestures, DragStaysWithinItsNeighboursAndSnapsUnlessAlt)
{
    struct Case
    {
        const char* what;
        int index;
        int toX;
        int mods;
        double beat;
    } cases[] = {
        { "middle, left limit", 1, 100, 0, 1.05 },
        { "middle, right limit", 1, 400, 0, 2.95 },
        { "middle, snapped", 1, 212, 0, 2.0 },
        { "middle, Alt unsnapped", 1, 212, alt, 2.24 },
        { "last, lower limit", 2, 0, 0, 2.05 },
        { "last, far right", 2, 1100, 0, 20.0 },
    };
    for (const auto& c : cases)
    {
        MarkerRig r;
        const int x0 = 150 + 50 * c.index;
        r.mouse.press (x0, r.topY());
        ASSERT_EQ (r.view->dragMode, DragMode::videoMarker) << c.what;
        r.mouse.drag (c.toX, r.topY(), left (c.mods));
        EXPECT_NEAR (r.clip().videoMarkers[(size_t) c.index].b, c.beat, 1.0e-6) << c.what;
        r.mouse.release (c.toX, r.topY(), left (c.mods));
    }
    MarkerRig single;
    single.clip().videoMarkers = { { 0.5, 1.0 } };
    single.mouse.press (150, single.topY());
    // With no neighbours the range runs from the clip's start to a bound no drag reaches. It is
    // set by the press, before any movement.
    EXPECT_DOUBLE_EQ (single.view->markerDragMinBeat, 0.0);
    EXPECT_DOUBLE_EQ (single.view->markerDragMaxBeat, 1.0e9);
    single.mouse.release (150, single.topY());
}

TEST (VideoMarkerGestures, OneUndoStepPerDragAndAReWarpOnRelease)
{
    MarkerRig r;
    r.mouse.press (200, r.topY());
    // The last two positions, beats 3.2 and 3.6, lie past the next marker, so the range limit is
    // at work inside the same undo step.
    for (int x : { 210, 230, 260, 280 })
        r.mouse.drag (x, r.topY());
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_EQ (r.count ("video-stretch"), 0) << "no re-warp before the release";
    r.mouse.release (280, r.topY());
    r.settle();
    EXPECT_EQ (r.count ("video-stretch " + juce::String (r.trackId()) + " 1 1 0 undo"), 1) << "warp mode, since the clip has markers";
    // One undo takes back all four movements. The clip is read from the tracks again afterwards,
    // after checking that it is there.
    arrangertest::undo (*r.p);
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_DOUBLE_EQ (r.tracks()[0].clips[0].videoMarkers[1].b, 2.0);
}

TEST (VideoMarkerGestures, LiveSyncsAtMostOncePer40ms)
{
    MarkerRig m;
    m.clock = 0xffffffffu - 10;
    // Puts the last sync 100 ms back, so the first movement is due at once.
    m.view->markerDragLastSyncMs = m.clock - 100;
    m.mouse.press (200, m.topY());
    int x = 200;
    for (int step = 0; step < 10; ++step)
    {
        // Alt is needed: one pixel is 0.02 beats, and snapping would hold the marker at beat 2.
        m.mouse.drag (x += 1, m.topY(), left (alt)); // every step moves the marker
        m.clock += 10;                               // 100 ms over ten steps, wrapping after the second
    }
    m.mouse.release (x, m.topY(), left (alt));
    // At the fifth step the clock reads 29, yet the unsigned difference from 0xfffffff5 is still
    // 40. A signed or widened comparison would miss the syncs after the wrap.
    EXPECT_EQ (m.count ("sync"), 3) << "at 0, 40 and 80 ms";
}

TEST (VideoMarkerGestures, SnapToGridAndScaleTempoOnTheClip)
{
    MarkerRig r;
    // Off the grid on purpose, so snapping must work on project beats and not on clip beats.
    r.clip().startBeat = 3.25f;
    r.clip().videoMarkers = { { 0.2, 0.5 }, { 0.7, 0.9 }, { 1.1, 1.8 } };
    r.view->snapVideoMarkersToGrid (r.trackId(), 1);
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[0].b, 0.75);
    // The markers play at project beats 3.75, 4.15 and 5.05, whose nearest whole beats are 4, 4
    // and 5. The third ends at 6, clip beat 2.75, because beats already taken push later markers
    // on.
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[2].b, 2.75);
    EXPECT_EQ (r.undoSteps(), 1u);

    r.clip().videoMarkers = { { 0.0, 0.0 }, { 1.0, 2.0 } };
    r.clip().videoDetectedBpm = 120.0f;
    r.settle();
    r.view->scaleVideoMarkerTempo (r.trackId(), 1, 0.5);
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[1].s, 1.0);
    // Only the beats scale: 1 second now spans one beat where it spanned two, which is why the
    // detected tempo halves from 120 to 60.
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[1].b, 1.0);
    EXPECT_FLOAT_EQ (r.clip().videoDetectedBpm, 60.0f);
    EXPECT_EQ (r.undoSteps(), 2u);

    r.clip().videoMarkers.clear();
    r.settle();
    // The edits above have already re-warped, so the last check compares with this count and not
    // with zero.
    const int stretches = r.count ("video-stretch");
    r.view->scaleVideoMarkerTempo (r.trackId(), 1, 0.5);
    EXPECT_EQ (r.undoSteps(), 2u) << "no markers: not even a snapshot";
    r.settle();
    EXPECT_EQ (r.count ("video-stretch"), stretches);
}

TEST (VideoMarkerGestures, DoubleClickInTheZoneAddsAMarkerAwayFromTheOthers)
{
    MarkerRig r;
    int opened = 0;
    r.view->onOpenVideoClip = [&] (int) { ++opened; };
    // Calls the double-click handler directly, without the presses a real one brings, so no clip
    // drag or marker grab mixes in.
    const auto doubleClick = [&] (int x, int y) { r.view->mouseDoubleClick (r.mouse.event ({ (float) x, (float) y }, left(), 2)); };
    doubleClick (204, r.topY());
    EXPECT_EQ (r.clip().videoMarkers.size(), 3u) << "4 px from a marker";
    EXPECT_EQ (r.undoSteps(), 0u);
    doubleClick (225, r.topY());
    ASSERT_EQ (r.clip().videoMarkers.size(), 4u);
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[2].b, 2.5);
    // Halfway between 1.0 s at beat 2 and 1.5 s at beat 3, so the new marker leaves playback as it
    // was. It sits at index 2 because the list stays sorted.
    EXPECT_DOUBLE_EQ (r.clip().videoMarkers[2].s, 1.25);
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_EQ (opened, 0);
    doubleClick (225, r.bottomY());
    EXPECT_EQ (opened, 1) << "the lower part opens the video clip";
    r.settle();
    // Of the three double-clicks only the one that added a marker re-warps.
    EXPECT_EQ (r.count ("video-stretch"), 1);
}

TEST (VideoMarkerGestures, TheMarkerDialogOpensOnceAndClosesOneMessageLater)
{
    MarkerRig r;
    r.view->showVideoBeatMarkerDialog (r.trackId(), 1);
    r.view->showVideoBeatMarkerDialog (r.trackId(), 1);
    ASSERT_NE (r.view->beatMarkerDialog, nullptr);
    // The view's pointer can show just one dialog; counting the children would reveal a second one
    // left behind.
    int dialogs = 0;
    for (auto* child : r.view->getChildren())
        dialogs += dynamic_cast<VideoBeatMarkerDialog*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (dialogs, 1);
    const auto& d = *r.view->beatMarkerDialog;
    EXPECT_EQ (d.getX(), (r.view->getWidth() - d.getWidth()) / 2);
    EXPECT_EQ (d.getY(), (r.view->getHeight() - d.getHeight()) / 2);
    // Deleting the dialog during this call would destroy the callback while it runs, so the view
    // lets go of it in a later message.
    r.view->beatMarkerDialog->onClose();
    EXPECT_NE (r.view->beatMarkerDialog, nullptr) << "not inside its own callback";
    zibrotest::pumpPending();
    EXPECT_EQ (r.view->beatMarkerDialog, nullptr);
}

TEST (VideoMarkerGestures, ScreenshotOfAMarkerDrag)
{
    MarkerRig r;
    r.mouse.press (200, r.topY());
    r.mouse.drag (225, r.topY(), left (alt));
    // Taken before the release, while the drag is still on. The area starts at 0, 0 and the scale
    // is 1, so image pixels match view coordinates below.
    auto image = r.view->createComponentSnapshot ({ 0, 0, 640, r.view->getHeight() }, true, 1.0f);
    const char* env = std::getenv ("ZIBRO_ARRANGER_SHOTS");
    auto folder = env != nullptr ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("arranger-shots");
    zibrotest::savePng (image, folder.getChildFile ("marker-drag.png"));
    r.mouse.release (225, r.topY(), left (alt));
    // The dragged marker is drawn cyan where it now stands.
    const auto dragged = image.getPixelAt (225, r.topY());
    // White has full red, so low red with high blue tells the dragged marker's cyan from its
    // neighbour at x = 250.
    EXPECT_LT (dragged.getRed(), 160);
    EXPECT_GT (dragged.getBlue(), 200);
    EXPECT_NE (dragged.getARGB(), image.getPixelAt (250, r.topY()).getARGB()) << "the next marker stays white";
}
} // namespace
