/*
 * Shows the project browser on a centred card and passes its close, open and import requests on to
 * callbacks that the owner sets. resized() computes the card rectangle, which paint() then draws
 * and mouseDown() tests, so the picture and the click area share one geometry. Closing is only
 * requested through onClose; nothing here hides or deletes the overlay.
 */
#include "editor/ProjectBrowserOverlay.h"

#include "theme/ColorPalette.h"

ProjectBrowserOverlayComponent::ProjectBrowserOverlayComponent (ProcessorFacets& processor) : browser (processor)
{
    // The outer callbacks are looked up when a request arrives, so the owner can set or replace
    // them after construction. A request whose callback is unset does nothing.
    browser.onClose = [this] {
        if (onClose)
            onClose();
    };
    browser.onOpenFile = [this] (const juce::File& file) {
        if (onOpenProject)
            onOpenProject (file);
    };
    browser.onImportMidi = [this] {
        if (onImport)
            onImport();
    };
    addAndMakeVisible (browser);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
}

ProjectBrowserOverlayComponent::~ProjectBrowserOverlayComponent() = default;

void ProjectBrowserOverlayComponent::resized()
{
    // A 600 x 400 overlay gives a 560 x 360 card at (20, 20); larger ones stop at 640 x 500.
    const int w = juce::jmin (getWidth() - 40, 640), h = juce::jmin (getHeight() - 40, 500);
    card = { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
    // One pixel is left free on each side because children paint over their parent and would cover
    // the card's border.
    browser.setBounds (card.getX() + 1, card.getY() + 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
}

void ProjectBrowserOverlayComponent::paint (juce::Graphics& g)
{
    ColorPalette::paintModalBackdrop (g, getLocalBounds().toFloat());

    const auto c = card.toFloat();
    g.setGradientFill ({ ColorPalette::glassPanelTop, 0.0f, c.getY(), ColorPalette::glassPanelBottom, 0.0f, c.getBottom(),
                         false });
    g.fillRoundedRectangle (c, 8.0f);
    g.setGradientFill ({ ColorPalette::glassInnerGlow, 0.0f, c.getY(), juce::Colours::transparentBlack, 0.0f,
                         c.getY() + 12.0f, false });
    g.fillRoundedRectangle (c.withHeight (12.0f), 8.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (c.getX() + 8.0f, c.getY(), juce::jmax (0.0f, c.getWidth() - 16.0f), 1.0f);
    g.setColour (ColorPalette::glassBorderBlue);
    g.drawRoundedRectangle (c.getX() + 0.5f, c.getY() + 0.5f, juce::jmax (0.0f, c.getWidth() - 1.0f),
                            juce::jmax (0.0f, c.getHeight() - 1.0f), 8.0f, 1.0f);
    g.setColour (ColorPalette::glassLeftShine);
    g.fillRect (c.getX(), c.getY() + 8.0f, 1.0f, juce::jmax (0.0f, c.getHeight() - 16.0f));
}

void ProjectBrowserOverlayComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()) && onClose)
        onClose();
}

bool ProjectBrowserOverlayComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    // Tab is reported as used, otherwise JUCE would move the keyboard focus to another component.
    return key == juce::KeyPress::tabKey;
}
