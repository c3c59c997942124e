// The toolbar's tap markers: switching them off warps only a target clip
// with markers.

#include "EditorWiringRig.h"

#include "model/Clip.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;

// Seeds one track with four clips that differ in kind and markers, then clicks the tap-marker
// button on and off, first with no target and then once per clip. The editor link carries the
// state between clicks: switching on sets the mode and arms the target, the test stores a track
// and clip id there as a tap would, and switching off must turn them into one stretch call or
// none.
TEST (EditorToolbarSettings, TapMarkersOffWarpsOnlyATargetClipWithMarkers)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    RecordingMediaOperations ops (e, &r.p());

    const int track = r.trackIds (1).front();
    auto& clips = clipsOf (r.p(), track);
    struct Case
    {
        int kind;
        bool markers;
        const char* call; // empty: the clip is left alone
    };
    const Case cases[] = {
        { Sonvale::Clip::kindVideo, true, "video-stretch" },
        { Sonvale::Clip::kindAudio, true, "audio-stretch" },
        { Sonvale::Clip::kindVideo, false, "" },
        { Sonvale::Clip::kindMidi, true, "" },
    };
    int clipId = 100;
    for (const auto& c : cases)
    {
        Sonvale::Clip clip;
        clip.id = ++clipId;
        clip.kind = c.kind;
        // One default marker is enough to count. The MIDI case gets a video marker and must still
        // be left alone.
        if (c.markers)
            (c.kind == Sonvale::Clip::kindAudio ? clip.audioMarkers : clip.videoMarkers).push_back ({});
        clips.push_back (clip);
    }

    // Before any tap the target is -1/-1: no clip is touched.
    e.tapMarkersButton.onClick();
    EXPECT_TRUE (link.tapMarkerMode.load());
    EXPECT_TRUE (link.tapTargetArmed.load());
    EXPECT_EQ (link.tapTargetTrackId.load(), -1);
    EXPECT_EQ (link.tapTargetClipId.load(), -1);
    EXPECT_TRUE (e.tapMarkersButton.getToggleState());
    e.tapMarkersButton.onClick();
    EXPECT_FALSE (link.tapMarkerMode.load());
    EXPECT_FALSE (e.tapMarkersButton.getToggleState());
    EXPECT_TRUE (ops.recordedCalls().empty());

    // Back to 100, so that the increment below walks through ids 101 to 104 in the order the clips
    // were added.
    clipId = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (clipId + 1);
        // The recorder keeps the calls of earlier cases; only those past this index belong to the
        // current one.
        const auto start = ops.recordedCalls().size();
        e.tapMarkersButton.onClick();
        link.tapTargetTrackId.store (track);
        link.tapTargetClipId.store (++clipId);
        e.tapMarkersButton.onClick();
        const auto all = ops.recordedCalls();
        const std::vector<juce::String> calls (all.begin() + (std::ptrdiff_t) start, all.end());
        if (juce::String (c.call).isEmpty())
        {
            EXPECT_TRUE (calls.empty());
        }
        else
        {
            // The assert guards the index below. For the first case the text ends in "101 1 0
            // undo".
            ASSERT_EQ (calls.size(), 1u);
            EXPECT_EQ (calls[0], juce::String (c.call) + " " + juce::String (track) + " " + juce::String (clipId) + " 1 0 undo");
        }
    }
    ops.detach();
}
} // namespace
