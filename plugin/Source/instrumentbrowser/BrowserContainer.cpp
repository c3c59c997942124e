/*
 * Lays out and paints the browser's search strip, sidebar and content area, and puts either one
 * sub-page or the content viewport in the last. Other browser code changes the shown flags and the
 * viewport's page; resized turns that state into bounds and visibility, so it has to run after a
 * flag changes. While a bank loads, a clock tick advances a phase and each repaint derives the
 * progress bar from it.
 */
#include "instrumentbrowser/BrowserContainer.h"

#include "instrumentbrowser/BrowserClock.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/ContentPanel.h"
#include "instrumentbrowser/SidebarItems.h"

#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
BrowserContainer::BrowserContainer()
{
    // False leaves sidebarContent owned by this container, as it is a plain member; the viewport
    // must not delete it.
    sidebarViewport.setViewedComponent (&sidebarContent, false);
    sidebarViewport.setScrollBarsShown (true, false);
    searchBox.setTextToShowWhenEmpty (TRANS ("Search instruments..."), ColorPalette::textMuted);
    searchBox.setFont (ui::font (12.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, ColorPalette::surfaceInput);
    searchBox.setColour (juce::TextEditor::textColourId, ColorPalette::textBrightest);
    searchBox.setColour (juce::TextEditor::outlineColourId, ColorPalette::glassBorder);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::accentBlue.withAlpha (0.5f));
    // Escape reaches the window, which closes on it.
    searchBox.setEscapeAndReturnKeysConsumed (false);
    searchBox.addListener (this);
    // No search runs over the sources yet: the box says so and takes no text.
    searchBox.setEnabled (false);
    searchBox.setTooltip (TRANS ("Search: not available yet"));
    addAndMakeVisible (contentViewport);
    addAndMakeVisible (sidebarViewport);
    addAndMakeVisible (searchBox);
}

// Stops the tick first, so no callback reaches a container that is going. Pages and rows are then
// deleted while the remaining members still exist, and the viewport drops its page last.
BrowserContainer::~BrowserContainer()
{
    clock().stopTicks (*this);
    searchBox.removeListener (this);
    synthBrowser.reset();
    diffSingerBrowser.reset();
    utauBrowser.reset();
    sidebarButtons.clear();
    sectionLabels.clear();
    contentViewport.setViewedComponent (nullptr);
}

// The flag is shared with the processor, so it can still be read after the processor itself is
// gone. The raw pointer is handed out only while the flag is true; a missing flag counts as gone.
ProcessorFacets* BrowserContainer::liveProcessor() const noexcept
{
    return processor != nullptr && processorAlive != nullptr && processorAlive->load() ? processor : nullptr;
}

void BrowserContainer::requestResize (int width, int height)
{
    if (auto* overlay = dynamic_cast<BrowserOverlay*> (getParentComponent()))
        overlay->resizePanelTo (width, height);
}

// Calling it again while loading replaces the text and restarts the bar from phase 0.
void BrowserContainer::showLoadingOverlay (const juce::String& text)
{
    loading = true;
    loadingText = text;
    loadingPhase = 0.0f;
    clock().startTicks (*this, loadingTickMs);
    repaint();
}

void BrowserContainer::hideLoadingOverlay()
{
    loading = false;
    clock().stopTicks (*this);
    repaint();
}

// Each 40 ms tick adds 0.02, so one sweep takes about 50 ticks, or 2 seconds. Subtracting 1
// instead of resetting to 0 keeps the remainder.
void BrowserContainer::timerCallback()
{
    loadingPhase += loadingPhaseStep;
    if (loadingPhase > 1.0f)
        loadingPhase -= 1.0f;
    repaint();
}

juce::String BrowserContainer::getSelectedSoundfont() const
{
    return selectedId.startsWith ("__") ? juce::String() : selectedId;
}

void BrowserContainer::showPage (std::unique_ptr<juce::Component> page)
{
    // The viewport takes ownership through the true flag and deletes the page it showed before, so
    // pointers to the old page are dead after this call.
    contentViewport.setViewedComponent (page.release(), true);
}

void BrowserContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    const int top = juce::jmin (h, searchStripHeight);
    searchBox.setBounds (4, 3, juce::jmax (w - 8, 0), juce::jmax (top - 6, 0));
    const int s = juce::jmin (w, sidebarWidth);
    sidebarViewport.setBounds (0, top, s, h - top);
    // Leaves 8 px for the scroll bar. The height never drops below the rows' own height or the
    // visible strip, so the content fills the sidebar even with few rows.
    sidebarContent.setSize (juce::jmax (s - 8, 0), juce::jmax (sidebarContent.getHeight(), h - top));

    const juce::Rectangle<int> content (s, top, w - s, h - top);
    juce::Component* subPage = nullptr;
    if (synthBrowserShown && synthBrowser != nullptr)
        subPage = synthBrowser.get();
    else if (diffSingerBrowserShown && diffSingerBrowser != nullptr)
        subPage = diffSingerBrowser.get();
    else if (utauBrowserShown && utauBrowser != nullptr)
        subPage = utauBrowser.get();

    // A shown flag counts only when its page exists. The sub-page takes the whole content area,
    // and the viewport is hidden but keeps its page for later.
    if (subPage != nullptr)
    {
        contentViewport.setVisible (false);
        subPage->setBounds (content);
        return;
    }
    contentViewport.setVisible (true);
    for (juce::Component* page : { (juce::Component*) synthBrowser.get(), (juce::Component*) diffSingerBrowser.get(),
                                   (juce::Component*) utauBrowser.get() })
        if (page != nullptr)
            page->setVisible (false);
    contentViewport.setBounds (content);
    // The page is laid out to the width left beside the scroll bar, so the bar does not cover it.
    // A width of zero or less is skipped.
    if (auto* panel = dynamic_cast<ContentPanel*> (contentViewport.getViewedComponent()))
        if (const int width = content.getWidth() - contentViewport.getScrollBarThickness(); width > 0)
            panel->relayout (width);
}

void BrowserContainer::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 0.0f);

    const float top = juce::jmin (h, (float) searchStripHeight);
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRect (0.0f, top, juce::jmin (w, (float) sidebarWidth), h - top);
    g.setColour (ColorPalette::glassBorder);
    g.fillRect ((float) sidebarWidth, 0.0f, 1.0f, h);
}

void BrowserContainer::paintOverChildren (juce::Graphics& g)
{
    if (! loading)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    // Starts at x 151, past the 150 px sidebar and its 1 px divider, and below the 28 px search
    // strip, so both stay uncovered.
    const juce::Rectangle<float> area (151.0f, 28.0f, w - 151.0f, h - 28.0f);
    const auto centre = area.getCentre();
    const float radius = 0.7f * juce::jmax (area.getWidth(), area.getHeight());
    juce::ColourGradient veil (ColorPalette::modalOverlay.withAlpha (0.8f), centre.x, centre.y, ColorPalette::modalOverlay,
                               centre.x + radius, centre.y, true);
    veil.addColour (0.5, ColorPalette::modalOverlay.withAlpha (0.88f));
    g.setGradientFill (veil);
    g.fillRect (area);

    g.setColour (ColorPalette::textBrightest);
    g.setFont (ui::font (13.0f));
    // The 30 px text box is centred on the veiled area: 13 + 15 equals the 28 px offset of the
    // strip. The bar follows 16 px below that centre.
    g.drawText (loadingText, juce::Rectangle<float> (151.0f, (h - 28.0f) / 2.0f + 13.0f, w - 151.0f, 30.0f),
                juce::Justification::centred, true);

    // The track is at most 200 px wide and keeps 20 px free on either side. loadingSegment repeats
    // these formulas; change both together or the segment leaves its track.
    const float bw = juce::jmin (w - 191.0f, 200.0f);
    const float x0 = 151.0f + (w - 151.0f) / 2.0f - bw / 2.0f;
    const float y0 = (h - 28.0f) / 2.0f + 44.0f;
    g.setColour (ColorPalette::surfaceHover);
    g.fillRoundedRectangle (x0, y0, bw, 4.0f, 2.0f);
    if (const auto segment = loadingSegment (getWidth(), getHeight(), loadingPhase); ! segment.isEmpty())
    {
        g.setColour (ColorPalette::accentBlue);
        g.fillRoundedRectangle (segment, 2.0f);
    }
}

juce::Rectangle<float> BrowserContainer::loadingSegment (int width, int height, float phase) noexcept
{
    const float w = (float) width, h = (float) height;
    const float bw = juce::jmin (w - 191.0f, 200.0f);
    const float x0 = 151.0f + (w - 151.0f) / 2.0f - bw / 2.0f;
    const float y0 = (h - 28.0f) / 2.0f + 44.0f;
    const float s = 0.3f * bw;
    const float p = phase * (bw + s) + x0 - s;
    const float segmentWidth = juce::jmin (x0 + bw - p, s);
    if (bw <= 0.0f || segmentWidth <= 0.0f)
        return {};
    return { juce::jmax (p, x0), y0, segmentWidth, 4.0f };
}

// The point is converted to the overlay's coordinates, where the zone is defined. Returning false
// also keeps the children from getting the press, so the overlay behind can start a resize.
bool BrowserContainer::hitTest (int x, int y)
{
    if (auto* overlay = dynamic_cast<BrowserOverlay*> (getParentComponent()))
        if (overlay->isInResizeZone (overlay->getLocalPoint (this, juce::Point<int> (x, y))))
            return false;
    return juce::Component::hitTest (x, y);
}

// The search over every source is the pages' (its text is read there).
void BrowserContainer::textEditorTextChanged (juce::TextEditor&) {}
} // namespace InstrumentBrowser
