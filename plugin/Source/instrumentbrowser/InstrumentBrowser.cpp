/*
 * Opens, finds, refreshes and closes the instrument browser's overlay. show builds a container
 * with its sidebar and first page, works out the panel's bounds, hands the container to a new
 * overlay and only then installs the source handlers. No pointer to the open overlay is kept here:
 * findOpen searches the component tree for it, and closeIfOpen and refreshIfOpen build on that.
 * The saved bounds are static members of BrowserOverlay, so all processors in the process share
 * them.
 */
#include "instrumentbrowser/InstrumentBrowser.h"

#include "instrumentbrowser/BrowserClock.h"
#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/SourceHandlers.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"

namespace InstrumentBrowser
{
namespace
{
constexpr juce::int64 showGuardMs = 500;

// The first overlay met walking from the last child to the first, depth first.
BrowserOverlay* findOverlayIn (juce::Component& root)
{
    // Later children lie in front of earlier ones, so the search starts with the frontmost.
    for (int i = root.getNumChildComponents(); --i >= 0;)
    {
        auto* child = root.getChildComponent (i);
        if (auto* overlay = dynamic_cast<BrowserOverlay*> (child))
            return overlay;
        if (auto* found = findOverlayIn (*child))
            return found;
    }
    return nullptr;
}

// The first name that is not empty wins: the track's own, the last browsed, the registry's
// default, then the first available. The result is empty if none of them gives one.
juce::String currentSoundfontName (ProcessorFacets& p, const Sonvale::Track* track)
{
    auto& instruments = p.getTrackInstruments();
    auto name = track != nullptr ? track->soundfontName : juce::String();
    if (name.isEmpty())
        name = instruments.getLastBrowsedSoundfont();
    if (name.isEmpty())
        name = instruments.getSoundfontRegistry().getDefaultSoundfontName();
    if (name.isEmpty())
        if (const auto available = instruments.getSoundfontRegistry().getAvailableSoundfonts(); ! available.isEmpty())
            name = available[0];
    return name;
}

// The first page for the selection, and the panel size it asks for.
juce::Point<int> buildFirstPage (BrowserContainer& c, ProcessorFacets& p, const juce::String& soundfontName)
{
    const auto& id = c.selectedId;
    // The pages take -1 as no target track.
    const int target = c.hasTrack ? c.trackId : -1;
    if (id == "__dx7__")
    {
        c.synthBrowser = std::make_unique<SynthBrowserContainer> (p, target);
        c.addAndMakeVisible (*c.synthBrowser);
        c.synthBrowserShown = true;
        return { 570, 550 };
    }
    if (id == "__diffsinger__")
    {
        c.diffSingerBrowser = std::make_unique<DiffSingerBrowserContainer> (p, target);
        c.addAndMakeVisible (*c.diffSingerBrowser);
        c.diffSingerBrowserShown = true;
        return { 450, 450 };
    }
    if (id == "__utau__")
    {
        c.utauBrowser = std::make_unique<UtauBrowserContainer> (p, target);
        c.addAndMakeVisible (*c.utauBrowser);
        c.utauBrowserShown = true;
        return { 450, 450 };
    }
    // No page is built for these ids or for the plug-in makers below, only a size is chosen. For a
    // node graph or VST3 selection, show calls selectSidebarItem once the handlers are in place.
    if (id == "__va__" || id == "__nodegraph__")
        return { 450, 300 };
    if (id.startsWith ("__vst3_mfr_") || id.startsWith ("__vst2_mfr_"))
        return { 570, 400 };
    populateSoundfontContent (&c, p, target, soundfontName, c.anchor.getComponent(), c.onInstrumentChanged);
    // The panel is sized around the page within limits: a page of 540 by 800 gives 710 by 544, one
    // of 100 by 10 gives the minimum of 400 by 200.
    if (auto* page = c.contentViewport.getViewedComponent())
        return { juce::jmax (page->getWidth() + 170, 400), juce::jmax (juce::jmin (page->getHeight(), 500) + 44, 200) };
    return { 570, 344 };
}

juce::Rectangle<int> panelBoundsFor (juce::Point<int> defaultSize, juce::Point<int> position, int parentWidth, int parentHeight)
{
    // Width and height are judged separately; a saved value below the panel's minimum, such as the
    // initial 0, falls back to the page's default.
    int width = BrowserOverlay::savedWidth >= BrowserOverlay::minPanelWidth ? BrowserOverlay::savedWidth : defaultSize.x;
    int height = BrowserOverlay::savedHeight >= BrowserOverlay::minPanelHeight ? BrowserOverlay::savedHeight : defaultSize.y;
    width = juce::jmin (width, parentWidth - 20);
    height = juce::jmin (height, parentHeight - 20);
    const int maxX = juce::jmax (parentWidth - width, 0), maxY = juce::jmax (parentHeight - height, 0);
    int x, y;
    // A negative coordinate means no point was given: the saved position is used, or the centre,
    // and clamped in case the parent is smaller than when it was saved.
    if (position.x < 0 || position.y < 0)
    {
        x = BrowserOverlay::savedX >= 0 ? BrowserOverlay::savedX : (parentWidth - width) / 2;
        y = BrowserOverlay::savedY >= 0 ? BrowserOverlay::savedY : (parentHeight - height) / 2;
        x = juce::jlimit (0, maxX, x);
        y = juce::jlimit (0, maxY, y);
    }
    else
    {
        // The panel goes 12 to the right of the point if it fits, else to its left. In a parent
        // 1000 wide, a panel of 570 at x 600 would end at 1182, so it moves to 600 - 570 - 12 =
        // 18.
        x = position.x + 12 + width < parentWidth - 9 ? position.x + 12 : juce::jmax (position.x - width - 12, 10);
        // Vertically the panel does not flip but slides up until 10 remain below it: at y 300, a
        // height of 550 in a parent of 700 gives 140.
        y = position.y + 4 + height < parentHeight - 9 ? position.y + 4 : juce::jmax (parentHeight - height - 10, 10);
        x = juce::jmin (x, maxX);
        y = juce::jlimit (0, maxY, y);
    }
    return { x, y, width, height };
}
} // namespace

void show (ProcessorFacets& processor, int trackId, juce::Component* parent, juce::Component* anchor,
           std::function<void()> onInstrumentChanged, juce::Point<int> position, std::function<void (int)> onSynthSelected,
           std::function<void()> onOtherSourceSelected, std::function<void (int, int)> onFmPatchSelected)
{
    jassert (parent != nullptr);
    if (parent == nullptr)
        return;
    // One mark serves every processor and parent. A refused call does not move it, so after an
    // opening at 0 ms a call at 400 is dropped and one at 600 opens.
    static juce::int64 lastShowMs = 0;
    const auto now = clock().nowMs();
    if (now - lastShowMs < showGuardMs)
        return;
    lastShowMs = now;

    // A saved width of 0 means no bounds are known in this process yet; only then are the stored
    // preferences read, so they do not overwrite newer bounds.
    if (BrowserOverlay::savedWidth == 0)
        if (const auto& stored = processor.getUserSettings().getUserPreferences().instrumentBrowserBounds; stored.isSet())
        {
            BrowserOverlay::savedX = stored.x;
            BrowserOverlay::savedY = stored.y;
            BrowserOverlay::savedWidth = stored.width;
            BrowserOverlay::savedHeight = stored.height;
        }

    const int index = processor.getTrackList().trackIndexForId (trackId);
    const bool hasTrack = index >= 0;
    const auto* track = hasTrack ? &processor.getTrackList().getTracks()[(size_t) index] : nullptr;
    const auto soundfontName = currentSoundfontName (processor, track);

    auto owned = std::make_unique<BrowserContainer>();
    // The reference stays valid after the pointer is moved into the overlay, because the container
    // itself does not move.
    auto& container = *owned;
    // buildFirstPage reads the anchor, the callback, the selection and the track from the
    // container, so these steps come before it.
    container.anchor = anchor;
    container.onInstrumentChanged = onInstrumentChanged;
    container.setupSidebar (&processor, hasTrack ? trackId : -1, hasTrack);
    const auto defaultSize = buildFirstPage (container, processor, soundfontName);
    const auto panel = panelBoundsFor (defaultSize, position, parent->getWidth(), parent->getHeight());

    // A JUCE parent does not own its children, so the overlay lives until onClose or closeIfOpen
    // deletes it.
    auto* overlay = new BrowserOverlay (std::move (owned));
    parent->addAndMakeVisible (overlay);
    overlay->setBounds (parent->getLocalBounds());
    overlay->toFront (true);
    overlay->setPanelBounds (panel);

    // The handlers must be installed before the selection below, so that they are there to act on
    // it.
    installSourceHandlers (container, { std::move (onSynthSelected), std::move (onOtherSourceSelected), std::move (onFmPatchSelected) });
    if (container.isNodeGraphSelected() || container.isVst3Selected())
        container.selectSidebarItem (container.selectedId);

    // The overlay, its parent or the anchor may each be destroyed before the close, so each is
    // held by a safe pointer and checked on its own.
    juce::Component::SafePointer<BrowserOverlay> safeOverlay (overlay);
    juce::Component::SafePointer<juce::Component> safeParent (parent), safeAnchor (anchor);
    overlay->onClose = [safeOverlay, safeParent, safeAnchor] {
        auto* open = safeOverlay.getComponent();
        if (open == nullptr)
            return;
        if (auto* p = safeParent.getComponent())
        {
            p->removeChildComponent (open);
            p->repaint();
        }
        if (auto* a = safeAnchor.getComponent())
            a->repaint();
        // Must stay last: onClose belongs to the overlay, so this function's captures may go with
        // it.
        delete open;
    };
}

// With a component, only what lies below it is searched; without one, every desktop component is,
// the last first.
BrowserOverlay* findOpen (juce::Component* within)
{
    if (within != nullptr)
        return findOverlayIn (*within);
    // A plug-in's editor is a desktop component of its own, not a top-level window.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i))
            if (auto* found = findOverlayIn (*window))
                return found;
    return nullptr;
}

void closeIfOpen (juce::Component* within)
{
    // The overlay is removed and deleted directly, not through onClose, so the anchor is not asked
    // to repaint here.
    auto* overlay = findOpen (within);
    if (overlay == nullptr)
        return;
    if (auto* parent = overlay->getParentComponent())
        parent->removeChildComponent (overlay);
    delete overlay;
}

void refreshIfOpen()
{
    // Searches without a starting component and refreshes only the first overlay found; with none
    // open nothing happens.
    if (auto* overlay = findOpen())
        overlay->getBrowserContent()->refreshSoundfontRegistry();
}
} // namespace InstrumentBrowser
