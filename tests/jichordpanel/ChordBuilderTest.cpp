// The tone-by-tone chord builder driven through its button zones: the
// summary of the built chord, direction and duplicate tones, removal, the
// exponent kept within 15-bit terms, prime stepping over the palette, and
// the wheel's pivot with its box.

#include "PanelRig.h"

#include <gtest/gtest.h>

using Panel = JIChordPanelComponent;
using jichordpaneltest::click;

namespace
{
// Zones of row j: x of each button and the row's y.
constexpr int prevPrimeX = 10, nextPrimeX = 75, directionX = 100, expDownX = 135, expUpX = 185;
// Rows are 26 px apart: row 0 is hit at y 15, row 1 at y 41.
int rowY (int j) { return 26 * j + 15; }

// A panel in build mode that records what its callbacks report. The generator returns no chords,
// so the recorded previews and inserts come from the builder. The callbacks are set last, which
// keeps anything the setters above them trigger out of the counts; tests can therefore compare
// against absolute numbers.
struct BuilderPanel : Panel
{
    std::vector<std::string> hovers;
    std::vector<std::string> inserts;
    int ends = 0;

    BuilderPanel()
    {
        generateList = [] (const CacheKey&, const std::vector<int>&) { return std::vector<JIChord::Solution> {}; };
        setSize (420, 360);
        setBuildMode (true);
        setDimensionalMode (true);
        onSolutionHover = [this] (const JIChord::Solution& s, int, int) { hovers.push_back (s.ratioText()); };
        onSolutionInsert = [this] (const JIChord::Solution& s, int, int, bool) { inserts.push_back (s.ratioText()); };
        onHoverEnd = [this] { ++ends; };
    }

    ChordBuilder& b() { return chordBuilder; }
    int width() { return chordBuilder.getWidth(); }
    // The insert zone lies below the rows and moves with them, so y is worked out from the current
    // tone count: 122 with two tones, 70 with none.
    void clickInsert() { click (chordBuilder, 20, 26 * (int) builderTones.size() + 70); }
};
} // namespace

TEST (JIChordBuilder, DefaultChordAndTones)
{
    BuilderPanel panel;
    ASSERT_GT (panel.width(), 200);
    // The rows hold 3 and then 5, but the summary is ordered by pitch, so 5/4 comes before 3/2.
    EXPECT_EQ (panel.b().summaryText(), "1/1  5/4  3/2");
    EXPECT_TRUE (panel.b().inversionPivotText().isEmpty());

    click (panel.b(), directionX, rowY (0)); // 3 turns utonal
    EXPECT_EQ (panel.b().summaryText(), "1/1  5/4  4/3");
    EXPECT_EQ (panel.hovers.back(), "1/1 5/4 4/3");

    click (panel.b(), directionX, rowY (0));
    // Both rows now give 3/2. The summary shows the tone once, while builderTones keeps both
    // entries, and a third 3 added below changes the text no more than the second did.
    click (panel.b(), prevPrimeX, rowY (1)); // 5 steps down to 3: the same tone twice
    EXPECT_EQ (panel.builderTones[1].prime, 3);
    EXPECT_EQ (panel.b().summaryText(), "1/1  3/2");

    click (panel.b(), 40, 26 * 2 + 10); // "+ tone": the smallest selected prime
    ASSERT_EQ (panel.builderTones.size(), 3u);
    EXPECT_EQ (panel.builderTones[2].prime, 3);
    EXPECT_EQ (panel.b().summaryText(), "1/1  3/2");
}

TEST (JIChordBuilder, RemovingEveryToneLeavesNothingToInsert)
{
    BuilderPanel panel;
    panel.clickInsert();
    ASSERT_EQ (panel.inserts.size(), 1u);
    EXPECT_EQ (panel.inserts.back(), "1/1 5/4 3/2");

    // The remove button sits 10 px from the right edge. Once row 0 is gone the row of 5 moves up
    // into its place, so the second removal clicks the same spot.
    click (panel.b(), panel.width() - 10, rowY (0));
    EXPECT_EQ (panel.b().summaryText(), "1/1  5/4");
    const int endsBefore = panel.ends;
    click (panel.b(), panel.width() - 10, rowY (0));
    EXPECT_TRUE (panel.builderTones.empty());
    EXPECT_EQ (panel.b().summaryText(), "1/1");
    EXPECT_EQ (panel.ends, endsBefore + 1); // the preview of 1/1 alone ends the preview

    panel.clickInsert();
    EXPECT_EQ (panel.inserts.size(), 1u);
}

TEST (JIChordBuilder, ExponentStopsBelowFifteenBitTerms)
{
    BuilderPanel panel;
    // Twenty clicks ask for far more than fits. 3^9 gives 19683/16384, but 3^10 would need
    // 59049/32768, and both terms exceed 32767, so the exponent stays at 9. On the way down eight
    // clicks reach 1 and the other four do nothing.
    for (int k = 0; k < 20; ++k)
        click (panel.b(), expUpX, rowY (0));
    EXPECT_EQ (panel.builderTones[0].exponent, 9);
    EXPECT_EQ (Panel::ChordBuilder::toneRatio (3, 1, 9), (JIChord::Ratio { 19683, 16384 }));
    for (int k = 0; k < 12; ++k)
        click (panel.b(), expDownX, rowY (0));
    EXPECT_EQ (panel.builderTones[0].exponent, 1);
}

TEST (JIChordBuilder, PrimeSteppingLowersTheExponent)
{
    struct Case
    {
        std::set<int> selected;
        Panel::BuilderTone tone;
        int step;
        int prime, exponent;
    };
    // The step picks the neighbouring candidate and then lowers the exponent until both terms fit
    // 15 bits. From 3^9 up to 5: 5^9 down to 5^7 = 78125 are too large, 5^6 = 15625 fits. A prime
    // outside the candidates counts as index 0, so 11 stepped by +1 among 3, 5, 7 gives 5.
    const Case cases[] {
        { { 3, 5, 7 }, { 3, 1, 9 }, 1, 5, 6 },       // 5^6 = 15625/8192
        { { 3, 5, 7 }, { 3, -1, 9 }, 1, 5, 6 },      // utonal: 16384/15625
        { { 3, 5, 7 }, { 7, 1, 1 }, 1, 3, 1 },       // wraps at the top
        { { 3, 5, 7 }, { 3, 1, 1 }, -1, 7, 1 },      // and at the bottom
        { { 7 }, { 7, 1, 1 }, 1, 7, 1 },             // only 7 selected
        { { 7 }, { 5, 1, 1 }, -1, 7, 1 },
        { {}, { 3, 1, 1 }, 1, 5, 1 },                // none selected: 3, 5, 7
        { {}, { 7, 1, 1 }, 1, 3, 1 },
        { {}, { 11, 1, 1 }, 1, 5, 1 },               // not a candidate: from index 0
        { { 3, 32749 }, { 3, 1, 2 }, 1, 32749, 1 },  // 32749^2 has 30-bit terms
        { { 3, 32749 }, { 3, 1, 9 }, 1, 32749, 9 },  // past 64 bits: out of range, the lowering stops
    };
    for (const auto& c : cases)
    {
        Panel panel;
        panel.selectedPrimes = c.selected;
        // stepPrime changes the tone in place; the copy leaves c.tone intact for the failure
        // messages.
        auto tone = c.tone;
        panel.chordBuilder.stepPrime (tone, c.step);
        EXPECT_EQ (tone.prime, c.prime) << c.tone.prime << " step " << c.step;
        EXPECT_EQ (tone.exponent, c.exponent) << c.tone.prime << " step " << c.step;
    }
}

TEST (JIChordBuilder, PowersPastSixtyFourBitsAreOutOfRange)
{
    EXPECT_EQ (Panel::ChordBuilder::toneRatio (32749, 1, 24), (JIChord::Ratio { 1, 1 }));
    EXPECT_EQ (Panel::ChordBuilder::toneRatio (32749, -1, 5), (JIChord::Ratio { 1, 1 }));
    EXPECT_EQ (Panel::ChordBuilder::toneRatio (3, 1, 0), (JIChord::Ratio { 1, 1 }));
    EXPECT_EQ (Panel::ChordBuilder::toneRatio (3, -1, 1), (JIChord::Ratio { 4, 3 }));

    // A tone out of range reads as 1/1, which the chord already has.
    Panel panel;
    panel.builderTones = { { 32749, 1, 24 }, { 5, 1, 1 } };
    EXPECT_EQ (panel.chordBuilder.summaryText(), "1/1  5/4");
}

TEST (JIChordBuilder, ButtonsOnThePrimeStepThroughThePalette)
{
    BuilderPanel panel;
    // Neither 3 nor 5 is in this palette, and with a single candidate a step in either direction
    // ends on 7. Both rows then hold the same tone.
    panel.selectedPrimes = { 7 };
    click (panel.b(), nextPrimeX, rowY (0));
    click (panel.b(), prevPrimeX, rowY (1));
    EXPECT_EQ (panel.builderTones[0].prime, 7);
    EXPECT_EQ (panel.builderTones[1].prime, 7);
    EXPECT_EQ (panel.b().summaryText(), "1/1  7/4");

    // An empty selection falls back to 3, 5, 7, so from 7 the first click wraps to 3.
    panel.selectedPrimes.clear();
    std::vector<int> seen;
    for (int k = 0; k < 4; ++k)
    {
        click (panel.b(), nextPrimeX, rowY (0));
        seen.push_back (panel.builderTones[0].prime);
    }
    EXPECT_EQ (seen, (std::vector<int> { 3, 5, 7, 3 }));
}

TEST (JIChordBuilder, CtrlWheelCyclesThePivotWithItsBox)
{
    BuilderPanel panel;
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    // The pivot counts from 0 but its box from 1, so pivot 1 reads "piv 2". The chord has three
    // tones, so the third notch wraps to 0, where the box is empty.
    const char* boxes[] { "piv 2", "piv 3", "" };
    const int pivots[] { 1, 2, 0 };
    for (int k = 0; k < 3; ++k)
    {
        panel.b().mouseWheelMove (jichordpaneltest::mouseWith (panel.b(), 50, 200, ctrl), jichordpaneltest::wheel (-1.0f));
        EXPECT_EQ (panel.pivot, pivots[k]);
        EXPECT_EQ (panel.b().inversionPivotText(), boxes[k]);
    }
    // The inversion is shown without that offset: one notch reads "inv 1". The pivot is back at 0
    // by now and adds no text.
    panel.b().mouseWheelMove (jichordpaneltest::mouseWith (panel.b(), 50, 200, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)),
                              jichordpaneltest::wheel (-1.0f));
    EXPECT_EQ (panel.b().inversionPivotText(), "inv 1");

    // A plain wheel does nothing.
    const auto hovers = panel.hovers.size();
    panel.b().mouseWheelMove (jichordpaneltest::mouseWith (panel.b(), 50, 200, {}), jichordpaneltest::wheel (-1.0f));
    EXPECT_EQ (panel.hovers.size(), hovers);
}

TEST (JIChordBuilder, HoveringInsertPreviewsAndLeavingEndsIt)
{
    BuilderPanel panel;
    // Two default tones put the insert zone at y 122; 60 px further down the pointer has left it.
    const int y = 26 * 2 + 70;
    panel.b().mouseMove (jichordpaneltest::mouseAt (panel.b(), 20, y));
    EXPECT_TRUE (panel.b().insertHovered);
    ASSERT_EQ (panel.hovers.size(), 1u);
    panel.b().mouseMove (jichordpaneltest::mouseAt (panel.b(), 20, y + 60));
    EXPECT_FALSE (panel.b().insertHovered);
    EXPECT_EQ (panel.ends, 1);
}
