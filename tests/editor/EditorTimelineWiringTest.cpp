// The arranger's and lanes' wiring: the wheel pans or zooms around the beat
// under the mouse, viewport scrolls reach the shared timeline, loop sections,
// hover hints, lane note selections and the audio clip conversion.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "devicechain/DevicePanel.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ProjectSession.h"
#include "processor/Transport.h"
#include "sidebar/TrackSidebarComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace editortest;

juce::MouseWheelDetails wheelOf (float dx, float dy)
{
    juce::MouseWheelDetails w {};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}

TEST (EditorTimelineWiring, WheelPansOrZoomsAroundTheBeatUnderTheMouse)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);

    struct Case
    {
        const char* name;
        float width, dx, dy;
        bool ctrl, shift;
        bool pans;
        float zoomed; // 0: unchanged
    };
    const Case cases[] = {
        { "horizontal without modifiers pans", 54.0f, 0.5f, 0.1f, false, false, true, 0.0f },
        { "vertical without modifiers zooms", 54.0f, 0.0f, 0.2f, false, false, false, 54.0f * 1.1f },
        { "shift with vertical pans", 54.0f, 0.0f, 0.2f, false, true, true, 0.0f },
        { "ctrl with horizontal zooms", 54.0f, 0.5f, 0.2f, true, false, false, 54.0f * 1.1f },
        { "ctrl with shift zooms", 54.0f, 0.0f, -0.2f, true, true, false, 54.0f * 0.9f },
        { "no further in at 200", 200.0f, 0.0f, 0.5f, false, false, false, 0.0f },
        { "out stops at 4", 5.0f, 0.0f, -1.9f, false, false, false, 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.sharedTimeline.beatWidth = c.width;
        e.arrangerView.updateContentSize();
        e.arrangerViewport.setViewPosition (100, 0);
        const int viewX = e.arrangerViewport.getViewPositionX();
        e.sharedTimeline.scrollX = viewX;
        const auto counter = e.sharedTimeline.changeCounter;
        const int mouseX = 10 * (int) c.width + 40; // in the arranger
        e.handleArrangerWheel (wheelOf (c.dx, c.dy), c.ctrl, c.shift, false, mouseX);

        if (c.pans)
        {
            // 80 px a wheel unit, to the left for positive deltas.
            EXPECT_EQ (e.arrangerViewport.getViewPositionX(),
                       juce::jmax (0, viewX - (int) (c.dx * 80.0f) - (int) (c.dy * 80.0f)));
        }
        if (c.zoomed == 0.0f)
        {
            EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, c.width);
            if (! c.pans)
                EXPECT_EQ (e.sharedTimeline.changeCounter, counter);
            continue;
        }
        EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, c.zoomed);
        EXPECT_GT (e.sharedTimeline.changeCounter, counter);
        // The beat under the mouse keeps its place in the view.
        const int maxX = juce::jmax (0, e.arrangerView.getWidth() - e.arrangerViewport.getViewWidth());
        const double beatAtMouse = (double) mouseX / c.width;
        const int expectX = juce::jlimit (0, maxX, (int) ((double) e.sharedTimeline.beatWidth * beatAtMouse - (mouseX - viewX)));
        EXPECT_EQ (e.arrangerViewport.getViewPositionX(), expectX);
        EXPECT_EQ (e.sharedTimeline.scrollX, expectX);
        // The content rule ran: the main roll and the ruler follow.
        EXPECT_FLOAT_EQ (rollFields (e.pianoRoll).pixelsPerBeat, c.zoomed);
        EXPECT_FLOAT_EQ (e.beatRuler.beatWidth, c.zoomed);
    }

    // Nothing while a drag runs, with the middle button, or with the arranger hidden.
    e.sharedTimeline.beatWidth = 54.0f;
    e.arrangerView.dragInProgress = true;
    e.handleArrangerWheel (wheelOf (0.0f, 0.3f), false, false, false, 100);
    e.arrangerView.dragInProgress = false;
    e.handleArrangerWheel (wheelOf (0.0f, 0.3f), false, false, true, 100);
    e.setArrangerViewVisible (false);
    e.handleArrangerWheel (wheelOf (0.0f, 0.3f), false, false, false, 100);
    EXPECT_FLOAT_EQ (e.sharedTimeline.beatWidth, 54.0f);
}

TEST (EditorTimelineWiring, ViewportScrollReachesTheTimelineAndTheSidebars)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);
    e.sharedTimeline.scrollX = 50;
    auto counter = e.sharedTimeline.changeCounter;
    e.handleArrangerVisibleAreaChanged (-5, 0);
    EXPECT_EQ (e.sharedTimeline.scrollX, 0);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 1);
    EXPECT_EQ (e.beatRuler.scrollX, -5);
    e.handleArrangerVisibleAreaChanged (-5, 0);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 1) << "already 0";
    e.handleArrangerVisibleAreaChanged (120, 0);
    EXPECT_EQ (e.sharedTimeline.scrollX, 120);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 2);

    // The sidebars scroll along, within their content and padding.
    e.trackSidebar.setSize (220, 300);
    e.trackSidebar.contentHeight = 500;
    e.trackSidebar.extraScrollPadding = 50;
    e.handleArrangerVisibleAreaChanged (120, 100);
    EXPECT_EQ (e.trackSidebar.scrollOffset, 100);
    e.handleArrangerVisibleAreaChanged (120, 1000);
    EXPECT_EQ (e.trackSidebar.scrollOffset, 250);

    // Hidden, the arranger's scroll is not followed.
    e.setArrangerViewVisible (false);
    e.handleArrangerVisibleAreaChanged (300, 0);
    EXPECT_EQ (e.sharedTimeline.scrollX, 120);
}

TEST (EditorTimelineWiring, LoopSectionsGoToTheRulerAndItsCallback)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    int rulerCalls = 0;
    e.beatRuler.onLoopRangeChanged = [&] { ++rulerCalls; };
    e.arrangerView.onTimeSelectionChanged (true, 4.0f, 12.0f);
    EXPECT_EQ (e.beatRuler.loopStartBeat, 4.0f);
    EXPECT_EQ (e.beatRuler.loopEndBeat, 12.0f);
    e.ccLanePanel.onTimeSelectionChanged (false, 4.0f, 12.0f);
    EXPECT_EQ (e.beatRuler.loopStartBeat, -1.0f);
    EXPECT_EQ (e.beatRuler.loopEndBeat, -1.0f);
    EXPECT_EQ (rulerCalls, 2);
}

TEST (EditorTimelineWiring, HoverHintsOverrideTheHintBarUntilEmpty)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (auto* hook : { &e.arrangerView.onHoverHint, &e.clipLane.onHoverHint, &e.ccLanePanel.onHoverHint,
                        &e.auxCcLanePanel.onHoverHint })
    {
        (*hook) ("Drag to move the clip");
        EXPECT_EQ (e.hintOverrideTitle, "");
        ASSERT_EQ (e.hintOverrideSegments.size(), 1u);
        EXPECT_EQ (e.hintOverrideSegments[0].key, "");
        EXPECT_EQ (e.hintOverrideSegments[0].text, "Drag to move the clip");
        (*hook) ("");
        EXPECT_TRUE (e.hintOverrideSegments.empty());
    }
}

TEST (EditorTimelineWiring, LaneSelectionMovesTheVelocityAnchorOnlyToExistingNotes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (1);
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 40, ids[0]);
    const int b = addNote (r.p(), 62, 1.0f, 1.0f, 127, ids[0]);
    ASSERT_LT (a, b);

    struct Case
    {
        const char* name;
        int anchorBefore;
        std::set<int> ids;
        int anchorId, anchorValue;
    };
    const Case cases[] = {
        { "the anchor in the set stays", a, { a, b }, a, 40 },
        { "else the largest id", 999999, { a, b }, b, 127 },
        { "only deleted ids: the anchor is kept", 7, { 999998, 999999 }, 7, 90 },
        { "an empty set keeps the anchor", 7, {}, 7, 90 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rollFields (e.pianoRoll).velocityAnchorNoteId = c.anchorBefore;
        rollFields (e.pianoRoll).velocityAnchorValue = 90;
        e.pianoRoll.selectedNoteAddresses["x"] = 1;
        int selectionCalls = 0;
        e.pianoRoll.onSelectionChanged = [&] { ++selectionCalls; };
        e.ccLanePanel.onNoteSelectionChanged (c.ids);
        EXPECT_EQ (rollFields (e.pianoRoll).selectedNoteIds, c.ids);
        EXPECT_TRUE (e.pianoRoll.selectedNoteAddresses.empty());
        EXPECT_EQ (rollFields (e.pianoRoll).velocityAnchorNoteId, c.anchorId);
        EXPECT_EQ (rollFields (e.pianoRoll).velocityAnchorValue, c.anchorValue);
        EXPECT_EQ (selectionCalls, 1);
    }
}

// A short stereo WAV of noise in a temporary file.
struct WavFile
{
    juce::TemporaryFile file { ".wav" };
    WavFile()
    {
        juce::AudioBuffer<float> audio (2, 4800);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file.getFile()), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
};

TEST (EditorTimelineWiring, AudioClipConversionNeedsAReadableAudioClip)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (2);
    const int track = ids[1];
    WavFile wav;
    ASSERT_TRUE (wav.file.getFile().existsAsFile());
    auto& clips = clipsOf (r.p(), track);
    const auto addClip = [&] (int id, int kind, const juce::String& path) {
        Sonvale::Clip c;
        c.id = id;
        c.kind = kind;
        c.startBeat = 8.0f;
        c.lengthBeats = 4.0f;
        c.audioOffsetSeconds = 1.0f;
        c.audioFilePath = path;
        clips.push_back (c);
    };
    addClip (1, Sonvale::Clip::kindMidi, {});
    addClip (2, Sonvale::Clip::kindAudio, wav.file.getFile().getSiblingFile ("missing.wav").getFullPathName());
    addClip (3, Sonvale::Clip::kindAudio, wav.file.getFile().getFullPathName());

    int notesToAdd = 0;
    float importedAt = -1.0f;
    e.pianoRoll.vocalImportFixture = [&] (const juce::String&, float start, int trackId) {
        importedAt = start;
        for (int i = 0; i < notesToAdd; ++i)
            addNote (r.p(), 60 + i, start + (float) i, 1.0f, 100, trackId);
    };
    const auto undoSteps = [&] { return undoCount (r.p()); };

    struct Case
    {
        const char* name;
        int track, clip, notes;
        int result;
        std::size_t undo;
    };
    const Case cases[] = {
        { "a MIDI clip", track, 1, 3, 0, 0 },
        { "a missing file", track, 2, 3, 0, 0 },
        { "an unknown clip", track, 99, 3, 0, 0 },
        { "an unknown track", 424242, 3, 3, 0, 0 },
        { "no notes from the import", track, 3, 0, 0, 1 },
        { "three notes", track, 3, 3, 3, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        notesToAdd = c.notes;
        r.clearFlags();
        const auto before = undoSteps();
        EXPECT_EQ (e.arrangerView.onConvertAudioClipToNotes (c.track, c.clip), c.result);
        EXPECT_EQ (undoSteps(), before + c.undo);
        EXPECT_EQ (r.allFlags(), c.result > 0);
    }
    // The clip's start less its audio offset at the preview tempo (120 when none).
    double bpm = r.p().getTransport().getPreviewBpm();
    if (! (bpm > 0.0))
        bpm = 120.0;
    EXPECT_FLOAT_EQ (importedAt, (float) (8.0 - bpm / 60.0));
}

TEST (EditorTimelineWiring, ArrangerTrackClicksAndPanelRequests)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (3);
    r.p().getProjectSession().getViewSettings().multiTrackEditMode = false;
    rollFields (e.pianoRoll).selectedTrackIds = { ids[0], ids[1] };
    e.arrangerView.onTrackSelected (ids[2]);
    EXPECT_EQ (selectedTrackId (r.p()), ids[2]);
    EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, (std::set<int> { ids[2] }));
    e.arrangerView.onTrackSelected (777777);
    EXPECT_EQ (selectedTrackId (r.p()), ids[2]) << "an id no track has does nothing";

    rollFields (e.pianoRoll).selectedNoteIds = { 3, 9 };
    EXPECT_EQ (e.devicePanel.getSelectedNoteIds(), (std::set<int> { 3, 9 }));
    e.windowRequests.clear();
    e.devicePanel.onOpenSynthEditor (ids[1]);
    r.p().getProjectSession().getViewSettings().videoEditorPreferDocked = true;
    e.arrangerView.onOpenVideoClip (5);
    r.p().getProjectSession().getViewSettings().videoEditorPreferDocked = false;
    e.arrangerView.onOpenVideoClip (6);
    ASSERT_EQ (e.windowRequests.size(), 3u);
    EXPECT_EQ (e.windowRequests[0], "synthEditor " + juce::String (ids[1]) + " 0");
    EXPECT_EQ (e.windowRequests[1], "videoEditorDocked 5");
    EXPECT_EQ (e.windowRequests[2], "videoEditorWindow 6");
}
} // namespace
