/*
 * Lays out command rows from metrics scaled once in the constructor, and maps pointer positions
 * back to rows through indexAt, the inverse of rowBounds. Moves and drags maintain hoveredIndex,
 * which paint reads for the highlight and mouseUp passes along when it resolves a release.
 * Choosing a row reports through onChoose, while dismissing presses and the one handled key go
 * through requestDismissOnce.
 */
#include "pianoroll/PianoRollCommandList.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

using CommandList = PianoRollComponent::ContextCommandDropdownComponent;

CommandList::ContextCommandDropdownComponent (std::vector<Item> list, float scale, std::function<void (int)> chosen,
                                              std::function<bool (juce::Point<int>)> inside,
                                              std::function<void()> activity, std::function<void()> dismissed)
    : ContextPopupBase (scale, std::move (inside), std::move (activity), std::move (dismissed)),
      items (std::move (list)), onChoose (std::move (chosen))
{
    margin = pianoroll::scaledLength (5, scale);
    rowHeight = pianoroll::scaledLength (24, scale);
    width = pianoroll::scaledLength (210, scale);
    // The second operand reserves one row for an empty list: with margin 5 and rowHeight 24, no
    // items give 34 and three give 82.
    height = std::max (2 * margin + (int) items.size() * rowHeight, 2 * margin + rowHeight);
    setSize (width, height);
}

CommandList::~ContextCommandDropdownComponent() = default;

void CommandList::showAt (juce::Point<int> screenPoint, juce::Component& parent)
{
    placeAndShow (screenPoint, parent, width, height);
}

juce::Rectangle<int> CommandList::rowBounds (int i) const
{
    return { margin, margin + i * rowHeight, width - 2 * margin, rowHeight };
}

int CommandList::indexAt (juce::Point<int> p) const
{
    // The top margin must be rejected before dividing, since integer division truncates toward
    // zero: y = 3 with margin 5 and rowHeight 24 would give -2 / 24 = 0, the first row.
    if (p.x < margin || p.x >= width - margin || p.y < margin)
        return -1;
    const int i = (p.y - margin) / rowHeight;
    return i < (int) items.size() ? i : -1;
}

void CommandList::mouseMove (const juce::MouseEvent& e)
{
    const int index = indexUnderEvent (e, [this] (auto p) { return indexAt (p); });
    if (index >= 0)
    {
        if (index != hoveredIndex)
        {
            hoveredIndex = index;
            repaint();
        }
    }
    else if (! isInsideMenuGroupPoint (e.getScreenPosition()) && hoveredIndex != -1)
    {
        // Reached only outside the whole menu group; off the rows but still inside the group, the
        // last row stays lit.
        hoveredIndex = -1;
        repaint();
    }
}

void CommandList::mouseExit (const juce::MouseEvent&)
{
    if (isInsideMenuGroupPoint (currentMouseScreenPosition()))
        return;
    hoveredIndex = -1;
    repaint();
}

void CommandList::mouseDown (const juce::MouseEvent& e)
{
    if (pressDismisses (e))
        requestDismissOnce();
}

void CommandList::mouseUp (const juce::MouseEvent& e)
{
    if (onPointerActivity)
        onPointerActivity();
    const int index = resolveIndexFromEvent (e, [this] (auto p) { return indexAt (p); }, hoveredIndex);
    // The index test comes first because -1 cast to size_t would read far outside items.
    if (index < 0 || ! items[(size_t) index].enabled)
        return;
    // Set before the callback, so code reached from onChoose already finds this popup closing; no
    // member is touched after that call.
    closing = true;
    if (onChoose)
        onChoose (items[(size_t) index].commandId);
}

bool CommandList::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != 27)
        return false;
    requestDismissOnce();
    return true;
}

void CommandList::paint (juce::Graphics& g)
{
    const float s = guiScale;
    paintBackground (g);
    g.setFont (ui::font (13.0f * s));
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto r = rowBounds (i);
        const auto& item = items[(size_t) i];
        const bool hovered = i == hoveredIndex;
        // Only an enabled row gets the fill; a disabled one keeps muted text, hovered or not.
        if (hovered && item.enabled)
        {
            g.setColour (ColorPalette::chordHoverBlue.withAlpha (0.9f));
            g.fillRoundedRectangle ((float) r.getX() + 2, (float) r.getY() + 1, std::max (0.0f, (float) r.getWidth() - 4),
                                    std::max (0.0f, (float) r.getHeight() - 2), 4.0f * s);
            g.setColour (ColorPalette::textPrimary);
        }
        else if (hovered || ! item.enabled)
            g.setColour (ColorPalette::textMuted);
        else
            g.setColour (ColorPalette::textSecondary);
        g.drawText (item.label, r.getX() + 8, r.getY(), std::max (0, r.getWidth() - 16), r.getHeight(),
                    juce::Justification::centredLeft, true);
    }
}
