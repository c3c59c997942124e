// The frosted-glass painters: a panel fill with a soft top glow and a shine
// line, a tinted header strip and the built-in rotary knob. Palette colours
// only, so they follow the theme. A screen holds many knobs of one size, so
// the knob's body is drawn once per size, scale and sub-pixel phase into a
// layer and blitted; the value arc and the dot are drawn on every paint.

#include "theme/ColorPalette.h"

#include "theme/PaintLayers.h"

#include <cmath>

void ColorPalette::paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius)
{
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const bool rounded = cornerRadius > 0.0f;

    g.setGradientFill (juce::ColourGradient (glassPanelTop, 0.0f, y, glassPanelBottom, 0.0f, y + h, false));
    if (rounded)
        g.fillRoundedRectangle (bounds, cornerRadius);
    else
        g.fillRect (bounds);

    // The glow strip keeps its 12 pixels even on a lower panel.
    const juce::Rectangle<float> glow (x, y, w, 12.0f);
    g.setGradientFill (juce::ColourGradient (glassInnerGlow, 0.0f, y, juce::Colours::transparentBlack, 0.0f, y + 12.0f, false));
    if (rounded)
        g.fillRoundedRectangle (glow, cornerRadius);
    else
        g.fillRect (glow);

    g.setColour (glassTopShine);
    if (rounded)
        g.drawLine (x + cornerRadius, y, x + w - cornerRadius, y, 1.0f);
    else
        g.drawHorizontalLine ((int) y, x, x + w);
}

void ColorPalette::paintTitleBarGround (juce::Graphics& g, int width, int height)
{
    juce::ColourGradient ground (juce::Colour (0xff181c22), 0.0f, 0.0f, juce::Colour (0xff101318), 0.0f, (float) height,
                                 false);
    ground.addColour (0.5, juce::Colour (0xff141922));
    g.setGradientFill (ground);
    g.fillRect (0, 0, width, height);
    g.setColour (juce::Colour (0x18ffffff));
    g.fillRect (0, 0, width, 1);
    g.setColour (juce::Colour (0xaa080a0d));
    g.fillRect (0, height - 1, width, 1);
}

void ColorPalette::paintModalBackdrop (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const auto centre = bounds.getCentre();
    const float radius = 0.7f * juce::jmax (bounds.getWidth(), bounds.getHeight());
    juce::ColourGradient dim (modalOverlay.withAlpha (0.85f), centre, modalOverlay, centre.translated (radius, 0.0f),
                              true);
    dim.addColour (0.5, modalOverlay.withAlpha (0.9f));
    g.setGradientFill (dim);
    g.fillRect (bounds);
}

void ColorPalette::paintGlassPanelHeader (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour tint)
{
    const auto r = area.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.16f), 0.0f, y, tint.withAlpha (0.04f), 0.0f, y + h, false));
    g.fillRect (r);

    g.setColour (tint.withAlpha (0.18f));
    g.drawHorizontalLine (area.getY() + area.getHeight() - 1, x, x + w);

    g.setColour (glassTopShine);
    g.drawHorizontalLine (area.getY(), x, x + w);
}

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float sweepStart = 1.25f * pi; // angles run clockwise from twelve o'clock
constexpr float sweepEnd = 2.75f * pi;   // 270 degrees on: the gap is at the bottom
constexpr float arcHalfWidth = 2.5f;

// The parts of the knob that do not move: rim, body, edge and track.
void paintKnobBody (juce::Graphics& g, float cx, float cy, float r)
{
    g.setColour (ColorPalette::knobWellRim);
    g.drawEllipse (cx - r - 0.5f, cy - r - 0.5f, 2.0f * (r + 0.5f), 2.0f * (r + 0.5f), 1.0f);

    // Body lit from the upper left: the gradient reaches its outer colour at
    // the distance from (cx - d, cy - d) to (cx + d, cy + d).
    const float d = 0.35f * r;
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgBase.brighter (0.05f), cx - d, cy - d,
                                             juce::Colours::black.withAlpha (0.60f), cx + d, cy + d, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colours::black.withAlpha (0.40f));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, 2.0f * (r - 0.5f), 2.0f * (r - 0.5f), 0.5f);

    const float r2 = r - 1.0f;
    juce::Path track;
    track.addCentredArc (cx, cy, r2, r2, 0.0f, sweepStart, sweepEnd, true);
    g.setColour (ColorPalette::knobWellTrack);
    g.strokePath (track, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// What the body's pixels depend on.
struct KnobBodyKey
{
    float radius, scale, phaseX, phaseY;
    juce::uint32 rim, base, track;
    bool operator== (const KnobBodyKey&) const = default;
};

zibro::paintlayers::LayerCache<KnobBodyKey>& knobBodies()
{
    // A 40 px knob's body is 6 kB at scale 1 and 24 kB at scale 2.
    static zibro::paintlayers::LayerCache<KnobBodyKey> cache (8u << 20);
    return cache;
}

// Path::addCentredArc puts a polyline vertex every 0.05 rad from the start
// angle (accumulated in float) and one at the end angle: the value arc's
// vertices up to its end are the same for every value, so their directions
// are worked out once.
struct SweepVertices
{
    static constexpr int capacity = 128; // to about 1.36 of the sweep
    float sin[capacity], cos[capacity], angle[capacity];

    SweepVertices()
    {
        float a = sweepStart;
        for (int i = 0; i < capacity; ++i)
        {
            angle[i] = a;
            sin[i] = std::sin (a);
            cos[i] = std::cos (a);
            a += 0.05f;
        }
    }
};

const SweepVertices& sweepVertices()
{
    static const SweepVertices v;
    return v;
}

// A round cap from a to b (one stroke width apart), bulging to the left of
// a -> b, as two quarter-circle curves.
void addRoundCap (juce::Path& p, juce::Point<float> a, juce::Point<float> b, float halfWidth)
{
    auto dir = b - a;
    dir *= halfWidth / dir.getDistanceFromOrigin();
    const juce::Point<float> out (dir.y, -dir.x);
    const auto offA = a + out, offB = b + out, mid = (offA + offB) * 0.5f;
    p.cubicTo (a + (offA - a) * 0.55f, offA + (mid - offA) * 0.45f, mid);
    p.cubicTo (mid + (offB - mid) * 0.55f, offB + (b - offB) * 0.45f, b);
}

// The outline of the value arc stroked 5 px wide with round ends, built
// straight from the arc's vertices: the shape Graphics::strokePath makes of
// the same polyline (sides offset from each chord, the outer side's corners
// left open, the inner side's closed where its offsets cross), without its
// per-call bookkeeping. False when the arc needs more vertices than the table
// holds or degenerates; stroke it the usual way then.
bool buildValueArc (juce::Path& p, float cx, float cy, float r2, float theta)
{
    const auto& v = sweepVertices();
    constexpr float w = arcHalfWidth;
    if (! (r2 > w))
        return false;

    // The vertices: those of the table before theta, then theta's own.
    juce::Point<float> pts[SweepVertices::capacity + 1];
    int n = 0;
    pts[n++] = { cx + r2 * v.sin[0], cy - r2 * v.cos[0] };
    for (int i = 1; ! (v.angle[i] >= theta); ++i)
    {
        if (i + 1 >= SweepVertices::capacity)
            return false;
        pts[n++] = { cx + r2 * v.sin[i], cy - r2 * v.cos[i] };
    }
    pts[n++] = { cx + r2 * std::sin (theta), cy - r2 * std::cos (theta) };

    // Outward unit normals of the chords.
    juce::Point<float> normals[SweepVertices::capacity];
    const int segments = n - 1;
    for (int i = 0; i < segments; ++i)
    {
        const auto d = pts[i + 1] - pts[i];
        const float len = d.getDistanceFromOrigin();
        if (! (len > 0.0f))
            return false;
        normals[i] = { d.y / len, -d.x / len };
    }

    p.clear();
    p.preallocateSpace (3 * (3 * n + 16));
    p.startNewSubPath (pts[0] - normals[0] * w);
    addRoundCap (p, pts[0] - normals[0] * w, pts[0] + normals[0] * w, w);
    for (int i = 1; i < segments; ++i)
    {
        p.lineTo (pts[i] + normals[i - 1] * w);
        p.lineTo (pts[i] + normals[i] * w);
    }
    const auto last = pts[segments], lastNormal = normals[segments - 1];
    p.lineTo (last + lastNormal * w);
    addRoundCap (p, last + lastNormal * w, last - lastNormal * w, w);
    for (int i = segments - 1; i >= 1; --i)
    {
        // Where the inner offsets of the chords either side of vertex i cross.
        const auto sum = normals[i - 1] + normals[i];
        const float cosTurn = normals[i - 1].x * normals[i].x + normals[i - 1].y * normals[i].y;
        p.lineTo (pts[i] - sum * (w / (1.0f + cosTurn)));
    }
    p.lineTo (pts[0] - normals[0] * w);
    p.closeSubPath();
    return true;
}
} // namespace

void ColorPalette::releasePaintLayers()
{
    knobBodies().clear();
}

void ColorPalette::paintGlassKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent, float value)
{
    const float cx = bounds.getX() + bounds.getWidth() * 0.5f;
    const float cy = bounds.getY() + bounds.getHeight() * 0.5f;
    const float r = bounds.getWidth() * 0.5f - 3.0f; // from the width alone: the height only places the centre

    // The body comes from its layer when one can be blitted, else is painted.
    bool bodyDrawn = false;
    if (std::isfinite (r) && r > 0.0f)
        if (const auto at = zibro::paintlayers::place (g, { cx, cy }))
        {
            const KnobBodyKey key { r, at->scale, at->phase.x, at->phase.y, knobWellRim.getARGB(), bgBase.getARGB(),
                                    knobWellTrack.getARGB() };
            auto& cache = knobBodies();
            const auto* layer = cache.find (key);
            const float reach = (r + 1.0f) * at->scale; // the rim's outer edge, in device pixels
            const int half = reach < 4096.0f ? (int) std::ceil (reach) + 2 : 0;
            const juce::Rectangle<int> area (-half, -half, 2 * half + 1, 2 * half + 1);
            if (layer == nullptr && half > 0 && cache.fits (area))
                layer = cache.add (key, zibro::paintlayers::render (*at, { cx, cy }, area, [&] (juce::Graphics& lg)
                                                                    { paintKnobBody (lg, cx, cy, r); }));
            if (layer != nullptr)
            {
                zibro::paintlayers::draw (g, *layer, *at);
                bodyDrawn = true;
            }
        }
    if (! bodyDrawn)
        paintKnobBody (g, cx, cy, r);

    const float r2 = r - 1.0f;
    const float theta = (225.0f + 270.0f * value) * pi / 180.0f;
    const juce::Point<float> end (cx + r2 * std::cos (theta - 0.5f * pi), cy + r2 * std::sin (theta - 0.5f * pi));
    if (value > 0.001f)
    {
        // One outline reused: paints allocate nothing for it after the first.
        static juce::Path arc;
        if (! buildValueArc (arc, cx, cy, r2, theta))
        {
            juce::Path centre;
            centre.addCentredArc (cx, cy, r2, r2, 0.0f, sweepStart, theta, true);
            juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (arc, centre, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
        }
        g.setGradientFill (juce::ColourGradient (accent.darker (0.5f), cx - 0.70710677f * r2, cy + 0.70710677f * r2,
                                                 accent.brighter (0.3f), end.x, end.y, false));
        g.fillPath (arc);
    }

    g.setColour (juce::Colours::white.withAlpha (0.90f));
    g.fillEllipse (end.x - 1.5f, end.y - 1.5f, 3.0f, 3.0f);
}
