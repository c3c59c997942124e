// The search over every source: the box's text changes, the results page
// (hosted instruments, then presets by library) or, for an empty query, the
// page of the selected sidebar item again.

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/ContentPanel.h"
#include "instrumentbrowser/InstrumentSearch.h"
#include "instrumentbrowser/PresetChoice.h"
#include "instrumentbrowser/PreviewButton.h"

#include "hosting/VST3PluginScanner.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
namespace
{
// Rows of 176 at x 2 leave a margin of 2 pixels on both sides of the 180-pixel page.
constexpr int resultsWidth = 180, rowX = 2, rowWidth = 176, headingHeight = 14, rowHeight = 18;
} // namespace

// The next getSearchIndex builds the index anew. References obtained from the old one end here, so
// none may be held across this call.
void BrowserContainer::invalidateSearchIndex() { searchIndex.reset(); }

// Builds the index on first use and returns the same one until invalidateSearchIndex drops it.
// Without a live processor the new index stays empty.
const SearchIndex& BrowserContainer::getSearchIndex()
{
    if (searchIndex != nullptr)
        return *searchIndex;
    searchIndex = std::make_unique<SearchIndex>();
    if (auto* p = liveProcessor())
    {
        for (const auto& d : p->getPluginHosting().getVST3Scanner().getInstruments())
            searchIndex->addHosted (d.name, d.descriptiveName, d.manufacturerName, d.pluginFormatName, d.createIdentifierString());
        auto& registry = p->getTrackInstruments().getSoundfontRegistry();
        for (const auto& name : registry.getAvailableSoundfonts())
        {
            const auto infos = registry.getSoundfontPresetInfos (name);
            // Because the index is kept, a bank skipped here stays out of the results until the
            // index has been dropped and built again.
            if (infos.empty())
            {
                // Left out until its load tells the registry its presets.
                requestPresetsOf (name);
                continue;
            }
            std::vector<juce::String> presets;
            presets.reserve (infos.size());
            // The order and the count must stay those of the registry: a name's position in this
            // list is later used as the preset index for favourites, previews and choices.
            // Skipping an entry here would shift each preset after it by one.
            for (const auto& info : infos)
                presets.push_back (juce::String::fromUTF8 (info.name.c_str()));
            searchIndex->addLibrary (name, std::move (presets));
        }
    }
    return *searchIndex;
}

void BrowserContainer::textEditorTextChanged (juce::TextEditor&)
{
    // Trimmed, so a box holding only spaces counts as empty and brings the selected item's page
    // back.
    const auto query = searchBox.getText().trim();
    if (query.isNotEmpty())
    {
        applySearchFilter (query);
        return;
    }
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    if (isFavoritesSelected())
        populateFavoritesContent (this, *p, trackId, anchor.getComponent(), onInstrumentChanged);
    else if (isVst3Selected())
        populateVstInstrumentContent (selectedId);
    else if (getSelectedSoundfont().isNotEmpty())
        populateSoundfontContent (this, *p, trackId, getSelectedSoundfont(), anchor.getComponent(), onInstrumentChanged);
    resized();
}

// Builds the results page off screen, from top to bottom, and puts it in place at the end. The
// matches are positions in the index's own lists, so the index must not be rebuilt while the page
// is being made.
void BrowserContainer::applySearchFilter (const juce::String& query)
{
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    const auto& index = getSearchIndex();
    const auto matches = matchSearch (index, query);
    auto page = std::make_unique<ContentPanel>();
    page->setComponentID ("searchPage");
    auto& panel = *page;
    int y = 4;
    // Both helpers place a component at y and move y past it. From y 4, a heading takes 4 to 18
    // and leaves y at 20; two rows then start at 20 and 39 and leave it at 58. The 6 added after a
    // group makes that 64, and a page ending there is 68 tall.
    const auto heading = [&panel, &y] (const juce::String& text, juce::Colour colour, juce::Colour background) {
        panel.adopt (makeGroupHeading (text, colour, background)).setBounds (rowX, y, rowWidth, headingHeight);
        y += headingHeight + 2;
    };
    const auto row = [&panel, &y] (std::unique_ptr<juce::Component> button) {
        panel.adopt (std::move (button)).setBounds (rowX, y, rowWidth, rowHeight);
        y += rowHeight + 1;
    };

    // The click acts on the track the page was built for, even if the container's trackId has
    // changed by then.
    const int builtFor = trackId;
    juce::Component::SafePointer<BrowserContainer> safe (this);
    // A group without matches returns before its heading, so no empty section appears.
    const auto hostedGroup = [&] (const std::vector<int>& found, const juce::String& group, juce::Colour colour) {
        if (found.empty())
            return;
        heading (group + " Instruments", colour, colour.withAlpha (0.08f));
        for (const int i : found)
        {
            const auto& h = index.hosted[(size_t) i];
            auto button = std::make_unique<juce::TextButton> (h.name);
            button->setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceInput);
            button->setColour (juce::TextButton::buttonOnColourId, colour.withAlpha (0.2f));
            button->setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
            button->setColour (juce::TextButton::textColourOnId, ColorPalette::textPrimary);
            // The identifier and name are copied into the handler, since h belongs to the index,
            // which may be dropped while this button is still on show. The SafePointer turns a
            // click after the container has gone into nothing.
            button->onClick = [safe, builtFor, identifier = h.identifier, name = h.name] {
                if (auto* c = safe.getComponent())
                    chooseHostedInstrument (*c, builtFor, identifier, name);
            };
            row (std::move (button));
        }
        y += 6;
    };
    hostedGroup (matches.vst3, "VST3", ColorPalette::accentGreen);
    hostedGroup (matches.otherHosted, "VST2", ColorPalette::accentTeal);

    const auto& favorites = p->getUserSettings().getUserPreferences();
    for (const auto& found : matches.libraries)
    {
        const auto& library = index.libraries[(size_t) found.library];
        heading (library.name, ColorPalette::textInfoBlueBright, ColorPalette::accentBlue.withAlpha (0.08f));
        // Here i is the preset's index within its bank, not its place among the results, so it can
        // go unchanged to the choice, the preview button and the favourites lookup.
        for (const int i : found.presets)
        {
            PresetChoice choice;
            choice.container = this;
            choice.trackId = trackId;
            choice.soundfontName = library.name;
            choice.presetIndex = i;
            choice.anchor = anchor.getComponent();
            choice.onInstrumentChanged = onInstrumentChanged;
            choice.internalWithoutTarget = false;
            choice.closeBrowser = true;
            auto button = std::make_unique<PreviewButton> (library.presetNames[(size_t) i], p, i, library.name, trackId);
            button->isFavorite = favorites.isFavorite (library.name, i);
            button->setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
            button->setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
            // Captured by value, so each button carries its own bank and preset after the loop has
            // moved on.
            button->onClick = [choice] { choosePreset (choice); };
            row (std::move (button));
        }
        y += 6;
    }

    // With no matches y has not moved from 4, so the height is set by hand: the label ends at 32
    // and the page at 44.
    if (matches.empty())
    {
        auto label = std::make_unique<juce::Label> (juce::String(), "No results for \"" + query + "\"");
        label->setFont (ui::font (12.0f));
        label->setColour (juce::Label::textColourId, ColorPalette::textMuted);
        panel.adopt (std::move (label)).setBounds (8, 8, 300, 24);
        panel.setSize (resultsWidth, 44);
    }
    else
        panel.setSize (resultsWidth, y + 4);

    showPage (std::move (page));
    contentViewport.setScrollBarsShown (true, false);
    contentViewport.setVisible (true);
    // The three pages have different types, so they are cast to their common base to share one
    // list; a page that has not been built is null. They are only hidden here, not destroyed, and
    // keep their state.
    for (juce::Component* subPage : { (juce::Component*) synthBrowser.get(), (juce::Component*) diffSingerBrowser.get(),
                                      (juce::Component*) utauBrowser.get() })
        if (subPage != nullptr)
            subPage->setVisible (false);
    // The flags have to agree with the visibility just set, and both are settled before resized
    // lays the browser out.
    synthBrowserShown = diffSingerBrowserShown = utauBrowserShown = false;
    resized();
}
} // namespace InstrumentBrowser
