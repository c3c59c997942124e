/*
 * Hosts the browser's content in a floating panel and turns mouse gestures into new panel bounds.
 * Each change passes through setPanelBounds to resized, which places the container and close
 * button and records the bounds in statics shared by all overlays; the destructor writes them to
 * the preferences. The close button, Escape and a press outside the panel all end in runClose,
 * after which no member may be touched.
 */
#include "effectbrowser/BrowserOverlay.h"

#include "effectbrowser/BrowserContainer.h"

#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "ui/BrowserPanel.h"

namespace EffectBrowser
{
int BrowserOverlay::savedX = -1;
int BrowserOverlay::savedY = -1;
int BrowserOverlay::savedWidth = 0;
int BrowserOverlay::savedHeight = 0;

namespace
{

// Tests the size alone, not the position: 300 x 200 passes and 299 x 200 does not. A panel that
// was never laid out is empty and so is not stored.
bool isRememberable (juce::Rectangle<int> b) noexcept
{
    return b.getWidth() >= BrowserOverlay::minPanelWidth && b.getHeight() >= BrowserOverlay::minPanelHeight;
}
} // namespace

// The container must not be null, as it is dereferenced here and in resized. The close button is
// added after it and so lies in front.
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

// Members are destroyed after this body, so the container can still be asked for its processor.
BrowserOverlay::~BrowserOverlay()
{
    if (isRememberable (panelBounds) && container->processor != nullptr)
        container->processor->getUserSettings().getUserPreferences().setEffectBrowserBounds (
            panelBounds.getX(), panelBounds.getY(), panelBounds.getWidth(), panelBounds.getHeight());
}

void BrowserOverlay::runClose()
{
    // The copy keeps the callable alive while it runs, since deleting the overlay also destroys
    // the onClose member.
    if (auto close = onClose)
        close();
}

juce::Colour BrowserOverlay::getHeaderColour() const { return noteEffects ? ColorPalette::accentPurple : ColorPalette::accentGreen; }

// Calls resized directly because the overlay's own size has not changed, so JUCE would not call
// it.
void BrowserOverlay::setPanelBounds (juce::Rectangle<int> bounds)
{
    panelBounds = bounds;
    resized();
    repaint();
}

bool BrowserOverlay::isInTitleBar (juce::Point<int> p) const noexcept
{
    return ui::isInBrowserTitleBar (panelBounds, p, titleBarHeight);
}

bool BrowserOverlay::isInResizeGrip (juce::Point<int> p) const noexcept
{
    return ui::isInBrowserResizeGrip (panelBounds, p);
}

void BrowserOverlay::resized()
{
    const auto& b = panelBounds;
    // The 30 is the title bar's 28 plus a one-pixel border above and below the content: a panel
    // 450 high gives a container 420 high, starting 29 down. A change to titleBarHeight must be
    // carried into it.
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
    if (gesture.press (panelBounds, e.getPosition(), titleBarHeight) == ui::BrowserPanelGesture::Press::outsidePanel)
        runClose(); // deletes this
}

void BrowserOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // Drags count only while a gesture is active; the overlay's size and the minimum panel size
    // are passed as limits.
    if (gesture.isActive())
        setPanelBounds (gesture.follow (panelBounds, e.getPosition(), { getWidth(), getHeight() }, { minPanelWidth, minPanelHeight }));
}

void BrowserOverlay::mouseUp (const juce::MouseEvent&) { gesture.release(); }

bool BrowserOverlay::keyPressed (const juce::KeyPress& key)
{
    // Other keys answer false so that they travel on to the parent. The search field leaves Escape
    // unconsumed, so it arrives here even while typing.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    runClose();
    return true;
}

void BrowserOverlay::paint (juce::Graphics& g)
{
    ui::paintBrowserPanel (g, panelBounds, getHeaderColour(), title, titleBarHeight);
}
} // namespace EffectBrowser
