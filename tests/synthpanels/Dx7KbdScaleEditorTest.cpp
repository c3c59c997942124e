/*
 * Checks the keyboard scaling editor against a small store of five bytes that stands in for the
 * patch. The editor reads and writes through two callbacks that take a byte index, and the store
 * logs each write so that tests can check both order and count. Values out of range are limited on
 * display but not in the store.
 */
#include "FmControlsRig.h"

#include "synthpanels/Dx7KbdScaleEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace
{
// The editor's callbacks point back into this object, so it must stay in place and outlive the
// editor. The tests declare it first for that reason.
struct ScaleStore
{
    // In order: break point, left depth, right depth, left curve, right curve.
    std::array<std::uint8_t, 5> bytes { 39, 0, 0, 0, 0 };
    // Each write as (byte index, value), oldest first.
    std::vector<std::pair<int, int>> writes;

    std::unique_ptr<Dx7KbdScaleEditor> makeEditor()
    {
        return std::make_unique<Dx7KbdScaleEditor> ([this] (int i) { return bytes[(size_t) i]; },
                                                    [this] (int i, std::uint8_t v) {
                                                        bytes[(size_t) i] = v;
                                                        writes.push_back ({ i, v });
                                                    });
    }
};
} // namespace

TEST (Dx7KbdScaleEditor, BreakPointNamesANote)
{
    // Value 3 is C0 and twelve steps make an octave: 39 - 3 = 36 gives C3, and 60 - 3 = 57 is four
    // octaves and nine semitones, A4. Values below 3 fall in octave -1, and 40.4 reads as 40.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "A-1" }, { 39.0, "C3" }, { 60.0, "A4" }, { 99.0, "C8" }, { 2.0, "B-1" }, { 3.0, "C0" }, { 40.4, "C#3" },
    };
    for (const auto& [value, name] : cases)
        EXPECT_EQ (Dx7KbdScaleEditor::breakPointName (value), name) << value;

    ScaleStore store;
    auto editor = store.makeEditor();
    EXPECT_EQ (editor->breakPointKnob().getSlider().getTextFromValue (39.0), "C3") << "the knob's pop-up";
    // The percentage is of 99, so 50 is 50.5%, shown as 51.
    EXPECT_EQ (editor->leftDepthKnob().getSlider().getTextFromValue (50.0), "50 (51%)") << "depths keep the percent";
}

TEST (Dx7KbdScaleEditor, ShowsTheStoredValuesLimitedForDisplayOnly)
{
    ScaleStore store;
    // 120 is above the depth limit of 99, and 9 is above the last curve, 3.
    store.bytes = { 60, 120, 7, 9, 2 };
    auto editor = store.makeEditor();
    EXPECT_EQ (editor->breakPointKnob().getValue(), 60);
    EXPECT_EQ (editor->leftDepthKnob().getValue(), 99);
    EXPECT_EQ (editor->rightDepthKnob().getValue(), 7);
    EXPECT_EQ (editor->leftCurveBox().getText(), "+LIN") << "a curve byte above 3";
    EXPECT_EQ (editor->rightCurveBox().getText(), "+EXP");
    EXPECT_TRUE (store.writes.empty()) << "opening writes nothing";
    EXPECT_EQ (store.bytes[1], 120) << "the stored byte is left as it was";
    EXPECT_EQ (editor->getWidth(), 200);
    EXPECT_EQ (editor->getHeight(), 152);
}

TEST (Dx7KbdScaleEditor, EveryChangeIsWrittenAtOnce)
{
    ScaleStore store;
    auto editor = store.makeEditor();
    // Synchronous notification runs the write inside setValue. Three steps must give three writes,
    // not just the final value.
    for (double v : { 40.0, 41.0, 42.0 })
        editor->breakPointKnob().getSlider().setValue (v, juce::sendNotificationSync);
    editor->rightDepthKnob().getSlider().setValue (12.0, juce::sendNotificationSync);
    editor->leftCurveBox().setSelectedItemIndex (1, juce::sendNotificationSync);
    editor->rightCurveBox().setSelectedItemIndex (3, juce::sendNotificationSync);
    const std::vector<std::pair<int, int>> expected { { 0, 40 }, { 0, 41 }, { 0, 42 }, { 2, 12 }, { 3, 1 }, { 4, 3 } };
    EXPECT_EQ (store.writes, expected);
}

TEST (Dx7KbdScaleEditor, Picture)
{
    ScaleStore store;
    store.bytes = { 39, 50, 20, 0, 3 };
    auto editor = store.makeEditor();
    editor->resized();
    // The bounds fit the editor's 200 by 152 px: the right knob ends at 194, and the curve boxes
    // end at 192 across and 146 down.
    EXPECT_EQ (editor->breakPointKnob().getBounds(), juce::Rectangle<int> (6, 22, 62, 60));
    EXPECT_EQ (editor->rightDepthKnob().getBounds(), juce::Rectangle<int> (130, 22, 64, 60));
    EXPECT_EQ (editor->leftCurveBox().getBounds(), juce::Rectangle<int> (8, 122, 90, 24));
    EXPECT_EQ (editor->rightCurveBox().getBounds(), juce::Rectangle<int> (102, 122, 90, 24));
    uitest::savePng (fmtest::picture (*editor), "fm-keyboard-scaling");
}
