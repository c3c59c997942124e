// The panel's scrolled content: chord rows under group headers (or the map),
// hover with live preview, click and key insertion, keyboard navigation, and
// the wheel for inversion, pivot, insertion length, scrolling and map zoom.

#include "jichordpanel/JIChordPanelComponent.h"

#include "theme/ColorPalette.h"

#include <cmath>

namespace
{
using Content = JIChordPanelComponent::ContentComponent;

juce::Colour complexityColour (double maxComplexity, const juce::String& fieldText)
{
    const double v = fieldText.getDoubleValue();
    const double s = v < 2.0 ? 0.001 : v > 14.0 ? 12.0 : std::max (v - 2.0, 0.001);
    const double t = (maxComplexity - 2.0) / s;
    float hue = 0.36f, sat = 0.46f;
    if (t > 1.0)
    {
        hue = 0.02f;
        sat = 0.78f;
    }
    else if (t >= 0.0)
    {
        hue = (float) (0.36 - 0.34 * t);
        sat = (float) (0.46 + 0.32 * t);
    }
    return juce::Colour::fromHSV (hue, sat, 0.92f, 1.0f);
}
} // namespace

// ---- row texts ---------------------------------------------------------------

bool JIChordPanelComponent::rowIsCompletion (int i) const noexcept
{
    if (i < 0 || i >= (int) items.size())
        return false;
    const int s = items[(size_t) i].suggestionIndex;
    return s >= 0 && s < (int) suggestions.size();
}

const JIChord::Solution& JIChordPanelComponent::rowChord (int i) const
{
    return rowIsCompletion (i) ? suggestions[(size_t) items[(size_t) i].suggestionIndex].solution : items[(size_t) i].solution;
}

juce::String JIChordPanelComponent::rowMainText (int i) const
{
    juce::String text;
    if (rowIsCompletion (i))
        text << midiNoteNameShort (suggestions[(size_t) items[(size_t) i].suggestionIndex].rootFrequency) << " ";
    text << getJIChordLabel (rowChord (i));
    if (i == hoveredIndex)
    {
        if (inversion != 0)
            text << " inv " << inversion;
        if (pivot > 0)
            text << " piv " << (pivot + 1);
    }
    return text;
}

juce::String JIChordPanelComponent::rowBadgeText (int i) const
{
    if (! buildMode || ! rowIsCompletion (i))
        return {};
    const auto& s = suggestions[(size_t) items[(size_t) i].suggestionIndex];
    juce::StringArray moves;
    for (int k : s.addedRatioIndices)
        if (k >= 0 && k < (int) s.solution.ratios.size())
        {
            const auto m = formatRatioMove (s.solution.ratios[(size_t) k]);
            if (m.isNotEmpty())
                moves.add (m);
        }
    return moves.joinIntoString ("  ");
}

juce::String JIChordPanelComponent::droppedAddedText (const JIChord::Suggestion& s)
{
    juce::String dropped;
    auto notes = s.droppedMidiNotes;
    std::sort (notes.begin(), notes.end());
    notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
    if (notes.size() == 1 || notes.size() == 2)
    {
        juce::StringArray names;
        for (int n : notes)
            names.add (midiNoteNameShort (440.0 * std::pow (2.0, (n - 69) / 12.0)));
        dropped = "-" + names.joinIntoString (",");
    }
    else if (! notes.empty())
        dropped = "-" + juce::String ((int) notes.size());
    else if (! s.droppedNoteIds.empty())
        dropped = "-" + juce::String ((int) s.droppedNoteIds.size());
    juce::String text = dropped;
    if (! s.addedRatioIndices.empty())
        text << (dropped.isNotEmpty() ? " +" : "+") << (int) s.addedRatioIndices.size();
    return text;
}

// ---- hover -------------------------------------------------------------------

void Content::previewRow (int i)
{
    if (i < 0 || i >= (int) panel.items.size())
        return;
    if (panel.rowIsCompletion (i))
    {
        if (panel.onSuggestionHover)
            panel.onSuggestionHover (panel.suggestions[(size_t) panel.items[(size_t) i].suggestionIndex], panel.inversion, panel.pivot);
    }
    else if (panel.onSolutionHover)
        panel.onSolutionHover (panel.items[(size_t) i].solution, panel.inversion, panel.pivot);
}

void Content::insertRow (int i, bool keepPosition)
{
    if (i < 0 || i >= (int) panel.items.size() || panel.items[(size_t) i].isHeader)
        return;
    if (panel.rowIsCompletion (i))
    {
        if (panel.onSuggestionInsert)
            panel.onSuggestionInsert (panel.suggestions[(size_t) panel.items[(size_t) i].suggestionIndex], panel.inversion, panel.pivot,
                                      keepPosition);
    }
    else if (panel.onSolutionInsert)
        panel.onSolutionInsert (panel.items[(size_t) i].solution, panel.inversion, panel.pivot, keepPosition);
}

void Content::setHovered (int index)
{
    if (index == panel.hoveredIndex)
        return;
    const int old = panel.hoveredIndex;
    panel.hoveredIndex = index;
    if (index >= 0)
        previewRow (index);
    else if (old >= 0 && panel.onHoverEnd)
        panel.onHoverEnd();
    repaint();
}

void Content::setHoveredNote (bool on, JIChord::Ratio r)
{
    if (on == panel.noteHovered && (! on || r == panel.hoveredNote))
        return;
    if (! on)
    {
        const bool was = panel.noteHovered;
        panel.noteHovered = false;
        panel.hoveredNote = r;
        if (was && panel.onHoverEnd)
            panel.onHoverEnd();
        repaint();
        return;
    }
    panel.noteHovered = true;
    panel.hoveredNote = r;
    panel.hoveredIndex = -1;
    if (panel.onSolutionHover)
        panel.onSolutionHover (JIChord::makeSolution ({ r }), 0, 0);
    repaint();
}

void Content::refreshHover (juce::Point<int> p)
{
    if (! panel.usesListLayout())
    {
        JIChord::Ratio r;
        if (panel.hitTestSingleNote (p, r))
        {
            setHoveredNote (true, r);
            return;
        }
        setHoveredNote (false, {});
    }
    setHovered (panel.hitTestItem (p));
}

// ---- mouse -------------------------------------------------------------------

void Content::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();
    panArmed = ! panel.usesListLayout();
    dragged = false;
    lastPos = pressPos = e.getPosition();
}

void Content::mouseDrag (const juce::MouseEvent& e)
{
    if (! panArmed)
        return;
    const auto p = e.getPosition();
    panel.mapPan += (p - lastPos).toFloat();
    lastPos = p;
    if (std::abs (p.x - pressPos.x) + std::abs (p.y - pressPos.y) > 3)
        dragged = true;
    panel.layoutContent();
    repaint();
}

void Content::mouseUp (const juce::MouseEvent& e)
{
    if (panArmed && dragged)
    {
        panArmed = false;
        return;
    }
    panArmed = false;
    if (! (e.mods.isLeftButtonDown() || e.source.isTouch()))
        return;
    const bool keep = e.mods.isCtrlDown();
    if (! panel.usesListLayout())
    {
        JIChord::Ratio r;
        if (panel.hitTestSingleNote (e.getPosition(), r))
        {
            if (panel.onSolutionInsert)
                panel.onSolutionInsert (JIChord::makeSolution ({ r }), 0, 0, keep);
            return;
        }
    }
    insertRow (panel.hitTestItem (e.getPosition()), keep);
}

void Content::mouseMove (const juce::MouseEvent& e)
{
    refreshHover (e.getPosition());
}

void Content::mouseExit (const juce::MouseEvent&)
{
    if (panel.noteHovered)
    {
        panel.noteHovered = false;
        panel.hoveredNote = {};
        if (panel.onHoverEnd)
            panel.onHoverEnd();
        repaint();
    }
    if (panel.hoveredIndex != -1)
    {
        const int old = panel.hoveredIndex;
        panel.hoveredIndex = -1;
        if (old >= 0 && panel.onHoverEnd)
            panel.onHoverEnd();
        repaint();
    }
}

void Content::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (panel.usesListLayout() || panel.hitTestItem (e.getPosition()) >= 0)
        return;
    panel.mapZoom = 1.0f;
    panel.mapPan = {};
    panel.layoutContent();
    repaint();
}

void Content::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wheelAt (e.getPosition(), e.mods, wheel.deltaY);
}

void Content::wheelAt (juce::Point<int> p, juce::ModifierKeys mods, float deltaY)
{
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown();
    if (ctrl && shift)
    {
        if (panel.onLengthStep)
            panel.onLengthStep (deltaY > 0 ? 1 : -1);
        return;
    }
    const int step = deltaY < 0 ? 1 : -1;
    if (panel.usesListLayout() || shift || ctrl)
    {
        const int h = panel.hoveredIndex;
        if (h >= 0 && h < (int) panel.items.size() && (shift || ctrl))
        {
            if (shift)
                panel.inversion += step;
            else
            {
                const int n = (int) panel.rowChord (h).ratios.size();
                if (n > 0)
                {
                    panel.pivot += step;
                    if (panel.pivot < 0)
                        panel.pivot = n - 1;
                    else if (panel.pivot >= n)
                        panel.pivot = 0;
                }
            }
            previewRow (h);
            repaint();
            return;
        }
        if (auto* vp = findParentComponentOfClass<juce::Viewport>())
        {
            auto& bar = vp->getVerticalScrollBar();
            bar.moveScrollbarInSteps (step, juce::sendNotificationAsync);
        }
        refreshHover (p);
        return;
    }
    const float oldZoom = panel.mapZoom;
    const float newZoom = juce::jlimit (0.25f, 8.0f, oldZoom * (deltaY > 0 ? 1.12f : 0.8928571f));
    if (std::abs (newZoom - oldZoom) >= 0.0001f)
    {
        const float w2 = getWidth() * 0.5f, h2 = getHeight() * 0.5f;
        const auto m = p.toFloat();
        auto& pan = panel.mapPan;
        pan = { m.x - w2 - (m.x - pan.x - w2) / oldZoom * newZoom, m.y - h2 - (m.y - pan.y - h2) / oldZoom * newZoom };
        panel.mapZoom = newZoom;
        panel.layoutContent();
        repaint();
    }
    refreshHover (p);
}

// ---- keys --------------------------------------------------------------------

bool Content::keyPressed (const juce::KeyPress& key)
{
    auto& items = panel.items;
    if (items.empty())
        return false;
    const int h = panel.hoveredIndex;
    const bool valid = h >= 0 && h < (int) items.size();
    if (key == juce::KeyPress::returnKey)
    {
        if (valid && ! items[(size_t) h].isHeader)
            insertRow (h, false);
        return true;
    }
    if (key == juce::KeyPress::spaceKey)
    {
        if (valid)
            previewRow (h);
        return true;
    }
    const int code = key.getKeyCode();
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const bool left = code == juce::KeyPress::leftKey, right = code == juce::KeyPress::rightKey;
    if (! (up || down || left || right))
        return false;

    if (panel.usesListLayout())
    {
        const int step = (up || left) ? -1 : 1;
        int i = valid ? h : (step > 0 ? -1 : (int) items.size());
        for (i += step; i >= 0 && i < (int) items.size(); i += step)
            if (! items[(size_t) i].isHeader)
                break;
        if (i < 0 || i >= (int) items.size())
            return true;
        setHovered (i);
        auto& vp = panel.viewport;
        const auto row = items[(size_t) i].bounds;
        const int top = vp.getViewPositionY(), visible = vp.getMaximumVisibleHeight();
        if (row.getY() < top)
            vp.setViewPosition (vp.getViewPositionX(), std::max (0, row.getY() - 4));
        else if (row.getBottom() > top + visible)
            vp.setViewPosition (vp.getViewPositionX(), row.getBottom() + 4 - visible);
        return true;
    }

    auto centreOf = [&] (int i)
    {
        const auto& b = items[(size_t) i].bounds;
        return juce::Point<int> (b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2);
    };
    auto isChord = [&] (int i) { return ! items[(size_t) i].isHeader && ! items[(size_t) i].solution.ratios.empty(); };
    int best = -1;
    if (valid && isChord (h))
    {
        const int dx = left ? -1 : right ? 1 : 0, dy = up ? -1 : down ? 1 : 0;
        const auto c0 = centreOf (h);
        double bestCost = 0.0;
        for (int i = 0; i < (int) items.size(); ++i)
        {
            if (i == h || ! isChord (i))
                continue;
            const auto d = centreOf (i) - c0;
            if (d.x * dx + d.y * dy <= 1)
                continue;
            const double cost = 1.5 * std::abs (d.x * dy - d.y * dx) + std::sqrt ((double) d.x * d.x + (double) d.y * d.y);
            if (best < 0 || cost < bestCost)
            {
                best = i;
                bestCost = cost;
            }
        }
    }
    else
    {
        int bestSum = 0;
        for (int i = 0; i < (int) items.size(); ++i)
            if (isChord (i))
            {
                const auto c = centreOf (i);
                if (best < 0 || c.x + c.y < bestSum)
                {
                    best = i;
                    bestSum = c.x + c.y;
                }
            }
    }
    if (best >= 0)
        setHovered (best);
    return true;
}

// ---- painting ----------------------------------------------------------------

juce::String Content::emptyText() const
{
    return panel.songViewMode != 0 ? juce::translate ("Link some notes to build a lattice") : juce::String ("No pairwise-clean chords");
}

void Content::paint (juce::Graphics& g)
{
    if (panel.items.empty())
    {
        g.setColour (ColorPalette::textMuted);
        g.setFont (12.5f);
        g.drawText (emptyText(), getLocalBounds().reduced (8), juce::Justification::centredTop, true);
    }
    if (! panel.usesListLayout())
    {
        panel.paintMap (g);
        return;
    }
    for (int i = 0; i < (int) panel.items.size(); ++i)
        paintRow (g, i);
}

void Content::paintRow (juce::Graphics& g, int i)
{
    const auto& item = panel.items[(size_t) i];
    const int x = item.bounds.getX(), y = item.bounds.getY(), w = item.bounds.getWidth(), h = item.bounds.getHeight();
    if (! g.clipRegionIntersects (item.bounds))
        return;
    if (item.isHeader)
    {
        g.setColour (ColorPalette::textSecondary.withAlpha (0.72f));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (item.label.toUpperCase(), juce::Rectangle<int> (x + 8, y, w - 8, h), juce::Justification::centredLeft, true);
        g.setColour (ColorPalette::glassBorder.withAlpha (0.55f));
        g.fillRect (x + 4, y + h - 1, w - 8, 1);
        return;
    }
    const bool hovered = i == panel.hoveredIndex;
    const bool completion = panel.rowIsCompletion (i);
    const auto& chord = panel.rowChord (i);
    if (hovered)
    {
        const auto r = juce::Rectangle<int> (x + 2, y + 1, w - 4, h - 2).toFloat();
        g.setColour (ColorPalette::accentBlue.brighter (0.12f).withAlpha (0.64f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (ColorPalette::textBrightest.withAlpha (0.38f));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    }
    const auto cColour = complexityColour (chord.maxComplexity, panel.complexityField.getText());

    const auto badge = panel.rowBadgeText (i);
    juce::Colour badgeColour;
    if (badge.isNotEmpty())
    {
        const auto& s = panel.suggestions[(size_t) item.suggestionIndex];
        int prime = 2;
        for (int k : s.addedRatioIndices)
            if (k >= 0 && k < (int) s.solution.ratios.size())
                prime = std::max (prime, highestPrimeOfRatio (s.solution.ratios[(size_t) k]));
        badgeColour = PrimePalette::colourForPrime (prime);
    }
    const auto barColour = badge.isNotEmpty() ? badgeColour : cColour;
    g.setColour (barColour.withAlpha (hovered ? 0.92f : 0.72f));
    g.fillRoundedRectangle (juce::Rectangle<int> (x, y + 5, 3, h - 10).toFloat(), 1.5f);

    const int tx = x + 6, ty = y + 3, tw = w - 12;
    const int line1 = std::min (h - 6, 17), line2 = h - 6 - line1;
    const int rightW = completion ? 92 : 74;
    const int mainW = std::max (0, tw - (completion ? 98 : 80));
    int mainX = tx;
    if (badge.isNotEmpty())
    {
        const int bw = std::min (juce::jlimit (34, 72, 8 * badge.length() + 16), mainW);
        const auto br = juce::Rectangle<int> (tx + 1, ty + 2, bw - 2, line1 - 4);
        g.setColour (badgeColour.withAlpha (hovered ? 0.95f : 0.82f));
        g.fillRoundedRectangle (br.toFloat(), 4.0f);
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawFittedText (badge, br, juce::Justification::centred, 1, 0.7f);
        mainX = tx + bw + std::min (5, std::max (0, mainW - bw));
    }
    g.setColour (hovered ? ColorPalette::textBrightest : ColorPalette::textSecondary);
    g.setFont (12.5f);
    g.drawFittedText (panel.rowMainText (i), juce::Rectangle<int> (mainX, ty, std::max (0, tx + mainW - mainX), line1),
                      juce::Justification::centredLeft, 1, 0.72f);
    g.setColour (hovered ? ColorPalette::textBrightest.withAlpha (0.62f) : ColorPalette::textMuted);
    g.setFont (11.0f);
    g.drawFittedText (juce::String (chord.ratioText()), juce::Rectangle<int> (tx, ty + line1, mainW, line2), juce::Justification::centredLeft, 1,
                      0.7f);

    const auto right = juce::Rectangle<int> (tx + tw - rightW, ty, rightW, line1);
    if (completion)
    {
        const auto t = droppedAddedText (panel.suggestions[(size_t) item.suggestionIndex]);
        if (t.isNotEmpty())
        {
            g.setColour (hovered ? ColorPalette::textBrightest.withAlpha (0.68f) : ColorPalette::textMuted);
            g.drawFittedText (t, right, juce::Justification::centredRight, 1, 0.72f);
        }
    }
    g.setColour (cColour.withAlpha (hovered ? 0.95f : 0.82f));
    g.drawFittedText ("T " + juce::String (chord.maxComplexity, 2), right.withY (ty + line1).withHeight (line2), juce::Justification::centredRight,
                      1, 0.72f);
}
