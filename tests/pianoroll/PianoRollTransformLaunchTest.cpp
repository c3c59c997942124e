// Launching the floating dialogs over the roll on a real processor: the
// fourteen transform dialogs with their titles, sizes and places over the
// viewport's parent, the exclusive slots, the close and after-apply hooks,
// the per-chord switch one message later, and the harmony dialog's scope
// and placement.

#include "RollEditRig.h"
#include "RollGestureRig.h"

#include "harmony/IntervalSettings.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/TransformDialogs.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"

namespace
{
using rolltest::RollRig;
using rolltest::selectAnUnpreparableRepeat;

// The roll inside a viewport inside a host, as the editor holds it.
struct HostedRig : RollRig
{
    juce::Component host;
    juce::Viewport viewport;
    explicit HostedRig (int tracks = 1, int viewportTop = 0, int hostHeight = 800) : RollRig (tracks)
    {
        host.setBounds (0, 0, 1200, hostHeight);
        host.addAndMakeVisible (viewport);
        viewport.setBounds (0, viewportTop, 1200, hostHeight - viewportTop);
        viewport.setViewedComponent (roll.get(), false);
    }
    ~HostedRig() { viewport.setViewedComponent (nullptr, false); }

    std::set<int> chordAt (float start)
    {
        return { zibrotest::addStoredNote (*p, 60, start).id, zibrotest::addStoredNote (*p, 64, start).id };
    }
};

} // namespace

TEST (PianoRollTransformLaunch, TheFourteenDialogsOpenOverTheViewportsParentWithTheirTitles)
{
    const char* titles[] = { "Arpeggio", "Strum", "Humanize", "Generate", "Consolidate Notes", "Split Notes",
                             "Voicing Spread", "Ratchet", "Flam", "Ghost Notes", "Groove", "Riff Machine",
                             "Articulation Humanizer", "Euclidean" };
    HostedRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = r.chordAt (1.0f);
    for (int index = 0; index < 14; ++index)
    {
        SCOPED_TRACE (index);
        const int preparations = roll.clipRepeatPreparations;
        const int commits = roll.projectionCommitChecks;
        roll.openTransformDialogById (index);
        ASSERT_NE (roll.transformDialog, nullptr);
        auto& d = *roll.transformDialog;
        EXPECT_EQ (roll.transformDialogType, index);
        EXPECT_EQ (d.getTitle(), titles[index]);
        EXPECT_EQ (roll.clipRepeatPreparations, preparations + 1);
        EXPECT_EQ (roll.lastClipRepeatPreparation, "the transform dialog");
        EXPECT_EQ (d.getParentComponent(), &r.host);
        EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (1200 - d.getDialogWidth() - 12, 36, d.getDialogWidth(),
                                                        d.getDialogHeight()));
        EXPECT_EQ (d.getDesiredBounds ({ 10, 20, 500, 400 }),
                   juce::Rectangle<int> (510 - d.getDialogWidth() - 12, 56, d.getDialogWidth(), d.getDialogHeight()));
        EXPECT_TRUE (d.isPreviewActive());
        EXPECT_EQ (d.isPerChordButtonVisible(), index == 0 || index == 1 || index == 6);
        // The generative, riff and voicing spread dialogs add notes in their preview.
        const auto previewLine = "[TRANSFORM] runPreview: applyTransform done, notes="
                                 + juce::String ((int) r.notes().getNotes().size());
        EXPECT_NE (std::find_if (r.log.begin(), r.log.end(), [&] (const juce::String& l) { return l == previewLine; }),
                   r.log.end());

        d.cancel(); // onClose
        EXPECT_EQ (roll.transformDialog, nullptr);
        EXPECT_EQ (roll.transformDialogType, -1);
        EXPECT_EQ (r.host.getNumChildComponents(), 1);
        EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
        r.log.clear();
    }
    for (const int index : { 14, -1 })
    {
        roll.openTransformDialogById (index);
        EXPECT_EQ (roll.transformDialog, nullptr) << index;
        EXPECT_EQ (roll.transformDialogType, -1);
    }
    // Without a viewport the roll itself is the host.
    RollRig bare;
    bare.roll->setBounds (0, 0, 900, 600);
    bare.roll->selectedNoteIds = { zibrotest::addStoredNote (*bare.p, 60, 0.0f).id };
    bare.roll->openTransformDialogById (4);
    ASSERT_NE (bare.roll->transformDialog, nullptr);
    EXPECT_EQ (bare.roll->transformDialog->getParentComponent(), bare.roll.get());
    EXPECT_EQ (bare.roll->transformDialog->getX(), 900 - bare.roll->transformDialog->getDialogWidth() - 12);
}

TEST (PianoRollTransformLaunch, OneExclusiveDialogAtATimeAndNothingWithoutASelection)
{
    HostedRig r;
    auto& roll = *r.roll;
    roll.openTransformDialogById (2);
    EXPECT_EQ (roll.transformDialog, nullptr) << "empty selection";

    roll.selectedNoteIds = r.chordAt (0.0f);
    const auto second = r.chordAt (4.0f);
    roll.selectedNoteIds.insert (second.begin(), second.end());
    roll.openTransformDialogById (4);
    ASSERT_NE (roll.transformDialog, nullptr);
    auto* first = roll.transformDialog.get();
    roll.openTransformDialogById (5);
    EXPECT_EQ (roll.transformDialog.get(), first);
    EXPECT_EQ (roll.transformDialogType, 4);
    roll.openPerfectHarmonyDialog();
    EXPECT_EQ (roll.perfectHarmonyDialog, nullptr);
    EXPECT_FALSE (roll.openPerChordTransform ("voicing", {}));
    EXPECT_EQ (roll.perChordTransform, nullptr);

    // Its transform is still to come: Apply is greyed out and says so, and
    // changes nothing (no undo step, no modified mark); Cancel frees the slot.
    juce::TextButton* applyButton = nullptr;
    for (auto* child : first->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Apply")
            applyButton = b;
    ASSERT_NE (applyButton, nullptr);
    EXPECT_FALSE (applyButton->isEnabled());
    EXPECT_EQ (applyButton->getTooltip(), "not available yet");
    const auto steps = rolltest::undoCount (*r.p);
    first->apply();
    EXPECT_EQ (roll.transformDialog.get(), first);
    EXPECT_EQ (rolltest::undoCount (*r.p), steps);
    first->cancel();
    EXPECT_EQ (roll.transformDialog, nullptr);
    EXPECT_EQ (rolltest::undoCount (*r.p), steps);

    // The overlay holds the slots too.
    ASSERT_TRUE (roll.openPerChordTransform ("voicing", {}));
    roll.openTransformDialogById (2);
    EXPECT_EQ (roll.transformDialog, nullptr);
    roll.openPerfectHarmonyDialog();
    EXPECT_EQ (roll.perfectHarmonyDialog, nullptr);
    roll.getPerChordController()->cancel();
    EXPECT_EQ (roll.perChordTransform, nullptr);

    // A refused clip-repeat preparation opens nothing.
    selectAnUnpreparableRepeat (r);
    roll.openTransformDialogById (2);
    EXPECT_EQ (roll.transformDialog, nullptr);
}

TEST (PianoRollTransformLaunch, EveryApplicationWritesLoopEditsBackThroughTheRoll)
{
    HostedRig r;
    auto& notes = r.notes();
    const int loop = notes.createNoteLoop (0.0f, 4.0f, 64.0f, 60.0f, 0);
    notes.setLoopRepetitions (loop, 2);
    const int source = zibrotest::addStoredNote (*r.p, 62, 1.0f).id;
    notes.addNoteToLoop (source, loop);
    {
        const auto held = notes.lockNotes();
        notes.findNoteForEdit (source)->velocity = 30;
    }
    notes.markNoteLinkDataChanged (true);
    const auto repetitionVelocities = [&] {
        std::vector<int> v;
        for (const auto& n : notes.getNotes())
            if (n.sourceNoteId == source)
                v.push_back (n.velocity);
        return v;
    };
    ASSERT_EQ (repetitionVelocities(), (std::vector<int> { 100, 100 }));
    r.roll->selectedNoteIds = { source };
    r.roll->openTransformDialogById (8); // the opening preview applies once
    ASSERT_NE (r.roll->transformDialog, nullptr);
    EXPECT_EQ (repetitionVelocities(), (std::vector<int> { 30, 30 }));
}

TEST (PianoRollTransformLaunch, ThePerChordButtonSwitchesOneMessageLaterNeverInsideTheHandler)
{
    HostedRig r;
    auto& roll = *r.roll;
    auto chord = r.chordAt (0.0f);
    const auto more = r.chordAt (2.0f);
    chord.insert (more.begin(), more.end());
    roll.selectedNoteIds = chord;
    roll.openTransformDialogById (6);
    ASSERT_NE (roll.transformDialog, nullptr);
    auto* dialog = roll.transformDialog.get();
    dialog->switchToPerChord();
    EXPECT_EQ (roll.transformDialog.get(), dialog) << "still open for this turn";
    EXPECT_FALSE (dialog->isPreviewActive()) << "its preview is already restored";
    EXPECT_EQ (roll.perChordTransform, nullptr);
    zibrotest::pumpPending();
    EXPECT_EQ (roll.transformDialog, nullptr);
    EXPECT_EQ (roll.transformDialogType, -1);
    ASSERT_NE (roll.perChordTransform, nullptr);
    EXPECT_EQ (roll.getPerChordController()->getDescriptor().title, "Voicing Spread");
    EXPECT_EQ (roll.getPerChordController()->getNumGroups(), 2);
    roll.getPerChordController()->cancel();

    // Refused by the overlay (no chord): neither is left open, the notes as they were.
    const int lone = zibrotest::addStoredNote (*r.p, 70, 8.0f).id;
    roll.selectedNoteIds = { lone };
    roll.openTransformDialogById (1);
    ASSERT_NE (roll.transformDialog, nullptr);
    const auto before = r.notes().getNotes().size();
    roll.transformDialog->switchToPerChord();
    zibrotest::pumpPending();
    EXPECT_EQ (roll.transformDialog, nullptr);
    EXPECT_EQ (roll.perChordTransform, nullptr);
    EXPECT_EQ (r.notes().getNotes().size(), before);
}

TEST (PianoRollTransformLaunch, TheHarmonyScopeIsTheVisibleSelectionElseEveryVisibleNoteWithALength)
{
    HostedRig r (3);
    auto& roll = *r.roll;
    auto& tracks = r.p->getTrackSettings();
    const int t0 = tracks.getTracks()[0].id, t1 = tracks.getTracks()[1].id, aux = tracks.getTracks()[2].id;
    tracks.moveTrackToAux (aux);
    const int a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, t0).id;
    const int b = zibrotest::addStoredNote (*r.p, 64, 0.0f, 1.0f, t1).id;
    const int empty = zibrotest::addStoredNote (*r.p, 67, 0.0f, 0.0f, t0).id;
    const int hidden = zibrotest::addStoredNote (*r.p, 72, 0.0f, 1.0f, aux).id;

    // The toolbar's quick answer (stops at the second note) agrees with the scope.
    const auto scopeIs = [&] (const std::set<int>& expected) {
        EXPECT_EQ (roll.getPerfectHarmonyNoteScope(), expected);
        EXPECT_EQ (roll.perfectHarmonyScopeHoldsTwo(), expected.size() >= 2);
    };
    roll.selectedNoteIds = {};
    scopeIs ({ a, b });
    roll.selectedNoteIds = { b, hidden };
    scopeIs ({ b });
    roll.selectedNoteIds = { hidden };
    scopeIs ({ a, b });
    roll.showAuxTracks = true;
    scopeIs ({ hidden });
    roll.showAuxTracks = false;
    roll.trackFilterActive = true;
    roll.trackFilterIds = { t1 };
    roll.selectedNoteIds = {};
    scopeIs ({ b });
    roll.trackFilterActive = false;
    juce::ignoreUnused (empty);

    auto& intervals = r.p->getHarmonyTools().getIntervalSettings();
    intervals.set12TETOnly (true);
    roll.selectedNoteIds = { a, b };
    EXPECT_FALSE (roll.canPerformPerfectHarmony());
    roll.openPerfectHarmonyDialog();
    EXPECT_EQ (roll.perfectHarmonyDialog, nullptr) << "12-TET";
    intervals.set12TETOnly (false);
    roll.selectedNoteIds = { a };
    roll.openPerfectHarmonyDialog();
    EXPECT_EQ (roll.perfectHarmonyDialog, nullptr) << "one visible note selected";
    roll.selectedNoteIds = {};
    EXPECT_TRUE (roll.canPerformPerfectHarmony());
    roll.openPerfectHarmonyDialog();
    ASSERT_NE (roll.perfectHarmonyDialog, nullptr);
    EXPECT_EQ (roll.perfectHarmonyDialog->noteScope, (std::set<int> { a, b }));
    roll.openTransformDialogById (2);
    EXPECT_EQ (roll.transformDialog, nullptr) << "the harmony dialog holds the slots";
}

TEST (PianoRollTransformLaunch, TheHarmonyDialogSitsBelowTheViewportsTopAndAboveTheHostsBottom)
{
    struct Case
    {
        int viewportTop, hostHeight, wantY;
    };
    // v = viewport top + 32: above 36 it wins, else min (36, max (height - 572, v)).
    for (const auto c : { Case { 100, 800, 132 }, Case { 0, 800, 36 }, Case { 0, 560, 32 }, Case { 2, 600, 34 } })
    {
        SCOPED_TRACE (c.viewportTop);
        HostedRig r (1, c.viewportTop, c.hostHeight);
        r.roll->selectedNoteIds = r.chordAt (0.0f);
        r.roll->openPerfectHarmonyDialog();
        ASSERT_NE (r.roll->perfectHarmonyDialog, nullptr);
        EXPECT_EQ (r.roll->perfectHarmonyDialog->getBounds(), juce::Rectangle<int> (1200 - 404, c.wantY, 392, 560));
        r.roll->perfectHarmonyDialog->cancelButton.onClick();
        EXPECT_EQ (r.roll->perfectHarmonyDialog, nullptr);
    }
}

TEST (PianoRollTransformLaunch, ReturnAndEscapeThroughTheRollApplyAndCancelTheOpenDialog)
{
    HostedRig r;
    auto& roll = *r.roll;
    const auto chord = r.chordAt (1.0f);
    roll.selectedNoteIds = chord;
    const auto steps = rolltest::undoCount (*r.p);
    const auto startOf = [&r] (int id) { return r.p->getNotesAndLinks().copyStoredNote (id)->startBeat; };

    roll.openTransformDialogById (1); // Strum: the upper note previews 0.1 beat later
    ASSERT_NE (roll.transformDialog, nullptr);
    roll.keyPressed (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_NE (roll.transformDialog, nullptr) << "Tab keeps its roll meaning";
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (roll.transformDialog, nullptr);
    EXPECT_EQ (rolltest::undoCount (*r.p), steps);
    EXPECT_FLOAT_EQ (startOf (*chord.rbegin()), 1.0f);

    roll.selectedNoteIds = chord;
    roll.openTransformDialogById (1);
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (roll.transformDialog, nullptr);
    EXPECT_EQ (rolltest::undoCount (*r.p), steps + 1);
    EXPECT_FLOAT_EQ (startOf (*chord.rbegin()), 1.1f);
}
