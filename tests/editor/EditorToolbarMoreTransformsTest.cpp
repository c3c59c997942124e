// The toolbar's more-transforms menu needs a selection, and auto tune two
// notes.

#include "EditorWiringRig.h"

#include "pianoroll/PianoRollComponent.h"
#include "processor/ProjectSession.h"

namespace
{
using namespace editortest;

// Checks how many selected notes the transform commands need: one for the items of the
// more-transforms menu, two for auto tune. Auto tune is watched from outside through the roll's
// counters and its debug log, whose text shows which grouping ran. The counters are read once and
// later expectations add to that reading, so the order of the clicks matters.
TEST (EditorToolbarButtons, MoreTransformsNeedsASelectionAndAutoTuneTwoNotes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    for (int id = 7; id <= 13; ++id)
        EXPECT_FALSE (itemEnabled (e.buildMoreTransformsMenu(), id)) << id;

    // The id is written straight into the selection and no note is added for it; the menu goes by
    // the selection alone.
    rollFields (e.pianoRoll).selectedNoteIds = { 5 };
    for (int id = 7; id <= 13; ++id)
        EXPECT_TRUE (itemEnabled (e.buildMoreTransformsMenu(), id)) << id;
    const int commits = rollFields (e.pianoRoll).projectionCommitChecks, preparations = rollFields (e.pianoRoll).clipRepeatPreparations;
    e.autoTuneButton.onClick();
    // One note is too few, so the click must end before the commit check.
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits);

    // The grouping saved with the project goes along: "Root Path" runs root-path tuning.
    std::vector<juce::String> lines;
    // The callback holds a reference to the local lines, so it must be removed before lines goes
    // out of scope.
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
    // Timeline notes are selected by address, in a map apart from selectedNoteIds, which was just
    // emptied. Two entries there must be enough on their own.
    for (const int id : { 1, 2 })
    {
        Sonvale::TimelineNoteAddress a;
        a.noteId = id;
        e.pianoRoll.selectedTimelineAddresses.emplace (PianoRollComponent::keyOf (a), a);
    }
    e.autoTuneButton.onClick();
    // One more than after the first successful run; the single-note click added nothing.
    EXPECT_EQ (rollFields (e.pianoRoll).projectionCommitChecks, commits + 2);
    // lines is destroyed before the rig, so the roll must not keep the callback.
    e.pianoRoll.debugLog = nullptr;
}
} // namespace
