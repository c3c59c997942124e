/*
 * Connects a choice in the browser to its effects: a page is shown and, if there is a target
 * track, the track's instrument changes. installSourceHandlers puts three callbacks on the
 * container, which lead to handleSource for the built-in synths, vocal engines and hosted makers,
 * handleSoundfont for banks and favourites, and handleExternal. A bank loads in the background,
 * and its continuation checks that the choice still stands before it touches the track or the
 * page. Choices that take effect silence the preview engine, except the FM synth's, which turns it
 * on.
 */
#include "instrumentbrowser/SourceHandlers.h"

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/BrowserPages.h"

#include "model/Track.h"
#include "processor/GraphInstrument.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"

#include <memory>

namespace InstrumentBrowser
{
namespace
{
using Type = Sonvale::SynthType;

constexpr int fmPageWidth = 570, fmPageHeight = 550;
constexpr int vocalPageSize = 450, notePageSize = 450;
constexpr int presetPageWidth = 600, presetPageHeight = 500;

// Copies: a callback may close the browser that holds it.
template <typename Fn, typename... Args>
void call (const Fn& fn, Args... args)
{
    // The test is made on the copy, and a callback that was never set is skipped.
    if (auto copy = fn)
        copy (args...);
}

void repaintAnchor (BrowserContainer& c)
{
    if (auto* anchor = c.anchor.getComponent())
        anchor->repaint();
}

// Hides the pages and clears their flags together, since the two must agree. The pages stay built,
// so a later showSubPage can bring them back.
void hideSubPages (BrowserContainer& c)
{
    for (juce::Component* page : { (juce::Component*) c.synthBrowser.get(), (juce::Component*) c.diffSingerBrowser.get(),
                                   (juce::Component*) c.utauBrowser.get() })
        if (page != nullptr)
            page->setVisible (false);
    c.synthBrowserShown = c.diffSingerBrowserShown = c.utauBrowserShown = false;
}

// Builds the page the first time it is needed and reuses it afterwards. It does not hide the other
// pages, so callers run hideSubPages first. The flag passed as shown must be the one that belongs
// to the page.
template <typename Page>
Page& showSubPage (BrowserContainer& c, std::unique_ptr<Page>& page, bool& shown, ProcessorFacets& p)
{
    if (page == nullptr)
    {
        // A page made without a target track gets -1 in place of the track id.
        page = std::make_unique<Page> (p, c.hasTrack ? c.trackId : -1);
        c.addChildComponent (*page);
    }
    page->setVisible (true);
    shown = true;
    c.contentViewport.setVisible (false);
    return *page;
}

void showNote (BrowserContainer& c, const juce::String& first, const juce::String& second, const juce::String& pageId)
{
    c.showPage (makeNotePage (first + "\n" + second, 300, 100, pageId));
    c.contentViewport.setVisible (true);
    c.requestResize (notePageSize, notePageSize);
    c.resized();
}

void handleSource (BrowserContainer& c, const SourceCallbacks& callbacks, const juce::String& id)
{
    const bool hosted = id.startsWith ("__vst3_mfr_") || id.startsWith ("__vst2_mfr_");
    const bool known = hosted || id == "__dx7_fm_synth__" || id == "__diffsinger__" || id == "__utau__"
                       || id == "__va_synth__" || id == "__nodegraph_synth__";
    auto* p = c.liveProcessor();
    // Leaves before anything is hidden, so an unknown id keeps the current page. An id added to
    // the list above also needs its own branch below, or it falls through to the hosted makers at
    // the end.
    if (! known || p == nullptr)
        return;
    hideSubPages (c);
    auto& instruments = p->getTrackInstruments();
    const int trackId = c.trackId;

    if (id == "__dx7_fm_synth__")
    {
        auto& page = showSubPage (c, c.synthBrowser, c.synthBrowserShown, *p);
        // Set on each visit, because showSubPage may have returned a page built earlier.
        page.onFmPatchSelected = callbacks.onFmPatchSelected;
        c.requestResize (fmPageWidth, fmPageHeight);
        c.resized();
        // The page and its keyboard audition on the preview engine.
        instruments.setDx7PreviewActive (true);
        // Without a target track the page still opens, for audition only. With one, the type is
        // set before the callback runs, so the listener finds the track already changed.
        if (c.hasTrack)
        {
            instruments.setTrackSynthType (trackId, Type::FM);
            repaintAnchor (c);
            call (callbacks.onSynthSelected, trackId);
        }
        return;
    }

    instruments.silenceDx7Preview();
    if (id == "__diffsinger__" || id == "__utau__")
    {
        call (callbacks.onOtherSourceSelected);
        if (id == "__diffsinger__")
            showSubPage (c, c.diffSingerBrowser, c.diffSingerBrowserShown, *p);
        else
            showSubPage (c, c.utauBrowser, c.utauBrowserShown, *p);
        c.requestResize (vocalPageSize, vocalPageSize);
        c.resized();
        if (c.hasTrack)
        {
            // Only two ids reach this branch, so testing for one settles the other.
            instruments.setTrackSynthType (trackId, id == "__diffsinger__" ? Type::DiffSinger : Type::Utau);
            repaintAnchor (c);
        }
        return;
    }
    if (id == "__va_synth__")
    {
        showNote (c, TRANS ("Mirel-12 VA selected."), TRANS ("Use the synth editor (device panel) to edit parameters."), "vaNote");
        if (c.hasTrack)
        {
            instruments.setTrackSynthType (trackId, Type::VirtualAnalog);
            repaintAnchor (c);
            call (callbacks.onSynthSelected, trackId);
        }
        return;
    }
    if (id == "__nodegraph_synth__")
    {
        showNote (c, TRANS ("Patch (Modular) selected."),
                  TRANS ("Click \"Edit Patch\" on the device panel to author the back-graph."), "nodegraphNote");
        if (c.hasTrack)
        {
            instruments.setTrackSynthType (trackId, Type::NodeGraph);
            auto& graphs = p->getSessionGraphs();
            // The default patch is given only to a track that has none; choosing this source again
            // keeps the patch the track already holds.
            if (graphs.getOrCreateTrackGraphInstrument (trackId).doc == nullptr)
                graphs.setTrackGraphInstrumentDoc (trackId, SessionGraphs::makeDefaultGraphInstrumentDoc(), TRANS ("Patch"));
            repaintAnchor (c);
            call (callbacks.onSynthSelected, trackId);
        }
        return;
    }
    // A maker's hosted instruments: the track changes only when one is picked there.
    call (callbacks.onOtherSourceSelected);
    c.populateVstInstrumentContent (id);
}

// With a target track, the track takes the bank once it has loaded: its
// setter would otherwise load the bank itself, here on the message thread.
void handleSoundfont (BrowserContainer& c, const SourceCallbacks& callbacks)
{
    // These items are not banks and must not reach the load below. Favourites do pass, and are
    // dealt with first.
    if (c.isSynthSelected() || c.isDiffSingerSelected() || c.isUtauSelected() || c.isVASelected() || c.isNodeGraphSelected()
        || c.isVst3Selected())
        return;
    auto* p = c.liveProcessor();
    if (p == nullptr)
        return;
    p->getTrackInstruments().silenceDx7Preview();
    call (callbacks.onOtherSourceSelected);
    hideSubPages (c);

    if (c.isFavoritesSelected())
    {
        populateFavoritesContent (&c, *p, c.trackId, c.anchor.getComponent(), c.onInstrumentChanged);
        // Frees the FM page, which hideSubPages has already hidden; the next visit builds a new
        // one.
        c.synthBrowser.reset();
        c.requestResize (presetPageWidth, presetPageHeight);
        c.resized();
        return;
    }

    const auto name = c.getSelectedSoundfont();
    // Tells this load from later ones. If bank A gets generation 1 and bank B then gets 2, the end
    // of A's load finds 2, returns, and leaves the overlay up for B's continuation to remove.
    const int generation = ++c.loadGeneration;
    c.showLoadingOverlay ("Loading " + name + "...");
    juce::Component::SafePointer<BrowserContainer> safe (&c);
    p->getTrackInstruments().loadSoundfontInBackground (name, [safe, name, generation] (bool) {
        auto* container = safe.getComponent();
        // A later choice of a bank has its own load coming.
        if (container == nullptr || container->loadGeneration != generation)
            return;
        // Taken down before the next check, or it would stay over the page of a source chosen
        // during the load.
        container->hideLoadingOverlay();
        // Looked up again, not captured, since the processor may have gone while the bank was
        // loading. The name is compared as well because choosing a synth in handleSource does not
        // raise loadGeneration.
        auto* processor = container->liveProcessor();
        // Another source was chosen meanwhile: it keeps the track and the page.
        if (processor == nullptr || container->getSelectedSoundfont() != name)
            return;
        if (container->hasTrack)
        {
            auto& instruments = processor->getTrackInstruments();
            const auto& tracks = processor->getTrackList();
            // The track may have been removed during the load. Its index is then negative and no
            // instrument is set, but the bank's page is still shown.
            if (const int index = tracks.trackIndexForId (container->trackId); index >= 0)
            {
                // The track keeps its preset number and changes only the bank: a track on preset 5
                // gets preset 5 of the new one. The number is read before the setters below run.
                const int preset = tracks.getTracks()[(size_t) index].soundfontPreset;
                instruments.setTrackSynthType (container->trackId, Type::SoundFont);
                instruments.setTrackInstrument (container->trackId, name, preset);
                repaintAnchor (*container);
            }
        }
        populateSoundfontContent (container, *processor, container->trackId, name, container->anchor.getComponent(),
                                  container->onInstrumentChanged);
        container->synthBrowser.reset();
        container->requestResize (presetPageWidth, presetPageHeight);
        container->resized();
    });
}

void handleExternal (BrowserContainer& c)
{
    auto* p = c.liveProcessor();
    // Without a target track there is nothing to switch, so the browser stays open and the preview
    // engine is left alone.
    if (p == nullptr || ! c.hasTrack)
        return;
    p->getTrackInstruments().silenceDx7Preview();
    p->getTrackInstruments().setTrackExternalInstrument (c.trackId, true);
    repaintAnchor (c);
    // Closing comes last because it may take the container with it; nothing after it uses c.
    if (auto* overlay = c.findParentComponentOfClass<BrowserOverlay>())
        overlay->runClose();
}
} // namespace

void installSourceHandlers (BrowserContainer& container, SourceCallbacks callbacks)
{
    auto* c = &container;
    // One shared, constant set of callbacks serves both handlers that need it. The raw container
    // pointer is captured by functions the container itself holds, so they go when it goes.
    const auto shared = std::make_shared<const SourceCallbacks> (std::move (callbacks));
    c->onSourceSelected = [c, shared] (const juce::String& id) { handleSource (*c, *shared, id); };
    c->onSoundfontSelected = [c, shared] { handleSoundfont (*c, *shared); };
    c->onExternalSelected = [c] { handleExternal (*c); };
}
} // namespace InstrumentBrowser
