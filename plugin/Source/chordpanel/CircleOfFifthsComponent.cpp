// The circle of fifths: its tables, the geometry painting and hit testing
// share, the regions under the pointer and what they report, and how the
// progression lights panes and joins them with arrows.

#include "chordpanel/CircleOfFifthsComponent.h"

#include "theme/ColorPalette.h"

#include <cmath>

namespace
{
// Brings any value into 0 to size - 1, negatives included: wrap (-1, 12) is 11. size must be
// positive.
int wrap (int value, int size) noexcept { return ((value % size) + size) % size; }

bool containsNoCase (const std::string& text, const char* part)
{
    return juce::String (text).containsIgnoreCase (part);
}
} // namespace

CircleOfFifthsComponent::CircleOfFifthsComponent() = default;
CircleOfFifthsComponent::~CircleOfFifthsComponent() = default;

const std::vector<juce::String>& CircleOfFifthsComponent::getMajorQualityTemplate()
{
    // majorQuality indexes this table, so the order is the order the wheel steps through. Its
    // length is repeated as 10 in qualityName and mouseWheelMove; a change here must reach both.
    // The minor and diminished tables are tied to 6 and 3 in the same way.
    static const std::vector<juce::String> names { "Major", "Major 7th", "Dominant 7th", "Harmonic 7th", "Sus4",
                                                   "Sus2",  "Augmented", "Add9",         "Major 6th",    "7sus4" };
    return names;
}

const std::vector<juce::String>& CircleOfFifthsComponent::getMinorQualityTemplate()
{
    static const std::vector<juce::String> names { "Minor",        "Minor 7th", "Minor-Maj 7th",
                                                   "Half-dim 7th", "Minor 9th", "Minor 11th" };
    return names;
}

const std::vector<juce::String>& CircleOfFifthsComponent::getDimQualityTemplate()
{
    static const std::vector<juce::String> names { "Diminished", "Diminished 7th", "Half-dim 7th" };
    return names;
}

juce::String CircleOfFifthsComponent::positionLabel (int position)
{
    if (position < 0)
        return {};
    // Positions count fifths upwards from 0. Up to 6 they are written as sharps, beyond that as
    // flats from the other side: 7 gives "5b" and 11 gives "1b".
    const int p = position % 12;
    if (p == 0)
        return "0";
    if (p <= 6)
        return juce::String (p) + juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaf"));
    return juce::String (12 - p) + "b";
}

juce::String CircleOfFifthsComponent::romanNumeral (int position)
{
    switch (position)
    {
        case 0: return "I";
        case 1: return "V";
        case 2: return "ii";
        case 3: return "vi";
        case 4: return "iii";
        case 5: return juce::String (juce::CharPointer_UTF8 ("vii\xc2\xb0"));
        // One fifth below the tonic is eleven above it. Positions 6 to 10 have no numeral, and
        // paneLabel then falls back to the position label.
        case 11: return "IV";
        default: return {};
    }
}

// Computed afresh from the bounds on each call, so nothing is stored that a resize could leave
// stale. For 200 by 300 pixels, outer is 84, hub 28.56 and mid 56.28; the three-ring layout splits
// the same band at r1 = 47.04 and r2 = 65.52.
CircleOfFifthsComponent::Geometry CircleOfFifthsComponent::geometry() const noexcept
{
    const auto b = getLocalBounds().toFloat();
    Geometry g;
    g.centre = b.getCentre();
    g.outer = 0.42f * std::min (b.getWidth(), b.getHeight());
    g.hub = 0.34f * g.outer;
    g.mid = 0.5f * (g.hub + g.outer);
    const float ring = (g.outer - g.hub) / 3.0f;
    g.r1 = g.hub + ring;
    g.r2 = g.r1 + ring;
    return g;
}

// Angles start at the top and run clockwise; y grows downwards on screen, hence the minus.
// regionAt undoes this with atan2 (x, -y), so the two must change together.
juce::Point<float> CircleOfFifthsComponent::pointAt (juce::Point<float> centre, float radius, float angleDegrees) noexcept
{
    const float a = juce::degreesToRadians (angleDegrees);
    return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
}

// Numbers the panes for every other method: 0 to 11 is the outer ring in both layouts. In layout 0
// the inner ring is 12 to 23; otherwise the middle ring is 12 to 35 and the inner ring 36 to 47.
// The hub, anything beyond the outer edge and hidden rings give -1.
int CircleOfFifthsComponent::regionAt (juce::Point<float> point) const noexcept
{
    const auto g = geometry();
    const auto offset = point - g.centre;
    const float d = std::hypot (offset.x, offset.y);
    if (d < g.hub || d > g.outer)
        return -1;
    float a = juce::radiansToDegrees (std::atan2 (offset.x, -offset.y));
    if (a < 0.0f)
        a += 360.0f;
    // The 15 degrees centre sector 0 on the top: 350 degrees becomes 365, floor gives 12, and wrap
    // turns that into 0.
    const int sector = wrap ((int) std::floor ((a + 15.0f) / 30.0f), 12);
    if (layoutMode == 0)
        return d >= g.mid ? sector : 12 + sector;
    if (d >= g.r2)
        return sector;
    // The middle ring has 24 panes of 15 degrees, so the centring offset is 7.5.
    if (d >= g.r1 && showMiddleRing)
        return 12 + wrap ((int) std::floor ((a + 7.5f) / 15.0f), 24);
    if (showInnerRing)
        return 36 + sector;
    return -1;
}

int CircleOfFifthsComponent::regionPosition (int region) const noexcept
{
    if (region < 12)
        return region;
    // The inner pane under a major chord holds its relative minor, three fifths further up: region
    // 12, under position 0, gives 3.
    if (layoutMode == 0)
        return wrap (region - 12 + 3, 12);
    if (region < 36)
    {
        const int half = region - 12;
        // Even halves stand four fifths above their sector and odd ones three: region 12 gives 4,
        // region 13 gives 3, and region 35 (half 23) gives 11 + 3, wrapped to 2. Each minor
        // position therefore occurs in two panes.
        return half % 2 == 0 ? wrap (half / 2 + 4, 12) : wrap ((half - 1) / 2 + 3, 12);
    }
    return wrap (region - 36 + 5, 12);
}

CircleOfFifthsComponent::Ring CircleOfFifthsComponent::regionRing (int region) const noexcept
{
    if (region < 12)
        return Ring::major;
    if (layoutMode == 0 || region < 36)
        return Ring::minor;
    return Ring::diminished;
}

juce::String CircleOfFifthsComponent::qualityName (int region) const
{
    switch (regionRing (region))
    {
        // One quality index serves a whole ring. The wrap keeps the lookup in range even if the
        // member was set outside it.
        case Ring::major: return getMajorQualityTemplate()[(size_t) wrap (majorQuality, 10)];
        case Ring::minor: return getMinorQualityTemplate()[(size_t) wrap (minorQuality, 6)];
        case Ring::diminished: return getDimQualityTemplate()[(size_t) wrap (dimQuality, 3)];
    }
    return {};
}

juce::String CircleOfFifthsComponent::paneLabel (int region) const
{
    const int position = regionPosition (region);
    juce::String roman;
    if (romanNumerals)
    {
        if (region < 12 || layoutMode == 0)
            roman = romanNumeral (position);
        else if (region < 36)
            roman = region == 12 ? "iii" : (region == 13 ? "vi" : (region == 35 ? "ii" : ""));
        else if (region == 36)
            roman = romanNumeral (5);
    }
    if (roman.isNotEmpty())
        return roman;
    if (region < 12)
        return positionLabel (position);
    return positionLabel (position) + (regionRing (region) == Ring::diminished ? "dim" : "m");
}

void CircleOfFifthsComponent::reportHover()
{
    if (hoveredRegion < 0)
        return;
    const int position = regionPosition (hoveredRegion);
    const auto name = qualityName (hoveredRegion);
    if (onChordHovered)
        onChordHovered (position, name, inversion);
}

void CircleOfFifthsComponent::mouseMove (const juce::MouseEvent& e)
{
    const int region = regionAt (e.position);
    // Movement within one pane is silent, so a handler hears of each pane once on entry.
    if (region == hoveredRegion)
        return;
    const bool wasHovering = hoveredRegion >= 0;
    hoveredRegion = region;
    repaint();
    if (region >= 0)
        reportHover();
    else if (wasHovering && onHoverEnded)
        onHoverEnded();
}

void CircleOfFifthsComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRegion < 0)
        return;
    hoveredRegion = -1;
    repaint();
    if (onHoverEnded)
        onHoverEnded();
}

void CircleOfFifthsComponent::mouseDown (const juce::MouseEvent& e)
{
    const int region = regionAt (e.position);
    if (region < 0)
        return;
    const int position = regionPosition (region);
    // Without a context menu handler a right click goes on to count as an ordinary click.
    if (e.mods.isRightButtonDown() && onChordContextMenu)
    {
        onChordContextMenu (position, e.getScreenX(), e.getScreenY());
        return;
    }
    const auto name = qualityName (region);
    if (onChordClicked)
        onChordClicked (position, name, inversion);
}

void CircleOfFifthsComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int region = regionAt (e.position);
    if (region < 0 || wheel.deltaY == 0.0f)
        return;
    const int step = wheel.deltaY > 0.0f ? 1 : -1;
    if (e.mods.isCommandDown())
    {
        if (onLengthStep)
            onLengthStep (step);
    }
    else if (e.mods.isShiftDown())
    {
        switch (regionRing (region))
        {
            // Wheel up steps forward and wraps: quality 9 goes to 0. The whole ring changes, not
            // just the pane under the pointer.
            case Ring::major: majorQuality = wrap (majorQuality + step, 10); break;
            case Ring::minor: minorQuality = wrap (minorQuality + step, 6); break;
            case Ring::diminished: dimQuality = wrap (dimQuality + step, 3); break;
        }
    }
    else
    {
        inversion += step;
    }
    repaint();
    // Read after the step, so the hover report carries the new quality or inversion although the
    // pointer has not moved. A length step is followed by the same report.
    const int position = regionPosition (region);
    const auto name = qualityName (region);
    if (onChordHovered)
        onChordHovered (position, name, inversion);
}

bool CircleOfFifthsComponent::entryMatches (const Sonvale::chords::CircleChordEntry& entry, int region) const
{
    // Layout 0 compares the entry's position with the sector, for minor entries too, whereas the
    // three-ring layout compares fifths with the pane's own position.
    if (layoutMode == 0)
        return region < 12 ? (! entry.isMinor && entry.position == region)
                           : (entry.isMinor && entry.position == region - 12);
    if (entry.fifths != regionPosition (region))
        return false;
    const bool minor = containsNoCase (entry.quality, "min");
    const bool dim = containsNoCase (entry.quality, "dim");
    switch (regionRing (region))
    {
        case Ring::major: return ! minor && ! dim;
        // "Diminished" contains "min" as well, so minor has to exclude dim here; arrowEnd tests
        // dim first for the same reason.
        case Ring::minor: return minor && ! dim;
        case Ring::diminished: return dim;
    }
    return false;
}

CircleOfFifthsComponent::PaneLight CircleOfFifthsComponent::paneLight (int region) const
{
    PaneLight light;
    // Ranks run from 0 to 2, so 3 means no match yet and the first match sets the colour.
    int bestRank = 3;
    const size_t count = progression.size();
    for (size_t k = 0; k < count; ++k)
    {
        const auto& entry = progression[k];
        if (! entryMatches (entry, region))
            continue;
        light.active = true;
        // The end beat is exclusive, so when one chord ends where the next starts, the earlier one
        // stops counting as playing on that beat.
        if (playheadBeat >= entry.startBeat && playheadBeat < entry.endBeat)
            light.playing = true;
        // A pane used several times takes its strongest role: start, then end, then middle. In a
        // progression of four, a pane matched by the third and fourth entries gets the end colour.
        // A single entry counts as the start.
        const int rank = k == 0 ? 0 : (k + 1 == count ? 1 : 2);
        if (rank < bestRank)
        {
            bestRank = rank;
            light.colour = rank == 0 ? ColorPalette::progressionStart
                                     : (rank == 1 ? ColorPalette::progressionEnd : ColorPalette::progressionMid);
        }
    }
    return light;
}

juce::Point<float> CircleOfFifthsComponent::arrowEnd (const Geometry& g, const Sonvale::chords::CircleChordEntry& entry,
                                                      float& radius) const
{
    int sector = 0;
    if (layoutMode == 0)
    {
        sector = wrap (entry.position, 12);
        radius = entry.isMinor ? 0.5f * (g.hub + g.mid) : 0.5f * (g.mid + g.outer);
    }
    else if (containsNoCase (entry.quality, "dim"))
    {
        // Undoes regionPosition's shift of 5, since 5 + 7 = 12: fifths 5 returns to sector 0.
        sector = wrap (entry.fifths + 7, 12);
        radius = 0.5f * (g.hub + g.r1);
    }
    else if (! containsNoCase (entry.quality, "min"))
    {
        sector = wrap (entry.fifths, 12);
        radius = 0.5f * (g.r2 + g.outer);
    }
    else
    {
        // Undoes the shift of 4 used for even halves, so of the two panes holding a minor chord
        // the arrow goes to that one: fifths 4 gives sector 0, the centre of region 12.
        sector = wrap (entry.fifths + 8, 12);
        radius = 0.5f * (g.r1 + g.r2);
    }
    const float angle = (float) sector * 30.0f;
    const auto a = pointAt (g.centre, radius, angle - 15.0f);
    const auto b = pointAt (g.centre, radius, angle + 15.0f);
    // The midpoint between the two edge points lies slightly inside the ring's middle radius: at
    // radius 100 it is about 96.6 from the centre. The full radius still goes back through the
    // reference for the bend.
    return (a + b) * 0.5f;
}

std::vector<CircleOfFifthsComponent::Arrow> CircleOfFifthsComponent::arrows (const Geometry& g) const
{
    std::vector<Arrow> out;
    // Starting at 1 pairs each entry with the one before it, so an empty or single-entry
    // progression gives no arrows.
    for (size_t k = 1; k < progression.size(); ++k)
    {
        const auto& before = progression[k - 1];
        const auto& after = progression[k];
        float startRadius = 0, endRadius = 0;
        const auto p0 = arrowEnd (g, before, startRadius);
        const auto p1 = arrowEnd (g, after, endRadius);
        // A repeated chord would give an arrow without length. The three-ring layout compares
        // points instead of entries, because chords of different qualities can share a pane.
        const bool same = layoutMode == 0
                              ? (before.position == after.position && before.isMinor == after.isMinor)
                              : (std::abs (p0.x - p1.x) < 2.0f && std::abs (p0.y - p1.y) < 2.0f);
        if (same)
            continue;
        // The bend follows the shorter way round: from 0 to 1 the difference is 1 and the sign
        // positive, from 0 to 11 it is 11 and the sign negative.
        const float bend = wrap (after.fifths - before.fifths, 12) > 6 ? -1.0f : 1.0f;
        const auto d = p1 - p0;
        const float length = std::hypot (d.x, d.y);
        juce::Point<float> normal (-d.y, d.x);
        // The check avoids dividing by zero when both ends coincide.
        if (length > 0.0f)
            normal /= length;
        Arrow arrow;
        // Numbers the step in the progression, not the arrow in the list, so a skipped repeat
        // leaves a gap: after two equal chords, the move to a third is number 2.
        arrow.number = (int) k;
        arrow.from = p0;
        arrow.to = p1;
        arrow.control = (p0 + p1) * 0.5f + normal * (bend * 0.12f * std::min (startRadius, endRadius));
        out.push_back (arrow);
    }
    return out;
}
