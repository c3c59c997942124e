// Which toolbar buttons show, with which hover texts, in the arranger: the
// clip and automation-clip transforms and the video and trim buttons.

#include "EditorWiringRig.h"

#include "model/Clip.h"
#include "processor/ClipEditing.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace editortest;

// Puts MIDI and video clips on a track, sets the arranger's selection and checks which toolbar
// buttons, separators and hover texts result. The tests change the selection or the playhead first
// and then trigger a toolbar update, as the checks read the state that update leaves. Clips are
// added through the processor's clip editing, which hands back the ids that the selections need,
// or -1 here if none came. The last test saves two of these states as pictures.
int addClip (WiringRig& r, int trackId, float start, float length, int kind = Sonvale::Clip::kindMidi)
{
    Sonvale::Clip c;
    c.trackId = trackId;
    c.kind = kind;
    c.startBeat = start;
    c.lengthBeats = length;
    std::vector<int> ids;
    EXPECT_TRUE (r.p().getClipEditing().addClips ({ c }, "Test Clip", &ids));
    return ids.empty() ? -1 : ids.front();
}

// isVisible reads the component's own flag and ignores its parents, so the answer does not depend
// on the window being on screen.
bool shown (const juce::Component& c) { return c.isVisible(); }

// Steps through four selections on one editor: nothing, one clip, two clips, and an automation
// clip alone. The playhead set in the second stage stays for the later ones.
TEST (EditorToolbarVisibility, ArrangerTransformsFollowTheClipSelectionWithClipOrAutomationTexts)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    // Clip a covers beats 0 to 4 and clip b beats 8 to 12, so a playhead at 2 lies inside a only.
    const int a = addClip (r, track, 0.0f, 4.0f), b = addClip (r, track, 8.0f, 4.0f);
    e.setArrangerViewVisible (true);

    setArrangerSelection (e, {});
    e.updateToolbarVisibility();
    // The list mixes clip transforms, hidden for want of a selection, with buttons such as swing
    // and step input that this test does not expect back at any later stage.
    for (auto* c : { &e.quantizeButton, &e.doubleLengthButton, &e.halveLengthButton, &e.reverseButton,
                     &e.consolidateButton, &e.splitNotesButton, &e.stepInputButton, &e.chordPanelButton,
                     &e.pitchBendToolButton, &e.swingButton, &e.arpeggioButton, &e.linkButton })
        EXPECT_FALSE (shown (*c)) << c->getTooltip();
    EXPECT_TRUE (shown (e.pointerToolButton));
    // Only the start of the text is compared, since a shortcut key can follow it and depends on
    // the binding.
    EXPECT_TRUE (e.pointerToolButton.getTooltip().startsWith ("Pointer: Select, move, trim, and loop clips"));
    EXPECT_TRUE (e.knifeToolButton.getTooltip().startsWith ("Knife: Split MIDI clips or cut freeform MIDI into clips"));

    // One clip: no Reverse, no Consolidate; the playhead inside it offers Split.
    setArrangerSelection (e, { { track, a } });
    e.sharedTimeline.playheadBeat = 2.0;
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.quantizeButton) && shown (e.doubleLengthButton) && shown (e.halveLengthButton));
    EXPECT_FALSE (shown (e.reverseButton));
    EXPECT_FALSE (shown (e.consolidateButton));
    EXPECT_TRUE (shown (e.splitNotesButton));
    EXPECT_TRUE (shown (e.toolbarSeparators[0]) && shown (e.toolbarSeparators[5]));
    EXPECT_TRUE (e.quantizeButton.getTooltip().startsWith ("Quantize: Snap selected clip starts to grid"));
    EXPECT_TRUE (e.splitNotesButton.getTooltip().startsWith ("Split: Split selected MIDI clips at the playhead"));

    // Two: Reverse and Consolidate as well.
    setArrangerSelection (e, { { track, a }, { track, b } });
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.reverseButton));
    EXPECT_TRUE (shown (e.consolidateButton));
    EXPECT_TRUE (e.reverseButton.getTooltip().startsWith ("Reverse: Reverse selected clip positions in time"));
    EXPECT_TRUE (e.consolidateButton.getTooltip().startsWith ("Consolidate: Merge selected MIDI clips"));

    // No clip but an automation clip in the visible lane panel: the four transforms with its texts.
    setArrangerSelection (e, {});
    // The clip selection was emptied first, so the texts below can come only from the automation
    // clip. The assert stops the test if none got selected, as the checks would then describe the
    // empty state.
    ASSERT_TRUE (drawSelectedAutomationClip (e, r.p()));
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.quantizeButton) && shown (e.reverseButton));
    EXPECT_FALSE (shown (e.consolidateButton) || shown (e.toolbarSeparators[0]));
    // The wording parts from the clip version within the compared text, "automation clip start"
    // against "clip starts", so a button left with its clip text fails.
    const std::pair<IconButton*, const char*> texts[] = {
        { &e.quantizeButton, "Quantize: Snap selected automation clip start to grid" },
        { &e.doubleLengthButton, "Double Length: Double selected automation clip length" },
        { &e.halveLengthButton, "Halve Length: Halve selected automation clip length" },
        { &e.reverseButton, "Reverse: Reverse selected automation clip curve" },
    };
    for (auto [button, text] : texts)
        EXPECT_TRUE (button->getTooltip().startsWith (text)) << button->getTooltip();
}

TEST (EditorToolbarVisibility, VideoClipsShowTheVideoAndTrimButtonsWithTheTrimMode)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    const int midi = addClip (r, track, 0.0f, 4.0f);
    const int video = addClip (r, track, 8.0f, 4.0f, Sonvale::Clip::kindVideo);
    e.setArrangerViewVisible (true);
    const auto videoButtons = { &e.detectBeatsButton, &e.stretchToBpmButton, &e.beatMarkersButton, &e.videoTransitionButton,
                                &e.speedRampButton, &e.moreVideoActionsButton, &e.rippleTrimButton, &e.rollEditButton,
                                &e.slipButton, &e.slideButton };
    // A MIDI clip comes first to show that the kind of the selected clip decides, not merely that
    // something is selected.
    setArrangerSelection (e, { { track, midi } });
    e.updateToolbarVisibility();
    for (auto* b : videoButtons)
        EXPECT_FALSE (shown (*b));
    setArrangerSelection (e, { { track, video } });
    // No updateToolbarVisibility call follows: setting the trim mode has to refresh the toolbar by
    // itself, for the new selection as well as for the lit button.
    e.setArrangerTrimMode (slipTrimMode());
    for (auto* b : videoButtons)
        EXPECT_TRUE (shown (*b));
    EXPECT_TRUE (shown (e.toolbarSeparators[7]));
    EXPECT_TRUE (e.slipButton.getToggleState());
    EXPECT_FALSE (e.rippleTrimButton.getToggleState() || e.rollEditButton.getToggleState() || e.slideButton.getToggleState());
    EXPECT_FALSE (e.stretchToBpmButton.getToggleState());
    // Back in the piano roll they go.
    e.setArrangerViewVisible (false);
    // The video clip is still selected, so it is the change of view alone that hides the buttons.
    e.updateToolbarVisibility();
    for (auto* b : videoButtons)
        EXPECT_FALSE (shown (*b));
}
} // namespace

namespace
{
// Pictures for looking at, in ZIBRO_EDITOR_SHOTS (else ./editor-shots).
void shootToolbar (SonvaleEditor& e, const juce::String& name)
{
    auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    // This paints the whole editor into an image, one pixel per unit, rather than the toolbar
    // alone.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    auto file = dir.getChildFile (name + ".png");
    // A FileOutputStream on an existing file appends to it, so without the deletion a second run
    // would write its picture behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed assert returns from this helper only; the calling test carries on with its next
    // picture.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// No pixels are compared. The asserts before each shot make sure that the picture shows the state
// its file name promises.
TEST (EditorToolbarVisibility, ScreenshotsOfTheToolbarWithClipsAndWithAnAutomationClip)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    const int a = addClip (r, track, 0.0f, 4.0f), b = addClip (r, track, 8.0f, 4.0f);
    e.setArrangerViewVisible (true);
    setArrangerSelection (e, { { track, a }, { track, b } });
    // Beat 2 is inside the first clip, which brings the Split button into the picture.
    e.sharedTimeline.playheadBeat = 2.0;
    e.updateToolbarVisibility();
    ASSERT_TRUE (shown (e.consolidateButton) && shown (e.splitNotesButton));
    shootToolbar (e, "toolbar-arranger-two-clips");

    // Dropping the two clips leaves the automation clip as the only reason for the transforms to
    // show.
    setArrangerSelection (e, {});
    ASSERT_TRUE (drawSelectedAutomationClip (e, r.p()));
    e.updateToolbarVisibility();
    ASSERT_TRUE (shown (e.reverseButton));
    shootToolbar (e, "toolbar-arranger-automation-clip");
}
} // namespace
