// The header's small widgets: limit selector and its dropdown, prime
// palette, two-segment toggle, cycle button. They keep no model state: the
// panel owns the values and pushes them in.

#include "jichordpanel/JIChordPanelComponent.h"

#include "theme/ColorPalette.h"

namespace
{
// Draws the panel's header controls directly with juce::Graphics and turns clicks on them into
// callbacks. Painting reads values the owner sets, such as value, current or active, while the
// mouse handlers mainly track hover. A click usually reports a choice and leaves the displayed
// value alone; the prime palette differs, editing the shared set through its pointer before it
// calls onChange. Painting and hit testing work out the same geometry separately, or through
// chipBounds in the palette, so a layout change has to keep both in step.
juce::Colour highlightColour()
{
    return ColorPalette::accentBlue.brighter (0.12f);
}

// A one-pixel outline is centred on its path, so the half-pixel inset puts it on whole pixels
// inside the component. At 100 wide the path runs from 0.5 to 99.5 and the left stroke covers 0 to
// 1.
juce::Rectangle<float> insetBounds (const juce::Component& c)
{
    return c.getLocalBounds().toFloat().reduced (0.5f);
}

int decimalDigits (int value)
{
    int digits = 1;
    // Starting at one digit makes 0 count as one character. 137 goes to 13 and then 1, two steps,
    // giving 3.
    for (int v = std::abs (value); v >= 10; v /= 10)
        ++digits;
    return digits;
}
} // namespace

// ---- LimitSelector -----------------------------------------------------------

juce::String JIChordPanelComponent::LimitSelector::textFor (int limit, bool odd)
{
    // 99 is the sentinel for no particular limit and reads the same in both modes. Other values
    // take the mode's suffix: 7 becomes "7-odd" or "7-limit".
    if (limit == 99)
        return "All";
    return juce::String (limit) + (odd ? "-odd" : "-limit");
}

void JIChordPanelComponent::LimitSelector::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void JIChordPanelComponent::LimitSelector::paint (juce::Graphics& g)
{
    const auto r = insetBounds (*this);
    g.setColour (ColorPalette::surfaceChannel.withAlpha (open ? 0.96f : 0.86f));
    g.fillRoundedRectangle (r, 4.0f);
    if (open)
    {
        g.setColour (highlightColour().withAlpha (0.32f));
        g.fillRoundedRectangle (r.reduced (1.0f), 3.0f);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.9f));
    }
    else
    {
        g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    }
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    g.setColour (ColorPalette::textPrimary);
    g.setFont (13.0f);
    // The text starts 7 px in and ends 27 px before the right edge, which leaves a gap before the
    // 20 px chevron area. The clamp keeps a very narrow selector from producing a negative width.
    g.drawText (LimitSelector::textFor (value, oddMode), juce::Rectangle<float> (r.getX() + 7.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 34.0f), r.getHeight()),
                juce::Justification::centredLeft, true);

    // With the full 20 px area the chevron is 9 px wide and ends 5.5 px from the right edge. The
    // clamps shrink it to nothing in a small component instead of turning it inside out.
    const float gw = juce::jmin (r.getWidth(), 20.0f);
    const float h = juce::jmax (r.getHeight() - 16.0f, 0.0f);
    const float l = juce::jmax (gw - 11.0f, 0.0f);
    const float x0 = r.getRight() - gw + 5.5f;
    const float y0 = r.getY() + 8.0f;
    juce::Path chevron;
    chevron.startNewSubPath (x0, y0 + 0.35f * h);
    chevron.lineTo (x0 + 0.5f * l, y0 + h);
    chevron.lineTo (x0 + l, y0 + 0.35f * h);
    g.setColour (ColorPalette::textSecondary.withAlpha (0.9f));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// ---- LimitDropdown -----------------------------------------------------------

JIChordPanelComponent::LimitDropdown::LimitDropdown()
{
    // The rounded corners leave pixels unpainted, so the component must not claim to be opaque, or
    // JUCE would skip painting what lies behind it.
    setOpaque (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setInterceptsMouseClicks (true, true);
}

// Returns 0 for the left half, 1 for the right and -1 outside the header row. With padding 4 and
// width 108 the inner width is 100, so x = 54 is the first pixel of the right half. Left and top
// edges are inclusive, right and bottom exclusive.
int JIChordPanelComponent::LimitDropdown::headerAt (juce::Point<int> p) const noexcept
{
    if (p.x < padding || p.x >= getWidth() - padding || p.y < padding || p.y >= padding + rowHeight)
        return -1;
    return p.x >= padding + (getWidth() - 2 * padding) / 2 ? 1 : 0;
}

int JIChordPanelComponent::LimitDropdown::itemAt (juce::Point<int> p) const noexcept
{
    if (p.x < padding || p.x >= getWidth() - padding)
        return -1;
    for (int i = 0; i < (int) limits.size(); ++i)
    {
        // Row 0 belongs to the header, so item i sits at row i + 1. paint uses the same offset,
        // and the two must agree or the highlight and the picked item drift apart.
        const int top = padding + (i + 1) * rowHeight;
        if (p.y >= top && p.y < top + rowHeight)
            return i;
    }
    return -1;
}

void JIChordPanelComponent::LimitDropdown::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (const int half = headerAt (p); half >= 0)
    {
        if (onModeChange)
            onModeChange (half == 1);
        return;
    }
    // The callback receives the limit itself, not its row index. The i >= 0 test has to come first
    // because -1 cast to size_t would index far outside limits.
    if (const int i = itemAt (p); i >= 0 && onPick)
        onPick (limits[(size_t) i]);
}

void JIChordPanelComponent::LimitDropdown::mouseMove (const juce::MouseEvent& e)
{
    const int item = itemAt (e.getPosition());
    const int header = headerAt (e.getPosition());
    // Moving within one row or header half leaves both indices unchanged, so the dropdown repaints
    // only when the highlight has to move.
    if (item != hoverItem || header != hoverHeader)
    {
        hoverItem = item;
        hoverHeader = header;
        repaint();
    }
}

void JIChordPanelComponent::LimitDropdown::mouseExit (const juce::MouseEvent&)
{
    hoverItem = -1;
    hoverHeader = -1;
    repaint();
}

void JIChordPanelComponent::LimitDropdown::paint (juce::Graphics& g)
{
    const auto r = insetBounds (*this);
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.97f));
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    g.drawRoundedRectangle (r, 7.0f, 1.0f);
    g.setFont (13.0f);

    const float pad = (float) padding, rh = (float) rowHeight;
    const float f = (float) (getWidth() - 2 * padding);

    auto highlight = [&g] (juce::Rectangle<float> box, bool hovered)
    {
        g.setColour (highlightColour().withAlpha (hovered ? 0.64f : 0.34f));
        g.fillRoundedRectangle (box, 4.0f);
        if (hovered)
        {
            g.setColour (ColorPalette::textBrightest.withAlpha (0.38f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
        }
    };

    // The right half takes f - f / 2, so the two halves together fill the inner width exactly.
    const juce::Rectangle<float> halves[2] { { pad, pad, f / 2.0f, rh }, { pad + f / 2.0f, pad, f - f / 2.0f, rh } };
    const char* headerTexts[2] { "Prime", "Odd" };
    for (int h = 0; h < 2; ++h)
    {
        const bool hovered = hoverHeader == h;
        // A half is lit when it is the active mode or under the mouse. With oddMode false, h = 0
        // compares false with false and lights "Prime"; h = 1 does not match.
        const bool lit = hovered || (h == 1) == oddMode;
        if (lit)
            highlight ({ halves[h].getX() + 2.0f, pad + 1.0f, halves[h].getWidth() - 4.0f, rh - 2.0f }, hovered);
        g.setColour (lit ? ColorPalette::textBrightest : ColorPalette::textSecondary);
        g.drawText (headerTexts[h], halves[h], juce::Justification::centred, true);
    }

    // q is the column reserved for the tick. For f = 100 it is 18, the text starts at pad + 26 and
    // is 66 wide, ending 8 px short of the inner edge. For f = 20 it shrinks to 4 and the text
    // width becomes 0, not negative.
    const float q = juce::jmin (juce::jmax (f - 16.0f, 0.0f), 18.0f);
    const float textX = pad + q + 8.0f;
    for (int i = 0; i < (int) limits.size(); ++i)
    {
        const float y = pad + (float) (i + 1) * rh;
        const bool hovered = hoverItem == i;
        const bool isCurrent = limits[(size_t) i] == current;
        const bool lit = hovered || isCurrent;
        if (lit)
            highlight ({ pad + 2.0f, y + 1.0f, f - 4.0f, rh - 2.0f }, hovered);
        if (isCurrent)
        {
            g.setColour (hovered ? ColorPalette::textBrightest : ColorPalette::accentBlue);
            // The tick is two strokes meeting at pad + 15: a short one down from mid-row, then a
            // long one up towards the text.
            g.drawLine (pad + 11.0f, y + rh / 2.0f, pad + 15.0f, y + rh - 5.0f, 1.7f);
            g.drawLine (pad + 15.0f, y + rh - 5.0f, textX - 3.0f, y + 5.0f, 1.7f);
        }
        g.setColour (lit ? ColorPalette::textBrightest : ColorPalette::textSecondary);
        g.drawText (LimitSelector::textFor (limits[(size_t) i], oddMode), juce::Rectangle<float> (textX, y, juce::jmax (f - 16.0f, 0.0f) - q, rh),
                    juce::Justification::centredLeft, true);
    }
}

// ---- PrimePalette ------------------------------------------------------------

juce::Colour JIChordPanelComponent::PrimePalette::colourForPrime (int prime)
{
    return juce::Colour (zibro::lattice::colourForPrime (prime));
}

// Chips come back in the order of *primes, so index i is valid for both; painting and clicking
// rely on that. The width grows by 8 px per digit: 7 gets x = 2 and width 24, and a following 11
// gets x = 30 and width 32.
std::vector<juce::Rectangle<int>> JIChordPanelComponent::PrimePalette::chipBounds() const
{
    std::vector<juce::Rectangle<int>> chips;
    if (primes == nullptr)
        return chips;
    int x = 2;
    for (const int p : *primes)
    {
        const int w = 8 * decimalDigits (p) + 16;
        chips.emplace_back (x, 2, w, getHeight() - 4);
        x += w + 4;
    }
    return chips;
}

// Counts leading chips that fit completely and stops at the first that does not. With primes 7 and
// 11 the right edges are 26 and 62, so a 60 px wide palette shows one chip.
int JIChordPanelComponent::PrimePalette::visibleChipCount() const
{
    int n = 0;
    for (const auto& chip : chipBounds())
    {
        if (chip.getRight() > getWidth())
            break;
        ++n;
    }
    return n;
}

void JIChordPanelComponent::PrimePalette::paint (juce::Graphics& g)
{
    // Both containers are reached through pointers, and until both are set there is nothing to
    // draw or toggle.
    if (primes == nullptr || selectedPrimes == nullptr)
        return;
    const auto chips = chipBounds();
    const int shown = visibleChipCount();
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    for (int i = 0; i < shown; ++i)
    {
        const int p = (*primes)[(size_t) i];
        const auto box = chips[(size_t) i].toFloat();
        if (selectedPrimes->count (p) != 0)
        {
            const auto colour = colourForPrime (p);
            g.setColour (colour.withAlpha (0.85f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (colour.brighter (0.3f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setColour (juce::Colours::black.withAlpha (0.85f));
        }
        else
        {
            g.setColour (ColorPalette::surfaceChannel.withAlpha (0.7f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (ColorPalette::glassBorder.withAlpha (0.8f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setColour (ColorPalette::textSecondary);
        }
        g.drawText (juce::String (p), box, juce::Justification::centred, false);
    }
}

void JIChordPanelComponent::PrimePalette::mouseDown (const juce::MouseEvent& e)
{
    if (primes == nullptr || selectedPrimes == nullptr)
        return;
    const auto pos = e.getPosition();
    // The chips share one vertical extent, from 2 to height - 2, so a single test covers them and
    // the loop compares x alone. Clicks in the 4 px gaps between chips match nothing.
    if (pos.y < 2 || pos.y >= getHeight() - 2)
        return;
    const auto chips = chipBounds();
    for (size_t i = 0; i < chips.size(); ++i)
    {
        if (pos.x < chips[i].getX() || pos.x >= chips[i].getRight())
            continue;
        const int p = (*primes)[i];
        // erase returns how many elements it removed. Zero means the prime was not selected, so it
        // is inserted; otherwise the erase has already switched it off.
        if (selectedPrimes->erase (p) == 0)
            selectedPrimes->insert (p);
        repaint();
        // The set is changed before this call, so a listener that reads it sees the new selection.
        if (onChange)
            onChange();
        return;
    }
}

// ---- ModeToggle --------------------------------------------------------------

void JIChordPanelComponent::ModeToggle::mouseDown (const juce::MouseEvent& e)
{
    // Reports the clicked half, true for the right one, without touching value. The selected
    // segment therefore changes once the owner assigns value and repaints. Clicking the half
    // already selected reports it again.
    if (onChange)
        onChange (e.getPosition().x >= getWidth() / 2);
}

void JIChordPanelComponent::ModeToggle::mouseMove (const juce::MouseEvent& e)
{
    const int side = e.getPosition().x >= getWidth() / 2 ? 1 : 0;
    if (side != hoverSide)
    {
        hoverSide = side;
        repaint();
    }
}

void JIChordPanelComponent::ModeToggle::mouseExit (const juce::MouseEvent&)
{
    if (hoverSide != -1)
    {
        hoverSide = -1;
        repaint();
    }
}

void JIChordPanelComponent::ModeToggle::paint (juce::Graphics& g)
{
    // The integer split matches the mouse handlers: at width 101 the left half covers 0 to 49 and
    // x = 50 already counts as right. The spare pixel goes to the right segment.
    const int half = getWidth() / 2;
    const juce::Rectangle<float> segments[2] { juce::Rectangle<int> (0, 0, half, getHeight()).toFloat(),
                                               juce::Rectangle<int> (half, 0, getWidth() - half, getHeight()).toFloat() };
    g.setFont (12.0f);
    for (int side = 0; side < 2; ++side)
    {
        const auto box = segments[side].reduced (1.5f);
        const bool selected = (side == 1) == value;
        const juce::String& text = side == 0 ? leftLabel : rightLabel;
        if (selected)
        {
            g.setColour (ColorPalette::surfaceChannel.withAlpha (0.96f));
            g.fillRoundedRectangle (box, 4.0f);
            // The highlight is translucent, so it needs the nearly opaque base beneath it;
            // otherwise the header background would show through. Hover has no effect on the
            // selected segment.
            g.setColour (highlightColour().withAlpha (0.5f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (ColorPalette::accentBlue.withAlpha (0.9f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setColour (ColorPalette::textBrightest);
        }
        else
        {
            g.setColour (ColorPalette::surfaceChannel.withAlpha (0.82f));
            g.fillRoundedRectangle (box, 4.0f);
            const bool hovered = hoverSide == side;
            if (hovered)
            {
                g.setColour (highlightColour().withAlpha (0.28f));
                g.fillRoundedRectangle (box, 4.0f);
            }
            g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setColour (hovered ? ColorPalette::textBrightest : ColorPalette::textSecondary);
        }
        g.drawText (text, box, juce::Justification::centred, true);
    }
}

// ---- CycleButton -------------------------------------------------------------

void JIChordPanelComponent::CycleButton::setLabel (const juce::String& text)
{
    // The comparison lets the owner push the label on each update without causing needless
    // repaints.
    if (text != label)
    {
        label = text;
        repaint();
    }
}

void JIChordPanelComponent::CycleButton::setActive (bool on)
{
    if (on != active)
    {
        active = on;
        repaint();
    }
}

void JIChordPanelComponent::CycleButton::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void JIChordPanelComponent::CycleButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void JIChordPanelComponent::CycleButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void JIChordPanelComponent::CycleButton::paint (juce::Graphics& g)
{
    const auto r = insetBounds (*this);
    if (active)
        g.setColour (ColorPalette::accentBlue.withAlpha (hovered ? 0.42f : 0.30f));
    else
        g.setColour (ColorPalette::surfaceChannel.withAlpha (hovered ? 0.96f : 0.86f));
    g.fillRoundedRectangle (r, 4.0f);
    // || binds tighter than ?:, so either flag selects the accent outline. Text colour follows
    // active alone, which keeps a hovered but inactive button distinguishable from an active one.
    g.setColour ((active || hovered ? ColorPalette::accentBlue : ColorPalette::glassBorder).withAlpha (0.9f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    g.setColour (active ? ColorPalette::textBrightest : ColorPalette::textPrimary);
    g.setFont (12.5f);
    g.drawText (label, juce::Rectangle<float> (r.getX() + 2.0f, r.getY(), r.getWidth() - 4.0f, r.getHeight()),
                juce::Justification::centred, true);
}
