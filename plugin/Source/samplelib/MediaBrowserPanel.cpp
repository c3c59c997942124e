/*
 * Lays out and paints a side panel around a file browser and lets the user drag its left edge. A
 * drag does not resize the panel itself: it stores a preferred width and has the parent lay out
 * again, which comes back here through resized(). The browser may be null at any time after
 * construction, so the layout checks for it.
 */
#include "samplelib/MediaBrowserPanel.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

MediaBrowserPanel::MediaBrowserPanel (FileBrowser::Callbacks callbacks)
    : fileBrowser (std::make_unique<FileBrowser::BrowserContainer> (std::move (callbacks), false))
{
    addAndMakeVisible (*fileBrowser);
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::buttonHighlight);
    closeButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textQuaternary);
    closeButton.setColour (juce::TextButton::textColourOnId, ColorPalette::textPrimary);
    closeButton.setColour (juce::ComboBox::outlineColourId, ColorPalette::transparent);
    closeButton.setTooltip (TRANS ("Close sample browser"));
    closeButton.onClick = [this] {
        // onClose may be unset, and calling an empty std::function throws.
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);
}

MediaBrowserPanel::~MediaBrowserPanel() = default;

void MediaBrowserPanel::setTitle (const juce::String& text)
{
    title = text;
    repaint();
}

void MediaBrowserPanel::deleteFileBrowser()
{
    // The child is detached while it still exists; afterwards the pointer is null and resized()
    // places only the close button.
    if (fileBrowser != nullptr)
        removeChildComponent (fileBrowser.get());
    fileBrowser.reset();
}

void MediaBrowserPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::bgBaseTop, 0.0f, ColorPalette::bgBaseBottom, (float) b.getHeight()));
    g.fillRect (b);
    g.setColour (ColorPalette::glassBorder);
    g.fillRect (0, 0, 1, b.getHeight());
    g.setColour (ColorPalette::bgBase.withMultipliedAlpha (0.6f));
    g.fillRect (0, 0, b.getWidth(), juce::jmin (headerHeight, b.getHeight()));
    g.setColour (ColorPalette::glassBorder);
    g.fillRect (0, headerHeight, b.getWidth(), 1);
    g.setColour (ColorPalette::textPrimary);
    g.setFont (ui::font (13.0f, true));
    g.drawText (title, 12, 0, 200, headerHeight, juce::Justification::centredLeft, true);
}

void MediaBrowserPanel::resized()
{
    closeButton.setBounds (getWidth() - 28, 2, 24, 28);
    if (fileBrowser == nullptr)
        return;
    // The browser starts at x = 4, just past the grip's columns 0 to 3, so the panel itself gets
    // the mouse there. jmax keeps the size from going negative in a tiny panel.
    fileBrowser->setBounds (4, headerHeight, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - headerHeight));
    // The flag limits this to the first layout, so later resizes leave the user in the folder they
    // have opened.
    if (! navigatedOnce)
    {
        navigatedOnce = true;
        fileBrowser->navigateTo (FileBrowser::getLastDirectory());
    }
}

void MediaBrowserPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.x <= edgeGrip ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void MediaBrowserPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.x > edgeGrip)
        return;
    resizing = true;
    resizeStartWidth = getWidth();
    resizeStartScreenX = e.getScreenX();
}

void MediaBrowserPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizing)
        return;
    // Screen positions are used because the panel's own left edge moves during the drag. Starting
    // 280 wide at x = 1000, a drag to 950 gives 330, and one to 700 gives 580, cut to 400.
    const int width = juce::jlimit (minWidth, maxWidth, resizeStartWidth + (resizeStartScreenX - e.getScreenX()));
    if (width == preferredWidth)
        return;
    preferredWidth = width;
    if (auto* parent = getParentComponent())
        parent->resized();
}

void MediaBrowserPanel::mouseUp (const juce::MouseEvent&) { resizing = false; }
