// The clip lane on a real processor: the selected track's clips and free
// notes under the pointer, drawn clips, resizes, loop boundaries, loop
// activation, keys and menu actions, each counted in undo steps.

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "arranger/ClipLaneComponent.h"
#include "model/Clip.h"
#include "processor/NotesAndLinks.h"
#include "video/ClipMediaSources.h"

#include "support/NoteBuilders.h"

#include <gtest/gtest.h>

namespace
{
using namespace arrangertest;

// The lane over track 0 (selected), 1000 px wide at 54 px a beat, unscrolled.
struct LaneRig : ProcessorHome
{
    // The lane is built on this state, so it is declared first and outlives the lane. Tests change
    // scale, scroll and playhead here.
    SharedTimelineState timeline;
    std::unique_ptr<ClipLaneComponent> lane;
    std::unique_ptr<SynthesizedMouse> mouse;

    // Both tracks exist in either case. Passing false stores -1, the id for no selection, before
    // the lane is built.
    explicit LaneRig (bool selectTrack = true)
    {
        p->getTrackSettings().initializeTracks (2);
        if (selectTrack)
            p->getTrackSettings().setSelectedTrackId (trackId());
        else
            p->getTrackSettings().setSelectedTrackId (-1);
        lane = std::make_unique<ClipLaneComponent> (*p, timeline);
        lane->setSize (1000, 36);
        mouse = std::make_unique<SynthesizedMouse> (SynthesizedMouse { *lane, {} });
    }
    ~LaneRig()
    {
        // The mouse was made from the lane, and the lane from the processor and the timeline, so
        // they go in that order while the processor in the base still exists.
        mouse.reset();
        lane.reset();
    }
    std::vector<Sonvale::Track>& tracks() { return p->getTrackSettings().getTracksForEdit(); }
    int trackId() { return tracks()[0].id; }
    // The returned reference points into the track's vector and is good until a clip is added or
    // removed. The clip goes straight into the model, so it adds no undo step.
    Sonvale::Clip& addClip (int id, float start, float length)
    {
        Sonvale::Clip c;
        c.id = id;
        c.trackId = trackId();
        c.startBeat = start;
        c.lengthBeats = length;
        c.name = "Clip";
        tracks()[0].clips.push_back (c);
        return tracks()[0].clips.back();
    }
    // Looks the clip up anew on each call, because an edit may move the vector's elements. nullptr
    // means the clip is gone, which the delete tests rely on.
    Sonvale::Clip* clip (int id)
    {
        for (auto& c : tracks()[0].clips)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // Rounds to whole pixels, so a beat may come back slightly off: 2.1 gives 113.4, then 113,
    // which is beat 2.09. Scroll is left out.
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
    std::size_t undoSteps() const { return arrangertest::undoDepth (*p); }
};

TEST (ClipLane, WithoutASelectedTrackOnlyTheBackgroundIsDrawnAndInputIsIgnored)
{
    LaneRig r (false);
    Sonvale::Clip c;
    c.id = 1;
    c.trackId = r.trackId();
    c.startBeat = 1.0f;
    c.lengthBeats = 4.0f;
    r.tracks()[0].clips.push_back (c);
    r.lane->tool = ArrangerViewComponent::pen;
    // Beats 8 to 10 are past the clip's end at 5, where the pen would draw a clip if a track were
    // selected.
    r.mouse->gesture (LaneRig::x (8), 18, { { LaneRig::x (10), 18 } });
    EXPECT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_EQ (r.lane->classifyHit ((float) LaneRig::x (2), 18.0f).clipId, -1);
    EXPECT_FALSE (r.lane->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));

    juce::Image image (juce::Image::ARGB, 1000, 36, true);
    juce::Graphics g (image);
    r.lane->paint (g);
    // Both halfway between grid lines (every 27 px).
    const auto inClip = image.getPixelAt (LaneRig::x (3) + 13, 18);
    const auto beside = image.getPixelAt (LaneRig::x (7) + 13, 18);
    EXPECT_EQ (inClip, beside) << "no clip drawn";
    EXPECT_EQ (r.undoSteps(), 0u);
}

TEST (ClipLane, APenPressMakesHalfABeatAndADragGrowsEitherWayFromTheAnchor)
{
    LaneRig r;
    r.lane->tool = ArrangerViewComponent::pen;
    r.mouse->press (LaneRig::x (4), 18);
    const int id = r.lane->selectedClipId;
    ASSERT_GT (id, 0);
    EXPECT_EQ (r.clip (id)->name, "Clip");
    EXPECT_FLOAT_EQ (r.clip (id)->startBeat, 4.0f);
    EXPECT_FLOAT_EQ (r.clip (id)->lengthBeats, 0.5f);
    // Pixel 113 is beat 2.09, which snaps to 2. The pressed beat 4 stays as the anchor and becomes
    // the end, so the clip runs from 2 to 4.
    r.mouse->drag (LaneRig::x (2.1f), 18);
    EXPECT_FLOAT_EQ (r.clip (id)->startBeat, 2.0f);
    EXPECT_FLOAT_EQ (r.clip (id)->lengthBeats, 2.0f);
    r.mouse->release (LaneRig::x (2.1f), 18);
    EXPECT_EQ (r.undoSteps(), 1u);
}

TEST (ClipLane, LeftResizeStopsATenthShortAndDraggingBackRestoresNotes)
{
    LaneRig r;
    auto& c = r.addClip (1, 0.0f, 8.0f);
    Sonvale::ClipNote n;
    n.id = 900;
    n.startBeat = 1.0f;
    n.lengthBeats = 1.0f;
    c.notes = std::vector<Sonvale::ClipNote> { n };
    r.mouse->press (2, 18);
    EXPECT_EQ (r.lane->dragMode, ClipLaneComponent::LaneDragMode::resizeLeft);
    // Beat 12 lies past the clip's end at 8. The start is held at 8 - 0.1 = 7.9, so the clip keeps
    // a positive length. The note at beats 1 to 2 is then outside it.
    r.mouse->drag (LaneRig::x (12), 18);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 7.9f);
    EXPECT_TRUE (r.clip (1)->notes.empty());
    // This is still the same press. The dropped note has to return with its old start, so a drag
    // step must work from the clip as it was pressed, not from the trimmed one.
    r.mouse->drag (0, 18);
    r.mouse->release (0, 18);
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 0.0f);
    EXPECT_FLOAT_EQ (r.clip (1)->lengthBeats, 8.0f);
    ASSERT_EQ (r.clip (1)->notes.size(), 1u);
    EXPECT_FLOAT_EQ (r.clip (1)->notes[0].startBeat, 1.0f);
    EXPECT_EQ (r.undoSteps(), 1u);
}

TEST (ClipLane, LoopBoundariesAndTheirDrag)
{
    LaneRig r;
    // Four passes of 2 beats fill the 8 beats, with inner boundaries at 2, 4 and 6. The fourth
    // pass ends at the clip's own end.
    auto& c = r.addClip (1, 0.0f, 8.0f);
    c.loopCount = 4;
    c.loopLengthBeats = 2.0f;
    struct Case
    {
        float beat;
        HitZone zone;
        int index;
    };
    const Case cases[] = { { 2.0f, HitZone::loopBoundary, 1 }, { 4.0f, HitZone::loopBoundary, 2 },
                           { 6.0f, HitZone::loopBoundary, 3 }, { 5.0f, HitZone::body, 1 } };
    for (const auto& k : cases)
    {
        // One pixel off the boundary still hits it. A body hit also reports index 1, so the index
        // must be read together with the zone.
        const auto hit = r.lane->classifyHit ((float) LaneRig::x (k.beat) + 1.0f, 18.0f);
        EXPECT_EQ (hit.zone, k.zone) << k.beat;
        EXPECT_EQ (hit.loopBoundaryIndex, k.index) << k.beat;
    }
    r.timeline.pixelsPerBeat = 60.0f; // beat 4.8 on a whole pixel
    // Pixel 360 is beat 6, the third boundary, and 288 is beat 4.8. Three passes share that
    // distance, so the length becomes 4.8 / 3 = 1.6. Snapped to half beats it would be 1.5 or
    // 1.667; with Alt the pointer's beat is taken as it is.
    r.mouse->gesture (360, 18, { { 288, 18 } }, left (alt));
    EXPECT_NEAR (r.clip (1)->loopLengthBeats, 1.6f, 1e-5);
    EXPECT_EQ (r.undoSteps(), 1u);

    // A window of 7.9 beats puts its only boundary 5.4 px before the end: within 7 px, so not hit.
    r.timeline.pixelsPerBeat = 54.0f;
    r.clip (1)->loopLengthBeats = 7.9f;
    r.clip (1)->loopCount = 2;
    EXPECT_EQ (r.lane->classifyHit ((float) LaneRig::x (7.9f), 18.0f).zone, HitZone::rightEdge);
    // Pixel 423 is 9 px from the clip's end and 3.6 px from the boundary. A boundary that close to
    // the end is dropped altogether, not just outranked by the edge.
    EXPECT_NE (r.lane->classifyHit ((float) LaneRig::x (7.9f) - 4.0f, 18.0f).zone, HitZone::loopBoundary);
}

TEST (ClipLane, CtrlOnTheRightEdgeLoopsTheTimeSelectionsPart)
{
    LaneRig r;
    r.addClip (1, 0.0f, 8.0f);
    r.lane->timeSelectionActive = true;
    r.lane->timeSelectionStart = 2.0f;
    r.lane->timeSelectionEnd = 3.0f;
    // Pressed 2 px inside the end and released without moving: the press itself turns looping on,
    // with the window taken from the selected beats 2 to 3.
    r.mouse->click (LaneRig::x (8) - 2, 18, left (ctrl));
    EXPECT_GE (r.clip (1)->loopCount, 2);
    EXPECT_FLOAT_EQ (r.clip (1)->loopStartBeat, 2.0f);
    EXPECT_FLOAT_EQ (r.clip (1)->loopLengthBeats, 1.0f);
    EXPECT_EQ (r.undoSteps(), 1u) << "the activation's step; the still press adds none";
}

TEST (ClipLane, KeysDeleteFreeNotesAndClipsAndDuplicateClips)
{
    LaneRig r;
    zibrotest::addStoredNote (*r.p, 60, 10.0f, 1.0f, r.trackId());
    zibrotest::addStoredNote (*r.p, 62, 11.0f, 1.0f, r.trackId());
    r.addClip (1, 0.0f, 2.0f);
    r.mouse->click (LaneRig::x (10.5f), 18);
    EXPECT_EQ (r.lane->selectedClipId, ClipLaneComponent::freeNotesId);
    EXPECT_TRUE (r.lane->keyPressed (juce::KeyPress ('d')));
    EXPECT_EQ (r.tracks()[0].clips.size(), 1u) << "free notes are not duplicated";
    EXPECT_TRUE (r.lane->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    float a = 0, b = 0;
    int count = 0;
    r.p->getNotesAndLinks().getTrackFreeformMidiBounds (r.trackId(), a, b, count);
    EXPECT_EQ (count, 0);
    EXPECT_EQ (r.lane->selectedClipId, -1);

    r.mouse->click (LaneRig::x (1), 18);
    EXPECT_EQ (r.lane->selectedClipId, 1);
    EXPECT_TRUE (r.lane->keyPressed (juce::KeyPress ('d')));
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u);
    // With Shift the key is not the lane's, and returning false lets it travel on to other key
    // handlers.
    EXPECT_FALSE (r.lane->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::shiftModifier, 0)));
    // Clip 1 is the one deleted, so duplicating must leave the selection on the original.
    EXPECT_TRUE (r.lane->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (r.clip (1), nullptr);
}

TEST (ClipLane, MenuActionsLookTheClipUpAgainAndSplitOutsideChangesNothing)
{
    LaneRig r;
    r.addClip (1, 2.0f, 4.0f);
    const int t = r.trackId();
    struct Case
    {
        double playhead;
        std::size_t clips;
    };
    // The clip runs from 2 to 6. Its start, its end and a beat before it all leave one clip: a
    // split needs a playhead strictly inside, or one part would have no length.
    for (const auto& k : { Case { 2.0, 1u }, Case { 6.0, 1u }, Case { 1.0, 1u } })
    {
        r.timeline.playheadBeat = k.playhead;
        r.lane->performClipMenuAction (t, 1, 22);
        EXPECT_EQ (r.tracks()[0].clips.size(), k.clips) << k.playhead;
    }
    r.lane->performClipMenuAction (t, 1, 3); // Loop Count 4x
    EXPECT_EQ (r.clip (1)->loopCount, 4);
    r.lane->timeSelectionActive = true;
    r.lane->timeSelectionStart = 3.0f;
    r.lane->timeSelectionEnd = 4.0f;
    // Loop starts are counted from the clip's start: selection start 3 less clip start 2 gives 1.
    r.lane->performClipMenuAction (t, 1, 30);
    EXPECT_FLOAT_EQ (r.clip (1)->loopStartBeat, 1.0f);
    EXPECT_FLOAT_EQ (r.clip (1)->loopLengthBeats, 1.0f);
    r.lane->performClipMenuAction (t, 1, 31);
    EXPECT_FLOAT_EQ (r.clip (1)->loopLengthBeats, 0.0f);
    r.lane->performClipMenuAction (t, 1, 33);
    EXPECT_EQ (r.clip (1)->loopEventMode, Sonvale::Clip::LoopEventMode::WindowOverlap);

    r.lane->performClipMenuAction (t, 1, 10);
    EXPECT_TRUE (r.lane->clipNameEditor.isVisible());
    // The field is the clip's box less 4 px on each side: 2 * 54 + 4 = 112 from the left, 4 * 54 -
    // 8 = 208 wide and 36 - 8 = 28 high.
    EXPECT_EQ (r.lane->clipNameEditor.getBounds(), juce::Rectangle<int> (112, 4, 208, 28));
    r.lane->clipNameEditor.setText ("  Riff ");
    // Calling the handler directly commits the text without keyboard focus. The outer spaces are
    // trimmed from the name.
    r.lane->clipNameEditor.onReturnKey();
    EXPECT_EQ (r.clip (1)->name, "Riff");

    const auto steps = r.undoSteps();
    r.lane->performClipMenuAction (t, 77, 3);
    r.lane->performClipMenuAction (t, 1, 0);
    EXPECT_EQ (r.undoSteps(), steps) << "a missing clip and a dismissed menu do nothing";

    r.lane->performClipMenuAction (t, 1, 20);
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u);
    r.lane->performClipMenuAction (t, 1, 21);
    EXPECT_EQ (r.clip (1), nullptr);
}
TEST (ClipLane, HoverHintsByZoneAndTool)
{
    LaneRig r;
    auto& c = r.addClip (1, 2.0f, 8.0f);
    c.loopCount = 2;
    c.loopLengthBeats = 4.0f;
    zibrotest::addStoredNote (*r.p, 60, 12.0f, 1.0f, r.trackId());
    juce::String hint = "unset";
    r.lane->onHoverHint = [&] (const juce::String& h) { hint = h; };
    struct Case
    {
        int tool;
        float beat;
        const char* hint;
    };
    // Boundary and edge hints come before the tool's own: the knife at 6, where the second pass
    // begins, and the pen at 2.05, 3 px from the left edge, get them. The pointer over empty space
    // at 11 must send an empty string to clear the hint before it.
    const Case cases[] = {
        { ArrangerViewComponent::knife, 6.0f, "Drag dashed boundary to set loop length" },
        { ArrangerViewComponent::pen, 2.05f, "Drag clip edge to resize source; Ctrl+right edge enables looping" },
        { ArrangerViewComponent::timeSelect, 4.0f, "Drag to make a time selection for clip loop regions" },
        { ArrangerViewComponent::pen, 11.0f, "Click or drag empty lane space to create a clip" },
        { ArrangerViewComponent::eraser, 4.0f, "Click clips to delete them" },
        { ArrangerViewComponent::knife, 4.0f, "Click clips to split them at the cursor" },
        { ArrangerViewComponent::pointer, 12.5f, "Double-click freeform MIDI to make a clip; right-click to make or delete it" },
        { ArrangerViewComponent::pointer, 4.0f, "Drag clip body to move it; right-click for clip loop options" },
        { ArrangerViewComponent::pointer, 11.0f, "" },
    };
    for (const auto& k : cases)
    {
        r.lane->tool = k.tool;
        r.lane->mouseMove (r.mouse->event ({ (float) LaneRig::x (k.beat), 18.0f }, juce::ModifierKeys()));
        EXPECT_EQ (hint, juce::String (k.hint)) << k.beat << " tool " << k.tool;
    }
    r.lane->mouseExit (r.mouse->event ({ 0.0f, 0.0f }, juce::ModifierKeys()));
    EXPECT_TRUE (hint.isEmpty());
}

TEST (ClipLane, EraserKnifeAndDoubleClickOnClipsAndFreeNotes)
{
    LaneRig r;
    r.addClip (1, 0.0f, 4.0f);
    r.addClip (2, 5.0f, 2.0f);
    zibrotest::addStoredNote (*r.p, 60, 12.0f, 1.0f, r.trackId());
    zibrotest::addStoredNote (*r.p, 64, 13.0f, 1.0f, r.trackId());

    r.lane->tool = ArrangerViewComponent::knife;
    r.mouse->click (LaneRig::x (2.1f), 18);
    EXPECT_EQ (r.tracks()[0].clips.size(), 3u);
    EXPECT_FLOAT_EQ (r.clip (r.lane->selectedClipId)->startBeat, 2.0f) << "the right part, at the snapped beat";
    r.mouse->click (LaneRig::x (12.5f), 18);
    EXPECT_EQ (r.tracks()[0].clips.size(), 3u) << "the knife cuts only clips";

    r.lane->tool = ArrangerViewComponent::eraser;
    // The press erases clip 2, and the drag with the button held goes on to the free notes at beat
    // 12.5.
    r.mouse->gesture (LaneRig::x (5.5f), 18, { { LaneRig::x (12.5f), 18 } });
    EXPECT_EQ (r.clip (2), nullptr);
    float a = 0, b = 0;
    int count = 0;
    r.p->getNotesAndLinks().getTrackFreeformMidiBounds (r.trackId(), a, b, count);
    EXPECT_EQ (count, 0) << "the held eraser took the free notes too";

    zibrotest::addStoredNote (*r.p, 60, 20.0f, 1.0f, r.trackId());
    r.lane->tool = ArrangerViewComponent::pointer;
    const auto before = r.tracks()[0].clips.size();
    r.mouse->doubleClick (LaneRig::x (3), 18);
    EXPECT_EQ (r.tracks()[0].clips.size(), before) << "a clip's double-click does nothing";
    r.mouse->doubleClick (LaneRig::x (20.5f), 18);
    EXPECT_EQ (r.tracks()[0].clips.size(), before + 1);
    EXPECT_EQ (r.lane->selectedClipId, -1);
}
TEST (ClipLane, AScrolledLaneHitsAndMovesByTimelineBeats)
{
    LaneRig r;
    r.addClip (1, 4.0f, 2.0f);
    // A scroll of 108 px puts the clip, at 216 px on the timeline, at 108 px in the lane.
    r.timeline.setScrollX (LaneRig::x (2));
    const auto hit = r.lane->classifyHit ((float) LaneRig::x (2) + 20.0f, 18.0f);
    EXPECT_EQ (hit.clipId, 1);
    EXPECT_EQ (hit.zone, HitZone::body);
    EXPECT_FLOAT_EQ (hit.x, (float) LaneRig::x (2));
    // Both points have the same 20 px offset into the clip, so the move is 54 px, one beat: 4
    // becomes 5.
    r.mouse->gesture (LaneRig::x (2) + 20, 18, { { LaneRig::x (3) + 20, 18 } });
    EXPECT_FLOAT_EQ (r.clip (1)->startBeat, 5.0f);
}
TEST (ClipLane, AnAudioClipsWaveformSpansItsSourceFromTheOffset)
{
    LaneRig r;
    auto& c = r.addClip (1, 2.0f, 4.0f);
    c.kind = Sonvale::Clip::kindAudio;
    c.audioFilePath = "/m/take.wav";
    c.audioOffsetSeconds = 1.0f;
    // Records what the lane asks for and draws nothing, so the path needs no real file behind it.
    struct Media : Sonvale::ClipMediaSources
    {
        std::vector<std::tuple<juce::Rectangle<float>, double, double>> drawn;
        bool drawClipAudio (juce::Graphics&, const Sonvale::Clip&, juce::Rectangle<float> area, double a, double b) override
        {
            drawn.emplace_back (area, a, b);
            return true;
        }
    } media;
    r.lane->mediaSources = &media;
    juce::Image image (juce::Image::ARGB, 1000, 36, true);
    juce::Graphics g (image);
    r.lane->paint (g);
    ASSERT_EQ (media.drawn.size(), 1u);
    const auto [area, from, to] = media.drawn[0];
    // The clip's box is 216 px wide from 108. The waveform leaves 2 px free on each side, and 6 px
    // above and below.
    EXPECT_EQ (area, juce::Rectangle<float> (110.0f, 6.0f, 212.0f, 24.0f));
    EXPECT_DOUBLE_EQ (from, 1.0); // 120 bpm: 4 beats are 2 seconds
    EXPECT_DOUBLE_EQ (to, 3.0);
}
} // namespace
