// The toolbar buttons' clicks: view and panel switches with the chord cursor,
// shortcut keys sent to the roll, the project buttons of either flavour, the
// transforms' routes between arranger, lanes and roll, the video and trim
// actions, the edit-tool switch and the category colours.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/TransformDialogs.h"
#include "processor/DirtyMarks.h"
#include "processor/MediaPlayback.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/ShortcutManager.h"
#include "sidebar/TrackSidebarComponent.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"
#include "video/MediaClipOperations.h"
#include "video/VideoViews.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;
using R = PianoRollComponent;

bool itemEnabled (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no item " << id;
    return false;
}

TEST (EditorToolbarButtons, NoteColourCycleComesBackAndModeZeroIsUntoggled)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int start = e.pianoRoll.noteColorMode;
    for (int i = 1; i <= 6; ++i)
    {
        e.noteColorsButton.onClick();
        const int mode = (start + i) % 6;
        EXPECT_EQ (e.pianoRoll.noteColorMode, mode);
        EXPECT_EQ (e.auxPianoRoll.noteColorMode, mode);
        EXPECT_EQ (r.p().getProjectSession().getViewSettings().viewNoteColorMode, mode);
        // Mode 0 colours by role: a mode of its own, not "off", yet the button stays unlit.
        EXPECT_EQ (e.noteColorsButton.getToggleState(), mode != 0) << mode;
        EXPECT_EQ (e.noteColorsButton.getTooltip(), SonvaleEditor::noteColorModeText (mode));
    }
    EXPECT_EQ (e.pianoRoll.noteColorMode, start);
    EXPECT_EQ (SonvaleEditor::noteColorModeText (0), "Note Colors: Role (master/slave)");
}

TEST (EditorToolbarButtons, ViewTogglesWriteTheRollAndTheSavedViewTogether)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using V = zibro::state::StateSession::TrackListSettings;
    struct Case
    {
        IconButton SonvaleEditor::*button;
        bool PianoRollComponent::*rollFlag;
        bool V::*viewFlag;
    };
    const Case cases[] = {
        { &SonvaleEditor::showLinksButton, &PianoRollComponent::showLinks, &V::viewShowLinks },
        { &SonvaleEditor::showWaveformButton, &PianoRollComponent::showWaveformOverlay, &V::viewShowWaveformOverlay },
        { &SonvaleEditor::ghostNotesButton, &PianoRollComponent::showGhostNotes, &V::viewShowGhostNotes },
        { &SonvaleEditor::noteLabelsButton, &PianoRollComponent::showNoteLabels, &V::viewShowNoteLabels },
    };
    for (const auto& c : cases)
    {
        auto& button = e.*c.button;
        SCOPED_TRACE (button.getTooltip());
        for (int click = 0; click < 2; ++click)
        {
            const bool before = e.pianoRoll.*c.rollFlag;
            button.onClick();
            EXPECT_EQ (e.pianoRoll.*c.rollFlag, ! before);
            EXPECT_EQ (r.p().getProjectSession().getViewSettings().*c.viewFlag, ! before);
        }
    }
    // Note labels reach the aux roll too.
    e.noteLabelsButton.onClick();
    EXPECT_EQ (e.auxPianoRoll.showNoteLabels, e.pianoRoll.showNoteLabels);
    EXPECT_EQ (e.noteLabelsButton.getToggleState(), e.pianoRoll.showNoteLabels);

    const bool lane = e.clipLaneShown;
    e.clipLaneButton.onClick();
    EXPECT_EQ (e.clipLaneShown, ! lane);
    EXPECT_EQ (r.p().getProjectSession().getViewSettings().viewClipLaneVisible, ! lane);
    EXPECT_EQ (e.clipLaneButton.getToggleState(), ! lane);
}

TEST (EditorToolbarButtons, UndockFlagsAndTheViewSwitch)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& view = r.p().getProjectSession().getViewSettings();

    e.undockArrangerButton.onClick();
    EXPECT_TRUE (e.openArrangerUndocked);
    EXPECT_TRUE (view.viewArrangerPreferUndocked);
    EXPECT_TRUE (e.undockArrangerButton.getToggleState());
    e.arrangerViewButton.onClick();
    EXPECT_NE (e.undockedArrangerWindow, nullptr);
    EXPECT_FALSE (e.arrangerViewShown);
    e.closeUndockedArranger();

    e.undockArrangerButton.onClick();
    e.viewModeButton.onClick();
    EXPECT_TRUE (e.arrangerViewShown);
    e.undockPianoRollButton.onClick();
    EXPECT_TRUE (view.viewPianoRollPreferUndocked);
    e.arrangerViewButton.onClick();
    EXPECT_NE (e.undockedPianoRollWindow, nullptr);
    EXPECT_TRUE (e.arrangerViewShown);
    e.closeUndockedPianoRoll();

    // Lit means "opens undocked": the negation of the docked preference.
    const bool docked = view.videoEditorPreferDocked;
    e.undockVideoEditorButton.onClick();
    EXPECT_EQ (view.videoEditorPreferDocked, ! docked);
    EXPECT_EQ (e.undockVideoEditorButton.getToggleState(), docked);
}

TEST (EditorToolbarButtons, MultiTrackTextFormReachesTheAuxRollOnlyWhileItShows)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool textForm, auxShown, auxFlagFollows;
    };
    const Case cases[] = {
        { "icon form, aux shown", false, true, false },
        { "text form, aux hidden", true, false, false },
        { "text form, aux shown", true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WiringRig r (false);
        auto& e = r.e();
        e.auxPianoRollShown = c.auxShown;
        e.auxPianoRoll.multiTrackEdit = false;
        r.p().getProjectSession().setProjectModified (false);
        const auto before = r.p().getDirtyMarks().getSessionEditMark();
        (c.textForm ? e.multiTrackButton : e.multiTrackEditButton).onClick();
        EXPECT_TRUE (r.p().getProjectSession().getViewSettings().multiTrackEditMode);
        EXPECT_TRUE (e.pianoRoll.multiTrackEdit);
        EXPECT_EQ (e.auxPianoRoll.multiTrackEdit, c.auxFlagFollows);
        // In a host the state is marked dirty the way the processor's own edits do it.
        EXPECT_NE (r.p().getDirtyMarks().getSessionEditMark(), before);
        EXPECT_FALSE (r.p().getProjectSession().isProjectModified());
        if (c.textForm)
        {
            // The program marks its project modified instead.
            WiringRig program;
            program.p().getProjectSession().setProjectModified (false);
            program.e().multiTrackButton.onClick();
            EXPECT_TRUE (program.p().getProjectSession().isProjectModified());
            EXPECT_EQ (e.multiTrackButton.getButtonText(), "Multi Track");
            EXPECT_FALSE (e.trackSidebar.multiTrackButton.isVisible());
        }
    }
}

TEST (EditorToolbarButtons, ShortcutKeysFollowTheBindingAndAnUnboundIdSendsNothing)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& shortcuts = r.p().getProgramServices().getShortcutManager();
    ShortcutManager::Binding binding;
    binding.defaultKey = { 'H', juce::ModifierKeys::shiftModifier, 0 };
    binding.customKey = { 'J', juce::ModifierKeys::ctrlModifier, 0 };
    shortcuts.setBinding ("harmonic_up", binding);

    // The hover text is fixed when the editor is built: the next one shows the rebound key.
    closeEditor (r.p(), r.editor);
    r.editor = openEditor (r.p());
    auto& e = r.e();
    const auto key = ShortcutManager::keyPressToString (binding.customKey);
    EXPECT_EQ (e.harmonicUpButton.getTooltip(), "Master Harmonic +1 (" + key + ")");
    e.harmonicUpButton.onClick();
    EXPECT_EQ (e.lastKeySentToRoll, binding.customKey.toKeyPress());

    // Rebinding now changes the key sent at once.
    binding.customKey = { 'K', 0, 0 };
    shortcuts.setBinding ("harmonic_up", binding);
    e.harmonicUpButton.onClick();
    EXPECT_EQ (e.lastKeySentToRoll, binding.customKey.toKeyPress());

    e.bakePitchButton.onClick();
    EXPECT_EQ (e.lastKeySentToRoll.getKeyCode(), 0);
    EXPECT_EQ (e.lastKeySentToRoll.getModifiers().getRawFlags(), 0);
}

TEST (EditorToolbarButtons, StepInputAndPanelsDriveTheChordCursor)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    const auto cursor = [&] { return r.p().getTunedOutput().isChordCursorEnabled(); };

    e.stepInputButton.onClick();
    EXPECT_TRUE (link.stepInputActive.load());
    EXPECT_TRUE (cursor());
    EXPECT_TRUE (e.stepInputPanel.isVisible());
    const auto vp = e.pianoRollViewport.getBounds();
    EXPECT_EQ (e.stepInputPanel.getBounds(), juce::Rectangle<int> (vp.getRight() - 392, vp.getY() + 36, 380, 140));
    EXPECT_TRUE (e.stepInputButton.getToggleState());

    // The chord panel keeps the cursor on when step input goes off.
    e.chordPanelButton.onClick();
    e.stepInputButton.onClick();
    EXPECT_FALSE (link.stepInputActive.load());
    EXPECT_TRUE (cursor());
    EXPECT_FALSE (e.stepInputPanel.isVisible());

    // The panel switches do not look at step input: closing the chord panel turns it off.
    e.stepInputButton.onClick();
    e.chordPanelButton.onClick();
    EXPECT_FALSE (cursor());

    // The circle does look at step input.
    e.circleOfFifthsButton.onClick();
    EXPECT_TRUE (cursor());
    e.circleOfFifthsButton.onClick();
    EXPECT_TRUE (cursor());

    // The panel's own close switches step input off and unlights the button.
    e.stepInputPanel.onClose();
    EXPECT_FALSE (link.stepInputActive.load());
    EXPECT_FALSE (e.stepInputButton.getToggleState());
    EXPECT_FALSE (e.stepInputPanel.isVisible());
    EXPECT_FALSE (cursor());
}

TEST (EditorToolbarButtons, NewProjectOnlyInTheProgramAndOneVideoEditorClose)
{
    EDITOR_NEEDS_DISPLAY();
    for (bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        WiringRig r (standalone);
        auto& e = r.e();
        std::vector<int> codes;
        if (standalone)
            e.setStandaloneActionHandler ([&] (int code) { codes.push_back (code); });
        e.newProjectButton.onClick();
        EXPECT_EQ (codes, standalone ? std::vector<int> { 4 } : std::vector<int> {});
    }

    WiringRig r;
    auto& e = r.e();
    e.videoEditorButton.onClick();
    EXPECT_EQ (countOf (e.windowRequests, "videoEditorWindow -1"), 1);
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    e.videoEditorButton.onClick();
    e.videoEditorButton.onClick();
    EXPECT_EQ (countOf (e.windowRequests, "closeVideoEditor"), 1);
    EXPECT_TRUE (e.videoEditorClosePending);
}

TEST (EditorToolbarButtons, ImmediateTransformsNeverReachTheRollFromTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.quantizeButton.onClick();
    e.swingButton.onClick();
    EXPECT_EQ (countOf (e.pianoRoll.calls, "applyTransform 0"), 1);
    EXPECT_EQ (countOf (e.pianoRoll.calls, "applyTransform 7"), 1);

    e.setArrangerViewVisible (true);
    ASSERT_TRUE (e.arrangerViewShown);
    e.pianoRoll.calls.clear();
    e.ccLanePanel.calls.clear();
    e.reverseButton.onClick();
    // The visible lane panel is asked first (it has no clip), then the arranger's clips; with nothing applicable the roll is untouched.
    EXPECT_EQ (countOf (e.pianoRoll.calls, "applyTransform 3"), 0);
    // A selected automation clip in a visible lane panel takes it before the arranger's clips.
    e.ccLanePanel.setVisible (true);
    ASSERT_TRUE (e.ccLanePanel.makeAutomationClipFromDrag (7, 1.13f, 3.07f, 0.2f, 0.8f)); // off the grid: quantize moves it
    ASSERT_TRUE (e.ccLanePanel.hasSelectedAutomationClip() || [&] {
        const int id = getNextAutomationClipId (r.p()) - 1;
        e.ccLanePanel.setSingleAutomationClipSelection (id, 7);
        return e.ccLanePanel.hasSelectedAutomationClip();
    }());
    e.windowRequests.clear();
    e.quantizeButton.onClick();
    EXPECT_EQ (countOf (e.pianoRoll.calls, "applyTransform 0"), 0);
}

TEST (EditorToolbarButtons, ShiftMakesArpeggioStrumAndVoicingPerChord)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        IconButton SonvaleEditor::*button;
        bool shift;
        const char* perChord; // nullptr: no per-chord overlay asked for
        int dialog;
    };
    const Case cases[] = {
        { &SonvaleEditor::arpeggioButton, true, "openPerChordTransform arpeggio", 0 },
        { &SonvaleEditor::strumButton, true, "openPerChordTransform strum", 1 },
        { &SonvaleEditor::voicingSpreadButton, true, "openPerChordTransform voicing", 6 },
        { &SonvaleEditor::arpeggioButton, false, nullptr, 0 },
        { &SonvaleEditor::humanizeButton, true, nullptr, 2 },
        { &SonvaleEditor::splitNotesButton, false, nullptr, 5 },
    };
    for (const auto& c : cases)
    {
        e.pianoRoll.calls.clear();
        auto& button = e.*c.button;
        button.lastClickModifiers = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        button.onClick();
        int perChordCalls = 0;
        for (const auto& call : e.pianoRoll.calls)
            perChordCalls += call.startsWith ("openPerChordTransform") ? 1 : 0;
        SCOPED_TRACE (button.getTooltip());
        EXPECT_EQ (perChordCalls, c.perChord != nullptr ? 1 : 0);
        if (c.perChord != nullptr)
            EXPECT_EQ (countOf (e.pianoRoll.calls, c.perChord), 1);
        // The per-chord overlay refused (stand-in): the ordinary dialog opens.
        EXPECT_EQ (countOf (e.pianoRoll.calls, "openTransformDialogById " + juce::String (c.dialog)), 1);
    }
}

TEST (EditorToolbarButtons, MoreTransformsNeedsASelectionAndAutoTuneTwoNotes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (int id = 7; id <= 13; ++id)
        EXPECT_FALSE (itemEnabled (e.buildMoreTransformsMenu(), id)) << id;

    e.pianoRoll.selectedNoteIds = { 5 };
    for (int id = 7; id <= 13; ++id)
        EXPECT_TRUE (itemEnabled (e.buildMoreTransformsMenu(), id)) << id;
    const int commits = e.pianoRoll.projectionCommitChecks, preparations = e.pianoRoll.clipRepeatPreparations;
    e.autoTuneButton.onClick();
    EXPECT_EQ (e.pianoRoll.projectionCommitChecks, commits);

    // The grouping saved with the project goes along: "Root Path" runs root-path tuning.
    std::vector<juce::String> lines;
    e.pianoRoll.debugLog = [&lines] (const juce::String& line) { lines.push_back (line); };
    r.p().getProjectSession().setAutoTuneMode (2);
    e.pianoRoll.selectedNoteIds = { 5, 6 };
    e.autoTuneButton.onClick();
    EXPECT_EQ (e.pianoRoll.clipRepeatPreparations, preparations + 1);
    EXPECT_EQ (e.pianoRoll.lastClipRepeatPreparation, "Auto Tune");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_TRUE (lines[0].startsWith ("[AUTO-TUNE ROOT PATH] notes=")) << lines[0];
    EXPECT_EQ (e.pianoRoll.projectionCommitChecks, commits + 1);

    // Two selected timeline notes count too.
    e.pianoRoll.selectedNoteIds.clear();
    for (const int id : { 1, 2 })
    {
        Sonvale::TimelineNoteAddress a;
        a.noteId = id;
        e.pianoRoll.selectedTimelineAddresses.emplace (PianoRollComponent::keyOf (a), a);
    }
    e.autoTuneButton.onClick();
    EXPECT_EQ (e.pianoRoll.projectionCommitChecks, commits + 2);
    e.pianoRoll.debugLog = nullptr;
}

TEST (EditorToolbarButtons, VideoStretchTrimModesAndPasteAttributes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1)[0];
    auto& clips = r.tracks().getTracksForEdit()[(std::size_t) r.tracks().trackIndexForId (track)].clips;
    for (int id : { 1, 2, 3 })
    {
        Sonvale::Clip c;
        c.id = id;
        c.kind = id == 3 ? Sonvale::Clip::kindMidi : Sonvale::Clip::kindVideo;
        c.videoStretchMode = id == 2 ? 1 : 0;
        clips.push_back (c);
    }
    e.arrangerView.selection = { ClipRef (track, 1), ClipRef (track, 3), ClipRef (track, 2), ClipRef (track, 9) };
    const auto expected = std::vector<ClipRef> { { track, 1 }, { track, 2 } };
    EXPECT_EQ (e.arrangerView.getSelectedVideoClips(), expected);

    // The video jobs run on the arranger's media operations, one at a time.
    Sonvale::MediaClipOperations ops;
    ops.tracks = &r.tracks().getTracksForEdit();
    e.arrangerView.mediaOperations = &ops;
    juce::String warning;
    e.arrangerView.showVideoWarning = [&] (const juce::String&, const juce::String& message) { warning = message; };
    const auto finish = [&] {
        zibrotest::pumpUntil ([&] { return ! e.arrangerView.videoJobRunning.load(); });
        zibrotest::pumpPending();
    };
    const auto modes = [&] {
        auto& c = r.tracks().getTracksForEdit()[(std::size_t) r.tracks().trackIndexForId (track)].clips;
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
    e.arrangerView.mediaOperations = nullptr;

    struct Step
    {
        IconButton SonvaleEditor::*button;
        int mode;
    };
    const Step steps[] = { { &SonvaleEditor::rollEditButton, 2 }, { &SonvaleEditor::slipButton, 3 },
                           { &SonvaleEditor::slipButton, 0 },     { &SonvaleEditor::rippleTrimButton, 1 },
                           { &SonvaleEditor::slideButton, 4 },    { &SonvaleEditor::slideButton, 0 } };
    for (const auto& s : steps)
    {
        (e.*s.button).onClick();
        EXPECT_EQ (e.arrangerView.trimMode, s.mode);
    }

    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 1));
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 2));
    EXPECT_FALSE (itemEnabled (e.buildMoreVideoActionsMenu(), 3));
    e.applyMoreVideoAction (2);
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 3));
    e.applyMoreVideoAction (3);
    EXPECT_NE (e.arrangerView.pasteAttributesDialog, nullptr) << "the paste dialog of the first selected video clip";
}

TEST (EditorToolbarButtons, ToolSwitchReachesTheClipLaneAndTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();

    e.penToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.currentTool, R::Pen);
    EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::pen);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pen);
    EXPECT_TRUE (e.penToolButton.getToggleState());

    e.pitchBendToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.currentTool, R::PitchBend);
    EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::pointer);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pen);
    EXPECT_FALSE (e.penToolButton.getToggleState());
    EXPECT_TRUE (e.pitchBendToolButton.getToggleState());

    e.knifeToolButton.onClick();
    for (auto* b : { &e.drawPitchToolButton, &e.vpeHealButton })
    {
        b->onClick();
        EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::knife);
        EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::knife);
    }
    EXPECT_EQ (e.pianoRoll.currentTool, R::VpeHeal);

    // An open vibrato edit is committed before another tool takes over; vibrato again only re-applies the cursor.
    e.pianoRoll.currentTool = R::Vibrato;
    e.pianoRoll.vibratoNoteId = 7;
    e.pianoRoll.calls.clear();
    e.selectTool (R::Vibrato);
    EXPECT_EQ (e.pianoRoll.vibratoNoteId, 7);
    EXPECT_EQ (e.pianoRoll.currentTool, R::Vibrato);
    e.pointerToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.vibratoNoteId, -1) << "committed";
    EXPECT_EQ (e.pianoRoll.currentTool, R::Pointer);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pointer);
}

TEST (EditorToolbarButtons, TheLanePanelsEditWithTheToolOfTheViewAboveThem)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using L = MidiCCLanePanel;

    e.penToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Pen);
    e.pitchBendToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Pointer) << "a roll-only tool";
    e.auxPianoRoll.currentTool = R::Knife;
    e.timeSelectToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::TimeSelect);
    EXPECT_EQ (e.auxCcLanePanel.currentTool, L::Knife) << "the auxiliary roll's own tool";

    e.arrangerViewShown = true;
    e.arrangerView.tool = ArrangerViewComponent::eraser;
    e.syncToolButtons();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Eraser);
    EXPECT_EQ (e.auxCcLanePanel.currentTool, L::Eraser);
    e.arrangerViewShown = false;
}

TEST (EditorToolbarButtons, HoverTextsGroupColoursAndTheReferenceVolume)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    rig.p->getProgramServices().getEditorLink().referenceVolume = 0.9f;
    ShortcutManager::Binding bound;
    bound.defaultKey = { 'P', 0, 0 };
    rig.p->getProgramServices().getShortcutManager().setBinding ("tool_pen", bound);
    auto editor = openEditor (*rig.p);
    auto& e = *editor;

    EXPECT_EQ (e.pointerToolButton.getTooltip(), "Pointer: Select, move, resize notes");
    EXPECT_EQ (e.penToolButton.getTooltip(),
               "Pen: Draw/create notes (" + ShortcutManager::keyPressToString (bound.defaultKey) + ")");

    struct Colour
    {
        IconButton SonvaleEditor::*button;
        juce::uint32 argb;
    };
    const Colour colours[] = {
        { &SonvaleEditor::musicalTypingButton, 0xff3fb6b0 }, { &SonvaleEditor::jiChordButton, 0xff3fb6b0 },
        { &SonvaleEditor::pointerToolButton, 0xffd39a3e },   { &SonvaleEditor::vpeTransitionButton, 0xffd39a3e },
        { &SonvaleEditor::arpeggioButton, 0xff5fbf6a },      { &SonvaleEditor::moreTransformsButton, 0xff5fbf6a },
        { &SonvaleEditor::aiToolsButton, 0xff9b7fe0 },       { &SonvaleEditor::detectBeatsButton, 0xffc76aa6 },
        { &SonvaleEditor::slideButton, 0xffc76aa6 },         { &SonvaleEditor::quantizeButton, 0xff5b8dd9 },
        { &SonvaleEditor::reverseButton, 0xff5b8dd9 },       { &SonvaleEditor::referenceWaveformButton, 0xff8a8f99 },
        { &SonvaleEditor::drawPitchToolButton, 0xffa9c249 }, { &SonvaleEditor::fillLyricsButton, 0xffa9c249 },
        { &SonvaleEditor::linkButton, 0xff9b78d4 },          { &SonvaleEditor::chainRetuneButton, 0xff9b78d4 },
    };
    for (const auto& c : colours)
    {
        auto& b = e.*c.button;
        EXPECT_TRUE (b.hasGroupColour) << b.getTooltip();
        EXPECT_EQ (b.groupColour.getARGB(), c.argb) << b.getTooltip();
    }
    // Buttons of no category keep none.
    EXPECT_FALSE (e.latticeButton.hasGroupColour);
    EXPECT_FALSE (e.noteColorsButton.hasGroupColour);

    // Every new editor writes 0.5, asynchronously.
    zibrotest::pumpPending();
    EXPECT_FLOAT_EQ (rig.p->getProgramServices().getEditorLink().referenceVolume.load(), 0.5f);
    closeEditor (*rig.p, editor);
}

TEST (EditorToolbarButtons, RootPathTuneOpensOverTheRollWithItsScope)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.rootPathTuneButton.onClick();
    EXPECT_EQ (e.pianoRoll.rootPathTuneDialog, nullptr); // no notes

    const auto ids = r.trackIds (2);
    auto& notes = r.p().getNotesAndLinks();
    const int a = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, ids[0]);
    const int b = notes.addNoteWithParams (64, 1.0f, 1.0f, 100, ids[0]);
    const int hidden = notes.addNoteWithParams (67, 2.0f, 1.0f, 100, ids[1]);
    e.pianoRoll.trackFilterIds = { ids[0] };
    e.pianoRoll.trackFilterActive = true;

    struct Case
    {
        const char* name;
        std::set<int> selection, scope;
        bool otherDialogOpen;
    };
    const Case cases[] = {
        { "no selection: every visible note", {}, { a, b }, false },
        { "the visible part of the selection", { b, hidden }, { b }, false },
        { "only hidden notes selected: every visible note", { hidden }, { a, b }, false },
        { "another dialog open: nothing", { a }, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.pianoRoll.rootPathTuneDialog.reset();
        e.pianoRoll.selectedNoteIds = c.selection;
        e.pianoRoll.transformDialog = c.otherDialogOpen ? makeTransformDialog (2, r.p(), e.pianoRoll) : nullptr;
        e.pianoRoll.transformDialogType = c.otherDialogOpen ? 2 : -1;
        e.rootPathTuneButton.onClick();
        if (c.otherDialogOpen)
        {
            EXPECT_EQ (e.pianoRoll.rootPathTuneDialog, nullptr);
            EXPECT_FALSE (e.rootPathTuneButton.getToggleState());
            EXPECT_TRUE (e.humanizeButton.getToggleState()) << "the open dialog's button stays lit";
            continue;
        }
        ASSERT_NE (e.pianoRoll.rootPathTuneDialog, nullptr);
        EXPECT_TRUE (e.rootPathTuneButton.getToggleState());
        EXPECT_FALSE (e.humanizeButton.getToggleState());
        const auto& d = *e.pianoRoll.rootPathTuneDialog;
        EXPECT_EQ (d.selectionAtOpen, c.selection);
        EXPECT_EQ (d.noteScope, c.scope);
        EXPECT_TRUE (d.previewActive);
        EXPECT_FALSE (d.previewApplied) << "nothing runs at opening";
        EXPECT_EQ (d.snapshot.notes.size(), 3u);
        // Over the roll's viewport, in the editor: 12 px in from the right, 36 below the top, clamped under the viewport.
        EXPECT_EQ (d.getParentComponent(), &e);
        const auto vp = e.pianoRollViewport.getBounds();
        const int top = vp.getY() + 32;
        EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (e.getWidth() - 404,
                                                        juce::jlimit (top, juce::jmax (top, e.getHeight() - 532), 36),
                                                        392, 520));
    }

    // Its close callback (here through Cancel, nothing previewed) empties the slot and leaves the notes.
    e.pianoRoll.transformDialog.reset();
    e.pianoRoll.rootPathTuneDialog.reset();
    e.rootPathTuneButton.onClick();
    ASSERT_NE (e.pianoRoll.rootPathTuneDialog, nullptr);
    const int commits = e.pianoRoll.projectionCommitChecks;
    e.pianoRoll.rootPathTuneDialog->cancelButton.onClick();
    EXPECT_EQ (e.pianoRoll.rootPathTuneDialog, nullptr);
    EXPECT_EQ (e.pianoRoll.projectionCommitChecks, commits + 1);
    EXPECT_EQ (notes.getNotes().size(), 3u);
    EXPECT_TRUE (notes.getLinks().empty());
}

// Every toolbar group laid out in rows over the editor's top, written out at
// scale 1 and 2 (to ZIBRO_EDITOR_SHOTS, else editor-shots in the working folder).
TEST (EditorToolbarButtons, EveryGroupShowsItsIconsAtBothScales)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using E = SonvaleEditor;
    std::vector<std::vector<IconButton E::*>> rows = {
        { &E::harmonicUpButton, &E::harmonicDownButton, &E::arrangerViewButton, &E::undockPianoRollButton,
          &E::undockArrangerButton, &E::undockVideoEditorButton, &E::multiTrackEditButton, &E::showLinksButton,
          &E::showWaveformButton, &E::ghostNotesButton, &E::clipLaneButton, &E::noteLabelsButton,
          &E::noteColorsButton, &E::loadRenderedPitchButton, &E::bakePitchButton },
        { &E::newProjectButton, &E::loadImportButton, &E::projectManagerButton, &E::sampleLibraryButton,
          &E::videoLibraryButton, &E::saveExportButton, &E::settingsButton, &E::storeButton, &E::latticeButton },
    };
    for (const auto& [colour, buttons] : SonvaleEditor::toolbarGroupColours())
        rows.push_back (buttons);
    e.setSize (1400, 900);
    const int size = 30, gap = 4;
    int y = 4;
    for (const auto& row : rows)
    {
        int x = 4;
        for (auto member : row)
        {
            auto& b = e.*member;
            EXPECT_FALSE (b.icon.isEmpty()) << b.getTooltip();
            b.setBounds (x, y, size, size);
            b.setVisible (true);
            b.toFront (false);
            x += size + gap;
        }
        y += size + gap;
    }
    e.penToolButton.setToggleState (true, juce::dontSendNotification);
    e.noteColorsButton.setToggleState (true, juce::dontSendNotification);
    const juce::Rectangle<int> area (0, 0, 560, y + 4);
    auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = e.createComponentSnapshot (area, true, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) area.getWidth() * scale));
        auto file = dir.getChildFile ("toolbar-groups-scale" + juce::String ((int) scale) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
} // namespace
