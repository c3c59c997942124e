// The toolbar's view buttons: the note colour cycle, the undock flags and
// the view switch, and the multi-track text form.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "processor/DirtyMarks.h"
#include "processor/ProjectSession.h"
#include "sidebar/TrackSidebarComponent.h"
#include "state/TrackListSettings.h"
#include "ui/IconButton.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;

// Clicks the view-related toolbar buttons through their onClick handlers and compares the button,
// the view fields and the project's view settings after each click. The first two tests build one
// rig and run their clicks in sequence, so later expectations depend on the state that earlier
// clicks left. The multi-track test builds a fresh rig per case instead, because it compares dirty
// marks and the modified flag against a known starting point. None of the tests goes through mouse
// events.
TEST (EditorToolbarButtons, NoteColourCycleComesBackAndModeZeroIsUntoggled)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int start = rollFields (e.pianoRoll).noteColorMode;
    // Six clicks make one full round whatever mode the settings start in: from 4 the modes run 5,
    // 0, 1, 2, 3, 4. Each click has to reach both rolls and the saved view setting.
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
    // With the undocked preference on, the view button opens a window and leaves the main view on
    // the piano roll.
    e.arrangerViewButton.onClick();
    EXPECT_NE (e.undockedArrangerWindow, nullptr);
    EXPECT_FALSE (e.arrangerViewShown);
    e.closeUndockedArranger();

    // A second click takes the preference back, so the switch on the next line happens inside the
    // editor.
    e.undockArrangerButton.onClick();
    e.viewModeButton.onClick();
    EXPECT_TRUE (e.arrangerViewShown);
    e.undockPianoRollButton.onClick();
    EXPECT_TRUE (view.viewPianoRollPreferUndocked);
    // The same button now leads back to the roll. Since the roll prefers its own window, that
    // window opens and the arranger stays in the main view.
    e.arrangerViewButton.onClick();
    EXPECT_NE (e.undockedPianoRollWindow, nullptr);
    EXPECT_TRUE (e.arrangerViewShown);
    e.closeUndockedPianoRoll();

    // Lit means "opens undocked": the negation of the docked preference.
    const bool docked = view.videoEditorPreferDocked;
    // docked was copied before the click, while view is a reference and shows the new value. If
    // docked was true, the setting becomes false and the button lights.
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
        // The false argument gives the hosted rig; the default one further down stands for the
        // program.
        WiringRig r (false);
        auto& e = r.e();
        e.auxPianoRollShown = c.auxShown;
        // Cleared by hand so that a true flag afterwards can only come from the click.
        rollFields (e.auxPianoRoll).multiTrackEdit = false;
        setProjectModified (r.p(), false);
        // Read after the setup calls, so that their effect on the mark is not counted as the
        // click's.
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
            // These two checks go back to the hosted editor e, not to the program rig above.
            EXPECT_EQ (e.multiTrackButton.getButtonText(), "Multi Track");
            EXPECT_FALSE (e.trackSidebar.multiTrackButton.isVisible());
        }
    }
}
} // namespace
