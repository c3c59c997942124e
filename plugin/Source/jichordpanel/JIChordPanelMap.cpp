// The map: chords as stars on the prime lattice, the lattice shapes (a
// hexany and two tonality diamonds) and the song view's dots, with the
// coordinate mapping and the hit tests the content's gestures use.

#include "jichordpanel/JIChordPanelComponent.h"

#include "theme/ColorPalette.h"

#include <cmath>
#include <map>

namespace
{
juce::Colour latticeColour (int prime) { return juce::Colour (zibro::lattice::colourForPrime (prime)); }

// Turns a ratio into its prime exponents and projects them to a plane point in lattice units,
// before any scale, zoom or pan. The projection is a static local, so it is built on the first
// call and reused for the many tones converted per paint and per hit test.
juce::Point<float> latticePoint (const JIChord::Ratio& r)
{
    static const auto projection = zibro::lattice::standardProjection();
    const auto p = projection.project (JIChordPanelComponent::monzoFromRatio (r));
    return { p.x, p.y };
}

// Skips the square root, so limits compared with this are squared too: 225 in the hit tests below
// means 15 pixels and 484 means 22.
float squaredDistance (juce::Point<float> a, juce::Point<float> b)
{
    const auto d = a - b;
    return d.x * d.x + d.y * d.y;
}

int highestPrimeOfChord (const JIChord::Solution& s)
{
    // Starting at 1 gives an empty chord a defined colour key instead of an unset value.
    int best = 1;
    for (const auto& r : s.ratios)
        best = std::max (best, JIChordPanelComponent::highestPrimeOfRatio (r));
    return best;
}

// Blends one antialiased line (two pixels per step along its longer axis)
// into a premultiplied ARGB image; the map's hundreds of faint spokes cost a
// path fill each otherwise.
void blendLine (juce::Image::BitmapData& data, juce::Point<float> a, juce::Point<float> b, juce::Colour colour, float alpha)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool steep = std::abs (dy) > std::abs (dx);
    const float major = steep ? dy : dx;
    // A line shorter than half a pixel on its longer axis is dropped, which also keeps the
    // division below away from zero.
    if (std::abs (major) < 0.5f)
        return;
    // Movement on the shorter axis per pixel of the longer one. Because the longer axis is the
    // divisor, this stays within -1 to 1, so two neighbouring pixels per step leave no gaps.
    const float slope = (steep ? dx : dy) / major;
    const float start = steep ? a.y : a.x, end = steep ? b.y : b.x, startMinor = steep ? a.x : a.y;
    const int majorSize = steep ? data.height : data.width, minorSize = steep ? data.width : data.height;
    // Only the part of the line over the image is walked.
    const int first = std::max (0, (int) std::ceil (std::min (start, end) - 0.5f));
    // Steps cover the pixels whose centres lie on the line. From 2.3 to 5.1, first is ceil (1.8) =
    // 2 and last is floor (4.6) = 4, which are the centres 2.5, 3.5 and 4.5. A line wholly outside
    // the image gives last < first and the loop does not run.
    const int last = std::min (majorSize - 1, (int) std::floor (std::max (start, end) - 0.5f));
    juce::PixelARGB src;
    src.setARGB ((juce::uint8) juce::jlimit (0, 255, (int) (alpha * 255.0f + 0.5f)), colour.getRed(), colour.getGreen(), colour.getBlue());
    // The destination pixels hold premultiplied colour, so the source has to be in the same form
    // before it is blended.
    src.premultiply();
    for (int m = first; m <= last; ++m)
    {
        // The position is taken at the centre of pixel m and shifted by half, so whole numbers
        // fall on pixel centres. A line crossing at 7.25 gives 6.75: pixel 6 gets a quarter of the
        // cover and pixel 7 three quarters.
        const float minor = startMinor + slope * ((float) m + 0.5f - start) - 0.5f;
        const float base = std::floor (minor);
        const int n = (int) base;
        // Row or column -1 is let through because its neighbour at 0 may still receive part of the
        // line; the inner loop tests each of the two pixels again.
        if (n < -1 || n >= minorSize)
            continue;
        const float frac = minor - base;
        for (int k = 0; k < 2; ++k)
        {
            const int nn = n + k;
            if (nn < 0 || nn >= minorSize)
                continue;
            // Cover runs from 0 to 256, where 256 is the full source. For the 6.75 case the two
            // values are 64 and 192.
            const auto cover = (juce::uint32) ((k == 0 ? 1.0f - frac : frac) * 256.0f);
            // For a steep line m counts rows and nn columns, otherwise the other way round, so the
            // arguments swap to match majorSize and minorSize.
            auto* p = reinterpret_cast<juce::PixelARGB*> (steep ? data.getPixelPointer (nn, m) : data.getPixelPointer (m, nn));
            p->blend (src, cover);
        }
    }
}

// UTF-8 bytes, read through CharPointer_UTF8 where it is drawn.
const char* const hintText = "click = add \xc2\xb7 ctrl+click = add without advancing \xc2\xb7 drag = pan \xc2\xb7 scroll = zoom \xc2\xb7 dbl-click = reset";
} // namespace

juce::String JIChordPanelComponent::midiNoteNameShort (double hz)
{
    // The negated comparison also catches NaN, for which every ordered comparison is false;
    // infinity is left to the second test.
    if (! (hz > 0.0) || ! std::isfinite (hz))
        return "?";
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Rounds to the nearest equal-tempered note with 440 Hz as note 69: 69 % 12 = 9 picks "A" and
    // 69 / 12 - 1 gives octave 4, so "A4". The clamp keeps the name index non-negative, and
    // frequencies beyond the range show as "C-1" or "G9".
    const int m = juce::jlimit (0, 127, (int) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0));
    return juce::String (names[m % 12]) + juce::String (m / 12 - 1);
}

// Scale and offset place the point on the unzoomed map, zoom then stretches it about the centre of
// the content, and pan is added last in plain pixels. With a width of 400, an unzoomed x of 250 at
// zoom 2 becomes (250 - 200) * 2 + 200 = 300 before pan.
juce::Point<float> JIChordPanelComponent::latticeToPixel (juce::Point<float> p) const
{
    const juce::Point<float> half (content.getWidth() * 0.5f, content.getHeight() * 0.5f);
    return (p * mapScale + mapOffset - half) * mapZoom + half + mapPan;
}

juce::Point<float> JIChordPanelComponent::ratioPixel (const JIChord::Ratio& r) const
{
    return latticeToPixel (latticePoint (r));
}

// Works in two passes: centroids in lattice units first, then pixel bounds, which need the content
// size, mapScale and mapOffset set in between. The bounds freeze the zoom and pan of this moment.
// Painting takes chord centres from them but tones from ratioPixel, so a change of zoom or pan
// needs a new layout or the spokes and centres drift apart.
void JIChordPanelComponent::layoutMap()
{
    const int width = std::max (160, viewport.getMaximumVisibleWidth());
    const int height = std::max (160, viewport.getMaximumVisibleHeight());
    content.setSize (width, height);

    juce::Point<float> anchor;
    bool anchored = false;
    for (auto& item : items)
    {
        item.centroid = {};
        if (item.isHeader || item.solution.ratios.empty())
            continue;
        juce::Point<float> sum;
        for (const auto& r : item.solution.ratios)
            sum += latticePoint (r);
        item.centroid = sum / (float) item.solution.ratios.size();
        // The first tone of the first chord that has any becomes the anchor. With no such chord
        // the anchor stays at the lattice origin.
        if (! anchored)
        {
            anchor = latticePoint (item.solution.ratios.front());
            anchored = true;
        }
    }
    mapScale = 130.0f;
    // Chosen so the anchor lands in the middle of the content. With anchor.x = 0.5 and width 400
    // the offset is 200 - 65 = 135, and 0.5 * 130 + 135 = 200. Since zoom works about that same
    // middle, the anchor stays there at any zoom while pan is zero.
    mapOffset = { width * 0.5f - anchor.x * mapScale, height * 0.5f - anchor.y * mapScale };
    for (auto& item : items)
    {
        if (item.isHeader || item.solution.ratios.empty())
        {
            item.bounds = {};
            continue;
        }
        const auto c = latticeToPixel (item.centroid);
        // A 32 pixel box around the centroid; the painters get the centre back by adding half the
        // size to its corner.
        item.bounds = { (int) std::lround (c.x - 16.0f), (int) std::lround (c.y - 16.0f), 32, 32 };
    }
}

// Finds the tone nearest the pointer within 15 pixels, among the chords' tones and those of the
// active shape. The out parameter is written just on success, so a caller must check the result
// before using it.
bool JIChordPanelComponent::hitTestSingleNote (juce::Point<int> pi, JIChord::Ratio& out) const
{
    if (usesListLayout())
        return false;
    const auto p = pi.toFloat();
    float best = 225.0f;
    bool found = false;
    JIChord::Ratio hit;
    auto consider = [&] (const JIChord::Ratio& r)
    {
        const float d = squaredDistance (p, ratioPixel (r));
        if (d < best)
        {
            best = d;
            hit = r;
            found = true;
        }
    };
    for (const auto& item : items)
        if (! item.isHeader)
            for (const auto& r : item.solution.ratios)
                consider (r);
    if (shapeActive && shapeIndex >= 0 && shapeIndex < (int) shapes().size())
        for (const auto& r : shapes()[(size_t) shapeIndex].tones)
            consider (r);
    if (! found)
        return false;
    // A chord centre nearer than the tone wins.
    for (const auto& item : items)
        if (! item.isHeader && ! item.solution.ratios.empty() && squaredDistance (p, latticeToPixel (item.centroid)) < best)
            return false;
    out = hit;
    return true;
}

// Returns an index into items, or -1 for no hit. The list layout tests the row bounds; the map
// takes the chord whose centre or nearest tone is closest within 22 pixels.
int JIChordPanelComponent::hitTestItem (juce::Point<int> p) const
{
    if (usesListLayout())
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (! items[i].isHeader && items[i].bounds.contains (p))
                return (int) i;
        return -1;
    }
    const auto pf = p.toFloat();
    float best = 484.0f;
    int hit = -1;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (item.isHeader || item.solution.ratios.empty())
            continue;
        float nearest = squaredDistance (pf, latticeToPixel (item.centroid));
        for (const auto& r : item.solution.ratios)
            nearest = std::min (nearest, squaredDistance (pf, ratioPixel (r)));
        // The strict comparison gives ties to the earlier item. If chords 2 and 5 share a tone 10
        // pixels away and nothing is nearer, chord 2 sets best to 100 and chord 5 cannot beat it.
        if (nearest < best)
        {
            best = nearest;
            hit = (int) i;
        }
    }
    return hit;
}

// ---- shapes ------------------------------------------------------------------

JIChordPanelComponent::LatticeShape JIChordPanelComponent::makeHexany (int a, int b, int c, int d, const juce::String& name)
{
    LatticeShape shape;
    shape.name = name;
    const int64_t f[] { a, b, c, d };
    // The six ways to pick two of the four factors. A tone's index is its position here, and the
    // edges and the chord split below both depend on that order.
    const std::pair<int, int> pairs[] { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
    for (const auto& [i, j] : pairs)
        shape.tones.push_back (JIChord::reduceRatio ((long) (f[i] * f[j]), 1));
    // True when two tones have a factor in common, which is what makes them neighbours in the
    // shape.
    auto shares = [&] (int t, int u)
    {
        return pairs[t].first == pairs[u].first || pairs[t].first == pairs[u].second || pairs[t].second == pairs[u].first
            || pairs[t].second == pairs[u].second;
    };
    // Starting k after j visits each pair of tones once. Of the 15 pairs, the three with no common
    // factor, such as 0-1 with 2-3, are left out, so 12 edges remain.
    for (int j = 0; j < 5; ++j)
        for (int k = j + 1; k < 6; ++k)
            if (shares (j, k))
                shape.edges.emplace_back (j, k);
    // Each factor splits the six tones into the three that contain it and the three that do not,
    // giving eight triads. For factors 1, 3, 5, 7 and the factor 1, the products 3, 5, 7 form one
    // and 15, 21, 35 the other.
    for (int factor = 0; factor < 4; ++factor)
    {
        std::vector<JIChord::Ratio> with, without;
        for (int t = 0; t < 6; ++t)
            (pairs[t].first == factor || pairs[t].second == factor ? with : without).push_back (shape.tones[(size_t) t]);
        shape.chords.push_back (JIChord::makeSolution (with));
        shape.chords.push_back (JIChord::makeSolution (without));
    }
    return shape;
}

// Builds one chord per factor with that factor as the common denominator, then one per factor with
// it as the common numerator. For 1, 3, 5 that is six chords of three tones, the second group
// holding the reciprocals of the first.
JIChordPanelComponent::LatticeShape JIChordPanelComponent::makeDiamond (const std::vector<int>& factors, const juce::String& name)
{
    LatticeShape shape;
    shape.name = name;
    // A factor of zero or less yields a default ratio and never reaches reduceRatio as a numerator
    // or denominator.
    auto ratioOf = [] (int n, int d) { return (n <= 0 || d <= 0) ? JIChord::Ratio {} : JIChord::reduceRatio (n, d); };
    std::vector<std::vector<JIChord::Ratio>> chords;
    for (int o : factors)
    {
        std::vector<JIChord::Ratio> chord;
        for (int u : factors)
            chord.push_back (ratioOf (u, o));
        chords.push_back (std::move (chord));
    }
    for (int o : factors)
    {
        std::vector<JIChord::Ratio> chord;
        for (int u : factors)
            chord.push_back (ratioOf (o, u));
        chords.push_back (std::move (chord));
    }
    for (const auto& chord : chords)
    {
        std::vector<int32_t> indices;
        for (const auto& r : chord)
        {
            // A tone shared by several chords is stored once: 1/1 turns up in each chord of the
            // diamond but takes a single slot. Tones are only appended, so indices already handed
            // to edges stay valid.
            auto at = std::find (shape.tones.begin(), shape.tones.end(), r);
            if (at == shape.tones.end())
                at = shape.tones.insert (shape.tones.end(), r);
            indices.push_back ((int32_t) (at - shape.tones.begin()));
        }
        // Links consecutive tones of a chord in factor order as an open chain; the last is not
        // joined back to the first. Starting at 1 means a chord of one tone adds no edge.
        for (size_t k = 1; k < indices.size(); ++k)
            shape.edges.emplace_back (indices[k - 1], indices[k]);
        shape.chords.push_back (JIChord::makeSolution (chord));
    }
    return shape;
}

// Fills the catalogue on first use and returns the same vector afterwards. The order of the
// entries is the numbering that shapeIndex and applyShape work with, so inserting one in front
// renumbers the rest.
const std::vector<JIChordPanelComponent::LatticeShape>& JIChordPanelComponent::shapes() const
{
    if (shapeCatalogue.empty())
    {
        // The literals are split after each \xb7 because a hex escape takes in as many hex digits
        // as follow, and would otherwise swallow the 3, 5 or 7.
        shapeCatalogue.push_back (makeHexany (1, 3, 5, 7, juce::String (juce::CharPointer_UTF8 ("Hexany 1\xc2\xb7" "3\xc2\xb7" "5\xc2\xb7" "7"))));
        shapeCatalogue.push_back (makeDiamond ({ 1, 3, 5 }, "Diamond 5"));
        shapeCatalogue.push_back (makeDiamond ({ 1, 3, 5, 7 }, "Diamond 7"));
    }
    return shapeCatalogue;
}

// Replaces the item list with the chords of the current shape. hoveredIndex points into items and
// an item's suggestionIndex into suggestions, so they are reset together. The new items have no
// centroid or bounds until a layout runs, which applyShape does right after.
void JIChordPanelComponent::buildShapeItems()
{
    items.clear();
    suggestions.clear();
    hoveredIndex = -1;
    noteHovered = false;
    inversion = 0;
    pivot = 0;
    if (shapeIndex < 0 || shapeIndex >= (int) shapes().size())
        return;
    for (const auto& chord : shapes()[(size_t) shapeIndex].chords)
    {
        Item item;
        item.solution = chord;
        items.push_back (std::move (item));
    }
}

// An index inside the catalogue switches that shape on; any other value, negative or too large,
// switches shapes off and returns to the normal chord list.
void JIChordPanelComponent::applyShape (int index)
{
    songViewMode = 0;
    const int count = (int) shapes().size();
    // The hover is ended before the items it refers to are replaced. This covers valid and
    // negative indices and the later call covers those past the end, so each path notifies once.
    if (index < count && onHoverEnd)
        onHoverEnd();
    if (index >= 0 && index < count)
    {
        shapeActive = true;
        shapeIndex = index;
        shapesButton.setLabel (shapes()[(size_t) index].name);
        // The order matters: the items must exist before layoutContent can place them, and both
        // must be done before the repaint.
        buildShapeItems();
        layoutContent();
        truePosButton.setVisible (! (buildMode && dimensionalMode));
        if (content.isShowing())
            content.grabKeyboardFocus();
        content.repaint();
        return;
    }
    if (index >= count && onHoverEnd)
        onHoverEnd();
    // shapeIndex keeps its old value here, which is why the hit test and the painter check
    // shapeActive before they use it.
    shapeActive = false;
    shapesButton.setLabel (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x86")) + " " + juce::translate ("Shapes"));
    truePosButton.setVisible (! (buildMode && dimensionalMode) && mapView);
    rebuildSolutions();
}

// ---- painting ----------------------------------------------------------------

void JIChordPanelComponent::paintMap (juce::Graphics& g)
{
    // Draws from back to front: axes and origin, song dots, the shape's edges and labels, the
    // plain chords, the hovered chord, the hovered tone and last the hint line.
    const auto o = latticeToPixel ({});
    const auto projection = zibro::lattice::standardProjection();
    // Position k here must match axis k of the projection, since colour and label come from the
    // prime and the direction from the axis. Each line runs one lattice step from the origin.
    const int axisPrimes[] { 3, 5, 7 };
    for (int k = 0; k < 3; ++k)
    {
        const auto c = latticeColour (axisPrimes[k]);
        const auto axis = projection.axes[(size_t) k];
        const auto end = latticeToPixel ({ axis.x, axis.y });
        g.setColour (c.withAlpha (0.16f));
        g.drawLine ({ o, end }, 1.0f);
        g.setColour (c.withAlpha (0.5f));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (juce::String (axisPrimes[k]) + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x91")),
                    juce::Rectangle<float> (18.0f, 18.0f).withCentre (end), juce::Justification::centred, false);
    }
    g.setColour (ColorPalette::textMuted.withAlpha (0.55f));
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (o));

    if (songViewMode != 0)
        for (const auto& r : songRatios)
        {
            const auto c = latticeColour (highestPrimeOfRatio (r));
            const auto dot = juce::Rectangle<float> (8.0f, 8.0f).withCentre (ratioPixel (r));
            g.setColour (c.withAlpha (0.7f));
            g.fillEllipse (dot);
            g.setColour (c.withAlpha (0.9f));
            g.drawEllipse (dot, 1.0f);
        }

    // The edges and tone names are hidden while buildMode and dimensionalMode are both on; the
    // shape's chords are still painted as ordinary items below.
    if (shapeActive && shapeIndex >= 0 && shapeIndex < (int) shapes().size() && ! (buildMode && dimensionalMode))
    {
        const auto& shape = shapes()[(size_t) shapeIndex];
        g.setColour (ColorPalette::glassBorder.withAlpha (0.5f));
        for (const auto& [a, b] : shape.edges)
            g.drawLine ({ ratioPixel (shape.tones[(size_t) a]), ratioPixel (shape.tones[(size_t) b]) }, 1.0f);
        g.setColour (ColorPalette::textMuted.withAlpha (0.9f));
        g.setFont (8.5f);
        for (const auto& t : shape.tones)
        {
            const auto p = ratioPixel (t);
            g.drawText (juce::String (t.text()), juce::Rectangle<float> (p.x - 16.0f, p.y - 17.0f, 32.0f, 10.0f), juce::Justification::centred,
                        false);
        }
        g.setColour (ColorPalette::textSecondary.withAlpha (0.85f));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (shape.name, juce::Rectangle<int> (6, 0, content.getWidth() - 12, std::min (content.getHeight(), 15)),
                    juce::Justification::centredLeft, false);
    }

    // The hovered item is skipped in this pass and painted afterwards, so neighbouring chords
    // cannot cover its highlight or label.
    paintUnselectedItems (g);
    if (hoveredIndex >= 0 && hoveredIndex < (int) items.size())
        paintMapItem (g, hoveredIndex, true);

    if (noteHovered)
    {
        const auto p = ratioPixel (hoveredNote);
        const auto c = latticeColour (highestPrimeOfRatio (hoveredNote));
        g.setColour (c.withAlpha (0.95f));
        g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (p));
        g.setColour (c.withAlpha (0.85f));
        g.drawEllipse (juce::Rectangle<float> (17.0f, 17.0f).withCentre (p), 1.6f);
        g.setColour (ColorPalette::textPrimary);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (juce::String (hoveredNote.text()), juce::Rectangle<float> (p.x - 18.0f, p.y - 19.0f, 36.0f, 11.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (ColorPalette::textMuted.withAlpha (0.5f));
    g.setFont (10.0f);
    const int hintH = std::min (content.getHeight(), 16);
    g.drawText (juce::String (juce::CharPointer_UTF8 (hintText)), juce::Rectangle<int> (6, content.getHeight() - hintH, content.getWidth() - 12, hintH),
                juce::Justification::centredLeft, false);
}

void JIChordPanelComponent::paintUnselectedItems (juce::Graphics& g)
{
    // Plain chords are gathered into one path per colour and layer (spokes,
    // tones, centres): a fill per shape would build an edge table for every
    // line and dot, which is what makes a map of hundreds of chords slow.
    struct Batch
    {
        juce::Path path;
        int shapes = 0;
    };
    // Small batches: one edge table per batch, but few crossings per scanline to sort.
    constexpr int batchSize = 32;
    std::map<uint32_t, Batch> tones, centres;
    struct Spoke
    {
        juce::Point<float> from, to;
        uint32_t colour;
    };
    std::vector<Spoke> spokeLines;
    // Adds a dot to the batch of its colour and fills the path once it holds 32. Seventy dots of
    // one colour make two fills here and leave 6 for flush. Dots that overlap within a batch are
    // one path, so a shared tone does not darken with each chord in that batch.
    auto add = [&g] (std::map<uint32_t, Batch>& layer, uint32_t colour, float alpha, auto&& addShape)
    {
        auto& b = layer[colour];
        addShape (b.path);
        if (++b.shapes >= batchSize)
        {
            g.setColour (juce::Colour (colour).withAlpha (alpha));
            g.fillPath (b.path);
            b.path.clear();
            b.shapes = 0;
        }
    };
    // Paints what is left in the partly filled batches. It does not clear them, so it is meant to
    // run once per layer, after the last add.
    auto flush = [&g] (std::map<uint32_t, Batch>& layer, float alpha)
    {
        for (auto& [colour, b] : layer)
            if (b.shapes > 0)
            {
                g.setColour (juce::Colour (colour).withAlpha (alpha));
                g.fillPath (b.path);
            }
    };
    std::vector<int> withAddedTones;
    for (int j = 0; j < (int) items.size(); ++j)
    {
        if (j == hoveredIndex)
            continue;
        const auto& item = items[(size_t) j];
        if (item.isHeader || item.solution.ratios.empty())
            continue;
        // Suggestions that add tones need arrows and rings, which the batches cannot hold, so they
        // are set aside and drawn one by one by paintMapItem at the end.
        if (item.suggestionIndex >= 0 && item.suggestionIndex < (int) suggestions.size()
            && ! suggestions[(size_t) item.suggestionIndex].addedRatioIndices.empty())
        {
            withAddedTones.push_back (j);
            continue;
        }
        const juce::Point<float> centre ((float) (item.bounds.getX() + item.bounds.getWidth() / 2),
                                         (float) (item.bounds.getY() + item.bounds.getHeight() / 2));
        const auto colour = zibro::lattice::colourForPrime (highestPrimeOfChord (item.solution));
        for (const auto& ratio : item.solution.ratios)
        {
            const auto t = ratioPixel (ratio);
            spokeLines.push_back ({ centre, t, colour });
            add (tones, zibro::lattice::colourForPrime (highestPrimeOfRatio (ratio)), 0.42f,
                 [&] (juce::Path& p) { p.addEllipse (t.x - 3.2f, t.y - 3.2f, 6.4f, 6.4f); });
        }
        add (centres, colour, 0.5f, [&] (juce::Path& p) { p.addEllipse (centre.x - 3.0f, centre.y - 3.0f, 6.0f, 6.0f); });
    }
    if (! spokeLines.empty())
    {
        // The spokes go into a layer at the device's pixel scale, under the tones.
        const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const int w = std::max (1, juce::roundToInt (content.getWidth() * scale));
        const int h = std::max (1, juce::roundToInt (content.getHeight() * scale));
        // The layer is kept between paints and reallocated when its size changes. Otherwise it
        // must be cleared, or the previous frame's spokes would remain under the new ones.
        if (spokeLayer.getWidth() != w || spokeLayer.getHeight() != h)
            spokeLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        else
            spokeLayer.clear (spokeLayer.getBounds());
        {
            // blendLine writes PixelARGB values directly, which relies on the layer being an ARGB
            // image. The inner scope ends this pixel access before the layer is drawn.
            juce::Image::BitmapData data (spokeLayer, juce::Image::BitmapData::readWrite);
            // Points are scaled to the layer's pixels. The alpha is paintMapItem's 0.14 times its
            // 0.8 line width, so these spokes come out about as faint as a stroked line.
            for (const auto& sp : spokeLines)
                blendLine (data, sp.from * scale, sp.to * scale, juce::Colour (sp.colour), 0.14f * 0.8f);
        }
        // drawImage applies the opacity of the last colour set, so without this the layer would
        // fade by whatever alpha the dots left behind.
        g.setOpacity (1.0f);
        g.drawImage (spokeLayer, juce::Rectangle<float> (0.0f, 0.0f, (float) content.getWidth(), (float) content.getHeight()));
    }
    flush (tones, 0.42f);
    flush (centres, 0.5f);
    for (int j : withAddedTones)
        paintMapItem (g, j, false);
}

// Paints one chord as spokes, tones and centre; selected makes it larger and stronger and adds the
// label. The caller must pass a valid index, as it is used unchecked.
void JIChordPanelComponent::paintMapItem (juce::Graphics& g, int index, bool selected)
{
    const auto& item = items[(size_t) index];
    if (item.isHeader || item.solution.ratios.empty())
        return;
    const bool isSuggestion = item.suggestionIndex >= 0 && item.suggestionIndex < (int) suggestions.size();
    // Null for an item that is not a suggestion, so its tones all take the plain branch below.
    const auto* added = isSuggestion ? &suggestions[(size_t) item.suggestionIndex].addedRatioIndices : nullptr;

    const juce::Point<float> centre ((float) (item.bounds.getX() + item.bounds.getWidth() / 2),
                                     (float) (item.bounds.getY() + item.bounds.getHeight() / 2));
    const auto colour = latticeColour (highestPrimeOfChord (item.solution));
    const float r = selected ? 5.0f : 3.2f;

    for (size_t k = 0; k < item.solution.ratios.size(); ++k)
    {
        const auto& ratio = item.solution.ratios[k];
        const auto t = ratioPixel (ratio);
        const auto toneColour = latticeColour (highestPrimeOfRatio (ratio));
        // The added list holds positions within this chord's ratios, so it is compared with k and
        // not with the ratio.
        const bool isAdded = added != nullptr && std::find (added->begin(), added->end(), (int) k) != added->end();
        if (isAdded)
        {
            const float length = t.getDistanceFrom (centre);
            const float stop = std::min (length, r + 1.5f);
            // The arrow stops r + 1.5 pixels short of the tone's centre so its tip does not cover
            // the ring. Unselected, r is 3.2, so a 50 pixel spoke is drawn to 45.3. A tone on the
            // chord centre has length 0 and fails this test, which also avoids dividing by zero.
            if (length - stop > 1.0f)
            {
                juce::Path arrow;
                arrow.addArrow ({ centre, centre + (t - centre) * ((length - stop) / length) }, selected ? 2.0f : 1.2f, selected ? 9.0f : 6.0f,
                                selected ? 8.0f : 5.5f);
                g.setColour (toneColour.withAlpha (selected ? 0.9f : 0.4f));
                g.fillPath (arrow);
            }
            g.setColour (toneColour.withAlpha (selected ? 0.95f : 0.5f));
            g.drawEllipse (juce::Rectangle<float> (2 * r, 2 * r).withCentre (t), selected ? 2.0f : 1.4f);
        }
        else
        {
            g.setColour (colour.withAlpha (selected ? 0.55f : 0.14f));
            g.drawLine ({ centre, t }, selected ? 1.6f : 0.8f);
            g.setColour (toneColour.withAlpha (selected ? 0.95f : 0.42f));
            g.fillEllipse (juce::Rectangle<float> (2 * r, 2 * r).withCentre (t));
        }
    }
    const float cr = selected ? 6.0f : 3.0f;
    g.setColour (colour.withAlpha (selected ? 1.0f : 0.5f));
    g.fillEllipse (juce::Rectangle<float> (2 * cr, 2 * cr).withCentre (centre));
    if (! selected)
        return;

    g.setColour (ColorPalette::textBrightest.withAlpha (0.85f));
    g.drawEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre), 1.4f);

    juce::String text = getJIChordLabel (item.solution);
    if (text.isEmpty())
        text = "JI chord";
    if (isSuggestion)
        text = midiNoteNameShort (suggestions[(size_t) item.suggestionIndex].rootFrequency) + " " + text;
    if (inversion != 0)
        text << " inv " << inversion;
    const int cw = content.getWidth(), ch = content.getHeight();
    // Estimates 7 pixels per character plus 12 of padding: 10 characters give 82, and 3 give 33,
    // raised to 70. The content width is the final cap.
    const int boxW = std::min (juce::jlimit (70, 180, 7 * text.length() + 12), cw);
    const int boxH = std::min (17, ch);
    // Centres the box on the chord and pushes it back inside the content. With a width of 400, a
    // box of 82 and a centre at 390, 349 becomes 318. The inner max keeps the upper limit from
    // falling below 0.
    const int left = juce::jlimit (0, std::max (0, cw - boxW), (int) std::lround (centre.x) - boxW / 2);
    const int top = juce::jlimit (0, std::max (0, ch - boxH), (int) std::lround (centre.y) + 10);
    const auto box = juce::Rectangle<int> (left, top, boxW, boxH);
    // The box here and the text at the end record the last label painted. Unselected items return
    // earlier and leave both unchanged.
    lastLabelBox = box;
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.92f));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    g.setColour (colour.withAlpha (0.9f));
    g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 4.0f, 1.0f);
    g.setColour (ColorPalette::textBrightest);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawFittedText (text, box, juce::Justification::centred, 1, 0.8f);
    lastLabelText = text;
}
