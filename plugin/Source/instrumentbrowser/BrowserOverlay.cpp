#include "instrumentbrowser/BrowserOverlay.h"

#include "instrumentbrowser/BrowserClock.h"
#include "instrumentbrowser/BrowserContainer.h"

#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"
#include "settings/ShortcutManager.h"
#include "theme/ColorPalette.h"
#include "ui/BrowserPanel.h"

namespace InstrumentBrowser
{
int BrowserOverlay::savedX = -1;
int BrowserOverlay::savedY = -1;
int BrowserOverlay::savedWidth = 0;
int BrowserOverlay::savedHeight = 0;

BrowserOverlay::BrowserOverlay (std::unique_ptr<BrowserContainer> contentToOwn) : content (std::move (contentToOwn))
{
    closeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00D7));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.18f));
    closeButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textMuted);
    closeButton.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
    closeButton.onClick = [this] { runClose(); };
    addAndMakeVisible (*content);
    addAndMakeVisible (closeButton);
    setWantsKeyboardFocus (true);

    juce::Component::SafePointer<BrowserOverlay> safe (this);
    clock().callAfter (100, [safe] {
        // Its search box asked first: typing goes there, and the keys it
        // leaves (Escape) still reach this window.
        if (auto* overlay = safe.getComponent(); overlay != nullptr && overlay->isShowing() && ! overlay->hasKeyboardFocus (true))
            overlay->grabKeyboardFocus();
    });
}

BrowserOverlay::~BrowserOverlay()
{
    if (panelBounds.getWidth() < minPanelWidth || panelBounds.getHeight() < minPanelHeight)
        return;
    savedX = panelBounds.getX();
    savedY = panelBounds.getY();
    savedWidth = panelBounds.getWidth();
    savedHeight = panelBounds.getHeight();
    if (auto* p = content->liveProcessor())
        p->getUserSettings().getUserPreferences().setInstrumentBrowserBounds (savedX, savedY, savedWidth, savedHeight);
}

void BrowserOverlay::runClose()
{
    if (auto close = onClose)
        close();
}

void BrowserOverlay::resizePanelTo (int width, int height)
{
    const auto old = panelBounds;
    const int x = juce::jmax (juce::jmin (juce::jmax (getWidth() - width, 0), old.getX() + old.getWidth() / 2 - width / 2), 0);
    const int y = juce::jmax (juce::jmin (juce::jmax (getHeight() - height, 0), old.getY() + old.getHeight() / 2 - height / 2), 0);
    setPanelBounds ({ x, y, width, height });
}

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

bool BrowserOverlay::isInResizeZone (juce::Point<int> p) const noexcept
{
    return ui::isInBrowserResizeGrip (panelBounds, p);
}

void BrowserOverlay::updateCursor (juce::Point<int> p)
{
    if (isInResizeZone (p))
        setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    else if (isInTitleBar (p))
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void BrowserOverlay::resized()
{
    const auto& b = panelBounds;
    content->setBounds (b.getX() + 1, b.getY() + titleBarHeight + 1, juce::jmax (b.getWidth() - 2, 0), juce::jmax (b.getHeight() - 30, 0));
    closeButton.setBounds (b.getRight() - 30, b.getY() + 2, 24, 24);
}

void BrowserOverlay::parentSizeChanged()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    setBounds (parent->getLocalBounds());
    const auto size = juce::Point<int> (juce::jmin (panelBounds.getWidth(), getWidth()), juce::jmin (panelBounds.getHeight(), getHeight()));
    setPanelBounds ({ juce::jlimit (0, getWidth() - size.x, panelBounds.getX()), juce::jlimit (0, getHeight() - size.y, panelBounds.getY()),
                      size.x, size.y });
}

void BrowserOverlay::paint (juce::Graphics& g)
{
    ui::paintBrowserPanel (g, panelBounds, ColorPalette::accentBlue, TRANS ("Select Instrument"), titleBarHeight);
}

void BrowserOverlay::mouseMove (const juce::MouseEvent& e) { updateCursor (e.getPosition()); }

void BrowserOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (gesture.press (panelBounds, e.getPosition(), titleBarHeight) == ui::BrowserPanelGesture::Press::outsidePanel)
        runClose(); // deletes this
}

void BrowserOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (gesture.isActive())
        setPanelBounds (gesture.follow (panelBounds, e.getPosition(), { getWidth(), getHeight() }, { minPanelWidth, minPanelHeight }));
}

void BrowserOverlay::mouseUp (const juce::MouseEvent&) { gesture.release(); }

bool BrowserOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        runClose();
        return true;
    }
    if (auto* p = content->liveProcessor())
        if (p->getProgramServices().getShortcutManager().matches ("play_stop", key))
        {
            p->getTransport().togglePreviewTransport();
            return true;
        }
    return false;
}
} // namespace InstrumentBrowser
