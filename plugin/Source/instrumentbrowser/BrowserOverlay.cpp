/*
 * Covers the parent and draws a movable panel inside itself, with the browser content and the
 * close button placed from panelBounds. Dragging, resizing and parent changes all compute a new
 * rectangle and end in setPanelBounds, which lays out and repaints. A press records the mode and
 * starting bounds, moves work from those, and release clears the mode. Closing goes through
 * runClose, after which the overlay must not be touched; the destructor stores the last bounds.
 */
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
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
int BrowserOverlay::savedX = -1;
int BrowserOverlay::savedY = -1;
int BrowserOverlay::savedWidth = 0;
int BrowserOverlay::savedHeight = 0;

namespace
{
// Side in pixels of the square at the panel's bottom right that starts a resize.
constexpr int cornerZone = 16;
constexpr float corner = 8.0f;
} // namespace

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
    // Without keyboard focus the overlay would not get the keys that keyPressed handles.
    setWantsKeyboardFocus (true);

    // The browser can be closed within the 100 ms, so the callback holds a safe pointer that turns
    // null instead of a raw this.
    juce::Component::SafePointer<BrowserOverlay> safe (this);
    clock().callAfter (100, [safe] {
        if (auto* overlay = safe.getComponent(); overlay != nullptr && overlay->isShowing())
            overlay->grabKeyboardFocus();
    });
}

// A panel below the minimum size, including one that never got bounds, leaves the saved values as
// they were. The statics are updated even when the processor is gone; the preferences only while
// it lives.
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

// The copy keeps the callable alive while the overlay, and the onClose member with it, is deleted.
// Callers must return without using any member.
void BrowserOverlay::runClose()
{
    if (auto close = onClose)
        close();
}

// Keeps the old centre and then limits the position only; the size is used as given. In a 1000 px
// wide overlay, a panel at x 600 and 300 wide has its centre at 750. Asked for 600, it would start
// at 450, but the limit of 1000 - 600 moves it to 400.
void BrowserOverlay::resizePanelTo (int width, int height)
{
    const auto old = panelBounds;
    const int x = juce::jmax (juce::jmin (juce::jmax (getWidth() - width, 0), old.getX() + old.getWidth() / 2 - width / 2), 0);
    const int y = juce::jmax (juce::jmin (juce::jmax (getHeight() - height, 0), old.getY() + old.getHeight() / 2 - height / 2), 0);
    setPanelBounds ({ x, y, width, height });
}

// Calls resized directly, because moving the panel does not change the overlay's own bounds and
// JUCE would not call it.
void BrowserOverlay::setPanelBounds (juce::Rectangle<int> bounds)
{
    panelBounds = bounds;
    resized();
    repaint();
}

// The last 30 px of the bar are left out for the close button.
bool BrowserOverlay::isInTitleBar (juce::Point<int> p) const noexcept
{
    const auto& b = panelBounds;
    return p.x >= b.getX() && p.x < b.getRight() - 30 && p.y >= b.getY() && p.y < b.getY() + titleBarHeight;
}

bool BrowserOverlay::isInResizeZone (juce::Point<int> p) const noexcept
{
    const auto& b = panelBounds;
    return p.x >= b.getRight() - cornerZone && p.x < b.getRight() && p.y >= b.getBottom() - cornerZone && p.y < b.getBottom();
}

// Tests the corner before the title bar, in the same order as mouseDown, so the cursor shows what
// a press would do.
void BrowserOverlay::updateCursor (juce::Point<int> p)
{
    if (isInResizeZone (p))
        setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    else if (isInTitleBar (p))
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Leaves a 1 px border around the content: the 30 px taken from the height are the 28 px title bar
// plus one pixel above and one below the content.
void BrowserOverlay::resized()
{
    const auto& b = panelBounds;
    content->setBounds (b.getX() + 1, b.getY() + titleBarHeight + 1, juce::jmax (b.getWidth() - 2, 0), juce::jmax (b.getHeight() - 30, 0));
    closeButton.setBounds (b.getRight() - 30, b.getY() + 2, 24, 24);
}

void BrowserOverlay::parentSizeChanged()
{
    // Also runs when the overlay is taken out of its parent, and then there is nothing to cover.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    setBounds (parent->getLocalBounds());
    // The size is reduced first so that the upper limits below cannot be negative. If the parent
    // narrows from 1000 to 700, a panel at x 500 and 400 wide keeps its width and moves to x 300.
    const auto size = juce::Point<int> (juce::jmin (panelBounds.getWidth(), getWidth()), juce::jmin (panelBounds.getHeight(), getHeight()));
    setPanelBounds ({ juce::jlimit (0, getWidth() - size.x, panelBounds.getX()), juce::jlimit (0, getHeight() - size.y, panelBounds.getY()),
                      size.x, size.y });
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
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, 1.0f);

    {
        // The title bar is filled with plain rectangles, so they are clipped to the panel's
        // rounded corners. The saved state ends with this block and leaves the title text and grip
        // unclipped.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (b, corner);
        g.reduceClipRegion (clip);
        const float bar = (float) titleBarHeight;
        g.setGradientFill (juce::ColourGradient (ColorPalette::accentBlue.withAlpha (0.16f), 0.0f, y,
                                                 ColorPalette::accentBlue.withAlpha (0.04f), 0.0f, y + bar, false));
        g.fillRect (x, y, w, bar);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.18f));
        g.fillRect (x, y + bar - 1.0f, w, 1.0f);
        g.setColour (ColorPalette::glassTopShine);
        g.fillRect (x, y, w, 1.0f);
    }

    g.setColour (ColorPalette::textBrightest);
    g.setFont (ui::font (13.0f, true));
    g.drawText (TRANS ("Select Instrument"), juce::Rectangle<float> (x + 12.0f, y + 4.0f, 200.0f, 20.0f),
                juce::Justification::centredLeft, true);

    g.setColour (ColorPalette::textMuted.withAlpha (0.4f));
    const float r = x + w, bottom = y + h;
    // Six 2 px dots, 4 px apart, form the grip triangle: three in the right column, two in the
    // next and one in the last. Each pair is a distance from the right and bottom edges.
    for (const auto& [dx, dy] : { std::pair { 14.0f, 14.0f }, { 14.0f, 10.0f }, { 14.0f, 6.0f }, { 10.0f, 14.0f }, { 10.0f, 10.0f }, { 6.0f, 14.0f } })
        g.fillRect (r - dx, bottom - dy, 2.0f, 2.0f);
}

void BrowserOverlay::mouseMove (const juce::MouseEvent& e) { updateCursor (e.getPosition()); }

void BrowserOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (isInResizeZone (p))
        resizing = true;
    else if (isInTitleBar (p))
        dragging = true;
    else
    {
        // A press inside the panel but off the bar and corner does nothing; only one outside
        // closes.
        if (! panelBounds.contains (p))
            runClose(); // deletes this
        return;
    }
    dragStartMouse = p;
    dragStartBounds = panelBounds;
}

void BrowserOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the press, not from the previous event, so limits hit on the way add no error
    // and the panel meets the pointer again when it comes back.
    const auto delta = e.getPosition() - dragStartMouse;
    if (dragging)
    {
        // The size is limited before the position, which keeps the ranges given to jlimit from
        // being negative.
        auto moved = dragStartBounds + delta;
        moved.setSize (juce::jmin (moved.getWidth(), getWidth()), juce::jmin (moved.getHeight(), getHeight()));
        moved.setPosition (juce::jlimit (0, getWidth() - moved.getWidth(), moved.getX()),
                           juce::jlimit (0, getHeight() - moved.getHeight(), moved.getY()));
        setPanelBounds (moved);
    }
    else if (resizing)
    {
        // The minimum is applied first and the overlay's edge last, so the edge wins. A 400 px
        // panel dragged 150 px left stops at 300, but one at x 800 in a 1000 px overlay gets at
        // most 200.
        const int width = juce::jmax (juce::jmin (juce::jmax (dragStartBounds.getWidth() + delta.x, minPanelWidth), getWidth() - panelBounds.getX()), 0);
        const int height = juce::jmax (juce::jmin (juce::jmax (dragStartBounds.getHeight() + delta.y, minPanelHeight), getHeight() - panelBounds.getY()), 0);
        setPanelBounds (panelBounds.withSize (width, height));
    }
}

void BrowserOverlay::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    resizing = false;
}

bool BrowserOverlay::keyPressed (const juce::KeyPress& key)
{
    // Escape counts only without modifier keys; mouse button flags are dropped, so a held button
    // does not block it.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        runClose();
        return true;
    }
    // The shortcut drives the target processor's preview while it lives. Other keys return false
    // and pass on to the parent.
    if (auto* p = content->liveProcessor())
        if (p->getProgramServices().getShortcutManager().matches ("play_stop", key))
        {
            p->getTransport().togglePreviewTransport();
            return true;
        }
    return false;
}
} // namespace InstrumentBrowser
