// The arrows of the links: chains, the cycle fallback, fans, trunks with
// their branches, the trunk's alpha, where arrows meet the slave, and which
// strokes curve through a displaced label. Labels are made by hand and the
// strokes recorded as the lines are drawn.

#include "PianoRollRig.h"

#include "theme/ColorPalette.h"

#include <cmath>

namespace
{
using rolltest::RollRig;
using Label = PianoRollComponent::LabelInfo;
using Stroke = PianoRollComponent::LinkStroke;

// Sets the modifier keys for one scope. They are global state in JUCE, so a value left behind
// would change how later tests in the same process draw their links.
struct ScopedModifiers
{
    // A member initialiser runs before the constructor's body, so this holds the keys as they were
    // before the override.
    juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    explicit ScopedModifiers (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    // The destructor also runs when a failed ASSERT leaves the test early.
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = saved; }
};

// Builds a 3:2 link from the master's centre m to the slave's centre s. The slave's box is 54 x 27
// px around s: with s at (300, 100) its left edge lies at x 273, which is where an arrow from the
// left has to end.
Label label (int linkId, int master, juce::Point<float> m, int slave, juce::Point<float> s)
{
    Label l;
    l.linkId = linkId;
    l.masterNoteId = master;
    l.slaveNoteId = slave;
    l.slaveHarmonic = 3;
    l.masterHarmonic = 2;
    l.masterX = m.x;
    l.masterY = m.y;
    l.slaveX = s.x;
    l.slaveY = s.y;
    l.slaveBounds = { s.x - 27.0f, s.y - 13.5f, 54.0f, 27.0f };
    // Label and anchor start on the same point, 0.6 of the way to the slave (x 220 between 100 and
    // 300). A test displaces a label by moving labelX or labelY and leaving the anchor alone.
    l.anchorX = l.labelX = m.x + 0.6f * (s.x - m.x);
    l.anchorY = l.labelY = m.y + 0.6f * (s.y - m.y);
    l.labelWidth = 34.0f;
    return l;
}

struct LinesRig : RollRig
{
    std::vector<Stroke> strokes;
    LinesRig()
    {
        // Strokes are appended as the roll reports them, so an index into the vector is a position
        // in the drawing order.
        roll->onLinkStroke = [this] (const Stroke& s) { strokes.push_back (s); };
    }
    void draw (const std::vector<Label>& labels, bool simple, bool highlightedLayer = false)
    {
        // Each draw is judged alone; without this the strokes of an earlier draw would be counted
        // again.
        strokes.clear();
        juce::Image image (juce::Image::ARGB, 1200, 800, true);
        juce::Graphics g (image);
        // The two flags change places here: draw takes simple first, the roll takes it last. Both
        // are bool, so a mix-up would still compile.
        roll->drawRelationshipLines (g, labels, highlightedLayer, simple);
    }
    // Returns copies in drawing order, which stay valid after the next draw clears the recording.
    std::vector<Stroke> ofKind (Stroke::Kind kind) const
    {
        std::vector<Stroke> out;
        for (const auto& s : strokes)
            if (s.kind == kind)
                out.push_back (s);
        return out;
    }
};

TEST (PianoRollRelationshipLines, ChainsContinueFromEachSlaveAndCyclesFallBackToSingleLinks)
{
    LinesRig r;
    // Note 2 is the slave of link 1 and the master of link 2, which is what joins the two links
    // into one chain.
    r.draw ({ label (1, 1, { 100, 100 }, 2, { 300, 100 }), label (2, 2, { 300, 100 }, 3, { 500, 100 }) }, false);
    ASSERT_EQ (r.strokes.size(), 2u);
    EXPECT_EQ (r.strokes[0].kind, Stroke::chain);
    EXPECT_EQ (r.strokes[0].from, juce::Point<float> (100, 100));
    EXPECT_EQ (r.strokes[1].kind, Stroke::chain);
    EXPECT_EQ (r.strokes[1].from, juce::Point<float> (300, 100)) << "the second starts at the first slave's centre";
    // The slave's centre at 300 less half its 54 px box gives 273.
    EXPECT_EQ (r.strokes[0].to, juce::Point<float> (273, 100)) << "on the slave's left edge";

    // A -> B -> A has no root: both drawn one by one.
    r.draw ({ label (1, 1, { 100, 100 }, 2, { 300, 100 }), label (2, 2, { 300, 100 }, 1, { 100, 100 }) }, false);
    ASSERT_EQ (r.strokes.size(), 2u);
    for (const auto& s : r.strokes)
        EXPECT_EQ (s.kind, Stroke::single);
}

TEST (PianoRollRelationshipLines, WideSpreadsFanOutAndNarrowOnesGrowATrunk)
{
    LinesRig r;
    // The centre of note 1, the master of every link in this test, so the links of each draw form
    // one group.
    const juce::Point<float> o { 300, 300 };
    // Right, down and left: 180 degrees of spread.
    r.draw ({ label (1, 1, o, 2, { 600, 300 }), label (2, 1, o, 3, { 300, 600 }), label (3, 1, o, 4, { 0, 300 }) },
            false);
    ASSERT_EQ (r.ofKind (Stroke::fan).size(), 3u);
    EXPECT_TRUE (r.ofKind (Stroke::trunk).empty());
    for (const auto& s : r.strokes)
        EXPECT_EQ (s.from, o);

    // Three close together to the right, 300 px away: a 120 px trunk, then bends -0.2, 0, +0.2 in angle order.
    r.draw ({ label (1, 1, o, 2, { 600, 320 }), label (2, 1, o, 3, { 600, 280 }), label (3, 1, o, 4, { 600, 300 }) },
            false);
    const auto trunk = r.ofKind (Stroke::trunk);
    ASSERT_EQ (trunk.size(), 1u);
    // The nearest slave is link 3's, exactly 300 px away, and 0.4 x 300 = 120 puts the trunk's end
    // at x 420. The other two lie 20 px above and below, so they cancel out and the trunk runs
    // level.
    EXPECT_NEAR (trunk[0].to.x, 420.0f, 0.01f);
    EXPECT_NEAR (trunk[0].to.y, 300.0f, 0.01f);
    const auto branches = r.ofKind (Stroke::branch);
    ASSERT_EQ (branches.size(), 3u);
    // Angles from the master in [0, 2 pi): 0 (link 3), just above 0 (link 1), just below 2 pi (link 2).
    const int order[] = { 3, 1, 2 };
    // The bends follow the sorted position, not the order in which the labels were passed.
    const float bends[] = { -0.2f, 0.0f, 0.2f };
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (branches[k].from, trunk[0].to);
        EXPECT_NEAR (branches[k].bend, bends[k], 1e-6f);
        // y grows downwards, so link 1 at y 320 has a small positive angle, while link 2 at y 280
        // has a negative one that wraps to just below 2 pi and sorts last.
        EXPECT_EQ (branches[k].linkId, order[k]) << k;
    }

    // 0.4 x the nearest distance of 37.5 is 15 px: no trunk, the branches leave the master.
    r.draw ({ label (1, 1, o, 2, { 337.5f, 300 }), label (2, 1, o, 3, { 350, 310 }) }, false);
    EXPECT_TRUE (r.ofKind (Stroke::trunk).empty());
    ASSERT_EQ (r.ofKind (Stroke::branch).size(), 2u);
    EXPECT_EQ (r.ofKind (Stroke::branch)[0].from, o);
}

TEST (PianoRollRelationshipLines, ALongerTrunkIsFainterAndDimUnlessHighlightedOrAlt)
{
    struct Case
    {
        float distance; // of the nearest slave; the trunk is 0.4 of it
        bool highlighted, alt;
        // A negative value marks the dim case, whose alpha is worked out from the theme colour
        // below instead of being written here.
        float alpha;
    };
    // The trunks are 400 and 100 px long; both alphas fit 1 - length / 800, which gives 0.5 and
    // 0.875.
    const Case cases[] = {
        { 1000.0f, true, false, 0.5f },          { 250.0f, true, false, 0.875f },
        { 250.0f, false, false, -1.0f }, { 250.0f, false, true, 0.875f },
    };
    for (const auto& c : cases)
    {
        LinesRig r;
        // Passing 0 also clears the keys, so a case without alt does not depend on what is held
        // down while the tests run.
        ScopedModifiers mods (c.alt ? juce::ModifierKeys::altModifier : 0);
        const juce::Point<float> o { 10, 400 };
        auto a = label (1, 1, o, 2, { 10 + c.distance, 390 });
        auto b = label (2, 1, o, 3, { 10 + c.distance, 410 });
        // Highlighting is set on the labels and, in the draw below, on the layer, so that the two
        // agree.
        a.highlighted = b.highlighted = c.highlighted;
        r.draw ({ a, b }, false, c.highlighted);
        const auto trunk = r.ofKind (Stroke::trunk);
        ASSERT_EQ (trunk.size(), 1u);
        // Dim (0.875 x 0.15 as given) is too faint on the grid: lifted until it reads at 3:1.
        const float wanted = c.alpha >= 0.0f ? c.alpha
                                             : PianoRollComponent::legibleLinkStroke (ColorPalette::textQuaternary.withAlpha (0.875f * 0.15f))
                                                   .getFloatAlpha();
        EXPECT_NEAR (trunk[0].alpha, wanted, 1e-4f) << c.distance << (c.highlighted ? " highlighted" : "")
                                                    << (c.alt ? " alt" : "");
        if (c.alpha < 0.0f)
        {
            // The wanted value comes from legibleLinkStroke itself, so this separate check is what
            // shows that the alpha really rose above 0.13125.
            EXPECT_GT (trunk[0].alpha, 0.875f * 0.15f);
        }
    }
}

TEST (PianoRollRelationshipLines, ArrowsEndOnTheSlaveEdgeShortOfAZeroWidthSlaveOrAtTheCentreFromInside)
{
    RollRig r;
    // The slave's box spans x 73 to 127 and y -13.5 to 13.5, with y growing downwards.
    auto l = label (1, 1, { 0, 0 }, 2, { 100, 0 });
    EXPECT_EQ (r.roll->getArrowTipOnSlaveEdge (0, 0, l), juce::Point<float> (73, 0));
    EXPECT_EQ (r.roll->getArrowTipOnSlaveEdge (100, 50, l), juce::Point<float> (100, 13.5f)) << "from below: bottom edge";
    // From a start inside the box there is no edge to cross on the way to the centre, hence the
    // centre itself.
    EXPECT_EQ (r.roll->getArrowTipOnSlaveEdge (110, 5, l), juce::Point<float> (100, 0)) << "from inside: the centre";

    l.slaveBounds = { 100, -13.5f, 0, 27 };
    // The gap is the smaller of 16 px and 0.35 of the distance: from 100 px away 0.35 would be 35,
    // so 16 applies.
    EXPECT_EQ (r.roll->getArrowTipOnSlaveEdge (0, 0, l), juce::Point<float> (84, 0)) << "16 px short";
    // Here 0.35 x 20 = 7 is the smaller, which keeps the tip between the start and the slave.
    EXPECT_EQ (r.roll->getArrowTipOnSlaveEdge (80, 0, l), juce::Point<float> (93, 0)) << "0.35 of 20 short";
}

TEST (PianoRollRelationshipLines, DisplacedLabelsBendOnlySimpleAndChainArrows)
{
    LinesRig r;
    // Takes the label by value and moves it 30 px down from its anchor.
    auto displaced = [] (Label l) {
        l.labelY += 30.0f;
        return l;
    };
    const juce::Point<float> o { 300, 300 };
    r.draw ({ displaced (label (1, 1, o, 2, { 600, 300 })) }, true);
    ASSERT_EQ (r.strokes.size(), 1u);
    EXPECT_TRUE (r.strokes[0].curvedThroughLabel) << "simple";

    // A lone link outside simple mode is drawn as a chain of one.
    r.draw ({ displaced (label (1, 1, o, 2, { 600, 300 })) }, false);
    ASSERT_EQ (r.strokes.size(), 1u);
    EXPECT_EQ (r.strokes[0].kind, Stroke::chain);
    EXPECT_TRUE (r.strokes[0].curvedThroughLabel) << "chain";

    r.draw ({ displaced (label (1, 1, o, 2, { 600, 320 })), displaced (label (2, 1, o, 3, { 600, 280 })) }, false);
    for (const auto& s : r.strokes)
        EXPECT_FALSE (s.curvedThroughLabel) << "trunk and branches";
    r.draw ({ displaced (label (1, 1, o, 2, { 600, 300 })), displaced (label (2, 1, o, 3, { 0, 300 })) }, false);
    // Opposite directions give the spread that makes a fan; the count also ensures that the loop
    // below has strokes to look at.
    ASSERT_EQ (r.ofKind (Stroke::fan).size(), 2u);
    for (const auto& s : r.strokes)
        EXPECT_FALSE (s.curvedThroughLabel) << "fan";

    // A label moved by 2 px or less counts as on its anchor.
    auto nudged = label (1, 1, o, 2, { 600, 300 });
    // Exactly 2 px, the largest shift that still leaves the arrow straight.
    nudged.labelX += 2.0f;
    r.draw ({ nudged }, true);
    EXPECT_FALSE (r.strokes[0].curvedThroughLabel);
}
} // namespace
