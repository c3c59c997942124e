// The pages of the library's effects: every effect (with the hosted effect
// plug-ins after them), one category, the library without the program's own
// utility effects, those alone, and the node-graph effect.

#include "effectbrowser/BrowserContainer.h"

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"

namespace EffectBrowser
{
namespace
{
// A string_view need not end in a null, so the length is passed along.
juce::String fromView (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }
} // namespace

// Null without a processor; callers test for it before asking for plug-ins.
VST3PluginScanner* BrowserContainer::scanner() const
{
    return processor != nullptr ? &processor->getPluginHosting().getVST3Scanner() : nullptr;
}

// *entry is written only when the answer is true. Without a collection table no effect counts as
// the program's own, so the Airwindows filter rejects none and the Fennos filter rejects all.
bool BrowserContainer::isEffectShown (const std::string& name, FxFilter filter, Entry* entry) const
{
    if (! isEffectInTier (name))
        return false;
    const bool own = library.namesByCollection != nullptr && isOwnEffect (name, *library.namesByCollection);
    if ((filter == FxFilter::Airwindows && own) || (filter == FxFilter::Fennos && ! own))
        return false;
    if (! library.entryOf)
        return false;
    const auto found = library.entryOf (name);
    if (found && entry != nullptr)
        *entry = *found;
    return found.has_value();
}

// y is both the starting point and the result. With height 26 and y 4, a category of two effects
// puts its label at 4 and rows at 24 and 52, and leaves y at 86.
void BrowserContainer::addAirwindowsEffectButtons (int& y, int width, int height, FxFilter filter)
{
    if (library.fxByCategory == nullptr)
        return;
    // Gathered before anything is added, so a category with no admitted effect gets no label. The
    // name pointers refer into the library's own sets, which must not change during the loop.
    std::vector<std::pair<const std::string*, Entry>> shown;
    for (const auto& [category, names] : *library.fxByCategory)
    {
        shown.clear();
        for (const auto& name : names)
            if (Entry entry; isEffectShown (name, filter, &entry))
                shown.emplace_back (&name, entry);
        if (shown.empty())
            continue;
        const auto categoryName = juce::String::fromUTF8 (category.c_str());
        const auto colour = categoryColour (categoryName);
        addSectionLabel (categoryName, colour, y, width);
        y += 20;
        for (const auto& [name, entry] : shown)
        {
            addBuiltInRow (*name, fromView (entry.description), colour)->setBounds (8, y, width, height);
            y += height + 2;
        }
        y += 6;
    }
}

void BrowserContainer::showAllEffects()
{
    // Handed over before beginPage, so that the hosted page does its own clearing and naming.
    if (getEffectSet() == hostedOnlySet)
        return showVST3Effects();
    const int width = beginPage ("showAllEffects");
    int y = 4;
    addAirwindowsEffectButtons (y, width, rowHeight, FxFilter::All);
    // The query copies the list under the scanner's lock and releases it
    // before the sections ask the scanner again.
    if (auto* s = scanner(); s != nullptr && ! s->getEffects().isEmpty())
    {
        y += 6;
        addHostedPluginEffectButtons (y, width, rowHeight);
    }
    endPage (y + 4);
}

void BrowserContainer::showCategory (const juce::String& category)
{
    // Runs before the lookups, so an unknown category shows an empty list rather than the previous
    // page's rows.
    const int width = beginPage ("showCategory:" + category);
    if (library.fxByCategory == nullptr)
        return;
    const auto found = library.fxByCategory->find (category.toStdString());
    if (found == library.fxByCategory->end())
        return; // an unknown category keeps the previous size
    const auto colour = categoryColour (category);
    int y = 4;
    for (const auto& name : found->second)
        if (Entry entry; isEffectShown (name, FxFilter::All, &entry))
        {
            addBuiltInRow (name, fromView (entry.description), colour)->setBounds (8, y, width, rowHeight);
            // rowStep is rowHeight plus 2, the same spacing as in the sectioned pages. Three rows
            // end at y 88 and give a page height of 92.
            y += rowStep;
        }
    endPage (y + 4);
}

// This page and showFennosEffects use opposite filters: an effect that showAllEffects lists from
// the library appears on exactly one of them.
void BrowserContainer::showAirwindowsEffects()
{
    const int width = beginPage ("showAirwindowsEffects");
    int y = 4;
    addAirwindowsEffectButtons (y, width, rowHeight, FxFilter::Airwindows);
    endPage (y + 4);
}

void BrowserContainer::showFennosEffects()
{
    const int width = beginPage ("showFennosEffects");
    int y = 4;
    addAirwindowsEffectButtons (y, width, rowHeight, FxFilter::Fennos);
    endPage (y + 4);
}

void BrowserContainer::showNodeGraphEffect()
{
    const int width = beginPage ("showNodeGraphEffect");
    addSectionLabel ("Modular", ColorPalette::accentTeal, 4, width);
    // The dash is written as UTF-8 bytes, which a plain char pointer passed to juce::String would
    // not decode; CharPointer_UTF8 does.
    const auto description = juce::translate (
        juce::String (juce::CharPointer_UTF8 ("A modular node-graph effect \xe2\x80\x94 author DSP from oscillators, filters, "
                                              "envelopes and more.")));
    // A built-in row without a favourite: no star, no right-click action.
    auto* row = addBuiltInRow (TRANS ("Patch (Modular)").toStdString(), description, ColorPalette::accentTeal);
    row->isFavourite = false;
    row->onRightClick = nullptr;
    // Replaces the click wired by addBuiltInRow, so the selection is marked as a node graph and
    // carries no effect name. Capturing this is sound because the container owns the row.
    row->onClick = [this] {
        EffectSelection selection;
        selection.isNodeGraph = true;
        onEffectSelected (selection);
    };
    // The row sits 20 below its label at 4, as in a section. Its end, 24 + 28, plus the usual
    // margin of 4 makes the height 56.
    row->setBounds (8, 24, width, rowHeight);
    endPage (56);
}
} // namespace EffectBrowser
