// The panel frame driven through its widgets: the fresh state, the limit
// dropdown's modes and dismissal, the prime entry, the mode switches, the
// visibility rule and the header layout.

#include "PanelRig.h"

#include <gtest/gtest.h>

using Panel = JIChordPanelComponent;
using jichordpaneltest::click;
using R = juce::Rectangle<int>;

namespace
{
// A panel whose lists come from a tiny generator, so frame tests stay fast.
struct FramePanel : Panel
{
    // The generator ignores its arguments and returns one triad. The size of 600 x 400 is what the
    // click positions and expected bounds in the tests below assume.
    FramePanel()
    {
        generateList = [] (const CacheKey&, const std::vector<int>&) {
            return std::vector<JIChord::Solution> { JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }) };
        };
        setSize (600, 400);
    }
};
} // namespace

TEST (JIChordPanelFrame, FreshPanel)
{
    // Uses the plain Panel, not FramePanel, because the list it opens with must come from the
    // panel's own generator.
    Panel panel;
    EXPECT_FALSE (panel.buildMode);
    EXPECT_FALSE (panel.mapView);
    EXPECT_EQ (Panel::LimitSelector::textFor (panel.limitSelector.value, panel.limitSelector.oddMode), "5-limit");
    EXPECT_EQ (panel.groupButton.label, "Quality");
    EXPECT_TRUE (panel.octavesButton.active);
    for (auto* b : { &panel.tuningButton, &panel.tonalityButton, &panel.voiceLeadButton, &panel.pinButton })
        EXPECT_FALSE (b->active) << b->label;
    EXPECT_EQ (panel.tonalityButton.label, "Tonality");
    EXPECT_FALSE (panel.primePalette.isVisible());
    EXPECT_FALSE (panel.chordBuilder.isVisible());
    EXPECT_FALSE (panel.truePosButton.isVisible());
    EXPECT_FALSE (panel.referenceBar.isVisible());
    EXPECT_TRUE (panel.limitSelector.isVisible());
    EXPECT_FALSE (panel.items.empty()) << "opens with the 5-limit Browse list";
    EXPECT_TRUE (panel.items.front().isHeader);
}

TEST (JIChordPanelFrame, OddSwitchResetsAnInvalidLimitToAll)
{
    struct Case
    {
        int limit, afterOdd, afterPrime;
    };
    // 99 stands for All. The odd list ends at 15, so 17 and 19 are not in it and fall back to 99,
    // while 7 is in both lists and stays. Going back to Prime does not restore the old 17, so
    // afterPrime is 99 there too.
    for (const auto c : { Case { 17, 99, 99 }, Case { 7, 7, 7 }, Case { 19, 99, 99 }, Case { 99, 99, 99 } })
    {
        FramePanel panel;
        panel.pickLimit (c.limit);
        click (panel.limitSelector, 10, 10);
        ASSERT_NE (panel.limitDropdown, nullptr);
        // The top row of the dropdown has two halves. At a width of 92, x = 80 falls in Odd and x
        // = 10 in Prime. Switching reopens the dropdown, so limitDropdown is read again before
        // each click.
        click (*panel.limitDropdown, 80, 10); // the Odd half
        EXPECT_TRUE (panel.oddLimitMode);
        EXPECT_EQ (panel.chordLimit, c.afterOdd);
        EXPECT_EQ (panel.limitSelector.value, c.afterOdd);
        ASSERT_NE (panel.limitDropdown, nullptr) << "reopened with the odd list";
        EXPECT_EQ (panel.limitDropdown->limits, (std::vector<int> { 99, 3, 5, 7, 9, 11, 13, 15 }));

        const auto rebuilds = panel.rebuildCount;
        click (*panel.limitDropdown, 80, 10); // the current half: nothing
        EXPECT_EQ (panel.rebuildCount, rebuilds);

        click (*panel.limitDropdown, 10, 10); // back to Prime
        EXPECT_FALSE (panel.oddLimitMode);
        EXPECT_EQ (panel.chordLimit, c.afterPrime);
    }
}

TEST (JIChordPanelFrame, PickingALimitClosesTheDropdownAndRebuilds)
{
    FramePanel panel;
    click (panel.limitSelector, 10, 10);
    ASSERT_NE (panel.limitDropdown, nullptr);
    EXPECT_TRUE (panel.limitSelector.open);
    const auto rebuilds = panel.rebuildCount;
    // The dropdown has a 5 px margin and rows of 24 px, the first being the Prime/Odd header. y =
    // 104 gives (104 - 5) / 24 = 4, the row of the fourth item, 3 px below its top.
    click (*panel.limitDropdown, 20, 5 + 24 * 4 + 3); // fourth item: 7
    EXPECT_EQ (panel.chordLimit, 7);
    EXPECT_EQ (panel.limitDropdown, nullptr);
    EXPECT_FALSE (panel.limitSelector.open);
    EXPECT_EQ (panel.rebuildCount, rebuilds + 1);
}

TEST (JIChordPanelFrame, PrimeEntry)
{
    FramePanel panel;
    panel.setBuildMode (true);
    const auto primesBefore = panel.primes;
    // 9 and 40000 are composite, and 1 and 0 are not primes. Rejected input still empties the
    // field, but adds no chip and leaves the selection alone.
    for (const char* text : { "9", "1", "0", "40000" })
    {
        panel.primeEntry.setText (text, juce::dontSendNotification);
        panel.submitPrimeEntry();
        EXPECT_TRUE (panel.primeEntry.getText().isEmpty()) << text;
        EXPECT_EQ (panel.primes, primesBefore) << text;
        EXPECT_EQ (panel.selectedPrimes, (std::set<int> { 3, 5, 7 })) << text;
    }

    panel.primeEntry.setText ("2", juce::dontSendNotification);
    panel.submitPrimeEntry();
    // 2 lands before 3 rather than at the end, as primes stays sorted. A prime entered by hand is
    // also selected at once.
    EXPECT_EQ (panel.primes, (std::vector<int> { 2, 3, 5, 7, 11, 13 }));
    EXPECT_TRUE (panel.selectedPrimes.count (2));

    // Makes sure 11 is listed but not selected, so the entry has to select the existing chip.
    // erase() on a missing key does nothing.
    panel.selectedPrimes.erase (11);
    panel.primeEntry.setText ("11", juce::dontSendNotification);
    panel.submitPrimeEntry();
    EXPECT_EQ (panel.primes, (std::vector<int> { 2, 3, 5, 7, 11, 13 })) << "no second chip";
    EXPECT_TRUE (panel.selectedPrimes.count (11));

    panel.primeEntry.setText ("31991", juce::dontSendNotification); // a five-digit prime
    panel.submitPrimeEntry();
    EXPECT_EQ (panel.primes.back(), 31991);
}

TEST (JIChordPanelFrame, DropdownClosesOnAnOutsideClickAndWhenHidden)
{
    FramePanel panel;
    panel.pickLimit (7);
    click (panel.limitSelector, 10, 10);
    ASSERT_NE (panel.limitDropdown, nullptr);
    const auto inDropdown = panel.limitDropdown->getBounds().getCentre();
    click (panel, inDropdown.x, inDropdown.y); // a press the panel sees inside the dropdown
    ASSERT_NE (panel.limitDropdown, nullptr);
    const auto inSelector = panel.limitSelector.getBounds().getCentre();
    click (panel, inSelector.x, inSelector.y);
    ASSERT_NE (panel.limitDropdown, nullptr);

    // This point is outside both: the selector ends at x = 78, and the dropdown covers x 8 to 100
    // and y 102 to 328.
    click (panel, 500, 380);
    EXPECT_EQ (panel.limitDropdown, nullptr);
    EXPECT_FALSE (panel.limitSelector.open);
    EXPECT_EQ (panel.chordLimit, 7);

    // setVisible() does nothing when the state is unchanged, and a JUCE component starts out
    // invisible. The panel is shown first so that hiding it below is a real change that can close
    // the dropdown.
    panel.setVisible (true);
    click (panel.limitSelector, 10, 10);
    ASSERT_NE (panel.limitDropdown, nullptr);
    panel.setVisible (false);
    EXPECT_EQ (panel.limitDropdown, nullptr);
    EXPECT_FALSE (panel.limitSelector.open);

    panel.setVisible (true);
    click (panel.limitSelector, 10, 10);
    panel.setBuildMode (true);
    EXPECT_EQ (panel.limitDropdown, nullptr) << "entering Build closes it";
}

TEST (JIChordPanelFrame, DimensionalResetsInversionAndPivotAndLeavingEndsThePreview)
{
    FramePanel panel;
    int hoverEnds = 0;
    panel.onHoverEnd = [&] { ++hoverEnds; };
    // Each toggle has two halves: in the 170 px mode toggle x = 150 is Build, and in the 130 px
    // dimension toggle x = 120 is the dimensional side.
    click (panel.modeToggle, 150, 10);
    ASSERT_TRUE (panel.buildMode);
    panel.inversion = 3;
    panel.pivot = 2;
    const auto rebuilds = panel.rebuildCount;
    click (panel.dimensionToggle, 120, 10);
    EXPECT_TRUE (panel.dimensionalMode);
    EXPECT_EQ (panel.inversion, 0);
    EXPECT_EQ (panel.pivot, 0);
    // Entering leaves a running preview alone; onHoverEnd comes once, on the way out.
    EXPECT_EQ (hoverEnds, 0);
    click (panel.dimensionToggle, 120, 10); // unchanged: nothing
    click (panel.dimensionToggle, 10, 10);
    EXPECT_FALSE (panel.dimensionalMode);
    EXPECT_EQ (hoverEnds, 1);
    EXPECT_EQ (panel.rebuildCount, rebuilds) << "the dimension switch does not rebuild";
}

TEST (JIChordPanelFrame, EditorNamesReachTheCallbacks)
{
    FramePanel panel;
    int ends = 0, refs = 0, refEnds = 0;
    // Other tests set onHoverEnd; the panel must also reach a handler stored as onHoverEnded.
    // Switching to a song view ends the hover, so it serves as the trigger here.
    panel.onHoverEnded = [&] { ++ends; };
    panel.onNotePreview = [&] { ++refs; };
    panel.onNotePreviewEnded = [&] { ++refEnds; };
    panel.setSongView (1);
    EXPECT_EQ (ends, 1);
    panel.referenceBar.setVisible (true);
    panel.referenceBar.mouseEnter (jichordpaneltest::mouseAt (panel.referenceBar, 2, 2));
    panel.referenceBar.mouseExit (jichordpaneltest::mouseAt (panel.referenceBar, 2, 2));
    EXPECT_EQ (refs, 1);
    EXPECT_EQ (refEnds, 1);
}

TEST (JIChordPanelFrame, VisibilityRule)
{
    struct Case
    {
        bool build, dimensional, map;
        bool limit, complexity, reachAndTopN, palette, builder, common, truePos, options;
    };
    // The rows follow a few rules. Limit, complexity and the option buttons need Browse, the
    // palette needs Build, and reach and top N need Build without the dimensional mode. The common
    // controls vanish just in dimensional Build. truePos needs the map and the common controls, so
    // in the last row it stays hidden although map is true.
    const Case cases[] {
        { false, false, false, true, true, false, false, false, true, false, true },
        { false, false, true, true, true, false, false, false, true, true, true },
        { true, false, false, false, false, true, true, false, true, false, false },
        { true, false, true, false, false, true, true, false, true, true, false },
        { true, true, false, false, false, false, true, true, false, false, false },
        { true, true, true, false, false, false, true, true, false, false, false },
    };
    for (const auto& c : cases)
    {
        FramePanel panel;
        panel.setMapView (c.map);
        panel.setBuildMode (c.build);
        panel.setDimensionalMode (c.dimensional);
        const auto where = ::testing::Message() << c.build << c.dimensional << c.map;
        EXPECT_EQ (panel.limitSelector.isVisible(), c.limit) << where;
        EXPECT_EQ (panel.complexityField.isVisible(), c.complexity) << where;
        EXPECT_EQ (panel.reachField.isVisible(), c.reachAndTopN) << where;
        EXPECT_EQ (panel.topNField.isVisible(), c.reachAndTopN) << where;
        EXPECT_EQ (panel.primePalette.isVisible(), c.palette) << where;
        EXPECT_EQ (panel.primeEntry.isVisible(), c.palette) << where;
        EXPECT_EQ (panel.dimensionToggle.isVisible(), c.build) << where;
        EXPECT_EQ (panel.chordBuilder.isVisible(), c.builder) << where;
        for (juce::Component* comp : std::initializer_list<juce::Component*> { &panel.voicesField, &panel.spanField, &panel.tolField,
                                                                              &panel.groupButton, &panel.viewToggle,
                                                                              &panel.shapesButton, &panel.viewport })
            EXPECT_EQ (comp->isVisible(), c.common) << where;
        EXPECT_EQ (panel.truePosButton.isVisible(), c.truePos) << where;
        for (auto* b : { &panel.octavesButton, &panel.tuningButton, &panel.tonalityButton, &panel.voiceLeadButton, &panel.pinButton })
            EXPECT_EQ (b->isVisible(), c.options) << where;
        EXPECT_TRUE (panel.modeToggle.isVisible());
    }
}

TEST (JIChordPanelFrame, BrowseLayout)
{
    FramePanel panel; // 600 x 400: content area (8, 8, 584, 384)
    EXPECT_EQ (panel.modeToggle.getBounds(), R (8, 13, 170, 20));
    EXPECT_EQ (panel.viewToggle.getBounds(), R (8, 37, 130, 18));
    EXPECT_EQ (panel.shapesButton.getBounds(), R (144, 37, 120, 18));
    EXPECT_EQ (panel.truePosButton.getBounds(), R (270, 37, 72, 18));
    EXPECT_EQ (panel.labelRow, R (8, 59, 584, 15));
    // Fields run from the left margin with 5 px gaps: 8 + 70 + 5 = 83, 83 + 40 + 5 = 128 and so
    // on. The option row below uses the same gap, so widening one control shifts those to its
    // right.
    EXPECT_EQ (panel.limitSelector.getBounds(), R (8, 75, 70, 24));
    EXPECT_EQ (panel.voicesField.getBounds(), R (83, 75, 40, 24));
    EXPECT_EQ (panel.complexityField.getBounds(), R (128, 75, 64, 24));
    EXPECT_EQ (panel.spanField.getBounds(), R (197, 75, 52, 24));
    EXPECT_EQ (panel.tolField.getBounds(), R (254, 75, 40, 24));
    EXPECT_EQ (panel.groupButton.getBounds(), R (299, 75, 56, 24));
    EXPECT_EQ (panel.octavesButton.getBounds(), R (8, 103, 60, 20));
    EXPECT_EQ (panel.tuningButton.getBounds(), R (73, 103, 62, 20));
    EXPECT_EQ (panel.tonalityButton.getBounds(), R (140, 103, 66, 20));
    EXPECT_EQ (panel.voiceLeadButton.getBounds(), R (211, 103, 52, 20));
    EXPECT_EQ (panel.pinButton.getBounds(), R (268, 103, 54, 20));
    EXPECT_EQ (panel.viewport.getBounds(), R (8, 130, 584, 262));

    panel.referenceBar.setVisible (true);
    // Laid out again so that the now visible bar is taken into account. The viewport gives up the
    // bar's 16 px and a 4 px gap: x becomes 8 + 20 = 28 and the width 584 - 20 = 564.
    panel.resized();
    EXPECT_EQ (panel.referenceBar.getBounds(), R (8, 130, 16, 262));
    EXPECT_EQ (panel.viewport.getBounds(), R (28, 130, 564, 262));

    click (panel.limitSelector, 10, 10);
    ASSERT_NE (panel.limitDropdown, nullptr);
    // The height is nine rows of 24 px plus 5 px at the top and bottom, 216 + 10 = 226. The top
    // lies 3 px below the selector, 75 + 24 + 3 = 102.
    EXPECT_EQ (panel.limitDropdown->getBounds(), R (8, 102, 92, 226)) << "at least 92 wide, 8 items + header";
    panel.setSize (600, 250);
    // An open dropdown follows a resize: 250 - 102 leaves 148 px, of which 6 px stay free at the
    // bottom, hence 142.
    EXPECT_EQ (panel.limitDropdown->getBounds(), R (8, 102, 92, 142)) << "clipped to the panel";

    // Rows: headers 26 high, chords 38, from y 4, two px in, 12 narrower than the viewport.
    panel.setSize (600, 400);
    ASSERT_GE (panel.items.size(), 2u);
    EXPECT_EQ (panel.items[0].bounds, R (2, 4, 552, 26));
    EXPECT_EQ (panel.items[1].bounds, R (2, 30, 552, 38));
}

TEST (JIChordPanelFrame, BuildLayouts)
{
    FramePanel panel;
    panel.setBuildMode (true);
    EXPECT_EQ (panel.dimensionToggle.getBounds(), R (186, 13, 130, 20));
    EXPECT_EQ (panel.topNField.getBounds(), R (8, 75, 40, 24));
    EXPECT_EQ (panel.reachField.getBounds(), R (128, 75, 40, 24));
    // The entry sits against the right edge, 592 - 54 = 538, and the palette fills the rest less a
    // 5 px gap, 538 - 5 - 8 = 525.
    EXPECT_EQ (panel.primeEntry.getBounds(), R (538, 104, 54, 24));
    EXPECT_EQ (panel.primePalette.getBounds(), R (8, 104, 525, 24));
    EXPECT_EQ (panel.viewport.getBounds(), R (8, 135, 584, 257));

    panel.setDimensionalMode (true);
    // The field row is hidden in this mode, so the prime row moves up from y 104 to 42 and the
    // builder takes the space down to the same bottom margin, 73 + 319 = 392.
    EXPECT_EQ (panel.primeEntry.getBounds(), R (538, 42, 54, 24));
    EXPECT_EQ (panel.chordBuilder.getBounds(), R (8, 73, 584, 319));
}

TEST (JIChordPanelFrame, OptionButtonsFlipTheirSettings)
{
    FramePanel panel;
    auto rebuilds = panel.rebuildCount;
    click (panel.tuningButton, 5, 5);
    EXPECT_TRUE (panel.snapOnInsert);
    EXPECT_TRUE (panel.tuningButton.active);
    EXPECT_EQ (panel.rebuildCount, rebuilds) << "the tuning switch is read at insertion, no rebuild";

    // The button starts out labelled Tonality and inactive, so three clicks go round once and end
    // where they began. The group button below cycles the same way from Quality.
    const char* tonality[] { "Otonal", "Utonal", "Tonality" };
    for (const char* label : tonality)
    {
        click (panel.tonalityButton, 5, 5);
        EXPECT_EQ (panel.tonalityButton.label, label);
    }
    EXPECT_FALSE (panel.tonalityButton.active);

    const char* groups[] { "Limit", "Voices", "Quality" };
    for (const char* label : groups)
    {
        click (panel.groupButton, 5, 5);
        EXPECT_EQ (panel.groupButton.label, label);
    }

    click (panel.octavesButton, 5, 5);
    click (panel.pinButton, 5, 5);
    click (panel.voiceLeadButton, 5, 5);
    EXPECT_FALSE (panel.matchOctaves);
    EXPECT_TRUE (panel.pinRoot);
    EXPECT_TRUE (panel.sortByVoiceLeading);
    EXPECT_FALSE (panel.octavesButton.active);
    EXPECT_TRUE (panel.pinButton.active && panel.voiceLeadButton.active);
}

TEST (JIChordPanelFrame, ShapesButtonWalksTheSongViewsAndTheViewToggleEndsThem)
{
    FramePanel panel;
    const auto standard = panel.shapesButton.label;
    EXPECT_EQ (standard, juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x86 Shapes")));
    // Each click goes one step on: the three shapes in catalogue order, then All, then Sel, then
    // back to the standard label, six clicks for a full round.
    for (size_t s = 0; s < panel.shapes().size(); ++s)
    {
        click (panel.shapesButton, 5, 5);
        EXPECT_TRUE (panel.shapeActive);
        EXPECT_EQ (panel.shapeIndex, (int) s);
        EXPECT_EQ (panel.shapesButton.label, panel.shapes()[s].name);
        EXPECT_EQ (panel.items.size(), panel.shapes()[s].chords.size());
        EXPECT_TRUE (panel.truePosButton.isVisible());
    }
    click (panel.shapesButton, 5, 5);
    EXPECT_FALSE (panel.shapeActive);
    EXPECT_EQ (panel.songViewMode, 1);
    EXPECT_TRUE (panel.shapesButton.label.endsWith ("All"));
    EXPECT_TRUE (panel.truePosButton.isVisible());
    click (panel.shapesButton, 5, 5);
    EXPECT_EQ (panel.songViewMode, 2);
    EXPECT_TRUE (panel.shapesButton.label.endsWith ("Sel"));
    click (panel.shapesButton, 5, 5);
    EXPECT_EQ (panel.songViewMode, 0);
    EXPECT_EQ (panel.shapesButton.label, standard);

    // With <= the loop clicks once more than there are shapes, 4 times for 3 shapes, which ends in
    // the All view.
    for (size_t s = 0; s <= panel.shapes().size(); ++s)
        click (panel.shapesButton, 5, 5);
    EXPECT_EQ (panel.songViewMode, 1);
    click (panel.viewToggle, 10, 5); // the side already shown still ends the song view
    EXPECT_EQ (panel.songViewMode, 0);
    EXPECT_EQ (panel.shapesButton.label, standard);
    EXPECT_FALSE (panel.truePosButton.isVisible());
}

TEST (JIChordPanelFrame, HighestPrimeOfRatio)
{
    // Numerator and denominator both count and the sign is ignored: -11/8 gives 11, and 1/169 =
    // 1/(13*13) gives 13. Ratios without a prime factor give 1, and so does 0/0, so a zero must
    // not keep the factoring going.
    const std::pair<JIChord::Ratio, int> cases[] { { { 1, 1 }, 1 }, { { 0, 0 }, 1 }, { { 5, 4 }, 5 }, { { 15, 8 }, 5 },
                                                   { { 7, 6 }, 7 }, { { 2, 1 }, 2 }, { { -11, 8 }, 11 }, { { 1, 169 }, 13 } };
    for (const auto& [r, prime] : cases)
        EXPECT_EQ (Panel::highestPrimeOfRatio (r), prime) << r.text();
}

TEST (JIChordPanelFrame, BuilderCallbacksPreviewAndInsertTheBuiltChord)
{
    FramePanel panel;
    panel.setBuildMode (true);
    panel.setDimensionalMode (true);

    // No callbacks set: every path is safe.
    panel.builderTones = { { 3, 1, 1 }, { 5, 1, 1 } }; // 1/1 5/4 3/2
    panel.chordBuilder.onInsert();
    panel.chordBuilder.onPreview();
    panel.chordBuilder.onWheel (true, false, -1.0f);
    // The wheel call above moved the pivot from 0 to 1, and the table below starts from 0.
    panel.pivot = 0;

    std::vector<std::tuple<std::string, int, int>> hovers;
    std::vector<std::tuple<std::string, int, int, bool>> inserts;
    int ends = 0;
    panel.onSolutionHover = [&] (const JIChord::Solution& s, int inv, int piv) { hovers.emplace_back (s.ratioText(), inv, piv); };
    panel.onSolutionInsert = [&] (const JIChord::Solution& s, int inv, int piv, bool keep) { inserts.emplace_back (s.ratioText(), inv, piv, keep); };
    panel.onHoverEnd = [&] { ++ends; };

    struct Wheel
    {
        bool ctrl, shift;
        float dy;
        int inversion, pivot;
    };
    // Rows build on each other, as the panel keeps its state between them. Ctrl steps the pivot
    // and shift the inversion, both upwards on a negative dy. The pivot wraps, from 2 to 0 and
    // from 0 to 2, while the inversion goes below zero to -1.
    const Wheel wheels[] {
        { true, false, -1.0f, 0, 1 }, { true, false, -1.0f, 0, 2 }, { true, false, -1.0f, 0, 0 }, // pivot wraps at 3 ratios
        { true, false, 1.0f, 0, 2 },                                                               // and below 0
        { false, true, -1.0f, 1, 2 }, { false, true, 1.0f, 0, 2 }, { false, true, 1.0f, -1, 2 },
        { true, true, -1.0f, -1, 2 }, // both held: no change
    };
    for (const auto& w : wheels)
    {
        panel.chordBuilder.onWheel (w.ctrl, w.shift, w.dy);
        EXPECT_EQ (panel.inversion, w.inversion);
        EXPECT_EQ (panel.pivot, w.pivot);
        ASSERT_FALSE (hovers.empty());
        EXPECT_EQ (hovers.back(), std::make_tuple (std::string ("1/1 5/4 3/2"), w.inversion, w.pivot));
    }
    panel.chordBuilder.onInsert();
    ASSERT_EQ (inserts.size(), 1u);
    // The insert carries the inversion and pivot left by the last wheel row, and its keep flag is
    // false.
    EXPECT_EQ (inserts.back(), std::make_tuple (std::string ("1/1 5/4 3/2"), -1, 2, false));

    // With a single tone there is nothing to insert or preview: the next two calls add no insert
    // and together bring one onHoverEnd.
    panel.builderTones.clear(); // 1/1 alone: no chord
    panel.chordBuilder.onInsert();
    panel.chordBuilder.onPreview();
    EXPECT_EQ (inserts.size(), 1u);
    EXPECT_EQ (ends, 1);
    panel.chordBuilder.onPreviewEnd();
    EXPECT_EQ (ends, 2);
}
