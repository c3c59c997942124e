// What the editor paints between and above its children: the background, the
// left column's edge shadow and width grip, the glass band over the piano roll
// with the project name, the aux roll's splitter, and the keycaps of the keys
// held while following the playhead (so screen recordings show the shortcuts).

#include "editor/PluginEditor.h"
#include "editor/EditorProjectState.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
// Lays the text out at the origin and takes the box around every glyph (-1 means to the last one),
// with white space counted. No width limit applies, so layoutHeldKeyRow gets the natural width to
// size a key by.
float labelWidth (const juce::Font& font, const juce::String& label)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, label, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Draws five dots of 2 pixels, each a step of dx, dy on from the last. With a step of 6 the run is
// 4 * 6 + 2 = 26 pixels long, so callers start 13 before the middle to centre it.
void fillDots (juce::Graphics& g, float x, float y, float dx, float dy)
{
    for (int k = 0; k < 5; ++k)
        g.fillEllipse (x + dx * (float) k, y + dy * (float) k, 2.0f, 2.0f);
}
} // namespace

// Works out the size and place of the key row without drawing. paintOverChildren derives the panel
// and the image key from the result, and drawHeldKeys walks the same widths, so the gaps and
// paddings here must match the ones used there. It needs at least one label, as the gaps are
// counted as n - 1.
SonvaleEditor::HeldKeyRow SonvaleEditor::layoutHeldKeyRow (juce::Rectangle<int> V, int sb, int bottomBarGroup,
                                                           const juce::StringArray& labels)
{
    HeldKeyRow row;
    int availW = juce::jmax (0, V.getWidth() - 40);
    // For a viewport 600 high with an 8 pixel scroll bar this gives 564 - 8 - 62 = 494, or 522
    // when bottomBarGroup is 0. The result can go below zero in a low viewport; the test below
    // then takes the simpler area.
    int availH = juce::jmax (0, V.getHeight() - 36) - sb - 62 + (bottomBarGroup == 0 ? 28 : 0);
    int top = V.getY() + 36;
    if (! (V.getWidth() > 120 && availH > 40))
    {
        availH = juce::jmax (0, V.getHeight() - 40);
        top = V.getY() + 20;
    }
    row.areaTop = top;
    row.areaHeight = availH;
    // A viewport 800 wide gives 760 - 48 = 712 for the keys. The floor of 80 keeps the limit
    // positive in a narrow one.
    const float limit = (float) juce::jmax (80, availW - 48);
    const int n = labels.size();

    // Width of the whole row at font height f: each key is its label plus 28 of padding, but at
    // least 1.9 * f, so a one-letter key does not become a sliver. Each gap is a plus slot of 0.48
    // * f with 8 pixels on either side.
    const auto totalAt = [&] (float f) {
        const auto font = ui::font (f, true);
        float total = (float) (n - 1) * (16.0f + 0.48f * f);
        for (const auto& label : labels)
            total += juce::jmax (labelWidth (font, label) + 28.0f, 1.9f * f);
        return total;
    };
    // Shrinks from 34 in steps of 2, six at most, so the font stops at 22 even if the row is still
    // wider than the limit.
    float f = 34.0f;
    for (int step = 0; step < 6 && totalAt (f) > limit; ++step)
        f -= 2.0f;

    row.fontHeight = f;
    row.keyHeight = f + 18.0f;
    const auto font = ui::font (f, true);
    // The same sum as totalAt, repeated at the chosen size to keep the single key widths for
    // drawing.
    row.total = (float) (n - 1) * (16.0f + 0.48f * f);
    for (const auto& label : labels)
    {
        row.keyWidths.push_back (juce::jmax (labelWidth (font, label) + 28.0f, 1.9f * f));
        row.total += row.keyWidths.back();
    }
    row.startX = (float) (V.getX() + 20 + availW / 2) - row.total / 2.0f;
    // The keys stand 14 pixels above the bottom of the area. With top 36, height 494 and keys 52
    // high, they start at 530 - 52 - 14 = 464.
    float keysY = (float) (top + availH) - row.keyHeight - 14.0f;
    const float floorY = (float) V.getY() + 38.0f;
    // In a low area the bottom position would climb above the floor, so the row is centred instead
    // and then still held at the floor. With top 36 and height 44 the first try is 14, centring
    // gives 32, and the floor makes it 38 (viewport at y 0).
    if (keysY < floorY)
        keysY = (float) (top + availH / 2) - row.keyHeight / 2.0f;
    row.keysY = juce::jmax (keysY, floorY);
    return row;
}

// Lays the label out at the origin, cut with an ellipsis if wider than the key, then moves the
// glyphs to the key's centre. Passing a shifted key shifts the text alike, which is how
// drawHeldKeys gets the label's shadow.
juce::GlyphArrangement SonvaleEditor::heldKeyLabelGlyphs (const juce::String& label, const juce::Font& font,
                                                          juce::Rectangle<float> key)
{
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, label, 0.0f, 0.0f, key.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), key.getX(), key.getY(), key.getWidth(), key.getHeight(),
                          juce::Justification::centred);
    return glyphs;
}

// The current project's name, with a star in front while it has changes. Without a current project
// it is empty, and paint then leaves the title out.
juce::String SonvaleEditor::projectTitle() const
{
    const EditorProjectState session (processor);
    if (! session.hasCurrentProject())
        return {};
    return (session.isProjectModified() ? "* " : "") + session.getCurrentProjectName();
}

void SonvaleEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // The vertical background gradient, one solid row at a time inside the
    // repainted area: opaque solid rows fill several times faster than a
    // gradient fill of the whole window.
    const auto clip = g.getClipBounds().getIntersection ({ 0, 0, W, H });
    for (int y = clip.getY(); y < clip.getBottom(); ++y)
    {
        // The colour comes from the row's place in the full height, not in the clip, so a partial
        // repaint matches the rows around it. Half a pixel is added to sample at the row's middle.
        g.setColour (ColorPalette::bgDeepTop.interpolatedWith (ColorPalette::bgDeepBottom,
                                                               ((float) y + 0.5f) / (float) juce::jmax (1, H)));
        g.fillRect (clip.getX(), y, clip.getWidth(), 1);
    }

    // The shadow fades out over the 8 pixels right of the left column; the grip's dots sit just
    // left of that edge, centred on the height.
    const auto sw = (float) sidebarWidth;
    g.setGradientFill ({ ColorPalette::shadowStrong, sw, 0.0f, ColorPalette::transparent, sw + 8.0f, 0.0f, false });
    g.fillRect (sw, 0.0f, 8.0f, (float) H);
    g.setColour (ColorPalette::separator);
    fillDots (g, sw - 2.0f, (float) (H / 2 - 13), 0.0f, 6.0f);

    // The glass band over the top of the piano roll.
    const auto P = pianoRollViewport.getBounds().toFloat();
    // The band is built in layers, so the order counts: glass over 28 pixels, a glow over its top
    // 10, a line on its first and last row, then a 4 pixel shadow below. With the viewport at y 80
    // the last row is 107 and the shadow covers 108 to 111.
    g.setGradientFill ({ ColorPalette::glassPanelTop, 0.0f, P.getY(), ColorPalette::glassPanelBottom, 0.0f,
                         P.getY() + 28.0f, false });
    g.fillRect (P.getX(), P.getY(), P.getWidth(), 28.0f);
    g.setGradientFill ({ ColorPalette::glassInnerGlow, 0.0f, P.getY(), juce::Colours::transparentBlack, 0.0f,
                         P.getY() + 10.0f, false });
    g.fillRect (P.getX(), P.getY(), P.getWidth(), 10.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.drawHorizontalLine ((int) P.getY(), P.getX(), P.getRight());
    g.setColour (ColorPalette::glassBorder);
    g.drawHorizontalLine ((int) (P.getY() + 28.0f) - 1, P.getX(), P.getRight());
    g.setGradientFill ({ juce::Colours::black.withAlpha (0.35f), 0.0f, P.getY() + 28.0f,
                         juce::Colours::transparentBlack, 0.0f, P.getY() + 32.0f, false });
    g.fillRect (P.getX(), P.getY() + 28.0f, P.getWidth(), 4.0f);

    if (const auto name = projectTitle(); name.isNotEmpty())
    {
        // The title keeps to the right half of the band and ends 8 pixels before its edge. A
        // viewport at x 200 and 800 wide gives 600 to 992; a longer name is cut with an ellipsis.
        const int x0 = (int) P.getX() + (int) P.getWidth() / 2;
        const int x1 = (int) (P.getX() + P.getWidth()) - 8;
        g.setColour (ColorPalette::textMuted);
        g.setFont (ui::font (12.0f));
        g.drawText (name, x0, (int) P.getY(), x1 - x0, 28, juce::Justification::centredRight, true);
    }

    if (auxPianoRollShown)
    {
        g.setColour (ColorPalette::borderMedium);
        g.fillRect (0, auxSplitY, W, 6);
        g.setColour (ColorPalette::textDim);
        fillDots (g, (float) (W / 2 - 13), (float) auxSplitY + 1.0f, 6.0f, 0.0f);
    }
}

// Runs after the children have painted, so the keys lie on top of the roll. It follows the active
// viewport, while the band in paint belongs to the piano roll's.
void SonvaleEditor::paintOverChildren (juce::Graphics& g)
{
    auto& viewport = activeViewport();
    const auto V = viewport.getBounds();
    if (! followPlayheadMode || heldKeysText.isEmpty() || heldKeyLabels.isEmpty() || V.getWidth() <= 0
        || V.getHeight() <= 0)
        return;

    const auto row = layoutHeldKeyRow (V, viewport.getScrollBarThickness(), bottomBarGroup, heldKeyLabels);
    // Must be the same rectangle as the panel in drawHeldKeys, since the image is sized from it
    // and anything outside would be cut off.
    const juce::Rectangle<float> panel (row.startX - 12.0f, row.keysY - 8.0f, row.total + 24.0f, row.keyHeight + 16.0f);
    // Everything drawn lies in the panel and its shadow; the plus signs may poke out a little.
    const auto area = panel.getUnion (panel.translated (0.0f, 3.0f)).expanded (4.0f).getSmallestIntegerContainer();

    // Off the unscaled path (GUI scale, high-density screens) the keys are drawn directly.
    if (! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        drawHeldKeys (g, row);
        return;
    }

    // The keys change only when the labels, their size or the palette do, so
    // they are drawn once into an image and blended from it: the shadows and
    // the backing panel cost more than the blend. Moving by whole pixels keeps the image.
    HeldKeyImageKey key { heldKeyLabels,
                          row.fontHeight,
                          row.keyHeight,
                          row.total,
                          row.startX - (float) area.getX(),
                          row.keysY - (float) area.getY(),
                          area.getWidth(),
                          area.getHeight(),
                          ColorPalette::accentBlue.getARGB(),
                          ColorPalette::textBrightest.getARGB() };
    if (! heldKeyImage.isValid() || ! (key == heldKeyImageKey))
    {
        heldKeyImage = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true,
                                    juce::SoftwareImageType());
        juce::Graphics ig (heldKeyImage);
        // Shifts the editor's coordinates to the image's origin, so drawHeldKeys can take the same
        // row for both paths.
        ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
        drawHeldKeys (ig, row);
        heldKeyImageKey = std::move (key);
    }
    g.drawImageAt (heldKeyImage, area.getX(), area.getY());
}

// Paints back to front: panel shadow, panel, then for each key its shadow, face, outline, accent
// strip and label. The row must have been laid out from the current heldKeyLabels, because its
// widths are read by label index.
void SonvaleEditor::drawHeldKeys (juce::Graphics& g, const HeldKeyRow& row) const
{
    const float kh = row.keyHeight, f = row.fontHeight, y = row.keysY;

    const juce::Rectangle<float> panel (row.startX - 12.0f, y - 8.0f, row.total + 24.0f, kh + 16.0f);
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (panel.translated (0.0f, 3.0f), 12.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRoundedRectangle (panel, 12.0f);

    const auto keyFont = ui::font (f, true);
    const auto plusFont = ui::font (0.72f * f, true);
    float x = row.startX;
    for (int i = 0; i < heldKeyLabels.size(); ++i)
    {
        const float kw = row.keyWidths[(std::size_t) i];
        const juce::Rectangle<float> key (x, y, kw, kh);
        g.setColour (juce::Colours::black.withAlpha (0.36f));
        g.fillRoundedRectangle (key.translated (0.0f, 2.0f), 8.0f);
        g.setGradientFill ({ juce::Colour (0xff151a22).withAlpha (0.88f), x + kw / 2.0f, y,
                             juce::Colour (0xff080a0f).withAlpha (0.90f), x + kw / 2.0f, y + kh, false });
        g.fillRoundedRectangle (key, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        // The half pixel inset keeps the 1 pixel outline inside the key.
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, kw - 1.0f), juce::jmax (0.0f, kh - 1.0f), 8.0f,
                                1.0f);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.55f));
        g.fillRoundedRectangle (x, y + kh - 2.0f, kw, 2.0f, 1.0f);

        g.setColour (juce::Colours::black.withAlpha (0.46f));
        heldKeyLabelGlyphs (heldKeyLabels[i], keyFont, key.translated (0.0f, 1.0f)).draw (g);
        g.setColour (ColorPalette::textBrightest);
        heldKeyLabelGlyphs (heldKeyLabels[i], keyFont, key).draw (g);

        // Key gap, plus slot and second gap add up to 16 + 0.48 * f, as in layoutHeldKeyRow; at f
        // = 34 that is 32.32. A change to one alone would push the row off the panel's centre.
        x += kw + 8.0f;
        if (i + 1 < heldKeyLabels.size())
        {
            g.setFont (plusFont);
            g.setColour (ColorPalette::textBrightest.withAlpha (0.54f));
            // Laid out whole: a plus a little wider than its slot still shows, centred on it.
            juce::GlyphArrangement plus;
            plus.addLineOfText (plusFont, "+", 0.0f, 0.0f);
            plus.justifyGlyphs (0, plus.getNumGlyphs(), x, y, 0.48f * f, kh, juce::Justification::centred);
            plus.draw (g);
            x += 0.48f * f + 8.0f;
        }
    }
}

void SonvaleEditor::ToolbarSeparator::paint (juce::Graphics& g)
{
    g.setColour (ColorPalette::glassBorder);
    g.drawVerticalLine (getWidth() / 2, 4.0f, (float) getHeight() - 4.0f);
}
