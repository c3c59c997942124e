// The editor's "Perfect Harmony" button over the piano roll: the refusals,
// the placement over the roll's viewport, the preview at opening, and the
// close callback that empties the slot and hands focus back to the roll.

#include "EditorWiringRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"

namespace
{
using namespace editortest;

// All parts share one rig, so their order matters: the refusals must leave no links behind, and
// the Cancel must remove those of the first opening, or the last check could pass on links that
// the second opening did not make.
TEST (PerfectHarmonyOpening, RefusalsPlacementPreviewAndClose)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& roll = e.pianoRoll;
    const auto ids = r.trackIds (2);
    const int a = addNote (r.p(), 60, 0.0f, 2.0f, 100, ids[0]);
    const int b = addNote (r.p(), 64, 0.0f, 2.0f, 100, ids[0]);
    const int c = addNote (r.p(), 67, 0.0f, 2.0f, 100, ids[1]);
    setLocalSelectedTrack (roll, ids[1]);

    struct Refusal
    {
        const char* name;
        std::set<int> selection;
        bool otherDialog, twelveTet, onlySecondTrackShown;
    };
    // Each row spoils one condition. In the second the track filter leaves ids[1] alone, so c is
    // the one visible note, and an empty selection falls back on that single note.
    const Refusal refusals[] = {
        { "one visible note selected", { a }, false, false, false },
        { "nothing selected and one visible note", {}, false, false, true },
        { "another dialog open", { a, b }, true, false, false },
        { "12-TET only", { a, b }, false, true, false },
    };
    auto& intervals = r.p().getHarmonyTools().getIntervalSettings();
    for (const auto& x : refusals)
    {
        SCOPED_TRACE (x.name);
        rollFields (roll).selectedNoteIds = x.selection;
        // Every row sets or clears all of its conditions, so none leaks into the next: the 12-TET
        // row closes the dialog that the row before it opened.
        if (x.otherDialog)
            openTransformDialog (roll, r.p(), 2);
        else
            closeTransformDialog (roll);
        intervals.set12TETOnly (x.twelveTet);
        rollFields (roll).trackFilterActive = x.onlySecondTrackShown;
        rollFields (roll).trackFilter = { ids[1] };
        e.perfectHarmonyButton.onClick();
        EXPECT_EQ (perfectHarmonyDialogOf (roll), nullptr);
        EXPECT_FALSE (hasLinks (r.p()));
    }
    closeTransformDialog (roll);
    rollFields (roll).trackFilterActive = false;
    intervals.set12TETOnly (false);

    rollFields (roll).selectedNoteIds = { a, b };
    e.perfectHarmonyButton.onClick();
    ASSERT_NE (perfectHarmonyDialogOf (roll), nullptr);
    auto& d = *perfectHarmonyDialogOf (roll);
    EXPECT_EQ (d.noteScope, (std::set<int> { a, b }));
    EXPECT_EQ (d.selectionAtOpen, (std::set<int> { a, b }));
    EXPECT_TRUE (d.previewActive && d.previewApplied);
    EXPECT_TRUE (hasLinks (r.p())) << "the preview runs at opening";
    EXPECT_EQ (d.getParentComponent(), &e);
    const int top = e.pianoRollViewport.getY() + 32;
    // The dialog is 392 x 560 with 12 px left free at the right, hence 404, and at the bottom,
    // hence 572. It wants y = 36 but starts no higher than top: a viewport at y = 100 gives top =
    // 132, and so y = 132. The inner jmax keeps the upper limit from falling below the lower one
    // in a short editor.
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (e.getWidth() - 404,
                                                    juce::jlimit (top, juce::jmax (top, e.getHeight() - 572), 36), 392, 560));

    // While it is open the root-path dialog does not open, and a second click does nothing.
    e.rootPathTuneButton.onClick();
    EXPECT_EQ (rootPathTuneDialogOf (roll), nullptr);

    // Counted as a difference, because the opening may have run checks of its own; closing must
    // add exactly one.
    const int commitsBefore = rollFields (roll).projectionCommitChecks;
    d.cancelButton.onClick();
    EXPECT_EQ (perfectHarmonyDialogOf (roll), nullptr) << "the close callback empties the slot";
    EXPECT_FALSE (hasLinks (r.p())) << "Cancel restored the state at opening";
    EXPECT_EQ (rollFields (roll).projectionCommitChecks, commitsBefore + 1);

    // Nothing selected: the scope is every visible note with a length.
    const int d2 = addNote (r.p(), 71, 0.0f, 2.0f, 100, ids[1]);
    // This note has length 0, so it is visible but must stay out of the scope expected below.
    addNote (r.p(), 72, 4.0f, 0.0f, 100, ids[1]);
    rollFields (roll).selectedNoteIds.clear();
    e.perfectHarmonyButton.onClick();
    ASSERT_NE (perfectHarmonyDialogOf (roll), nullptr);
    EXPECT_EQ (perfectHarmonyDialogOf (roll)->noteScope, (std::set<int> { a, b, c, d2 }));
    EXPECT_TRUE (perfectHarmonyDialogOf (roll)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (perfectHarmonyDialogOf (roll), nullptr);
    EXPECT_TRUE (hasLinks (r.p())) << "Finalize keeps the result";
}
} // namespace
