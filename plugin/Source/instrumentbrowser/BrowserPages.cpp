#include "instrumentbrowser/BrowserPages.h"

#include "instrumentbrowser/BrowserContainer.h"

#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
namespace
{
constexpr int pendingPageWidth = 400, pendingPageHeight = 300;

juce::String notAvailable (const juce::String& what) { return what + "\n" + TRANS ("not available yet"); }
} // namespace

std::unique_ptr<juce::Component> makeNotePage (const juce::String& text, int width, int height, const juce::String& pageId)
{
    struct NotePage : juce::Component
    {
        juce::Label label;
    };
    auto page = std::make_unique<NotePage>();
    page->setComponentID (pageId);
    page->setSize (width, height);
    page->label.setText (text, juce::dontSendNotification);
    page->label.setFont (ui::font (12.0f));
    page->label.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    page->label.setJustificationType (juce::Justification::centred);
    page->label.setBounds (0, 20, width, 60);
    page->addAndMakeVisible (page->label);
    return page;
}

void populateSoundfontContent (BrowserContainer* container, ProcessorFacets&, int, const juce::String& soundfontName,
                               juce::Component*, std::function<void()>)
{
    if (container == nullptr)
        return;
    container->showPage (makeNotePage (notAvailable (soundfontName + ": " + TRANS ("presets")), pendingPageWidth,
                                       pendingPageHeight, "soundfontPage"));
}

void populateFavoritesContent (BrowserContainer* container, ProcessorFacets&, int, juce::Component*, std::function<void()>)
{
    if (container == nullptr)
        return;
    container->showPage (makeNotePage (notAvailable (TRANS ("Favorites")), pendingPageWidth, pendingPageHeight, "favoritesPage"));
}

void BrowserContainer::populateVstInstrumentContent (const juce::String& sidebarId)
{
    if (liveProcessor() == nullptr)
        return;
    const auto maker = sidebarId.substring (11);
    showPage (makeNotePage (notAvailable (maker + ": " + TRANS ("instruments")), pendingPageWidth, pendingPageHeight, "vstPage"));
    contentViewport.setVisible (true);
}

void BrowserContainer::refreshSoundfontRegistry()
{
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    auto& instruments = p->getTrackInstruments();
    const auto names = instruments.getSoundfontRegistry().getAvailableSoundfonts();
    const bool selectionStays = selectedId.isNotEmpty() && (selectedId.startsWith ("__") || names.contains (selectedId, true));
    if (! selectionStays)
    {
        juce::String candidate;
        if (hasTrack)
            if (const int index = p->getTrackList().trackIndexForId (trackId); index >= 0)
                candidate = p->getTrackList().getTracks()[(size_t) index].soundfontName;
        if (candidate.isEmpty())
            candidate = instruments.getLastBrowsedSoundfont();
        if (candidate.isEmpty())
            candidate = instruments.getSoundfontRegistry().getDefaultSoundfontName();
        if ((candidate.isEmpty() || ! names.contains (candidate, true)) && ! names.isEmpty())
            candidate = names[0];
        if (candidate.isNotEmpty())
            selectedId = candidate;
    }
    rebuildSidebar();

    if (isFavoritesSelected())
        populateFavoritesContent (this, *p, trackId, anchor.getComponent(), onInstrumentChanged);
    else if (selectedId.startsWith ("__vst3_mfr_") || selectedId.startsWith ("__vst2_mfr_"))
        populateVstInstrumentContent (selectedId);
    else if (! selectedId.startsWith ("__") && getSelectedSoundfont().isNotEmpty())
        populateSoundfontContent (this, *p, trackId, getSelectedSoundfont(), anchor.getComponent(), onInstrumentChanged);
    resized();
    repaint();
}
} // namespace InstrumentBrowser
