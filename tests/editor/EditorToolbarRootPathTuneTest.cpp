// The toolbar's root-path tune button opens its dialog over the roll with
// its scope.

#include "EditorWiringRig.h"

#include "tuningpresets/ui/RootPathTuneDialog.h"

namespace
{
using namespace editortest;

// Opens the root-path tune dialog with the toolbar button and checks whether it may open, which
// notes it takes and where it sits. The track filter and the selection together give the scope:
// the visible selected notes, or every visible note if that leaves none. Another open transform
// dialog blocks it. The cases share one rig and three notes, so each one closes the dialogs left
// by the one before. The end of the test cancels the dialog and checks that the notes are
// unchanged.
TEST (EditorToolbarButtons, RootPathTuneOpensOverTheRollWithItsScope)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // An empty project gives an empty scope, and then no dialog is made.
    e.rootPathTuneButton.onClick();
    EXPECT_EQ (rootPathTuneDialogOf (e.pianoRoll), nullptr); // no notes

    const auto ids = r.trackIds (2);
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, ids[0]);
    const int b = addNote (r.p(), 64, 1.0f, 1.0f, 100, ids[0]);
    // This note is on the second track, which the filter below leaves out. It tells a scope taken
    // from visible notes apart from one taken from the whole project.
    const int hidden = addNote (r.p(), 67, 2.0f, 1.0f, 100, ids[1]);
    rollFields (e.pianoRoll).trackFilter = { ids[0] };
    rollFields (e.pianoRoll).trackFilterActive = true;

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
        // Without this the dialog from the previous case would still be there, and the checks
        // below could read its old scope.
        closeRootPathTuneDialog (e.pianoRoll);
        rollFields (e.pianoRoll).selectedNoteIds = c.selection;
        if (c.otherDialogOpen)
            openTransformDialog (e.pianoRoll, r.p(), 2);
        else
            closeTransformDialog (e.pianoRoll);
        // The roll's type field is kept in step by hand: 2 for the dialog opened here, whose
        // button is humanize, and -1 for none.
        rollFields (e.pianoRoll).transformDialogType = c.otherDialogOpen ? 2 : -1;
        e.rootPathTuneButton.onClick();
        if (c.otherDialogOpen)
        {
            EXPECT_EQ (rootPathTuneDialogOf (e.pianoRoll), nullptr);
            EXPECT_FALSE (e.rootPathTuneButton.getToggleState());
            EXPECT_TRUE (e.humanizeButton.getToggleState()) << "the open dialog's button stays lit";
            continue;
        }
        ASSERT_NE (rootPathTuneDialogOf (e.pianoRoll), nullptr);
        EXPECT_TRUE (e.rootPathTuneButton.getToggleState());
        EXPECT_FALSE (e.humanizeButton.getToggleState());
        const auto& d = *rootPathTuneDialogOf (e.pianoRoll);
        // The selection is kept as it was, hidden notes included, while the scope is filtered.
        // With { b, hidden } selected the scope is { b }.
        EXPECT_EQ (d.selectionAtOpen, c.selection);
        EXPECT_EQ (d.noteScope, c.scope);
        EXPECT_TRUE (d.previewActive);
        EXPECT_FALSE (d.previewApplied) << "nothing runs at opening";
        // The snapshot covers all three notes, also the hidden one outside the scope.
        EXPECT_EQ (d.snapshot.notes.size(), 3u);
        // Over the roll's viewport, in the editor: 12 px in from the right, 36 below the top, clamped under the viewport.
        EXPECT_EQ (d.getParentComponent(), &e);
        const auto vp = e.pianoRollViewport.getBounds();
        const int top = vp.getY() + 32;
        // 404 is the width 392 plus the 12 px margin, and 532 the height 520 plus 12. With the
        // viewport at y 100, top is 132 and the wanted 36 is raised to 132. The jmax keeps the
        // upper limit from falling below top in a low editor.
        EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (e.getWidth() - 404,
                                                        juce::jlimit (top, juce::jmax (top, e.getHeight() - 532), 36),
                                                        392, 520));
    }

    // Its close callback (here through Cancel, nothing previewed) empties the slot and leaves the notes.
    closeTransformDialog (e.pianoRoll);
    // Both dialogs are closed so that the click below opens a new one and is not blocked.
    closeRootPathTuneDialog (e.pianoRoll);
    e.rootPathTuneButton.onClick();
    ASSERT_NE (rootPathTuneDialogOf (e.pianoRoll), nullptr);
    const int commits = rollFields (e.pianoRoll).projectionCommitChecks;
    rootPathTuneDialogOf (e.pianoRoll)->cancelButton.onClick();
    EXPECT_EQ (rootPathTuneDialogOf (e.pianoRoll), nullptr);
    // Cancel goes through the roll's commit check once even though nothing was previewed.
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits + 1);
    // All three notes are still there, and no links were made between them.
    EXPECT_EQ (noteFacts (r.p()).size(), 3u);
    EXPECT_TRUE (! hasLinks (r.p()));
}
} // namespace
