// The Harmony tab's interval settings on a real processor: the lists each
// ratio source shows as chips, the statistics table, typed entries, chip
// removal by click, the chip flow, 12-TET only, tuning presets and the
// clamped number fields.

#include "SettingsRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "support/UndoDepth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace settingstest;
using Ratios = std::vector<Sonvale::IntervalRatio>;
using Menu = SettingsMenuComponent;

// Keeps the chips' own order, so comparing the labels checks the order as well as the content.
std::vector<juce::String> chipLabels (const std::vector<Menu::IntervalChip>& chips)
{
    std::vector<juce::String> labels;
    for (const auto& c : chips)
        labels.push_back (c.label);
    return labels;
}

// The list goes straight into the interval settings without passing through the menu, so the
// resync must follow before chips or rows are read.
void setCustom (MenuRig& r, const Ratios& list)
{
    r.intervals().setCustomIntervals (list);
    r.resync();
}

TEST (SettingsIntervals, HarmonicSeriesListsEachOctaveReducedHarmonicOnceByPitch)
{
    EXPECT_EQ (Menu::getHarmonicSeriesDisplayIntervals (1), (Ratios { { 1, 1 } }));
    // Harmonics 2, 4 and 8 fold onto 1:1 and 6 folds onto 3:2, so eight harmonics leave four
    // ratios. They come sorted by pitch, not by harmonic number: 5:4 stands before 3:2 although
    // harmonic 3 comes first.
    EXPECT_EQ (Menu::getHarmonicSeriesDisplayIntervals (8), (Ratios { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 7, 4 } }));
    // Only the odd harmonics 1 to 15 bring something new, which makes eight ratios. Harmonic 9
    // drops three octaves to 9:8.
    EXPECT_EQ (Menu::getHarmonicSeriesDisplayIntervals (16),
               (Ratios { { 1, 1 }, { 9, 8 }, { 5, 4 }, { 11, 8 }, { 3, 2 }, { 13, 8 }, { 7, 4 }, { 15, 8 } }));
    // The count is kept in 1..128.
    EXPECT_EQ (Menu::getHarmonicSeriesDisplayIntervals (0), Menu::getHarmonicSeriesDisplayIntervals (1));
    EXPECT_EQ (Menu::getHarmonicSeriesDisplayIntervals (500), Menu::getHarmonicSeriesDisplayIntervals (128));
}

TEST (SettingsIntervals, PitchClassesNameTheNearestKeyAndTheCentsOffIt)
{
    struct Case
    {
        int num, den;
        const char* shown;
    };
    // 3/2 is 701.96 cents, 2 above G at 700, and 7/4 is 968.83 cents, 31 below A# at 1000. Values
    // outside one octave are folded into it first: 3/1 at 1901.96 loses 1200 and is G+2 again,
    // while 2/3 at -701.96 gains 1200 and lands on 498.04, F-2. An exact hit such as 1/1 shows no
    // number.
    for (const auto& c : { Case { 3, 2, "G+2" }, Case { 5, 4, "E-14" }, Case { 7, 4, "A#-31" }, Case { 1, 1, "C" },
                           Case { 3, 1, "G+2" }, Case { 2, 3, "F-2" } })
    {
        SCOPED_TRACE (c.shown);
        // The casts matter: in whole numbers 3 / 2 would be 1, and 2 / 3 would be 0, whose
        // logarithm is minus infinity.
        EXPECT_EQ (Menu::formatPitchClass (1200.0 * std::log2 ((double) c.num / (double) c.den)), c.shown);
    }
}

TEST (SettingsIntervals, SeriesChipsFollowTheCountAndOneHarmonicShowsOneRow)
{
    MenuRig r;
    auto& m = *r.menu;
    // The count is set before the mode and without a resync, so the chips below rely on the mode
    // change to read it.
    r.intervals().setMaxHarmonics (16);
    r.chooseMode (0);
    EXPECT_EQ (chipLabels (m.intervalChips),
               (std::vector<juce::String> { "1:1", "9:8", "5:4", "11:8", "3:2", "13:8", "7:4", "15:8" }));

    r.intervals().setMaxHarmonics (1);
    r.resync();
    ASSERT_EQ (chipLabels (m.intervalChips), (std::vector<juce::String> { "1:1" }));
    ASSERT_EQ (m.intervalStatRows.size(), 1u);
    const auto& row = m.intervalStatRows[0];
    EXPECT_EQ (row.pitchClass, "C");
    EXPECT_EQ (row.ratio, "1:1");
    EXPECT_EQ (row.tenneyHeight, "0.0");
    // With one ratio there is no other to measure against, so the average is a dash and not a
    // number.
    EXPECT_EQ (row.avgTenney, "-");
    EXPECT_EQ (m.statsAreaHeight, 18 + 22);
    // The content is 472 - 80 = 392 wide right of the tab column, and 8 pixels on either side
    // leave 376. The row starts at y 18, below the 18 pixels that the area keeps above its rows.
    EXPECT_EQ (m.intervalStatRows[0].bounds, juce::Rectangle<int> (8, 18, 472 - 96, 18));
}

TEST (SettingsIntervals, StatisticsGiveHeightsAndAveragesWithoutOverflow)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    setCustom (r, { { 1, 1 }, { 5, 4 }, { 3, 2 } });
    struct Row
    {
        const char *pitch, *ratio, *height, *average;
    };
    // The height is log2 (num * den): 5:4 gives log2 20 = 4.3. The average takes each other ratio
    // divided by the row's own, folded into one octave and in lowest terms. For 5:4, the ratio 1:1
    // becomes 4/5 and then 8/5 (log2 40 = 5.32), and 3:2 becomes 6/5 (log2 30 = 4.91), which
    // average 5.1. The direction counts: seen from 1:1 the same pair is 5/4 with 4.32.
    const Row rows[] = { { "C", "1:1", "0.0", "3.5" }, { "E-14", "5:4", "4.3", "5.1" }, { "G+2", "3:2", "2.6", "3.7" } };
    ASSERT_EQ (m.intervalStatRows.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (rows[i].ratio);
        EXPECT_EQ (m.intervalStatRows[i].pitchClass, rows[i].pitch);
        EXPECT_EQ (m.intervalStatRows[i].ratio, rows[i].ratio);
        EXPECT_EQ (m.intervalStatRows[i].tenneyHeight, rows[i].height);
        EXPECT_EQ (m.intervalStatRows[i].avgTenney, rows[i].average);
    }

    // Typed terms of five digits: the products reach 10^10 and their product 10^20.
    setCustom (r, {});
    // The higher ratio is typed first but takes the second row below, so the rows go by pitch and
    // not by the order of entry.
    r.enter ("99999:1");
    r.enter ("1:99999");
    ASSERT_EQ (m.intervalStatRows.size(), 2u);
    EXPECT_EQ (m.intervalStatRows[0].ratio, "1:99999");
    EXPECT_EQ (m.intervalStatRows[0].tenneyHeight, "16.6");
    // The other ratio over this one is 99999 squared, about 2^33.22. Folding it into an octave
    // puts 2^33 below it, and 33.22 + 33 = 66.2. Multiplying the two terms would pass the range of
    // 64 bits, so the logarithms have to be added instead.
    EXPECT_EQ (m.intervalStatRows[0].avgTenney, "66.2");
    EXPECT_EQ (m.intervalStatRows[1].ratio, "99999:1");
    // In the other direction the value is below 1 and has to be raised by 2^34, one octave more
    // than above: 34 + 33.22 = 67.2.
    EXPECT_EQ (m.intervalStatRows[1].avgTenney, "67.2");

    // An empty list shows nothing, although links then snap to the default just intervals.
    setCustom (r, {});
    EXPECT_TRUE (m.intervalChips.empty());
    EXPECT_TRUE (m.intervalStatRows.empty());
    EXPECT_EQ (m.chipAreaHeight, 0);
    // The 18 pixels above the rows go too, so an empty list takes up no height.
    EXPECT_EQ (m.statsAreaHeight, 0);
}

TEST (SettingsIntervals, TypedEntriesAddTwoPositiveTermsAndLeaveAnythingElseInTheField)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    setCustom (r, {});
    struct Case
    {
        const char* typed;
        Ratios list;   // the list afterwards
        bool kept;     // the text stays in the field
    };
    // The cases run in order on one list, and each starts from what the one before it left. Moving
    // or removing a line changes the lists expected after it.
    const Case cases[] = {
        { "5/4", { { 5, 4 } }, false },
        { "5:4", { { 5, 4 } }, false }, // the same value is not added twice, the field is cleared all the same
        { " 3:2 ", { { 5, 4 }, { 3, 2 } }, false },
        { "5:4:3", { { 5, 4 }, { 3, 2 } }, true },
        { "0:4", { { 5, 4 }, { 3, 2 } }, true },
        { "5:", { { 5, 4 }, { 3, 2 } }, true },
        { "5/4:3", { { 5, 4 }, { 3, 2 } }, true },
        { "", { { 5, 4 }, { 3, 2 } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        r.enter (c.typed);
        EXPECT_EQ (r.intervals().getCustomIntervals(), c.list);
        // Rejected text stays exactly as typed, so it can be corrected. Spaces around a valid
        // ratio do no harm, and that entry is cleared like others that are accepted.
        EXPECT_EQ (m.intervalField.getText(), c.kept ? juce::String (c.typed) : juce::String());
    }
    EXPECT_EQ (chipLabels (m.intervalChips), (std::vector<juce::String> { "5:4", "3:2" }));

    // The sub-interval field works the same way on its own list.
    r.intervals().setUseAutoSubIntervals (true);
    r.intervals().setUseCustomSubIntervals (true);
    r.resync();
    // The second argument sends the text to the sub-interval field instead of the interval field.
    r.enter ("8:7", true);
    r.enter ("8:7:1", true);
    EXPECT_EQ (r.intervals().getCustomSubIntervals(), (Ratios { { 8, 7 } }));
    EXPECT_EQ (m.subIntervalField.getText(), "8:7:1");
    EXPECT_EQ (chipLabels (m.subIntervalChips), (std::vector<juce::String> { "8:7" }));
}

TEST (SettingsIntervals, AClickOnAChipRemovesItsRatioAndTheTabColumnNeverDoes)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    setCustom (r, { { 1, 1 }, { 9, 8 }, { 5, 4 } });
    // The presses below are worked out from this left edge, so the test stops here if it has
    // moved.
    ASSERT_EQ (m.intervalChips.front().bounds.getX(), 8);
    // Content x 8 is menu x 88; the chip area starts at y 260.
    for (int x = 8; x < 80; ++x)
        r.press ({ x, 265 });
    // Chip bounds are in content coordinates, which start 80 pixels into the menu. A hit test that
    // left out this offset would take a press at menu x 8 to 79 for one on a chip and remove
    // ratios here.
    EXPECT_EQ (r.intervals().getCustomIntervals().size(), 3u);
    // This refers into the chip vector, which a removal rebuilds, so it is read for the press
    // position and not used after that.
    const auto& second = m.intervalChips[1].bounds;
    r.press ({ 80 + second.getX(), 260 + second.getY() + 5 });
    EXPECT_EQ (r.intervals().getCustomIntervals(), (Ratios { { 1, 1 }, { 5, 4 } }));
    // After the removal 1:1 is still the first chip, and menu x 88 is its left edge, which counts
    // as part of the chip.
    r.press ({ 88, 265 });
    EXPECT_EQ (r.intervals().getCustomIntervals(), (Ratios { { 5, 4 } }));
    EXPECT_EQ (chipLabels (m.intervalChips), (std::vector<juce::String> { "5:4" }));

    // Sub-interval chips lie below the statistics, and only answer while both options are on.
    r.intervals().setCustomSubIntervals ({ { 8, 7 }, { 7, 6 } });
    r.intervals().setUseAutoSubIntervals (true);
    r.intervals().setUseCustomSubIntervals (true);
    r.resync();
    // The sub-interval chips move with everything above them, so their top is worked out from the
    // current heights. Removing an interval beforehand would shift it.
    const int top = 356 + m.chipAreaHeight + m.statsAreaHeight;
    r.press ({ 90, top + 5 });
    EXPECT_EQ (r.intervals().getCustomSubIntervals(), (Ratios { { 7, 6 } }));

    // In the generated modes the chips are not the user's to edit.
    r.chooseMode (0);
    const auto shown = m.intervalChips.size();
    // In this mode the chips start at y 232 instead of 260, so the press does land on the first
    // chip and the unchanged count comes from the mode.
    r.press ({ 90, 232 + 5 });
    EXPECT_EQ (m.intervalChips.size(), shown);
}

TEST (SettingsIntervals, ChipsFlowInRowsAndNarrowingAddsTwentyTwoPixelsPerRow)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    Ratios list;
    // Twenty-three different ratios with long labels, rising in pitch, are enough to fill several
    // rows at either width.
    for (int n = 2; n <= 24; ++n)
        list.push_back ({ 1000000 + n, 1000000 });
    list.insert (list.begin(), { 1, 1 });
    setCustom (r, list);

    // Works out the rows again from the chip bounds alone. The limit and rowEnd are measured from
    // the left margin, so 8 is taken off each right edge and added back to each expected x.
    const auto checkFlow = [&m] (int limit) {
        int rows = 1, rowEnd = 0;
        for (size_t i = 0; i < m.intervalChips.size(); ++i)
        {
            const auto& b = m.intervalChips[i].bounds;
            EXPECT_GE (b.getWidth(), 28);
            EXPECT_EQ (b.getHeight(), 18);
            if (i > 0 && b.getY() > m.intervalChips[i - 1].bounds.getY())
            {
                ++rows;
                // A row breaks only where the next chip would have run past the limit.
                EXPECT_GT (rowEnd + 4 + b.getWidth(), limit);
                EXPECT_EQ (b.getX(), 8);
            }
            else if (i > 0)
            {
                EXPECT_EQ (b.getX(), rowEnd + 4 + 8);
            }
            // Rows are 22 pixels apart: 18 for the chip and 4 for the gap.
            EXPECT_EQ (b.getY(), 22 * (rows - 1));
            // Only the first chip of a row may run past the limit, since moving it down would gain
            // nothing.
            EXPECT_TRUE (b.getX() == 8 || b.getRight() - 8 <= limit);
            rowEnd = b.getRight() - 8;
        }
        EXPECT_EQ (m.chipAreaHeight, 22 * rows);
        return rows;
    };
    EXPECT_EQ (m.intervalChips.front().bounds.getWidth(), 28) << "a narrow label still gets 28 pixels";
    const int wideRows = checkFlow (472 - 96);
    const int wideHeight = m.getTabContentHeight (0);

    m.setSize (300, m.getHeight());
    const int narrowRows = checkFlow (300 - 96);
    EXPECT_GT (narrowRows, wideRows);
    // The statistics keep their height when the menu narrows, so the whole difference comes from
    // the extra chip rows.
    EXPECT_EQ (m.getTabContentHeight (0) - wideHeight, 22 * (narrowRows - wideRows));

    // Below 296 pixels the rows keep a width of 200.
    m.setSize (250, m.getHeight());
    // 250 - 96 would leave only 154. The floor of 200 takes over below 296 because 296 - 96 is
    // exactly 200.
    checkFlow (200);
}

TEST (SettingsIntervals, TwelveTetOnlyHidesTheAreaAndNeedsOneHundredFortyEightPixels)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    setCustom (r, { { 5, 4 } });
    // The synchronous notification runs the toggle's handler before the call returns, so the
    // checks can follow at once.
    m.twelveTetToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (r.intervals().is12TETEffective());
    EXPECT_EQ (m.getTabContentHeight (0), 148);
    // 148 + 36 is only 184, so the menu's smallest height applies.
    EXPECT_EQ (m.getHeight(), 264);
    EXPECT_TRUE (m.intervalChips.empty());
    for (auto* c : visibleChildren (m))
    {
        const bool tab = std::any_of (m.tabButtons.begin(), m.tabButtons.end(),
                                      [c] (const juce::TextButton& b) { return c == &b; });
        const bool top = tab || c == &m.presetBrowser || c == &m.importButton || c == &m.audioToMidiButton
                         || c == &m.exportButton || c == &m.twelveTetToggle;
        EXPECT_TRUE (top) << "shown below the 12-TET toggle: " << c->getName() << " at y " << c->getY();
    }
    m.twelveTetToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (m.ratioSourceCombo.isVisible());
    // Hiding the area emptied the chips but not the custom list, so 5:4 is back without being
    // entered again.
    EXPECT_EQ (chipLabels (m.intervalChips), (std::vector<juce::String> { "5:4" }));
}

TEST (SettingsIntervals, APresetWithoutSubIntervalsSwitchesOnlyTheCustomSubIntervalsOff)
{
    MenuRig r;
    auto& m = *r.menu;
    r.chooseMode (1);
    r.intervals().setUseAutoSubIntervals (false);
    r.intervals().setUseCustomSubIntervals (true);
    r.intervals().setCustomSubIntervals ({ { 8, 7 } });
    r.resync();
    const auto undoBefore = zibrotest::undoDepth (*r.p);
    // Both values are taken after the setup, so the differences below come from the preset alone.
    const auto markBefore = r.sessionEditMark();
    int loaded = 0;
    m.onTuningPresetLoaded = [&loaded] { ++loaded; };
    // The first list holds the intervals, the second the sub-intervals, which are empty here.
    m.applyTuningPreset ({ { { 1, 1 }, { 3, 2 } }, {} });
    EXPECT_EQ (r.intervals().getCustomIntervals(), (Ratios { { 1, 1 }, { 3, 2 } }));
    EXPECT_TRUE (r.intervals().getCustomSubIntervals().empty());
    EXPECT_FALSE (r.intervals().getUseCustomSubIntervals());
    EXPECT_FALSE (r.intervals().getUseAutoSubIntervals()) << "the sub-intervals option stays as it was";
    EXPECT_FALSE (m.customSubIntervalsToggle.getToggleState());
    EXPECT_EQ (chipLabels (m.intervalChips), (std::vector<juce::String> { "1:1", "3:2" }));
    EXPECT_EQ (loaded, 1);
    // The lists are no parameters: the state is marked dirty, with no undo step.
    EXPECT_NE (r.sessionEditMark(), markBefore);
    EXPECT_EQ (zibrotest::undoDepth (*r.p), undoBefore);

    // With sub-intervals both options go on.
    m.applyTuningPreset ({ { { 1, 1 } }, { { 8, 7 }, { 7, 6 } } });
    // This option was still off after the first preset, so it was the second one that switched it
    // on.
    EXPECT_TRUE (r.intervals().getUseAutoSubIntervals());
    EXPECT_TRUE (r.intervals().getUseCustomSubIntervals());
    EXPECT_TRUE (m.autoSubIntervalsToggle.getToggleState());
    EXPECT_EQ (chipLabels (m.subIntervalChips), (std::vector<juce::String> { "8:7", "7:6" }));
    EXPECT_TRUE (m.subIntervalField.isVisible());
}

TEST (SettingsIntervals, NumberFieldsClampWhatIsTypedAndWriteItBack)
{
    MenuRig r;
    auto& m = *r.menu;
    struct Case
    {
        int mode;
        DraggableNumberField& field;
        const char* typed;
        const char* shown;
    };
    // Too large a number becomes the upper end of the range and an empty field the lower end,
    // which is 0 for the spacing but 1 for the window start.
    const Case cases[] = {
        { 2, m.tenneySpacingField, "300", "200" }, { 2, m.tenneySpacingField, "", "0" },
        { 3, m.windowStartField, "5000", "4096" }, { 3, m.windowStartField, "", "1" },
    };
    int changed = 0;
    m.onIntervalSettingsChanged = [&changed] { ++changed; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        r.chooseMode (c.mode);
        // Choosing the mode may report a change of its own, so the count starts again just before
        // the commit.
        changed = 0;
        c.field.setText (c.typed, juce::dontSendNotification);
        c.field.onReturnKey();
        EXPECT_EQ (c.field.getText(), c.shown);
        EXPECT_EQ (changed, 1);
    }
    // The last spacing typed in the loop was the empty one, and the window cases after it left
    // that 0 alone. The step to 200 below is therefore the work of the lost focus.
    EXPECT_FLOAT_EQ (r.intervals().getLowestTenneyMinSpacingCents(), 0.0f);
    m.tenneySpacingField.setText ("300", juce::dontSendNotification);
    m.tenneySpacingField.onFocusLost();
    EXPECT_FLOAT_EQ (r.intervals().getLowestTenneyMinSpacingCents(), 200.0f);
    m.windowStartField.setText ("5000", juce::dontSendNotification);
    m.windowStartField.onReturnKey();
    EXPECT_EQ (r.intervals().getHarmonicWindowStart(), 4096);

    // The count goes to the editor's handler, which reads the field itself.
    int counted = 0;
    m.onMaxHarmonicsChanged = [&counted] { ++counted; };
    m.maxHarmonicsField.onReturnKey();
    m.maxHarmonicsField.onFocusLost();
    m.maxHarmonicsField.onDragCommit (12.0);
    // Return, a lost focus and the end of a drag reach the handler once each.
    EXPECT_EQ (counted, 3);
}
} // namespace
