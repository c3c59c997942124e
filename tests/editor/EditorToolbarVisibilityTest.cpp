// Which toolbar buttons show, with which hover texts: the arranger's clip
// and automation-clip transforms, video and trim buttons, the piano roll's
// note-count, tuning, singing-track, resynthesis and reference rules, the
// context row, and the bottom bar's groups by button and by name.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ClipEditing.h"
#include "processor/MediaPlayback.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "analysis/ReferenceAudioTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;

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

bool shown (const juce::Component& c) { return c.isVisible(); }

TEST (EditorToolbarVisibility, ArrangerTransformsFollowTheClipSelectionWithClipOrAutomationTexts)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    const int a = addClip (r, track, 0.0f, 4.0f), b = addClip (r, track, 8.0f, 4.0f);
    e.setArrangerViewVisible (true);

    e.arrangerView.selection = {};
    e.updateToolbarVisibility();
    for (auto* c : { &e.quantizeButton, &e.doubleLengthButton, &e.halveLengthButton, &e.reverseButton,
                     &e.consolidateButton, &e.splitNotesButton, &e.stepInputButton, &e.chordPanelButton,
                     &e.pitchBendToolButton, &e.swingButton, &e.arpeggioButton, &e.linkButton })
        EXPECT_FALSE (shown (*c)) << c->getTooltip();
    EXPECT_TRUE (shown (e.pointerToolButton));
    EXPECT_TRUE (e.pointerToolButton.getTooltip().startsWith ("Pointer: Select, move, trim, and loop clips"));
    EXPECT_TRUE (e.knifeToolButton.getTooltip().startsWith ("Knife: Split MIDI clips or cut freeform MIDI into clips"));

    // One clip: no Reverse, no Consolidate; the playhead inside it offers Split.
    e.arrangerView.selection = { { track, a } };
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
    e.arrangerView.selection = { { track, a }, { track, b } };
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.reverseButton));
    EXPECT_TRUE (shown (e.consolidateButton));
    EXPECT_TRUE (e.reverseButton.getTooltip().startsWith ("Reverse: Reverse selected clip positions in time"));
    EXPECT_TRUE (e.consolidateButton.getTooltip().startsWith ("Consolidate: Merge selected MIDI clips"));

    // No clip but an automation clip in the visible lane panel: the four transforms with its texts.
    e.arrangerView.selection = {};
    e.ccLanePanel.setVisible (true);
    ASSERT_TRUE (e.ccLanePanel.makeAutomationClipFromDrag (7, 1.0f, 3.0f, 0.2f, 0.8f));
    if (! e.ccLanePanel.hasSelectedAutomationClip())
        e.ccLanePanel.setSingleAutomationClipSelection (getNextAutomationClipId (r.p()) - 1, 7);
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.quantizeButton) && shown (e.reverseButton));
    EXPECT_FALSE (shown (e.consolidateButton) || shown (e.toolbarSeparators[0]));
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
    e.arrangerView.selection = { { track, midi } };
    e.updateToolbarVisibility();
    for (auto* b : videoButtons)
        EXPECT_FALSE (shown (*b));
    e.arrangerView.selection = { { track, video } };
    e.setArrangerTrimMode (ArrangerViewComponent::slip);
    for (auto* b : videoButtons)
        EXPECT_TRUE (shown (*b));
    EXPECT_TRUE (shown (e.toolbarSeparators[7]));
    EXPECT_TRUE (e.slipButton.getToggleState());
    EXPECT_FALSE (e.rippleTrimButton.getToggleState() || e.rollEditButton.getToggleState() || e.slideButton.getToggleState());
    EXPECT_FALSE (e.stretchToBpmButton.getToggleState());
    // Back in the piano roll they go.
    e.setArrangerViewVisible (false);
    e.updateToolbarVisibility();
    for (auto* b : videoButtons)
        EXPECT_FALSE (shown (*b));
}

TEST (EditorToolbarVisibility, PianoRollButtonsFollowTheNotesTheTrackAndTheTuning)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    auto& notes = r.p().getNotesAndLinks();
    const int n1 = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, track);
    const int n2 = notes.addNoteWithParams (64, 0.0f, 1.0f, 100, track);
    r.tracks().setSelectedTrackId (track);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 0.0f);

    struct Case
    {
        const char* what;
        std::set<int> selected;
        bool quick, pairs;
    };
    for (const auto& c : { Case { "none", {}, false, false }, Case { "one", { n1 }, true, false },
                           Case { "two", { n1, n2 }, true, true } })
    {
        SCOPED_TRACE (c.what);
        e.pianoRoll.selectedNoteIds = c.selected;
        e.updateToolbarVisibility();
        for (auto* b : { &e.quantizeButton, &e.swingButton, &e.legatoButton, &e.reverseButton, &e.humanizeButton,
                         &e.consolidateButton, &e.splitNotesButton, &e.moreTransformsButton })
            EXPECT_EQ (shown (*b), c.quick) << b->getTooltip();
        for (auto* b : { &e.arpeggioButton, &e.strumButton, &e.joinNotesButton, &e.voicingSpreadButton, &e.linkButton,
                         &e.chainMastersButton, &e.chainRetuneButton })
            EXPECT_EQ (shown (*b), c.pairs) << b->getTooltip();
        EXPECT_TRUE (shown (e.autoTuneButton) && shown (e.rootPathTuneButton) && shown (e.latticeButton));
        EXPECT_TRUE (shown (e.pitchBendToolButton) && shown (e.stepInputButton));
    }
    EXPECT_TRUE (e.quantizeButton.getTooltip().startsWith ("Quantize: Snap notes to grid"));
    EXPECT_TRUE (e.pointerToolButton.getTooltip().startsWith ("Pointer: Select, move, resize notes"));
    EXPECT_EQ (shown (e.aiToolsButton), r.p().getProgramServices().hasCommandServer());

    // Not a singing track: no pitch tools; a singing one shows them, and Fill Lyrics with notes.
    EXPECT_FALSE (shown (e.drawPitchToolButton));
    r.p().getTrackInstruments().setTrackSynthType (track, Sonvale::SynthType::Utau);
    e.timerCallback();
    for (auto* b : { &e.drawPitchToolButton, &e.erasePitchToolButton, &e.freezePitchToolButton, &e.fillLyricsButton,
                     &e.loadRenderedPitchButton, &e.bakePitchButton })
        EXPECT_TRUE (shown (*b));
    e.pianoRoll.selectedNoteIds.clear();
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.drawPitchToolButton));
    EXPECT_FALSE (shown (e.fillLyricsButton) || shown (e.loadRenderedPitchButton));

    // A resynthesised vocal segment among the selection brings its six tools.
    EXPECT_FALSE (shown (e.vpeFormantButton));
    {
        auto held = notes.lockNotes();
        notes.findNoteForEdit (n2)->editDetails().sampleMode = 2;
    }
    e.pianoRoll.selectedNoteIds = { n1, n2 };
    e.updateToolbarVisibility();
    for (auto* b : { &e.vpeFormantButton, &e.vpeAmplitudeButton, &e.vpeTimeButton, &e.vpeSplitButton, &e.vpeHealButton,
                     &e.vpeTransitionButton })
        EXPECT_TRUE (shown (*b));

    // 12-TET hides the circle, JI chord, lattice and harmony buttons and closes an open lattice.
    e.setLatticeVisible (true);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    e.updateToolbarVisibility();
    for (auto* b : { &e.circleOfFifthsButton, &e.jiChordButton, &e.latticeButton, &e.linkButton, &e.autoTuneButton,
                     &e.perfectHarmonyButton, &e.rootPathTuneButton, &e.chainMastersButton, &e.chainRetuneButton,
                     &e.harmonicUpButton })
        EXPECT_FALSE (shown (*b)) << b->getTooltip();
    EXPECT_FALSE (e.latticeShown);
    EXPECT_FALSE (shown (e.toolbarSeparators[2]));
    EXPECT_TRUE (shown (e.chordPanelButton));
}

TEST (EditorToolbarVisibility, AReferenceRecordingBringsItsButtonAndSlider)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.updateToolbarVisibility();
    EXPECT_FALSE (shown (e.referenceWaveformButton) || shown (e.referenceVolumeSlider));
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ref", ".wav");
    {
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin (0.06f * (float) i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    ASSERT_TRUE (r.p().getMediaPlayback().getReferenceTrack().loadFile (file));
    zibrotest::pumpUntil ([&] { return r.p().getMediaPlayback().getReferenceTrack().isLoaded(); }, 2000);
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.referenceWaveformButton) && shown (e.referenceVolumeSlider) && shown (e.toolbarSeparators[4]));
    e.setArrangerViewVisible (true);
    e.updateToolbarVisibility();
    EXPECT_FALSE (shown (e.referenceWaveformButton)) << "the arranger has no reference";
    file.deleteFile();
}

TEST (EditorToolbarVisibility, ContextRowShowsTheCircleControlsAndTheMasterHarmonicButtons)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 0.0f);
    e.updateContextToolbar();
    EXPECT_FALSE (shown (e.circleLayoutButton) || shown (e.harmonicUpButton) || shown (e.contextSeparatorLeft));
    e.circleOfFifthsShown = true;
    e.circleOfFifths.threeRingLayout = true;
    e.updateContextToolbar();
    EXPECT_TRUE (shown (e.circleLayoutButton) && shown (e.circleRomanButton) && shown (e.circleStackedButton));
    EXPECT_TRUE (e.circleLayoutButton.getToggleState());
    EXPECT_FALSE (e.circleRomanButton.getToggleState());
    EXPECT_TRUE (shown (e.contextSeparatorLeft));
    EXPECT_FALSE (shown (e.contextSeparatorRight));

    const int track = r.trackIds (1).front();
    e.pianoRoll.selectedNoteIds = { r.p().getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, track) };
    e.updateContextToolbar();
    EXPECT_TRUE (shown (e.harmonicUpButton) && shown (e.harmonicDownButton));
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    e.updateContextToolbar();
    EXPECT_FALSE (shown (e.harmonicUpButton));
}

TEST (EditorToolbarVisibility, BottomBarGroupsByButtonAndByName)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Group 2 twice closes it; "tempo" twice leaves it open.
    e.toggleBottomBarGroup ((int) G::tempo);
    e.toggleBottomBarGroup ((int) G::tempo);
    EXPECT_EQ (e.bottomBarGroup, 0);
    e.setBottomBarGroupByName ("tempo");
    e.setBottomBarGroupByName ("tempo");
    EXPECT_EQ (e.bottomBarGroup, (int) G::tempo);
    EXPECT_TRUE (e.tempoGroupButton.getToggleState());
    const std::pair<const char*, int> names[] = { { "snap", 1 }, { "tuning", 3 }, { "view", 5 }, { "metronome", 4 },
                                                  { "Snap", 0 },  { "snap", 1 },   { "", 0 } };
    for (auto [name, group] : names)
    {
        e.setBottomBarGroupByName (name);
        EXPECT_EQ (e.bottomBarGroup, group) << name;
    }
    // The metronome button stays lit while the metronome plays, whichever group is open.
    r.p().getTransport().getMetronomeSettings().enabled.store (true);
    e.toggleBottomBarGroup ((int) G::view);
    EXPECT_TRUE (e.metronomeGroupButton.getToggleState());
    EXPECT_TRUE (e.viewGroupButton.getToggleState());
    EXPECT_FALSE (e.snapGroupButton.getToggleState());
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
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

TEST (EditorToolbarVisibility, ScreenshotsOfTheToolbarWithClipsAndWithAnAutomationClip)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    const int a = addClip (r, track, 0.0f, 4.0f), b = addClip (r, track, 8.0f, 4.0f);
    e.setArrangerViewVisible (true);
    e.arrangerView.selection = { { track, a }, { track, b } };
    e.sharedTimeline.playheadBeat = 2.0;
    e.updateToolbarVisibility();
    ASSERT_TRUE (shown (e.consolidateButton) && shown (e.splitNotesButton));
    shootToolbar (e, "toolbar-arranger-two-clips");

    e.arrangerView.selection = {};
    e.ccLanePanel.setVisible (true);
    ASSERT_TRUE (e.ccLanePanel.makeAutomationClipFromDrag (7, 1.0f, 3.0f, 0.2f, 0.8f));
    if (! e.ccLanePanel.hasSelectedAutomationClip())
        e.ccLanePanel.setSingleAutomationClipSelection (getNextAutomationClipId (r.p()) - 1, 7);
    e.updateToolbarVisibility();
    ASSERT_TRUE (shown (e.reverseButton));
    shootToolbar (e, "toolbar-arranger-automation-clip");
}
} // namespace
