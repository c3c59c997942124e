// The two-part labels of the links (halves, gap, colours, dimming) and the
// virtual root of the selected link (its pitch, and the badge's click area,
// which lasts only while the link stays selected).

#include "PianoRollRig.h"

#include "theme/Contrast.h"

namespace
{
using rolltest::RollRig;
using Label = PianoRollComponent::LabelInfo;

struct ScopedModifiers
{
    juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    explicit ScopedModifiers (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = saved; }
};

Label ratio (int slaveHarmonic, int masterHarmonic, bool highlighted = false)
{
    Label l;
    l.slaveHarmonic = slaveHarmonic;
    l.masterHarmonic = masterHarmonic;
    l.labelX = 200.0f;
    l.labelY = 100.0f;
    l.highlighted = highlighted;
    return l;
}

TEST (PianoRollRelationshipLabels, HalvesShowSlaveThenMasterTwoPixelsApartAndWidenForLongNumbers)
{
    const auto halves = PianoRollComponent::relationshipLabelHalves (ratio (3, 2));
    const auto& n = halves.numerator;
    const auto& d = halves.denominator;
    EXPECT_GE (n.getWidth(), 16.0f);
    EXPECT_NEAR (n.getWidth(), d.getWidth(), 1.0f) << "one digit each";
    EXPECT_FLOAT_EQ (d.getX() - n.getRight(), 2.0f) << "the gap";
    EXPECT_FLOAT_EQ ((n.getX() + d.getRight()) / 2.0f, 200.0f) << "centred";
    EXPECT_EQ (n.getY(), 91.0f);
    EXPECT_EQ (n.getHeight(), 18.0f);

    // Three digits widen their half by the text; the other half stays at one digit's width.
    const auto wide = PianoRollComponent::relationshipLabelHalves (ratio (128, 1));
    EXPECT_GT (wide.numerator.getWidth(), n.getWidth() + 8.0f);
    EXPECT_NEAR (wide.denominator.getWidth(), d.getWidth(), 1.0f);
    EXPECT_FLOAT_EQ (wide.denominator.getX() - wide.numerator.getRight(), 2.0f);
    EXPECT_FLOAT_EQ ((wide.numerator.getX() + wide.denominator.getRight()) / 2.0f, 200.0f) << "centred";
}

TEST (PianoRollRelationshipLabels, HighlightedLabelsContrastTheirTextAndOthersAreDimUnlessAlt)
{
    // Over many ratios the text is black on light fills and white on dark ones, and both occur.
    bool sawBlack = false, sawWhite = false;
    for (int s = 1; s <= 16; ++s)
        for (int m = 1; m <= 16; ++m)
        {
            const auto c = PianoRollComponent::relationshipLabelColours (ratio (s, m, true), 0.15f);
            EXPECT_NEAR (c.fill.getFloatAlpha(), 0.95f, 0.005f);
            const bool light = c.fill.getPerceivedBrightness() > 0.5f;
            EXPECT_EQ (c.text, light ? juce::Colours::black : juce::Colours::white) << s << ":" << m;
            sawBlack = sawBlack || light;
            sawWhite = sawWhite || ! light;
        }
    EXPECT_TRUE (sawBlack && sawWhite);

    struct Case
    {
        bool alt;
        float fillAlpha, textAlpha, dividerAlpha;
    };
    // Dim text is lifted from 0.15 until it reads (LinksAndLabelTextsReachTheirContrastOverTheGrid).
    const Case cases[] = { { false, 0.1305f, -1.0f, 0.045f }, { true, 0.87f, 1.0f, 0.3f } };
    for (const auto& c : cases)
    {
        ScopedModifiers mods (c.alt ? juce::ModifierKeys::altModifier : 0);
        const auto colours = PianoRollComponent::relationshipLabelColours (ratio (3, 2), PianoRollComponent::getLinkDimFactor());
        EXPECT_NEAR (colours.fill.getFloatAlpha(), c.fillAlpha, 0.005f) << c.alt;
        if (c.textAlpha >= 0.0f)
        {
            EXPECT_NEAR (colours.text.getFloatAlpha(), c.textAlpha, 0.005f) << c.alt;
        }
        else
        {
            EXPECT_GT (colours.text.getFloatAlpha(), 0.15f) << c.alt;
        }
        EXPECT_NEAR (colours.divider.getFloatAlpha(), c.dividerAlpha, 0.005f) << c.alt;
        EXPECT_EQ (colours.text.withAlpha (1.0f), PianoRollComponent::getIntervalColour (3, 2).withAlpha (1.0f));
    }
}

TEST (PianoRollRelationshipLabels, TheVirtualRootLiesLog2NOctavesBelowTheMaster)
{
    struct Case
    {
        int master, harmonic, root;
    };
    const Case cases[] = { { 64, 4, 40 }, { 67, 2, 55 }, { 60, 3, 41 }, { 60, 1, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (PianoRollComponent::virtualRootMidiNote (c.master, c.harmonic), c.root) << c.master << " / " << c.harmonic;
}

TEST (PianoRollRelationshipLabels, TheBadgeOfTheSelectedLinkIsClickableUntilDeselected)
{
    RollRig r;
    const int master = zibrotest::addStoredNote (*r.p, 64, 2.0f, 2.0f).id;
    const int slave = zibrotest::addStoredNote (*r.p, 69, 2.0f, 2.0f).id;
    const int fifth = zibrotest::addLink (*r.p, slave, master, 5, 4);
    const int octave = zibrotest::addLink (*r.p, zibrotest::addStoredNote (*r.p, 76, 6.0f).id, master, 2, 1);
    auto links = r.notes().getLinks();
    juce::Image image (juce::Image::ARGB, 400, 3456, true);
    juce::Graphics g (image);

    r.roll->selectedLinkId = fifth;
    r.roll->drawVirtualRoots (g, links);
    ASSERT_EQ (r.roll->virtualRootHitAreas.size(), 1u);
    const float x = (float) r.roll->beatToX (3.0f), rootY = (float) r.roll->midiNoteToY (40) + 13.5f;
    EXPECT_EQ (r.roll->virtualRootHitAreas[fifth], juce::Rectangle<float> (x - 15.0f, rootY - 15.0f, 30.0f, 30.0f));
    EXPECT_GT (image.getPixelAt ((int) x, (int) rootY).getAlpha(), 0) << "the badge";
    EXPECT_GT (image.getPixelAt ((int) x, r.roll->midiNoteToY (64) + 15).getAlpha(), 0) << "the first dash";

    struct Case
    {
        const char* what;
        int linkId;
    };
    const Case none[] = { { "a master harmonic of 1", octave }, { "no link selected", -1 }, { "an unknown link", 999 } };
    for (const auto& c : none)
    {
        r.roll->selectedLinkId = c.linkId;
        r.roll->drawVirtualRoots (g, links);
        EXPECT_TRUE (r.roll->virtualRootHitAreas.empty()) << c.what;
    }
    // A master that is not a stored note (a projected clip instance) gets no badge.
    links.back().masterNoteId = -4242;
    links.back().masterHarmonic = 3;
    r.roll->selectedLinkId = octave;
    r.roll->drawVirtualRoots (g, links);
    EXPECT_TRUE (r.roll->virtualRootHitAreas.empty());
}
} // namespace

// In the default theme every interval's link stroke reads at 3:1 and every
// label's text at 4.5:1 against the grid's lightest lane under it, dim (nothing
// selected) or highlighted; a colour that reads already is kept as it is.
TEST (PianoRollRelationshipLabels, LinksAndLabelTextsReachTheirContrastOverTheGrid)
{
    namespace contrast = zibro::contrast;
    const auto ground = PianoRollComponent::linkGround();
    for (int s = 1; s <= 16; ++s)
        for (int m = 1; m <= 16; ++m)
            for (const bool highlighted : { false, true })
            {
                SCOPED_TRACE (juce::String (s) + ":" + juce::String (m) + (highlighted ? " highlighted" : " dim"));
                const auto interval = PianoRollComponent::getIntervalColour (s, m);
                const auto stroke = PianoRollComponent::legibleLinkStroke (interval.withMultipliedAlpha (highlighted ? 1.0f : 0.15f));
                EXPECT_GE (contrast::contrastRatio (contrast::composited (stroke, ground), ground), 3.0f);
                const auto label = PianoRollComponent::relationshipLabelColours (ratio (s, m, highlighted), 0.15f);
                const auto under = contrast::composited (label.fill, ground);
                EXPECT_GE (contrast::contrastRatio (contrast::composited (label.text, under), under), 4.5f);
            }
    // A colour that reads already stays as the theme gives it.
    const auto white = juce::Colours::white.withAlpha (0.9f);
    EXPECT_EQ (PianoRollComponent::legibleLinkStroke (white), white);
}
