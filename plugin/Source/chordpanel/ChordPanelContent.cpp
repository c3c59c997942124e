// The chord panel's row list: painting the rows and turning the pointer and
// the wheel into the panel's reports. Every report hands over a copy of its
// row's chord or suggestion, and nothing reads a row once a callback has run
// (a handler may clear the lists).

#include "chordpanel/ChordPanelComponent.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

using Content = ChordPanelComponent::ContentComponent;

namespace
{
// A row too narrow for its insets gives an empty rectangle here instead of a negative size.
juce::Rectangle<int> clampedRect (int x, int y, int w, int h) { return { x, y, std::max (0, w), std::max (0, h) }; }
} // namespace

// Shared by pointer moves and scrolling. Staying on the same row reports nothing, moving between
// rows reports the new row without an end for the old one, and a header or empty space ends the
// hover once. hoveredIndex is updated before the callback, so a handler sees the new state.
void Content::hoverAt (juce::Point<int> point)
{
    auto& panel = *owner;
    const int hit = panel.rowAt (point);
    if (hit >= 0 && hit == panel.hoveredIndex)
        return;
    if (hit >= 0)
    {
        panel.hoveredIndex = hit;
        const auto& item = panel.items[(size_t) hit];
        if (const auto* s = panel.suggestionOf (item))
        {
            // Copied before the call because s points into the panel's suggestions, which the
            // handler may clear.
            const auto suggestion = *s;
            if (panel.onSuggestionHovered)
                panel.onSuggestionHovered (suggestion, panel.inversion);
        }
        else
        {
            const auto chord = item.chord;
            if (panel.onChordHovered)
                panel.onChordHovered (chord, panel.pivotVoice, panel.inversion, panel.stacked);
        }
        repaint();
        return;
    }
    if (panel.hoveredIndex < 0)
        return;
    panel.hoveredIndex = -1;
    if (panel.onHoverEnded)
        panel.onHoverEnded();
    repaint();
}

void Content::mouseMove (const juce::MouseEvent& e)
{
    if (owner != nullptr)
        hoverAt (e.getPosition());
}

void Content::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || owner->hoveredIndex < 0)
        return;
    // Reset before the callback, so a second exit, or a move over empty space, does not report the
    // end again.
    owner->hoveredIndex = -1;
    if (owner->onHoverEnded)
        owner->onHoverEnded();
    repaint();
}

void Content::mouseUp (const juce::MouseEvent& e)
{
    if (owner == nullptr)
        return;
    auto& panel = *owner;
    // JUCE still lists the released button in the modifiers of a mouse-up, so this lets the left
    // button through and drops the others. Touch passes whatever the modifiers say.
    if (! e.mods.isLeftButtonDown() && ! e.source.isTouch())
        return;
    const int hit = panel.rowAt (e.getPosition());
    if (hit < 0)
        return;
    // isCommandDown means Ctrl on Windows and Linux and Command on macOS.
    const bool ctrl = e.mods.isCommandDown();
    const auto& item = panel.items[(size_t) hit];
    if (const auto* s = panel.suggestionOf (item))
    {
        const auto suggestion = *s;
        if (panel.onSuggestionClicked)
            panel.onSuggestionClicked (suggestion, panel.inversion, ctrl);
        return;
    }
    const auto chord = item.chord;
    if (panel.onChordClicked)
        panel.onChordClicked (chord, panel.pivotVoice, panel.inversion, panel.stacked, ctrl);
}

void Content::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (owner == nullptr)
        return;
    auto& panel = *owner;
    const float delta = wheel.deltaY;
    const bool ctrl = e.mods.isCommandDown();
    const bool shift = e.mods.isShiftDown();
    // Tested first, because the branches below would take Shift or Ctrl alone. It needs no hovered
    // row.
    if (ctrl && shift)
    {
        if (panel.onLengthStep)
            panel.onLengthStep (delta > 0.0f ? 1 : -1);
        return;
    }

    // The rows may have been rebuilt since the last pointer move, so the stored index is validated
    // before use. Without a valid row, Shift or Ctrl alone falls through to scrolling.
    const int hovered = panel.validHoveredIndex();
    const ChordPanelComponent::ChordItem* item = hovered >= 0 ? &panel.items[(size_t) hovered] : nullptr;
    const auto* suggestion = item != nullptr ? panel.suggestionOf (*item) : nullptr;
    // The captured pointers lead into the panel's lists, so this may run once at most per wheel
    // event, and neither pointer may be read afterwards. It also needs item to be set when there
    // is no suggestion; both callers check that.
    auto reportHover = [&panel, item, suggestion] {
        if (suggestion != nullptr)
        {
            const auto copy = *suggestion;
            if (panel.onSuggestionHovered)
                panel.onSuggestionHovered (copy, panel.inversion);
        }
        else
        {
            const auto chord = item->chord;
            if (panel.onChordHovered)
                panel.onChordHovered (chord, panel.pivotVoice, panel.inversion, panel.stacked);
        }
    };

    // The suggestion callbacks carry no pivot voice, so on a suggestion Ctrl changes the inversion
    // just as Shift does. Wheel down raises it by one.
    if (item != nullptr && (shift || (ctrl && suggestion != nullptr)))
    {
        if (delta == 0.0f)
            return;
        panel.inversion += delta < 0.0f ? 1 : -1;
        reportHover();
        repaint();
        return;
    }
    if (item != nullptr && ctrl)
    {
        const int voices = (int) item->chord.voices.size();
        int pivot = panel.pivotVoice;
        // Cycles through the root (-1) and the voices. With 3 voices, wheel down goes -1, 0, 1, 2
        // and back to -1; wheel up from -1 goes to 2.
        if (delta < 0.0f)
            pivot = pivot + 1 >= voices ? -1 : pivot + 1;
        else if (delta > 0.0f)
            pivot = pivot - 1 < -1 ? voices - 1 : pivot - 1;
        // Covers a wheel event without vertical movement and a chord without voices, where the
        // cycle has just the root.
        if (pivot == panel.pivotVoice)
            return;
        panel.pivotVoice = pivot;
        reportHover();
        repaint();
        return;
    }

    // A plain wheel scrolls, then the row now under the pointer takes the hover.
    // The scroll moves the list at once, so the hit test sees where it went.
    const auto pointer = e.getScreenPosition();
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        viewport->getVerticalScrollBar().moveScrollbarInSteps (delta < 0.0f ? 1 : -1, juce::sendNotificationSync);
    // The event's local position was measured before the list moved, so the screen position saved
    // above is converted afresh. If the pointer now rests on another row, that row is reported as
    // hovered.
    hoverAt (getLocalPoint (nullptr, pointer));
}

void Content::paintRow (juce::Graphics& g, int index) const
{
    const auto& panel = *owner;
    const auto& item = panel.items[(size_t) index];
    const int x = item.bounds.getX(), y = item.bounds.getY(), w = item.bounds.getWidth(), h = item.bounds.getHeight();
    if (item.isHeader)
    {
        g.setFont (ui::font (11.0f, true));
        g.setColour (ColorPalette::textSecondary.withAlpha (0.72f));
        g.drawText (item.label.toUpperCase(), clampedRect (x + 8, y, w - 8, h), juce::Justification::centredLeft, true);
        g.setColour (ColorPalette::glassBorder.withAlpha (0.55f));
        g.drawHorizontalLine (y + h - 1, (float) (x + 4), (float) (x + w - 4));
        return;
    }

    // Painting uses the raw index, so a change of hoveredIndex must be followed by a repaint for
    // the highlight to move.
    const bool hovered = index == panel.hoveredIndex;
    if (hovered)
    {
        const auto r = clampedRect (x + 2, y + 1, w - 4, h - 2).toFloat();
        g.setColour (ColorPalette::accentBlue.brighter (0.12f).withAlpha (0.64f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (ColorPalette::textBrightest.withAlpha (0.38f));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
        g.setColour (ColorPalette::textBrightest.withAlpha (0.55f));
        g.fillRoundedRectangle (clampedRect (x + 2, y + 1, 3, h - 2).toFloat(), 2.0f);
    }

    juce::String text = item.label;
    // Inversion and pivot are panel-wide, but their description is added to the hovered row alone.
    if (hovered)
        if (const auto detail = panel.hoverDetail (item.chord); detail.isNotEmpty())
            text << " (" << detail << ")";

    g.setFont (ui::font (13.0f));
    g.setColour (hovered ? ColorPalette::textBrightest : ColorPalette::textSecondary);
    const auto* suggestion = panel.suggestionOf (item);
    if (suggestion == nullptr)
    {
        g.drawText (text, clampedRect (x + 8, y, w - 8, h), juce::Justification::centredLeft, true);
        return;
    }
    // Space kept free on the right so the label cannot run into the badge. Badges naming dropped
    // notes are longer, such as "-E4 +1" against "+1". In a 140-pixel row the label gets 140 - 8 -
    // 86 = 46 pixels beside one of those.
    const int badgeRoom = suggestion->droppedNoteIds.empty() ? 40 : 86;
    g.drawText (text, clampedRect (x + 8, y, w - 8 - badgeRoom, h), juce::Justification::centredLeft, true);
    if (const auto badge = ChordPanelComponent::suggestionBadge (*suggestion); badge.isNotEmpty())
    {
        g.setFont (ui::font (11.0f));
        g.setColour (hovered ? ColorPalette::textBrightest.withAlpha (0.5f) : ColorPalette::textMuted);
        g.drawText (badge, clampedRect (x, y, w - 4, h), juce::Justification::centredRight, false);
    }
}

void Content::paint (juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    const auto clip = g.getClipBounds();
    // Rows outside the clip are skipped, so scrolling a long list paints just the exposed ones.
    for (size_t i = 0; i < owner->items.size(); ++i)
        if (owner->items[i].bounds.intersects (clip))
            paintRow (g, (int) i);
}
