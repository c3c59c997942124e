// The chord panel: its rows in template and suggestion mode, the hover
// texts and badges, the layout, and the gestures (synthesized pointer and
// wheel events on its list) with the reports they make.

#include "ChordViewRig.h"

#include "chordpanel/ChordPanelComponent.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace chordpaneltest;
using Panel = ChordPanelComponent;
using Sonvale::chords::ChordTemplate;

// The root is implied, not listed: the voices are the ratios 5/4 and 3/2, each with an octave
// shift of 0. So pivot 0 means the third, pivot 1 the fifth, and -1 the root.
ChordTemplate major() { return { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } }; }

// The number of dropped ids decides which group a row falls in, while droppedMidi supplies the
// note name a badge shows. The two lists are filled separately, so a fixture may give ids without
// pitches.
Panel::Suggestion suggestion (ChordTemplate t, int root, int missing, std::vector<int> droppedIds = {},
                              std::vector<int> droppedMidi = {})
{
    Panel::Suggestion s;
    s.chordTemplate = std::move (t);
    s.rootMidi = root;
    s.missingNotes = missing;
    s.droppedNoteIds = std::move (droppedIds);
    s.droppedMidiNotes = std::move (droppedMidi);
    return s;
}

// Near matches among exact ones, out of order: the panel groups them.
std::vector<Panel::Suggestion> fixtureSuggestions()
{
    // The tests address these by position (s[3], suggestionIndex 1), so a new entry belongs at the
    // end. An entry is a near match when it has dropped ids; missing notes alone, as in the first
    // one, leave it exact.
    return {
        suggestion (major(), 60, 1),
        suggestion ({ "Minor", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 } } }, 64, 0, { 7 }, { 64 }),
        suggestion ({ "Minor 7th", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } }, 57, 0),
        suggestion ({ "Major 7th", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 }, { 15, 8, 0 } } }, 62, 1, { 1, 2 }),
        suggestion ({ "Sus2", "4. Suspended", { { 9, 8, 0 }, { 3, 2, 0 } } }, 60, 0, { 4 }, { 65 }),
        suggestion ({ "Major 6th", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 }, { 5, 3, 0 } } }, 61, 0),
    };
}

// Puts the panel into suggestion mode by setting its state directly. The bar's visibility has to
// be set before resized(), because the viewport gives up width only to a visible bar. An empty
// list leaves the panel in template mode.
void showSuggestions (Panel& panel, std::vector<Panel::Suggestion> list)
{
    panel.suggestions = std::move (list);
    panel.showingSuggestions = ! panel.suggestions.empty();
    panel.referenceBar.setVisible (panel.showingSuggestions);
    panel.resized();
    panel.buildItems();
}

// Flattens the rows into strings, marking headers with "# ", so that one comparison covers
// grouping, order and text together.
std::vector<juce::String> labels (const Panel& panel)
{
    std::vector<juce::String> out;
    for (const auto& item : panel.items)
        out.push_back (item.isHeader ? "# " + item.label : item.label);
    return out;
}

// Headers are skipped because "Major" is the label of both a header and a row. A result of -1
// means no such row and must not be passed on to centreOf, which uses it as an index.
int rowNamed (const Panel& panel, const juce::String& label)
{
    for (size_t i = 0; i < panel.items.size(); ++i)
        if (! panel.items[i].isHeader && panel.items[i].label == label)
            return (int) i;
    return -1;
}

// The point is in the content's own coordinates, which scrolling does not change, so it can go
// straight into an event made for the content.
juce::Point<int> centreOf (const Panel& panel, int row) { return panel.items[(size_t) row].bounds.getCentre(); }

struct Reports
{
    std::vector<juce::String> hovers; // "name pivot inversion"
    int hoverEnds = 0;
    std::vector<juce::String> clicks;
    std::vector<int> lengthSteps;

    // The callbacks capture this, so the object has to stay where it is for as long as the panel
    // may call them. Setting onLengthStep also switches on the Ctrl+Shift wheel, which does
    // nothing without it.
    void attach (Panel& panel)
    {
        panel.onChordHovered = [this] (const ChordTemplate& t, int pivot, int inversion, bool stacked) {
            hovers.push_back (juce::String (t.name) + " " + juce::String (pivot) + " " + juce::String (inversion)
                              + (stacked ? " stacked" : ""));
        };
        // Suggestions report an inversion but neither pivot nor stacking, hence the shorter string
        // with its own prefix.
        panel.onSuggestionHovered = [this] (const Panel::Suggestion& s, int inversion) {
            hovers.push_back ("suggestion " + juce::String (s.chordTemplate.name) + " " + juce::String (inversion));
        };
        panel.onHoverEnded = [this] { ++hoverEnds; };
        panel.onChordClicked = [this] (const ChordTemplate& t, int pivot, int inversion, bool stacked, bool withCtrl) {
            clicks.push_back (juce::String (t.name) + " " + juce::String (pivot) + " " + juce::String (inversion)
                              + (stacked ? " stacked" : "") + (withCtrl ? " ctrl" : ""));
        };
        panel.onLengthStep = [this] (int step) { lengthSteps.push_back (step); };
    }
};

struct PanelRig
{
    PanelRig()
    {
        panel.setSize (300, 400);
        reports.attach (panel);
    }
    // Calls the content's handler directly, so the desktop's real pointer plays no part.
    void move (int row) { panel.content.mouseMove (mouseAt (panel.content, centreOf (panel, row).x, centreOf (panel, row).y)); }
    // A negative delta raises the inversion or advances the pivot, a positive one goes back.
    void wheelOn (int row, float delta, juce::ModifierKeys mods)
    {
        const auto at = centreOf (panel, row);
        panel.content.mouseWheelMove (mouseAt (panel.content, at.x, at.y, mods), wheel (delta));
    }
    Panel panel;
    Reports reports;
};
} // namespace

TEST (ChordPanel, TemplateModeListsTheChordCategoriesOfTheBuiltInTable)
{
    Panel panel;
    std::vector<juce::String> headers;
    std::map<juce::String, int> rowsUnder;
    // Recounts from scratch on each call, since the rows are rebuilt between calls. A failing
    // ASSERT leaves only this lambda, not the whole test.
    auto count = [&] {
        headers.clear();
        rowsUnder.clear();
        for (const auto& item : panel.items)
            if (item.isHeader)
                headers.push_back (item.label);
            else
            {
                // A row before the first header would make headers.back() below undefined, so this
                // check has to stop the lambda first.
                ASSERT_FALSE (headers.empty());
                ++rowsUnder[headers.back()];
                EXPECT_NE (item.chord.category[0], '0');
                EXPECT_NE (item.chord.category[0], '1');
                EXPECT_EQ (item.suggestionIndex, -1);
            }
    };
    // No buildItems() call has been made yet: the constructor has already filled the rows.
    count();
    EXPECT_EQ (headers, (std::vector<juce::String> { "Major", "Minor", "Suspended", "Diminished", "Augmented", "Altered",
                                                     "Microtonal", "Other" }));
    int rows = 0;
    for (const auto& [header, n] : rowsUnder)
        rows += n;
    EXPECT_EQ (rows, 56);
    EXPECT_TRUE (panel.templates.empty()) << "an empty list stands for the built-in table";

    panel.commonOnly = true;
    panel.buildItems();
    count();
    // Microtonal disappears because none of its chords is common: a category with no rows left
    // gets no header.
    EXPECT_EQ (headers, (std::vector<juce::String> { "Major", "Minor", "Suspended", "Diminished", "Augmented", "Altered", "Other" }));
    // The counts add up to 21, the same as the number of common names checked below.
    const std::map<juce::String, int> expected { { "Major", 6 }, { "Minor", 5 }, { "Suspended", 3 }, { "Diminished", 3 },
                                                 { "Augmented", 1 }, { "Altered", 2 }, { "Other", 1 } };
    EXPECT_EQ (rowsUnder, expected);
    EXPECT_EQ (Panel::getCommonChordNames().size(), 21u);

    // A list of the caller's own, and a category filter on it.
    panel.commonOnly = false;
    // "Fifth" is left out although the caller supplied it: the interval categories are filtered
    // from any list, not just from the built-in one.
    panel.templates = { major(), { "Odd", "9. Other", { { 7, 4, 0 } } }, { "Fifth", "1. Intervals", { { 3, 2, 0 } } } };
    panel.buildItems();
    EXPECT_EQ (labels (panel), (std::vector<juce::String> { "# Major", "Major", "# Other", "Odd" }));
    panel.categoryFilter = "9. Other";
    panel.buildItems();
    EXPECT_EQ (labels (panel), (std::vector<juce::String> { "# Other", "Odd" }));
}

TEST (ChordPanel, NamesPrefixesAndNoteNames)
{
    EXPECT_EQ (Panel::midiNoteNameShort (60), "C4");
    EXPECT_EQ (Panel::midiNoteNameShort (61), "C#4");
    // The octave is the note divided by 12, less one: 60 gives 5 - 1 = 4, and 23 gives 1 - 1 = 0,
    // the last note before C1.
    EXPECT_EQ (Panel::midiNoteNameShort (23), "B0");
    EXPECT_EQ (Panel::categoryLabel ("2. Major"), "Major");
    EXPECT_EQ (Panel::categoryLabel ("Plain"), "Plain");
    // The prefix is cut only when a label follows it, so a category ending in its dot keeps its
    // whole text instead of turning empty.
    EXPECT_EQ (Panel::categoryLabel ("Ends."), "Ends.");
}

TEST (ChordPanel, SuggestionModeGroupsExactMatchesFirstThenByDroppedNotes)
{
    Panel panel;
    showSuggestions (panel, fixtureSuggestions());
    // Entries 0, 5 and 2 drop nothing and are grouped by category; entries 1 and 4 drop one note,
    // entry 3 drops two. Within a group the list's order holds: C4Major stays ahead of C#4Major
    // 6th although it has a missing note. The root's name is joined to the chord's name without a
    // space.
    EXPECT_EQ (labels (panel), (std::vector<juce::String> {
                                   "# Major (2)", "C4Major", "C#4Major 6th", "# Minor (1)", "A3Minor 7th",
                                   "# Remove 1 note (2)", "E4Minor", "C4Sus2", "# Remove 2 notes (1)", "D4Major 7th" }));
    const auto& s = panel.suggestions;
    EXPECT_EQ (Panel::suggestionBadge (s[0]), "+1");
    // A single dropped note is named by its pitch, 64 being E4; from two on only the count is
    // shown, and "+1" adds the missing notes. With neither there is no badge.
    EXPECT_EQ (Panel::suggestionBadge (s[1]), "-E4");
    EXPECT_EQ (Panel::suggestionBadge (s[3]), "-2 +1");
    EXPECT_EQ (Panel::suggestionBadge (s[2]), "");
    // The row's index points into the suggestion list, not into the sorted rows: E4Minor was entry
    // 1 there.
    EXPECT_EQ (panel.items[(size_t) rowNamed (panel, "E4Minor")].suggestionIndex, 1);
    EXPECT_EQ (panel.items[(size_t) rowNamed (panel, "E4Minor")].chord.name, "Minor");

    // Common keeps the common names among the suggestions too.
    panel.suggestions.push_back (suggestion ({ "Harmonic 7th", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 }, { 7, 4, 0 } } }, 60, 0));
    panel.buildItems();
    EXPECT_EQ (panel.items.front().label, "Major (3)");
    panel.commonOnly = true;
    panel.buildItems();
    // The count in the header is taken after the filter, so it falls from 3 to 2 together with the
    // hidden row.
    EXPECT_EQ (panel.items.front().label, "Major (2)");
    EXPECT_EQ (rowNamed (panel, "C4Harmonic 7th"), -1);

    // A row whose index lies outside the list stands for no suggestion.
    panel.items[1].suggestionIndex = 99;
    EXPECT_EQ (panel.suggestionOf (panel.items[1]), nullptr);
    panel.items[1].suggestionIndex = -1;
    EXPECT_EQ (panel.suggestionOf (panel.items[1]), nullptr);

    // Clearing also rebuilds the rows, so no buildItems() is needed before the last check. A
    // template header carries no count, which tells "Major" from "Major (2)".
    panel.clearSuggestions();
    EXPECT_FALSE (panel.showingSuggestions);
    EXPECT_TRUE (panel.suggestions.empty());
    EXPECT_FALSE (panel.referenceBar.isVisible());
    EXPECT_EQ (panel.items.front().label, "Major") << "back to the templates";
}

TEST (ChordPanel, LayoutAtAGivenSize)
{
    Panel panel;
    panel.setSize (300, 400);
    // With a margin and gap of 5, the second button starts at 5 + 76 + 5 = 86 and the viewport at
    // 5 + 22 + 5 = 32, which leaves 400 - 32 - 5 = 363 for its height.
    EXPECT_EQ (panel.commonButton.getBounds(), juce::Rectangle<int> (5, 5, 76, 22));
    EXPECT_EQ (panel.stackedButton.getBounds(), juce::Rectangle<int> (86, 5, 76, 22));
    EXPECT_EQ (panel.viewport.getBounds(), juce::Rectangle<int> (5, 32, 290, 363));
    // Rows are 12 narrower than the viewport: 290 - 12 = 278. A header is 26 high and a row 22, so
    // the first row starts at 6 + 26 = 32.
    EXPECT_EQ (panel.items[0].bounds, juce::Rectangle<int> (2, 6, 278, 26));
    EXPECT_EQ (panel.items[1].bounds, juce::Rectangle<int> (2, 32, 278, 22));
    const auto& last = panel.items.back().bounds;
    EXPECT_EQ (panel.content.getWidth(), 290);
    EXPECT_EQ (panel.content.getHeight(), last.getBottom() + 4);

    showSuggestions (panel, fixtureSuggestions());
    EXPECT_TRUE (panel.referenceBar.isVisible());
    // The bar takes 16 and a gap of 4, moving the viewport to 25 and narrowing it to 270, and the
    // rows to 258.
    EXPECT_EQ (panel.referenceBar.getBounds(), juce::Rectangle<int> (5, 32, 16, 363));
    EXPECT_EQ (panel.viewport.getBounds(), juce::Rectangle<int> (25, 32, 270, 363));
    EXPECT_EQ (panel.items[0].bounds.getWidth(), 258);

    // A narrow panel keeps rows 140 wide; a tiny one clamps every strip at zero.
    panel.setSize (100, 10);
    EXPECT_EQ (panel.items[0].bounds.getWidth(), 140);
    EXPECT_EQ (panel.commonButton.getHeight(), 0);
}

TEST (ChordPanel, HoverDetailNamesInversionsAndPivotVoices)
{
    Panel panel;
    const auto chord = major();
    // Two voices and the root make three positions to an octave. So 4 is 3 + 1, an octave and the
    // first inversion, and -5 is split by its size as 3 + 2, with the minus sign going to the
    // octave.
    const std::pair<int, const char*> inversions[] = { { 0, "" },   { 1, "1st inv" },       { 2, "2nd inv" },
                                                       { 3, "+1 oct" }, { 4, "1st inv +1oct" }, { -1, "-1st inv" },
                                                       { -3, "-1 oct" }, { -5, "2nd inv -1oct" } };
    for (const auto& [inversion, text] : inversions)
    {
        panel.inversion = inversion;
        EXPECT_EQ (panel.hoverDetail (chord), text) << inversion;
    }
    panel.inversion = 0;
    panel.pivotVoice = 1;
    EXPECT_EQ (panel.hoverDetail (chord), "as 5th");
    panel.pivotVoice = 0;
    EXPECT_EQ (panel.hoverDetail (chord), "as M3");
    panel.pivotVoice = 1;
    panel.inversion = 1;
    EXPECT_EQ (panel.hoverDetail (chord), "1st inv, as 5th");
    panel.pivotVoice = 2; // past the chord's voices: no pivot text
    EXPECT_EQ (panel.hoverDetail (chord), "1st inv");

    // Folded by octaves before naming: 7/4 an octave down is still a minor seventh.
    panel.inversion = 0;
    panel.pivotVoice = 0;
    // 7/4 with an octave of -1 is 7/8, which folds back to 7/4; 2/1 folds to 1/1 and is named as
    // the root.
    EXPECT_EQ (panel.hoverDetail ({ "x", "9. Other", { { 7, 4, -1 } } }), "as m7");
    EXPECT_EQ (panel.hoverDetail ({ "x", "9. Other", { { 2, 1, 0 } } }), "as root");
}

TEST (ChordPanel, HoverReportsOncePerRowAndAGapEndsIt)
{
    PanelRig r;
    auto& p = r.panel;
    const int first = rowNamed (p, "Major"), second = rowNamed (p, "Dominant 7th");
    r.move (first);
    r.move (first);
    // Still inside the same row, which is 22 high, so a change of position alone must not report
    // again.
    p.content.mouseMove (mouseAt (p.content, centreOf (p, first).x + 20, centreOf (p, first).y + 3));
    EXPECT_EQ (r.reports.hovers, (std::vector<juce::String> { "Major -1 0" }));
    EXPECT_EQ (p.hoveredIndex, first);
    r.move (second);
    EXPECT_EQ (r.reports.hovers.size(), 2u);
    EXPECT_EQ (r.reports.hoverEnds, 0) << "moving from row to row reports only the new row";

    // A header is no row: the hover ends, once.
    p.content.mouseMove (mouseAt (p.content, 50, p.items[0].bounds.getCentreY()));
    // A height of 2 lies above the first header, which starts at 6. The hover has already ended on
    // the header, so this second miss adds no report.
    p.content.mouseMove (mouseAt (p.content, 50, 2));
    EXPECT_EQ (r.reports.hoverEnds, 1);
    EXPECT_EQ (p.hoveredIndex, -1);
    r.move (first);
    p.content.mouseExit (mouseAt (p.content, -5, -5));
    // The second exit finds no hovered row and stays silent: one end from the gap and one from the
    // first exit make 2.
    p.content.mouseExit (mouseAt (p.content, -5, -5));
    EXPECT_EQ (r.reports.hoverEnds, 2);
}

TEST (ChordPanel, ShiftAndCtrlWheelStepInversionAndPivotOnTheHoveredRow)
{
    PanelRig r;
    auto& p = r.panel;
    const int row = rowNamed (p, "Major"); // two voices
    // The wheel steps apply to the hovered row, so the row has to be entered first; its own report
    // is then cleared away.
    r.move (row);
    r.reports.hovers.clear();
    std::vector<juce::String> details;
    for (int i = 0; i < 4; ++i)
    {
        r.wheelOn (row, -1.0f, shift);
        details.push_back (p.hoverDetail (p.items[(size_t) row].chord));
    }
    EXPECT_EQ (details, (std::vector<juce::String> { "1st inv", "2nd inv", "+1 oct", "1st inv +1oct" }));
    // Each step reports the hover again with the new state, so a listener can follow the wheel
    // without any pointer movement.
    EXPECT_EQ (r.reports.hovers.back(), "Major -1 4");
    r.wheelOn (row, 0.0f, shift);
    EXPECT_EQ (p.inversion, 4) << "a zero delta steps nothing";
    p.inversion = 0;
    r.wheelOn (row, 1.0f, shift);
    // Inversions have no floor at zero: they go on into negative numbers.
    EXPECT_EQ (p.inversion, -1);
    EXPECT_EQ (p.hoverDetail (p.items[(size_t) row].chord), "-1st inv");
    p.inversion = 0;

    // Ctrl cycles the pivot through the root and the two voices.
    r.reports.hovers.clear();
    std::vector<int> pivots;
    for (int i = 0; i < 3; ++i)
    {
        r.wheelOn (row, -1.0f, ctrl);
        pivots.push_back (p.pivotVoice);
    }
    EXPECT_EQ (pivots, (std::vector<int> { 0, 1, -1 }));
    // Going back from the root wraps round to the last voice, index 1.
    r.wheelOn (row, 1.0f, ctrl);
    EXPECT_EQ (p.pivotVoice, 1);
    EXPECT_EQ (r.reports.hovers, (std::vector<juce::String> { "Major 0 0", "Major 1 0", "Major -1 0", "Major 1 0" }));
    EXPECT_EQ (p.hoverDetail (p.items[(size_t) row].chord), "as 5th");
    r.wheelOn (row, 0.0f, ctrl);
    EXPECT_EQ (r.reports.hovers.size(), 4u) << "no change, no report";

    // The state is the panel's: it travels to the next row's reports.
    const int other = rowNamed (p, "Power (5th)");
    r.move (other);
    // The pivot of 1 left by the wheel is passed on exactly as stored when another row is entered.
    EXPECT_EQ (r.reports.hovers.back(), "Power (5th) 1 0");
}

TEST (ChordPanel, ClicksCarryTheStateAndTheCtrlFlag)
{
    PanelRig r;
    auto& p = r.panel;
    const int row = rowNamed (p, "Minor");
    const auto at = centreOf (p, row);
    p.stacked = true;
    p.inversion = 2;
    // No hover or mouse-down comes first: the row is found from the position of the release
    // itself. The right button and the header add no entry.
    p.content.mouseUp (mouseAt (p.content, at.x, at.y, left));
    p.content.mouseUp (mouseAt (p.content, at.x, at.y, left.withFlags (juce::ModifierKeys::ctrlModifier)));
    p.content.mouseUp (mouseAt (p.content, at.x, at.y, right));
    p.content.mouseUp (mouseAt (p.content, 50, p.items[0].bounds.getCentreY(), left)); // a header
    EXPECT_EQ (r.reports.clicks, (std::vector<juce::String> { "Minor -1 2 stacked", "Minor -1 2 stacked ctrl" }));
    EXPECT_EQ (p.inversion, 2) << "a click changes nothing";
}

TEST (ChordPanel, LengthStepsAndAPlainWheelScrollsAndHoversAgain)
{
    PanelRig r;
    auto& p = r.panel;
    // The lower panel leaves the viewport 200 - 32 - 5 = 163 high, less than its content, so there
    // is something to scroll.
    p.setSize (300, 200);
    const int row = rowNamed (p, "Dominant 7th");
    r.move (row);
    r.wheelOn (row, 1.0f, ctrlShift);
    r.wheelOn (row, -1.0f, ctrlShift);
    r.wheelOn (row, 0.0f, ctrlShift);
    // A zero delta counts as a step of -1 here, unlike in the inversion and pivot steps, where it
    // does nothing.
    EXPECT_EQ (r.reports.lengthSteps, (std::vector<int> { 1, -1, -1 }));

    // Without the callback Ctrl+Shift is inert: no scroll, no state change.
    p.onLengthStep = nullptr;
    r.wheelOn (row, -1.0f, ctrlShift);
    EXPECT_EQ (p.viewport.getViewPositionY(), 0);
    EXPECT_EQ (p.inversion, 0);
    EXPECT_EQ (p.pivotVoice, -1);

    r.reports.hovers.clear();
    // Taken before the wheel event: the pointer keeps its place on the screen while the rows move
    // beneath it.
    const auto pointer = centreOf (p, row);
    p.content.mouseWheelMove (mouseAt (p.content, pointer.x, pointer.y), wheel (-1.0f));
    const int scrolled = p.viewport.getViewPositionY();
    EXPECT_GT (scrolled, 0);
    // After the scroll the same screen position is further down in the content by the scrolled
    // distance. The hover has to follow to the row now found there, with no mouse move in between.
    const int now = p.rowAt ({ pointer.x, pointer.y + scrolled });
    // If the scroll were too short to reach another row, the checks below would prove nothing.
    ASSERT_NE (now, row);
    EXPECT_EQ (p.hoveredIndex, now);
    ASSERT_EQ (r.reports.hovers.size(), 1u);
    EXPECT_EQ (r.reports.hovers[0], juce::String (p.items[(size_t) now].label) + " -1 0");

    // A stale hovered index counts as none: Shift+wheel scrolls instead of inverting.
    p.hoveredIndex = 9999;
    r.wheelOn (now, -1.0f, shift);
    EXPECT_EQ (p.inversion, 0);
    EXPECT_GT (p.viewport.getViewPositionY(), scrolled);
}

TEST (ChordPanel, StackedNeverRebuildsAndCommonRebuildsOnlyOnAChange)
{
    PanelRig r;
    auto& p = r.panel;
    std::vector<bool> commonReports, stackedReports;
    p.onCommonOnlyChanged = [&] (bool on) { commonReports.push_back (on); };
    p.onStackedChanged = [&] (bool on) { stackedReports.push_back (on); };
    // A rebuild replaces every label, so the mark shows whether one has taken place.
    p.items[1].label = "marked";

    // The state is set silently and the handler is then called by hand, so each step makes exactly
    // one report.
    p.stackedButton.setToggleState (true, juce::dontSendNotification);
    p.stackedButton.onClick();
    EXPECT_TRUE (p.stacked);
    EXPECT_EQ (p.items[1].label, "marked");

    // The callback still fires with false, as commonReports shows, but the rows are left alone.
    p.commonButton.onClick(); // the toggle still says off: nothing changed
    EXPECT_EQ (p.items[1].label, "marked");
    // Scrolled away from the top first, so that the return to 0 after the rebuild can be seen.
    p.viewport.setViewPosition (0, 100);
    p.commonButton.setToggleState (true, juce::dontSendNotification);
    p.commonButton.onClick();
    EXPECT_TRUE (p.commonOnly);
    EXPECT_NE (p.items[1].label, "marked");
    EXPECT_EQ (p.viewport.getViewPositionY(), 0);
    EXPECT_EQ (commonReports, (std::vector<bool> { false, true }));
    EXPECT_EQ (stackedReports, (std::vector<bool> { true }));
}

TEST (ChordPanel, SuggestionRowsReportTheirSuggestionAndSurviveAHandlerThatClearsTheLists)
{
    PanelRig r;
    auto& p = r.panel;
    showSuggestions (p, fixtureSuggestions());
    const int row = rowNamed (p, "D4Major 7th");
    r.move (row);
    EXPECT_EQ (r.reports.hovers.back(), "suggestion Major 7th 0");
    r.wheelOn (row, -1.0f, ctrl); // Ctrl on a suggestion steps the inversion
    r.wheelOn (row, -1.0f, shift);
    EXPECT_EQ (r.reports.hovers.back(), "suggestion Major 7th 2");
    EXPECT_EQ (p.pivotVoice, -1);

    // Applying a suggestion clears the panel from inside the click.
    std::vector<juce::String> applied;
    // The handler destroys the suggestions and rows before it reads s. That works only if the
    // panel hands over a copy of its own; a reference into its lists would dangle here.
    // shrink_to_fit() asks for the memory to be released as well, so stale data is less likely to
    // pass unnoticed.
    p.onSuggestionClicked = [&] (const Panel::Suggestion& s, int inversion, bool withCtrl) {
        p.clearSuggestions();
        p.items.clear();
        p.items.shrink_to_fit();
        applied.push_back (juce::String (s.chordTemplate.name) + " " + juce::String (s.rootMidi) + " "
                           + juce::String ((int) s.droppedNoteIds.size()) + " " + juce::String (inversion)
                           + (withCtrl ? " ctrl" : ""));
    };
    // The position is worked out before the click, since the row no longer exists afterwards.
    const auto at = centreOf (p, row);
    p.content.mouseUp (mouseAt (p.content, at.x, at.y, left.withFlags (juce::ModifierKeys::ctrlModifier)));
    // Root 62, two dropped ids, and the inversion of 2 reached by the two wheel steps above.
    EXPECT_EQ (applied, (std::vector<juce::String> { "Major 7th 62 2 2 ctrl" }));
    EXPECT_TRUE (p.items.empty());

    // A template click whose handler empties the rows gets its chord whole.
    p.buildItems();
    std::vector<juce::String> inserted;
    // The chord's voices are read after the rows are gone; all 3 must still be there.
    p.onChordClicked = [&] (const ChordTemplate& t, int, int, bool, bool) {
        p.items.clear();
        p.items.shrink_to_fit();
        inserted.push_back (juce::String (t.name) + " " + juce::String ((int) t.voices.size()));
    };
    const auto chordAt = centreOf (p, rowNamed (p, "Dominant 7th"));
    p.content.mouseUp (mouseAt (p.content, chordAt.x, chordAt.y, left));
    EXPECT_EQ (inserted, (std::vector<juce::String> { "Dominant 7th 3" }));
}

TEST (ChordPanel, ReferenceBarForwardsItsHovers)
{
    Panel panel;
    int starts = 0, ends = 0;
    // No callback is set yet, so this enter has to pass quietly; starts stays 0 until the next
    // one.
    panel.referenceBar.mouseEnter (mouseAt (panel.referenceBar, 2, 2));
    panel.onNotePreview = [&] { ++starts; };
    panel.onNotePreviewEnded = [&] { ++ends; };
    panel.referenceBar.mouseEnter (mouseAt (panel.referenceBar, 2, 2));
    panel.referenceBar.mouseExit (mouseAt (panel.referenceBar, 2, 2));
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (ends, 1);
    // Only onNotePreview was assigned above, yet onReferenceHoverStart is now callable: both names
    // reach the same callback.
    EXPECT_TRUE (panel.onReferenceHoverStart) << "the preview names are the reference bar's callbacks";
}
