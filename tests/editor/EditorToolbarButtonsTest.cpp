// The toolbar buttons' clicks: view and panel switches with the chord cursor,
// shortcut keys sent to the roll and the project buttons of either flavour.
// The transforms' buttons and the tool, video and trim buttons have files of
// their own beside this one.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/DirtyMarks.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/ShortcutManager.h"
#include "sidebar/TrackSidebarComponent.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;
using R = PianoRollComponent;

TEST (EditorToolbarButtons, NoteColourCycleComesBackAndModeZeroIsUntoggled)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int start = rollFields (e.pianoRoll).noteColorMode;
    for (int i = 1; i <= 6; ++i)
    {
        e.noteColorsButton.onClick();
        const int mode = (start + i) % 6;
        EXPECT_EQ (rollFields (e.pianoRoll).noteColorMode, mode);
        EXPECT_EQ (rollFields (e.auxPianoRoll).noteColorMode, mode);
        EXPECT_EQ (r.p().getProjectSession().getViewSettings().viewNoteColorMode, mode);
        // Mode 0 colours by role: a mode of its own, not "off", yet the button stays unlit.
        EXPECT_EQ (e.noteColorsButton.getToggleState(), mode != 0) << mode;
        EXPECT_EQ (e.noteColorsButton.getTooltip(), SonvaleEditor::noteColorModeText (mode));
    }
    EXPECT_EQ (rollFields (e.pianoRoll).noteColorMode, start);
    EXPECT_EQ (SonvaleEditor::noteColorModeText (0), "Note Colors: Role (master/slave)");
}

TEST (EditorToolbarButtons, ViewTogglesWriteTheRollAndTheSavedViewTogether)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using V = zibro::state::TrackListSettings;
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
    EXPECT_EQ (rollFields (e.auxPianoRoll).showNoteLabels, rollFields (e.pianoRoll).showNoteLabels);
    EXPECT_EQ (e.noteLabelsButton.getToggleState(), rollFields (e.pianoRoll).showNoteLabels);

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
        rollFields (e.auxPianoRoll).multiTrackEdit = false;
        setProjectModified (r.p(), false);
        const auto before = r.p().getDirtyMarks().getSessionEditMark();
        (c.textForm ? e.multiTrackButton : e.multiTrackEditButton).onClick();
        EXPECT_TRUE (r.p().getProjectSession().getViewSettings().multiTrackEditMode);
        EXPECT_TRUE (rollFields (e.pianoRoll).multiTrackEdit);
        EXPECT_EQ (rollFields (e.auxPianoRoll).multiTrackEdit, c.auxFlagFollows);
        // In a host the state is marked dirty the way the processor's own edits do it.
        EXPECT_NE (r.p().getDirtyMarks().getSessionEditMark(), before);
        EXPECT_FALSE (EditorProjectState (r.p()).isProjectModified());
        if (c.textForm)
        {
            // The program marks its project modified instead.
            WiringRig program;
            setProjectModified (program.p(), false);
            program.e().multiTrackButton.onClick();
            EXPECT_TRUE (EditorProjectState (program.p()).isProjectModified());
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

} // namespace
