// The settings window's overlay: its panel geometry, backdrop and frame, and
// the ways it is asked to close. Message thread.

#include "settings/SettingsOverlayComponent.h"

#include "settings/SettingsMenuComponent.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace
{
// Keeps one panel rectangle, panelBounds, that resized() computes from the overlay's size and that
// painting, the corner mask and the outside-click test all read back. The menu is borrowed: the
// constructor puts it in the viewport, hooks its two callbacks and listens on its text fields, and
// the destructor undoes each of these. The close button, a click outside the panel and Escape meet
// in requestClose(), which must be the last thing a handler does with this object.
constexpr int scrollBarThickness = 8, cornerRadius = 8;
}

SettingsOverlayComponent::SettingsOverlayComponent (SettingsMenuComponent& m) : menu (m)
{
    // False keeps the viewport from deleting the menu when the viewed component is replaced or the
    // viewport goes.
    viewport.setViewedComponent (&menu, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, ColorPalette::scrollbarThumb);
    addAndMakeVisible (viewport);

    closeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    closeButton.setTooltip (TRANS ("Close settings"));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.18f));
    closeButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textMuted);
    closeButton.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
    // JUCE's V4 look and feel draws a text button's outline in this combo box colour, so clearing
    // it removes the frame around the button.
    closeButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    closeButton.onClick = [this] { requestClose(); };
    addAndMakeVisible (closeButton);

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    // The menu outlives every overlay: its calls back do nothing once this is gone.
    juce::Component::SafePointer<SettingsOverlayComponent> self (this);
    menu.onContentResized = [self] {
        if (auto* overlay = self.getComponent())
            overlay->resized();
    };
    menu.onLivePreviewChanged = [self] (bool previewing) {
        if (auto* overlay = self.getComponent())
        {
            // During a live preview paint() leaves out the backdrop, so the change can be judged
            // on an undimmed editor.
            overlay->dimBackground = ! previewing;
            overlay->repaint();
        }
    };
    menu.syncFromProcessor();
    listenToTextFields (menu, true);
}

// The menu lives on, so its fields must not keep a listener pointer to this object. Destroy an old
// overlay before making another for the same menu: the callbacks are emptied here whoever set them
// last.
SettingsOverlayComponent::~SettingsOverlayComponent()
{
    listenToTextFields (menu, false);
    menu.onContentResized = nullptr;
    menu.onLivePreviewChanged = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

void SettingsOverlayComponent::requestClose()
{
    // Destroys this: nothing of it may be touched after the call.
    if (onClose)
        onClose();
}

void SettingsOverlayComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The panel is at most 500 by 620 and keeps 20 pixels free on each side. An 800 by 600 overlay
    // gives a 500 by 560 panel at (150, 20); the outer jmax stops tiny windows from giving
    // negative sizes.
    const int pw = juce::jmax (0, juce::jmin (500, w - 40)), ph = juce::jmax (0, juce::jmin (620, h - 40));
    const int x = (w - pw) / 2, y = (h - ph) / 2;
    panelBounds = { x, y, pw, ph };

    const int viewWidth = w < 60 ? 0 : pw - 20;
    const int viewHeight = h < 40 ? 0 : juce::jmax (0, ph - 54);
    viewport.setBounds (x + 10, y + 44, viewWidth, viewHeight);
    // The scroll bar's width is always set aside, so the menu is no wider than the space beside
    // the bar. The height is at least the view's, so a short tab still fills it, and a taller one
    // scrolls.
    menu.setSize (juce::jmax (0, viewWidth - scrollBarThickness),
                  juce::jmax (viewHeight, (int) SettingsMenuComponent::minimumHeight,
                              menu.getTabContentHeight (menu.currentTab) + 36));
    closeButton.setBounds (x + pw - 38, y + 6, 30, 30);
}

void SettingsOverlayComponent::paint (juce::Graphics& g)
{
    if (dimBackground)
        ColorPalette::paintModalBackdrop (g, getLocalBounds().toFloat());

    const auto panel = panelBounds.toFloat();
    const float x = panel.getX(), y = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();
    ColorPalette::paintGlassPanel (g, panel, (float) cornerRadius);
    g.setColour (ColorPalette::glassLeftShine);
    g.drawLine (x, y + 8.0f, x, y + ph - 8.0f, 1.0f);

    {
        // The header strips are square rectangles, so they are clipped to the panel's rounded
        // shape. The saved state ends with this block, which leaves the title below unclipped.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (panel, (float) cornerRadius);
        g.reduceClipRegion (clip);
        g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::accentBlue.withAlpha (0.16f), y,
                                                           ColorPalette::accentBlue.withAlpha (0.04f), y + 40.0f));
        g.fillRect (juce::Rectangle<float> (x, y, pw, 40.0f));
        g.setColour (ColorPalette::accentBlue.withAlpha (0.18f));
        g.fillRect (juce::Rectangle<float> (x, y + 39.0f, pw, 1.0f));
        g.setColour (ColorPalette::glassTopShine);
        g.fillRect (juce::Rectangle<float> (x, y, pw, 1.0f));
    }

    g.setColour (ColorPalette::textBrightest);
    g.setFont (ui::font (15.0f, true));
    g.drawText (TRANS ("Settings"), juce::Rectangle<float> (x + 16.0f, y + 8.0f, 200.0f, 30.0f),
                juce::Justification::centredLeft, true);
}

void SettingsOverlayComponent::paintOverChildren (juce::Graphics& g)
{
    // The scrolled menu draws square corners: they are covered with the backdrop's colour.
    const auto panel = panelBounds.toFloat();
    juce::Path corners;
    corners.addRectangle (panel);
    corners.addRoundedRectangle (panel, (float) cornerRadius);
    // With the even-odd rule the area covered by both shapes is left out, so the fill touches just
    // the four slivers outside the rounded corners.
    corners.setUsingNonZeroWinding (false);
    g.setColour (ColorPalette::modalOverlay);
    g.fillPath (corners);

    g.setColour (ColorPalette::glassBorderBlue);
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (panel.getWidth() - 1.0f, 0.0f),
                            juce::jmax (panel.getHeight() - 1.0f, 0.0f), (float) cornerRadius, 1.0f);
}

void SettingsOverlayComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! panelBounds.contains (e.getPosition()))
        requestClose();
}

namespace
{
bool isPlainEscape (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
           && ! mods.isAltDown();
}
} // namespace

// Walks the whole tree below c, since fields may sit inside nested components. It reaches the
// fields present at the time of the call; one added later is not heard until this runs again.
void SettingsOverlayComponent::listenToTextFields (juce::Component& c, bool listen)
{
    for (auto* child : c.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
        {
            if (listen)
                child->addKeyListener (this);
            else
                child->removeKeyListener (this);
        }
        listenToTextFields (*child, listen);
    }
}

bool SettingsOverlayComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! isPlainEscape (key))
        return false;
    requestClose();
    return true;
}

bool SettingsOverlayComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys that a focused child leaves unused climb to this overload. Escape with Shift, Ctrl or
    // Alt does not close the window.
    if (isPlainEscape (key))
    {
        requestClose();
        return true;
    }
    // Focus does not travel out of the settings window.
    return key.getKeyCode() == juce::KeyPress::tabKey && mods == juce::ModifierKeys();
}
