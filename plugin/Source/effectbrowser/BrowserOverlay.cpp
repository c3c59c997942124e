#include "effectbrowser/BrowserOverlay.h"

#include "effectbrowser/BrowserContainer.h"

#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace EffectBrowser
{
int BrowserOverlay::savedX = -1;
int BrowserOverlay::savedY = -1;
int BrowserOverlay::savedWidth = 0;
int BrowserOverlay::savedHeight = 0;

namespace
{
constexpr int gripSize = 16;
constexpr float corner = 8.0f;

bool isRememberable (juce::Rectangle<int> b) noexcept
{
    return b.getWidth() >= BrowserOverlay::minPanelWidth && b.getHeight() >= BrowserOverlay::minPanelHeight;
}
} // namespace

BrowserOverlay::BrowserOverlay (std::unique_ptr<BrowserContainer> owned, const juce::String& titleText, bool forNoteEffects)
    : container (std::move (owned)), title (titleText), noteEffects (forNoteEffects)
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    closeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00D7));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::buttonHighlight);
    closeButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    closeButton.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
    closeButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    closeButton.onClick = [this] { runClose(); };
    addAndMakeVisible (*container);
    addAndMakeVisible (closeButton);
}

BrowserOverlay::~BrowserOverlay()
{
    if (isRememberable (panelBounds) && container->processor != nullptr)
        container->processor->getUserSettings().getUserPreferences().setEffectBrowserBounds (
            panelBounds.getX(), panelBounds.getY(), panelBounds.getWidth(), panelBounds.getHeight());
}

void BrowserOverlay::runClose()
{
    if (auto close = onClose)
        close();
}

juce::Colour BrowserOverlay::getHeaderColour() const { return noteEffects ? ColorPalette::accentPurple : ColorPalette::accentGreen; }

void BrowserOverlay::setPanelBounds (juce::Rectangle<int> bounds)
{
    panelBounds = bounds;
    resized();
    repaint();
}

bool BrowserOverlay::isInTitleBar (juce::Point<int> p) const noexcept
{
    const auto& b = panelBounds;
    return p.x >= b.getX() && p.x < b.getRight() - 30 && p.y >= b.getY() && p.y < b.getY() + titleBarHeight;
}

bool BrowserOverlay::isInResizeGrip (juce::Point<int> p) const noexcept
{
    const auto& b = panelBounds;
    return p.x >= b.getRight() - gripSize && p.x < b.getRight() && p.y >= b.getBottom() - gripSize && p.y < b.getBottom();
}

void BrowserOverlay::resized()
{
    const auto& b = panelBounds;
    container->setBounds (b.getX() + 1, b.getY() + titleBarHeight + 1, juce::jmax (0, b.getWidth() - 2), juce::jmax (0, b.getHeight() - 30));
    closeButton.setBounds (b.getRight() - 30, b.getY() + 2, 24, 24);
    if (isRememberable (b))
    {
        savedX = b.getX();
        savedY = b.getY();
        savedWidth = b.getWidth();
        savedHeight = b.getHeight();
    }
}

void BrowserOverlay::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    setMouseCursor (isInTitleBar (p)     ? juce::MouseCursor::DraggingHandCursor
                    : isInResizeGrip (p) ? juce::MouseCursor::BottomRightCornerResizeCursor
                                         : juce::MouseCursor::NormalCursor);
}

void BrowserOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (isInTitleBar (p))
        dragging = true;
    else if (isInResizeGrip (p))
        resizing = true;
    else
    {
        if (! panelBounds.contains (p))
            runClose(); // deletes this
        return;
    }
    dragStartPosition = p;
    dragStartBounds = panelBounds;
}

void BrowserOverlay::mouseDrag (const juce::MouseEvent& e)
{
    const auto delta = e.getPosition() - dragStartPosition;
    if (dragging)
    {
        const int w = juce::jmin (dragStartBounds.getWidth(), getWidth()), h = juce::jmin (dragStartBounds.getHeight(), getHeight());
        const int x = juce::jlimit (0, juce::jmax (0, getWidth() - dragStartBounds.getWidth()), dragStartBounds.getX() + delta.x);
        const int y = juce::jlimit (0, juce::jmax (0, getHeight() - dragStartBounds.getHeight()), dragStartBounds.getY() + delta.y);
        setPanelBounds ({ x, y, w, h });
    }
    else if (resizing)
    {
        const int x = panelBounds.getX(), y = panelBounds.getY();
        const int w = juce::jmax (0, juce::jmin (juce::jmax (dragStartBounds.getWidth() + delta.x, minPanelWidth), getWidth() - x));
        const int h = juce::jmax (0, juce::jmin (juce::jmax (dragStartBounds.getHeight() + delta.y, minPanelHeight), getHeight() - y));
        setPanelBounds ({ x, y, w, h });
    }
}

void BrowserOverlay::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    resizing = false;
}

bool BrowserOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    runClose();
    return true;
}

void BrowserOverlay::paint (juce::Graphics& g)
{
    const auto b = panelBounds.toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassPanelTop, 0.0f, y, ColorPalette::glassPanelBottom, 0.0f, y + h, false));
    g.fillRoundedRectangle (b, corner);
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow, 0.0f, y, juce::Colours::transparentBlack, 0.0f, y + 12.0f, false));
    g.fillRoundedRectangle (x, y, w, 12.0f, corner);
    g.setColour (ColorPalette::glassTopShine);
    g.drawLine (x + corner, y, x + w - corner, y, 1.0f);
    g.setColour (ColorPalette::glassBorderBlue);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), corner, 1.0f);

    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (b, corner);
        g.reduceClipRegion (clip);
        const auto header = getHeaderColour();
        const float bar = (float) titleBarHeight;
        g.setGradientFill (juce::ColourGradient (header.withAlpha (0.16f), 0.0f, y, header.withAlpha (0.04f), 0.0f, y + bar, false));
        g.fillRect (x, y, w, bar);
        g.setColour (header.withAlpha (0.18f));
        g.fillRect (x, y + bar - 1.0f, w, 1.0f);
        g.setColour (ColorPalette::glassTopShine);
        g.fillRect (x, y, w, 1.0f);
    }

    g.setColour (ColorPalette::textBrightest);
    g.setFont (ui::font (13.0f, true));
    g.drawText (title, juce::Rectangle<float> (x + 12.0f, y + 4.0f, 200.0f, 20.0f), juce::Justification::centredLeft, true);

    g.setColour (ColorPalette::textMuted.withAlpha (0.4f));
    const float r = x + w, bottom = y + h;
    for (const auto& [dx, dy] : { std::pair { 14.0f, 14.0f }, { 14.0f, 10.0f }, { 14.0f, 6.0f }, { 10.0f, 14.0f }, { 10.0f, 10.0f }, { 6.0f, 14.0f } })
        g.fillRect (r - dx, bottom - dy, 2.0f, 2.0f);
}
} // namespace EffectBrowser
