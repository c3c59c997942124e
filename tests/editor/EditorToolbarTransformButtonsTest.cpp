// The transforms' toolbar buttons: their routes between arranger, lanes and
// roll, the per-chord forms under Shift, the more-transforms menu and the
// root-path tuning dialog over the roll.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/TransformDialogs.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"

namespace
{
using namespace editortest;
using R = PianoRollComponent;

TEST (EditorToolbarButtons, ImmediateTransformsNeverReachTheRollFromTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.quantizeButton.onClick();
    e.swingButton.onClick();
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 0"), 1);
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 7"), 1);

    e.setArrangerViewVisible (true);
    ASSERT_TRUE (e.arrangerViewShown);
    rollFields (e.pianoRoll).calls.clear();
    e.ccLanePanel.calls.clear();
    e.reverseButton.onClick();
    // The visible lane panel is asked first (it has no clip), then the arranger's clips; with nothing applicable the roll is untouched.
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 3"), 0);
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
    EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "applyTransform 0"), 0);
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
        rollFields (e.pianoRoll).calls.clear();
        auto& button = e.*c.button;
        button.lastClickModifiers = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        button.onClick();
        int perChordCalls = 0;
        for (const auto& call : rollFields (e.pianoRoll).calls)
            perChordCalls += call.startsWith ("openPerChordTransform") ? 1 : 0;
        SCOPED_TRACE (button.getTooltip());
        EXPECT_EQ (perChordCalls, c.perChord != nullptr ? 1 : 0);
        if (c.perChord != nullptr)
            EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, c.perChord), 1);
        // The per-chord overlay refused (stand-in): the ordinary dialog opens.
        EXPECT_EQ (countOf (rollFields (e.pianoRoll).calls, "openTransformDialogById " + juce::String (c.dialog)), 1);
    }
}

TEST (EditorToolbarButtons, MoreTransformsNeedsASelectionAndAutoTuneTwoNotes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (int id = 7; id <= 13; ++id)
        EXPECT_FALSE (itemEnabled (e.buildMoreTransformsMenu(), id)) << id;

    rollFields (e.pianoRoll).selectedNoteIds = { 5 };
    for (int id = 7; id <= 13; ++id)
        EXPECT_TRUE (itemEnabled (e.buildMoreTransformsMenu(), id)) << id;
    const int commits = rollFields (e.pianoRoll).projectionCommitChecks, preparations = rollFields (e.pianoRoll).clipRepeatPreparations;
    e.autoTuneButton.onClick();
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits);

    // The grouping saved with the project goes along: "Root Path" runs root-path tuning.
    std::vector<juce::String> lines;
    e.pianoRoll.debugLog = [&lines] (const juce::String& line) { lines.push_back (line); };
    r.p().getProjectSession().setAutoTuneMode (2);
    rollFields (e.pianoRoll).selectedNoteIds = { 5, 6 };
    e.autoTuneButton.onClick();
    EXPECT_EQ (rollFields (e.pianoRoll).clipRepeatPreparations, preparations + 1);
    EXPECT_EQ (rollFields (e.pianoRoll).lastClipRepeatPreparation, "Auto Tune");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_TRUE (lines[0].startsWith ("[AUTO-TUNE ROOT PATH] notes=")) << lines[0];
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits + 1);

    // Two selected timeline notes count too.
    rollFields (e.pianoRoll).selectedNoteIds.clear();
    for (const int id : { 1, 2 })
    {
        Sonvale::TimelineNoteAddress a;
        a.noteId = id;
        e.pianoRoll.selectedTimelineAddresses.emplace (PianoRollComponent::keyOf (a), a);
    }
    e.autoTuneButton.onClick();
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits + 2);
    e.pianoRoll.debugLog = nullptr;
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
        e.pianoRoll.rootPathTuneDialog.reset();
        rollFields (e.pianoRoll).selectedNoteIds = c.selection;
        e.pianoRoll.transformDialog = c.otherDialogOpen ? makeTransformDialog (2, r.p(), e.pianoRoll) : nullptr;
        rollFields (e.pianoRoll).transformDialogType = c.otherDialogOpen ? 2 : -1;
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
    const int commits = rollFields (e.pianoRoll).projectionCommitChecks;
    e.pianoRoll.rootPathTuneDialog->cancelButton.onClick();
    EXPECT_EQ (e.pianoRoll.rootPathTuneDialog, nullptr);
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits + 1);
    EXPECT_EQ (notes.getNotes().size(), 3u);
    EXPECT_TRUE (notes.getLinks().empty());
}

} // namespace
