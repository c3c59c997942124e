// The chord panel's suggestions and the JI chord panel's tones following the
// roll's selection over a real processor: tone grouping as it sounds, the
// log line, the limits, the early returns and what each half remembers.

#include "EditorWiringRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "log/DebugLog.h"
#include "processor/NotesAndLinks.h"
#include "support/NoteBuilders.h"

namespace
{
using namespace editortest;

// Drives the suggestions without mouse input: notes are stored in the processor, their ids are put
// straight into the roll's selection, and the update is called by hand. Results are read from the
// panels and from the debug log.
struct SuggestRig : WiringRig
{
    SuggestRig()
    {
        debuglog::resetProcessStateForTesting(); // the log of this rig's home
        // Set directly, without opening the panel's window. The update passes over the chord panel
        // while this flag is false.
        e().chordPanelVisible = true;
    }

    int note (int midi, float cents = 0.0f) { return zibrotest::addStoredNote (p(), midi, 0.0f, 1.0f, 0, cents).id; }

    // Replaces the whole selection and updates at once, so a test can check the result on the next
    // line.
    void select (std::set<int> ids)
    {
        rollFields (e().pianoRoll).selectedNoteIds = std::move (ids);
        e().updateChordSuggestions();
    }

    // The log's suggestion lines so far.
    static juce::StringArray lines()
    {
        // Each line is cut from its tag onwards, so the tests can use startsWith whatever the log
        // writes before the tag.
        juce::StringArray all, found;
        all.addLines (debuglog::writtenTextForTesting());
        for (const auto& l : all)
            if (l.contains ("[CHORD SUGGEST] "))
                found.add (l.fromFirstOccurrenceOf ("[CHORD SUGGEST] ", true, false));
        return found;
    }
};

TEST (EditorChordSuggestions, TonesAreGroupedAsTheySoundAndLogged)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> notes; // midi, cents
        const char* logStart;
    };
    // Octaves fold together, so 60 and 72 are one tone. The two Es lie 13.7 cents apart and stay
    // separate, though both print as 64. The flat C at 4790 cents folds to 1190, just below the
    // octave, and must still join the C at 0; the lower note, 48, then names the tone.
    const std::vector<Case> cases {
        { "an octave doubling", { { 60, 0.0f }, { 72, 0.0f } }, "[CHORD SUGGEST] 2 notes selected, 1 tones (60), " },
        { "just and tempered E", { { 64, -13.7f }, { 64, 0.0f } }, "[CHORD SUGGEST] 2 notes selected, 2 tones (64,64), " },
        { "a C 10 cents flat", { { 60, 0.0f }, { 48, -10.0f } }, "[CHORD SUGGEST] 2 notes selected, 1 tones (48), " },
        { "a triad", { { 60, 0.0f }, { 64, 0.0f }, { 67, 0.0f } }, "[CHORD SUGGEST] 3 notes selected, 3 tones (60,64,67), " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case, so that neither the notes nor the remembered selection of one
        // case reaches the next.
        SuggestRig r;
        std::set<int> ids;
        for (const auto& [midi, cents] : c.notes)
            ids.insert (r.note (midi, cents));
        r.select (ids);
        const auto logged = SuggestRig::lines();
        // Stops here when nothing was logged, since the next line indexes the last entry.
        ASSERT_FALSE (logged.isEmpty());
        EXPECT_TRUE (logged[logged.size() - 1].startsWith (c.logStart)) << logged[logged.size() - 1];
    }

    SuggestRig r;
    r.select ({ r.note (60), r.note (72) });
    EXPECT_FALSE (SuggestRig::lines().joinIntoString ("\n").contains ("near matches")) << "one tone drops nothing";
    // This stores a second note at 60. Only selected notes count, so the earlier 60 and 72 do not
    // matter.
    r.select ({ r.note (60), r.note (64), r.note (67) });
    const auto line = SuggestRig::lines()[SuggestRig::lines().size() - 1];
    EXPECT_TRUE (line.contains (" near matches: Major(root=60,+0) ")) << line;
    auto& panel = r.e().chordPanel;
    ASSERT_TRUE (panel.showingSuggestions);
    EXPECT_TRUE (panel.referenceBar.isVisible());
    EXPECT_EQ (panel.suggestions.front().chordTemplate.name, "Major");
    // The list runs from full matches to those that leave out two of the three tones.
    EXPECT_TRUE (panel.suggestions.back().droppedMidiNotes.size() == 2) << "two-tone drops come last";
}

TEST (EditorChordSuggestions, UnchangedSelectionsGoneNotesAndHiddenPanelsLeaveThePanel)
{
    EDITOR_NEEDS_DISPLAY();
    SuggestRig r;
    auto& e = r.e();
    const std::set<int> triad { r.note (60), r.note (64), r.note (67) };
    r.select (triad);
    const auto logged = SuggestRig::lines().size();
    const auto shown = e.chordPanel.suggestions.size();
    // The same ids equal the remembered selection, so the update returns before it searches or
    // logs.
    r.select (triad);
    EXPECT_EQ (SuggestRig::lines().size(), logged) << "an unchanged selection does nothing";

    // No note has these ids. The panel keeps its list, but the selection is still remembered, as
    // the check after the next step shows.
    r.select ({ 90001, 90002 });
    EXPECT_EQ (e.chordPanel.suggestions.size(), shown) << "no note found: the panel stays";
    EXPECT_EQ (SuggestRig::lines().size(), logged);

    e.chordPanelVisible = false;
    // While the panel is hidden the update leaves before storing the selection. Otherwise showing
    // the panel again with the same notes would count as unchanged and leave old suggestions in
    // it.
    r.select ({ *triad.begin() });
    EXPECT_EQ (e.lastChordSuggestionSelection, (std::set<int> { 90001, 90002 })) << "hidden: remembered as it was";
    e.chordPanelVisible = true;

    // Differs from the remembered pair of ids, so it passes the unchanged check and clears the
    // panel.
    r.select ({});
    EXPECT_FALSE (e.chordPanel.showingSuggestions) << "an empty selection: back to the templates";
    EXPECT_TRUE (e.chordPanel.suggestions.empty());
    EXPECT_FALSE (e.chordPanel.referenceBar.isVisible());
}

TEST (EditorChordSuggestions, SixteenTonesAreSearchedSeventeenClearTheList)
{
    EDITOR_NEEDS_DISPLAY();
    SuggestRig r;
    auto& e = r.e();
    std::set<int> ids;
    // Twelve semitones give twelve tones, and the four notes 40 cents sharp add four more, which
    // makes exactly the limit of 16.
    for (int k = 0; k < 12; ++k)
        ids.insert (r.note (60 + k));
    for (const int k : { 60, 62, 64, 65 })
        ids.insert (r.note (k, 40.0f)); // a bin of its own
    r.select (ids);
    EXPECT_TRUE (e.chordPanel.showingSuggestions);
    const auto line = SuggestRig::lines()[SuggestRig::lines().size() - 1];
    EXPECT_TRUE (line.startsWith ("[CHORD SUGGEST] 16 notes selected, 16 tones (")) << line;
    EXPECT_TRUE (line.contains (" near matches")) << line;

    // The seventeenth tone. The list from the previous search must go, since it no longer fits the
    // selection.
    ids.insert (r.note (67, 40.0f));
    const auto logged = SuggestRig::lines().size();
    r.select (ids);
    EXPECT_FALSE (e.chordPanel.showingSuggestions);
    EXPECT_TRUE (e.chordPanel.suggestions.empty());
    EXPECT_EQ (SuggestRig::lines().size(), logged) << "too many tones: no search, no line";
    // Remembered even though nothing was searched, so repeating this selection does no work.
    EXPECT_EQ (e.lastChordSuggestionSelection, ids);
}

// The JI chord panel's half of the update runs on its own flag, with the chord panel hidden
// throughout.
TEST (EditorChordSuggestions, TheJIChordPanelTakesMergedTonesAndFetchesRatiosOncePerRevision)
{
    EDITOR_NEEDS_DISPLAY();
    SuggestRig r;
    auto& e = r.e();
    e.chordPanelVisible = false;
    e.jiChordPanelVisible = true;
    auto& panel = e.jiChordPanel;
    // Three notes but two tones: 0.6 cents is close enough to merge with the plain 60.
    const int c = r.note (60), nearC = r.note (60, 0.6f), g = r.note (67);
    {
        // The notes are edited under their lock, and the scope releases it before select() has the
        // editor read them.
        const auto lock = r.p().getNotesAndLinks().lockNotes();
        // The mark goes on the second of the merged notes, so the tone can only become a root if
        // the merge looks at all its notes.
        r.p().getNotesAndLinks().findNoteForEdit (nearC)->isRoot = true;
    }
    r.select ({ c, nearC, g });
    ASSERT_EQ (panel.selectedTones.size(), 2u);
    EXPECT_EQ (panel.selectedTones[0].noteId, c) << "the first note stands for the tone";
    EXPECT_TRUE (panel.selectedTones[0].isRoot) << "a root among the merged notes marks it";
    EXPECT_FALSE (panel.selectedTones[1].isRoot);
    EXPECT_TRUE (panel.referenceBar.isVisible());
    EXPECT_TRUE (e.lastChordSuggestionSelection.empty()) << "the hidden chord panel is left out";

    // The ratios are read again only when notes or links changed.
    panel.projectNoteRatios.clear();
    // The map was emptied by hand and stays empty, which shows that an update without a change
    // does not fetch again.
    e.updateChordSuggestions();
    EXPECT_TRUE (panel.projectNoteRatios.empty());
    // Adding a note is a change, so the next update fetches ratios for all four stored notes, the
    // unselected 64 included.
    r.note (64);
    e.updateChordSuggestions();
    EXPECT_EQ (panel.projectNoteRatios.size(), 4u);

    r.select ({});
    EXPECT_TRUE (panel.selectedTones.empty());
    EXPECT_FALSE (panel.referenceBar.isVisible()) << "the bar follows the list";
}
} // namespace
