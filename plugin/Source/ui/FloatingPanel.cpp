/*
 * Hosts a caller's component under a painted title bar and keeps the caller's rectangle in step
 * with the panel's bounds. Moving and corner resizing go through the same constrainer, so one set
 * of limits holds for both. A size change ends in resized(), which lays out the children and
 * stores the bounds; a plain move leaves the size alone, so mouseDrag() stores them itself.
 */
#include "ui/FloatingPanel.h"

#include "ui/UiFont.h"

#include <algorithm>

FloatingPanel::FloatingPanel (juce::Component& c, const juce::String& titleText, juce::Rectangle<int>& store,
                              int minWidth, int minHeight)
    : content (c), title (titleText), boundsRef (store)
{
    addAndMakeVisible (content);

    closeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00d7));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.7f));
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // Huge on-screen amounts: the whole panel stays inside its parent.
    constrainer.setMinimumSize (minWidth, minHeight);
    constrainer.setMinimumOnscreenAmounts (0x3fffffff, 0x3fffffff, 0x3fffffff, 0x3fffffff);

    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizer);

    setWantsKeyboardFocus (true);
}

FloatingPanel::~FloatingPanel()
{
    removeChildComponent (&content); // the content is the caller's
}

void FloatingPanel::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void FloatingPanel::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, &constrainer);
    boundsRef = getBounds();
}

void FloatingPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int t = std::min (h, titleBarHeight);
    // The body is filled too: content drawn with some transparency must not
    // show another window through it.
    g.fillAll (juce::Colour (0xff16161c));
    g.setColour (juce::Colour (0xff23232b));
    g.fillRect (0, 0, w, t);

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (ui::font (13.0f, true));
    // A panel 200 px wide leaves the title 160 px from x = 10, so it ends clear of the close
    // button.
    g.drawText (title, 10, 0, std::max (0, std::max (0, w - 10) - 30), t, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRect (getLocalBounds(), 1);
}

bool FloatingPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void FloatingPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int t = std::min (h, titleBarHeight);
    const int b = std::min (w, titleBarHeight);
    closeButton.setBounds (w - b + 3, 3, std::max (0, b - 6), std::max (0, t - 6));
    content.setBounds (0, t, w, h - t);
    resizer->setBounds (w - 16, h - 16, 16, 16);
    // The resizer overlaps the content's corner and must stay above it to get the mouse; false
    // leaves the keyboard focus alone.
    resizer->toFront (false);

    // A layout made while the panel is hidden or empty must not overwrite the rectangle the caller
    // remembers.
    if (isVisible() && w >= 1 && h >= 1)
        boundsRef = getBounds();
}
