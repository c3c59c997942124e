/*
 * Lays the items out row by row in cells of one size and turns mouse, key and focus events into a
 * highlight, an action or a close. Painting and hit testing both take their rectangles from
 * cellBounds(), so a click lands on the cell that is drawn there. Mouse events can also belong to
 * other components, so the handlers ask isFromHere() first. The ways of closing all go through
 * dismiss(), which calls the opener back once.
 */
#include "editor/QuickFileDropdown.h"

#include "theme/ColorPalette.h"

SonvaleEditor::QuickFileDropdownComponent::QuickFileDropdownComponent (std::vector<Item> cells,
                                                                        std::function<void()> dismissed)
    : items (std::move (cells)), onDismiss (std::move (dismissed)), columns (columnsFor ((int) items.size())),
      rows (rowsFor ((int) items.size()))
{
    // Four items give three columns and two rows, so 3 * 162 + 14 = 500 by 2 * 34 + 14 = 82
    // pixels.
    setSize (columns * cellWidth + 2 * inset, rows * cellHeight + 2 * inset);
}

SonvaleEditor::QuickFileDropdownComponent::~QuickFileDropdownComponent()
{
    // The desktop keeps a plain pointer to its listeners and would go on calling a deleted popup.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

juce::Rectangle<int> SonvaleEditor::QuickFileDropdownComponent::cellBounds (int index, int columnCount) noexcept
{
    // At least one column, so the division below is defined. In three columns index 4 is column 1
    // of row 1, at (169, 41).
    const int c = juce::jmax (1, columnCount);
    return { inset + cellWidth * (index % c), inset + cellHeight * (index / c), cellWidth, cellHeight };
}

juce::Point<int> SonvaleEditor::QuickFileDropdownComponent::placeAgainst (juce::Rectangle<int> a, juce::Rectangle<int> u,
                                                                         int width, int height) noexcept
{
    // With an area starting at 0, an anchor at x 100 that is 80 wide and a popup 500 wide,
    // centring gives -110, which becomes 8.
    int x = a.getX() + a.getWidth() / 2 - width / 2;
    x = x < u.getX() + 8 ? u.getX() + 8 : juce::jmin (x, u.getRight() - width - 8);
    const int above = a.getY() - height - 7;
    int y = above > u.getY() + 7 ? above : a.getBottom() + 7;
    y = y < u.getY() + 8 ? u.getY() + 8 : juce::jmin (y, u.getBottom() - height - 8);
    return { x, y };
}

int SonvaleEditor::QuickFileDropdownComponent::cellAt (juce::Point<int> local) const noexcept
{
    // The margin and the unused places of the last row belong to no item and give -1.
    for (int i = 0; i < (int) items.size(); ++i)
        if (cellBounds (i, columns).contains (local))
            return i;
    return -1;
}

bool SonvaleEditor::QuickFileDropdownComponent::isFromHere (const juce::MouseEvent& e) const noexcept
{
    return e.eventComponent == this || isParentOf (e.eventComponent);
}

void SonvaleEditor::QuickFileDropdownComponent::dismiss()
{
    if (dismissed)
        return;
    // Set before the call, so a second dismiss() that arrives during it returns at once.
    dismissed = true;
    // The call deletes this popup, and with it onDismiss: it runs from a copy.
    if (const auto call = onDismiss)
        call();
}

void SonvaleEditor::QuickFileDropdownComponent::mouseMove (const juce::MouseEvent& e)
{
    if (! isFromHere (e))
        return;
    // The event may be relative to a child, so its position is converted before the lookup.
    hoveredIndex = cellAt (e.getEventRelativeTo (this).getPosition());
    repaint();
}

void SonvaleEditor::QuickFileDropdownComponent::mouseExit (const juce::MouseEvent& e)
{
    if (! isFromHere (e))
        return;
    hoveredIndex = -1;
    repaint();
}

void SonvaleEditor::QuickFileDropdownComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! isFromHere (e))
        dismiss();
}

void SonvaleEditor::QuickFileDropdownComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! isFromHere (e) || e.eventTime == lastReleaseTime)
        return;
    // Stored before the cell is looked up, so a release on the margin or on a disabled cell also
    // counts as seen.
    lastReleaseTime = e.eventTime;
    const int index = cellAt (e.getEventRelativeTo (this).getPosition());
    if (index < 0)
        return;
    // Dismissing deletes the popup: the item is copied first, nothing of this is touched after.
    const auto item = items[(size_t) index];
    // A disabled cell leaves the popup open.
    if (! item.enabled)
        return;
    dismiss();
    if (item.action)
        item.action();
}

void SonvaleEditor::QuickFileDropdownComponent::paint (juce::Graphics& g)
{
    // The half pixel shift centres the one pixel outline on the pixels and keeps it inside the
    // bounds.
    auto panel = getLocalBounds().toFloat().translated (0.5f, 0.5f);
    panel = panel.withSize (juce::jmax (0.0f, panel.getWidth() - 1.0f), juce::jmax (0.0f, panel.getHeight() - 1.0f));
    g.setColour (ColorPalette::surfaceChannel.withAlpha (0.98f));
    g.fillRoundedRectangle (panel, 7.0f);
    g.setColour (ColorPalette::glassBorder.withAlpha (0.9f));
    g.drawRoundedRectangle (panel, 7.0f, 1.0f);

    g.setFont (15.0f);
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto cell = cellBounds (i, columns);
        const auto& item = items[(size_t) i];
        // Tested before the hover, since hoveredIndex can also point at a disabled cell, which
        // gets no highlight.
        if (! item.enabled)
            g.setColour (ColorPalette::textMuted.withAlpha (0.55f));
        else if (i == hoveredIndex)
        {
            g.setColour (ColorPalette::chordHoverBlue.withAlpha (0.9f));
            g.fillRoundedRectangle (juce::Rectangle<int> (cell.getX() + 2, cell.getY() + 1, 158, 32).toFloat(), 4.0f);
            g.setColour (ColorPalette::textPrimary);
        }
        else
            g.setColour (ColorPalette::textSecondary);
        g.drawText (item.label, cell.getX() + 12, cell.getY(), 138, cellHeight, juce::Justification::centredLeft, true);
    }
}

bool SonvaleEditor::QuickFileDropdownComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    dismiss();
    return true;
}

void SonvaleEditor::QuickFileDropdownComponent::focusLost (FocusChangeType) { dismiss(); }
