// What the editor's refresh tick brings to the panels and buttons: the tool
// buttons, the clip lane, the harmony fields, 12-TET closing the chord
// explorer, track selection by id, the aux split drag, Caps Lock and the
// typing overlay, the selection hand-over, an idle tick, a focused field, the
// slow-tick log and the transform dialogs' lit buttons.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"
#include "support/MessagePump.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "log/DebugLog.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/TransformDialogs.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "support/HostParameters.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

namespace
{
using namespace editortest;

juce::String debugLog() { return ZibroPaths::getDebugLogFile().loadFileAsString(); }

// Counts the paints of everything under it: any repaint of the editor's area reaches it.
struct PaintProbe : juce::Component
{
    int paints = 0;
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
};

void settle (SonvaleEditor& e)
{
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    zibrotest::pumpUntil ([] { return false; }, 300);
}

TEST (EditorRefresh, ToolButtonsMirrorTheArrangersEditModeWhileItShows)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.pianoRoll.currentTool = PianoRollComponent::PitchBend;
    e.setArrangerViewVisible (true);
    e.arrangerView.tool = ArrangerViewComponent::eraser;
    e.timerCallback();
    EXPECT_TRUE (e.eraserToolButton.getToggleState());
    EXPECT_FALSE (e.pointerToolButton.getToggleState());
    EXPECT_FALSE (e.pitchBendToolButton.getToggleState()) << "the roll's own tools are off";
    e.setArrangerViewVisible (false);
    e.timerCallback();
    EXPECT_TRUE (e.pitchBendToolButton.getToggleState());
    EXPECT_FALSE (e.eraserToolButton.getToggleState());
}

TEST (EditorRefresh, ATrackGainingAClipBringsTheClipLaneOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (2);
    e.syncMainTrackSelection (ids[1], true);
    e.clipLaneShown = true;
    e.resized();
    e.timerCallback();
    ASSERT_FALSE (e.clipLane.isVisible()) << "no clip, no free notes";
    Sonvale::Clip clip;
    clip.id = 1;
    clip.lengthBeats = 4.0f;
    tracksForEdit (r.p())[1].clips.push_back (clip);
    e.timerCallback();
    EXPECT_TRUE (e.clipLane.isVisible());
    EXPECT_FALSE (e.regions.clipLane.isEmpty());
}

TEST (EditorRefresh, HarmonyFieldsFollowTheirSettings)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.timerCallback();
    zibrotest::setRawParameter (r.p(), "maxHarmonics", 23.0f);
    e.timerCallback();
    EXPECT_EQ (e.maxHarmonicsField.getText(), "23");
    const auto before = e.windowRequests.size();
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    EXPECT_EQ (e.windowRequests.size(), before) << "an unchanged tick asks nothing of the toolbar";
}

TEST (EditorRefresh, TwelveTetClosesTheJustIntonationWindowAndTheCircle)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    settle (e);
    e.setJIChordWindowShown (true);
    e.circleOfFifthsShown = true;
    e.circleOfFifths.setVisible (true);
    e.circleOfFifthsButton.setToggleState (true, juce::dontSendNotification);
    r.p().getTunedOutput().setChordCursorEnabled (true);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    e.timerCallback();
    EXPECT_FALSE (e.jiChordWindowShown);
    EXPECT_FALSE (e.jiChordPanel.isVisible());
    EXPECT_FALSE (e.circleOfFifthsShown);
    EXPECT_FALSE (e.circleOfFifths.isVisible());
    EXPECT_FALSE (e.circleOfFifthsButton.getToggleState());
    EXPECT_FALSE (e.jiChordButton.getToggleState());
    EXPECT_FALSE (r.p().getTunedOutput().isChordCursorEnabled()) << "no chord window, no step input";
}

TEST (EditorRefresh, AnUnknownTrackSelectsTheFirstAndTheLanePanelsGetThatTrack)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (3);
    e.syncMainTrackSelection (ids[1], true);
    e.syncMainTrackSelection (7, true);
    EXPECT_EQ (selectedTrackId (r.p()), ids[0]);
    EXPECT_EQ (e.pianoKeyboard.trackIndex, 2) << "the keyboard keeps the position asked for, clamped";
    EXPECT_EQ (e.ccLanePanel.currentTrackId, ids[0]);
    EXPECT_EQ (e.automationPanel.currentTrackId, ids[0]);
    EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, std::set<int> { ids[0] });
    EXPECT_EQ (e.trackSidebar.selectedTrackIds, std::set<int> { ids[0] });
    e.syncMainTrackSelection (-5, false);
    EXPECT_EQ (e.pianoKeyboard.trackIndex, 0);
    EXPECT_EQ (selectedTrackId (r.p()), ids[0]);
}

TEST (EditorRefresh, ASplitDragBackToItsStartIsNoEdit)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    moveTrackToAux (r.p(), r.trackIds (2)[1]);
    setAuxRollCollapsed (r.p(), false);
    e.timerCallback();
    ASSERT_TRUE (e.auxPianoRollShown);
    const int y = e.auxSplitY + 2;
    auto event = [&] (int atY) {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (600.0f, (float) atY);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &e, &e, now, juce::Point<float> (600.0f, (float) y), now, 1, false);
    };
    for (auto [endY, modified] : { std::pair { y, false }, std::pair { y - 60, true } })
    {
        SCOPED_TRACE (endY);
        setProjectModified (r.p(), false);
        const float before = e.auxSplitFraction;
        e.mouseDown (event (y));
        e.mouseDrag (event (y - 60));
        EXPECT_GT (e.auxSplitFraction, before) << "dragging up raises it";
        e.mouseDrag (event (endY));
        e.mouseUp (event (endY));
        EXPECT_EQ (EditorProjectState (r.p()).isProjectModified(), modified);
        EXPECT_FLOAT_EQ (EditorProjectState (r.p()).getAuxSplitFraction(), e.auxSplitFraction);
    }
}

TEST (EditorRefresh, CapsLockShowsTheTypingOverlayAndItsEndSilencesEveryPreview)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    bool caps = false;
    e.capsLockProbe = [&] { return caps; };
    e.timerCallback();
    caps = true;
    e.timerCallback();
    EXPECT_TRUE (e.musicalTyping.enabled);
    EXPECT_TRUE (e.musicalTyping.isVisible());
    EXPECT_TRUE (e.musicalTypingButton.getToggleState());
    EXPECT_GE (countOf (rollFields (e.pianoRoll).calls, "bringActiveDialogToFront"), 1);
    e.musicalTyping.heldKeys['a'] = 60;
    caps = false;
    e.timerCallback();
    EXPECT_FALSE (e.musicalTyping.enabled);
    EXPECT_FALSE (e.musicalTyping.isVisible());
    EXPECT_TRUE (e.musicalTyping.heldKeys.empty()) << "the typed notes are forgotten with the previews";
    EXPECT_FALSE (e.musicalTypingButton.getToggleState());
}

TEST (EditorRefresh, SelectionHandOverIdleTickAndSlowTick)
{
    EDITOR_NEEDS_DISPLAY();
    // Software drawing, no splash: only the ticks could paint.
    const ScopedEnv software ("ZIBRO_NO_OPENGL", "1");
    WiringRig r;
    auto& e = r.e();
    dropSplash (e);
    debuglog::resetProcessStateForTesting();
    auto& record = r.p().getProgramServices().getEditorLink().selectedNoteIds;
    rollFields (e.pianoRoll).selectedNoteIds = { 4, 9 };
    e.timerCallback();
    EXPECT_EQ (record, (std::set<int> { 4, 9 }));
    rollFields (e.pianoRoll).selectedNoteIds.clear();
    e.timerCallback();
    EXPECT_EQ (record, (std::set<int> { 4, 9 })) << "an empty selection keeps the record";

    // An idle tick marks nothing and nothing is painted after it.
    settle (e);
    PaintProbe probe;
    e.addAndMakeVisible (probe);
    probe.setBounds (e.getLocalBounds());
    // A paint from elsewhere (late on a loaded machine) may land in any one
    // window; one the idle ticks caused would land in every one.
    bool quietWindow = false;
    for (int attempt = 0; attempt < 10 && ! quietWindow; ++attempt)
    {
        zibrotest::pumpUntil ([] { return false; }, attempt < 5 ? 300 : 1000);
        probe.paints = 0;
        r.clearFlags();
        for (int i = 0; i < 3; ++i)
            e.timerCallback();
        EXPECT_EQ (e.viewRefreshFlags, (std::array<std::uint8_t, 6> {}));
        zibrotest::pumpUntil ([] { return false; }, 300);
        quietWindow = probe.paints == 0;
    }
    EXPECT_TRUE (quietWindow) << "idle ticks were followed by paints every time";
    e.removeChildComponent (&probe);

    // A tick over 50 ms is logged, by the injected clock.
    int calls = 0;
    e.clockMs = [&] { return (calls++ % 2) == 0 ? 1000.0 : 1061.5; };
    e.timerCallback();
    EXPECT_TRUE (debugLog().contains ("[WATCHDOG] slow editor tick 61.5ms"));
    e.clockMs = [&] { return (calls++ % 2) == 0 ? 2000.0 : 2040.0; };
    e.timerCallback();
    EXPECT_FALSE (debugLog().contains ("slow editor tick 40"));
}
} // namespace

TEST (EditorRefresh, TheOpenTransformDialogLightsItsButtonAndTheHarmonyDialogsTheirs)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    IconButton* const buttons[] = { &e.arpeggioButton,    &e.strumButton,      &e.humanizeButton,     &e.generativeButton,
                                    &e.consolidateButton, &e.splitNotesButton, &e.voicingSpreadButton };
    auto expectLit = [&] (int lit) {
        for (int i = 0; i < 7; ++i)
        {
            SCOPED_TRACE (i);
            const bool on = i == lit;
            EXPECT_EQ (buttons[i]->getToggleState(), on);
            EXPECT_EQ (buttons[i]->findColour (juce::TextButton::buttonOnColourId),
                       on ? ColorPalette::accentBlue.withAlpha (0.55f) : ColorPalette::surfaceActive);
            EXPECT_EQ (buttons[i]->findColour (juce::TextButton::textColourOnId),
                       on ? ColorPalette::accentBlue : juce::Colours::white);
        }
    };
    e.timerCallback();
    expectLit (-1);
    for (int index : { 1, 6, 0 })
    {
        e.pianoRoll.transformDialog = makeTransformDialog (index, r.p(), e.pianoRoll);
        rollFields (e.pianoRoll).transformDialogType = index;
        e.timerCallback();
        expectLit (index);
    }
    // A further dialog (7 on) lights none of the seven.
    e.pianoRoll.transformDialog = makeTransformDialog (9, r.p(), e.pianoRoll);
    rollFields (e.pianoRoll).transformDialogType = 9;
    e.timerCallback();
    expectLit (-1);
    e.pianoRoll.transformDialog.reset();
    rollFields (e.pianoRoll).transformDialogType = -1;
    e.timerCallback();
    expectLit (-1);
    EXPECT_FALSE (e.perfectHarmonyButton.getToggleState() || e.rootPathTuneButton.getToggleState()
                  || e.fillLyricsButton.getToggleState());
}
