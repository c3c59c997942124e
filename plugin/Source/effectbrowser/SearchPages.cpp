// The search results of both browsers and the favourites page. None has
// section labels; rows stand 28 px apart from y 4.

#include "effectbrowser/BrowserContainer.h"
#include "effectbrowser/EffectSearch.h"

#include "hosting/VST3PluginScanner.h"
#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

namespace EffectBrowser
{
namespace
{
// A string view need not end in a null character, so its length is passed along.
juce::String fromView (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }
} // namespace

// Lists the matching built-in effects first, then the matching hosted ones, in one run of rows
// with a shared y.
void BrowserContainer::showSearchResults (const juce::String& text)
{
    const int width = beginPage ("showSearchResults:" + text);
    const auto query = text.toLowerCase();
    int y = 4;
    if (library.fxByCategory != nullptr)
    {
        Entry entry;
        // The filter writes into entry for each name it tests, so after the search entry belongs
        // to the last name tested, not to a particular match.
        const auto admits = [this, &entry] (const std::string& name) { return isEffectShown (name, FxFilter::All, &entry); };
        for (const auto& match : findBuiltInMatches (*library.fxByCategory, query, admits))
        {
            // Called again only to fill entry for this match, whose description the row needs; the
            // result is already known to be true.
            isEffectShown (*match.name, FxFilter::All, &entry);
            addBuiltInRow (*match.name, fromView (entry.description), categoryColour (juce::String::fromUTF8 (match.category->c_str())))
                ->setBounds (8, y, width, rowHeight);
            y += rowStep;
        }
    }
    // The effect set does not filter hosted plug-ins.
    if (auto* s = scanner())
        for (const auto& d : s->getEffects())
            if (matchesQuery (d.name, query) || matchesQuery (d.manufacturerName, query))
            {
                const auto group = VST3PluginScanner::getSubcategoryDisplayName (d);
                addHostedRow (d, group + "  -  " + d.manufacturerName, categoryColour (group))->setBounds (8, y, width, rowHeight);
                y += rowStep;
            }
    // Two rows leave y at 60 and end the page at 64; without a match it ends at 8.
    endPage (y + 4);
}

// Searches hosted instruments only, by name or manufacturer; library effects are not looked at.
void BrowserContainer::showSearchResultsNoteEffects (const juce::String& text)
{
    const int width = beginPage ("showSearchResultsNoteEffects:" + text);
    const auto query = text.toLowerCase();
    int y = 4;
    if (auto* s = scanner())
        for (const auto& d : s->getInstruments())
            if (matchesQuery (d.name, query) || matchesQuery (d.manufacturerName, query))
            {
                // No star and no favourite action: a right press selects.
                auto* row = addHostedRow (d, d.manufacturerName + " - " + d.name, ColorPalette::accentPurple, false);
                row->isFavourite = false;
                row->setBounds (8, y, width, rowHeight);
                y += rowStep;
            }
    endPage (y + 4);
}

void BrowserContainer::showFavorites()
{
    const int width = beginPage ("showFavorites");
    // The same end position as a page without rows.
    if (processor == nullptr)
        return endPage (8);
    auto* s = scanner();
    // Fetched once, before the loop, since each hosted key is compared with the whole list.
    // Without a scanner the list is empty and only built-in favourites can get a row.
    const auto effects = s != nullptr ? s->getEffects() : juce::Array<juce::PluginDescription>();
    // A copy: a removal below changes the set while the page is rebuilt.
    const auto favourites = processor->getUserSettings().getUserPreferences().getEffectFavorites();
    int y = 4;
    for (const auto& key : favourites)
    {
        // Stays null when the favourite cannot be shown. Such a key is skipped before y moves, so
        // it leaves no gap.
        EffectButton* row = nullptr;
        if (juce::String name, maker; splitHostedFavouriteKey (key, name, maker))
        {
            // Uninstalled or not scanned: no row, the key stays.
            for (const auto& d : effects)
                if (d.name == name && d.manufacturerName == maker)
                {
                    row = addHostedRow (d, maker + " - " + name, ColorPalette::accentGreen);
                    // The first match wins, so a key gets one row even if the list holds the same
                    // name and maker twice.
                    break;
                }
        }
        else if (library.entryOf)
        {
            // A key without the prefix is a built-in effect's name. Unlike the search, this page
            // makes no isEffectShown test before adding the row.
            const auto found = library.entryOf (key.toStdString());
            if (found)
                row = addBuiltInRow (key.toStdString(), fromView (found->description),
                                     categoryColour (fromView (found->category)));
        }
        if (row == nullptr)
            continue;
        row->isFavourite = true;
        // The key is captured by value, because the local copy of the favourites is gone by the
        // time the row is pressed.
        row->onRightClick = [this, key] { removeFavourite (key); };
        row->setBounds (8, y, width, rowHeight);
        y += rowStep;
    }
    endPage (y + 4);
}

// Takes its own copy of the key, which stays valid while the rows whose callbacks hold it are
// deleted.
void BrowserContainer::removeFavourite (juce::String key)
{
    if (processor == nullptr)
        return;
    // Toggling saves the preferences file.
    processor->getUserSettings().getUserPreferences().toggleEffectFavorite (key);
    // Both rebuilds come after the toggle, so that they read the changed set. The second replaces
    // the row whose press led here, which EffectButton::mouseDown allows for by running a copy of
    // the action.
    rebuildCategories();
    showFavorites();
}
} // namespace EffectBrowser
