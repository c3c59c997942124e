#pragma once

// The effect browser's content: the top bar (effect set, grouping, search),
// the category column on the left, the effect list on the right with the
// description pane under it. The column is rebuilt from the effect set, the
// grouping, the favourites and the scanned plug-ins; the effect list is
// rebuilt by the page operations (BuiltInPages.cpp, HostedPages.cpp,
// SearchPages.cpp), each emptying it and filling it anew.
//
// The effect set lives in the processor (saved with the project), the
// favourites in the user preferences (saved at every toggle); the grouping
// starts by effect type in every browser.
//
// The scanner's catalogue queries copy its list under its own lock, so the
// column and the pages call them without holding it, and no page asks the
// scanner again while it holds the lock.
//
// Threads: message thread. Lifecycle: owned by its BrowserOverlay.

#include "effectbrowser/EffectBrowser.h"
#include "effectbrowser/EffectRows.h"
#include "effectbrowser/EffectSets.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

class VST3PluginScanner;

namespace EffectBrowser
{
class BrowserContainer : public juce::Component, public juce::TextEditor::Listener
{
public:
    static constexpr int topBarHeight = 32, columnWidth = 140, descriptionHeight = 58;
    static constexpr int categoryRowStep = 26;
    static constexpr int rowHeight = 26, rowStep = 28;

    // Which library effects a page of every category admits.
    enum class FxFilter
    {
        All,        // every effect
        Airwindows, // not the program's own utility effects
        Fennos      // only the program's own utility effects
    };

    // A library effect's registry entry: its category and one-line description
    // (views into the registry, valid while it is not rebuilt).
    struct Entry
    {
        std::string_view category, description;
    };
    using EntryLookup = std::function<std::optional<Entry> (const std::string& name)>;

    // The library's tables the browser reads: category to its effect names
    // (ordered), collection to its names, and a name's registry entry (no
    // lookup: no name has one, so no page lists it).
    struct Library
    {
        const std::map<std::string, std::set<std::string>>* fxByCategory = nullptr;
        const Collections* namesByCollection = nullptr;
        EntryLookup entryOf;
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
    // Appends a labelled section per library category with an admitted effect
    // at y (rows `rowHeight` high, 2 apart, 6 after a section) and advances y.
    void addAirwindowsEffectButtons (int& y, int width, int rowHeight, FxFilter filter);
    // Appends the hosted effect plug-ins in labelled sections (by subcategory,
    // or by manufacturer when grouping is 1) at y and advances y.
    void addHostedPluginEffectButtons (int& y, int width, int rowHeight);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

private:
    void toggleFavourite (const juce::String& key);
    void setupFavouriteKey (EffectButton* button, const juce::String& key);
    // The common frame of a page: deletes the rows and labels, names the page
    // (pageShown) and answers the row width.
    int beginPage (const juce::String& page);
    // Sets contentHeight and sizes the panel to it.
    void endPage (int height);
    void addSectionLabel (const juce::String& text, juce::Colour colour, int y, int width);
    // Whether a page lists the library effect: in the effect set, admitted by
    // the filter, with a registry entry (answered in *entry).
    bool isEffectShown (const std::string& name, FxFilter filter, Entry* entry = nullptr) const;
    // The favourites page's right-click: toggles the key, then rebuilds the
    // column and the favourites page (the key is a copy: the row goes).
    void removeFavourite (juce::String key);
    VST3PluginScanner* scanner() const;
    // One group's effect plug-ins (instruments left out) from y 4; a missing
    // group clears the list and keeps the size.
    void showHostedGroup (const juce::String& page, const std::map<juce::String, juce::Array<juce::PluginDescription>>& groups,
                          const juce::String& key, juce::Colour colour);
    void addCategory (const juce::String& label, const juce::String& id, juce::Colour colour, int count,
                      std::function<void()> page);

    JUCE_DECLARE_WEAK_REFERENCEABLE (BrowserContainer)
};
} // namespace EffectBrowser
