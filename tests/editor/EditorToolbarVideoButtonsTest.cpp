// The toolbar's video and trim buttons: the stretch and trim modes and the
// paste-attributes action of the selected video clips.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "model/Clip.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// Runs the video buttons on a track with two video clips and one MIDI clip, selected together with
// an id that has no clip. Stretching and beat detection are jobs, so the test waits for each to
// end before it reads the clips' modes, the recorded calls and the warning. The trim buttons and
// the copy and paste actions take effect at once and are checked on the arranger and in the menu's
// enabled items.
TEST (EditorToolbarButtons, VideoStretchTrimModesAndPasteAttributes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1)[0];
    auto& clips = clipsOf (r.p(), track);
    for (int id : { 1, 2, 3 })
    {
        Sonvale::Clip c;
        c.id = id;
        c.kind = id == 3 ? Sonvale::Clip::kindMidi : Sonvale::Clip::kindVideo;
        // Only clip 2 starts stretched, which gives the mixed selection that the first stretch
        // click needs.
        c.videoStretchMode = id == 2 ? 1 : 0;
        clips.push_back (c);
    }
    // Id 9 matches no clip and id 3 is MIDI; both must drop out of the video list.
    e.arrangerView.selection = { ClipRef (track, 1), ClipRef (track, 3), ClipRef (track, 2), ClipRef (track, 9) };
    const auto expected = std::vector<ClipRef> { { track, 1 }, { track, 2 } };
    EXPECT_EQ (e.arrangerView.getSelectedVideoClips(), expected);

    // The video jobs run on the arranger's media operations, one at a time.
    RecordingMediaOperations ops (e, &r.p());
    juce::String warning;
    e.arrangerView.showVideoWarning = [&] (const juce::String&, const juce::String& message) { warning = message; };
    const auto finish = [&] {
        // The flag alone is not enough: messages still queued when it falls are pumped too, before
        // any result is read.
        zibrotest::pumpUntil ([&] { return ! e.arrangerView.videoJobRunning.load(); });
        zibrotest::pumpPending();
    };
    const auto modes = [&] {
        auto& c = clipsOf (r.p(), track);
        return std::vector<int> { c[0].videoStretchMode, c[1].videoStretchMode, c[2].videoStretchMode };
    };
    e.stretchToBpmButton.onClick();
    finish();
    EXPECT_EQ (modes(), (std::vector<int> { 0, 0, 0 })); // mixed: off first
    e.stretchToBpmButton.onClick();
    finish();
    EXPECT_EQ (modes(), (std::vector<int> { 1, 1, 0 }));
    e.detectBeatsButton.onClick();
    finish();
    int detects = 0;
    for (const auto& call : ops.recordedCalls())
        detects += call.startsWith ("detect ") ? 1 : 0;
    EXPECT_EQ (detects, 1) << "the first clip's failure ends the job";
    EXPECT_EQ (warning, "not enough beats detected");
    ops.detach();

    struct Step
    {
        IconButton SonvaleEditor::*button;
        int mode;
    };
    // Each row starts from the mode before it. Another button switches over directly, as from roll
    // 2 to slip 3, and a second click on the active one returns to 0.
    const Step steps[] = { { &SonvaleEditor::rollEditButton, 2 }, { &SonvaleEditor::slipButton, 3 },
                           { &SonvaleEditor::slipButton, 0 },     { &SonvaleEditor::rippleTrimButton, 1 },
                           { &SonvaleEditor::slideButton, 4 },    { &SonvaleEditor::slideButton, 0 } };
    for (const auto& s : steps)
    {
        (e.*s.button).onClick();
        EXPECT_EQ (e.arrangerView.trimMode, s.mode);
    }

    // The menu is built anew for each check. Item 3, paste, stays disabled until action 2 has
    // copied attributes.
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 1));
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 2));
    EXPECT_FALSE (itemEnabled (e.buildMoreVideoActionsMenu(), 3));
    e.applyMoreVideoAction (2);
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 3));
    e.applyMoreVideoAction (3);
    EXPECT_NE (e.arrangerView.pasteAttributesDialog, nullptr) << "the paste dialog of the first selected video clip";
}
} // namespace
