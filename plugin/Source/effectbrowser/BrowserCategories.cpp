// The category column, the effect-set and grouping switches and the
// favourite toggles of the rows.

#include "effectbrowser/BrowserContainer.h"

#include "hosting/VST3PluginScanner.h"
#include "preferences/UserPreferences.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

namespace EffectBrowser
{
// Appends one button to the column; rebuildCategories() places it later. The id is stored as the
// component ID, where findCategoryButton() looks for it, and decides whether the button starts
// switched on. A click records the id before it runs the page, so a later rebuild switches the
// same category on again.
void BrowserContainer::addCategory (const juce::String& label, const juce::String& id, juce::Colour colour, int count,
                                    std::function<void()> page)
{
    auto* button = categoryButtons.add (std::make_unique<CategoryButton> (label, colour, count));
    button->setComponentID (id);
    button->setToggleState (id == currentCategory, juce::dontSendNotification);
    button->onClick = [this, id, page = std::move (page)] {
        currentCategory = id;
        page();
    };
}

// Returns null when the current effect set or grouping has no button for the id, so callers check
// the result.
CategoryButton* BrowserContainer::findCategoryButton (const juce::String& id) const
{
    for (auto* button : categoryButtons)
        if (button->getComponentID() == id)
            return button;
    return nullptr;
}

// Deletes the category buttons and builds them anew from the effect set, the grouping, the scanned
// plug-ins and the favourites. Pointers obtained earlier from findCategoryButton() are invalid
// afterwards. It neither changes currentCategory nor shows a page; callers do that next.
void BrowserContainer::rebuildCategories()
{
    categoryButtons.clear();
    const int set = getEffectSet();
    const bool libraryShown = set != hostedOnlySet;
    auto* scanner = processor != nullptr ? &processor->getPluginHosting().getVST3Scanner() : nullptr;

    if (isNoteEffects)
    {
        // The catalogue copies the list under the scanner's lock; it is not held here.
        const auto instruments = scanner != nullptr ? VST3PluginScanner::deduplicatePlugins (scanner->getKnownTypes(), true)
                                                    : juce::Array<juce::PluginDescription>();
        addCategory (TRANS ("VST3 Instruments"), "__vst3_instruments__", ColorPalette::accentPurple, instruments.size(),
                     [this] { showVST3Instruments(); });
        // This is the column's single entry, so it is switched on whatever currentCategory holds.
        if (auto* button = categoryButtons.getLast())
            button->setToggleState (true, juce::dontSendNotification);
        groupingSelector.setVisible (false);
    }
    else
    {
        const int hosted = scanner != nullptr ? scanner->getEffects().size() : 0;
        // Empty maps take the place of a library that is not set, so the counting below needs no
        // null checks and finds nothing.
        static const Collections noCollections;
        static const std::map<std::string, std::set<std::string>> noCategories;
        const auto& collections = library.namesByCollection != nullptr ? *library.namesByCollection : noCollections;
        const auto& categories = library.fxByCategory != nullptr ? *library.fxByCategory : noCategories;
        int own = 0, others = 0;
        // The counts are kept because the total buttons come before the category buttons in the
        // column, yet need the sums over all categories.
        std::vector<std::pair<std::string, int>> admittedByCategory;
        for (const auto& [category, names] : categories)
        {
            int admitted = 0;
            for (const auto& name : names)
                if (EffectBrowser::isEffectInTier (set, name, collections))
                {
                    ++admitted;
                    // Adds one to whichever total applies. A category with six admitted names, two
                    // of them own, adds 2 to own and 4 to others and is listed with 6.
                    ++(isOwnEffect (name, collections) ? own : others);
                }
            admittedByCategory.emplace_back (category, admitted);
        }

        if (libraryShown)
        {
            addCategory (TRANS ("All Effects"), {}, ColorPalette::accentBlue, own + others + hosted, [this] { showAllEffects(); });
            if (own > 0)
                addCategory (TRANS ("All Fennos"), "__fennos__", ColorPalette::accentOrange, own, [this] { showFennosEffects(); });
            // The id depends on the grouping, which is why groupingChanged() translates one form
            // into the other.
            if (hosted > 0 && others > 0)
                addCategory (grouping == 0 ? TRANS ("All Airwindows") : TRANS ("Airwindows"), grouping == 0 ? "__airwindows__" : "__aw_mfr__",
                             ColorPalette::accentBlue, others, [this] { showAirwindowsEffects(); });
        }
        // Added in every effect set, also the one that shows hosted plug-ins only.
        addCategory (TRANS ("Patch (Modular)"), "__nodegraph__", ColorPalette::accentTeal, 1, [this] { showNodeGraphEffect(); });
        groupingSelector.setVisible (libraryShown && hosted > 0);
        if (hosted > 0)
            addCategory (TRANS ("All VST3/2"), "__vst3__", ColorPalette::accentGreen, hosted, [this] { showVST3Effects(); });
        if (libraryShown && processor != nullptr)
            if (const auto favourites = (int) processor->getUserSettings().getUserPreferences().getEffectFavorites().size(); favourites > 0)
                addCategory (TRANS ("Favorites"), "__favorites__", juce::Colour (0xFFFFD700), favourites, [this] { showFavorites(); });
        // Grouping by manufacturer hides the library's categories. Without hosted effects the
        // selector is hidden, so they stay listed even if grouping is still 1.
        if (libraryShown && (hosted == 0 || grouping == 0))
            for (const auto& [category, admitted] : admittedByCategory)
                if (admitted > 0)
                {
                    const auto name = juce::String::fromUTF8 (category.c_str());
                    // The name is both label and id. It carries no "__vst3" prefix of its own, and
                    // that prefix is what marks a hosted page in effectSetChanged() and
                    // groupingChanged().
                    addCategory (name, name, categoryColour (name), admitted, [this, name] { showCategory (name); });
                }
        // hosted is above zero only when there is a scanner, so the pointer needs no further check
        // here or below.
        if (hosted > 0 && grouping == 0)
            for (const auto& [subcategory, plugins] : scanner->getEffectsBySubcategory())
                addCategory (subcategory, "__vst3sub_" + subcategory, categoryColour (subcategory), plugins.size(),
                             [this, subcategory] { showVST3Category (subcategory); });
        if (hosted > 0 && grouping == 1)
            for (const auto& [manufacturer, plugins] : scanner->getByManufacturer())
            {
                // The manufacturer lists can hold instruments too, which this column leaves out. A
                // maker with three instruments and one effect is listed with 1, one with
                // instruments only not at all.
                int effects = 0;
                for (const auto& d : plugins)
                    effects += d.isInstrument ? 0 : 1;
                // Only the label changes for a missing manufacturer; the id and the page keep the
                // empty name, which is the key of the scanner's group.
                if (effects > 0)
                    addCategory (manufacturer.isEmpty() ? TRANS ("Unknown") : manufacturer, "__vst3mfr_" + manufacturer,
                                 categoryColour (manufacturer), effects, [this, manufacturer] { showVST3Manufacturer (manufacturer); });
            }
    }

    // The order of the addCategory() calls above is the order on screen. The 124 pixel buttons
    // have 4 pixels on either side, which makes the panel 132 wide.
    for (int i = 0; i < categoryButtons.size(); ++i)
    {
        categoryPanel.addAndMakeVisible (categoryButtons[i]);
        categoryButtons[i]->setBounds (4, 4 + categoryRowStep * i, 124, 24);
    }
    categoryPanelHeight = categoryRowStep * categoryButtons.size() + 8;
    categoryPanel.setSize (132, categoryPanelHeight);
}

// Stores the chosen set, rebuilds the column for it and then picks a page that the new set has.
void BrowserContainer::effectSetChanged()
{
    // JUCE reserves item ID 0 for no selection, so the IDs start at 1 and the stored value is one
    // less: ID 1 is stored as 0.
    if (processor != nullptr)
        processor->getProjectSession().setEffectTier (effectSetSelector.getSelectedId() - 1);
    rebuildCategories();
    if (getEffectSet() == hostedOnlySet)
    {
        currentCategory = "__vst3__";
        showVST3Effects();
    }
    else if (currentCategory.startsWith ("__vst3"))
    {
        // The id changes after the rebuild, which used the old one, so the button is switched on
        // by hand. dontSendNotification keeps that from running the page, which is shown once
        // below.
        currentCategory = {};
        if (auto* all = findCategoryButton ({}))
            all->setToggleState (true, juce::dontSendNotification);
        showAllEffects();
    }
    else
        showCurrentCategoryPage();
}

// Rebuilds the column for the new grouping and keeps the current page where it still has a
// category. An id that exists in one grouping only is translated or replaced.
void BrowserContainer::groupingChanged()
{
    grouping = groupingSelector.getSelectedId() - 1;
    rebuildCategories();
    // Makes an id current after the rebuild has run, and switches on its button if the column has
    // one. It shows no page; the caller does.
    auto reselect = [this] (const juce::String& id) {
        currentCategory = id;
        if (auto* button = findCategoryButton (id))
            button->setToggleState (true, juce::dontSendNotification);
    };
    // Outside the hosted pages only the id that differs between the groupings is exchanged; other
    // pages stay as they are.
    if (! currentCategory.startsWith ("__vst3"))
    {
        if (currentCategory == "__aw_mfr__" && grouping == 0)
        {
            reselect ("__airwindows__");
            showAirwindowsEffects();
        }
        else if (currentCategory == "__airwindows__" && grouping == 1)
        {
            reselect ("__aw_mfr__");
            showAirwindowsEffects();
        }
    }
    else if (currentCategory == "__vst3__")
        showVST3Effects();
    else if (grouping == 0 && currentCategory.startsWith ("__vst3sub_"))
        showVST3Category (currentCategory.fromFirstOccurrenceOf ("__vst3sub_", false, false));
    else if (grouping == 1 && currentCategory.startsWith ("__vst3mfr_"))
        showVST3Manufacturer (currentCategory.fromFirstOccurrenceOf ("__vst3mfr_", false, false));
    else
    {
        // A subcategory has no button when grouping by manufacturer, nor a manufacturer in the
        // other grouping. So "__vst3sub_Reverb" with grouping 1 falls back to the list of all
        // hosted effects.
        reselect ("__vst3__");
        showVST3Effects();
    }
}

// The prefix keeps a hosted plug-in apart from a built-in effect of the same name, whose key is
// the bare name, and the manufacturer separates plug-ins that share a name. These keys are saved
// in the preferences, so a changed format would no longer match the stored favourites.
juce::String BrowserContainer::favouriteKey (const juce::PluginDescription& d)
{
    return "vst3:" + d.name + "|" + d.manufacturerName;
}

// Builds a line such as "VST3 - Unknown - Name", with a fixed word for an empty format or
// manufacturer.
juce::String BrowserContainer::getHostedPluginDescription (const juce::PluginDescription& d)
{
    return (d.pluginFormatName.isEmpty() ? juce::String ("Plugin") : d.pluginFormatName) + " - "
           + (d.manufacturerName.isEmpty() ? juce::String ("Unknown") : d.manufacturerName) + " - " + d.name;
}

void BrowserContainer::toggleFavourite (const juce::String& key)
{
    if (processor == nullptr)
        return;
    // Toggling saves the preferences file.
    processor->getUserSettings().getUserPreferences().toggleEffectFavorite (key);
    // The column is rebuilt because the favourites count changes and its button comes or goes with
    // the first or last one. The page follows so that its rows read their marks again.
    rebuildCategories();
    showCurrentCategoryPage();
}

// Creates a row that effectButtons owns; the returned pointer is for further setup. No bounds are
// set here, so placing the row is left to the caller. The callbacks hold copies of the name and
// description because they run long after this call.
EffectButton* BrowserContainer::addBuiltInRow (const std::string& name, const juce::String& description, juce::Colour colour)
{
    const auto text = juce::String::fromUTF8 (name.c_str());
    auto* row = effectButtons.add (std::make_unique<EffectButton> (text, description, colour));
    setupFavoriteToggle (row, name);
    row->onClick = [this, name] {
        EffectSelection selection;
        selection.effectName = name;
        onEffectSelected (selection);
    };
    row->onStateChange = [this, row, description] {
        // State changes also come when the mouse leaves. Only a hovered row writes its text, so
        // the last description stays until another row is entered.
        if (row->isOver())
        {
            descriptionPane.text = description;
            descriptionPane.repaint();
        }
    };
    contentPanel.addAndMakeVisible (row);
    return row;
}

// The counterpart of addBuiltInRow() for a scanned plug-in. Without favouriteToggle the row still
// shows its mark but gets no right-click handler here.
EffectButton* BrowserContainer::addHostedRow (const juce::PluginDescription& description, const juce::String& tooltip, juce::Colour colour,
                                              bool favouriteToggle)
{
    auto* row = effectButtons.add (std::make_unique<EffectButton> (description.name, tooltip, colour));
    row->capabilities = VST3PluginScanner::getCapabilities (description);
    if (favouriteToggle)
        setupVST3FavoriteToggle (row, description);
    else
        row->isFavourite = processor != nullptr
                           && processor->getUserSettings().getUserPreferences().isEffectFavorite (favouriteKey (description));
    // The whole description is copied into the callback and handed on, where a built-in row passes
    // just its name.
    row->onClick = [this, description] {
        EffectSelection selection;
        selection.isHostedPlugin = true;
        selection.pluginDescription = description;
        onEffectSelected (selection);
    };
    const auto hover = getHostedPluginDescription (description);
    row->onStateChange = [this, row, hover] {
        if (row->isOver())
        {
            descriptionPane.text = hover;
            descriptionPane.repaint();
        }
    };
    row->repaint();
    contentPanel.addAndMakeVisible (row);
    return row;
}

void BrowserContainer::setupFavoriteToggle (EffectButton* button, const std::string& name)
{
    setupFavouriteKey (button, juce::String::fromUTF8 (name.c_str()));
}

void BrowserContainer::setupVST3FavoriteToggle (EffectButton* button, const juce::PluginDescription& description)
{
    setupFavouriteKey (button, favouriteKey (description));
}

// Both kinds of row end here and differ only in their key. The mark is read once and not flipped
// by the click: toggleFavourite() changes the preferences and shows the page again. Without a
// processor the mark is off and a right click does nothing.
void BrowserContainer::setupFavouriteKey (EffectButton* button, const juce::String& key)
{
    button->isFavourite = processor != nullptr && processor->getUserSettings().getUserPreferences().isEffectFavorite (key);
    button->onRightClick = [this, key] { toggleFavourite (key); };
}
} // namespace EffectBrowser
