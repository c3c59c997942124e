/*
 * Opens, finds and closes the effect browser's overlay. Both public openers lead to one routine,
 * which takes the panel bounds, closes an overlay that is already open, builds the content, hands
 * it to a new overlay and lays that over the parent. No pointer to the open overlay is kept here:
 * the component tree is the record, so closing begins with a search through it.
 */
#include "effectbrowser/EffectBrowser.h"

#include "effectbrowser/BrowserContainer.h"
#include "effectbrowser/BrowserOverlay.h"

#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"

namespace EffectBrowser
{
namespace
{
BrowserOverlay* overlayAmongChildren (juce::Component& parent)
{
    // Runs from the topmost child down and looks at direct children only, which is where open()
    // attaches the overlay.
    for (int i = parent.getNumChildComponents(); --i >= 0;)
        if (auto* overlay = dynamic_cast<BrowserOverlay*> (parent.getChildComponent (i)))
            return overlay;
    return nullptr;
}

// The saved (or default) panel, kept inside the parent: bounds from a larger
// window would otherwise open it out of sight, taking every click.
juce::Rectangle<int> openingBounds (int parentWidth, int parentHeight)
{
    const int width = juce::jmin (BrowserOverlay::savedWidth >= 1 ? BrowserOverlay::savedWidth : BrowserOverlay::defaultWidth, parentWidth);
    const int height = juce::jmin (BrowserOverlay::savedHeight >= 1 ? BrowserOverlay::savedHeight : BrowserOverlay::defaultHeight, parentHeight);
    // A negative saved position means centred. In a parent 800 wide, a panel 500 wide is centred
    // at x 150, while a saved x of 400 is pulled back to 300 so that the right edge stays visible.
    const int x = BrowserOverlay::savedX >= 0 ? BrowserOverlay::savedX : (parentWidth - width) / 2;
    const int y = BrowserOverlay::savedY >= 0 ? BrowserOverlay::savedY : (parentHeight - height) / 2;
    return { juce::jlimit (0, juce::jmax (0, parentWidth - width), x), juce::jlimit (0, juce::jmax (0, parentHeight - height), y),
             juce::jmax (0, width), juce::jmax (0, height) };
}

void open (ProcessorFacets& processor, int trackIndex, juce::Component* parent, SelectionCallback onSelect, bool noteEffects)
{
    if (parent == nullptr)
        return;
    // A width of 0 means that no panel size is held yet. Only then are the stored bounds read, so
    // bounds already held are not overwritten.
    if (BrowserOverlay::savedWidth == 0)
        if (const auto& stored = processor.getUserSettings().getUserPreferences().effectBrowserBounds; stored.isSet())
        {
            BrowserOverlay::savedX = stored.x;
            BrowserOverlay::savedY = stored.y;
            BrowserOverlay::savedWidth = stored.width;
            BrowserOverlay::savedHeight = stored.height;
        }
    // Two searches are needed: the first covers the children of desktop windows, the second the
    // children of this parent, which need not be a desktop window itself.
    closeIfOpen();
    closeIfOpen (parent);

    auto container = std::make_unique<BrowserContainer> (&processor, trackIndex, std::move (onSelect), noteEffects);
    auto* overlay = new BrowserOverlay (std::move (container), noteEffects ? TRANS ("Add Note Effect") : TRANS ("Add Effect"), noteEffects);
    const auto panel = openingBounds (parent->getWidth(), parent->getHeight());
    overlay->setBounds (parent->getLocalBounds());
    overlay->setPanelBounds (panel);

    // The overlay or the parent may be destroyed before the close runs. The safe pointers then
    // read as null, where plain ones would dangle.
    juce::Component::SafePointer<BrowserOverlay> safeOverlay (overlay);
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    overlay->onClose = [safeOverlay, safeParent] {
        auto* openOverlay = safeOverlay.getComponent();
        if (openOverlay == nullptr)
            return;
        if (auto* p = safeParent.getComponent())
        {
            p->removeChildComponent (openOverlay);
            p->repaint();
        }
        // Adding a child does not pass ownership to the parent, so the overlay is freed here. It
        // holds this callback, so the delete comes last and nothing captured is read after it.
        delete openOverlay;
    };
    parent->addAndMakeVisible (overlay);
    overlay->toFront (true);
}
} // namespace

void show (ProcessorFacets& processor, int trackIndex, juce::Component* parent, SelectionCallback onSelect)
{
    open (processor, trackIndex, parent, std::move (onSelect), false);
}

void showNoteEffects (ProcessorFacets& processor, int trackIndex, juce::Component* parent, SelectionCallback onSelect)
{
    open (processor, trackIndex, parent, std::move (onSelect), true);
}

BrowserOverlay* findOpen (juce::Component* within)
{
    if (within != nullptr)
        return overlayAmongChildren (*within);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i))
            if (auto* found = overlayAmongChildren (*window))
                return found;
    return nullptr;
}

void closeIfOpen (juce::Component* within)
{
    if (auto* overlay = findOpen (within))
        overlay->runClose();
}
} // namespace EffectBrowser
