// The chord panels' wiring: the insert length limits, the panels at start,
// the processor's suggestion hooks and their teardown, and a theme change
// reaching every window.

#include "EditorWiringRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "theme/ThemeManager.h"

#include <algorithm>

namespace
{
using namespace editortest;

// The three panels' hooks write one shared value in the processor's editor link, so each panel is
// walked down to the lower limit and back up to the upper one.
TEST (EditorSettingsWiring, ChordInsertLengthStepsStopAtAQuarterAndSixteenBeatsFromEveryPanel)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    // These are copies of the hooks. The ASSERT_TRUE in the loop comes before the first call
    // because calling an empty std::function throws.
    const std::function<void (int)> steps[] = { e.chordPanel.onLengthStep, e.circleOfFifths.onLengthStep,
                                                e.jiChordPanel.onLengthStep };
    for (const auto& step : steps)
    {
        ASSERT_TRUE (step);
        // Set again for each panel, so that no pass depends on where the one before it ended.
        link.chordInsertLengthBeats = 16.0f;
        // Six halvings lead from 16 to 0.25 (8, 4, 2, 1, 0.5, 0.25), and the last two calls must
        // change nothing. The steps alternate -1 and 0: if 0 did not halve, four halvings would
        // end at 1 and the check would fail.
        for (int i = 0; i < 8; ++i)
            step (i % 2 == 0 ? -1 : 0); // any direction below 1 halves
        EXPECT_FLOAT_EQ (link.chordInsertLengthBeats, 0.25f);
        // Six doublings return from 0.25 to 16, and the other two must be held at the limit.
        for (int i = 0; i < 8; ++i)
            step (1);
        EXPECT_FLOAT_EQ (link.chordInsertLengthBeats, 16.0f);
    }
}

TEST (EditorSettingsWiring, ChordPanelsStartHiddenWithTheTemplatesAndTheProcessorsFlags)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (false);
    auto& link = rig.p->getProgramServices().getEditorLink();
    // Both flags are set before the editor opens, because the test is about what the panel takes
    // over from the processor at start.
    link.chordCommonOnly = true;
    link.chordStackedInsert = true;
    auto editor = openEditor (*rig.p);
    auto& e = *editor;
    EXPECT_EQ (e.chordPanel.templates.size(), Sonvale::chords::getChordTemplates().size());
    EXPECT_FALSE (e.chordPanel.templates.empty());
    EXPECT_TRUE (e.chordPanel.commonOnly && e.chordPanel.commonButton.getToggleState());
    EXPECT_TRUE (e.chordPanel.stacked && e.chordPanel.stackedButton.getToggleState());
    // The item list mixes section headers with chords, so the headers are left out of the count.
    const auto rows = std::count_if (e.chordPanel.items.begin(), e.chordPanel.items.end(),
                                     [] (const auto& item) { return ! item.isHeader; });
    EXPECT_EQ (rows, 21) << "built again after the common flag changed: the common chords alone";
    EXPECT_EQ (e.circleOfFifths.getParentComponent(), &e);
    EXPECT_FALSE (e.circleOfFifths.isVisible());
    // The chord panels wait for their windows, made on first show.
    EXPECT_TRUE (e.chordWindow == nullptr);
    EXPECT_TRUE (e.jiChordWindow == nullptr);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &e.chordPanel, &e.jiChordPanel })
        EXPECT_FALSE (c->isShowing());
    // Called directly, as the panel's buttons would. The link must take both values back, or the
    // next editor would open with the old flags.
    e.chordPanel.onCommonOnlyChanged (false);
    e.chordPanel.onStackedChanged (false);
    EXPECT_FALSE (link.chordCommonOnly || link.chordStackedInsert);

    // The circle inserts stacked while the processor's stacked link mode is on, then follows the progression.
    link.stackedLinkMode = true;
    // Emptied so that the comparison below can demand exactly one request, with nothing left over
    // from opening the editor.
    e.windowRequests.clear();
    const int progressionsBefore = e.circleProgressionUpdates;
    e.circleOfFifths.onChordClicked (0, "Major", 0);
    EXPECT_EQ (e.windowRequests, (std::vector<juce::String> { "circleChord 0 Major 0 stacked" }));
    EXPECT_EQ (e.circleProgressionUpdates, progressionsBefore + 1);
    closeEditor (*rig.p, editor);
}

// The handlers are stored in the processor's link, which outlives the editor. They must therefore
// be set while an editor is open and emptied when it closes.
TEST (EditorSettingsWiring, SuggestionHooksAnswerAnUnknownChordAndGoWithTheEditor)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto& link = rig.p->getProgramServices().getEditorLink();
    auto editor = openEditor (*rig.p);
    ASSERT_TRUE (link.suggestionHoverHandler && link.suggestionClickHandler);
    // Taken from the template list itself, so the name is sure to be found whatever chords the
    // list holds.
    const auto known = juce::String (Sonvale::chords::getChordTemplates().front().name);
    for (const auto* handler : { &link.suggestionHoverHandler, &link.suggestionClickHandler })
    {
        EXPECT_EQ ((*handler) ("No Such Chord", 60, 0), "error: chord not found");
        EXPECT_EQ ((*handler) ("", 60, 0), "error: chord not found");
    }
    // A known chord: the panel that would act on it is still to come, and the reply says so.
    const auto requests = editor->windowRequests.size();
    // The reply differs from the one for an unknown chord, which shows that the name lookup comes
    // first.
    EXPECT_EQ (link.suggestionHoverHandler (known, 62, 1), "{\"error\": \"trigger_suggestion_hover is not available yet\"}");
    EXPECT_EQ (link.suggestionClickHandler (known, 62, 1), "{\"error\": \"trigger_suggestion_click is not available yet\"}");
    EXPECT_EQ (editor->windowRequests.size(), requests) << "nothing recorded as if done";
    closeEditor (*rig.p, editor);
    EXPECT_FALSE (link.suggestionHoverHandler || link.suggestionClickHandler)
        << "a local client can no longer reach a closed editor";
}

// Counts the look-and-feel changes a top-level window (or a child) is sent.
struct LookProbe : juce::Component
{
    int changes = 0;
    // JUCE passes this call down from a window to its children, so a probe inside the editor shows
    // that the editor's window was reached.
    void lookAndFeelChanged() override { ++changes; }
};

TEST (EditorSettingsWiring, AThemeChangeRestylesEveryTopLevelWindow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    LookProbe inEditor, otherWindow;
    // Added without being made visible: the change has to reach hidden children as well.
    r.e().addChildComponent (inEditor);
    otherWindow.setSize (100, 100);
    // On the desktop the probe is a top-level window of its own, outside the editor's component
    // tree.
    otherWindow.addToDesktop (0);
    auto params = ThemeManager::getInstance().getCurrentParams();
    // A turn of 40 degrees always gives a different hue, and fmod keeps it below 360: 350 becomes
    // 30.
    params.hueBase = std::fmod (params.hueBase + 40.0f, 360.0f);
    ThemeManager::getInstance().setCurrentParams (params);
    EXPECT_GE (inEditor.changes, 1) << "the editor's window";
    EXPECT_GE (otherWindow.changes, 1) << "a second window";
    otherWindow.removeFromDesktop();
    r.e().removeChildComponent (&inEditor);
    // The theme manager is one instance for the whole process, so the changed hue would otherwise
    // carry over into later tests.
    ThemeManager::getInstance().resetToDefaultTheme();
}
} // namespace
