#pragma once

// The effect browser's content: the top bar (effect set, grouping, search),
// the category column on the left, the effect list on the right with the
// description pane under it. The column is rebuilt from the effect set, the
// grouping, the favourites and the scanned plug-ins; the effect list is
// rebuilt by the page operations. Pages whose rows are not built yet say so.
//
// The effect set lives in the processor (saved with the project), the
// favourites in the user preferences (saved at every toggle); the grouping
// starts by effect type in every browser.
//
// The scanner's catalogue queries copy its list under its own lock, so the
// column calls them without holding it.
//
// Threads: message thread. Lifecycle: owned by its BrowserOverlay.

#include "effectbrowser/EffectBrowser.h"
#include "effectbrowser/EffectRows.h"
#include "effectbrowser/EffectSets.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <unordered_set>

namespace EffectBrowser
{
class BrowserContainer : public juce::Component, public juce::TextEditor::Listener
{
public:
    static constexpr int topBarHeight = 32, columnWidth = 140, descriptionHeight = 58;
    static constexpr int categoryRowStep = 26;

    // The library's tables the browser reads: category to its effect names
    // (ordered), collection to its names.
    struct Library
    {
        const std::map<std::string, std::set<std::string>>* fxByCategory = nullptr;
        const Collections* namesByCollection = nullptr;
    };
    static Library registryLibrary();

    BrowserContainer (ProcessorFacets* processor, int trackIndex, SelectionCallback onSelect, bool isNoteEffects,
                      Library library = registryLibrary());
    ~BrowserContainer() override;

    const bool isNoteEffects;
    ProcessorFacets* const processor;
    const int trackIndex;
    SelectionCallback onEffectSelected;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    DraggableComboBox effectSetSelector, groupingSelector;
    int grouping = 0; // 0 by effect type, 1 by manufacturer
    juce::TextEditor searchField;
    juce::Viewport categoryViewport, contentViewport;
    DescriptionPane descriptionPane;
    ContentPanel categoryPanel, contentPanel;
    juce::OwnedArray<CategoryButton> categoryButtons;
    juce::OwnedArray<EffectButton> effectButtons;
    juce::OwnedArray<juce::Component> sectionLabels;
    juce::String currentCategory;
    int categoryPanelHeight = 8, contentHeight = 0;
    // The page operation on show ("showAllEffects", "showCategory:Filter", ...).
    juce::String pageShown;
    Library library;

    int getEffectSet() const;
    bool isEffectInTier (const std::string& name) const;
    static const std::unordered_set<std::string>& zibroBasicSet() { return basicEffectNames(); }

    void rebuildCategories();
    // The page of currentCategory (after a cleared search or a favourite toggle).
    void showCurrentCategoryPage();
    void effectSetChanged();
    void groupingChanged();

    void setupFavoriteToggle (EffectButton* button, const std::string& name);
    void setupVST3FavoriteToggle (EffectButton* button, const juce::PluginDescription& description);
    static juce::String favouriteKey (const juce::PluginDescription& description);
    static juce::String getHostedPluginDescription (const juce::PluginDescription& description);
    CategoryButton* findCategoryButton (const juce::String& id) const;

    // A row added to the list, wired as every page wires one: a click hands
    // the choice to onEffectSelected, hovering writes the pane's text (which
    // stays when the pointer leaves), a right-click toggles the favourite
    // (a hosted row without favouriteToggle gets no right-click action).
    EffectButton* addBuiltInRow (const std::string& name, const juce::String& description, juce::Colour colour);
    EffectButton* addHostedRow (const juce::PluginDescription& description, const juce::String& tooltip, juce::Colour colour,
                                bool favouriteToggle = true);

    void showAllEffects();
    void showCategory (const juce::String& id);
    void showAirwindowsEffects();
    void showFennosEffects();
    void showNodeGraphEffect();
    void showFavorites();
    void showSearchResults (const juce::String& text);
    void showSearchResultsNoteEffects (const juce::String& text);
    void showVST3Effects();
    void showVST3Category (const juce::String& name);
    void showVST3Manufacturer (const juce::String& name);
    void showVST3Instruments();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

private:
    void toggleFavourite (const juce::String& key);
    void setupFavouriteKey (EffectButton* button, const juce::String& key);
    // Deletes the rows and labels and shows a page whose rows are still to be built.
    void showUnbuiltPage (const juce::String& page);
    void addCategory (const juce::String& label, const juce::String& id, juce::Colour colour, int count,
                      std::function<void()> page);

    JUCE_DECLARE_WEAK_REFERENCEABLE (BrowserContainer)
};
} // namespace EffectBrowser
