/*
 * Lays the action table out as a column of rows, paints it, and turns clicks and key presses into
 * custom keys. rebuildRows gives each row its y, which paint and mouseDown both rely on, while the
 * keys themselves are looked up in the table when needed. A click on a key box sets
 * capturingActionId, and keyPressed then stores the next press for that action. The rectangles of
 * the key box and the clear button are written out separately in paint and mouseDown, so a change
 * to one must be made in the other.
 */
#include "settings/ShortcutSettingsComponent.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

ShortcutSettingsComponent::ShortcutSettingsComponent (ShortcutManager& manager) : shortcuts (manager)
{
    resetAllButton.setButtonText (TRANS ("Reset All"));
    resetAllButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceControl);
    resetAllButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::surfaceHover);
    resetAllButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textTertiary);
    resetAllButton.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
    resetAllButton.onClick = [this] { resetAll(); };
    addAndMakeVisible (resetAllButton);
    // Needed for the grabKeyboardFocus call in mouseDown to bring key presses here.
    setWantsKeyboardFocus (true);
    rebuildRows();
}

ShortcutSettingsComponent::~ShortcutSettingsComponent() = default;

// A heading is added wherever the category differs from the previous action's, so actions of one
// category must be registered side by side to share a heading. The first heading is at y 0, its
// first action at 20 and the next at 42.
void ShortcutSettingsComponent::rebuildRows()
{
    rows.clear();
    int y = 0;
    juce::String category;
    for (const auto& id : shortcuts.displayOrder)
    {
        const auto* def = shortcuts.findBinding (id);
        if (def == nullptr)
            continue;
        if (def->category != category)
        {
            rows.push_back ({ 0, {}, def->category, def->category, y });
            y += headingHeight;
            category = def->category;
        }
        rows.push_back ({ 1, id, def->name, def->category, y });
        y += actionHeight;
    }
    totalHeight = y;
    // Called directly because a new total height moves the button even when the component's own
    // size stays the same.
    resized();
}

// The button sits below the last row, so the component must be at least totalHeight + 24 high to
// show it whole.
void ShortcutSettingsComponent::resized()
{
    resetAllButton.setBounds (8, totalHeight + 4, getWidth() - 16, 20);
}

void ShortcutSettingsComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 0.0f);
    for (const auto& row : rows)
    {
        const int y = row.y;
        if (row.type == 0)
        {
            g.setColour (ColorPalette::glassBorder);
            g.drawLine (8.0f, (float) (y + 2), (float) (w - 8), (float) (y + 2), 1.0f);
            g.setColour (ColorPalette::textMuted);
            g.setFont (ui::font (10.0f, true));
            g.drawText (TRANS (row.category), 8, y + 4, w - 16, 16, juce::Justification::centredLeft, true);
            continue;
        }
        const auto* def = shortcuts.findBinding (row.actionId);
        if (def == nullptr)
            continue;
        g.setColour (ColorPalette::textSecondary);
        g.setFont (ui::font (11.0f));
        g.drawText (TRANS (row.name), 8, y, w / 2 - 8, actionHeight, juce::Justification::centredLeft, true);

        // At a width of 300 the box runs from x 150 to 274 and the clear button from 270 to 292.
        // They overlap by four pixels, and the button is painted later, on top.
        const auto box = juce::Rectangle<int> (w / 2, y + 2, w / 2 - 26, 18).toFloat();
        const bool capturing = row.actionId == capturingActionId;
        const bool custom = def->customKey.isSet();
        g.setFont (ui::font (10.0f));
        if (capturing)
        {
            g.setColour (ColorPalette::glassActiveGlow);
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (ColorPalette::accentBlue.withAlpha (0.5f));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
            g.setColour (ColorPalette::shortcutRecording);
            g.drawText (TRANS ("Press key..."), box, juce::Justification::centred, true);
            continue;
        }
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setColour (custom ? ColorPalette::accentBlue : ColorPalette::textQuaternary);
        g.drawText (ShortcutManager::keyPressToString (def->effective()), box, juce::Justification::centred, true);
        if (custom)
        {
            const auto clear = juce::Rectangle<int> (w - 30, y, 22, 22).toFloat();
            g.setColour (juce::Colours::black.withAlpha (0.2f));
            g.fillRoundedRectangle (clear, 3.0f);
            g.setColour (ColorPalette::glassBorder);
            g.drawRoundedRectangle (clear, 3.0f, 1.0f);
            g.setColour (ColorPalette::textQuaternary);
            g.drawText ("x", clear, juce::Justification::centred, false);
        }
    }
}

void ShortcutSettingsComponent::mouseDown (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y, w = getWidth();
    for (const auto& row : rows)
    {
        if (row.type != 1)
            continue;
        auto it = shortcuts.shortcuts.find (row.actionId);
        if (it == shortcuts.shortcuts.end())
            continue;
        // The clear button is tested first: where it overlaps the key box, a click clears.
        if (it->second.customKey.isSet() && x >= w - 30 && x < w - 8 && y >= row.y && y < row.y + actionHeight)
        {
            it->second.customKey = {};
            // Ends a capture in progress, even one for another action.
            capturingActionId.clear();
            repaint();
            changed();
            return;
        }
        if (x >= w / 2 && x < w / 2 + (w / 2 - 26) && y >= row.y + 2 && y < row.y + 20)
        {
            // A second click on the same box cancels the capture; a click on another box moves it
            // there.
            if (capturingActionId == row.actionId)
                capturingActionId.clear();
            else
                capturingActionId = row.actionId;
            repaint();
            grabKeyboardFocus();
            return;
        }
    }
    // A click that hits no box or clear button cancels the capture. No binding has changed, so
    // changed() is not called.
    capturingActionId.clear();
    repaint();
}

// Outside a capture the press is declined, so it can travel on to other handlers. During one it is
// always consumed, so a key being assigned does not also trigger an action there.
bool ShortcutSettingsComponent::keyPressed (const juce::KeyPress& key)
{
    if (capturingActionId.isEmpty())
        return false;
    const auto mods = key.getModifiers();
    // Plain Escape cancels and so cannot be captured as a custom key; with Shift, Ctrl or Alt it
    // can.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        capturingActionId.clear();
        repaint();
        return true;
    }
    int code = key.getKeyCode();
    if (code == 0)
        return true;
    // Letters are stored in upper case, the form the default table uses and keyName expects: 'l'
    // (108) becomes 'L' (76). Matching ignores case, so only the displayed text depends on this.
    if (code >= 'a' && code <= 'z')
        code -= 32;
    const auto it = shortcuts.shortcuts.find (capturingActionId);
    if (it != shortcuts.shortcuts.end())
        it->second.customKey = { code, mods.getRawFlags(), 0 };
    capturingActionId.clear();
    rebuildRows();
    repaint();
    changed();
    return true;
}

// Reports once after all keys are cleared, even if no custom key was set.
void ShortcutSettingsComponent::resetAll()
{
    for (auto& entry : shortcuts.shortcuts)
        entry.second.customKey = {};
    capturingActionId.clear();
    rebuildRows();
    repaint();
    changed();
}

void ShortcutSettingsComponent::changed()
{
    // The callback is optional, and calling an empty std::function would throw.
    if (onChange)
        onChange();
}
