#include "lattice/LatticeFloatingPanel.h"

#include "ui/UiFont.h"

juce::Rectangle<int> LatticeFloatingPanel::savedBounds;

LatticeFloatingPanel::LatticeFloatingPanel (ProcessorFacets& processor) : view (processor)
{
    view.setOpaque (true);
    view.startTimerHz (15);
    addAndMakeVisible (view);

    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.7f));
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    constrainer.setMinimumSize (minWidth, minHeight);
    // Larger than any size on every side: the panel stays wholly inside its parent.
    constexpr int whole = 1 << 24;
    constrainer.setMinimumOnscreenAmounts (whole, whole, whole, whole);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizeCorner);
    setWantsKeyboardFocus (true);
}

LatticeFloatingPanel::~LatticeFloatingPanel()
{
    view.stopTimer();
}

juce::Rectangle<int> LatticeFloatingPanel::placementIn (juce::Rectangle<int> parent)
{
    auto r = savedBounds.getWidth() > 0 && savedBounds.getHeight() > 0
                 ? savedBounds
                 : juce::Rectangle<int> (defaultWidth, defaultHeight).withCentre (parent.getCentre());
    const int x = juce::jlimit (0, juce::jmax (0, parent.getWidth() - r.getWidth()), r.getX());
    const int y = juce::jlimit (0, juce::jmax (0, parent.getHeight() - r.getHeight()), r.getY());
    return r.withPosition (x, y);
}

void LatticeFloatingPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF14141A));
    const int t = std::min (getHeight(), titleHeight);
    g.setColour (juce::Colour (0xFF23232B));
    g.fillRect (0, 0, getWidth(), t);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (ui::font (13.0f, true));
    g.drawText (TRANS ("Lattice"), juce::Rectangle<int> (10, 0, std::max (0, getWidth() - 40), t),
                juce::Justification::centredLeft, false);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRect (0, titleHeight, getWidth(), 1);
}

void LatticeFloatingPanel::resized()
{
    const int t = std::min (getHeight(), titleHeight);
    const int b = std::min (getWidth(), titleHeight);
    closeButton.setBounds (juce::Rectangle<int> (getWidth() - b, 0, b, t).reduced (3));
    view.setBounds (0, t, getWidth(), getHeight() - t);
    resizeCorner->setBounds (getWidth() - 16, getHeight() - 16, 16, 16);
    resizeCorner->toFront (false);
}

void LatticeFloatingPanel::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void LatticeFloatingPanel::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, &constrainer);
}

void LatticeFloatingPanel::mouseUp (const juce::MouseEvent&)
{
    savedBounds = getBounds();
}

bool LatticeFloatingPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}
