// The pages that list what one source offers: a SoundFont 2 bank's presets by
// General MIDI family, an SFZ library's presets by folder, the favourites,
// and a maker's hosted instruments; and the content's rebuild after the
// sound-font registry changed. They read only what the registry knows: a
// library it knows no presets of is loaded on the load worker, and the page
// is made again once it has.

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/ContentPanel.h"
#include "instrumentbrowser/PresetChoice.h"
#include "instrumentbrowser/PreviewButton.h"

#include "hosting/VST3PluginScanner.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <map>

namespace InstrumentBrowser
{
// The position is the lookup key, so the order must not change: program 33 gives 33 / 8 = 4,
// "Bass".
const std::array<const char*, 16> categoryNames { "Piano",  "Chromatic Perc", "Organ",       "Guitar",     "Bass",
                                                  "Strings", "Ensemble",      "Brass",       "Reed",       "Pipe",
                                                  "Synth Lead", "Synth Pad",  "Synth Effects", "Ethnic",   "Percussive",
                                                  "Sound Effects" };

namespace
{
// The page width is the button width of 390 plus a margin of 8 on both sides.
constexpr int hostedPageWidth = 406, hostedPanelWidth = 572, hostedPanelHeight = 500;

// Null when no track has this id. The pointer goes into the track list's own storage, so it is for
// immediate use and must not be kept in a click handler.
const Sonvale::Track* trackWithId (const ProcessorFacets& p, int trackId)
{
    const int index = p.getTrackList().trackIndexForId (trackId);
    return index >= 0 ? &p.getTrackList().getTracks()[(size_t) index] : nullptr;
}

// Lays the panel out before handing it over, since showPage takes ownership.
void showPanel (BrowserContainer& c, std::unique_ptr<ContentPanel> panel)
{
    // The vertical scroll bar's width is taken off so that it does not cover the entries. A
    // viewport without a size yet gives zero or less, and the layout then uses 500.
    const int width = c.contentViewport.getWidth() - c.contentViewport.getScrollBarThickness();
    panel->relayout (width >= 1 ? width : 500);
    c.showPage (std::move (panel));
    c.contentViewport.setScrollBarsShown (true, false);
}

// Leaves internalWithoutTarget at its default of true, so entries made through here set the
// internal synth when there is no target track.
PresetChoice choiceFor (BrowserContainer* c, int trackId, const juce::String& name, int preset, juce::Component* anchor,
                        const std::function<void()>& onInstrumentChanged, bool closes)
{
    PresetChoice choice;
    choice.container = c;
    choice.trackId = trackId;
    choice.soundfontName = name;
    choice.presetIndex = preset;
    choice.anchor = anchor;
    choice.onInstrumentChanged = onInstrumentChanged;
    choice.closeBrowser = closes;
    return choice;
}

// A preset without a known name is shown by its index, such as "Preset 5".
juce::String entryText (const juce::String& name, int index)
{
    return name.isNotEmpty() ? name : "Preset " + juce::String (index);
}
} // namespace

std::unique_ptr<juce::Label> makeGroupHeading (const juce::String& text, juce::Colour textColour, juce::Colour background)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (ui::font (10.0f, true));
    label->setColour (juce::Label::textColourId, textColour);
    label->setColour (juce::Label::backgroundColourId, background);
    return label;
}

// Chooses between two layouts: SFZ presets grouped by folder, whose entries close the browser, and
// bank presets grouped by family, whose entries leave it open for further choices.
void populateSoundfontContent (BrowserContainer* container, ProcessorFacets& processor, int trackId,
                               const juce::String& soundfontName, juce::Component* anchor,
                               std::function<void()> onInstrumentChanged)
{
    if (container == nullptr)
        return;
    auto& registry = processor.getTrackInstruments().getSoundfontRegistry();
    const auto infos = registry.getSoundfontPresetInfos (soundfontName);
    const auto* track = trackWithId (processor, trackId);
    auto panel = std::make_unique<ContentPanel>();
    panel->setComponentID ("soundfontPage");

    // A library whose presets are not known yet fails this test even if it is an SFZ one. It falls
    // through to the bank layout, which asks for the load and shows an empty page until then.
    if (! infos.empty() && registry.isSfzLibraryEntry (soundfontName))
    {
        panel->columnWidth = 180;
        std::map<juce::String, std::vector<int>> groups; // code-point order
        for (int j = 0; j < (int) infos.size(); ++j)
        {
            auto category = registry.getSfzPresetCategory (soundfontName, j);
            // Both kinds of path separator become the same text, so "Keys/Grand" and "Keys\Grand"
            // share the heading "Keys > Grand". Presets without a folder gather under "Other".
            category = category.isEmpty() ? juce::String ("Other") : category.replace ("/", " > ").replace ("\\", " > ");
            groups[category].push_back (j);
        }
        const int current = track != nullptr ? track->soundfontPreset : 0;
        for (const auto& [category, members] : groups)
        {
            std::vector<std::unique_ptr<juce::Component>> buttons;
            for (const int j : members)
                buttons.push_back (makePresetEntry (processor, entryText (infos[(size_t) j].name, j), j == current,
                                                    choiceFor (container, trackId, soundfontName, j, anchor, onInstrumentChanged, true)));
            panel->addGroup (makeGroupHeading (category + " (" + juce::String ((int) members.size()) + ")",
                                               ColorPalette::textInfoBlueBright, ColorPalette::accentBlue.withAlpha (0.08f)),
                             std::move (buttons));
        }
        showPanel (*container, std::move (panel));
        return;
    }

    // When the load succeeds, refreshSoundfontRegistry builds the selected page again, this time
    // with the presets.
    if (infos.empty())
        container->requestPresetsOf (soundfontName);
    // Slots 0 to 15 are the program families and slot 16 takes bank 128, whatever the program.
    // Other presets with a program outside 0 to 127 are not listed. The pointers refer to elements
    // of infos, which is const and lives until the function returns.
    std::array<std::vector<const SoundfontSynth::PresetInfo*>, 17> families;
    for (const auto& info : infos)
        if (info.bank == 128)
            families[16].push_back (&info);
        else if (info.program >= 0 && info.program <= 127)
            families[(size_t) (info.program / 8)].push_back (&info);
    // Without a target track a click sets the internal synth, so that synth's current preset is
    // the one to mark.
    const int current = track != nullptr ? track->soundfontPreset
                                         : processor.getTrackInstruments().getSoundfontSynth().getCurrentPreset();
    for (size_t f = 0; f < families.size(); ++f)
    {
        // A family without presets gets no heading.
        if (families[f].empty())
            continue;
        std::vector<std::unique_ptr<juce::Component>> buttons;
        for (const auto* info : families[f])
            buttons.push_back (makePresetEntry (processor, entryText (juce::String::fromUTF8 (info->name.c_str()), info->index),
                                                info->index == current,
                                                choiceFor (container, trackId, soundfontName, info->index, anchor,
                                                           onInstrumentChanged, false)));
        // Slot 16 lies past the end of categoryNames, so its heading is given here.
        const juce::String family = f < 16 ? categoryNames[f] : "Drums";
        panel->addGroup (makeGroupHeading (family + " (" + juce::String ((int) families[f].size()) + ")",
                                           ColorPalette::textInfoBlueBright, ColorPalette::accentBlue.withAlpha (0.08f)),
                         std::move (buttons));
    }
    showPanel (*container, std::move (panel));
}

// Builds the page from the stored favourites, and is called again by each entry's star, because
// removing a favourite changes the groups and their counts.
void populateFavoritesContent (BrowserContainer* container, ProcessorFacets& processor, int trackId, juce::Component* anchor,
                               std::function<void()> onInstrumentChanged)
{
    if (container == nullptr)
        return;
    const auto& favorites = processor.getUserSettings().getUserPreferences().getFavorites();
    auto panel = std::make_unique<ContentPanel>();
    panel->setComponentID ("favoritesPage");
    // The hint page has a fixed size and skips showPanel, as there are no groups to lay out.
    if (favorites.empty())
    {
        panel->setSize (300, 40);
        auto hint = std::make_unique<juce::Label> (juce::String(),
                                                   "No favorites yet. Right-click or click the star on any instrument to add it.");
        hint->setFont (ui::font (11.0f));
        hint->setColour (juce::Label::textColourId, ColorPalette::textSecondary);
        hint->setBounds (8, 8, 284, 28);
        panel->adopt (std::move (hint));
        container->showPage (std::move (panel));
        container->contentViewport.setScrollBarsShown (true, false);
        return;
    }

    auto& registry = processor.getTrackInstruments().getSoundfontRegistry();
    const auto* track = trackWithId (processor, trackId);
    panel->columnWidth = 180;
    juce::Component::SafePointer<BrowserContainer> safe (container);
    juce::Component::SafePointer<juce::Component> safeAnchor (anchor);
    // The outer loop starts a group and the inner one advances the iterator through it. The inner
    // loop runs at least once, as the name was read from the current element, so the outer loop
    // always moves on. Only neighbouring favourites of one library share a heading.
    for (auto it = favorites.begin(); it != favorites.end();)
    {
        const auto name = it->soundfontName;
        const auto infos = registry.getSoundfontPresetInfos (name);
        if (infos.empty())
            container->requestPresetsOf (name);
        std::vector<std::unique_ptr<juce::Component>> buttons;
        for (; it != favorites.end() && it->soundfontName == name; ++it)
        {
            const int preset = it->presetIndex;
            // A favourite can point past the presets known now. With a library still to be loaded,
            // infos is empty and favourite 12 reads "Preset 12" until the page is rebuilt.
            const juce::String text = preset >= 0 && preset < (int) infos.size()
                                          ? juce::String::fromUTF8 (infos[(size_t) preset].name.c_str())
                                          : juce::String();
            // Favourites from several libraries share the page, so the preset index alone does not
            // identify the current one.
            const bool current = track != nullptr && track->soundfontName == name && track->soundfontPreset == preset;
            auto entry = makePresetEntry (processor, entryText (text, preset), current,
                                          choiceFor (container, trackId, name, preset, anchor, onInstrumentChanged, true));
            entry->isFavorite = true;
            // Replaces the handler from makePresetEntry, which only repaints the star: here the
            // whole page is rebuilt, which may destroy this very button. PreviewButton::mouseDown
            // runs a copy of the handler, so the captures last through the rebuild. The
            // container's liveProcessor() is checked before the captured reference is used.
            entry->onToggleFavorite = [safe, safeAnchor, &processor, name, preset, trackId, onInstrumentChanged] {
                auto* c = safe.getComponent();
                if (c == nullptr || c->liveProcessor() == nullptr)
                    return;
                processor.getUserSettings().getUserPreferences().toggleFavorite (name, preset);
                populateFavoritesContent (c, processor, trackId, safeAnchor.getComponent(), onInstrumentChanged);
                c->resized();
            };
            buttons.push_back (std::move (entry));
        }
        // Counted before the call below, since its arguments have no fixed order of evaluation and
        // the vector may be moved from before the heading is built.
        const int count = (int) buttons.size();
        panel->addGroup (makeGroupHeading (name + " (" + juce::String (count) + ")", ColorPalette::textInfoBlueBright,
                                           ColorPalette::accentBlue.withAlpha (0.08f)),
                         std::move (buttons));
    }
    showPanel (*container, std::move (panel));
}

// Reads both the format and the maker from the sidebar id, then lists that maker's instruments in
// the scanner's order.
void BrowserContainer::populateVstInstrumentContent (const juce::String& sidebarId)
{
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    const bool vst2Page = sidebarId.startsWith ("__vst2_mfr_");
    // The prefix "__vst2_mfr_" is 11 characters long, and the same cut is made for ids of the
    // other kind, so their prefix must have that length too.
    const auto maker = sidebarId.substring (11);
    const auto onColour = (vst2Page ? ColorPalette::accentTeal : ColorPalette::accentGreen).withAlpha (0.2f);
    auto panel = std::make_unique<ContentPanel>();
    panel->setComponentID ("vstPage");
    // The target at build time is stored in each button, so that chooseHostedInstrument can tell
    // whether the browser has since moved to another track.
    const int builtFor = trackId;
    int lastY = -1, i = 0;
    for (const auto& d : p->getPluginHosting().getVST3Scanner().getInstruments())
    {
        // The comparison with vst2Page flips the format test: that page drops VST3 entries, the
        // other page drops everything else.
        if (d.manufacturerName != maker || (d.pluginFormatName == "VST3") == vst2Page)
            continue;
        auto button = std::make_unique<juce::TextButton> (d.name);
        // Rows are 24 px apart: the tops are 8, 32, 56 and so on. The counter moves only for
        // listed instruments, so skipped ones leave no gap.
        lastY = 8 + 24 * i++;
        button->setBounds (8, lastY, 390, 22);
        button->setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceInput);
        button->setColour (juce::TextButton::buttonOnColourId, onColour);
        button->setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
        button->setColour (juce::TextButton::textColourOnId, ColorPalette::textPrimary);
        button->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        juce::Component::SafePointer<BrowserContainer> safe (this);
        button->onClick = [safe, builtFor, identifier = d.createIdentifierString(), name = d.name] {
            if (auto* c = safe.getComponent())
                chooseHostedInstrument (*c, builtFor, identifier, name);
        };
        panel->adopt (std::move (button));
    }
    // The 32 is the button height of 22 plus 10 below it. Eleven rows end at 248 + 32 = 280 and
    // keep the minimum of 300; the twelfth makes it 304. A lastY of -1 means that nothing was
    // listed.
    panel->setSize (hostedPageWidth, lastY < 0 ? 300 : juce::jmax (300, lastY + 32));
    showPage (std::move (panel));
    contentViewport.setVisible (true);
    requestResize (hostedPanelWidth, hostedPanelHeight);
    resized();
}

// A click on an outdated page changes no track, but the browser closes all the same.
void chooseHostedInstrument (BrowserContainer& c, int builtFor, const juce::String& identifier, const juce::String& name)
{
    auto* p = c.liveProcessor();
    if (p == nullptr)
        return;
    // Both tests are needed: the browser may have been given another target since the page was
    // built, or the track may have been deleted.
    if (builtFor == c.trackId && p->getTrackList().trackIndexForId (builtFor) >= 0)
    {
        p->getTrackInstruments().setTrackSynthType (builtFor, Sonvale::SynthType::HostedVST3);
        p->getPluginHosting().setTrackVST3Plugin (builtFor, identifier);
        p->getTrackSettings().setTrackName (builtFor, name);
        if (auto* anchor = c.anchor.getComponent())
            anchor->repaint();
        // Runs a copy, so the callable stays intact even if the member is reassigned during the
        // call.
        if (auto changed = c.onInstrumentChanged)
            changed();
    }
    if (auto* overlay = c.findParentComponentOfClass<BrowserOverlay>())
        overlay->runClose();
}

// Starts a background load whose success rebuilds the page that asked for it.
void BrowserContainer::requestPresetsOf (const juce::String& name)
{
    auto* p = liveProcessor();
    // The set lets a name through once. Without it, a library that loads but still lists no
    // presets would ask, rebuild and ask again without end. The insertion comes last, so a call
    // that fails the earlier tests does not use up the name's one request.
    if (p == nullptr || name.isEmpty() || ! presetLoadsAsked.insert (name).second)
        return;
    juce::Component::SafePointer<BrowserContainer> safe (this);
    p->getTrackInstruments().loadSoundfontInBackground (name, [safe] (bool loaded) {
        if (auto* c = safe.getComponent(); c != nullptr && loaded)
            c->refreshSoundfontRegistry();
    });
}

// Brings index, selection, sidebar and page into line with the registry, in that order, since the
// later steps depend on the earlier ones.
void BrowserContainer::refreshSoundfontRegistry()
{
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    // Done first because applySearchFilter below must not match against the old preset lists.
    invalidateSearchIndex();
    auto& instruments = p->getTrackInstruments();
    const auto names = instruments.getSoundfontRegistry().getAvailableSoundfonts();
    // Ids that begin with "__" are pages rather than libraries, so the registry cannot remove
    // them. Library names are compared without regard to case.
    const bool selectionStays = selectedId.isNotEmpty() && (selectedId.startsWith ("__") || names.contains (selectedId, true));
    if (! selectionStays)
    {
        // Candidates are tried in order: the track's library, the last one browsed, the registry's
        // default. A later one is used only if the earlier ones are empty. A candidate that is not
        // listed is replaced by the first listed name: with A and B listed and a track on C, A is
        // selected. With nothing listed, the candidate stands.
        juce::String candidate;
        if (hasTrack)
            if (const auto* track = trackWithId (*p, trackId))
                candidate = track->soundfontName;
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

    // While a query is in the search box the results are on show, so they are refreshed instead of
    // the selected page.
    if (const auto query = searchBox.getText().trim(); query.isNotEmpty())
    {
        applySearchFilter (query);
        repaint();
        return;
    }
    // A "__" page that matches none of these branches stays as it is.
    if (isFavoritesSelected())
        populateFavoritesContent (this, *p, trackId, anchor.getComponent(), onInstrumentChanged);
    else if (isVst3Selected())
        populateVstInstrumentContent (selectedId);
    else if (! selectedId.startsWith ("__") && getSelectedSoundfont().isNotEmpty())
        populateSoundfontContent (this, *p, trackId, getSelectedSoundfont(), anchor.getComponent(), onInstrumentChanged);
    resized();
    repaint();
}
} // namespace InstrumentBrowser
