/*
 * Paints the harmonic labels and the virtual root badge from data worked out beforehand.
 * drawRelationshipLabels handles one highlight state per call, getting the geometry from
 * relationshipLabelHalves and the colours from relationshipLabelColours, with the Alt key read
 * once for the whole batch. drawVirtualRoots depends on selectedLinkId, and besides painting it
 * rebuilds virtualRootHitAreas, so that map matches the last call.
 */
#include "pianoroll/PianoRollComponent.h"

#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "theme/Contrast.h"
#include "ui/UiFont.h"

#include <cmath>

// The two-part labels of the links (slave harmonic | master harmonic), drawn
// on the roll itself rather than into the cached line layers, and the badge
// of the virtual root under the master of the selected link.

namespace
{
const juce::Font& labelFont()
{
    static const juce::Font font = ui::font (14.0f, true);
    return font;
}

float halfWidth (int harmonic)
{
    const auto text = juce::String (harmonic);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (labelFont(), text, 0.0f, 0.0f);
    return juce::jmax (16.0f, glyphs.getBoundingBox (0, -1, true).getWidth() + 8.0f);
}

// The casts cut towards zero rather than round: 10.9 becomes 10.
juce::Rectangle<int> truncated (juce::Rectangle<float> r)
{
    return { (int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight() };
}

// The inner corners stay square, so the two halves face each other with straight edges across the
// divider gap.
juce::Path halfPill (juce::Rectangle<float> r, bool leftRounded)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 8.0f, 8.0f, leftRounded, ! leftRounded,
                           leftRounded, ! leftRounded);
    return p;
}
} // namespace

// Reads the key state at the moment of the call, so a change of Alt shows up with the next
// repaint.
float PianoRollComponent::getLinkDimFactor()
{
    return juce::ModifierKeys::currentModifiers.isAltDown() ? 1.0f : 0.15f;
}

// Centres both halves and the gap of 2 on labelX. Widths 16 and 24 at labelX 100 make 42 in all:
// the left half spans 79 to 95, the right one 97 to 121.
PianoRollComponent::LabelHalves PianoRollComponent::relationshipLabelHalves (const LabelInfo& label)
{
    const float numW = halfWidth (label.slaveHarmonic);
    const float denW = halfWidth (label.masterHarmonic);
    const float left = label.labelX - (numW + denW + 2.0f) / 2.0f;
    const float top = label.labelY - label.labelHeight / 2.0f;
    return { { left, top, numW, label.labelHeight }, { left + numW + 2.0f, top, denW, label.labelHeight } };
}

PianoRollComponent::LabelColours PianoRollComponent::relationshipLabelColours (const LabelInfo& label, float dim)
{
    const auto c = getIntervalColour (label.slaveHarmonic, label.masterHarmonic);
    // A highlighted label ignores dim. Its fill is nearly opaque, so the brightness of the fill
    // alone decides between black and white text.
    if (label.highlighted)
    {
        const auto fill = c.withAlpha (0.95f);
        const auto text = fill.getPerceivedBrightness() > 0.5f ? juce::Colours::black : juce::Colours::white;
        return { fill, text, text.withAlpha (0.3f) };
    }
    // The text reads at 4.5:1 over its pill over the lightest lane.
    const auto fill = ColorPalette::bgDeep.withAlpha (0.87f * dim);
    // A dimmed pill lets most of the ground through, 0.87 * 0.15 being about 0.13 alpha, so
    // contrast has to be measured against the blend and not the fill.
    const auto under = zibro::contrast::composited (fill, linkGround());
    return { fill, zibro::contrast::legibleOver (c.withAlpha (dim), under, 4.5f), c.withAlpha (0.3f * dim) };
}

void PianoRollComponent::drawRelationshipLabels (juce::Graphics& g, const std::vector<LabelInfo>& labels,
                                                 bool highlighted)
{
    g.setFont (labelFont());
    const float dim = getLinkDimFactor();
    for (const auto& label : labels)
    {
        if (label.highlighted != highlighted)
            continue;
        const auto halves = relationshipLabelHalves (label);
        const auto colours = relationshipLabelColours (label, dim);
        g.setColour (colours.fill);
        g.fillPath (halfPill (halves.numerator, true));
        g.fillPath (halfPill (halves.denominator, false));
        const float dividerX = halves.numerator.getRight() + 1.0f;
        g.setColour (colours.divider);
        g.drawLine (dividerX, halves.numerator.getY() + 2.0f, dividerX, halves.numerator.getBottom() - 2.0f, 1.0f);
        g.setColour (colours.text);
        g.drawText (juce::String (label.slaveHarmonic), truncated (halves.numerator), juce::Justification::centred, true);
        g.drawText (juce::String (label.masterHarmonic), truncated (halves.denominator), juce::Justification::centred,
                    true);
    }
}

// Divides the master's frequency by its harmonic and returns the nearest note. Note 69 as harmonic
// 3 gives 440 / 3, about 146.7 Hz, or 49.98, so 50. A harmonic of 1 or less gives -1, which also
// keeps zero out of the division.
int PianoRollComponent::virtualRootMidiNote (int masterMidiNote, int masterHarmonic)
{
    if (masterHarmonic <= 1)
        return -1;
    const double f = 440.0 * std::pow (2.0, ((double) masterMidiNote - 69.0) / 12.0);
    return (int) std::round (12.0 * std::log2 (f / (double) masterHarmonic / 440.0) + 69.0);
}

const Sonvale::Note* PianoRollComponent::findNoteById (int id) const
{
    // The edit processor's stored notes: projected clip notes are not among them.
    return RollNotes (*getEditProcessor()).findNoteById (id);
}

void PianoRollComponent::drawVirtualRoots (juce::Graphics& g, const std::vector<Sonvale::HarmonicLink>& links)
{
    // Cleared before the early returns, so that no area from an earlier draw survives when there
    // is no badge.
    virtualRootHitAreas.clear();
    if (selectedLinkId == -1)
        return;
    const Sonvale::HarmonicLink* link = nullptr;
    for (const auto& l : links)
        if (l.id == selectedLinkId)
        {
            link = &l;
            break;
        }
    if (link == nullptr || link->masterHarmonic == 1)
        return;
    const auto* master = findNoteById (link->masterNoteId);
    if (master == nullptr)
        return;
    const int root = virtualRootMidiNote (master->midiNote, link->masterHarmonic);
    const float x = (float) beatToX (master->startBeat + master->lengthBeats / 2.0f);
    const float masterY = (float) midiNoteToY (master->midiNote) + noteHeight / 2.0f;
    const float rootY = (float) midiNoteToY (root) + noteHeight / 2.0f;

    g.setColour (ColorPalette::accentOrange.withAlpha (0.4f));
    // Dashes of 5 start every 10 from the master towards the root. A length of 24 gives dashes at
    // 0, 10 and 20; the last ends at 25, so the line can overshoot by less than 5.
    const float len = std::abs (rootY - masterY);
    const float s = rootY >= masterY ? 1.0f : -1.0f;
    for (int k = 0; (float) k < len / 10.0f; ++k)
        g.drawLine (x, masterY + 10.0f * (float) k * s, x, masterY + (10.0f * (float) k + 5.0f) * s, 1.5f);

    const juce::Point<float> right (x + 10.0f, rootY), bottom (x, rootY + 10.0f), left (x - 10.0f, rootY),
        top (x, rootY - 10.0f);
    auto along = [] (juce::Point<float> a, juce::Point<float> b) { return a + (b - a) * 0.3f; };
    juce::Path badge;
    // The corners of the diamond serve as control points, and a curve runs from 30 percent along
    // one side to 30 percent along the next, which rounds the corners off.
    badge.startNewSubPath (along (top, right));
    badge.quadraticTo (right, along (right, bottom));
    badge.quadraticTo (bottom, along (bottom, left));
    badge.quadraticTo (left, along (left, top));
    badge.quadraticTo (top, along (top, right));
    badge.closeSubPath();
    g.setColour (ColorPalette::accentOrange.withAlpha (0.53f));
    g.fillPath (badge);
    g.setColour (ColorPalette::accentOrange);
    g.strokePath (badge, juce::PathStrokeType (1.5f));
    g.setColour (juce::Colours::white);
    g.setFont (ui::font (10.0f));
    g.drawText ("R", juce::Rectangle<float> (x - 4.0f, rootY - 5.0f, 8.0f, 10.0f).toNearestInt(),
                juce::Justification::centred, false);
    // Reaches 15 from the centre, 5 more than the corners of the diamond.
    virtualRootHitAreas[link->id] = { x - 15.0f, rootY - 15.0f, 30.0f, 30.0f };
}
