/*
 * Compares the algorithm tables in Dx7Algorithms with a chart typed in separately, then checks how
 * Dx7AlgorithmDiagram places, limits and colours the operators. The chart, the titles and the
 * failure messages count operators and algorithms from 1, while the tables and the diagram's calls
 * count from 0, so the helpers and tests convert between the two. Carriers are compared as bit
 * masks and connections as sets, with a few rows also compared as text to pin their order.
 */
#include "FmControlsRig.h"

#include "synthpanels/Dx7AlgorithmDiagram.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace
{
// The printed chart of the 32 algorithms, written down by hand: carriers and
// "modulator>target" connections, operators counted from 1.
struct ChartRow
{
    // One digit per carrier: "135" means operators 1, 3 and 5.
    const char* carriers;
    // Two digits per connection, modulator first: in "21 43" operator 2 modulates 1 and 4
    // modulates 3. Pairs must be split by exactly one space with none at the end, because
    // chartLinks steps by fixed amounts.
    const char* links;
};
const ChartRow chart[32] = {
    { "13", "21 43 54 65" },          { "13", "21 43 54 65" },          { "14", "21 32 54 65" },
    { "14", "21 32 54 65" },          { "135", "21 43 65" },            { "135", "21 43 65" },
    { "13", "21 43 53 65" },          { "13", "21 43 53 65" },          { "13", "21 43 53 65" },
    { "14", "21 32 54 64" },          { "14", "21 32 54 64" },          { "13", "21 43 53 63" },
    { "13", "21 43 53 63" },          { "13", "21 43 54 64" },          { "13", "21 43 54 64" },
    { "1", "21 31 51 43 65" },        { "1", "21 31 51 43 65" },        { "1", "21 31 41 54 65" },
    { "145", "21 32 64 65" },         { "124", "31 32 54 64" },         { "1245", "31 32 64 65" },
    { "1345", "21 63 64 65" },        { "1245", "32 64 65" },           { "12345", "63 64 65" },
    { "12345", "64 65" },             { "124", "32 54 64" },            { "124", "32 54 64" },
    { "136", "21 43 54" },            { "1235", "43 65" },              { "1236", "43 54" },
    { "12345", "65" },                { "123456", "" },
};

// Turns a chart row's connections into zero-based (modulator, target) pairs, the form the routing
// table uses. An empty row gives an empty set.
std::set<std::pair<int, int>> chartLinks (const char* text)
{
    std::set<std::pair<int, int>> links;
    // A step of 3 skips a pair and its space, and a step of 2 after the last pair lands on the
    // terminator. "21 43" gives {1, 0}, then {3, 2}, then stops.
    for (const char* p = text; p[0] != '\0'; p += (p[2] == ' ' ? 3 : 2))
        links.insert ({ p[0] - '1', p[1] - '1' });
    return links;
}

// Sets bit n - 1 for each carrier n, so "13" sets bits 0 and 2 and gives 0b000101.
int chartCarriers (const char* text)
{
    int bits = 0;
    for (const char* p = text; *p != '\0'; ++p)
        bits |= 1 << (*p - '1');
    return bits;
}

// The routing of one algorithm in table order, operators counted from 1.
std::string routingText (int algorithm)
{
    // Takes a zero-based algorithm and keeps the pairs in stored order, which the set comparison
    // against the chart can't see.
    const auto& r = Dx7Algorithms::algorithmRouting[(size_t) algorithm];
    std::string text;
    for (int i = 0; i < r.count; ++i)
        text += (i > 0 ? ", " : "") + std::to_string (r.pairs[i][0] + 1) + "->" + std::to_string (r.pairs[i][1] + 1);
    return text;
}
} // namespace

TEST (Dx7Algorithms, AllThirtyTwoMatchTheChart)
{
    for (int a = 0; a < 32; ++a)
    {
        EXPECT_EQ (Dx7Algorithms::algorithmCarriers[(size_t) a], chartCarriers (chart[a].carriers)) << "algorithm " << a + 1;
        const auto& r = Dx7Algorithms::algorithmRouting[(size_t) a];
        std::set<std::pair<int, int>> links;
        for (int i = 0; i < r.count; ++i)
        {
            // With every modulator numbered above its target, no chain of connections can loop
            // back on itself.
            EXPECT_GT (r.pairs[i][0], r.pairs[i][1]) << "a modulator is numbered above its target";
            links.insert ({ r.pairs[i][0], r.pairs[i][1] });
        }
        // The set drops repeats, so a pair stored twice would pass the chart comparison. Comparing
        // its size with the count catches that.
        EXPECT_EQ ((int) links.size(), (int) r.count) << "no pair twice, algorithm " << a + 1;
        EXPECT_EQ (links, chartLinks (chart[a].links)) << "algorithm " << a + 1;
    }
}

TEST (Dx7Algorithms, TellingRowsInTableOrder)
{
    struct Case
    {
        // Counted from 1, hence the - 1 at each table lookup.
        int algorithm;
        // The lowest bit is operator 1, so 0b011001 means operators 1, 4 and 5.
        int carriers;
        const char* pairs;
    };
    const Case cases[] = {
        { 1, 0b000101, "6->5, 5->4, 4->3, 2->1" },
        { 5, 0b010101, "6->5, 4->3, 2->1" },
        { 16, 0b000001, "6->5, 4->3, 5->1, 3->1, 2->1" },
        { 19, 0b011001, "6->5, 6->4, 3->2, 2->1" },
        { 32, 0b111111, "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Dx7Algorithms::algorithmCarriers[(size_t) c.algorithm - 1], c.carriers) << c.algorithm;
        EXPECT_EQ (routingText (c.algorithm - 1), c.pairs) << c.algorithm;
    }
}

TEST (Dx7AlgorithmDiagram, RowsOfCarriersAndModulators)
{
    const juce::Rectangle<int> bounds (0, 0, 180, 100);
    {
        const auto layout = Dx7AlgorithmDiagram::layoutFor (31, bounds);
        // The y values are compared exactly, so nodes of one row must get the identical float, not
        // just a close one.
        std::set<float> rows;
        for (int op = 0; op < 6; ++op)
        {
            EXPECT_TRUE (layout.carrier[(size_t) op]);
            rows.insert (layout.centres[(size_t) op].y);
        }
        EXPECT_EQ (rows.size(), 1u) << "algorithm 32: one bottom row";
        for (int op = 1; op < 6; ++op)
            EXPECT_GT (layout.centres[(size_t) op].x, layout.centres[(size_t) op - 1].x) << "in operator order";
        EXPECT_EQ (Dx7Algorithms::algorithmRouting[31].count, 0) << "no lines";
    }
    {
        // Index 15 is algorithm 16, whose single carrier is operator 1. Its five modulators fill
        // two rows above it.
        const auto layout = Dx7AlgorithmDiagram::layoutFor (15, bounds);
        EXPECT_TRUE (layout.carrier[0]);
        const float bottom = layout.centres[0].y;
        const float top = layout.centres[1].y, middle = layout.centres[3].y;
        EXPECT_LT (top, middle);
        EXPECT_LT (middle, bottom);
        for (int op : { 1, 2 })
            EXPECT_FLOAT_EQ (layout.centres[(size_t) op].y, top) << "operators 2 and 3 on the top row";
        for (int op : { 3, 4, 5 })
            EXPECT_FLOAT_EQ (layout.centres[(size_t) op].y, middle) << "operators 4, 5, 6 in the middle";
        for (int op = 1; op < 6; ++op)
            EXPECT_FALSE (layout.carrier[(size_t) op]);
        // Half of the 180 px width.
        EXPECT_FLOAT_EQ (layout.centres[0].x, 90.0f) << "one carrier centred";
        EXPECT_FLOAT_EQ (layout.centres[4].x, 90.0f) << "the middle of three centred";
    }
    {
        // A large diagram keeps its nodes at 16 px, 25.6 px apart.
        const auto layout = Dx7AlgorithmDiagram::layoutFor (31, { 0, 0, 400, 300 });
        EXPECT_FLOAT_EQ (layout.nodeSize, 16.0f);
        EXPECT_FLOAT_EQ (layout.centres[1].x - layout.centres[0].x, 25.6f);
        // The sum comes to 286.8. The carrier row's centre lies 11.2 px, or 0.7 of a node, above y
        // = 298, which is the bottom edge less a 2 px margin. The 14 px at the top cancels out.
        EXPECT_FLOAT_EQ (layout.centres[0].y, 2.0f + 14.0f + (296.0f - 14.0f) - 11.2f);
    }
}

TEST (Dx7AlgorithmDiagram, AlgorithmIsLimitedAndTitled)
{
    Dx7AlgorithmDiagram diagram;
    EXPECT_EQ (diagram.titleText(), "ALG 1");
    // Algorithms are passed from 0 to 31: 40 is held at 31 and shown as 32, and -3 is held at 0.
    diagram.setAlgorithm (40);
    EXPECT_EQ (diagram.titleText(), "ALG 32");
    diagram.setAlgorithm (-3);
    EXPECT_EQ (diagram.getAlgorithm(), 0);
    diagram.setSize (0, 0);
    // paint is called directly, so it needs some image to draw into even though the diagram itself
    // has no area.
    juce::Image empty (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (empty);
    diagram.paint (g); // a zero-sized diagram paints without trouble
}

TEST (Dx7AlgorithmDiagram, PicturesOfAlgorithms1And16And32)
{
    for (int algorithm : { 1, 16, 32 })
    {
        Dx7AlgorithmDiagram diagram;
        diagram.setBounds (0, 0, 180, 96);
        diagram.setAlgorithm (algorithm - 1);
        const auto image = fmtest::picture (diagram);
        // Beside each number, inside its circle: blue for a carrier, orange for a modulator.
        const auto layout = Dx7AlgorithmDiagram::layoutFor (algorithm - 1, diagram.getLocalBounds());
        for (int op = 0; op < 6; ++op)
        {
            // Moving 4 px right of the centre avoids the digit's own colour. The picture has two
            // pixels per layout unit, so a centre at x = 90 is sampled at (90 + 4) * 2 = 188.
            const auto at = (layout.centres[(size_t) op] + juce::Point<float> (4.0f, 0.0f)) * 2.0f;
            const auto pixel = image.getPixelAt ((int) at.x, (int) at.y);
            // Comparing red with blue, not exact colours, leaves room for changes of shade.
            if (layout.carrier[(size_t) op])
                EXPECT_GT (pixel.getBlue(), pixel.getRed()) << "algorithm " << algorithm << " operator " << op + 1;
            else
                EXPECT_GT (pixel.getRed(), pixel.getBlue()) << "algorithm " << algorithm << " operator " << op + 1;
        }
        uitest::savePng (image, "fm-algorithm-" + juce::String (algorithm));
    }
}
