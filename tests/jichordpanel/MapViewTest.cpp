// The map: placement of the first chord's 1/1, the transform under zoom and
// pan, the empty map, the single-tone hit test against chord centres, the
// shape catalogue's goldens, switching to and from a shape, and the
// selected chord's label box.

#include "PanelRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Panel = JIChordPanelComponent;
using JIChord::Ratio;

namespace
{
std::vector<JIChord::Solution> twoChords()
{
    return { JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), JIChord::makeSolution ({ { 3, 2 }, { 15, 8 }, { 9, 8 } }) };
}

// The generator is replaced by one that returns list, so a test changes the map by editing list,
// clearing solutionCache and calling rebuildSolutions(), in that order. Both lambdas capture this
// and are valid just as long as the panel itself.
struct MapPanel : Panel
{
    std::vector<JIChord::Solution> list = twoChords();
    int hoverEnds = 0;

    MapPanel()
    {
        generateList = [this] (const CacheKey&, const std::vector<int>&) { return list; };
        onHoverEnd = [this] { ++hoverEnds; };
        setSize (520, 420);
        setMapView (true);
        // The base constructor already leaves the panel with a list, made before generateList was
        // replaced. Emptying the cache makes the rebuild ask the stub instead of finding an
        // earlier result.
        solutionCache.clear();
        rebuildSolutions();
    }

    // Calls paint() directly on an image that starts fully transparent, so a pixel with alpha
    // above zero was drawn by the content. The pixel checks in the tests depend on that clear
    // start.
    juce::Image paintContent()
    {
        juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
        juce::Graphics g (image);
        content.paint (g);
        return image;
    }
};

std::vector<std::string> texts (const std::vector<Ratio>& ratios)
{
    std::vector<std::string> out;
    for (const auto& r : ratios)
        out.push_back (r.text());
    return out;
}

// Returns an index into items, past any leading headers, or -1 when there is no chord. Callers
// assert it is not negative before casting it to size_t.
int firstChord (const Panel& panel)
{
    for (size_t i = 0; i < panel.items.size(); ++i)
        if (! panel.items[i].isHeader)
            return (int) i;
    return -1;
}

int chordItems (const Panel& panel)
{
    int n = 0;
    for (const auto& item : panel.items)
        n += item.isHeader ? 0 : 1;
    return n;
}
} // namespace

TEST (JIChordPanelMap, FirstChordsUnisonSitsAtTheCanvasCentre)
{
    MapPanel panel;
    ASSERT_FALSE (panel.usesListLayout());
    ASSERT_GE (panel.content.getWidth(), 160);
    const juce::Point<float> centre (panel.content.getWidth() * 0.5f, panel.content.getHeight() * 0.5f);
    const auto unison = panel.ratioPixel ({ 1, 1 });
    EXPECT_NEAR (unison.x, centre.x, 0.01f);
    EXPECT_NEAR (unison.y, centre.y, 0.01f);
    EXPECT_FLOAT_EQ (panel.mapScale, 130.0f);

    // Zoom scales about the canvas centre, pan shifts on top.
    struct Case
    {
        float zoom;
        juce::Point<float> pan, lattice;
    };
    // Distances from the origin's pixel are easy to check: at zoom 2, lattice (1, 0.5) lies 1 *
    // 130 * 2 = 260 px right and 0.5 * 130 * 2 = 130 px down from it. The last case uses lattice
    // (0, 0), leaving the offset from the centre scaled by 8, plus the pan.
    const Case cases[] { { 1.0f, { 0, 0 }, { 1, 0 } }, { 2.0f, { 0, 0 }, { 1, 0.5f } }, { 0.5f, { 10, -7 }, { -1, 2 } }, { 8.0f, { -3, 4 }, { 0, 0 } } };
    for (const auto& c : cases)
    {
        panel.mapZoom = c.zoom;
        panel.mapPan = c.pan;
        const auto p = panel.latticeToPixel (c.lattice);
        const auto expected = (c.lattice * 130.0f + panel.mapOffset - centre) * c.zoom + centre + c.pan;
        EXPECT_NEAR (p.x, expected.x, 0.01f);
        EXPECT_NEAR (p.y, expected.y, 0.01f);
    }

    // Each chord's square is centred on its centroid's pixel.
    panel.mapZoom = 1.5f;
    panel.mapPan = { 12, 3 };
    // latticeToPixel() reads zoom and pan when called, but item.bounds are stored by the layout
    // and go stale when those fields are written directly. They hold whole pixels, hence the
    // tolerance of 1 below.
    panel.layoutContent();
    for (const auto& item : panel.items)
        if (! item.isHeader)
        {
            const auto c = panel.latticeToPixel (item.centroid);
            EXPECT_NEAR (item.bounds.getCentreX(), c.x, 1.0f);
            EXPECT_NEAR (item.bounds.getCentreY(), c.y, 1.0f);
        }
}

TEST (JIChordPanelMap, EmptyMapDrawsAxesOriginAndHintOnly)
{
    MapPanel panel;
    panel.list.clear();
    panel.solutionCache.clear();
    panel.rebuildSolutions();
    ASSERT_EQ (chordItems (panel), 0);
    Ratio hit;
    const auto o = panel.latticeToPixel ({}).toInt();
    EXPECT_FALSE (panel.hitTestSingleNote (o, hit));
    EXPECT_EQ (panel.hitTestItem (o), -1);
    EXPECT_EQ (panel.content.emptyText(), "No pairwise-clean chords");

    const auto image = panel.paintContent();
    EXPECT_GT (image.getPixelAt (o.x, o.y).getAlpha(), 0); // origin dot
    const auto three = panel.latticeToPixel ({ 0.5f, 0.0f }); // half way along the 3 axis
    bool axis = false;
    for (int dy = -2; dy <= 2; ++dy)
        axis = axis || image.getPixelAt ((int) three.x, (int) three.y + dy).getAlpha() > 0;
    EXPECT_TRUE (axis);
    bool hint = false;
    for (int x = 6; x < 200 && ! hint; ++x)
        for (int y = image.getHeight() - 14; y < image.getHeight() - 2; ++y)
            hint = hint || image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (hint);
}

TEST (JIChordPanelMap, SharedToneHitsThroughEitherChordAndNearerCentreWins)
{
    MapPanel panel;
    ASSERT_EQ (chordItems (panel), 2);
    Ratio hit;
    const auto fifth = panel.ratioPixel ({ 3, 2 });
    ASSERT_TRUE (panel.hitTestSingleNote (fifth.toInt(), hit));
    EXPECT_EQ (hit, (Ratio { 3, 2 }));

    for (const auto& only : twoChords()) // each chord alone still offers the shared tone
    {
        panel.list = { only };
        panel.solutionCache.clear();
        panel.rebuildSolutions();
        ASSERT_TRUE (panel.hitTestSingleNote (panel.ratioPixel ({ 3, 2 }).toInt(), hit));
        EXPECT_EQ (hit, (Ratio { 3, 2 }));
    }

    // Zoomed out, a dyad's centre lies 16 px from its tones.
    panel.list = { JIChord::makeSolution ({ { 1, 1 }, { 3, 2 } }) };
    panel.solutionCache.clear();
    panel.rebuildSolutions();
    panel.mapZoom = 0.25f;
    panel.layoutContent();
    const auto tone = panel.ratioPixel ({ 3, 2 });
    const int dyad = firstChord (panel);
    ASSERT_GE (dyad, 0);
    const auto centre = panel.latticeToPixel (panel.items[(size_t) dyad].centroid);
    // Unit vector from the tone to the centre. The tones are 130 * 0.25 = 32.5 px apart, so the
    // centre is 16.25 px away. Ten px along the vector leaves about 6 px to the centre and the
    // chord wins; five px the other way is about 21 px from the centre and the tone wins.
    const auto towards = (centre - tone) / tone.getDistanceFrom (centre);
    EXPECT_FALSE (panel.hitTestSingleNote ((tone + towards * 10.0f).toInt(), hit)); // the centre is nearer
    EXPECT_TRUE (panel.hitTestSingleNote ((tone - towards * 5.0f).toInt(), hit));
    EXPECT_EQ (panel.hitTestItem ((tone + towards * 10.0f).toInt()), dyad);
}

TEST (JIChordPanelMap, HexanyGoldens)
{
    // The tones are products of two different factors, moved into one octave: 1*3 gives 3/2, 3*5
    // gives 15/8, 5*7 gives 35/32. Their order matters because edges refer to tones by index.
    const auto h = Panel::makeHexany (1, 3, 5, 7, "H");
    EXPECT_EQ (texts (h.tones), (std::vector<std::string> { "3/2", "5/4", "7/4", "15/8", "21/16", "35/32" }));
    ASSERT_EQ (h.edges.size(), 12u);
    int degree[6] {};
    for (const auto& [a, b] : h.edges)
    {
        ++degree[a];
        ++degree[b];
        EXPECT_LT (a, b);
    }
    for (int d : degree)
        EXPECT_EQ (d, 4);
    ASSERT_EQ (h.chords.size(), 8u);
    // The first triad shares the factor 1 (1*5, 1*3, 1*7); the second is made of the pairs of 3, 5
    // and 7 without it.
    EXPECT_EQ (h.chords[0].ratioText(), "5/4 3/2 7/4");
    EXPECT_EQ (h.chords[1].ratioText(), "35/32 21/16 15/8");
}

TEST (JIChordPanelMap, DiamondGoldens)
{
    // Tones are quotients of two factors, moved into one octave and grouped by denominator: over 1
    // come 1/1, 3/2, 5/4, over 3 come 4/3 and 5/3, over 5 come 8/5 and 6/5. The repeated 1/1 is
    // kept once, so three factors give 9 - 3 + 1 = 7 tones and four give 16 - 4 + 1 = 13.
    const auto d5 = Panel::makeDiamond ({ 1, 3, 5 }, "D5");
    EXPECT_EQ (texts (d5.tones), (std::vector<std::string> { "1/1", "3/2", "5/4", "4/3", "5/3", "8/5", "6/5" }));
    ASSERT_EQ (d5.chords.size(), 6u);
    EXPECT_EQ (d5.chords[0].ratioText(), "1/1 5/4 3/2");
    EXPECT_EQ (d5.edges.size(), 12u); // two per chord, not merged

    const auto d7 = Panel::makeDiamond ({ 1, 3, 5, 7 }, "D7");
    EXPECT_EQ (d7.tones.size(), 13u);
    ASSERT_EQ (d7.chords.size(), 8u);
    size_t ratios = 0;
    for (const auto& c : d7.chords)
        ratios += c.ratios.size();
    EXPECT_EQ (ratios, 32u);

    const auto bad = Panel::makeDiamond ({ 1, 0 }, "D0"); // a non-positive factor gives 1/1
    EXPECT_EQ (texts (bad.tones), (std::vector<std::string> { "1/1" }));

    Panel panel;
    ASSERT_EQ (panel.shapes().size(), 3u);
    // The literals are split after \xb7 because a hex escape takes in every hex digit that
    // follows; joined, the 3, 5 or 7 would become part of it.
    EXPECT_EQ (panel.shapes()[0].name, juce::String (juce::CharPointer_UTF8 ("Hexany 1\xc2\xb7" "3\xc2\xb7" "5\xc2\xb7" "7")));
    EXPECT_EQ (panel.shapes()[1].name, "Diamond 5");
    EXPECT_EQ (panel.shapes()[2].name, "Diamond 7");
}

TEST (JIChordPanelMap, ApplyShapeAndLeaveIt)
{
    MapPanel panel;
    panel.setMapView (false);
    panel.inversion = 3;
    panel.pivot = 1;
    // Switching views may already have called onHoverEnd. From here each applyShape() call adds
    // one, so the arguments 0, 2, -1, 1 and 7 bring the count to 5.
    panel.hoverEnds = 0;
    panel.applyShape (0);
    EXPECT_TRUE (panel.shapeActive);
    EXPECT_FALSE (panel.usesListLayout());
    EXPECT_EQ (panel.items.size(), 8u);
    EXPECT_EQ (panel.inversion, 0);
    EXPECT_EQ (panel.pivot, 0);
    EXPECT_EQ (panel.hoverEnds, 1);
    EXPECT_EQ (panel.shapesButton.label, juce::String (juce::CharPointer_UTF8 ("Hexany 1\xc2\xb7" "3\xc2\xb7" "5\xc2\xb7" "7")));
    Ratio hit;
    EXPECT_TRUE (panel.hitTestSingleNote (panel.ratioPixel ({ 35, 32 }).toInt(), hit));
    EXPECT_EQ (hit, (Ratio { 35, 32 }));

    panel.applyShape (2);
    // Both shapes have eight chords, so the label is what shows that the switch happened.
    EXPECT_EQ (panel.items.size(), 8u);
    EXPECT_EQ (panel.shapesButton.label, "Diamond 7");

    panel.applyShape (-1);
    EXPECT_FALSE (panel.shapeActive);
    EXPECT_TRUE (panel.usesListLayout());
    EXPECT_EQ (panel.hoverEnds, 3); // leaving ends the hover once
    EXPECT_EQ (panel.shapesButton.label, juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x86 Shapes")));
    EXPECT_EQ (chordItems (panel), 2);

    panel.applyShape (1);
    panel.applyShape (7); // beyond the catalogue: once too
    EXPECT_FALSE (panel.shapeActive);
    EXPECT_EQ (panel.hoverEnds, 5);
}

TEST (JIChordPanelMap, LabelOfASuggestionWithoutRootAndBoxKeptInside)
{
    MapPanel panel;
    JIChord::Suggestion s;
    s.solution = JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } });
    s.addedRatioIndices = { 2 };
    s.rootFrequency = 0.0;
    // The item points into suggestions by index, so the suggestion is stored first. The items are
    // filled by hand, with no rebuild afterwards that would replace them.
    panel.suggestions = { s };
    panel.items.clear();
    Panel::Item item;
    item.solution = s.solution;
    item.suggestionIndex = 0;
    panel.items.push_back (item);
    panel.layoutContent();
    panel.hoveredIndex = 0;
    panel.paintContent();
    EXPECT_TRUE (panel.lastLabelText.startsWith ("? ")) << panel.lastLabelText;
    EXPECT_TRUE (panel.lastLabelText.endsWith (Panel::getJIChordLabel (s.solution))) << panel.lastLabelText;

    const juce::Point<float> pans[] { { -2000, 0 }, { 2000, 0 }, { 0, 2000 }, { 0, -2000 }, { 2000, 2000 } };
    for (const auto& pan : pans)
    {
        panel.mapPan = pan;
        panel.layoutContent();
        // Emptied before each paint, so a label that is not drawn cannot pass with the box of the
        // previous pan.
        panel.lastLabelBox = {};
        panel.paintContent();
        EXPECT_FALSE (panel.lastLabelBox.isEmpty());
        EXPECT_TRUE (panel.content.getLocalBounds().contains (panel.lastLabelBox)) << panel.lastLabelBox.toString();
    }
}

TEST (JIChordPanelMap, SongViewEmptyText)
{
    MapPanel panel;
    panel.setSongView (1);
    panel.items.clear();
    EXPECT_EQ (panel.content.emptyText(), "Link some notes to build a lattice");
}

TEST (JIChordPanelMap, SpokesJoinEachCentreToItsTones)
{
    MapPanel panel;
    // 15/8 is one step along 3 and one along 5, so the line from 1/1 does not follow an axis and
    // ink at the middle of a spoke cannot come from one.
    panel.list = { JIChord::makeSolution ({ { 1, 1 }, { 15, 8 } }) }; // spokes off the axes
    panel.solutionCache.clear();
    panel.rebuildSolutions();
    const int i = firstChord (panel);
    ASSERT_GE (i, 0);
    for (const float zoom : { 1.0f, 3.0f })
    {
        panel.mapZoom = zoom;
        panel.layoutContent();
        const auto image = panel.paintContent();
        const auto centre = panel.items[(size_t) i].bounds.getCentre().toFloat();
        for (const auto& r : panel.items[(size_t) i].solution.ratios)
        {
            const auto t = panel.ratioPixel (r);
            // Zoom can push a tone off the canvas. The middle of its spoke may then be off the
            // image too, where getPixelAt() returns transparent black.
            if (! panel.content.getLocalBounds().toFloat().contains (t))
                continue;
            const auto mid = (centre + t) * 0.5f;
            int alpha = 0;
            for (int dy = -1; dy <= 1; ++dy)
                alpha = std::max (alpha, (int) image.getPixelAt ((int) mid.x, (int) mid.y + dy).getAlpha());
            EXPECT_GT (alpha, 0) << r.text() << " zoom " << zoom;
            EXPECT_EQ (image.getPixelAt ((int) mid.x, (int) mid.y + 12).getAlpha(), 0); // and nothing beside them
        }
    }
}
