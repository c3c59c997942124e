/*
 * Tests a table of 16 modulation slots, each with a source box, a destination box and an amount
 * slider, along with the name lists that fill the boxes. A position in a list is the number
 * reported to the engine, so the lists must follow the order of the engine's enums. Tests change a
 * control, then check the parameter id, which contains the zero-based slot, and the value that
 * arrives. The rest covers the layout in whole rows, a real drag on a slider and the striped
 * background.
 */
#include "ControlRig.h"

#include "synth/va/Modulation.h"
#include "synthpanels/VAModMatrixTable.h"
#include "synthpanels/VAModulation.h"
#include "theme/ColorPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using controltest::Report;

// The callback captures this, so a Table has to stay where it was built; copying it would leave
// the copy reporting into the original's list.
struct Table
{
    VAModMatrixTable table;
    std::vector<Report> reports;
    Table()
    {
        table.onParamChange = [this] (const juce::String& id, float v) { reports.push_back ({ id, v }); };
    }
};

int itemIdOf (const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return box.getItemId (i);
    // JUCE reserves 0 for no selection, so a missing name would clear the box and not pick a wrong
    // entry.
    return 0;
}
} // namespace

TEST (VAModulationLists, AreTheEnginesPositions)
{
    ASSERT_EQ (vamod::sourceNames().size(), vamod::sourceCount);
    ASSERT_EQ (vamod::destinationNames().size(), vamod::destinationCount);
    EXPECT_EQ (vamod::sourceNames()[0], "None");
    EXPECT_EQ (vamod::sourceNames()[6], "LFO 2");
    EXPECT_EQ (vamod::sourceNames()[13], "Random");
    EXPECT_EQ (vamod::destinationNames()[7], "Filt1 Cut");
    EXPECT_EQ (vamod::destinationNames()[17], "LFO4 Rate");
    // Ties the names to the enums: a name added or moved on one side only would send the engine a
    // different source or destination than the one shown.
    EXPECT_EQ (vamod::sourceNames().indexOf ("LFO 2"), (int) VA::ModSource::LFO2);
    EXPECT_EQ (vamod::destinationNames().indexOf ("Pan"), (int) VA::ModDest::Pan);
    EXPECT_EQ (vamod::dragDescription (6).toString(), "vamod:src:6");
    // Reading the index back must undo dragDescription, including for a number with two digits.
    EXPECT_EQ (vamod::sourceIndexOf (vamod::dragDescription (13)), 13);
}

TEST (VAModMatrixTable, RowsReportTheirSlotAndItemPosition)
{
    Table t;
    auto& table = t.table;
    ASSERT_EQ (table.sourceBoxes.size(), 16);
    ASSERT_EQ (table.destBoxes.size(), 16);
    ASSERT_EQ (table.amountSliders.size(), 16);
    for (int slot = 0; slot < 16; ++slot)
    {
        // Item ids are list positions plus one, so id 1 is position 0, "None".
        EXPECT_EQ (table.sourceBoxes[slot]->getSelectedId(), 1);
        EXPECT_EQ (table.sourceBoxes[slot]->getNumItems(), 14);
        EXPECT_EQ (table.destBoxes[slot]->getNumItems(), 18);
        EXPECT_EQ (table.amountSliders[slot]->getValue(), 0.0);
    }
    EXPECT_TRUE (t.reports.empty()) << "construction reports nothing";

    auto& source = *table.sourceBoxes[3];
    auto& dest = *table.destBoxes[3];
    // Synchronous notification puts the report in the list before the next line runs. "LFO 2" has
    // id 7 but must be reported as position 6.
    source.setSelectedId (itemIdOf (source, "LFO 2"), juce::sendNotificationSync);
    dest.setSelectedId (itemIdOf (dest, "Filt1 Cut"), juce::sendNotificationSync);
    table.amountSliders[15]->setValue (0.5, juce::sendNotificationSync);
    ASSERT_EQ (t.reports.size(), 3u);
    EXPECT_EQ (t.reports[0].id, "mod_slot_3_source");
    EXPECT_EQ (t.reports[0].value, 6.0f);
    EXPECT_EQ (t.reports[1].id, "mod_slot_3_dest");
    EXPECT_EQ (t.reports[1].value, 7.0f);
    EXPECT_EQ (t.reports[2].id, "mod_slot_15_amount");
    EXPECT_FLOAT_EQ (t.reports[2].value, 0.5f);

    // Back to "None": only that box reports, the slot's other fields stay.
    t.reports.clear();
    source.setSelectedId (itemIdOf (source, "None"), juce::sendNotificationSync);
    ASSERT_EQ (t.reports.size(), 1u);
    EXPECT_EQ (t.reports[0].id, "mod_slot_3_source");
    EXPECT_EQ (t.reports[0].value, 0.0f);
    EXPECT_EQ (dest.getSelectedId() - 1, 7);

    // Amounts snap to steps of 0.01 within -1..1.
    t.reports.clear();
    // Expected in turn: -0.54, 0.00, 1.00, then -1 and 1 for the two values out of range.
    for (double v : { -0.537, 0.004, 0.996, -3.0, 2.0 })
        table.amountSliders[0]->setValue (v, juce::sendNotificationSync);
    ASSERT_FALSE (t.reports.empty());
    for (const auto& r : t.reports)
    {
        // Compared with a tolerance because hundredths have no exact float value.
        EXPECT_NEAR (r.value * 100.0f, std::round (r.value * 100.0f), 1e-3f) << r.value;
        EXPECT_GE (r.value, -1.0f);
        EXPECT_LE (r.value, 1.0f);
    }
    EXPECT_FLOAT_EQ (t.reports.front().value, -0.54f);
    EXPECT_FLOAT_EQ (t.reports.back().value, 1.0f);
    EXPECT_EQ (table.amountSliders[0]->getTextFromValue (-0.5), "-0.50");
}

TEST (VAModMatrixTable, ShowsWholeRowsUnderItsHeader)
{
    Table t;
    auto& table = t.table;
    struct Case
    {
        int height, viewport;
    };
    // The header takes 18 pixels and a row 22. Height 100 leaves 82, enough for three whole rows
    // or 66. Heights 30 and 5 leave less than one row, yet the viewport keeps a minimum of 22.
    for (const auto& c : { Case { 100, 66 }, Case { 18 + 22 * 16, 352 }, Case { 30, 22 }, Case { 5, 22 } })
    {
        table.setSize (300, c.height);
        EXPECT_EQ (table.getViewport().getHeight(), c.viewport) << c.height;
        EXPECT_EQ (table.getViewport().getY(), std::min (c.height, 18));
    }
    table.setSize (300, 100);
    // 8 of the 300 pixels go to the vertical scroll bar, and 16 rows of 22 make 352.
    EXPECT_EQ (table.getRows().getWidth(), 292);
    EXPECT_EQ (table.getRows().getHeight(), 352);
    // Columns of 292 / 3 = 97: source, destination, amount; row 2 starts at 44.
    EXPECT_EQ (table.sourceBoxes[2]->getBounds(), juce::Rectangle<int> (1, 45, 95, 20));
    EXPECT_EQ (table.destBoxes[2]->getBounds(), juce::Rectangle<int> (98, 45, 95, 20));
    // Controls are inset by one pixel on each side. The last column also takes what the division
    // left over: 292 - 2 * 97 = 98, so its slider is 96 wide and not 95.
    EXPECT_EQ (table.amountSliders[2]->getBounds(), juce::Rectangle<int> (195, 45, 96, 20));
    EXPECT_TRUE (table.getViewport().isVerticalScrollBarShown());
    EXPECT_FALSE (table.getViewport().isHorizontalScrollBarShown());
}

TEST (VAModMatrixTable, AmountDraggedToTheLeftEndReportsMinusOne)
{
    if (! uitest::haveDisplay())
        GTEST_SKIP() << "no display";
    prepareXServerForWindows();
    uitest::DesktopWindow window ({ 100, 100, 800, 400 });
    // Declared after the window so that it is destroyed first and leaves its parent while that
    // still exists.
    Table t;
    t.table.setBounds (20, 20, 600, 300);
    window.addAndMakeVisible (t.table);
    auto& amount = *t.table.amountSliders[1];
    // Set silently, so that the reports contain nothing but the drag.
    amount.setValue (0.3, juce::dontSendNotification);

    const juce::Point<float> at (60, 10);
    amount.mouseDown (uitest::mouse (amount, at, at, uitest::left(), false));
    // Forty steps of 8 pixels end 320 to the left, at x = -260. That is well past the slider's
    // left edge, so the value has to stop at -1.
    for (int i = 1; i <= 40; ++i)
        amount.mouseDrag (uitest::mouse (amount, at - juce::Point<float> (8.0f * (float) i, 0), at));
    amount.mouseUp (uitest::mouse (amount, at - juce::Point<float> (320, 0), at));
    zibrotest::pumpPending();

    ASSERT_FALSE (t.reports.empty());
    EXPECT_EQ (t.reports.back().id, "mod_slot_1_amount");
    EXPECT_FLOAT_EQ (t.reports.back().value, -1.0f);
    for (const auto& r : t.reports)
        EXPECT_NEAR (r.value * 100.0f, std::round (r.value * 100.0f), 1e-3f) << r.value;
}

TEST (VAModMatrixTable, Render)
{
    Table t;
    auto& table = t.table;
    table.setSize (300, 150);
    // Ids are positions plus one here too: destination 8 is "Filt1 Cut" and source 7 is "LFO 2".
    table.sourceBoxes[0]->setSelectedId (2, juce::dontSendNotification);
    table.destBoxes[0]->setSelectedId (8, juce::dontSendNotification);
    table.amountSliders[0]->setValue (0.6, juce::dontSendNotification);
    table.sourceBoxes[1]->setSelectedId (7, juce::dontSendNotification);
    table.destBoxes[1]->setSelectedId (14, juce::dontSendNotification);
    table.amountSliders[1]->setValue (-0.35, juce::dontSendNotification);
    const auto image = controltest::render (table);
    uitest::savePng (image, "va_mod_matrix");
    // The second row (odd) carries the stripe: lighter than the first between the controls.
    EXPECT_GT (image.getPixelAt (200, 18 + 22 + 0).getBrightness(), image.getPixelAt (200, 18 + 0).getBrightness());
}
